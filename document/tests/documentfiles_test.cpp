// Saving and loading whole documents: safe saves, generations, backups, opening, importing and
// part sources.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "document/documentfiles.h"
#include "editing/history/historyrecords.h"
#include "geometry/delegate.h"
#include "geometry/meshobj.h"
#include "platform/messagebox.h"

namespace fs = std::filesystem;

namespace {
// Whole-file bytes, used to compare saves and generations exactly.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A document with one triangle object per call of AddTriangle.
void AddTriangle(TDocumentState& doc, const char* name, float z = 0) {
    // Vertices (0,0,z), (1,1,z) and (2,4,z), joined by one polygon over indices 0, 1 and 2.
    TMeshObj* m = doc.Scene().NewObject(name);
    for (int i = 0; i < 3; ++i) m->AddVertex(TVec3{float(i), float(i * i), z});
    const int c[3] = {0, 1, 2};
    m->AddPolygon(nullptr, c, false, false, 0, nullptr);
}

class DocumentFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep concurrent runs and separate tests out of each
        // other's folders; leftovers from an earlier crash are removed first.
        dir_ = fs::temp_directory_path() / ("lumarind-docs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Untitled backups are expected in this folder by the recovery test below.
        files_.Settings.documentsFolder = dir_.string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    // box_ and guard_ are declared before files_, so message boxes raised while files_ is built or
    // destroyed still go to the recorder.
    TRecordingMessageBox box_;
    TScopedMessageBox guard_{&box_};
    TDocumentFiles files_;
};
} // namespace

TEST_F(DocumentFiles, SaveNamesTheDocumentAndKeepsGenerations) {
    files_.Settings.keepGenerations = true;
    files_.Settings.generationCount = 3;
    TDocumentState doc;
    doc.SetModified(true);
    const std::string path = Path("model.lmx");
    std::vector<std::string> saves;
    // Five saves with three generations: afterwards the file holds saves[4], AutoBackUP1 saves[3],
    // AutoBackUP2 saves[2], AutoBackUP3 saves[1], and saves[0] has been dropped.
    for (int i = 0; i < 5; ++i) {
        AddTriangle(doc, ("t" + std::to_string(i)).c_str());
        ASSERT_TRUE(files_.Save(doc, path));
        saves.push_back(ReadAll(path));
    }
    EXPECT_EQ(doc.FileName, path);
    EXPECT_FALSE(doc.Modified());
    EXPECT_TRUE(doc.Saved());
    EXPECT_EQ(Listing(), (std::vector<std::string>{"model.lmx", "model.lmx.AutoBackUP1", "model.lmx.AutoBackUP2",
                                                    "model.lmx.AutoBackUP3"}));
    EXPECT_EQ(ReadAll(path + ".AutoBackUP1"), saves[3]);
    EXPECT_EQ(ReadAll(path + ".AutoBackUP3"), saves[1]);
}

TEST_F(DocumentFiles, AFailedSaveLeavesTheFileItsGenerationsAndTheModifiedState) {
    files_.Settings.keepGenerations = true;
    TDocumentState doc;
    AddTriangle(doc, "small");
    const std::string path = Path("model.lmx");
    ASSERT_TRUE(files_.Save(doc, path));
    ASSERT_TRUE(files_.Save(doc, path));
    const std::string before = ReadAll(path), generation = ReadAll(path + ".AutoBackUP1");
    // Two hundred more triangles make the next save far larger than the 512 spare bytes allowed
    // below.
    for (int i = 0; i < 200; ++i) AddTriangle(doc, "more", float(i));
    doc.SetModified(true);

    // Writes past a size limit fail, as on a full disk.
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignored, the write
    // fails with an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The process may now write files only up to 512 bytes past the size of the last good save.
    small.rlim_cur = before.size() + 512;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = files_.Save(doc, path);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(ReadAll(path + ".AutoBackUP1"), generation);
    EXPECT_TRUE(doc.Modified());
    // Exactly two files remain, so the failed save must remove whatever it was writing.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"model.lmx", "model.lmx.AutoBackUP1"})) << "no temporary left";
    ASSERT_EQ(box_.Calls().size(), 1u);
    // The single error message must name the file in quotes.
    EXPECT_NE(box_.Calls()[0].text.find("\"" + path + "\""), std::string::npos);
}

