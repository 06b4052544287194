// Start-up and exit of the program without its windows: the crash flag and recovery, the lock that
// keeps a second copy off the settings, the settings themselves, the trace log and the command line.

#include <gtest/gtest.h>

#include <filesystem>

#include "editing/program.h"
#include "editing/tests/editingfixture.h"

namespace fs = std::filesystem;

namespace {
// Built on EditingTest, so the settings, the backups and the log all land in the temp XDG folders,
// and every message box answer comes from box_.
class Program : public EditingTest {
protected:
    // Untitled documents are backed up to the home folder until a folder is remembered.
    void SetUp() override { fs::create_directories(dir_.Path() / "home"); }
    // When no monitor is passed, memory_ is used, so a test can change memory_.status while a
    // program runs or between two programs.
    std::unique_ptr<TProgram> Make(IMemoryMonitor* monitor = nullptr) {
        return std::make_unique<TProgram>(dialog_, timers_, TProgramPaths::Default(), monitor ? monitor : &memory_);
    }
    std::string SettingsFile() const { return dir_.File("config/lumarind/lumarind.ini"); }
    // The file is read fresh on every call, so the result shows what is on disk, not what a
    // running program holds.
    TIniFile SettingsOnDisk() const {
        TIniFile ini(SettingsFile());
        ini.Load();
        return ini;
    }
    // box_ keeps its calls across programs until Clear is called, so counts add up over every
    // program made since then.
    int Questions(std::string_view text) const {
        int n = 0;
        for (const auto& c : box_.Calls())
            if (c.text.find(text) != std::string::npos) ++n;
        return n;
    }
    TFixedMemoryMonitor memory_;
};
} // namespace

TEST_F(Program, RecoveryIsOfferedAfterAnUncleanExitAndNotAfterACleanOne) {
    {
        auto p = Make();
        p->Start({});
        EXPECT_TRUE(p->FirstStart());
        EXPECT_FALSE(p->RecoveryOffered());
        ASSERT_EQ(p->Documents().Count(), 1);
        // SaftyEnd is written false as soon as the program starts. If the program dies, the file
        // still says false, and the next start reads that as an unclean exit.
        EXPECT_FALSE(SettingsOnDisk().ReadBool("AutoSave", "SaftyEnd", true)) << "written false at once";
        AddTriangleStep(*p->Documents().Active(), "lost");
        // The manual clock moves a minute ahead, so the following Idle call writes the document's
        // backup and reports one.
        timers_.Advance(60000);
        ASSERT_EQ(p->Documents().Idle(), 1);
        // The program dies here: no Exit.
    }
    {
        auto p = Make();
        // The answer is queued before Start because the recovery question is asked inside Start.
        box_.QueueAnswer(mrYes);
        p->Start({});
        EXPECT_TRUE(p->RecoveryOffered());
        EXPECT_EQ(Questions("did not end normally"), 1);
        EXPECT_EQ(box_.Calls()[0].buttons, unsigned(mbYes | mbNo));
        // Accepting recovery replaces the usual new document instead of adding the backup to it.
        ASSERT_EQ(p->Documents().Count(), 1) << "the backup, and no extra new document";
        TSurfaceManager* restored = p->Documents().Active();
        EXPECT_TRUE(restored->FileName.empty());
        EXPECT_TRUE(restored->Modified());
        ASSERT_EQ(restored->Scene().ObjectCount(), 1);
        EXPECT_EQ(restored->Scene().Object(0)->Name, "lost");
        // Exit asks about the modified, restored document; No lets the program end without saving
        // it.
        box_.QueueAnswer(mrNo); // do not save it
        ASSERT_TRUE(p->Exit());
        const TIniFile ini = SettingsOnDisk();
        EXPECT_TRUE(ini.ReadBool("AutoSave", "SaftyEnd", false));
        // The default "x" tells a missing key apart from the empty value that a clean exit writes.
        EXPECT_EQ(ini.ReadString("AutoSave", "LastBackUP", "x"), "");
    }
    // Cleared so the next count of the recovery question starts from zero.
    box_.Clear();
    {
        auto p = Make();
        p->Start({});
        EXPECT_FALSE(p->RecoveryOffered());
        EXPECT_EQ(Questions("did not end normally"), 0);
        EXPECT_FALSE(p->FirstStart());
        EXPECT_TRUE(p->Exit());
    }
    // After a crash the user may say No: nothing is opened, and the flag is set for this run.
    {
        auto p = Make();
        p->Start({});
        AddTriangleStep(*p->Documents().Active(), "again");
        timers_.Advance(60000);
        p->Documents().Idle();
    }
    auto p = Make();
    // This time the answer is No, so nothing is restored and only a fresh, empty document opens.
    box_.QueueAnswer(mrNo);
    p->Start({});
    EXPECT_TRUE(p->RecoveryOffered());
    ASSERT_EQ(p->Documents().Count(), 1);
    EXPECT_EQ(p->Documents().Active()->Scene().ObjectCount(), 0);
}

