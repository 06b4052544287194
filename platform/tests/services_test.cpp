// Timers driven by hand, the memory figures, the program's folders and the one-copy lock.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/instancelock.h"
#include "platform/memorymonitor.h"
#include "platform/timer.h"
#include "platform/xdgpaths.h"

namespace fs = std::filesystem;

TEST(ManualTimers, FireInDueOrderAndRestartFromNow) {
    TManualTimerService service;
    std::vector<std::string> fired;
    auto a = service.CreateTimer();
    auto b = service.CreateTimer();
    a->OnTimer = [&] { fired.push_back("a@" + std::to_string(service.Now())); };
    b->OnTimer = [&] { fired.push_back("b@" + std::to_string(service.Now())); };
    a->Start(100);
    b->Start(250);
    service.Advance(99);
    EXPECT_TRUE(fired.empty());
    // The step ends at 300, so a fires at 100, 200 and 300, and b fires at 250, in due order. The
    // clock stands on each firing's time during its handler.
    service.Advance(201);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@100", "a@200", "b@250", "a@300"}));

    fired.clear();
    service.Advance(50); // t = 350, a due at 400
    a->Restart();        // now due at 450
    service.Advance(99);
    EXPECT_TRUE(fired.empty()) << "b is due at 500, a at 450";
    a->Stop();
    // Stopped, a no longer fires; b fires once, at 500, within the step to 649.
    service.Advance(200);
    EXPECT_EQ(fired, (std::vector<std::string>{"b@500"}));

    // A timer freed inside its own handler's round is no longer fired.
    b->OnTimer = [&] { a.reset(); };
    // Assigning the new timer frees the old one, which leaves the service's list.
    a = service.CreateTimer();
    a->OnTimer = [&] { fired.push_back("late a"); };
    a->Start(1000);
    // From 649 to 1649, b fires at 750 and frees the new a before its due time of 1649. So "late
    // a" never fires, and only b stays alive.
    service.Advance(1000);
    EXPECT_EQ(service.LiveTimers(), 1);
}

TEST(MemoryMonitor, ReadsAvailableAndTotalFromMeminfo) {
    auto s = ParseMemInfo("MemTotal:       1000 kB\nMemFree:         10 kB\nMemAvailable:     50 kB\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->totalBytes, 1024000u);
    EXPECT_EQ(s->availableBytes, 51200u);
    // Used is (1024000 - 51200) * 100 / 1024000 = 95 in integer division.
    EXPECT_EQ(s->UsedPercent(), 95);
    EXPECT_FALSE(ParseMemInfo("MemTotal: 1000 kB\nMemFree: 10 kB\n")) << "old kernels without the estimate";
    // A zero total is rejected even when MemAvailable is present.
    EXPECT_FALSE(ParseMemInfo("MemTotal: 0 kB\nMemAvailable: 0 kB\n"));
    EXPECT_FALSE(ParseMemInfo("MemTotal: x kB\nMemAvailable: 1 kB\n"));
    // The real file answers on Linux.
    auto real = TProcMemoryMonitor().Measure();
    ASSERT_TRUE(real);
    EXPECT_GT(real->totalBytes, 0u);
    EXPECT_FALSE(TProcMemoryMonitor("/nonexistent/meminfo").Measure());
}

namespace {
// Sets an environment variable for a scope, then restores its old value, or removes it when it was
// unset.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// A fresh, empty folder named with the process id, so separate test processes do not share it.
fs::path TestFolder(const char* name) {
    fs::path p = fs::temp_directory_path() / ("lumarind-platform-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}
} // namespace

TEST(ProgramFolders, FollowTheXdgVariablesAndFallBackUnderHome) {
    const fs::path root = TestFolder("xdg");
    {
        ScopedEnv home("HOME", (root / "home").string());
        ScopedEnv state("XDG_STATE_HOME", (root / "state").string());
        ScopedEnv data("XDG_DATA_HOME", "relative/is/ignored");
        // XDG_STATE_HOME is absolute, so it is used; the relative XDG_DATA_HOME falls back under
        // HOME.
        EXPECT_EQ(StateFolder(), (root / "state/lumarind").string());
        EXPECT_EQ(DataHomeFolder(), (root / "home/.local/share/lumarind").string());
        ASSERT_TRUE(EnsureFolder(StateFolder()));
        EXPECT_TRUE(fs::is_directory(root / "state/lumarind"));
        // The empty candidate is skipped and the data folder was never created, so the state
        // folder is the first that exists.
        EXPECT_EQ(FirstExistingFolder({"", DataHomeFolder(), StateFolder()}), StateFolder());
        EXPECT_EQ(FirstExistingFolder({DataHomeFolder()}), "");
    }
    fs::remove_all(root);
}

TEST(InstanceLock, OnlyOneHolderUntilItReleases) {
    const fs::path root = TestFolder("lock");
    const std::string path = (root / "lumarind.lock").string();
    TInstanceLock first, second;
    ASSERT_TRUE(first.Acquire(path));
    // The lock belongs to the open file, so a second object in the same process is refused too.
    EXPECT_FALSE(second.Acquire(path));
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_TRUE(second.Acquire(path));
    // Acquire creates the file but not its folders, so a missing folder means failure.
    EXPECT_FALSE(TInstanceLock().Acquire((root / "missing/folder/x.lock").string()));
    second.Release();
    fs::remove_all(root);
}