TEST_F(DocumentFiles, UntitledBackupsAreUniqueAndListedForRecovery) {
    TIniFile ini(Path("settings.ini"));
    // Built on an ini file so that untitled backups are recorded there; rereading the ini from
    // disk below shows the list was stored and not only held in memory.
    TDocumentFiles files(files_.Settings, &ini);
    TDocumentState a, b;
    AddTriangle(a, "a");
    AddTriangle(b, "b");
    for (auto* d : {&a, &b}) {
        d->SetModified(true);
        // A modified document is not backed up until it is also marked as due.
        EXPECT_FALSE(files.AutoBackup(*d)) << "not due yet";
        d->SetAutoSaveDue(true);
        EXPECT_TRUE(files.AutoBackup(*d));
        EXPECT_TRUE(d->FileName.empty());
        EXPECT_TRUE(d->Modified());
        EXPECT_FALSE(d->AutoSaveDue());
    }
    // Untitled documents get numbers in the order they are backed up; their suffix "AutoBackUp" is
    // a different name from the generations' "AutoBackUP".
    const std::string pa = Path("Untitled-1.lmx.AutoBackUp"), pb = Path("Untitled-2.lmx.AutoBackUp");
    EXPECT_TRUE(fs::exists(pa));
    EXPECT_TRUE(fs::exists(pb));
    TIniFile reread(Path("settings.ini"));
    ASSERT_TRUE(reread.Load());
    TDocumentFiles later(files_.Settings, &reread);
    EXPECT_EQ(later.RecoveryBackups(), (std::vector<std::string>{pa, pb}));

    // Opening a backup gives an untitled, modified document.
    TDocumentState restored;
    ASSERT_TRUE(later.OpenInto(restored, pb));
    EXPECT_TRUE(restored.FileName.empty());
    EXPECT_TRUE(restored.Modified());
    EXPECT_EQ(restored.Scene().Object(0)->Name, "b");
    // Forgetting a backup removes it from the recovery list that the next call returns.
    later.ForgetBackup(pa);
    EXPECT_EQ(later.RecoveryBackups(), (std::vector<std::string>{pb}));
}

TEST_F(DocumentFiles, AFailedOpenLeavesTheDocumentAsItWas) {
    TDocumentState doc;
    AddTriangle(doc, "mine");
    doc.FileName = Path("mine.lmx");
    const std::string bad = Path("bad.lmx");
    std::ofstream(bad, std::ios::binary) << "Header {\r\n  Format 3\r\n}\r\nObject {\r\n  Vertexs {\r\n    0 1,2,3 x\r\n";
    std::string error;
    EXPECT_FALSE(files_.OpenInto(doc, bad, &error));
    EXPECT_NE(error.find("bad.lmx"), std::string::npos) << error;
    EXPECT_NE(error.find("line 6"), std::string::npos) << error;
    EXPECT_EQ(doc.Scene().ObjectCount(), 1);
    // The failed open must leave both the scene and the file name of the target document
    // untouched.
    EXPECT_EQ(doc.FileName, Path("mine.lmx"));
    EXPECT_FALSE(files_.OpenInto(doc, Path("missing.lmx"), &error));
    std::unique_ptr<TDocumentState> created;
    // The creating form of Open must return null and leave its output empty on the same bad file.
    EXPECT_EQ(files_.Open(bad, created), nullptr);
    EXPECT_EQ(created, nullptr);
}

TEST_F(DocumentFiles, SettingsAndRootAttributesSurviveAHeadlessOpenAndSave) {
    TDocumentState doc;
    AddTriangle(doc, "t");
    doc.Settings.Set("GridWidth", TVariant(2.5));
    // The second attribute holds a ";", which the reader treats as a comment start unless it is
    // inside quotes, so it checks that such text survives.
    doc.Scene().AttributeLines = {"author=me", "note=a;b"};
    ASSERT_TRUE(files_.Save(doc, Path("a.lmx")));
    TDocumentState back;
    ASSERT_TRUE(files_.OpenInto(back, Path("a.lmx")));
    ASSERT_TRUE(files_.Save(back, Path("b.lmx")));
    // A byte-identical second save shows that the open lost or reordered nothing.
    EXPECT_EQ(ReadAll(Path("a.lmx")), ReadAll(Path("b.lmx")));
    EXPECT_EQ(back.Settings.GetFloat("GridWidth"), 2.5);
    EXPECT_EQ(back.Scene().AttributeLines, doc.Scene().AttributeLines);
}