TEST_F(Program, ASecondCopyNeitherWritesTheSettingsNorOffersRecovery) {
    auto first = Make();
    first->Start({});
    ASSERT_TRUE(first->SettingsWritable());
    // As if the first copy had crashed before: the second copy must not offer its backup.
    {
        TIniFile ini = SettingsOnDisk();
        // The record points at a backup file that exists, so only the lock held by the first copy
        // can keep the second from offering it.
        ini.WriteString("AutoSave", "LastBackUP", dir_.Write("x.lmx.AutoBackUp", ""));
        ini.WriteInteger("Other", "UndoTime", 7);
        ASSERT_TRUE(ini.Save());
    }
    // A byte snapshot; the end of the test checks that the second copy changed nothing in the
    // file.
    const std::string before = ReadFile(SettingsFile());

    auto second = Make();
    second->Start({});
    EXPECT_FALSE(second->SettingsWritable());
    EXPECT_FALSE(second->RecoveryOffered());
    EXPECT_TRUE(box_.Calls().empty());
    EXPECT_EQ(second->Settings().undoTime, 7) << "it reads the settings";
    EXPECT_NE(second->LogPath(), first->LogPath());
    TSurfaceManager* doc = second->Documents().Active();
    AddTriangleStep(*doc, "work");
    timers_.Advance(60000);
    EXPECT_EQ(second->Documents().Idle(), 1) << "its documents are still backed up";
    second->Settings().undoTime = 50;
    // Without the lock, saving the settings fails and reports false.
    EXPECT_FALSE(second->SaveSettings());
    // No answers the save question for the second copy's modified document.
    box_.QueueAnswer(mrNo);
    ASSERT_TRUE(second->Exit());
    EXPECT_EQ(ReadFile(SettingsFile()), before) << "the crash flag, recovery record and settings stay the first copy's";

    // The first copy still owns the file, and its Exit writes this value.
    first->Settings().undoTime = 12;
    ASSERT_TRUE(first->Exit());
    const TIniFile ini = SettingsOnDisk();
    EXPECT_EQ(ini.ReadInteger("Other", "UndoTime", 0), 12);
    EXPECT_TRUE(ini.ReadBool("AutoSave", "SaftyEnd", false));

    // Once the first copy has ended, a new copy owns the settings.
    auto third = Make();
    third->Start({});
    EXPECT_TRUE(third->SettingsWritable());
}

