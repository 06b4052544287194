// The program's documents: opening, saving with generations, closing with its questions, the
// recent-file list, Go back / Go forward, auto-save and the low-memory backup.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "editing/documentlist.h"
#include "geometry/delegate.h"
#include "editing/tests/editingfixture.h"

namespace fs = std::filesystem;

namespace {
// Each test gets a document list wired to the fixture's file dialog, timers and an ini file inside
// the test directory, so questions, file names and elapsed time are all under the test's control.
class DocumentList : public EditingTest {
protected:
    void SetUp() override {
        // Untitled documents are backed up into the documents folder, as the untitled and
        // low-memory tests show, so the folder has to exist before any of those tests write to it.
        fs::create_directories(dir_.Path() / "docs");
        list_.Files().Settings.documentsFolder = Path("docs");
    }
    // A saved document with one triangle, closed again.
    std::string MakeFile(const std::string& name) {
        // MakeFile saves through Files() with an explicit path, so the save does not use the
        // dialog. Closing an unmodified window asks nothing, yet the window still takes up a
        // window number.
        TSurfaceManager* doc = list_.New();
        AddTriangleStep(*doc, name.c_str());
        const std::string path = Path(name);
        EXPECT_TRUE(list_.Files().Save(*doc, path));
        EXPECT_TRUE(list_.Close(*doc));
        // Recent and navigation lists are reset so that tests checking them see only what they did
        // themselves, not the helper's open and close.
        list_.Recent() = TRecentFiles();
        list_.Navigation() = TDocumentNavigation();
        return path;
    }
    // A saved document holding one part that shows the scene of another file.
    std::string MakeAssembly(const std::string& name, const std::string& partSource) {
        // A bare TDocumentState rather than list_.New(), so building the assembly opens no window
        // and uses no window number. The file it writes names the source; opening it later makes
        // the list find or load that scene.
        TDocumentState doc;
        TObject3DList source;
        source.FileName = partSource;
        auto* part = new TDelegateElement();
        part->Name = "front wheel";
        part->ReferencedScene = &source;
        doc.Scene().AddElement(part);
        TDocumentFiles files;
        EXPECT_TRUE(files.Save(doc, Path(name)));
        return Path(name);
    }
    // Returns the scene's first other element when it is a delegate; null when the scene has none
    // or when that element is of another type.
    static TDelegateElement* PartOf(TSurfaceManager& doc) {
        return doc.Scene().OtherCount() ? dynamic_cast<TDelegateElement*>(doc.Scene().Other(0)) : nullptr;
    }
    // Null until a message box has been shown, so callers assert on it before they dereference it.
    const TRecordingMessageBox::TCall* LastCall() const {
        return box_.Calls().empty() ? nullptr : &box_.Calls().back();
    }

    TIniFile ini_{Path("config/lumarind.ini")};
    // Declared after ini_ because members are built in declaration order, and the list is given
    // ini_'s address while it is built.
    TDocumentList list_{dialog_, timers_, &ini_};
};

// Writes past a size limit fail for the life of the guard, as on a full disk.
class TFileSizeLimit {
public:
    // RLIMIT_FSIZE caps how large the process may make a file. Going past it raises SIGXFSZ, whose
    // default action ends the process. With the signal ignored, the write fails with EFBIG
    // instead, which looks to the save like a full disk.
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the current limits so only the soft limit drops; the hard limit stays as it
        // was, and the destructor can raise the soft limit again.
        struct rlimit small = old_;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // Puts back the old limit first and then the old handler, so a write made between the two
    // steps cannot end the process.
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    struct rlimit old_;
    void (*handler_)(int);
};
} // namespace

// Three generations and four saves: each save moves the older copies up one number. After save 3,
// AutoBackUP1 holds save 2, AutoBackUP2 holds save 1, AutoBackUP3 holds save 0, and no fourth copy
// exists.
TEST_F(DocumentList, FourSavesWithThreeGenerationsKeepTheFirstSaveAsGenerationThree) {
    list_.Files().Settings.keepGenerations = true;
    list_.Files().Settings.generationCount = 3;
    TSurfaceManager* doc = list_.New();
    const std::string path = Path("model.lmx");
    // Only one answer is queued; a second prompt for a name would have no answer to take.
    dialog_.answers.push_back(path);
    std::vector<std::string> saves;
    for (int i = 0; i < 4; ++i) {
        // A new step before every save makes the four writes differ, so the byte comparisons below
        // can tell the generations apart.
        AddTriangleStep(*doc, ("t" + std::to_string(i)).c_str());
        ASSERT_TRUE(list_.Save(*doc)) << i;
        saves.push_back(ReadFile(path));
    }
    EXPECT_EQ(dialog_.asked, 1) << "only the first save asks for a name";
    EXPECT_EQ(doc->Caption(), path);
    EXPECT_FALSE(doc->Modified());
    EXPECT_EQ(ReadFile(path), saves[3]);
    EXPECT_EQ(ReadFile(path + ".AutoBackUP1"), saves[2]);
    EXPECT_EQ(ReadFile(path + ".AutoBackUP2"), saves[1]);
    EXPECT_EQ(ReadFile(path + ".AutoBackUP3"), saves[0]);
    EXPECT_FALSE(fs::exists(path + ".AutoBackUP4"));
    EXPECT_EQ(list_.Recent().Items(), (std::vector<std::string>{path}));
}

