/*
 * Reads and writes TProgramSettings in the ini file, parses the command line, and works out where
 * the program's files live. Load clamps every integer into its range, so a hand-edited file cannot
 * yield, for example, a zero auto-save interval. Save clamps only the three ranged counts again
 * and writes the window placement as held, which ForSaving prepares. The folder helpers build
 * fixed file names under the XDG folders and list the resource folders in the order
 * FindResourceFolder tries them.
 */
#include "editing/programsettings.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/xdgpaths.h"

namespace fs = std::filesystem;

TWindowPlacement TWindowPlacement::ForSaving(bool maximized, int monitor, int left, int top, int width, int height,
                                             int screenWidth, int screenHeight) {
    TWindowPlacement p;
    p.maximized = maximized;
    p.monitor = monitor;
    // For example, a maximized window on a 1920x1080 screen saves left 480, top 270, width 960 and
    // height 540; the frame passed in is ignored.
    if (maximized) {
        p.left = screenWidth / 4;
        p.top = screenHeight / 4;
        p.width = screenWidth / 2;
        p.height = screenHeight / 2;
    } else {
        p.left = left;
        p.top = top;
        p.width = width;
        p.height = height;
    }
    return p;
}

namespace {
// The read value is clamped as a long long before narrowing, so an Interval of 0 becomes 1 and
// 5000 becomes 1440.
int Clamped(const TIniFile& ini, const char* section, const char* key, int fallback, int lo, int hi) {
    return int(std::clamp<long long>(ini.ReadInteger(section, key, fallback), lo, hi));
}
} // namespace

void TProgramSettings::Load(const TIniFile& ini) {
    // Each read falls back to the field's current value, so absent keys keep the defaults or
    // whatever an earlier Load set.
    window.maximized = ini.ReadBool("WINDOW", "MAXIMIZE", window.maximized);
    window.monitor = Clamped(ini, "WINDOW", "MONITOR", window.monitor, 0, 64);
    window.left = Clamped(ini, "WINDOW", "MainLeft", window.left, -100000, 100000);
    window.top = Clamped(ini, "WINDOW", "MainTop", window.top, -100000, 100000);
    window.width = Clamped(ini, "WINDOW", "MainWidth", window.width, 320, 100000);
    window.height = Clamped(ini, "WINDOW", "MainHeight", window.height, 240, 100000);
    undoTime = Clamped(ini, "Other", "UndoTime", undoTime, 2, 100);
    autoSave = ini.ReadBool("AutoSave", "DoAutoSave", autoSave);
    autoSaveInterval = Clamped(ini, "AutoSave", "Interval", autoSaveInterval, 1, 24 * 60);
    generations = ini.ReadBool("AutoSave", "DoGenerationManage", generations);
    generationCount = Clamped(ini, "AutoSave", "Generations", generationCount, 1, 100);
    savePreview = ini.ReadBool("Save", "Preview", savePreview);
    // Only 0 and 1 survive, so a stored 2 reads as 1.
    lockOrUnlock = Clamped(ini, "Other", "LockOrUnLock", lockOrUnlock, 0, 1);
    openDir = ini.ReadString("Other", "OpenDir", openDir);
    lockDir = ini.ReadString("Other", "LockDir", lockDir);
    monitorResources = ini.ReadBool("Other", "MonitorRes", monitorResources);
    syncZoom = ini.ReadBool("Control", "SyncZoom", syncZoom);
    syncPersCenter = ini.ReadBool("Control", "SyncPersCenter", syncPersCenter);
    openGLView = ini.ReadBool("StartUP", "OpenGLView", openGLView);
}

