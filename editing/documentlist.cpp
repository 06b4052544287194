/*
 * Keeps the program's open documents, each owned by the list, together with the active one, the
 * recent-file list and the back/forward history, and runs the auto-save and memory-watch timers.
 * Opening goes through FindByPath, then the importer, then the file service reading into a reused
 * untouched window or a fresh one, and ends in Adopt, which numbers, announces, activates and
 * records the window. Closing asks, forgets the backup, marks history entries dead, gives the
 * scene back to the file service and picks the next active window. Navigate walks the history and
 * sets navigating_ around Open so that Navigated overwrites the entry stepped onto instead of
 * appending one.
 */
#include "editing/documentlist.h"

#include <algorithm>
#include <filesystem>

#include "editing/editingtexts.h"
#include "platform/log.h"
#include "platform/messagebox.h"

namespace fs = std::filesystem;

namespace {
// Only ASCII A-Z change; every other byte, including those of multi-byte characters, is kept as it
// is.
std::string LowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Only '/' is looked for: "/a/b.lmx" gives "/a", "/b.lmx" gives "/", and "b.lmx" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Recent files

bool TRecentFiles::Listable(const std::string& path) {
    // The extension includes its dot, so "x.AutoBackUp3" gives ".autobackup3" and is refused by
    // the prefix test (rfind at 0), while "Makefile" has no extension and is refused too.
    const std::string ext = LowerCase(fs::path(path).extension().string());
    if (ext.empty()) return false;
    return ext.rfind(".autobackup", 0) != 0;
}

// Removing first turns a repeat into a move to the top; comparison is exact, so two spellings of
// one path are two entries. The resize drops the oldest beyond ten.
bool TRecentFiles::Add(const std::string& path) {
    if (!Listable(path)) return false;
    Remove(path);
    items_.insert(items_.begin(), path);
    if (int(items_.size()) > kMaxEntries) items_.resize(kMaxEntries);
    return true;
}

void TRecentFiles::Remove(const std::string& path) { items_.erase(std::remove(items_.begin(), items_.end(), path), items_.end()); }

// The limit counts bytes, not characters.
std::string TRecentFiles::Caption(const std::string& path) {
    if (path.size() <= 32) return path;
    return fs::path(path).filename().string();
}

void TRecentFiles::Load(const TIniFile& ini) {
    items_.clear();
    // The clamp keeps a damaged or negative count from driving a long or odd loop; paths Listable
    // refuses are skipped by Add.
    const long long count = std::clamp<long long>(ini.ReadInteger("History", "Count", 0), 0, 1000);
    // Oldest first, so each Add puts the newer one above it.
    for (long long i = count - 1; i >= 0; --i) Add(ini.ReadString("History", "File" + std::to_string(i)));
}

void TRecentFiles::Save(TIniFile& ini) const {
    // Erasing first drops "File" keys left by an older, longer list beyond the new count.
    ini.EraseSection("History");
    for (size_t i = 0; i < items_.size(); ++i) ini.WriteString("History", "File" + std::to_string(i), items_[i]);
    ini.WriteInteger("History", "Count", (long long)items_.size());
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TDocumentNavigation::Add(TSurfaceManager& doc) {
    // Later entries are cut before appending: entries A, B, C at index 1 plus D give A, B, D at
    // index 2; with index -1 the list is emptied first.
    if (index_ >= 0 && entries_[size_t(index_)].doc == &doc) return;
    entries_.resize(size_t(index_ + 1));
    entries_.push_back(TEntry{doc.FileName, &doc});
    index_ = int(entries_.size()) - 1;
}

void TDocumentNavigation::Renamed(TSurfaceManager& doc) {
    for (auto& e : entries_)
        if (e.doc == &doc) e.fileName = doc.FileName;
}

// The file name stays so Navigate can reopen a saved document; an untitled entry is now dead and
// is dropped when stepped on.
void TDocumentNavigation::Closed(TSurfaceManager& doc) {
    for (auto& e : entries_)
        if (e.doc == &doc) e.doc = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Documents

TDocumentList::TDocumentList(IFileDialog& dialog, ITimerService& timers, TIniFile* recoveryIni)
    : dialog_(dialog), timers_(timers), recoveryIni_(recoveryIni),
      files_(std::make_unique<TDocumentFiles>(TDocumentFileSettings{}, recoveryIni, this)) {
    // Both callbacks capture this; the destructor resets the timers before anything else so
    // neither fires into a list being torn down.
    autoSaveTimer_ = timers_.CreateTimer();
    autoSaveTimer_->OnTimer = [this] { AutoSaveTimerFired(); };
    resourceTimer_ = timers_.CreateTimer();
    resourceTimer_->OnTimer = [this] { CheckResources(); };
    // Applies the default settings, so the auto-save timer runs from construction when they are
    // on.
    SetAutoSave(autoSave_);
}

TDocumentList::~TDocumentList() {
    autoSaveTimer_.reset();
    resourceTimer_.reset();
    // Part sources may refer to open documents' scenes: the files service goes first.
    files_.reset();
    // Cleared before the documents are freed so it never points at a freed window.
    active_ = nullptr;
    docs_.clear();
}

void TDocumentList::SetSurfaceOptions(const TSurfaceOptions& options) {
    surfaceOptions_ = options;
    for (auto& d : docs_) d->SetOptions(options);
}

void TDocumentList::Activate(TSurfaceManager* doc) {
    // A pointer the list does not own is ignored; null means no active document. The listener
    // hears only real changes.
    if (doc && !std::any_of(docs_.begin(), docs_.end(), [&](const auto& d) { return d.get() == doc; })) return;
    if (active_ == doc) return;
    active_ = doc;
    if (Listener) Listener->ActiveDocumentChanged(doc);
}

TSurfaceManager* TDocumentList::FindByPath(const std::string& path) const {
    if (path.empty()) return nullptr;
    // Both sides go through ComparablePath; untitled documents never match.
    const std::string wanted = ComparablePath(path);
    for (const auto& d : docs_)
        if (!d->FileName.empty() && ComparablePath(d->FileName) == wanted) return d.get();
    return nullptr;
}

std::unique_ptr<TSurfaceManager> TDocumentList::MakeDocument() {
    auto doc = std::make_unique<TSurfaceManager>(surfaceOptions_);
    TSurfaceManager* raw = doc.get();
    // Only edits in the active document restart the timer; the raw pointer is compared with
    // active_ when the callback runs.
    doc->OnHistoryPush = [this, raw] {
        // Every change starts a whole interval again, so a backup waits for a pause.
        if (raw == active_) autoSaveTimer_->Restart();
    };
    return doc;
}

void TDocumentList::Adopt(std::unique_ptr<TSurfaceManager> doc) {
    TSurfaceManager* raw = doc.get();
    // The counter only grows, so window numbers are not reused while the list lives. The listener
    // shows the window before Activate and Navigated refer to it.
    raw->WindowNumber = ++windowCounter_;
    docs_.push_back(std::move(doc));
    if (Listener) Listener->DocumentOpened(*raw);
    Activate(raw);
    Navigated(*raw);
}

void TDocumentList::Navigated(TSurfaceManager& doc) {
    // A step back or forward lands on its entry, which now names this window.
    if (navigating_ && navigation_.index_ >= 0) navigation_.entries_[size_t(navigation_.index_)].doc = &doc;
    else navigation_.Add(doc);
}

TSurfaceManager* TDocumentList::New() {
    Adopt(MakeDocument());
    return active_;
}

TSurfaceManager* TDocumentList::Open(const std::string& path) {
    // An already open file is only focused and recorded in the history.
    if (TSurfaceManager* open = FindByPath(path)) {
        Activate(open);
        Navigated(*open);
        return open;
    }
    if (Importer && Importer->Imports(path)) return OpenForeign(path);
    // An untouched untitled window (the one made at start) takes the file instead of a new one.
    TSurfaceManager* reuse = nullptr;
    // Reuse needs every sign of an untouched window: no name, not modified, no history, an empty
    // scene and not being reloaded.
    if (active_ && active_->FileName.empty() && !active_->Modified() && active_->History.BlockCount() == 0 &&
        active_->Scene().ElementCount() == 0 && !active_->Reloading)
        reuse = active_;
    std::unique_ptr<TSurfaceManager> fresh;
    TSurfaceManager* target = reuse;
    if (!target) {
        fresh = MakeDocument();
        target = fresh.get();
    }
    std::string error;
    // On failure a fresh document is freed with its unique_ptr at the return; a reused window
    // stays as it was.
    if (!files_->OpenInto(*target, path, &error)) {
        // The missing-file and read-error messages were shown; a new window is dropped unseen.
        LogMessage("Open failed: " + path + ": " + error);
        return nullptr;
    }
    if (!files_->Settings.keepDialogFolder) files_->Settings.documentsFolder = FolderOf(ComparablePath(path));
    if (fresh) {
        Adopt(std::move(fresh));
    } else {
        if (Listener) Listener->DocumentChanged(*target);
        navigation_.Renamed(*target);
        Navigated(*target);
    }
    return target;
}

TSurfaceManager* TDocumentList::OpenForeign(const std::string& path) {
    std::unique_ptr<TSurfaceManager> fresh = MakeDocument();
    std::string error;
    // When the import fails part way, the window is kept as long as its scene has any element.
    if (!files_->ImportAsDocument(*fresh, path, *Importer, &error)) {
        LogMessage("Import failed: " + path + ": " + error);
        // A window only for what could be read.
        if (fresh->Scene().ElementCount() == 0) return nullptr;
    }
    if (!files_->Settings.keepDialogFolder) files_->Settings.documentsFolder = FolderOf(ComparablePath(path));
    Adopt(std::move(fresh));
    return active_;
}

TSurfaceManager* TDocumentList::OpenWithDialog() {
    // The filter alternates a description and its pattern, separated by '|'.
    std::string filter = "Lumarind document (*.lmx)|*.lmx|AutoBackUp|*.AutoBackUp|Generation File|*.AutoBackUp*";
    // Files of other programs open too, imported into a new document.
    if (Importer) filter += "|All files|*";
    auto path = dialog_.AskOpenPath(filter, files_->Settings.documentsFolder);
    if (!path || path->empty()) return nullptr;
    return Open(*path);
}

void TDocumentList::ForgetBackupOf(TSurfaceManager& doc) {
    // An untitled document without an untitled number has no backup to forget.
    if (doc.FileName.empty() && doc.UntitledNumber <= 0) return;
    files_->ForgetBackup(files_->BackupPath(doc));
}

bool TDocumentList::Save(TSurfaceManager& doc) {
    if (doc.FileName.empty()) return SaveAs(doc);
    if (!files_->Save(doc, doc.FileName)) return false;
    ForgetBackupOf(doc);
    navigation_.Renamed(doc);
    if (Listener) Listener->DocumentChanged(doc);
    return true;
}

bool TDocumentList::SaveAs(TSurfaceManager& doc) {
    // Taken before SaveAs, which may give the document a new file name, so the backup forgotten is
    // the one from before the save.
    const std::string oldBackup =
        doc.FileName.empty() && doc.UntitledNumber <= 0 ? std::string() : files_->BackupPath(doc);
    if (!files_->SaveAs(doc, dialog_)) return false;
    if (!oldBackup.empty()) files_->ForgetBackup(oldBackup);
    navigation_.Renamed(doc);
    if (Listener) Listener->DocumentChanged(doc);
    return true;
}

bool TDocumentList::SaveAll() {
    bool all = true;
    // Failures do not stop the loop; an untitled modified document goes through SaveAs and so asks
    // for a path.
    for (const auto& d : docs_)
        if (d->Modified() && !Save(*d)) all = false;
    return all;
}

bool TDocumentList::Close(TSurfaceManager& doc, TCloseMode mode) {
    auto it = std::find_if(docs_.begin(), docs_.end(), [&](const auto& d) { return d.get() == &doc; });
    if (it == docs_.end()) return false;
    // Reload asks Yes/Cancel and Yes goes on without saving; a normal close asks Yes/No/Cancel,
    // where Yes saves and a failed save keeps the window open. Any other answer also keeps it.
    if (doc.Modified() && mode != cmForced) {
        const std::string text = EditingText(mode == cmReload ? "restrDocReload" : "restrDocChanged") + "\n\"" +
                                 doc.Caption() + "\"";
        const int answer = ShowMessageBox(text, mtInformation, mode == cmReload ? (mbYes | mbCancel) : (mbYes | mbNo | mbCancel));
        if (answer != mrYes && answer != mrNo) return false;
        // Before a reload, Yes means: go on without the changes.
        if (answer == mrYes && mode != cmReload && !Save(doc)) return false;
    }
    if (Listener) Listener->DocumentClosing(doc);
    // A forced close (the program ends for lack of memory) keeps the backups listed for recovery.
    if (mode != cmForced) ForgetBackupOf(doc);
    navigation_.Closed(doc);
    // Holding ownership here keeps the document alive until the end of the method, so doc stays
    // valid for ReturnScene and the log line.
    std::unique_ptr<TSurfaceManager> owned = std::move(*it);
    docs_.erase(it);
    // Parts of other documents may show this scene: then it outlives the window. What the user
    // chose not to save is not what the file holds, so the parts get the file again.
    files_->ReturnScene(doc, doc.Modified());
    if (active_ == &doc) {
        active_ = nullptr;
        // With no window left, Activate(nullptr) returns early because active_ is already null,
        // hence the explicit listener call below.
        Activate(docs_.empty() ? nullptr : docs_.back().get());
        if (!active_ && Listener) Listener->ActiveDocumentChanged(nullptr);
    }
    LogMessage("Destroy model form " + owned->Caption());
    return true;
}

TSurfaceManager* TDocumentList::Reload(TSurfaceManager& doc) {
    if (doc.FileName.empty()) return nullptr;
    const std::string path = doc.FileName;
    // The flag is taken back when the close is refused; on success the document is freed by Close.
    doc.Reloading = true;
    if (!Close(doc, cmReload)) {
        doc.Reloading = false;
        return nullptr;
    }
    // The path was copied above because doc no longer exists here.
    return Open(path);
}

bool TDocumentList::CloseAll(bool forced) {
    // Each successful Close removes one document and, for the active one, picks the next, so the
    // loop ends with all closed or at the first refusal.
    while (!docs_.empty()) {
        // The active window first, as the user sees it, then the others newest first.
        TSurfaceManager* next = active_ ? active_ : docs_.back().get();
        if (!Close(*next, forced ? cmForced : cmNormal)) return false;
    }
    return true;
}

bool TDocumentList::Navigate(int step) {
    auto& nav = navigation_;
    for (;;) {
        // Dead entries are erased and the step is tried again: entries A, B (gone untitled), C at
        // index 2 and step -1 erase B, index becomes 1, and the next try reaches A at 0.
        const int target = nav.index_ + step;
        if (target < 0 || target >= int(nav.entries_.size())) return false;
        const TDocumentNavigation::TEntry entry = nav.entries_[size_t(target)];
        const bool alive = entry.doc && std::any_of(docs_.begin(), docs_.end(),
                                                    [&](const auto& d) { return d.get() == entry.doc; });
        const int previous = nav.index_;
        // The index is moved before Open so that Navigated, seeing navigating_, rewrites this
        // entry with the window Open returns.
        if (!entry.fileName.empty()) {
            // Opening only focuses the window when the file is open.
            nav.index_ = target;
            navigating_ = true;
            TSurfaceManager* doc = Open(entry.fileName);
            navigating_ = false;
            if (doc) return true;
            // The old index comes back and the entry falls through to being erased.
            nav.index_ = previous;
        } else if (alive) {
            nav.index_ = target;
            Activate(entry.doc);
            return true;
        }
        // An untitled window that is gone, or a file that cannot be opened any more: the entry
        // leaves the list and the step goes on past it.
        nav.entries_.erase(nav.entries_.begin() + target);
        // Erasing before the current entry shifts it down one; going forward the index stays and
        // the next try reaches the following entry.
        if (target < nav.index_) --nav.index_;
    }
}

bool TDocumentList::GoBack() { return Navigate(-1); }
bool TDocumentList::GoForward() { return Navigate(+1); }

// ---------------------------------------------------------------------------------------------
// Auto-save

void TDocumentList::SetAutoSave(const TAutoSaveSettings& settings) {
    autoSave_ = settings;
    // 1 to 1440 minutes; the largest, 1440 x 60000 = 86,400,000 ms, fits in uint32_t.
    autoSave_.intervalMinutes = std::clamp(settings.intervalMinutes, 1, 24 * 60);
    if (autoSave_.on) autoSaveTimer_->Start(uint32_t(autoSave_.intervalMinutes) * 60000u);
    else autoSaveTimer_->Stop();
}

bool TDocumentList::AutoSaveTimerActive() const { return autoSaveTimer_->Active(); }

void TDocumentList::AutoSaveTimerFired() {
    // Only the active document's history hears the timer.
    if (active_) active_->History.AutoSaveTimerFired();
}

int TDocumentList::Idle() {
    if (!autoSave_.on) return 0;
    int written = 0;
    for (const auto& d : docs_)
        if (d->AutoSaveDue() && files_->AutoBackup(*d)) ++written;
    return written;
}

// ---------------------------------------------------------------------------------------------
// Low memory

void TDocumentList::SetResourceMonitor(IMemoryMonitor* monitor, bool on, uint32_t intervalMs, int limitPercent) {
    monitor_ = monitor;
    monitoring_ = on && monitor;
    // The limit is kept to 1-100 and the interval to at least 100 ms.
    limitPercent_ = std::clamp(limitPercent, 1, 100);
    if (monitoring_) resourceTimer_->Start(std::max<uint32_t>(intervalMs, 100));
    else resourceTimer_->Stop();
    if (Listener) Listener->ResourceTextChanged(ResourceText());
}

std::string TDocumentList::ResourceText() const {
    // Before the first measurement lastUsedPercent_ is -1 and shows as 0.
    if (!monitoring_) return "NotMonitoring.:";
    return "MEM " + std::to_string(std::max(lastUsedPercent_, 0)) + "%:";
}

void TDocumentList::CheckResources() {
    // inEmergency_ makes a check arriving while the question is shown do nothing.
    if (!monitoring_ || !monitor_ || inEmergency_) return;
    auto status = monitor_->Measure();
    if (!status) return;
    lastUsedPercent_ = status->UsedPercent();
    if (Listener) Listener->ResourceTextChanged(ResourceText());
    // With the limit at 90, 89% returns here and 90% starts the emergency.
    if (lastUsedPercent_ < limitPercent_) return;
    inEmergency_ = true;
    // Every changed document is backed up before anything is asked: the question itself may be
    // the last thing the system can show.
    for (const auto& d : docs_) {
        if (!d->Modified()) continue;
        d->SetAutoSaveDue(true);
        if (!files_->AutoBackup(*d)) LogMessage("Emergency backup failed: " + d->Caption());
    }
    const int answer = ShowMessageBox(EditingText("restrEmergency"), mtWarning, mbYes | mbCancel);
    inEmergency_ = false;
    if (answer == mrYes) {
        if (OnEmergencyExit) OnEmergencyExit();
        return;
    }
    // Cancel ends watching until SetResourceMonitor is called again.
    monitoring_ = false;
    resourceTimer_->Stop();
    if (Listener) Listener->ResourceTextChanged(ResourceText());
}

// ---------------------------------------------------------------------------------------------
// Document host

TDocumentState* TDocumentList::FindOpenDocument(const std::string& path) { return FindByPath(path); }

void TDocumentList::RecentFileUsed(const std::string& path) {
    // The list keeps the comparable form; the listener is told only when Add accepted the path.
    if (recent_.Add(ComparablePath(path)) && Listener) Listener->RecentFilesChanged();
}

void TDocumentList::RecentFileMissing(const std::string& path) {
    // Both spellings are removed, as the entry may hold either.
    recent_.Remove(path);
    recent_.Remove(ComparablePath(path));
    if (Listener) Listener->RecentFilesChanged();
}

const TMemoryBMP* TDocumentList::PreviewPicture(TDocumentState& state) {
    if (!Preview) return nullptr;
    // Only documents this list owns get a picture; the state is matched by address.
    const auto it = std::find_if(docs_.begin(), docs_.end(), [&](const auto& d) { return d.get() == &state; });
    if (it == docs_.end()) return nullptr;
    // The picture is rebuilt on each call, and the returned pointer refers to this one member,
    // overwritten by the next call.
    preview_ = TMemoryBMP();
    if (!Preview->DrawPreview(**it, preview_) || preview_.Width() <= 0 || preview_.Height() <= 0) {
        // The document is saved all the same; only its picture is missing.
        LogMessage("No preview picture for " + (*it)->Caption());
        return nullptr;
    }
    return &preview_;
}