// An interval of 2 means 120000 ms on the fake timers. The interval starts again at each change,
// and the timer only marks a document as due; the write happens in Idle.
TEST_F(DocumentList, AutoSaveMarksOnlyAModifiedActiveDocumentAndWritesWhenIdle) {
    list_.SetAutoSave(TAutoSaveSettings{true, 2});
    TSurfaceManager* doc = list_.New();
    const std::string path = Path("model.lmx");
    ASSERT_TRUE(list_.Files().Save(*doc, path));

    timers_.Advance(120000);
    EXPECT_FALSE(doc->AutoSaveDue()) << "an unmodified document is not due";
    EXPECT_EQ(list_.Idle(), 0);

    // Each change starts the two minutes again.
    timers_.Advance(100000);
    AddTriangleStep(*doc, "a");
    timers_.Advance(100000);
    EXPECT_FALSE(doc->AutoSaveDue()) << "the change restarted the interval";
    AddTriangleStep(*doc, "b");
    timers_.Advance(119999);
    EXPECT_FALSE(doc->AutoSaveDue());
    timers_.Advance(1);
    EXPECT_TRUE(doc->AutoSaveDue());
    EXPECT_FALSE(fs::exists(path + ".AutoBackUp")) << "the timer only marks";

    // Idle returns how many backups it wrote. The backup leaves the document modified and its file
    // name unchanged, and its path is stored under AutoSave/LastBackUP.
    EXPECT_EQ(list_.Idle(), 1);
    EXPECT_TRUE(fs::exists(path + ".AutoBackUp"));
    EXPECT_FALSE(doc->AutoSaveDue());
    EXPECT_TRUE(doc->Modified()) << "a backup is no save";
    EXPECT_EQ(doc->FileName, path);
    EXPECT_EQ(ini_.ReadString("AutoSave", "LastBackUP"), path + ".AutoBackUp");
    // The write cleared the due mark, so a second Idle finds nothing to do.
    EXPECT_EQ(list_.Idle(), 0);

    // Turned off: no timer, and idle writes nothing.
    list_.SetAutoSave(TAutoSaveSettings{false, 2});
    EXPECT_FALSE(list_.AutoSaveTimerActive());
    doc->SetAutoSaveDue(true);
    EXPECT_EQ(list_.Idle(), 0);
}

// Three windows opened and closed use numbers 1 to 3, so the caption reads Untitled-4, yet the
// backup is Untitled-1.lmx.AutoBackUp. The backup name does not follow the window number. With the
// list's own default settings, the change is due within 60000 ms.
TEST_F(DocumentList, AnUntitledDocumentBacksUpAsUntitledOneWhateverItsWindowNumber) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(list_.Close(*list_.New()));
    TSurfaceManager* doc = list_.New();
    EXPECT_EQ(doc->Caption(), "Untitled-4");
    AddTriangleStep(*doc, "a");
    timers_.Advance(60000);
    ASSERT_EQ(list_.Idle(), 1);
    EXPECT_TRUE(fs::exists(Path("docs/Untitled-1.lmx.AutoBackUp")));
    EXPECT_EQ(doc->Caption(), "Untitled-4");
}

TEST_F(DocumentList, OpeningAnOpenFileFocusesItsWindowAndOpensNothing) {
    const std::string a = MakeFile("a.lmx"), b = MakeFile("b.lmx");
    TSurfaceManager* docA = list_.Open(a);
    ASSERT_TRUE(docA);
    AddTriangleStep(*docA, "edit");
    TSurfaceManager* docB = list_.Open(b);
    ASSERT_TRUE(docB);
    ASSERT_NE(docA, docB);
    EXPECT_EQ(list_.Active(), docB);
    const int count = list_.Count();
    // The same file by another spelling of its path.
    EXPECT_EQ(list_.Open(Path("docs/../a.lmx")), docA);
    EXPECT_EQ(list_.Count(), count);
    EXPECT_EQ(list_.Active(), docA);
    EXPECT_TRUE(docA->Modified()) << "the open window was not read again";
    // Two objects, the file's triangle plus the unsaved edit, prove that the window was not read
    // again from disk.
    EXPECT_EQ(docA->Scene().ObjectCount(), 2);
}

