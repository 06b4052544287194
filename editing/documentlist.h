#pragma once
// The program's open documents: New, Open, Save, Save As, Close, Reload and the closing of all of
// them at exit; the active document; the recent-file list; Go back / Go forward; auto-save on a
// timer with the backup written when the program is idle; and the low-memory watch.
//
// Questions go through ShowMessageBox, paths through the file dialog, timers through the timer
// service, so that everything here runs without a window.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/documentfiles.h"
#include "document/paths.h"
#include "editing/surfacemanager.h"
#include "platform/filedialog.h"
#include "platform/inifile.h"
#include "platform/memorymonitor.h"
#include "platform/timer.h"

// Recently used files, newest first, at most ten. Backups (an extension beginning ".autobackup",
// any case) and names without an extension are never listed.
class TRecentFiles {
public:
    static constexpr int kMaxEntries = 10;
    // Moves or adds the path to the top; false when the rules keep it out.
    bool Add(const std::string& path);
    void Remove(const std::string& path);
    const std::vector<std::string>& Items() const { return items_; }
    // The menu caption: the path when at most 32 characters long, otherwise the file name.
    static std::string Caption(const std::string& path);
    static bool Listable(const std::string& path);
    // Section "History": "File" n (n from 0, newest first) and "Count".
    void Load(const TIniFile& ini);
    void Save(TIniFile& ini) const;

private:
    std::vector<std::string> items_;
};

class TSurfaceManager;

// Go back / Go forward: the documents in the order they were created or opened.
class TDocumentNavigation {
public:
    struct TEntry {
        std::string fileName;           // empty for an untitled document
        TSurfaceManager* doc = nullptr; // null once its window is gone
    };
    // New and Open: appended after the current entry (later ones dropped) unless the current entry
    // already names the window.
    void Add(TSurfaceManager& doc);
    // A save: every entry of the window takes its new file name.
    void Renamed(TSurfaceManager& doc);
    // The window is gone; its entries keep their file names.
    void Closed(TSurfaceManager& doc);
    bool CanBack() const { return index_ > 0; }
    bool CanForward() const { return index_ + 1 < int(entries_.size()); }
    int Index() const { return index_; }
    const std::vector<TEntry>& Entries() const { return entries_; }

private:
    friend class TDocumentList;
    std::vector<TEntry> entries_;
    int index_ = -1;
};

// What the window layer hears about.
class IDocumentListener {
public:
    virtual ~IDocumentListener() = default;
    // A document window is to be shown (after New or a successful Open).
    virtual void DocumentOpened(TSurfaceManager&) {}
    // The window is about to be freed.
    virtual void DocumentClosing(TSurfaceManager&) {}
    virtual void ActiveDocumentChanged(TSurfaceManager*) {}
    // Caption, modified state or content changed (save, reload into the same window).
    virtual void DocumentChanged(TSurfaceManager&) {}
    virtual void RecentFilesChanged() {}
    // The status text of the memory watch changed.
    virtual void ResourceTextChanged(const std::string&) {}
};

// The picture a saved document starts with while "Preview" is on: the document's model area as
// it is just before saving. The window layer draws it; without one, files have no preview.
class IDocumentPreview {
public:
    virtual ~IDocumentPreview() = default;
    // Fills the picture (any size; saving stretches it); false when there is nothing to show.
    virtual bool DrawPreview(TSurfaceManager& doc, TMemoryBMP& picture) = 0;
};

struct TAutoSaveSettings {
    bool on = true;      // "DoAutoSave"
    int intervalMinutes = 1; // "Interval", at least 1
};

class TDocumentList : public IDocumentHost {
public:
    // recoveryIni: the settings file that keeps the recovery record; null for a copy of the
    // program that must not write it.
    TDocumentList(IFileDialog& dialog, ITimerService& timers, TIniFile* recoveryIni = nullptr);
    ~TDocumentList() override;
    TDocumentList(const TDocumentList&) = delete;
    TDocumentList& operator=(const TDocumentList&) = delete;

    IDocumentListener* Listener = nullptr;
    IDocumentPreview* Preview = nullptr;
    // Reads files of other programs that Open is given; without one every file is read as a
    // document.
    IForeignFileReader* Importer = nullptr;
    TDocumentFiles& Files() { return *files_; }
    // Applied to every open document and to new ones.
    void SetSurfaceOptions(const TSurfaceOptions& options);
    const TSurfaceOptions& SurfaceOptions() const { return surfaceOptions_; }

