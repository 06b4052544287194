/*
 * Tests for importing and exporting scenes: splitting a mesh into one sub-mesh per material,
 * turning object names into export file names, recording each import as a single undo block,
 * choosing a reader by file extension, and trial imports through an import session. The fixture
 * gives each test its own temporary directory, named from the process id and the test name, and
 * deletes it on teardown. It also keeps a TRecordingMessageBox behind a TScopedMessageBox guard
 * for the test's lifetime. Helpers build quad strips with chosen materials and save a cube
 * document to disk. A stub reader counts its calls in a global, so a test can tell whether a file
 * was read again.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "document/documentfiles.h"
#include "formats/importexport.h"
#include "formats/importoptions.h"
#include "geometry/material.h"
#include "geometry/meshobj.h"
#include "platform/messagebox.h"

namespace fs = std::filesystem;

namespace {

class ImportExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name make the directory unique, so concurrent runs and separate
        // tests never share files.
        dir_ = fs::temp_directory_path() / ("lumarind-import-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    // A document file holding a cube with a red material on two of its faces.
    std::string WriteCubeDocument(const char* name) {
        TDocumentState doc;
        TMeshObj* cube = doc.Scene().NewObject("Cube");
        // Each coordinate comes from one bit of i: x from bit 0, y from bit 1, z from bit 2. For
        // example, i = 6 (binary 110) gives (0, 1, 1).
        for (int i = 0; i < 8; ++i) cube->AddVertex(TVec3{float(i & 1), float((i >> 1) & 1), float(i >> 2)});
        TMaterial* red = doc.Scene().MaterialByColour(0x0000FF, false);
        red->name = "Red";
        const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        // Only faces 0 and 1 get the red material; the other four get nullptr, so the cube holds
        // two material groups.
        for (int f = 0; f < 6; ++f) cube->AddPolygon(f < 2 ? red : nullptr, faces[f], false, false, 0, nullptr);
        TDocumentFiles files;
        const std::string path = Path(name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot return from a function
        // that returns a value; a failed save is still reported.
        EXPECT_TRUE(files.Save(doc, path));
        return path;
    }

    TRecordingMessageBox box_;
    // Declared after box_, so box_ is built before the guard takes its address and is destroyed
    // after the guard.
    TScopedMessageBox guard_{&box_};
    fs::path dir_;
};

// Adds a strip of quads with the given materials (one per quad) to a new object of the scene.
TMeshObj* MakeStrip(TObject3DList& scene, const char* name, const std::vector<TMaterial*>& materials) {
    TMeshObj* m = scene.NewObject(name);
    const int n = int(materials.size());
    // n quads need n + 1 vertex pairs. Vertex 2i sits at (i, 0, 0) and vertex 2i+1 at (i, 1, i),
    // so the top edge climbs in z and each quad has its own box.
    for (int i = 0; i <= n; ++i) {
        m->AddVertex(TVec3{float(i), 0, 0});
        m->AddVertex(TVec3{float(i), 1, float(i)});
    }
    for (int i = 0; i < n; ++i) {
        // Corners run bottom-left, bottom-right, top-right, top-left. For example, i = 1 gives {2,
        // 4, 5, 3}.
        const int c[4] = {2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1};
        m->AddPolygon(materials[size_t(i)], c, false, false, 0, nullptr);
    }
    return m;
}

// The sub-mesh names of an object, in table order.
std::vector<std::string> SubMeshNames(TMeshObj& m) {
    std::vector<std::string> names;
    for (TElement* c : m.Children()) names.push_back(c->Name);
    return names;
}

// A reader for a made-up extension: a strip of two materials, counting its calls.
int g_stubReads = 0;
// Ignores the path and options, and builds three quads: the outer two use stub-a and the middle
// one has no material. Both the material and the object go into made.
bool ReadStub(TDocumentState& doc, const std::string&, TImportOption*, TImportedItems& made, std::string&) {
    ++g_stubReads;
    TMaterial* a = doc.Scene().NewMaterial();
    a->name = "stub-a";
    made.Materials.push_back(a);
    made.Elements.push_back(MakeStrip(doc.Scene(), "stub", {a, nullptr, a}));
    return true;
}

struct TStubRegistration {
    TStubRegistration() {
        // Reset on each registration, so every test counts reads from zero.
        g_stubReads = 0;
        // Registered as ".StubTest", removed as ".stubtest", and used with ".STUBTEST" and
        // ".stubtest" files, so these tests rely on extensions matching without regard to case.
        RegisterImporter(".StubTest", TImporter{ReadStub, true});
    }
    ~TStubRegistration() { UnregisterImporter(".stubtest"); }
};

} // namespace

TEST(ImportExport, SplitByMaterialFollowsFirstOccurrence) {
    TObject3DList scene;
    TMaterial* a = scene.NewMaterial();
    TMaterial* b = scene.NewMaterial();
    TMaterial* c = scene.NewMaterial();
    // First appearance sets the numbering: a is Mesh-0, b is Mesh-1, nullptr is Mesh-2 and c is
    // Mesh-3, which is why expected lists {a, b, nullptr, c}.
    TMeshObj* m = MakeStrip(scene, "strip", {a, b, a, nullptr, b, c, nullptr});
    SplitByMaterial(*m);
    AssignSubMeshesFromPolygons(*m);
    RecomputeSubMeshBounds(*m);
    EXPECT_EQ(SubMeshNames(*m), (std::vector<std::string>{"Mesh-0", "Mesh-1", "Mesh-2", "Mesh-3"}));
    const TMaterial* expected[] = {a, b, nullptr, c};
    for (int p = 0; p < m->Polygons().Count(); ++p) {
        const TPolygon& poly = m->Polygon(p);
        const TElement* sub = m->ElementTable().at(size_t(poly.ElementIndex));
        ASSERT_NE(sub, m) << p;
        // The trailing digit of the sub-mesh name indexes expected, e.g. "Mesh-3" gives 3.
        const int k = sub->Name.back() - '0';
        EXPECT_EQ(poly.Material, expected[k]) << p;
        // The strip's bottom and top sides belong to one polygon only.
        EXPECT_EQ(m->Edge(poly.Corners[0].Edge).ElementIndex, poly.ElementIndex);
        EXPECT_EQ(m->Edge(poly.Corners[2].Edge).ElementIndex, poly.ElementIndex);
    }
    // Points shared by two sub-meshes go with the later polygon; each sub-mesh's box is its own.
    EXPECT_EQ(m->Vertex(4).ElementIndex, m->Polygon(2).ElementIndex);
    // Mesh-3 holds only quad 5, whose vertices 10 to 13 span (5, 0, 0) to (6, 1, 6).
    const TElement* mesh3 = m->Child(3);
    EXPECT_EQ(mesh3->Bounds[0].Min.pos, (TVec3{5, 0, 0}));
    EXPECT_EQ(mesh3->Bounds[0].Max.pos, (TVec3{6, 1, 6}));
    // The whole mesh's box still covers all 16 vertices, reaching x = 7 and z = 7.
    EXPECT_EQ(m->Bounds[0].Max.pos, (TVec3{7, 1, 7}));

    TMeshObj* single = MakeStrip(scene, "single", {b, b});
    SplitByMaterial(*single);
    EXPECT_EQ(SubMeshNames(*single), (std::vector<std::string>{"Mesh-0"}));
    // With a single material, SplitByMaterial alone already leaves the polygons indexed to the
    // only sub-mesh.
    EXPECT_EQ(single->Polygon(1).ElementIndex, single->Child(0)->TablePosition());
}

TEST(ImportExport, DefaultExportNameKeepsSafeCharacters) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"my model #1", "mymodel#1"},
        {".+-_()!#$%&'=~^|[]<>@", ".+-_()!#$%&'=~^|[]<>@"},
        {"a/b\\c:d*e?f\"g;h,i{j}k`l", "abcdefghijkl"},
        {"\xe7\x8c\xab cat\t2", "\xe7\x8c\xab" "cat2"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExportFileNameOf(c.name), c.file) << c.name;

    TObject3DList scene;
    EXPECT_EQ(DefaultExportName(scene), "");
    scene.NewObject("first one");
    scene.NewObject("second one")->SetSelected(true);
    // The selection is rebuilt after marking, so DefaultExportName takes the selected second
    // object rather than the first.
    scene.RebuildSelection();
    EXPECT_EQ(DefaultExportName(scene), "secondone");
}

TEST_F(ImportExportTest, DocumentImportIsOneUndoStep) {
    const std::string path = WriteCubeDocument("cube.lmx");
    TDocumentState doc;
    TMaterial* own = doc.Scene().NewMaterial();
    MakeStrip(doc.Scene(), "own", {own});
    TImportOptionManager options;
    std::string error;
    // The scene already holds one object and one material, so a one-object document should bring
    // the totals to two of each.
    ASSERT_TRUE(ImportFile(doc, path, options, &error)) << error;
    ASSERT_EQ(doc.Scene().ObjectCount(), 2);
    EXPECT_EQ(doc.Scene().Object(1)->Name, "Cube");
    EXPECT_EQ(doc.Scene().MaterialCount(), 2);
    EXPECT_EQ(doc.History.BlockCount(), 1);

    // One undo removes both the Cube and its material, leaving the scene's own material at index
    // 0.
    doc.History.Undo();
    EXPECT_EQ(doc.Scene().ObjectCount(), 1);
    EXPECT_EQ(doc.Scene().MaterialCount(), 1);
    EXPECT_EQ(doc.Scene().Material(0), own);
    doc.History.Redo();
    ASSERT_EQ(doc.Scene().ObjectCount(), 2);
    EXPECT_EQ(doc.Scene().Object(1)->Polygons().Count(), 6);
    // The first red face points at material 1, the one the import added.
    EXPECT_EQ(doc.Scene().Object(1)->Polygon(0).Material, doc.Scene().Material(1));

    // A missing file, and a kind nobody reads or writes, change nothing.
    EXPECT_FALSE(ImportFile(doc, Path("missing.lmx"), options, &error));
    EXPECT_FALSE(error.empty());
    // The file exists, so the failure comes from its extension rather than a missing file.
    std::ofstream(Path("thing.xyz")) << "x";
    EXPECT_FALSE(ImportFile(doc, Path("thing.xyz"), options, &error));
    EXPECT_EQ(error, "cannot read files of this kind");
    TMeshObj* objects[] = {doc.Scene().Object(0)};
    // Writing .pov fails here with a message and leaves no file behind.
    EXPECT_FALSE(ExportFile(doc, objects, Path("out.pov"), options, &error));
    EXPECT_EQ(error, "cannot write files of this kind");
    EXPECT_FALSE(fs::exists(Path("out.pov")));
    // Failed calls add no history blocks.
    EXPECT_EQ(doc.History.BlockCount(), 1);
    EXPECT_EQ(doc.Scene().ObjectCount(), 2);
}

TEST_F(ImportExportTest, RegisteredReaderIsSplitByMaterialAndUndone) {
    TStubRegistration stub;
    std::ofstream(Path("a.STUBTEST")) << "stub";
    TDocumentState doc;
    TImportOptionManager options;
    std::string error;
    ASSERT_TRUE(ImportFile(doc, Path("a.STUBTEST"), options, &error)) << error;
    ASSERT_EQ(doc.Scene().ObjectCount(), 1);
    TMeshObj* m = doc.Scene().Object(0);
    // The stub strip {a, nullptr, a} splits into Mesh-0 for quads 0 and 2 and Mesh-1 for quad 1.
    EXPECT_EQ(SubMeshNames(*m), (std::vector<std::string>{"Mesh-0", "Mesh-1"}));
    EXPECT_TRUE(static_cast<TMeshObj*>(m->Child(1))->ManagedByHistory);
    EXPECT_EQ(m->Polygon(1).ElementIndex, m->Child(1)->TablePosition());
    EXPECT_EQ(doc.History.BlockCount(), 1);
    doc.History.Undo();
    // Undo takes back both the object and the stub-a material the reader reported.
    EXPECT_EQ(doc.Scene().ObjectCount(), 0);
    EXPECT_EQ(doc.Scene().MaterialCount(), 0);

    // A reader for a built-in format is not replaced by a registration.
    RegisterImporter(".lmx", TImporter{ReadStub, false});
    const std::string cube = WriteCubeDocument("cube.lmx");
    EXPECT_TRUE(ImportFile(doc, cube, options, &error)) << error;
    UnregisterImporter(".lmx");
    // A reader that was registered would have named the object "stub"; "Cube" shows that the
    // built-in document reader ran.
    EXPECT_EQ(doc.Scene().Object(0)->Name, "Cube");
}

TEST_F(ImportExportTest, TrialImportsReadOnlyWhenOptionsChangeAndCancelLeavesNoTrace) {
    TStubRegistration stub;
    std::ofstream(Path("a.stubtest")) << "stub";
    TDocumentState doc;
    // After the cube import below, the document holds two objects in one history block.
    MakeStrip(doc.Scene(), "own", {nullptr});
    const std::string cube = WriteCubeDocument("cube.lmx");
    TImportOptionManager options;
    ASSERT_TRUE(ImportFile(doc, cube, options, nullptr)); // an earlier step that must survive
    ASSERT_EQ(doc.History.BlockCount(), 1);

    TImportSession session(doc, options);
    EXPECT_TRUE(session.Test(Path("a.stubtest")));
    // A second Test with unchanged options reuses the trial, so the stub is read only once, and
    // the trial object makes three.
    EXPECT_TRUE(session.Test(Path("a.stubtest")));
    EXPECT_EQ(g_stubReads, 1);
    EXPECT_EQ(doc.Scene().ObjectCount(), 3);
    // Marks the options as changed, so the next Test takes back the old trial and reads again.
    session.OptionsChanged();
    EXPECT_TRUE(session.Test(Path("a.stubtest")));
    EXPECT_EQ(g_stubReads, 2);
    EXPECT_EQ(doc.Scene().ObjectCount(), 3); // the earlier trial was taken back first
    EXPECT_TRUE(session.HasTrial());
    session.Cancel();
    // Cancel removes the trial object and stub-a, leaving the cube's material as the only one. It
    // records nothing, and the earlier import stays undoable.
    EXPECT_EQ(doc.Scene().ObjectCount(), 2);
    EXPECT_EQ(doc.Scene().MaterialCount(), 1);
    EXPECT_FALSE(doc.History.CanRedo());
    EXPECT_EQ(doc.History.BlockCount(), 1);
    doc.History.Undo();
    EXPECT_EQ(doc.Scene().ObjectCount(), 1);
    doc.History.Redo();

    // OK after a trial with unchanged options keeps the trial without reading again.
    TImportSession again(doc, options);
    EXPECT_TRUE(again.Test(Path("a.stubtest")));
    // Ok keeps the trial made by Test, so the count rises by one for Test only and the trial
    // becomes a recorded block.
    EXPECT_TRUE(again.Ok(Path("a.stubtest")));
    EXPECT_EQ(g_stubReads, 3);
    EXPECT_EQ(doc.Scene().ObjectCount(), 3);
    EXPECT_FALSE(again.HasTrial());
    again.Cancel(); // nothing left to take back after OK
    EXPECT_EQ(doc.Scene().ObjectCount(), 3);
    EXPECT_EQ(doc.History.BlockCount(), 2);

    // OK without a trial imports.
    TImportSession direct(doc, options);
    // With no trial, Ok reads the file itself.
    EXPECT_TRUE(direct.Ok(Path("a.stubtest")));
    EXPECT_EQ(g_stubReads, 4);
    EXPECT_EQ(doc.Scene().ObjectCount(), 4);
}

TEST_F(ImportExportTest, ObjImportIsMappedRecordedAndExportedBack) {
    const std::string path = Path("tri.obj");
    // Three vertices and one triangle using a material named red.
    std::ofstream(path) << "v 1 2 3\nv 4 5 6\nv 7 8 10\nusemtl red\nf 1 2 3\n";
    TDocumentState doc;
    TImportOptionManager options;
    std::string error;
    ASSERT_TRUE(ImportFile(doc, path, options, &error)) << error;
    ASSERT_EQ(doc.Scene().ObjectCount(), 1);
    TMeshObj* m = doc.Scene().Object(0);
    EXPECT_TRUE(m->ManagedByHistory);
    // The default .obj mapping swaps y and z: file (1, 2, 3) becomes (1, 3, 2), and (7, 8, 10)
    // sets the box maximum to (7, 10, 8).
    EXPECT_EQ(m->Vertex(0).Position, (TVec3{1, 3, 2}));
    EXPECT_EQ(m->Bounds[0].Max.pos, (TVec3{7, 10, 8}));
    for (int i = 0; i < m->Vertices().Count(); ++i)
        EXPECT_EQ(m->Vertex(i).ElementIndex, m->Polygon(0).ElementIndex);
    const int materials = doc.Scene().MaterialCount();
    EXPECT_EQ(doc.History.BlockCount(), 1);

    const std::string out = Path("back.obj");
    TMeshObj* objects[] = {m};
    ASSERT_TRUE(ExportFile(doc, objects, out, options, &error)) << error;
    TDocumentState reread;
    ASSERT_TRUE(ImportFile(reread, out, options, &error)) << error;
    ASSERT_EQ(reread.Scene().ObjectCount(), 1);
    // Export maps points back to file axes, and reading them again with the same options gives the
    // same model point.
    EXPECT_EQ(reread.Scene().Object(0)->Vertex(0).Position, (TVec3{1, 3, 2}));
    EXPECT_EQ(reread.Scene().Object(0)->Polygons().Count(), 1);

    doc.History.Undo();
    EXPECT_EQ(doc.Scene().ObjectCount(), 0);
    // Undo also removes any material the import created for usemtl.
    EXPECT_EQ(doc.Scene().MaterialCount(), 0);
    doc.History.Redo();
    EXPECT_EQ(doc.Scene().ObjectCount(), 1);
    EXPECT_EQ(doc.Scene().MaterialCount(), materials);
}