// Only an untouched window with no file takes over the opened file. c.lmx does not exist, so that
// open fails, and the count stays at three: start, b's window and blank.
TEST_F(DocumentList, AnUntouchedStartDocumentTakesTheFileAndAChangedOneDoesNot) {
    const std::string a = MakeFile("a.lmx"), b = MakeFile("b.lmx");
    TSurfaceManager* start = list_.New();
    EXPECT_EQ(list_.Open(a), start);
    EXPECT_EQ(list_.Count(), 1);
    EXPECT_NE(list_.Open(b), start) << "a window with a file keeps it";
    TSurfaceManager* blank = list_.New();
    AddTriangleStep(*blank, "x");
    EXPECT_NE(list_.Open(Path("c.lmx")), blank);
    EXPECT_EQ(list_.Count(), 3);
}

TEST_F(DocumentList, FailedOpensLeaveNoWindowBehind) {
    const std::string a = MakeFile("a.lmx");
    list_.Recent().Add(Path("gone.lmx"));
    list_.Recent().Add(a);
    // A missing file: the user is told, the path leaves the recent list.
    EXPECT_EQ(list_.Open(Path("gone.lmx")), nullptr);
    ASSERT_TRUE(LastCall());
    EXPECT_NE(LastCall()->text.find("File not found."), std::string::npos);
    EXPECT_EQ(list_.Recent().Items(), (std::vector<std::string>{a}));
    EXPECT_EQ(list_.Count(), 0);

    // A file that cannot be read.
    const std::string bad =
        dir_.Write("bad.lmx", "Header {\r\n  Format 3\r\n}\r\nObject {\r\n  Vertexs {\r\n    0 1,2,3 x\r\n");
    EXPECT_EQ(list_.Open(bad), nullptr);
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_EQ(list_.Active(), nullptr);
    EXPECT_NE(LastCall()->text.find("line 6"), std::string::npos) << LastCall()->text;
    // Failed opens made no window: the next one is numbered after the two MakeFile made.
    TSurfaceManager* doc = list_.Open(a);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->WindowNumber, 2);
}

// A backup opens as an untitled, modified copy and stays out of the recent list, so a plain Save
// cannot write over the backup under its own name.
TEST_F(DocumentList, OpeningABackupGivesAnUntitledModifiedDocumentOutsideTheRecentList) {
    const std::string a = MakeFile("a.lmx");
    fs::copy_file(a, Path("a.lmx.AutoBackUp"));
    TSurfaceManager* doc = list_.Open(Path("a.lmx.AutoBackUp"));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->FileName.empty());
    EXPECT_TRUE(doc->Modified());
    EXPECT_EQ(doc->Caption(), "Untitled-" + std::to_string(doc->WindowNumber));
    EXPECT_TRUE(list_.Recent().Items().empty());
    EXPECT_EQ(doc->Scene().ObjectCount(), 1);
}

TEST_F(DocumentList, ASaveOntoAFailingDiskKeepsTheDocumentModifiedOpenAndTheFileIntact) {
    TSurfaceManager* doc = list_.New();
    AddTriangleStep(*doc, "small");
    const std::string path = Path("model.lmx");
    dialog_.answers.push_back(path);
    ASSERT_TRUE(list_.Save(*doc));
    const std::string before = ReadFile(path);
    // Two hundred more triangles make the next save larger than the first save plus 512 bytes,
    // which is the limit set below.
    for (int i = 0; i < 200; ++i) AddTriangleStep(*doc, "more", float(i));
    {
        // The braces limit the guard's life, so the size limit is gone before the second CloseAll.
        TFileSizeLimit limit(before.size() + 512);
        EXPECT_FALSE(list_.Save(*doc));
        EXPECT_TRUE(doc->Modified());
        // Closing: Yes saves first; the save fails, so the window stays and an exit stops.
        box_.QueueAnswer(mrYes);
        // Yes to "save the changes" tries the save. The save fails, so the close stops and
        // CloseAll returns false, keeping the window and its changes.
        EXPECT_FALSE(list_.CloseAll());
    }
    EXPECT_EQ(list_.Count(), 1);
    EXPECT_TRUE(doc->Modified());
    // A failed save leaves the old file byte for byte as it was.
    EXPECT_EQ(ReadFile(path), before);
    ASSERT_GE(box_.Calls().size(), 3u);
    // The first box reports the failed save and quotes the path; the second is the close question
    // with Yes, No and Cancel.
    EXPECT_NE(box_.Calls()[0].text.find("\"" + path + "\""), std::string::npos) << box_.Calls()[0].text;
    EXPECT_EQ(box_.Calls()[1].buttons, unsigned(mbYes | mbNo | mbCancel));
    EXPECT_NE(box_.Calls()[1].text.find("save the changes"), std::string::npos);
    // With room again the same close goes through.
    box_.QueueAnswer(mrYes);
    EXPECT_TRUE(list_.CloseAll());
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_GT(ReadFile(path).size(), before.size());
}

