/*
 * Runs the program's start-up and exit around the settings file, the one-copy lock, a trace log
 * and the document list. Start takes the lock before opening the log, because the log's name
 * depends on it. It builds the document list only after the ini is loaded, so that ApplySettings
 * and the recovery check work on a filled list. The lock decides throughout whether the ini is
 * ever written. The "AutoSave" keys carry a crash flag across runs: Start writes "SaftyEnd" false
 * and saves at once, an orderly Exit sets it true and empties the backup record, and EmergencyExit
 * leaves it false so the next start offers the backups.
 */
#include "editing/program.h"

#include <sys/stat.h>

#include <filesystem>

#include "editing/editingtexts.h"
#include "modeling/services.h"
#include "platform/messagebox.h"
#include "platform/xdgpaths.h"

namespace {
// Only a regular file counts, so a folder at the settings path reads as a first start.
bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

TProgram::TProgram(IFileDialog& dialog, ITimerService& timers, TProgramPaths paths, IMemoryMonitor* monitor)
    : dialog_(dialog), timers_(timers), paths_(std::move(paths)), monitor_(monitor), ini_(paths_.settingsFile) {
    // Without a caller's monitor, ownMonitor_ keeps a TProcMemoryMonitor alive for as long as
    // monitor_ points to it.
    if (!monitor_) {
        ownMonitor_ = std::make_unique<TProcMemoryMonitor>();
        monitor_ = ownMonitor_.get();
    }
}

TProgram::~TProgram() {
    // Documents go first, while the tee and the file log still exist, so anything logged during
    // their teardown still reaches the file.
    documents_.reset();
    // The global sink is restored here so that it never points at tee_ once this object is gone.
    if (sinkInstalled_) SetLogSink(previousSink_);
}

void TProgram::OpenLog() {
    // The copy that owns the settings writes the main log; another copy keeps its own beside it,
    // so neither empties the other's.
    EnsureFolder(paths_.stateFolder);
    logPath_ = paths_.stateFolder + (lock_.Held() ? "/lumarind.log" : "/lumarind-2.log");
    RotateTraceLog(logPath_);
    fileLog_ = std::make_unique<TFileLog>(logPath_);
    if (fileLog_->IsOpen()) {
        // The sink already in place stays in the tee, so messages reach it as well as the file.
        if (ILog* current = GetLogSink()) tee_.Add(current);
        tee_.Add(fileLog_.get());
        // When the file cannot be opened, the sink stays untouched and sinkInstalled_ stays false,
        // so the destructor restores nothing.
        previousSink_ = SetLogSink(&tee_);
        sinkInstalled_ = true;
    }
}

void TProgram::Start(const TCommandLine& commandLine) {
    // Start runs only once; later calls return at once.
    if (started_) return;
    started_ = true;
    // Loading rebuilds spline surfaces through the modeling layer.
    InstallModelingServices();
    commandLine_ = commandLine;
    EnsureFolder(paths_.configFolder);
    lock_.Acquire(paths_.lockFile);
    OpenLog();
    LogMessage("FormCreate");
    if (!lock_.Held()) LogMessage("Another copy of Lumarind owns the settings; this copy will not change them");

    // This is tested before loading, on the file itself.
    firstStart_ = !FileExists(paths_.settingsFile);
    // A failed read does not stop start-up; settings_ then reads from whatever the ini holds.
    if (!ini_.Load()) LogMessage("Cannot read the settings file " + paths_.settingsFile);
    settings_.Load(ini_);

    // Only the owner of the settings file keeps the recovery record in it.
    documents_ = std::make_unique<TDocumentList>(dialog_, timers_, lock_.Held() ? &ini_ : nullptr);
    documents_->Recent().Load(ini_);
    documents_->OnEmergencyExit = [this] { EmergencyExit(); };
    // Importer is copied only here, so a value set after Start never reaches the document list.
    documents_->Importer = Importer;
    ApplySettings();

    std::vector<std::string> backups;
    if (lock_.Held()) {
        // This must run before SaftyEnd is overwritten, because it reads the previous run's flag.
        CheckRecovery(backups);
        ini_.WriteBool("AutoSave", "SaftyEnd", false);
        // On disk at once: a crash from here on must be seen by the next start.
        if (!ini_.Save()) LogMessage("Cannot write the settings file " + paths_.settingsFile);
    }

    // Backups open first, then the command-line document, then the extra paths; a new document
    // appears only when none of these left a document open.
    for (const auto& b : backups) documents_->Open(b);
    if (!commandLine.document.empty()) documents_->Open(commandLine.document);
    for (const auto& extra : commandLine.extra) documents_->Open(extra);
    if (documents_->Count() == 0) documents_->New();
}

void TProgram::CheckRecovery(std::vector<std::string>& backups) {
    // A missing flag reads as true, so a first start never offers recovery.
    if (ini_.ReadBool("AutoSave", "SaftyEnd", true)) return;
    const std::string last = ini_.ReadString("AutoSave", "LastBackUP");
    if (last.empty()) return;
    // This is set before the question, so it stays true whatever the user answers.
    recoveryOffered_ = true;
    if (ShowMessageBox(EditingText("resterNotSaftyEnd"), mtInformation, mbYes | mbNo) != mrYes) return;
    // The last backup first, then every other backup the record lists.
    std::vector<std::string> listed = documents_->Files().RecoveryBackups();
    std::vector<std::string> order{last};
    // The last backup is kept in front and its duplicate skipped: with last "b" and listed
    // {"a","b","c"}, the order is b, a, c.
    for (const auto& b : listed)
        if (b != last) order.push_back(b);
    for (const auto& b : order)
        if (FileExists(b)) backups.push_back(b);
}

void TProgram::ApplySettings() {
    if (!documents_) return;
    // Starting from a copy of the current settings keeps the fields not set here.
    TDocumentFileSettings files = documents_->Files().Settings;
    files.keepGenerations = settings_.generations;
    files.generationCount = settings_.generationCount;
    files.savePreview = settings_.savePreview;
    files.keepDialogFolder = settings_.lockOrUnlock == 1;
    files.documentsFolder = settings_.DocumentsFolder();
    // A remembered folder that is gone would make every untitled backup fail.
    if (FirstExistingFolder({files.documentsFolder}).empty()) files.documentsFolder = HomeFolder();
    documents_->Files().Settings = files;
    TSurfaceOptions options;
    options.syncPersCenter = settings_.syncPersCenter;
    options.syncZoom = settings_.syncZoom;
    options.undoDepth = settings_.undoTime;
    documents_->SetSurfaceOptions(options);
    documents_->SetAutoSave(TAutoSaveSettings{settings_.autoSave, settings_.autoSaveInterval});
    documents_->SetResourceMonitor(monitor_, settings_.monitorResources);
}

bool TProgram::SaveSettings() {
    // A copy without the lock, or a call before Start, writes nothing and reports false.
    if (!lock_.Held() || !documents_) return false;
    // The folder the dialogs remembered during the run.
    if (settings_.lockOrUnlock == 0) settings_.openDir = documents_->Files().Settings.documentsFolder;
    settings_.Save(ini_);
    documents_->Recent().Save(ini_);
    return ini_.Save();
}

void TProgram::WriteExitState(bool orderly) {
    if (!lock_.Held()) return;
    if (orderly) {
        ini_.WriteString("AutoSave", "LastBackUP", "");
        ini_.WriteBool("AutoSave", "SaftyEnd", true);
        // Every key beginning with "BackUp" is removed, since rfind from 0 tests for that prefix,
        // which empties the backup list along with LastBackUP.
        for (const auto& key : ini_.Keys("AutoSave"))
            if (key.rfind("BackUp", 0) == 0) ini_.DeleteKey("AutoSave", key);
    }
    // A forced exit still saves the settings but leaves SaftyEnd false, as Start wrote it.
    if (!SaveSettings()) LogMessage("Cannot write the settings file " + paths_.settingsFile);
}

bool TProgram::Exit() {
    // Repeated calls, and calls before Start, report success and do nothing.
    if (ended_ || !documents_) return true;
    LogMessage("Close Query");
    // A cancelled close leaves every flag and the lock as they were, so the program goes on.
    if (!documents_->CloseAll(false)) return false;
    LogMessage("FormClose");
    WriteExitState(true);
    LogMessage("Destroy");
    ended_ = true;
    lock_.Release();
    return true;
}

void TProgram::EmergencyExit() {
    if (ended_ || !documents_) return;
    LogMessage("Emergency exit: memory is short");
    // The forced close's result is ignored, and the exit completes regardless.
    documents_->CloseAll(true);
    WriteExitState(false);
    ended_ = true;
    lock_.Release();
}
