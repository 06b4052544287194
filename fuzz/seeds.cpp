/*
 * Builds the starting inputs for the harnesses from fixture scenes. Each scene is saved as an .lmx
 * document, used as the seed of both the lmx and blocktext harnesses. It is also exported as an
 * OBJ whose material library is joined behind the marker line the obj harness splits on. Every
 * file goes under the seeds folder of the work folder and is read back as bytes; each fixture
 * reuses the same OBJ file names, overwriting the last. Corpus OBJ files that name an existing
 * library are rewritten to name model.mtl and joined with that library.
 */
#include "fuzz/seeds.h"

#include <filesystem>
#include <functional>
#include <memory>

#include "document/documentstore.h"
#include "document/lmx.h"
#include "document/tests/lmx_testscene.h"
#include "formats/importoptions.h"
#include "formats/obj.h"
#include "fuzz/harness.h"
#include "geometry/material.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "testsupport/fixtures.h"

namespace fuzz {

namespace {

namespace fs = std::filesystem;

// The fixture scenes: each fills the scene it is given.
struct TFixture {
    const char* name;
    std::function<void(TObject3DList&)> fill;
};

// release leaves the mesh held only by the raw pointer passed to AddElement.
void Add(TObject3DList& scene, std::unique_ptr<TMeshObj> mesh) { scene.AddElement(mesh.release()); }

// Each fill runs on a fresh, empty scene in FixtureSeeds.
std::vector<TFixture> Fixtures() {
    return {
        {"cube", [](TObject3DList& s) { Add(s, MakeCube()); }},
        {"tetrahedron-and-grid",
         [](TObject3DList& s) {
             Add(s, MakeTetrahedron());
             auto grid = MakePlaneGrid(3, 2, 0.5f, true);
             TMaterial* red = s.MaterialByColour(0x0000FF, false);
             red->name = "red";
             // Only the even-indexed polygons (0, 2, 4, …) get red; the rest keep what the grid
             // gave them.
             for (int i = 0; i < grid->Polygons().Count(); i += 2) grid->Polygons()[i].Material = red;
             Add(s, std::move(grid));
         }},
        {"folded", [](TObject3DList& s) { Add(s, MakeFoldedTriangles(30)); }},
        {"spline-cube",
         [](TObject3DList& s) {
             auto cube = MakeCube(2);
             cube->HaveSpline = true;
             Add(s, std::move(cube));
         }},
    };
}

// The OBJ text must end in a newline, or the marker joins its last line and the harness never
// splits the two files.
std::string Joined(const std::string& obj, const std::string& mtl) { return obj + "#>model.mtl\n" + mtl; }

// Forces the material-library export items on and sets the export direction, so a model.mtl is
// written beside the model.obj.
TImportOption& ObjOptions(TImportOptionManager& manager) {
    TImportOption& options = *manager.ByExtension("obj");
    for (TOptionItem& item : options.ExportItems)
        if (item.SettingsKey().starts_with("_cbx_ExportMtl")) item.Value = 1;
    options.Direction = false;
    return options;
}

// The .lmx file is written once and read twice, once for each document harness. The OBJ seed pairs
// the export with the model.mtl read from the same folder.
void AddSeeds(std::vector<TSeed>& seeds, const std::string& folder, const std::string& name, TObject3DList& scene) {
    TSavableData settings("Document");
    DefineDocumentStore(settings, 0.5, 4, true);
    const std::string lmx = folder + "/" + name + ".lmx";
    WriteLMXDocument(lmx, scene, &settings);
    seeds.push_back({"lmx", name + ".lmx", ReadWholeFile(lmx)});
    seeds.push_back({"blocktext", name + ".lmx", ReadWholeFile(lmx)});

    TImportOptionManager manager;
    const std::vector<TMeshObj*> objects = scene.Objects();
    std::string error;
    const std::string obj = folder + "/model.obj";
    // A failed export aborts the whole seed build, under the name "seeds".
    if (!ExportOBJ(obj, scene, objects, ObjOptions(manager), error)) Finding("seeds", "cannot export: " + error);
    seeds.push_back({"obj", name + ".obj", Joined(ReadWholeFile(obj), ReadWholeFile(folder + "/model.mtl"))});
}

} // namespace

std::vector<TSeed> FixtureSeeds(const std::string& corpusFolder) {
    std::vector<TSeed> seeds;
    const std::string folder = WorkFolder() + "/seeds";
    fs::create_directories(folder);
    for (const TFixture& f : Fixtures()) {
        TObject3DList scene;
        f.fill(scene);
        AddSeeds(seeds, folder, f.name, scene);
    }
    {
        // Every kind of data the document format holds: sub-meshes, UVs, flags, mirror partners,
        // pictures, materials, bones with weights, a part.
        lmxtest::TTestScene rich(folder);
        AddSeeds(seeds, folder, "rich", rich.scene);
    }

    // The corpus's OBJ files with the material library they name, as one input.
    std::error_code ec;
    // An empty folder skips the corpus; a directory error sets ec and leaves the loop with nothing
    // to visit.
    if (!corpusFolder.empty())
        for (const fs::directory_entry& e : fs::directory_iterator(corpusFolder + "/obj", ec)) {
            if (e.path().extension() != ".obj") continue;
            const std::string text = ReadWholeFile(e.path().string());
            const std::size_t at = text.find("mtllib ");
            if (at == std::string::npos) continue;
            const std::size_t end = text.find_first_of("\r\n", at);
            // Only the first "mtllib " is used, and the name runs to the line end. For "mtllib
            // a.mtl\r\n" at the start: at=0, end=12, named="a.mtl".
            const std::string named = text.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
            const fs::path library = e.path().parent_path() / named;
            if (!fs::is_regular_file(library, ec)) continue;
            // Keeps the original line end, so the harness's split writes the library under the
            // name the OBJ now uses.
            const std::string obj = text.substr(0, at) + "mtllib model.mtl" +
                                    (end == std::string::npos ? std::string() : text.substr(end));
            seeds.push_back({"obj", e.path().stem().string() + "-with-mtl.obj",
                             Joined(obj + (obj.ends_with('\n') ? "" : "\n"), ReadWholeFile(library.string()))});
        }
    return seeds;
}

} // namespace fuzz