TEST_F(DocumentList, CloseAndReloadQuestions) {
    const std::string a = MakeFile("a.lmx");
    TSurfaceManager* doc = list_.Open(a);
    ASSERT_TRUE(doc);
    AddTriangleStep(*doc, "edit");
    box_.Clear();

    // Cancel on the close question keeps the window open and the document modified.
    box_.QueueAnswer(mrCancel);
    EXPECT_FALSE(list_.Close(*doc));
    EXPECT_EQ(list_.Count(), 1);

    // Reload asks its own question (Yes, Cancel); Cancel keeps the changes.
    box_.QueueAnswer(mrCancel);
    // Reload has its own Yes/Cancel question. On Cancel it returns null, keeps both objects and
    // clears the Reloading flag again.
    EXPECT_EQ(list_.Reload(*doc), nullptr);
    EXPECT_EQ(box_.Calls().back().buttons, unsigned(mbYes | mbCancel));
    EXPECT_NE(box_.Calls().back().text.find("Reload"), std::string::npos);
    EXPECT_EQ(doc->Scene().ObjectCount(), 2);
    EXPECT_FALSE(doc->Reloading);

    // Yes reloads the file as it is on disk, without saving.
    box_.QueueAnswer(mrYes);
    // Yes reads the file as it is on disk, with one object, and asks nothing about saving. The
    // window count stays at one.
    TSurfaceManager* reloaded = list_.Reload(*doc);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->Scene().ObjectCount(), 1);
    EXPECT_FALSE(reloaded->Modified());
    EXPECT_EQ(list_.Count(), 1);

    // No discards; an unmodified document closes without a question.
    AddTriangleStep(*reloaded, "edit");
    const size_t asked = box_.Calls().size();
    // No closes the window without writing, so the file has no "edit". A clean new window then
    // closes without a question, and the call count does not change.
    box_.QueueAnswer(mrNo);
    EXPECT_TRUE(list_.Close(*reloaded));
    EXPECT_EQ(box_.Calls().size(), asked + 1);
    EXPECT_EQ(ReadFile(a).find("edit"), std::string::npos);
    TSurfaceManager* clean = list_.New();
    EXPECT_TRUE(list_.Close(*clean));
    EXPECT_EQ(box_.Calls().size(), asked + 1);
}

// Eleven adds keep ten entries, newest first, so file0 drops off. Adding an entry that is already
// listed moves it to the front without growing the list.
TEST(RecentFiles, ListingRules) {
    TRecentFiles recent;
    for (int i = 0; i < 11; ++i) recent.Add("/m/file" + std::to_string(i) + ".lmx");
    ASSERT_EQ(recent.Items().size(), 10u);
    EXPECT_EQ(recent.Items().front(), "/m/file10.lmx");
    EXPECT_EQ(recent.Items().back(), "/m/file1.lmx") << "the oldest is gone";
    recent.Add("/m/file5.lmx");
    EXPECT_EQ(recent.Items().front(), "/m/file5.lmx");
    EXPECT_EQ(recent.Items().size(), 10u);
    // Add refuses backup names, whatever the case of "AutoBackUp" and with or without a generation
    // number, and paths with no extension. It returns false and leaves the order as it was.
    for (const char* kept : {"/m/a.lmx.AutoBackUp", "/m/a.lmx.AutoBackUP3", "/m/a.lmx.autobackup", "/m/noextension"})
        EXPECT_FALSE(recent.Add(kept)) << kept;
    EXPECT_EQ(recent.Items().front(), "/m/file5.lmx");

    // A path of 32 characters is shown in full; at 33 characters the caption is only the file
    // name.
    const std::string p32 = "/models/abcdefghij/klmnopq/x.lmx"; // 32 characters
    ASSERT_EQ(p32.size(), 32u);
    EXPECT_EQ(TRecentFiles::Caption(p32), p32);
    EXPECT_EQ(TRecentFiles::Caption("/models/abcdefghij/klmnopqr/x.lmx"), "x.lmx");

    // Save writes to section "History" as File0.. plus Count, and Load reads back the same order.
    TIniFile ini;
    recent.Save(ini);
    EXPECT_EQ(ini.ReadString("History", "File0"), "/m/file5.lmx");
    EXPECT_EQ(ini.ReadInteger("History", "Count", 0), 10);
    TRecentFiles loaded;
    loaded.Load(ini);
    EXPECT_EQ(loaded.Items(), recent.Items());
}

