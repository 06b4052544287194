/*
 * Dispatches import and export by the file's lowercased extension. ".lmx" and ".obj" go to
 * built-in readers, and other extensions go to callbacks kept in two function-local maps that the
 * Register calls fill. ImportFile runs a read inside one history block and records whatever was
 * made as created, even when the read fails, through a destructor. After a non-native read it
 * finishes each mesh: split by material, pass each polygon's ElementIndex to its vertices and
 * edges, recompute bounds, and mark the elements as managed by history. TImportSession keeps the
 * history-block serial of a trial import, so a later Test or Cancel can undo that trial and cut
 * the redo branch.
 */
#include "formats/importexport.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_set>

#include "document/documentfiles.h"
#include "document/documentstore.h"
#include "editing/history/historymanager.h"
#include "formats/importoptions.h"
#include "formats/obj.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "platform/log.h"

namespace {

// Only ASCII A–Z are lowered, so "Mesh.OBJ" gives ".obj". A path without an extension gives an
// empty string, which matches no built-in format.
std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

std::string LowerText(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Function-local static, so the map exists on first call whatever order other statics are
// initialised in. Its keys are lowercased extensions with their dot.
std::map<std::string, TImporter>& Importers() {
    static std::map<std::string, TImporter> importers;
    return importers;
}

std::map<std::string, TExporter>& Exporters() {
    static std::map<std::string, TExporter> exporters;
    return exporters;
}

// ImportFile and CanImport check this before the plug-in map, so an importer registered for ".obj"
// or ".lmx" is never used for import.
bool IsBuiltInImport(const std::string& ext) { return ext == ".lmx" || ext == ".obj"; }

// Element and material records refresh a window while they apply; a document without windows
// has none to refresh.
class TNoWindow : public IHistoryWindow {};
// One shared object is the owner window of every import record.
TNoWindow g_noWindow;

// The document's undo history manages what is read into it.
void EnterIntoDocument(TElement& e) {
    // Children are walked even when the parent is not a THistorySupportElement; null children are
    // skipped.
    if (auto* managed = dynamic_cast<THistorySupportElement*>(&e)) managed->ManagedByHistory = true;
    for (TElement* c : e.Children())
        if (c) EnterIntoDocument(*c);
}

// The native reader adds elements and materials; what it added is what is new afterwards.
bool ReadNative(TDocumentState& doc, const std::string& path, TImportOption*, TImportedItems& made,
                std::string& error) {
    TObject3DList& scene = doc.Scene();
    // Pointers are taken before the read; any element or material not in this snapshot afterwards
    // counts as made, in scene order.
    const std::unordered_set<TElement*> elementsBefore(scene.Elements().begin(), scene.Elements().end());
    std::unordered_set<TMaterial*> materialsBefore;
    for (int i = 0; i < scene.MaterialCount(); ++i) materialsBefore.insert(scene.Material(i));
    TDocumentFiles files;
    const bool ok = files.Import(path, doc, &error);
    for (TElement* e : scene.Elements())
        if (!elementsBefore.contains(e)) made.Elements.push_back(e);
    for (int i = 0; i < scene.MaterialCount(); ++i)
        if (!materialsBefore.contains(scene.Material(i))) made.Materials.push_back(scene.Material(i));
    return ok;
}

bool ReadOBJ(TDocumentState& doc, const std::string& path, TImportOption* options, TImportedItems& made,
             std::string& error, std::vector<std::string>* warnings) {
    TObjImportResult result;
    // ImportFile refuses ".obj" without an options entry, so the dereference has a non-null
    // pointer.
    const bool ok = ImportOBJ(path, doc.Scene(), *options, result, error);
    made.Elements.assign(result.Objects.begin(), result.Objects.end());
    made.Materials = result.Materials;
    if (warnings) warnings->insert(warnings->end(), result.Warnings.begin(), result.Warnings.end());
    return ok;
}

// Records what the import made as created, so that undo takes it away and redo brings it back.
void RecordImported(TDocumentState& doc, const TImportedItems& made) {
    // Lists that are empty push no record; the material record goes in before the element record,
    // both inside ImportFile's open block.
    if (!made.Materials.empty()) {
        auto* record = doc.History.Push(std::make_unique<THistoryModifyMaterial>(doc.Scene()), "Import");
        record->SetOwnerWindow(&g_noWindow);
        for (TMaterial* m : made.Materials) record->RecordMaterial(m, hrCreated);
    }
    if (!made.Elements.empty()) {
        auto* record = doc.History.Push(std::make_unique<THistoryElementModify>(doc.Scene()), "Import");
        record->SetOwnerWindow(&g_noWindow);
        for (TElement* e : made.Elements) record->RecordElement(e, hrCreated);
    }
}

// Sub-meshes for the polygons, then the points, edges and bounds that follow from them.
void FinishObject(TMeshObj& object, bool splitByMaterial) {
    // Order matters: splitting sets polygon ElementIndex, assignment copies it to vertices and
    // edges, and bounds then read the vertex indices.
    if (splitByMaterial) SplitByMaterial(object);
    AssignSubMeshesFromPolygons(object);
    RecomputeSubMeshBounds(object);
    EnterIntoDocument(object);
}

// Splitting, assignment and bounds all ignore polygons that are flagged skipped or have fewer than
// three corners.
bool LivePolygon(const TPolygon& p) { return !IsSkipped(p.Flags) && p.CornerCount >= 3; }

} // namespace

void RegisterImporter(std::string_view extension, TImporter importer) {
    Importers()[LowerText(extension)] = std::move(importer);
}
void UnregisterImporter(std::string_view extension) { Importers().erase(LowerText(extension)); }
void RegisterExporter(std::string_view extension, TExporter exporter) {
    Exporters()[LowerText(extension)] = std::move(exporter);
}
void UnregisterExporter(std::string_view extension) { Exporters().erase(LowerText(extension)); }

bool ImportFile(TDocumentState& doc, const std::string& path, TImportOptionManager& options, std::string* error,
                std::vector<std::string>* warnings) {
    std::string message;
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    std::error_code ec;
    // The error_code overload makes a missing path return false rather than throw, before any
    // history block opens, so nothing is recorded.
    if (!std::filesystem::is_regular_file(path, ec)) return fail("no such file");
    const std::string ext = LowerExtension(path);
    const TImporter* plugIn = nullptr;
    if (!IsBuiltInImport(ext)) {
        auto it = Importers().find(ext);
        if (it == Importers().end() || !it->second.Read) return fail("cannot read files of this kind");
        plugIn = &it->second;
    }
    TImportOption* entry = options.ForImport(ext);
    // ".lmx" and plug-ins may go on with a null entry; only ".obj" requires one.
    if (ext == ".obj" && !entry) return fail("cannot read files of this kind");

    // Declared before recordOnExit, so it is destroyed after it and the import records are pushed
    // while the block is still open.
    THistoryBlockScope block(doc.History);
    TImportedItems made;
    bool ok = false;
    bool finish = true, split = false;
    // The step is recorded however the reader ends, so that undo also takes back a partial read.
    struct TRecordOnExit {
        TDocumentState& doc;
        TImportedItems& made;
        // Runs on every return below, including the failure return, because fail returns normally.
        ~TRecordOnExit() { RecordImported(doc, made); }
    } recordOnExit{doc, made};
    if (ext == ".lmx") {
        ok = ReadNative(doc, path, entry, made, message);
        finish = false; // native files keep their own sub-meshes and bounds
    } else if (ext == ".obj") {
        ok = ReadOBJ(doc, path, entry, made, message, warnings);
    } else {
        // plugIn is non-null here because every non-built-in extension either found a reader or
        // returned above.
        ok = plugIn->Read(doc, path, entry, made, message);
        split = plugIn->SplitByMaterial;
    }
    // Finishing also runs after a failed read, so a partial mesh still gets sub-meshes and bounds;
    // elements that are not TMeshObj are left as read.
    if (finish)
        for (TElement* e : made.Elements)
            if (auto* mesh = dynamic_cast<TMeshObj*>(e)) FinishObject(*mesh, split);
    if (!ok) return fail(message.empty() ? "cannot read the file" : message);
    return true;
}

bool CanImport(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (IsBuiltInImport(ext)) return true;
    const auto it = Importers().find(ext);
    return it != Importers().end() && it->second.Read;
}

bool TForeignFileReader::Imports(const std::string& path) const {
    // Native files are turned away here although CanImport accepts them.
    return LowerExtension(path) != ".lmx" && CanImport(path);
}

bool TForeignFileReader::Import(TDocumentState& doc, const std::string& path, std::string& error) {
    // A fresh manager per call, so stored options are read anew at each import.
    TImportOptionManager options(settings_);
    std::vector<std::string> warnings;
    const bool ok = ImportFile(doc, path, options, &error, &warnings);
    for (const std::string& w : warnings) LogMessage(w);
    return ok;
}

bool ExportFile(TDocumentState& doc, std::span<TMeshObj* const> objects, const std::string& path,
                TImportOptionManager& options, std::string* error) {
    std::string message;
    const std::string ext = LowerExtension(path);
    TImportOption* entry = options.ForExport(ext);
    bool ok;
    if (ext == ".obj") {
        if (!entry) {
            message = "cannot write files of this kind";
            ok = false;
        } else {
            ok = ExportOBJ(path, doc.Scene(), objects, *entry, message);
        }
    } else {
        auto it = Exporters().find(ext);
        if (it == Exporters().end() || !it->second) {
            message = "cannot write files of this kind";
            ok = false;
        } else {
            ok = it->second(doc, objects, path, entry, message);
        }
    }
    // error is written only on failure, and an empty message becomes a generic one.
    if (!ok && error) *error = message.empty() ? "cannot write the file" : message;
    return ok;
}

void SplitByMaterial(TMeshObj& object) {
    TPolygnList& polygons = object.Polygons();
    const int root = object.TablePosition();
    // Mesh-0 is created even when the object has no live polygons.
    TMeshObj* current = object.AddSubMesh("Mesh-0");
    int number = 0;
    // Only live polygons still on the root move; polygons already on another sub-mesh stay.
    for (int i = 0; i < polygons.Count(); ++i)
        if (LivePolygon(polygons[i]) && polygons[i].ElementIndex == root)
            polygons[i].ElementIndex = int16_t(current->TablePosition());
    // Each pass keeps the first material met in the current sub-mesh and moves every other
    // material to one new sub-mesh. For example, A,B,A,C leaves A,A in Mesh-0 and moves B,C to
    // Mesh-1. Mesh-1 keeps B and moves C to Mesh-2. Mesh-2 moves nothing, and the loop stops.
    for (;;) {
        const int here = current->TablePosition();
        bool first = true, moved = false;
        TMaterial* material = nullptr;
        TMeshObj* next = nullptr;
        for (int i = 0; i < polygons.Count(); ++i) {
            TPolygon& p = polygons[i];
            if (!LivePolygon(p) || p.ElementIndex != here) continue;
            if (first) {
                material = p.Material;
                first = false;
                continue;
            }
            if (p.Material == material) continue;
            // Created lazily, so a sub-mesh exists only when a polygon moves to it, and the
            // numbers stay consecutive.
            if (!next) next = object.AddSubMesh("Mesh-" + std::to_string(++number));
            p.ElementIndex = int16_t(next->TablePosition());
            moved = true;
        }
        if (!moved) break;
        current = next;
    }
}

void AssignSubMeshesFromPolygons(TMeshObj& object) {
    TPolygnList& polygons = object.Polygons();
    for (int i = 0; i < polygons.Count(); ++i) {
        const TPolygon& p = polygons[i];
        if (!LivePolygon(p)) continue;
        for (int k = 0; k < p.CornerCount; ++k) {
            const TCorner& c = p.Corners[k];
            // Each corner index is range-checked. Later polygons overwrite earlier ones, so a
            // vertex shared across sub-meshes ends with the last polygon's index.
            if (c.Vertex >= 0 && c.Vertex < object.Vertices().Count()) object.Vertices()[c.Vertex].ElementIndex = p.ElementIndex;
            if (c.UV >= 0 && c.UV < object.UVVertices().Count()) object.UVVertices()[c.UV].ElementIndex = p.ElementIndex;
            if (c.Edge >= 0 && c.Edge < object.Edges().Count()) object.Edges()[c.Edge].ElementIndex = p.ElementIndex;
            // UV edges are indexed into the same Edges list as plain edges.
            if (c.UVEdge >= 0 && c.UVEdge < object.Edges().Count()) object.Edges()[c.UVEdge].ElementIndex = p.ElementIndex;
        }
    }
}

void RecomputeSubMeshBounds(TMeshObj& object) {
    // Works on the list owner, not necessarily the object passed in.
    TMeshObj& root = *object.ListOwner();
    const std::vector<TElement*>& table = root.ElementTable();
    auto subMesh = [&](int index) -> TElement* {
        // Index 0, out-of-range indices and entries that are the root itself give null, so the
        // root is extended only once per vertex.
        return index > 0 && index < int(table.size()) && table[size_t(index)] != &root ? table[size_t(index)] : nullptr;
    };
    for (TElement* e : table)
        if (e) e->Bounds[0].Clear();
    const TDynamicVecPoint& vertices = root.Vertices();
    for (int i = 0; i < vertices.Count(); ++i) {
        const TVertex& v = vertices[i];
        if (IsSkipped(v.Flags)) continue;
        root.Bounds[0].Extend(v.Position);
        if (TElement* sub = subMesh(v.ElementIndex)) sub->Bounds[0].Extend(v.Position);
    }
    // A sub-mesh also spans the corners of its polygons that went with a neighbouring sub-mesh.
    const TPolygnList& polygons = root.Polygons();
    for (int i = 0; i < polygons.Count(); ++i) {
        const TPolygon& p = polygons[i];
        TElement* sub = LivePolygon(p) ? subMesh(p.ElementIndex) : nullptr;
        if (!sub) continue;
        // A corner's vertex may carry another sub-mesh's index after assignment, so each polygon's
        // corners are added to its own sub-mesh.
        for (int k = 0; k < p.CornerCount; ++k)
            if (p.Corners[k].Vertex >= 0 && p.Corners[k].Vertex < vertices.Count())
                sub->Bounds[0].Extend(vertices[p.Corners[k].Vertex].Position);
    }
}

std::string ExportFileNameOf(std::string_view name) {
    static constexpr std::string_view kAllowed = ".+-_()!#$%&'=~^|[]<>@";
    std::string out;
    for (char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Bytes of 0x80 and above pass whole, so UTF-8 sequences survive. For example, "a/b c:d"
        // becomes "abcd"; a name with no kept characters gives an empty string.
        if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            kAllowed.find(ch) != std::string_view::npos)
            out += ch;
    }
    return out;
}

