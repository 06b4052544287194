#pragma once
// Importing a foreign file into a document and exporting objects to one, by the file's extension.
// The native format and the built-in formats are dispatched here; other extensions go to the
// importers and exporters registered for them (plug-ins), with the options entry of the same
// extension when the option manager has one.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/documentfiles.h"

class TDocumentState;
class TIniFile;
class TElement;
class TImportOption;
class TImportOptionManager;
class TMaterial;
class TMeshObj;
class TObject3DList;

// What an importer added to the document: top-level elements of the scene list and materials of
// the scene's material list, in the order they were made.
struct TImportedItems {
    std::vector<TElement*> Elements;
    std::vector<TMaterial*> Materials;
};

// A reader for one extension. It adds what it reads to the document's scene, maps every object it
// makes by the options entry (ApplyToImportedObject; the entry is null when the option manager has
// none for the extension) and lists what it made in `made`, also when it fails part way: what was
// read stays and is undone with the rest.
struct TImporter {
    std::function<bool(TDocumentState& doc, const std::string& path, TImportOption* options, TImportedItems& made,
                       std::string& error)>
        Read;
    // Formats without named parts of their own get one sub-mesh per material.
    bool SplitByMaterial = false;
};

// A writer for one extension.
using TExporter = std::function<bool(TDocumentState& doc, std::span<TMeshObj* const> objects, const std::string& path,
                                     TImportOption* options, std::string& error)>;

// Registration of readers and writers for extensions the program does not know itself (the
// extension with its dot, any case). The built-in formats cannot be replaced this way.
void RegisterImporter(std::string_view extension, TImporter importer);
void UnregisterImporter(std::string_view extension);
void RegisterExporter(std::string_view extension, TExporter exporter);
void UnregisterExporter(std::string_view extension);

// Imports the file into the document as one undo step, with the options entry of its extension.
// False with a message when the file does not exist (nothing is done), when no reader takes its
// extension, or when the reader fails (what it read before the fault stays, in the same step).
// Warnings of the reader, if any, are appended to `warnings`.
bool ImportFile(TDocumentState& doc, const std::string& path, TImportOptionManager& options, std::string* error,
                std::vector<std::string>* warnings = nullptr);

// Whether ImportFile has a reader for the file's extension (the native one included).
bool CanImport(const std::string& path);

// Foreign files opened as documents (the program's Open and command line): every file with an
// import extension other than the native one, read as one undo step with the stored options of
// its format and no dialog. The reader's warnings go to the log.
class TForeignFileReader : public IForeignFileReader {
public:
    // settings: where the formats' options are stored (read at each import); none: the defaults.
    explicit TForeignFileReader(const TIniFile* settings = nullptr) : settings_(settings) {}
    void SetSettings(const TIniFile* settings) { settings_ = settings; }
    bool Imports(const std::string& path) const override;
    bool Import(TDocumentState& doc, const std::string& path, std::string& error) override;

private:
    const TIniFile* settings_;
};

// Writes the objects to the file, in the format of its extension, with the options entry of that
// extension. False with a message when no writer takes the extension or the writer fails.
bool ExportFile(TDocumentState& doc, std::span<TMeshObj* const> objects, const std::string& path,
                TImportOptionManager& options, std::string* error);

// The object's polygons, all read into the object itself, are put into sub-meshes by material:
// "Mesh-0" first, then one more sub-mesh per further material, in the order in which the
// materials first occur in the polygon list.
void SplitByMaterial(TMeshObj& object);
// Gives every vertex and edge (UV ones too) the sub-mesh of the polygons that use it (the last
// such polygon in list order when several sub-meshes share it).
void AssignSubMeshesFromPolygons(TMeshObj& object);
// Recomputes the bounds of the object (every live vertex) and of each of its sub-meshes (the live
// vertices that belong to it and the corners of its polygons).
void RecomputeSubMeshBounds(TMeshObj& object);

// The name offered when exporting: the name of the first selected object, or else of the first
// selected element, reduced to characters that are safe in file names everywhere.
std::string DefaultExportName(const TObject3DList& scene);
// Keeps multi-byte (non-ASCII) characters, ASCII letters and digits and the characters
// ".+-_()!#$%&'=~^|[]<>@"; drops everything else.
std::string ExportFileNameOf(std::string_view name);

// The import dialog's trial imports. Test imports the file when the options (or the file) changed
// since the last trial, undoing the earlier trial first; Ok keeps the last trial when nothing
// changed since, otherwise imports; Cancel undoes a trial and leaves nothing to redo.
class TImportSession {
public:
    TImportSession(TDocumentState& doc, TImportOptionManager& options) : doc_(doc), options_(options) {}

    // The options frame changed a value.
    void OptionsChanged() { changed_ = true; }
    bool Test(const std::string& path, std::string* error = nullptr);
    bool Ok(const std::string& path, std::string* error = nullptr);
    void Cancel();
    // A trial import is in the document (and is the current undo step).
    bool HasTrial() const { return trialSerial_ != 0; }

private:
    bool TrialIsCurrent() const;
    void UndoTrial();

    TDocumentState& doc_;
    TImportOptionManager& options_;
    bool changed_ = true;
    bool lastResult_ = false;
    std::string lastPath_;
    unsigned long long trialSerial_ = 0; // the undo step of the trial, 0 when none
};