// The untitled window is changed so that opening files makes new windows. That gives three
// navigation entries: untitled, a and b.
TEST_F(DocumentList, GoBackAndForwardThroughOpenedDocuments) {
    const std::string a = MakeFile("a.lmx"), b = MakeFile("b.lmx");
    TSurfaceManager* untitled = list_.New();
    AddTriangleStep(*untitled, "x"); // keeps its window when files open
    TSurfaceManager* docA = list_.Open(a);
    TSurfaceManager* docB = list_.Open(b);
    ASSERT_TRUE(docA && docB);
    EXPECT_EQ(list_.Navigation().Entries().size(), 3u);

    ASSERT_TRUE(list_.GoBack());
    EXPECT_EQ(list_.Active(), docA);
    ASSERT_TRUE(list_.GoBack());
    EXPECT_EQ(list_.Active(), untitled);
    EXPECT_FALSE(list_.GoBack());
    ASSERT_TRUE(list_.GoForward());
    EXPECT_EQ(list_.Active(), docA);

    // A closed file's entry opens the file again; an untitled window that is gone drops out.
    EXPECT_TRUE(list_.Close(*docA));
    box_.QueueAnswer(mrNo);
    EXPECT_TRUE(list_.Close(*untitled));
    ASSERT_TRUE(list_.GoForward());
    EXPECT_EQ(list_.Active(), docB);
    ASSERT_TRUE(list_.GoBack());
    TSurfaceManager* reopened = list_.Active();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->FileName, a);
    EXPECT_FALSE(list_.GoBack());
    EXPECT_EQ(list_.Navigation().Entries().size(), 2u);
    EXPECT_EQ(list_.Navigation().Index(), 0);

    // A new document after stepping back drops the entries ahead.
    list_.New();
    EXPECT_EQ(list_.Navigation().Entries().size(), 2u);
    EXPECT_FALSE(list_.GoForward());
}

TEST_F(DocumentList, LowMemoryBacksUpEveryModifiedDocumentBeforeAsking) {
    TFixedMemoryMonitor monitor;
    // 500 of 1000 reads as "MEM 50%" after one 1000 ms check. No box appears while memory is
    // sufficient.
    monitor.status = TMemoryStatus{1000, 500};
    TSurfaceManager* a = list_.New();
    TSurfaceManager* b = list_.New();
    TSurfaceManager* clean = list_.New();
    AddTriangleStep(*a, "a");
    AddTriangleStep(*b, "b");
    list_.Files().Save(*clean, Path("clean.lmx"));
    list_.Activate(b);
    EXPECT_FALSE(list_.Monitoring()) << "off until turned on";
    EXPECT_EQ(list_.ResourceText(), "NotMonitoring.:");
    list_.SetResourceMonitor(&monitor, true, 1000);
    timers_.Advance(1000);
    EXPECT_EQ(list_.ResourceText(), "MEM 50%:");
    EXPECT_TRUE(box_.Calls().empty());

    // Short of memory: both changed documents are backed up before the question; Cancel stops
    // the watch.
    monitor.status = TMemoryStatus{1000, 50};
    std::vector<std::string> filesWhenAsked;
    // A local box replaces the recording box while guard is in scope. Its answer lists the docs
    // folder at the moment of asking, which proves the backups were written before the question.
    struct TBox : IMessageBox {
        std::function<int()> answer;
        int Show(std::string_view, TMessageKind, unsigned) override { return answer(); }
    } box;
    TScopedMessageBox guard(&box);
    box.answer = [&] {
        for (const auto& e : fs::directory_iterator(dir_.Path() / "docs")) filesWhenAsked.push_back(e.path().filename());
        return int(mrCancel);
    };
    timers_.Advance(1000);
    std::sort(filesWhenAsked.begin(), filesWhenAsked.end());
    // Only the two changed untitled documents are backed up; the saved clean one is not. Cancel
    // stops monitoring, the two backups are listed for recovery, and the documents stay modified.
    EXPECT_EQ(filesWhenAsked,
              (std::vector<std::string>{"Untitled-1.lmx.AutoBackUp", "Untitled-2.lmx.AutoBackUp"}));
    EXPECT_FALSE(fs::exists(Path("clean.lmx.AutoBackUp")));
    EXPECT_FALSE(list_.Monitoring());
    EXPECT_EQ(list_.ResourceText(), "NotMonitoring.:");
    EXPECT_EQ(list_.Files().RecoveryBackups().size(), 2u);
    EXPECT_TRUE(a->Modified() && b->Modified());

    // Watching again, Yes ends the program.
    bool ended = false;
    // With monitoring on again, Yes calls OnEmergencyExit rather than ending the process itself.
    list_.OnEmergencyExit = [&] { ended = true; };
    box.answer = [] { return int(mrYes); };
    list_.SetResourceMonitor(&monitor, true, 1000);
    timers_.Advance(1000);
    EXPECT_TRUE(ended);
}