void TProgramSettings::Save(TIniFile& ini) const {
    ini.WriteBool("WINDOW", "MAXIMIZE", window.maximized);
    ini.WriteInteger("WINDOW", "MONITOR", window.monitor);
    ini.WriteInteger("WINDOW", "MainLeft", window.left);
    ini.WriteInteger("WINDOW", "MainTop", window.top);
    ini.WriteInteger("WINDOW", "MainWidth", window.width);
    ini.WriteInteger("WINDOW", "MainHeight", window.height);
    // Only the undo time, interval and generation count are clamped on saving; the other values
    // are written as held.
    ini.WriteInteger("Other", "UndoTime", std::clamp(undoTime, 2, 100));
    ini.WriteBool("AutoSave", "DoAutoSave", autoSave);
    ini.WriteInteger("AutoSave", "Interval", std::clamp(autoSaveInterval, 1, 24 * 60));
    ini.WriteBool("AutoSave", "DoGenerationManage", generations);
    ini.WriteInteger("AutoSave", "Generations", std::clamp(generationCount, 1, 100));
    ini.WriteBool("Save", "Preview", savePreview);
    ini.WriteInteger("Other", "LockOrUnLock", lockOrUnlock);
    ini.WriteString("Other", "OpenDir", openDir);
    ini.WriteString("Other", "LockDir", lockDir);
    ini.WriteBool("Other", "MonitorRes", monitorResources);
    ini.WriteBool("Control", "SyncZoom", syncZoom);
    ini.WriteBool("Control", "SyncPersCenter", syncPersCenter);
    ini.WriteBool("StartUP", "OpenGLView", openGLView);
}

std::string TProgramSettings::DocumentsFolder() const {
    // The fixed folder wins only when it is set: with lockOrUnlock 1, an empty lockDir and openDir
    // "/x", the result is "/x".
    if (lockOrUnlock == 1 && !lockDir.empty()) return lockDir;
    if (!openDir.empty()) return openDir;
    return HomeFolder();
}

// ---------------------------------------------------------------------------------------------
// Command line

namespace {
// Only ASCII letters are lowered, so options match without regard to case only for plain letters.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}
} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    TCommandLine c;
    bool options = true;
    for (const auto& a : args) {
        // The lowered copy is used only to match options; a path keeps its case.
        const std::string l = Lower(a);
        // The "--" itself is not stored, and after it "--debug" becomes a path: {"--","--debug"}
        // gives document "--debug".
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && (l == "/debug" || l == "--debug")) {
            c.debug = true;
        } else if (options && (l == "/console" || l == "--console")) {
            c.console = true;
        } else if (a.empty()) {
            continue;
        } else if (c.document.empty()) {
            c.document = a;
        } else {
            c.extra.push_back(a);
        }
    }
    return c;
}

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // Counting from 1 skips the program name, and null entries are skipped as well.
    for (int i = 1; i < argc; ++i)
        if (argv[i]) args.emplace_back(argv[i]);
    return ParseCommandLine(args);
}

// ---------------------------------------------------------------------------------------------
// Folders

TProgramPaths TProgramPaths::Under(const std::string& config, const std::string& state) {
    TProgramPaths p;
    p.configFolder = config;
    p.settingsFile = config + "/lumarind.ini";
    p.lockFile = config + "/lumarind.lock";
    p.stateFolder = state;
    return p;
}

TProgramPaths TProgramPaths::Default() { return Under(ConfigFolder(), StateFolder()); }

bool RotateTraceLog(const std::string& path) {
    std::error_code ec;
    // When existence cannot be checked, the log is treated as absent and the call reports success.
    if (!fs::exists(path, ec)) return true;
    return std::rename(path.c_str(), (path + ".1").c_str()) == 0;
}

std::string ExecutablePath() {
    std::error_code ec;
    // On failure, ec is set and the result is "".
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::vector<std::string> ResourceFolderCandidates(const std::string& executable, const std::string& sourceResources) {
    // The user's data folder is always the first candidate, even when the executable is unknown.
    std::vector<std::string> c{DataHomeFolder()};
    if (!executable.empty()) {
        // For example, an executable under /opt/x/bin gives the share folder under /opt/x, then
        // /opt/x/bin/resources.
        const fs::path bin = fs::path(executable).parent_path();
        c.push_back((bin.parent_path() / "share" / "lumarind").string());
        c.push_back((bin / "resources").string());
    }
    // The build tree's folder comes last, only when given.
    if (!sourceResources.empty()) c.push_back(sourceResources);
    return c;
}

std::string FindResourceFolder(const std::string& executable, const std::string& sourceResources) {
    return FirstExistingFolder(ResourceFolderCandidates(executable, sourceResources));
}