    // ---- documents
    const std::vector<std::unique_ptr<TSurfaceManager>>& Documents() const { return docs_; }
    int Count() const { return int(docs_.size()); }
    TSurfaceManager* Active() const { return active_; }
    void Activate(TSurfaceManager* doc);
    TSurfaceManager* FindByPath(const std::string& path) const;

    // ---- commands
    TSurfaceManager* New();
    // The document showing the file: an open one is only activated; otherwise the file is read
    // into a new window (or into the active window while it is an untouched untitled one). Null
    // when the file is missing (the user is told and the path leaves the recent list) or cannot be
    // read (not a document, or cut short); then no window is left behind and the recent list is
    // as it was. A file with an import extension is imported into a new untitled, modified
    // document instead (one undo step); when the import fails part way, the window keeps what
    // was read.
    TSurfaceManager* Open(const std::string& path);
    // actFileOpen: asks for the file first.
    TSurfaceManager* OpenWithDialog();
    // Save to the document's file; without one, Save As. False when failed or cancelled (the
    // document then stays modified).
    bool Save(TSurfaceManager& doc);
    bool SaveAs(TSurfaceManager& doc);
    bool SaveAll();
    enum TCloseMode { cmNormal, cmReload, cmForced };
    // Closes the window: a modified document asks "restrDocChanged" (Yes saves first, No
    // discards, Cancel keeps it) or, when reloading, "restrDocReload" (Yes, Cancel); nothing is
    // asked when forced, and a forced close keeps the document's backup in the recovery record.
    // False when the window stays open.
    bool Close(TSurfaceManager& doc, TCloseMode mode = cmNormal);
    // Closes (asking as a reload) and opens the file again; null when cancelled or failed.
    TSurfaceManager* Reload(TSurfaceManager& doc);
    // Every window in turn; false as soon as one stays open (an exit stops there).
    bool CloseAll(bool forced = false);

    // ---- recent files and navigation
    TRecentFiles& Recent() { return recent_; }
    TDocumentNavigation& Navigation() { return navigation_; }
    bool GoBack();
    bool GoForward();

    // ---- auto-save
    // Starts the timer (interval minutes x 60000 ms) and the idle work, or stops both.
    void SetAutoSave(const TAutoSaveSettings& settings);
    const TAutoSaveSettings& AutoSave() const { return autoSave_; }
    bool AutoSaveTimerActive() const;
    // The program has nothing else to do: writes the backup of every document that is due.
    // Returns the number of backups written.
    int Idle();

    // ---- low memory
    // Starts or stops watching; the check runs every intervalMs on its own timer.
    void SetResourceMonitor(IMemoryMonitor* monitor, bool on, uint32_t intervalMs = 5000, int limitPercent = 90);
    bool Monitoring() const { return monitoring_; }
    // "MEM n%:" while watching, "NotMonitoring.:" otherwise.
    std::string ResourceText() const;
    // One check: when memory is short, backs up every modified document, then asks
    // "restrEmergency" (Yes, Cancel). Yes calls OnEmergencyExit; Cancel stops the watch.
    void CheckResources();
    std::function<void()> OnEmergencyExit;

    // ---- IDocumentHost
    TDocumentState* FindOpenDocument(const std::string& path) override;
    void RecentFileUsed(const std::string& path) override;
    void RecentFileMissing(const std::string& path) override;
    const TMemoryBMP* PreviewPicture(TDocumentState& doc) override;

private:
    std::unique_ptr<TSurfaceManager> MakeDocument();
    TSurfaceManager* OpenForeign(const std::string& path);
    void Adopt(std::unique_ptr<TSurfaceManager> doc);
    void AutoSaveTimerFired();
    void ForgetBackupOf(TSurfaceManager& doc);
    bool Navigate(int step);
    void Navigated(TSurfaceManager& doc);

    IFileDialog& dialog_;
    ITimerService& timers_;
    TIniFile* recoveryIni_;
    std::unique_ptr<TDocumentFiles> files_;
    TSurfaceOptions surfaceOptions_;
    std::vector<std::unique_ptr<TSurfaceManager>> docs_;
    TSurfaceManager* active_ = nullptr;
    int windowCounter_ = 0;
    TRecentFiles recent_;
    TDocumentNavigation navigation_;
    bool navigating_ = false;

    TMemoryBMP preview_; // the picture of the save under way

    TAutoSaveSettings autoSave_;
    std::unique_ptr<ITimer> autoSaveTimer_;

    IMemoryMonitor* monitor_ = nullptr;
    bool monitoring_ = false;
    int limitPercent_ = 90;
    int lastUsedPercent_ = -1;
    bool inEmergency_ = false;
    std::unique_ptr<ITimer> resourceTimer_;
};