// car.lmx shows wheel.lmx through a part. Opening the wheel file puts the part's loaded scene into
// the window, and closing the window gives the scene back to the files record.
TEST_F(DocumentList, AScenePartsShowOutlivesTheWindowThatAdoptedIt) {
    const std::string wheel = MakeFile("wheel.lmx");
    const std::string car = MakeAssembly("car.lmx", wheel);
    TSurfaceManager* carDoc = list_.Open(car);
    ASSERT_TRUE(carDoc);
    TDelegateElement* part = PartOf(*carDoc);
    ASSERT_TRUE(part && part->ReferencedScene);

    // Opened and closed unchanged: the window adopted the part's scene and hands it back.
    TSurfaceManager* wheelDoc = list_.Open(wheel);
    ASSERT_TRUE(wheelDoc);
    EXPECT_EQ(&wheelDoc->Scene(), part->ReferencedScene) << "the window adopts the loaded scene";
    EXPECT_TRUE(list_.Close(*wheelDoc));
    EXPECT_EQ(list_.Files().FindPartSource(wheel), part->ReferencedScene);
    dialog_.answers.push_back(Path("car2.lmx"));
    ASSERT_TRUE(list_.SaveAs(*carDoc));
    // The saved assembly refers to the source by its name relative to the assembly, "wheel.lmx".
    EXPECT_NE(ReadFile(Path("car2.lmx")).find("FileName \"wheel.lmx\""), std::string::npos) << ReadFile(Path("car2.lmx"));

    // Changed, then closed without saving: the parts show the file again, in the same scene.
    TObject3DList* shown = part->ReferencedScene;
    wheelDoc = list_.Open(wheel);
    ASSERT_TRUE(wheelDoc);
    EXPECT_EQ(&wheelDoc->Scene(), shown) << "adopted again";
    AddTriangleStep(*wheelDoc, "spoke");
    // No discards the spoke, yet the part still shows the same scene object. It is filled again
    // from the file: one object named after the file by MakeFile.
    box_.QueueAnswer(mrNo);
    EXPECT_TRUE(list_.Close(*wheelDoc));
    EXPECT_EQ(part->ReferencedScene, shown);
    ASSERT_EQ(shown->ObjectCount(), 1);
    EXPECT_EQ(shown->Object(0)->Name, "wheel.lmx");

    // Changed and saved on closing: the parts keep the saved scene.
    wheelDoc = list_.Open(wheel);
    ASSERT_TRUE(wheelDoc);
    AddTriangleStep(*wheelDoc, "spoke");
    // Yes saves first, so the shown scene keeps both objects and the file holds "spoke".
    box_.QueueAnswer(mrYes);
    EXPECT_TRUE(list_.Close(*wheelDoc));
    EXPECT_EQ(shown->ObjectCount(), 2);
    EXPECT_NE(ReadFile(wheel).find("spoke"), std::string::npos);
    ASSERT_TRUE(list_.Save(*carDoc));
    EXPECT_TRUE(list_.Close(*carDoc));
}

// The reverse order: the wheel window is open before the car loads, so the part shows the window's
// own scene and no separate part source exists.
TEST_F(DocumentList, AWindowWhoseSceneAPartShowsHandsItBackOnClosing) {
    // The source is open first: the part is given the window's own scene.
    const std::string wheel = MakeFile("wheel.lmx");
    const std::string car = MakeAssembly("car.lmx", wheel);
    TSurfaceManager* wheelDoc = list_.Open(wheel);
    TSurfaceManager* carDoc = list_.Open(car);
    ASSERT_TRUE(wheelDoc && carDoc);
    TDelegateElement* part = PartOf(*carDoc);
    ASSERT_TRUE(part);
    ASSERT_EQ(part->ReferencedScene, &wheelDoc->Scene());
    EXPECT_EQ(list_.Files().PartSourceCount(), 0);
    // Reload closes the window and reads the file again into the scene the part shows.
    AddTriangleStep(*wheelDoc, "spoke");
    // Yes to Reload throws away the spoke and reads the file back into the very scene the part
    // shows, one object again.
    box_.QueueAnswer(mrYes);
    wheelDoc = list_.Reload(*wheelDoc);
    ASSERT_TRUE(wheelDoc);
    EXPECT_EQ(&wheelDoc->Scene(), part->ReferencedScene);
    EXPECT_EQ(part->ReferencedScene->ObjectCount(), 1);
    // Closing hands that scene to the files record, which then holds one part source.
    EXPECT_TRUE(list_.Close(*wheelDoc));
    dialog_.answers.push_back(Path("car2.lmx"));
    ASSERT_TRUE(list_.SaveAs(*carDoc));
    EXPECT_NE(ReadFile(Path("car2.lmx")).find("FileName \"wheel.lmx\""), std::string::npos);
    EXPECT_EQ(list_.Files().PartSourceCount(), 1);
}

