#pragma once
// The program's own settings in its ini file, the command line, and where its files live.

#include <string>
#include <vector>

#include "platform/inifile.h"

// Main window placement, section "WINDOW".
struct TWindowPlacement {
    bool maximized = false; // "MAXIMIZE"
    int monitor = 0;        // "MONITOR"
    int left = 64, top = 64, width = 1280, height = 800; // "MainLeft", "MainTop", "MainWidth", "MainHeight"
    // What is written at exit: a maximized window keeps the quarter-screen frame (left and top a
    // quarter, width and height half of the screen) so that it comes back sensibly unmaximized.
    static TWindowPlacement ForSaving(bool maximized, int monitor, int left, int top, int width, int height,
                                      int screenWidth, int screenHeight);
};

struct TProgramSettings {
    TWindowPlacement window;
    int undoTime = 30;             // "Other"/"UndoTime", 2..100
    bool autoSave = true;          // "AutoSave"/"DoAutoSave"
    int autoSaveInterval = 1;      // "AutoSave"/"Interval", minutes, 1..1440
    bool generations = true;       // "AutoSave"/"DoGenerationManage"
    int generationCount = 3;       // "AutoSave"/"Generations", 1..100
    bool savePreview = true;       // "Save"/"Preview"
    int lockOrUnlock = 0;          // "Other"/"LockOrUnLock": 0 remember the last folder, 1 fixed folder
    std::string openDir;           // "Other"/"OpenDir": the remembered folder
    std::string lockDir;           // "Other"/"LockDir": the fixed folder
    bool monitorResources = false; // "Other"/"MonitorRes" (off unless the user turns it on)
    bool syncZoom = false;         // "Control"/"SyncZoom"
    bool syncPersCenter = true;    // "Control"/"SyncPersCenter"
    bool openGLView = true;        // "StartUP"/"OpenGLView"

    // Reads every key (missing keys keep the defaults); out-of-range values are clamped.
    void Load(const TIniFile& ini);
    void Save(TIniFile& ini) const;
    // The folder file dialogs start in and untitled documents are backed up to.
    std::string DocumentsFolder() const;
};

struct TCommandLine {
    std::string document;           // the document to open at start
    bool debug = false;             // "/DEBUG", "--debug"
    bool console = false;           // "/CONSOLE", "--console"
    std::vector<std::string> extra; // further paths after the first
};

// Options match without regard to case; every other argument is a document path ("--" ends the
// options). The arguments exclude the program name.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);
TCommandLine ParseCommandLine(int argc, const char* const* argv);

// Where the program keeps its files.
struct TProgramPaths {
    std::string configFolder; // the settings file and the lock file
    std::string settingsFile; // configFolder/lumarind.ini
    std::string lockFile;     // configFolder/lumarind.lock
    std::string stateFolder;  // the trace log
    // From $XDG_CONFIG_HOME and $XDG_STATE_HOME (or their fallbacks under the home folder).
    static TProgramPaths Default();
    // Everything under one folder (tests, portable runs).
    static TProgramPaths Under(const std::string& config, const std::string& state);
};

// Keeps the previous run's log as path + ".1" (replacing an older one) so that the new run can
// start the file afresh. False when an existing log could not be moved.
bool RotateTraceLog(const std::string& path);

// The folders that may hold the program's resources, in the order they are tried: the user's
// $XDG_DATA_HOME/lumarind, the installed <prefix>/share/lumarind beside the program's bin folder,
// and the build tree's resources folder.
std::vector<std::string> ResourceFolderCandidates(const std::string& executable, const std::string& sourceResources);
// The first candidate that exists; "" when none does.
std::string FindResourceFolder(const std::string& executable, const std::string& sourceResources);
// The running program's file (/proc/self/exe), "" when unknown.
std::string ExecutablePath();
