#pragma once
// Saving and loading documents on behalf of the commands: save (explicitly, as an automatic
// backup, or under a new name) with numbered generations of earlier saves, open, import into the
// current document, and documents loaded only as the source of part references.
//
// Saving never writes over the user's file in place: the document is written to a temporary
// file in the same folder, synced, and only then are the generations rotated and the temporary
// file renamed over the target. A failed save leaves the file, its generations and the
// document's modified state as they were, and says why. A failed read never replaces a file's
// content: nothing is opened.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "document/documentstore.h"
#include "document/lmx.h"
#include "platform/filedialog.h"
#include "platform/inifile.h"

struct TDocumentFileSettings {
    bool keepGenerations = false; // keep numbered generations of earlier saves
    int generationCount = 3;      // 1..100
    bool savePreview = false;     // start files with a preview picture
    bool keepDialogFolder = false;
    std::string documentsFolder;  // where untitled documents are backed up and dialogs start
};

// The program around the documents: its open windows and recently used list.
class IDocumentHost {
public:
    virtual ~IDocumentHost() = default;
    // The open document showing this path, if any.
    virtual TDocumentState* FindOpenDocument(const std::string& /*path*/) { return nullptr; }
    virtual void RecentFileUsed(const std::string& /*path*/) {}
    virtual void RecentFileMissing(const std::string& /*path*/) {}
    // The preview picture of a document (a copy of its views), when previews are saved.
    virtual const TMemoryBMP* PreviewPicture(TDocumentState&) { return nullptr; }
};

// Files of other programs that open as new documents. The owner lends the readers (the formats
// layer), which this layer cannot call itself.
class IForeignFileReader {
public:
    virtual ~IForeignFileReader() = default;
    // Whether files like this one (by extension) are imported rather than read as documents.
    virtual bool Imports(const std::string& path) const = 0;
    // Imports the file into the document as one undo step, with the stored options of its format
    // and no dialog; false with the reason (what was read before a fault stays, in the step).
    virtual bool Import(TDocumentState& doc, const std::string& path, std::string& error) = 0;
};

class TDocumentFiles {
public:
    // ini: where the recovery record ("AutoSave" section) is kept; may be null.
    explicit TDocumentFiles(TDocumentFileSettings settings = {}, TIniFile* ini = nullptr, IDocumentHost* host = nullptr);
    ~TDocumentFiles();
    TDocumentFiles(const TDocumentFiles&) = delete;
    TDocumentFiles& operator=(const TDocumentFiles&) = delete;

    TDocumentFileSettings Settings;

    // Writes the document to the path. Unless backup, the document takes the path as its name and
    // is no longer modified; a failure is shown in a message box (not for backups).
    bool Save(TDocumentState& doc, const std::string& path, bool backup = false);
    // Asks for a path (confirming an overwrite) and saves there; false when cancelled or failed.
    bool SaveAs(TDocumentState& doc, IFileDialog& dialog);

    // The document showing the path: an open one when the host has it, otherwise a new document
    // read from the file and handed over in `created`. Null when the file is missing or cannot be
    // read (the user is told which, and where in the file).
    TDocumentState* Open(const std::string& path, std::unique_ptr<TDocumentState>& created);
    // Reads the file into an existing document, replacing its scene; on failure the document is
    // left as it was. `error` receives the reason.
    bool OpenInto(TDocumentState& doc, const std::string& path, std::string* error = nullptr);
    // A foreign file read into a new document through the reader: the document stays untitled
    // and is modified, and the file does not join the recently used list. False when the file is
    // missing or the reader fails (the user is told which); what the reader read before a fault
    // stays in the document.
    bool ImportAsDocument(TDocumentState& doc, const std::string& path, IForeignFileReader& reader,
                          std::string* error = nullptr);
    // Adds the file's objects, materials and pictures to the document. What was read before an
    // error stays (the caller's undo step can take it back); false and the reason on error.
    bool Import(const std::string& path, TDocumentState& doc, std::string* error = nullptr);
    // The scene of another document for part references: an open document's, one loaded before,
    // or one loaded now without a window. Null when the file is missing.
    TObject3DList* LoadPartSource(const std::string& path);
    int PartSourceCount() const { return int(partSources_.size()); }
    // The part-source table's scene for the path, if any.
    TObject3DList* FindPartSource(const std::string& path) const;
    // The document's window is closing. A scene that has been given to parts outlives the window:
    // it goes back to the part-source table (read again from its file when the window's changes
    // are discarded) and the document is left with an empty scene. True when it was handed back;
    // otherwise the scene goes with the document.
    bool ReturnScene(TDocumentState& doc, bool changesDiscarded);
    // What the last read mended on the way in (each line names the object and the repair), and
    // what it found doubtful without stopping (a file that may be cut short).
    const std::vector<std::string>& Repairs() const { return repairs_; }

    // Moves path -> path.AutoBackUP1 -> ... -> path.AutoBackUPn (the oldest dropped); only for
    // ".lmx" paths. The file itself stays in place until the new save replaces it.
    void RotateGenerations(const std::string& path);

    // When the document is due, writes its backup, clears the due mark and records the backup
    // in the recovery record. True when a backup was written.
    bool AutoBackup(TDocumentState& doc);
    // The backup path of a document: its path + ".AutoBackUp", or for an untitled document a
    // file of its own in the documents folder.
    std::string BackupPath(TDocumentState& doc);
    // Every backup the recovery record lists.
    std::vector<std::string> RecoveryBackups() const;
    // Takes a backup out of the recovery record (the document was saved or closed).
    void ForgetBackup(const std::string& path);

private:
    class TContext;
    void ReadFile(const std::string& path, TObject3DList& scene, TSavableData* settings, int mode);
    // Reads a part source, keeping what could be read when the file is faulty.
    void ReadPartSource(const std::string& path, TObject3DList& scene);
    // Enters a scene into the part-source table under its file name. A scene the table held
    // under that name stays alive (parts may still show it) but is no longer found.
    TObject3DList& KeepPartSource(std::unique_ptr<TObject3DList> scene);
    void RecordBackup(const std::string& path);

    IDocumentHost* host_;
    TIniFile* ini_;
    // Keyed by ComparablePath, so that every spelling of a path finds the same scene.
    std::map<std::string, std::unique_ptr<TObject3DList>> partSources_;
    // Scenes displaced from the table, kept for the parts that show them.
    std::vector<std::unique_ptr<TObject3DList>> retired_;
    // Every scene handed to a part: those must live as long as this service.
    std::set<const TObject3DList*> lent_;
    int nextUntitled_ = 1;
    std::vector<std::string> repairs_;
};

// "path": when the extension is (case aside) the one given.
bool HasExtension(const std::string& path, std::string_view extension);