TEST_F(DocumentFiles, ImportingTwiceAppendsEverythingWithItsOwnMaterials) {
    TDocumentState source;
    AddTriangle(source, "part");
    TMaterial* red = source.Scene().MaterialByColour(0x0000FF, false);
    source.Scene().Object(0)->Polygon(0).Material = red;
    ASSERT_TRUE(files_.Save(source, Path("source.lmx")));

    TDocumentState doc;
    AddTriangle(doc, "own");
    // The document's own material takes index 0, so the two imports are expected at indices 1 and
    // 2.
    doc.Scene().NewMaterial();
    ASSERT_TRUE(files_.Import(Path("source.lmx"), doc));
    ASSERT_TRUE(files_.Import(Path("source.lmx"), doc));
    ASSERT_EQ(doc.Scene().ObjectCount(), 3);
    // Each import brings its own copy of the source material instead of reusing the first one: 1
    // own + 1 + 1 = 3.
    ASSERT_EQ(doc.Scene().MaterialCount(), 3);
    EXPECT_EQ(doc.Scene().Object(1)->Polygon(0).Material, doc.Scene().Material(1));
    EXPECT_EQ(doc.Scene().Object(2)->Polygon(0).Material, doc.Scene().Material(2));
    EXPECT_TRUE(doc.Modified());
}

TEST_F(DocumentFiles, APartSourceIsLoadedOnceAndAdoptedWhenItsFileIsOpened) {
    TDocumentState base;
    AddTriangle(base, "wheel");
    ASSERT_TRUE(files_.Save(base, Path("wheel.lmx")));

    TDocumentState car;
    AddTriangle(car, "body");
    auto* part = new TDelegateElement();
    part->Name = "front wheel";
    // The part points at a scene owned by another document, so saving must write a reference to
    // wheel.lmx instead of the wheel itself.
    part->ReferencedScene = &base.Scene();
    car.Scene().AddElement(part);
    ASSERT_TRUE(files_.Save(car, Path("car.lmx")));

    // A fresh TDocumentFiles starts with no loaded part sources, so the count below counts only
    // what this open loaded.
    TDocumentFiles files(files_.Settings);
    TDocumentState opened;
    ASSERT_TRUE(files.OpenInto(opened, Path("car.lmx")));
    ASSERT_EQ(files.PartSourceCount(), 1);
    auto* readPart = dynamic_cast<TDelegateElement*>(opened.Scene().Other(0));
    ASSERT_NE(readPart, nullptr);
    ASSERT_NE(readPart->ReferencedScene, nullptr);
    EXPECT_EQ(readPart->ReferencedScene->Object(0)->Name, "wheel");
    // Asking again for the same file must return the scene already loaded, not load a second copy.
    EXPECT_EQ(files.LoadPartSource(Path("wheel.lmx")), readPart->ReferencedScene) << "loaded once";

    TDocumentState wheel;
    ASSERT_TRUE(files.OpenInto(wheel, Path("wheel.lmx")));
    EXPECT_EQ(&wheel.Scene(), readPart->ReferencedScene) << "the window adopts the loaded scene";
    // Adopting the loaded scene removes it from the part sources.
    EXPECT_EQ(files.PartSourceCount(), 0);
    // The adopting document owns the scene now; the part must not outlive it here.
    readPart->ReferencedScene = nullptr;
}

TEST_F(DocumentFiles, SaveThenUndoLeavesTheDocumentModified) {
    TDocumentState doc;
    AddTriangle(doc, "t");
    TMeshObj& mesh = *doc.Scene().Object(0);
    mesh.ManagedByHistory = true;
    {
        // The block groups the record and the vertex change into one undo step; SaveVertex runs
        // before the move so that undo restores (0,0,0), the first vertex AddTriangle made.
        THistoryBlockScope block(doc.History);
        auto* record = doc.History.Push(std::make_unique<THistoryCreatePoly>(), "Move");
        record->SetTarget(&mesh);
        doc.History.ClearHistoryMarks(mesh);
        record->SaveVertex(0, false, {});
        mesh.Vertex(0).Position = {5, 5, 5};
    }
    EXPECT_TRUE(doc.Modified());
    ASSERT_TRUE(files_.Save(doc, Path("m.lmx")));
    EXPECT_FALSE(doc.Modified());
    // The save marked this history step as the saved one; leaving it in either direction flips
    // Modified.
    doc.History.Undo();
    EXPECT_TRUE(doc.Modified()) << "undoing past the save changes the document";
    EXPECT_EQ(mesh.Vertex(0).Position, (TVec3{0, 0, 0}));
    doc.History.Redo();
    EXPECT_FALSE(doc.Modified()) << "back at the saved step";

    // A freshly opened document has an empty history and is not modified.
    TDocumentState opened;
    ASSERT_TRUE(files_.OpenInto(opened, Path("m.lmx")));
    EXPECT_FALSE(opened.Modified());
    EXPECT_FALSE(opened.History.CanUndo());
}
