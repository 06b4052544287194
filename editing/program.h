#pragma once
// TProgram: the program without its windows. It owns the settings file, the one-copy lock, the
// trace log and the open documents, and runs start-up and exit in their order:
//
//   Start:  trace log (the previous one kept as ".1"), "FormCreate"; the settings folder, the lock,
//           the settings file; the crash check ("SaftyEnd" false and a "LastBackUP" named: ask
//           "resterNotSaftyEnd", Yes opens the backups), then "SaftyEnd" written false at once;
//           auto-save and the memory watch; the start document, the backups or a new document.
//   Exit:   every document window closes (any can cancel the exit); the settings are written;
//           "LastBackUP" empty and "SaftyEnd" true, unless the exit was forced by low memory.
//
// A copy that cannot take the lock (another copy runs) reads the settings but never writes them,
// never touches the crash flag and never offers recovery.

#include <memory>
#include <string>

#include "editing/documentlist.h"
#include "editing/programsettings.h"
#include "platform/instancelock.h"
#include "platform/log.h"

class TProgram {
public:
    // monitor: the memory watch's source (the system's when null).
    TProgram(IFileDialog& dialog, ITimerService& timers, TProgramPaths paths = TProgramPaths::Default(),
             IMemoryMonitor* monitor = nullptr);
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // Start-up as above. The window layer restores its placement from Settings() afterwards and
    // shows the documents it heard of through the listener (set Documents().Listener first).
    void Start(const TCommandLine& commandLine);
    // Orderly exit; false when a document window stayed open (the program goes on).
    bool Exit();
    // Exit forced by low memory: no questions, and the crash flag stays so that the next start
    // offers the backups.
    void EmergencyExit();
    // Set once Exit or EmergencyExit has gone through.
    bool Ended() const { return ended_; }

    // Reads files of other programs given on the command line or to Open; set before Start.
    IForeignFileReader* Importer = nullptr;

    TDocumentList& Documents() { return *documents_; }
    TProgramSettings& Settings() { return settings_; }
    TIniFile& Ini() { return ini_; }
    const TProgramPaths& Paths() const { return paths_; }
    const TCommandLine& CommandLine() const { return commandLine_; }
    // Whether this copy owns the settings file (holds the lock).
    bool SettingsWritable() const { return lock_.Held(); }
    // The settings file did not exist at start.
    bool FirstStart() const { return firstStart_; }
    // Whether recovery was offered at this start (and what the user answered).
    bool RecoveryOffered() const { return recoveryOffered_; }
    // The trace log this run writes.
    const std::string& LogPath() const { return logPath_; }

    // Hands the settings to the documents, auto-save and the memory watch (after Start and
    // whenever the preferences change).
    void ApplySettings();
    // Writes the settings file now (nothing for a copy without the lock); false on failure.
    bool SaveSettings();

private:
    void OpenLog();
    void CheckRecovery(std::vector<std::string>& backups);
    void WriteExitState(bool orderly);

    IFileDialog& dialog_;
    ITimerService& timers_;
    TProgramPaths paths_;
    std::unique_ptr<IMemoryMonitor> ownMonitor_;
    IMemoryMonitor* monitor_;
    TInstanceLock lock_;
    TIniFile ini_;
    TProgramSettings settings_;
    TCommandLine commandLine_;
    std::unique_ptr<TFileLog> fileLog_;
    TTeeLog tee_;
    ILog* previousSink_ = nullptr;
    bool sinkInstalled_ = false;
    std::string logPath_;
    std::unique_ptr<TDocumentList> documents_;
    bool firstStart_ = false;
    bool recoveryOffered_ = false;
    bool started_ = false;
    bool ended_ = false;
};