namespace {
// Draws a picture of the given size, or nothing.
class TFakePreview : public IDocumentPreview {
public:
    // Records every document it was asked for. A width of 0 or less means there is no picture, and
    // it returns false.
    bool DrawPreview(TSurfaceManager& doc, TMemoryBMP& picture) override {
        asked.push_back(&doc);
        if (width <= 0) return false;
        picture.Resize(width, 100);
        // A pattern that changes from byte to byte, so the picture is not all one value.
        for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = uint8_t(i * 7);
        return true;
    }
    int width = 200;
    std::vector<TSurfaceManager*> asked;
};

// Reads size bytes from at with the first byte least significant: it loops from the last byte
// down, shifting left 8 bits each time. Bytes 01 02 give 0x0201.
uint32_t LittleEndian(const std::string& bytes, size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | uint8_t(bytes.at(at + size_t(i)));
    return v;
}
} // namespace

TEST_F(DocumentList, SavesStartWithThePreviewTheOwnerDrawsWhilePreviewIsOn) {
    TFakePreview preview;
    list_.Preview = &preview;
    list_.Files().Settings.savePreview = true;
    TSurfaceManager* doc = list_.New();
    AddTriangleStep(*doc, "t");
    dialog_.answers.push_back(Path("a.lmx"));
    ASSERT_TRUE(list_.Save(*doc));
    ASSERT_EQ(preview.asked, (std::vector<TSurfaceManager*>{doc}));
    const std::string withPreview = ReadFile(Path("a.lmx"));
    // The file opens with a Windows bitmap: "BM", the file size at offset 2, width at 18, height
    // at 22 and bits per pixel at 28. The 200x100 picture is stored as 128x128 at 24 bits.
    ASSERT_EQ(withPreview.substr(0, 2), "BM");
    const uint32_t size = LittleEndian(withPreview, 2, 4);
    EXPECT_EQ(LittleEndian(withPreview, 18, 4), 128u);
    EXPECT_EQ(LittleEndian(withPreview, 22, 4), 128u);
    EXPECT_EQ(LittleEndian(withPreview, 28, 2), 24u);
    // The headers take 14 + 40 = 54 bytes. A row is 128 * 3 = 384 bytes, already a multiple of 4,
    // so there is no padding: 54 + 49152 = 49206.
    ASSERT_EQ(size, 54u + 128u * 128u * 3u);

    // Without the setting, or when the owner has no picture, the same document follows no picture.
    list_.Files().Settings.savePreview = false;
    dialog_.answers.push_back(Path("b.lmx"));
    ASSERT_TRUE(list_.SaveAs(*doc));
    // With the setting off, the owner is not asked for a picture. Everything after the bitmap is
    // exactly the plain document.
    EXPECT_EQ(preview.asked.size(), 1u);
    const std::string plain = ReadFile(Path("b.lmx"));
    EXPECT_EQ(withPreview.substr(size), plain);
    list_.Files().Settings.savePreview = true;
    preview.width = 0;
    dialog_.answers.push_back(Path("c.lmx"));
    // When the owner has no picture, the save still succeeds and writes the plain document only.
    ASSERT_TRUE(list_.SaveAs(*doc)) << "a missing picture does not stop the save";
    EXPECT_EQ(ReadFile(Path("c.lmx")), plain);

    // The file with the picture opens as the same document.
    ASSERT_TRUE(list_.Close(*doc));
    // The reader steps over the bitmap. The opened document saves to the same plain bytes.
    TSurfaceManager* opened = list_.Open(Path("a.lmx"));
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->Scene().ObjectCount(), 1);
    list_.Files().Settings.savePreview = false;
    dialog_.answers.push_back(Path("d.lmx"));
    ASSERT_TRUE(list_.SaveAs(*opened));
    EXPECT_EQ(ReadFile(Path("d.lmx")), plain);
}

namespace {
// Imports ".obj" files as one undo step holding a triangle object per "f" line; "fail" in the
// text makes it stop there with an error.
class TFakeImporter : public IForeignFileReader {
public:
    // Claims only ".obj" paths, so a ".lmx" file with OBJ text goes to the normal reader.
    bool Imports(const std::string& path) const override { return HasExtension(path, ".obj"); }
    bool Import(TDocumentState& doc, const std::string& path, std::string& error) override {
        const std::string text = ReadFile(path);
        // Every push while the scope lives joins one history block, which is one undo step.
        THistoryBlockScope block(doc.History);
        for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
            // "fail" at the start of a line stops the import with an error. Objects added before
            // it stay in the scene.
            if (text.compare(at, 4, "fail") == 0) {
                error = "bad line";
                return false;
            }
            if (text.compare(at, 2, "f ") == 0) {
                TMeshObj* m = new TMeshObj();
                m->Name = "obj";
                for (int i = 0; i < 3; ++i) m->AddVertex(TVec3{float(i), float(i * i), 0});
                const int c[3] = {0, 1, 2};
                m->AddPolygon(nullptr, c, false, false, 0, nullptr);
                doc.Scene().AddElement(m);
                auto* r = doc.History.Push(std::make_unique<THistoryElementModify>(doc.Scene()), "Import");
                r->SetOwnerWindow(&window_);
                r->RecordElement(m, hrCreated);
            }
            // When no newline follows, find returns npos and npos + 1 wraps to 0, so without this
            // break the loop would start again at the beginning.
            if (text.find('\n', at) == std::string::npos) break;
        }
        return true;
    }

private:
    IHistoryWindow window_;
};
} // namespace

