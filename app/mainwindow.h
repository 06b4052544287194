#pragma once
// TfrmMain: the program window. A multi-document frame (one sub-window per document), the File,
// Edit and View menus with the commands that exist, and the status bar with its progress bar,
// selection counts and coordinate read-out. Every command is a QAction named by its act name,
// made from one table, so that captions can come from language files later.

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/doccommands.h"
#include "app/modelwindow.h"
#include "app/qtplatform.h"
#include "editing/documentlist.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QTimer;
class TProgram;

// One command of the table.
struct TCommandDef {
    const char* name;     // act name
    const char* caption;  // English caption
    const char* shortcut; // Qt key sequence text, "" for none
    int tag;
};

class TfrmMain : public QMainWindow, public IDocumentListener, public IDocumentPreview {
    Q_OBJECT
public:
    explicit TfrmMain(TProgram& program, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Makes the windows of the documents the program opened at start and starts listening.
    void AttachDocuments();
    // The command by its act name (case ignored); null when unknown.
    QAction* Action(const std::string& name) const;
    // Runs the command by name; false when unknown or disabled.
    bool Execute(const std::string& name);
    TfrmModel* ActiveWindow() const;
    TfrmModel* WindowOf(TSurfaceManager& doc) const;
    QMdiArea* Area() const { return area_; }
    QProgressBar* ProgressBar() const { return progress_; }
    // Refreshes the enabled states and check marks of the commands.
    void UpdateCommands();

    // IDocumentListener
    void DocumentOpened(TSurfaceManager& doc) override;
    void DocumentClosing(TSurfaceManager& doc) override;
    void ActiveDocumentChanged(TSurfaceManager* doc) override;
    void DocumentChanged(TSurfaceManager& doc) override;
    void RecentFilesChanged() override;
    void ResourceTextChanged(const std::string& text) override;
    // IDocumentPreview: the document window's model area.
    bool DrawPreview(TSurfaceManager& doc, TMemoryBMP& picture) override;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeActions();
    void MakeMenus();
    void MakeStatusBar();
    void Bind(const char* name, std::function<void()> run, std::function<bool()> enabled = {});
    void RebuildRecentMenu();
    void RefreshStatus();
    void RefreshCaption();
    void AfterEdit(TSurfaceManager& doc);
    TSelectionCounts SelectionCounts();
    TSurfaceManager* ActiveDocument() const;
    void RestorePlacement();
    void SavePlacement();

    TProgram& program_;
    QMdiArea* area_ = nullptr;
    std::map<std::string, QAction*> actions_; // lower-case name -> action
    std::map<QAction*, std::function<bool()>> enabled_;
    QMenu* recentMenu_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QAction* recentSeparator_ = nullptr;
    std::map<TSurfaceManager*, QMdiSubWindow*> windows_;
    QProgressBar* progress_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* counts_[3] = {};
    QLabel* readout_[3] = {};
    QLabel* resource_ = nullptr;
    QTimer* statusTimer_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    std::unique_ptr<TQtProgress> progressSink_;
    IProgress* previousProgress_ = nullptr;
    bool closingByProgram_ = false;
    TSelectionCounts selection_;
    TSurfaceManager* countsDoc_ = nullptr;
    bool countsDirty_ = true;
    int previewStyle_ = 0;
    bool previewSmooth_ = false;
};

// The command table.
const std::vector<TCommandDef>& CommandTable();
