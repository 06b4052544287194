// The OBJ reader (with the material library a file names) under machine-made input.
//
// The input is one ".obj" file, optionally followed by a line "#>model.mtl" and the text of a
// material library: the part before that line is written as model.obj, the part after it as
// model.mtl, so that "mtllib model.mtl" in the first part reads the second. A file that imports is
// exported (with its material library) as an ".obj", imported again and exported again: the
// counts an OBJ file carries and the exported text (of the library, the entries faces use) must
// not change.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "formats/importoptions.h"
#include "formats/obj.h"
#include "fuzz/harness.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"

namespace fuzz {

namespace {

constexpr std::string_view kName = "obj";
constexpr std::string_view kMtlMarker = "#>model.mtl";

struct TImported {
    TObject3DList scene;
    bool loaded = false;
    std::string error;
};

// The import options of the program's defaults; exports also write the material library.
TImportOption& Options(TImportOptionManager& manager) {
    TImportOption& options = *manager.ByExtension("obj");
    for (TOptionItem& item : options.ExportItems)
        if (item.SettingsKey().starts_with("_cbx_ExportMtl")) item.Value = 1;
    return options;
}

void Import(const std::string& path, TImported& into) {
    TImportOptionManager manager;
    TImportOption& options = Options(manager);
    options.Direction = true;
    TObjImportResult result;
    try {
        into.loaded = ImportOBJ(path, into.scene, options, result, into.error);
    } catch (const std::exception& e) {
        Finding(kName, std::string("the reader raised ") + typeid(e).name() + ": " + e.what());
    } catch (...) {
        Finding(kName, "the reader raised something that is not an exception");
    }
    if (const std::string unsound = UnsoundMesh(into.scene); !unsound.empty())
        Finding(kName, std::string(into.loaded ? "imported" : "left after the error \"" + into.error + "\"") +
                           ", the mesh is unsound: " + unsound);
}

// The lines of the text, each without its line end.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// The material library's text with only the entries that the ".obj" text names in "usemtl" lines,
// in the order of their names: the exporter writes every material of the scene in the scene's
// order, the importer makes only those that faces use, in the order it meets them. So an entry no
// face names is not carried from one export to the next, and the order of the entries may change.
std::string UsedEntries(std::string_view obj, std::string_view mtl) {
    std::vector<std::string_view> used;
    for (std::string_view line : Lines(obj))
        if (line.starts_with("usemtl ")) used.push_back(line.substr(7));
    std::string header;
    std::vector<std::string> entries;
    bool keep = true;
    for (std::string_view line : Lines(mtl)) {
        if (line.starts_with("newmtl ")) {
            keep = std::find(used.begin(), used.end(), line.substr(7)) != used.end();
            if (keep) entries.emplace_back();
        }
        if (keep) (entries.empty() ? header : entries.back()).append(line).append(1, '\n');
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) header += entry;
    return header;
}

// Exports every object into the folder (in the work folder) as model.obj and model.mtl; gives the
// text of the first and the entries of the second that it uses (UsedEntries).
std::string Export(TImported& from, const std::string& folder) {
    std::filesystem::create_directories(WorkFolder() + "/" + folder);
    RemoveWorkFile(folder + "/model.obj");
    RemoveWorkFile(folder + "/model.mtl");
    TImportOptionManager manager;
    TImportOption& options = Options(manager);
    options.Direction = false;
    const std::vector<TMeshObj*> objects = from.scene.Objects();
    std::string error;
    const std::string path = WorkFolder() + "/" + folder + "/model.obj";
    if (!ExportOBJ(path, from.scene, objects, options, error))
        Finding(kName, "exporting an imported file failed: " + error);
    const std::string obj = ReadWholeFile(path);
    return obj + std::string(kMtlMarker) + "\n" + UsedEntries(obj, ReadWholeFile(WorkFolder() + "/" + folder + "/model.mtl"));
}

// What an OBJ file carries: the scene's counts less what the format has no place for (objects'
// empty groups, placeholder faces, materials and pictures no face uses).
TSceneCounts Carried(TObject3DList& scene) {
    TSceneCounts c = CountScene(scene);
    c.elements = c.pictures = 0;
    c.submeshes = 0;
    c.polygons = 0;
    std::vector<const TMaterial*> used;
    for (TMeshObj* m : scene.Objects())
        for (int i = 0; i < m->Polygons().Count(); ++i) {
            const TPolygon& p = m->Polygons()[i];
            if (IsSkipped(p.Flags) || p.CornerCount < 3) continue;
            ++c.polygons;
            if (p.Material && std::find(used.begin(), used.end(), p.Material) == used.end()) used.push_back(p.Material);
        }
    c.materials = int(used.size());
    return c;
}

} // namespace

void RunObj(const std::uint8_t* data, std::size_t size) {
    TAllocationWatch::Reset();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line that is exactly the marker divides the two files.
    std::string_view obj = input, mtl;
    for (std::size_t at = 0; at < input.size();) {
        std::size_t end = input.find('\n', at);
        if (end == std::string_view::npos) end = input.size();
        std::string_view line = input.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == kMtlMarker) {
            obj = input.substr(0, at);
            mtl = input.substr(std::min(input.size(), end + 1));
            break;
        }
        at = end + 1;
    }
    const std::string path = WriteWorkFile("model.obj", obj);
    RemoveWorkFile("model.mtl");
    if (mtl.data()) WriteWorkFile("model.mtl", mtl);

    TImported first;
    Import(path, first);
    if (first.loaded) {
        const std::string firstText = Export(first, "first");
        TImported second;
        Import(WorkFolder() + "/first/model.obj", second);
        if (!second.loaded) Finding(kName, "the exported file does not import: " + second.error);
        const TSceneCounts before = Carried(first.scene), after = Carried(second.scene);
        if (!(before == after))
            Finding(kName, "imported: " + Describe(before) + "; exported and imported again: " + Describe(after));
        const std::string secondText = Export(second, "second");
        if (secondText != firstText)
            Finding(kName, "exporting the exported file again gives another text: " +
                               FirstDifference(firstText, secondText));
    }
    CheckAllocations(kName, size);
}

} // namespace fuzz