TEST_F(DocumentList, AFileOfAnotherProgramOpensAsANewUntitledDocumentInOneUndoStep) {
    TFakeImporter importer;
    list_.Importer = &importer;
    const std::string a = MakeFile("a.lmx");
    list_.Recent().Add(a);
    // Two "f" lines give two triangle objects; the "v" line is skipped.
    const std::string obj = dir_.Write("model.obj", "v 0 0 0\nf 1 2 3\nf 1 2 3\n");
    TSurfaceManager* doc = list_.Open(obj);
    ASSERT_TRUE(doc);
    EXPECT_EQ(list_.Active(), doc);
    EXPECT_TRUE(doc->FileName.empty());
    EXPECT_EQ(doc->Caption(), "Untitled-" + std::to_string(doc->WindowNumber));
    EXPECT_TRUE(doc->Modified());
    EXPECT_EQ(doc->Scene().ObjectCount(), 2);
    EXPECT_EQ(list_.Recent().Items(), (std::vector<std::string>{a})) << "not a document of that name";
    // One Undo leaves nothing more to undo, proving the whole import is a single step.
    ASSERT_TRUE(doc->History.CanUndo());
    doc->History.Undo();
    EXPECT_FALSE(doc->History.CanUndo()) << "one step";
    // Opening it again imports again into another window.
    EXPECT_NE(list_.Open(obj), doc);
    EXPECT_EQ(list_.Count(), 2);

    // A fault part way keeps what was read, says so, and still names no file.
    box_.Clear();
    // A partial import still opens, with what was read. It is shown as modified, and the message
    // names the file.
    TSurfaceManager* partial = list_.Open(dir_.Write("partial.obj", "f 1 2 3\nfail\n"));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->Scene().ObjectCount(), 1);
    EXPECT_TRUE(partial->Modified());
    ASSERT_TRUE(LastCall());
    EXPECT_NE(LastCall()->text.find("partial.obj"), std::string::npos);
    // Nothing read: no window; a missing file: "File not found.".
    EXPECT_EQ(list_.Open(dir_.Write("broken.obj", "fail\n")), nullptr);
    EXPECT_NE(LastCall()->text.find("bad line"), std::string::npos) << LastCall()->text;
    EXPECT_EQ(list_.Open(Path("gone.obj")), nullptr);
    EXPECT_NE(LastCall()->text.find("File not found."), std::string::npos);
    EXPECT_EQ(list_.Count(), 3);
    EXPECT_EQ(list_.Recent().Items(), (std::vector<std::string>{a}));
}

TEST_F(DocumentList, AFileThatIsNoDocumentOpensNothingAndStaysOutOfTheRecentList) {
    TFakeImporter importer;
    list_.Importer = &importer;
    const std::string a = MakeFile("a.lmx");
    list_.Recent().Add(a);
    // A whole document cut short inside an object's block.
    const std::string whole = ReadFile(a);
    const size_t cut = whole.find("Polygons");
    ASSERT_NE(cut, std::string::npos);
    // Bytes from (i * 131 + 7) % 256, a fixed mix of all values that no reader would take as text.
    std::string noise(300, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 131 + 7) % 256);
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"empty.lmx", ""},
        {"noise.lmx", noise},
        {"model-obj.lmx", "# a cube\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
        {"cut.lmx", whole.substr(0, cut + 4)},
        {"notes.txt", "Some text that is not a document.\n"},
    };
    // An untouched start window would take a readable file. The checks below show that a file that
    // fails leaves it empty and without a name.
    TSurfaceManager* start = list_.New();
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        box_.Clear();
        const std::string path = dir_.Write(f.name, f.text);
        EXPECT_EQ(list_.Open(path), nullptr);
        EXPECT_EQ(list_.Count(), 1);
        EXPECT_EQ(list_.Active(), start);
        EXPECT_EQ(start->Scene().ElementCount(), 0) << "the untouched window took nothing";
        EXPECT_TRUE(start->FileName.empty());
        ASSERT_TRUE(LastCall());
        // Each failure message names the file, and none of these paths enters the recent list.
        EXPECT_NE(LastCall()->text.find(f.name), std::string::npos) << LastCall()->text;
        EXPECT_EQ(list_.Recent().Items(), (std::vector<std::string>{a}));
    }
}