std::string DefaultExportName(const TObject3DList& scene) {
    // A selected object wins over a selected element; with neither selected the result is empty.
    if (const TMeshObj* m = scene.SelectedObject(0)) return ExportFileNameOf(m->Name);
    if (const TElement* e = scene.SelectedElement(0)) return ExportFileNameOf(e->Name);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Trial imports

bool TImportSession::TrialIsCurrent() const {
    const THistoryManager& h = doc_.History;
    // A serial of 0 means no trial. If the user pushed another step since the trial, the trial is
    // no longer current and is left alone.
    return trialSerial_ != 0 && h.CurrentBlock() >= 0 && h.Block(h.CurrentBlock()).Serial == trialSerial_;
}

void TImportSession::UndoTrial() {
    if (TrialIsCurrent()) {
        THistoryManager& h = doc_.History;
        h.Undo();
        // An empty step after the undo cuts the redo branch (the trial) and leaves no trace itself.
        THistoryBlockScope cut(h);
        // The scope closes at the end of this if-block, after the push.
        h.Push(std::make_unique<THistoryBase>(), "");
    }
    // Cleared whether or not an undo happened, so a trial buried under later steps is never undone
    // later.
    trialSerial_ = 0;
}

bool TImportSession::Test(const std::string& path, std::string* error) {
    // With nothing changed and the same path, the document is untouched and the cached result is
    // returned.
    if (!changed_ && path == lastPath_) {
        if (!lastResult_ && error) *error = "the last trial failed";
        return lastResult_;
    }
    UndoTrial();
    THistoryManager& h = doc_.History;
    // If the import pushed a block, the top serial changes and marks the trial. A missing file
    // opens no block, so before equals after and no trial is kept.
    const uint64_t before = h.CurrentBlock() >= 0 ? h.Block(h.CurrentBlock()).Serial : 0;
    lastResult_ = ImportFile(doc_, path, options_, error);
    const uint64_t after = h.CurrentBlock() >= 0 ? h.Block(h.CurrentBlock()).Serial : 0;
    trialSerial_ = after != before ? after : 0;
    lastPath_ = path;
    changed_ = false;
    return lastResult_;
}

bool TImportSession::Ok(const std::string& path, std::string* error) {
    // When nothing changed, Test returns the existing trial unchanged; otherwise it undoes the old
    // trial and imports again.
    const bool ok = Test(path, error);
    // What is in the document now stays: it is an ordinary undo step from here on.
    trialSerial_ = 0;
    // The next Test imports afresh, even for the same path.
    changed_ = true;
    lastPath_.clear();
    return ok;
}

void TImportSession::Cancel() {
    UndoTrial();
    // Forces the next Test to import again, even for the last path.
    changed_ = true;
    lastPath_.clear();
}
