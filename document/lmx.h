#pragma once
// The native ".lmx" document: the writer TLMXsaver and the reader TLMXobject.
//
// A file is an optional preview bitmap followed by nested blocks: Header, PrepareInfo, Document,
// RootAttr, one Bitmap per picture, Materials, then one Object / Deformer / Part block per scene
// element. Lines end with CR LF; every number is written and read in the C locale.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/bufferingstream.h"
#include "document/hierarchyfile.h"
#include "geometry/objectlist.h"
#include "geometry/savabledata.h"

class TMeshObj;
class TDelegateElement;

struct TLMXSaveOptions {
    // When given, a 128 x 128, 24-bit Windows bitmap of this picture starts the file.
    const TMemoryBMP* preview = nullptr;
    // Text after "CreatedBy Lumarind ".
    std::string version = "v0.1.0 build 1";
};

// Writes a document block by block, in the order saving uses them. Every write error raises
// EBlockFileError; the file is complete only after Close.
class TLMXsaver {
public:
    // Creates the file, gives every element of the scene its ID (its position in the scene list)
    // and writes the preview picture (when asked for), "Header" and "PrepareInfo".
    TLMXsaver(const std::string& path, TObject3DList& scene, const TLMXSaveOptions& options = {});
    ~TLMXsaver();
    // An attribute store with level + 1 leading spaces: "Document" at level 0, "Attr" at level 4.
    void WriteStore(const TSavableData& store, int level);
    void WriteRootAttributes(const TElement& root);
    // Every picture that is not excluded; gives each its number.
    void WritePictures(TObject3DList& scene);
    // The "Materials" block; gives each material its number.
    void WriteMaterials(TObject3DList& scene);
    // Numbers the object's records and writes its whole "Object" block, its "Attr" store included
    // (the switches are copied into the store first). Records in the skip set or in a deleted
    // sub-mesh are left out and the rest numbered densely; the sub-meshes are numbered as the
    // reader will place them, so reading and writing again gives the same file.
    void WriteObject(TMeshObj& mesh);
    // A "Deformer" (bone) or "Part" block with its children; nothing at level 0 for an element
    // that has a parent.
    void WriteElement(int level, TElement& element);
    // Flushes, syncs and closes; raises EBlockFileError when any of it fails.
    void Close();

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

// The whole document in saving order: element IDs, the "Document" settings (when given), the
// root attributes, pictures, materials and every element of the scene list.
void WriteLMXDocument(const std::string& path, TObject3DList& scene, const TSavableData* documentSettings,
                      const TLMXSaveOptions& options = {});

// What the reader reads: everything (0), everything but the document's settings (1, importing),
// or only the settings (2, a document adopting a scene already loaded as a part source).
enum TLMXLoadMode : int {
    lmxAll = 0,
    lmxImport = 1,
    lmxSettingsOnly = 2,
};

// The reader's surroundings: the receiving document and the services that load part sources.
class ILMXLoadContext {
public:
    virtual ~ILMXLoadContext() = default;
    // The receiving document's "Document" settings; null when no document receives the file
    // (loading a part source), which skips "Document" and "RootAttr".
    virtual TSavableData* DocumentSettings() = 0;
    // The scene list of another document a "Part" refers to (already open, already loaded, or
    // loaded now as a detached scene); null when it cannot be had.
    virtual TObject3DList* LoadPartSource(const std::string& path) = 0;
    // The information panel's text, by string key ("restrLMXreadNow", "restrVertex", ...).
    virtual void Status(std::string_view /*key*/) {}
    // Something in the file was wrong but could be mended on the way in (a mirror partner that
    // does not name the record back, for one); the message names the object and what was done.
    virtual void Repaired(std::string_view /*message*/) {}
    // Something in the file looks wrong but did not stop the load (a file that announces more
    // elements than it holds, for one).
    virtual void Doubt(std::string_view /*message*/) {}
    // Width and height of a map picture that an old file stores inline without giving its size
    // (the default map size setting).
    virtual std::pair<int, int> DefaultMapSize() const { return {256, 256}; }
};

class TLMXobject : public THierarchyFile {
public:
    TLMXobject();
    // Opens the file and skips a leading preview bitmap (by its size field). A preview whose size
    // does not fit the file raises EBlockFileError.
    void Open(const std::string& path) override;
    // Reads the whole file into the scene (see TLMXLoadMode) and resolves IDs, mirror links and
    // bone references; afterwards the mesh services re-deform every bone-deformed object read.
    // Pictures and materials are appended after those the scene holds, and the file's numbers
    // refer to its own. Malformed input raises EBlockFileError naming the file and line. What was
    // read before the error stays: objects, bones and parts (also those only referred to so far)
    // are in the scene, sound as meshes, and the settings and root attribute lines read so far
    // are applied; mirror links are not resolved and nothing is re-deformed.
    void Load(ILMXLoadContext* context, TObject3DList& scene, int mode);
};