TEST_F(Program, AnExitForcedByLowMemoryKeepsTheCrashFlagAndEveryBackup) {
    fs::create_directories(dir_.Path() / "config/lumarind");
    {
        TIniFile ini(SettingsFile());
        // MonitorRes turns on the memory watch, which is off by default; OpenDir gives the backups
        // a folder.
        ini.WriteBool("Other", "MonitorRes", true);
        ini.WriteString("Other", "OpenDir", Path("docs"));
        ASSERT_TRUE(ini.Save());
    }
    fs::create_directories(dir_.Path() / "docs");
    // The monitor starts with a roomy status and is lowered only after both documents have
    // changes.
    memory_.status = TMemoryStatus{1000, 900};
    {
        auto p = Make();
        p->Start({});
        ASSERT_TRUE(p->Documents().Monitoring());
        AddTriangleStep(*p->Documents().Active(), "one");
        AddTriangleStep(*p->Documents().New(), "two");
        memory_.status = TMemoryStatus{1000, 20};
        box_.QueueAnswer(mrYes);
        // The manual clock moves 5 seconds so the memory check runs; Yes to the out-of-memory
        // question ends the program.
        timers_.Advance(5000);
        EXPECT_TRUE(p->Ended());
        EXPECT_EQ(p->Documents().Count(), 0);
        EXPECT_EQ(Questions("out of memory"), 1);
        // A forced exit closes every document without asking to save any of them.
        EXPECT_EQ(Questions("save the changes"), 0) << "no further questions";
    }
    // SaftyEnd stays false, so the next start treats this run as unclean and offers both backups.
    EXPECT_FALSE(SettingsOnDisk().ReadBool("AutoSave", "SaftyEnd", true));
    memory_.status = TMemoryStatus{1000, 900};
    box_.Clear();
    auto p = Make();
    box_.QueueAnswer(mrYes);
    p->Start({});
    ASSERT_EQ(p->Documents().Count(), 2) << "every backup comes back";
    std::vector<std::string> names;
    // Sorted because the test does not fix the order in which the backups come back.
    for (const auto& d : p->Documents().Documents()) names.push_back(d->Scene().Object(0)->Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
}

TEST_F(Program, StartOpensTheCommandLineDocumentAndKeepsThePreviousLog) {
    fs::create_directories(dir_.Path() / "state/lumarind");
    // The old log's contents should move to the ".1" file when the program starts.
    dir_.Write("state/lumarind/lumarind.log", "previous run\n");
    TSurfaceManager seed;
    AddTriangleStep(seed, "given");
    TDocumentFiles files;
    const std::string path = Path("given.lmx");
    ASSERT_TRUE(files.Save(seed, path));

    auto p = Make();
    // The option and the document path are given together; the path becomes the one opened
    // document.
    p->Start(ParseCommandLine({"--debug", path}));
    EXPECT_TRUE(p->CommandLine().debug);
    ASSERT_EQ(p->Documents().Count(), 1);
    EXPECT_EQ(p->Documents().Active()->FileName, path);
    EXPECT_EQ(ReadFile(Path("state/lumarind/lumarind.log.1")), "previous run\n");
    EXPECT_NE(ReadFile(Path("state/lumarind/lumarind.log")).find("FormCreate"), std::string::npos);
    ASSERT_TRUE(p->Exit());
    // On exit, the opened document's path is saved as the first entry of the recent-files list.
    EXPECT_EQ(SettingsOnDisk().ReadString("History", "File0"), path);
}

// Values outside their ranges are clamped: UndoTime 1 becomes 2 and 500 becomes 100, Interval 0
// becomes 1, and Generations 500 becomes 100.
TEST(ProgramSettings, ClampsAndRoundTrip) {
    TIniFile ini;
    ini.Parse("[Other]\nUndoTime=1\n[AutoSave]\nInterval=0\nGenerations=500\nDoAutoSave=0\n");
    TProgramSettings s;
    s.Load(ini);
    EXPECT_EQ(s.undoTime, 2);
    EXPECT_EQ(s.autoSaveInterval, 1);
    EXPECT_EQ(s.generationCount, 100);
    EXPECT_FALSE(s.autoSave);
    EXPECT_FALSE(s.monitorResources) << "the memory watch is off by default";
    ini.Parse("[Other]\nUndoTime=500\n");
    s.Load(ini);
    EXPECT_EQ(s.undoTime, 100);

    // With the first argument true, the stored placement is not the given 10, 10, 500 x 400
    // rectangle but a half-size one centred on the 1920 x 1080 screen: 960 x 540 at (480, 270).
    s.window = TWindowPlacement::ForSaving(true, 1, 10, 10, 500, 400, 1920, 1080);
    EXPECT_EQ(s.window.left, 480);
    EXPECT_EQ(s.window.top, 270);
    EXPECT_EQ(s.window.width, 960);
    EXPECT_EQ(s.window.height, 540);
    s.openDir = "/models";
    TIniFile out;
    s.Save(out);
    TProgramSettings back;
    back.Load(out);
    EXPECT_TRUE(back.window.maximized);
    EXPECT_EQ(back.window.width, 960);
    EXPECT_EQ(back.undoTime, 100);
    EXPECT_EQ(back.DocumentsFolder(), "/models");
    // With lockOrUnlock set to 1, DocumentsFolder returns lockDir instead of the remembered
    // openDir.
    back.lockOrUnlock = 1;
    back.lockDir = "/fixed";
    EXPECT_EQ(back.DocumentsFolder(), "/fixed");
}

TEST(CommandLine, OptionsInEitherFormAndDocumentPaths) {
    struct TCase {
        std::vector<std::string> args;
        std::string document;
        bool debug, console;
    };
    // Options are matched without regard to case and in either "/" or "--" form; after "--", every
    // argument is taken as a document path.
    const TCase cases[] = {
        {{}, "", false, false},
        {{"/DEBUG"}, "", true, false},
        {{"/console", "a.lmx"}, "a.lmx", false, true},
        {{"--debug", "--Console", "/models/b.lmx"}, "/models/b.lmx", true, true},
        {{"--", "--debug"}, "--debug", false, false},
    };
    for (const auto& c : cases) {
        const TCommandLine l = ParseCommandLine(c.args);
        EXPECT_EQ(l.document, c.document);
        EXPECT_EQ(l.debug, c.debug);
        EXPECT_EQ(l.console, c.console);
    }
    const char* argv[] = {"lumarind", "x.lmx", "y.lmx", nullptr};
    // The argc form skips argv[0], takes the first path as the document and puts any further paths
    // in extra.
    const TCommandLine l = ParseCommandLine(3, argv);
    EXPECT_EQ(l.document, "x.lmx");
    EXPECT_EQ(l.extra, (std::vector<std::string>{"y.lmx"}));
}

TEST(ResourceFolders, TheUsersDataFolderComesFirst) {
    TTempDir dir;
    TScopedEnv data("XDG_DATA_HOME", dir.File("data"));
    const std::string exe = dir.File("prefix/bin/lumarind");
    const auto c = ResourceFolderCandidates(exe, dir.File("src/resources"));
    // The user's XDG data folder comes first, then share and resources folders relative to the
    // executable's prefix, and last the given source folder.
    EXPECT_EQ(c, (std::vector<std::string>{dir.File("data/lumarind"), dir.File("prefix/share/lumarind"),
                                           dir.File("prefix/bin/resources"), dir.File("src/resources")}));
    // None of the candidates exists yet, so the result is empty; each folder created below takes
    // over only if it comes earlier in the list.
    EXPECT_EQ(FindResourceFolder(exe, dir.File("src/resources")), "");
    fs::create_directories(dir.Path() / "src/resources");
    EXPECT_EQ(FindResourceFolder(exe, dir.File("src/resources")), dir.File("src/resources"));
    fs::create_directories(dir.Path() / "prefix/share/lumarind");
    EXPECT_EQ(FindResourceFolder(exe, dir.File("src/resources")), dir.File("prefix/share/lumarind"));
    fs::create_directories(dir.Path() / "data/lumarind");
    EXPECT_EQ(FindResourceFolder(exe, dir.File("src/resources")), dir.File("data/lumarind"));
    EXPECT_FALSE(ExecutablePath().empty());
}
