/*
 * Provides the main window: an MDI area with one sub-window per open document, a menu bar, and a
 * status bar. MakeActions builds one QAction per CommandTable entry, and Bind attaches a handler
 * plus an optional enable test that UpdateCommands re-evaluates. The window acts as the document
 * list's Listener and Preview once AttachDocuments has run, and it opens, closes and refreshes
 * sub-windows in response. A 400 ms timer refreshes the status bar and the command states; a 250
 * ms timer gives the document list its idle time. Selection counts are cached and marked dirty by
 * edits and by document changes.
 */
#include "app/mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cctype>

#include "app/doccommands.h"
#include "app/glpanel.h"
#include "editing/program.h"
#include "editing/surfacemanager.h"
#include "platform/log.h"

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127. Action names are
// stored and looked up in this lowercase form, so lookups ignore case.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Prefix of the main window's title; the constructor appends the build text to it.
constexpr const char* kProgramCaption = "Lumarind (v1 beta6.4) ";

} // namespace

// Built once. Each entry gives the action's name, caption, shortcut (empty means none) and tag.
// The tag is stored as the action's data and read back as the preview style, the layout index or
// the pane index.
const std::vector<TCommandDef>& CommandTable() {
    static const std::vector<TCommandDef> table = {
        // File
        {"actNew", "&New", "Ctrl+N", 0},
        {"actFileOpen", "&Open...", "Ctrl+O", 0},
        {"actFileSave", "&Save...", "Ctrl+S", 0},
        {"actFileSaveAll", "Save All...", "", 0},
        {"actFileSaveAs", "Save &As...", "", 0},
        {"actFileReload", "Reload document", "", 0},
        {"actFileClose", "Close document", "", 0},
        {"actExit", "e&Xit", "", 0},
        {"actFileBack", "Go back", "", 0},
        {"actFileForward", "Go forward", "", 0},
        // Edit
        {"actUndo", "&Undo", "Ctrl+Z", 0},
        {"actRedo", "&Redo", "Ctrl+Shift+Z", 0},
        {"actSelectAll", "Select all", "Ctrl+A", 2},
        {"actUnSelect", "Un Select", "", 2},
        {"actDelete", "Delete", "Del", 2},
        {"actPolySubdivide", "Subdivide", "Ctrl+G", 0},
        {"actPolyTriangle", "Triangulate Polygon", "", 0},
        {"actPolyFlip", "Reverse selected surface direction", "Z", 0},
        {"actWeld", "Weld...", "Ctrl+W", 2},
        // View
        {"actViewUndo", "Undo View", "", 0},
        {"actViewRedo", "Redo View", "", 0},
        {"actZoomIn", "Zoom in ", "Ctrl++", -1},
        {"actZoomOut", "Zoom out", "Ctrl+-", -1},
        {"actViewFitToCurrentMesh", "Fit to all", "Home", 0},
        {"actViewCenterSelected", "Set center to selected element", "", 0},
        {"actPreview1", "&Wire frame", "", 0},
        {"actPreview2", "Wire frame&2", "", 1},
        {"actPreview3", "Shading(surface and edge) ", "", 2},
        {"actPreview4", "Shading2(&face)", "", 3},
        {"actPreviewSmooth", "&Smooth shading", "", 0},
        {"actPersOnly", "Perspective only", "", 0},
        {"act4Figure", "Four views", "", 1},
        {"act2FigUD", "Perspective above XZ", "", 2},
        {"act2FigLR", "XY beside perspective", "", 3},
        {"act2FigUDUV", "Perspective above UV", "", 4},
        {"act2FigLRUV", "UV beside perspective", "", 5},
        {"act4FigUV", "Perspective and UV views", "", 6},
        {"act4FigAllUV", "Four UV views", "", 7},
        {"actFigCustom", "Custom layout", "", 8},
        {"act3FigLarge", "Change view between fix and partition", "W", 0},
        {"act3FigPers", "Perspective view", "", 0},
        {"act3FigXY", "XY view", "", 1},
        {"act3FigYZ", "YZ view", "", 2},
        {"act3FigXZ", "XZ view", "", 3},
        // Help
        {"actHelpAbout", "About Lumarind...", "", 0},
    };
    return table;
}

// MakeMenus looks actions up by name, so it must run after MakeActions. The status bar must exist
// before the timers first fire.
TfrmMain::TfrmMain(TProgram& program, QWidget* parent) : QMainWindow(parent), program_(program) {
    setWindowTitle(QString(kProgramCaption) + "v0.1.0 build 1");
    setMinimumSize(640, 480);
    area_ = new QMdiArea(this);
    area_->setViewMode(QMdiArea::SubWindowView);
    setCentralWidget(area_);
    // A null argument, as when the last sub-window goes away, is ignored. Otherwise the sub-window
    // is mapped back to its document by a linear search of windows_.
    connect(area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        if (!w) return;
        for (auto& [doc, sub] : windows_)
            if (sub == w) program_.Documents().Activate(doc);
        UpdateCommands();
        RefreshStatus();
    });
    MakeActions();
    MakeMenus();
    MakeStatusBar();
    RestorePlacement();
    // The status bar's counts every 400 ms; backups when the program has nothing else to do.
    statusTimer_ = new QTimer(this);
    connect(statusTimer_, &QTimer::timeout, this, [this] {
        RefreshStatus();
        UpdateCommands();
    });
    statusTimer_->start(400);
    idleTimer_ = new QTimer(this);
    connect(idleTimer_, &QTimer::timeout, this, [this] {
        // Idle work is held back while a modal dialog is open or after the program has ended.
        if (!program_.Ended() && QApplication::activeModalWidget() == nullptr) program_.Documents().Idle();
    });
    idleTimer_->start(250);
}

// The listener and preview hooks are cleared so that the document list no longer calls into this
// window. The previous progress sink is restored only if this window's sink is still the one
// installed.
TfrmMain::~TfrmMain() {
    if (!program_.Ended()) {
        program_.Documents().Listener = nullptr;
        program_.Documents().Preview = nullptr;
    }
    // Long work must not report into a status bar that is gone.
    if (&Progress() == progressSink_.get()) SetProgress(previousProgress_);
}

// Must be called once the program has started. It creates windows for documents that were opened
// before this window existed, then makes the document list report to this window.
void TfrmMain::AttachDocuments() {
    TDocumentList& docs = program_.Documents();
    docs.Listener = this;
    docs.Preview = this;
    for (const auto& doc : docs.Documents()) DocumentOpened(*doc);
    if (docs.Active()) ActiveDocumentChanged(docs.Active());
    RebuildRecentMenu();
    UpdateCommands();
}

// Unknown names are ignored. The log line is "!" followed by the name from its fourth character
// on, so "actUndo" logs "!Undo". An action without an enable test is never enabled or disabled by
// UpdateCommands.
void TfrmMain::Bind(const char* name, std::function<void()> run, std::function<bool()> enabled) {
    QAction* a = Action(name);
    if (!a) return;
    connect(a, &QAction::triggered, this, [this, run, name = std::string(name)] {
        std::string line(1, '!');
        line.append(name, 3, std::string::npos);
        LogMessage(line);
        run();
        UpdateCommands();
    });
    if (enabled) enabled_[a] = std::move(enabled);
}

QAction* TfrmMain::Action(const std::string& name) const {
    const auto it = actions_.find(Lower(name));
    return it == actions_.end() ? nullptr : it->second;
}

// The enable tests are re-evaluated first so that an action disabled by a recent change is not
// triggered. Returns false for an unknown or disabled action.
bool TfrmMain::Execute(const std::string& name) {
    QAction* a = Action(name);
    if (!a) return false;
    UpdateCommands();
    if (!a->isEnabled()) return false;
    a->trigger();
    return true;
}

TSurfaceManager* TfrmMain::ActiveDocument() const { return program_.Ended() ? nullptr : program_.Documents().Active(); }

TfrmModel* TfrmMain::WindowOf(TSurfaceManager& doc) const {
    const auto it = windows_.find(&doc);
    return it == windows_.end() ? nullptr : static_cast<TfrmModel*>(it->second->widget());
}

TfrmModel* TfrmMain::ActiveWindow() const {
    TSurfaceManager* doc = ActiveDocument();
    return doc ? WindowOf(*doc) : nullptr;
}

// Recounted only when the active document differs from the cached one or an edit has marked the
// counts dirty.
TSelectionCounts TfrmMain::SelectionCounts() {
    // Counting walks every record of every mesh: only again after something changed.
    TSurfaceManager* d = ActiveDocument();
    if (d != countsDoc_ || countsDirty_) {
        selection_ = d ? CountSelection(*d) : TSelectionCounts{};
        countsDoc_ = d;
        countsDirty_ = false;
    }
    return selection_;
}

// Marks the cached counts as stale, redraws the document's window, and refreshes the caption and
// the status bar.
void TfrmMain::AfterEdit(TSurfaceManager& doc) {
    countsDirty_ = true;
    if (TfrmModel* w = WindowOf(doc)) w->SceneChanged();
    DocumentChanged(doc);
    RefreshStatus();
}

// Creates the actions in table order and wires them up. withDoc wraps a handler so that it does
// nothing when no document is active.
void TfrmMain::MakeActions() {
    for (const TCommandDef& c : CommandTable()) {
        auto* a = new QAction(QString::fromUtf8(c.caption), this);
        a->setObjectName(c.name);
        if (*c.shortcut) a->setShortcut(QKeySequence(QString::fromUtf8(c.shortcut)));
        a->setData(c.tag);
        addAction(a);
        actions_[Lower(c.name)] = a;
    }
    auto list = [this]() -> TDocumentList& { return program_.Documents(); };
    auto active = [this] { return ActiveDocument() != nullptr; };
    auto withDoc = [this](std::function<void(TSurfaceManager&)> f) {
        return [this, f] {
            if (TSurfaceManager* d = ActiveDocument()) f(*d);
        };
    };

    Bind("actNew", [list] { list().New(); });
    Bind("actFileOpen", [list] { list().OpenWithDialog(); });
    Bind("actFileSave", withDoc([list](TSurfaceManager& d) { list().Save(d); }),
         [this] { return ActiveDocument() && ActiveDocument()->Modified(); });
    Bind("actFileSaveAll", [list] { list().SaveAll(); }, active);
    Bind("actFileSaveAs", withDoc([list](TSurfaceManager& d) { list().SaveAs(d); }), active);
    Bind("actFileReload", withDoc([list](TSurfaceManager& d) { list().Reload(d); }),
         [this] { return ActiveDocument() && !ActiveDocument()->FileName.empty(); });
    Bind("actFileClose", withDoc([list](TSurfaceManager& d) { list().Close(d); }), active);
    Bind("actExit", [this] { close(); });
    Bind("actFileBack", [list] { list().GoBack(); }, [this] { return !program_.Ended() && program_.Documents().Navigation().CanBack(); });
    Bind("actFileForward", [list] { list().GoForward(); },
         [this] { return !program_.Ended() && program_.Documents().Navigation().CanForward(); });

    Bind("actUndo", withDoc([this](TSurfaceManager& d) {
             d.History.Undo();
             AfterEdit(d);
         }),
         [this] { return ActiveDocument() && ActiveDocument()->History.CanUndo(); });
    Bind("actRedo", withDoc([this](TSurfaceManager& d) {
             d.History.Redo();
             AfterEdit(d);
         }),
         [this] { return ActiveDocument() && ActiveDocument()->History.CanRedo(); });
    Bind("actSelectAll", withDoc([this](TSurfaceManager& d) {
             if (SelectEverything(d, true)) AfterEdit(d);
         }), active);
    Bind("actUnSelect", withDoc([this](TSurfaceManager& d) {
             if (SelectEverything(d, false)) AfterEdit(d);
         }), active);
    auto topology = [this, withDoc](TTopologyCommand c) {
        return withDoc([this, c](TSurfaceManager& d) {
            float distance = 0.001f;
            if (c == tcWeld) {
                bool ok = false;
                // The dialog starts at 0.001 and accepts values from 0 to 1e6 with four decimals.
                // Cancelling returns before any command runs.
                distance = float(QInputDialog::getDouble(this, "Weld", "Distance", 0.001, 0, 1e6, 4, &ok));
                if (!ok) return;
            }
            if (RunTopologyCommand(d, c, distance)) AfterEdit(d);
        });
    };
    // Uses the cached counts, so the enable test stays cheap on each 400 ms tick.
    auto anySelection = [this] {
        if (!ActiveDocument()) return false;
        const TSelectionCounts c = SelectionCounts();
        return c.vertices + c.edges + c.polygons > 0;
    };
    Bind("actPolySubdivide", topology(tcSubdivide), anySelection);
    Bind("actPolyTriangle", topology(tcTriangulate), anySelection);
    Bind("actPolyFlip", topology(tcReverse), anySelection);
    Bind("actWeld", topology(tcWeld), anySelection);
    Bind("actDelete", topology(tcDelete), anySelection);

    Bind("actViewUndo", withDoc([this](TSurfaceManager& d) {
             if (d.ViewUndo()) WindowOf(d)->ViewChanged();
         }),
         [this] { return ActiveDocument() && ActiveDocument()->CanViewUndo(); });
    Bind("actViewRedo", withDoc([this](TSurfaceManager& d) {
             if (d.ViewRedo()) WindowOf(d)->ViewChanged();
         }),
         [this] { return ActiveDocument() && ActiveDocument()->CanViewRedo(); });
    // The step follows wheel units: -120 zooms in and 120 zooms out, scaled by WheelZoomFactor.
    auto zoom = [this, withDoc](int step) {
        return withDoc([this, step](TSurfaceManager& d) {
            d.ZoomBy(d.ActiveView(), TSurfaceManager::WheelZoomFactor(step));
            WindowOf(d)->ViewChanged();
        });
    };
    Bind("actZoomIn", zoom(-120), active);
    Bind("actZoomOut", zoom(120), active);
    Bind("actViewFitToCurrentMesh", withDoc([this](TSurfaceManager& d) { WindowOf(d)->FitAll(); }), active);
    // Only the perspective view's centre moves, to the mean of the selected vertices: for example,
    // (0,0,0) and (2,4,0) give (1,2,0). With no selected vertex, nothing happens.
    Bind("actViewCenterSelected", withDoc([this](TSurfaceManager& d) {
             // The views' centre moves to the middle of the selected points.
             TVec3 sum{};
             int n = 0;
             for (TMeshObj* m : d.Scene().Objects()) {
                 if (m->Deleted() || !m->IsShown()) continue;
                 for (int v = 0; v < m->Vertices().Count(); ++v) {
                     const auto& p = m->Vertices()[v];
                     if (IsSkipped(p.Flags) || !p.Flags.Has(efSelected)) continue;
                     sum = {sum.x + p.Position.x, sum.y + p.Position.y, sum.z + p.Position.z};
                     ++n;
                 }
             }
             if (!n) return;
             TSurface& p = d.PerspectiveView();
             p.Centre.pos = {sum.x / n, sum.y / n, sum.z / n};
             d.CameraChanged(p);
             WindowOf(d)->ViewChanged();
         }), anySelection);

    // The group keeps exactly one preview style checked. The tag 0 to 3 becomes previewStyle_ and
    // is applied to every open window.
    auto* previews = new QActionGroup(this);
    for (const char* name : {"actPreview1", "actPreview2", "actPreview3", "actPreview4"}) {
        QAction* a = Action(name);
        a->setCheckable(true);
        previews->addAction(a);
        Bind(name, [this, a] {
            previewStyle_ = a->data().toInt();
            for (auto& [doc, sub] : windows_) static_cast<TfrmModel*>(sub->widget())->SetPreview(previewStyle_, previewSmooth_);
        });
    }
    Action("actPreviewSmooth")->setCheckable(true);
    // Smooth shading can be changed only for styles 2 and up; the checked state is read after Qt
    // has toggled it.
    Bind("actPreviewSmooth", [this] {
        previewSmooth_ = Action("actPreviewSmooth")->isChecked();
        for (auto& [doc, sub] : windows_) static_cast<TfrmModel*>(sub->widget())->SetPreview(previewStyle_, previewSmooth_);
    }, [this] { return previewStyle_ >= 2; });
    Action("actPreview1")->setChecked(true);

    // The layouts form an exclusive group. Each one's tag is passed to SetLayout as the layout
    // index, and UpdateCommands later re-checks the entry that matches the document.
    auto* layouts = new QActionGroup(this);
    for (const char* name : {"actPersOnly", "act4Figure", "act2FigUD", "act2FigLR", "act2FigUDUV", "act2FigLRUV",
                             "act4FigUV", "act4FigAllUV", "actFigCustom"}) {
        QAction* a = Action(name);
        a->setCheckable(true);
        layouts->addAction(a);
        Bind(name, withDoc([this, a](TSurfaceManager& d) {
                 d.SetLayout(a->data().toInt());
                 WindowOf(d)->Relayout();
             }), active);
    }
    Bind("act3FigLarge", withDoc([this](TSurfaceManager& d) {
             d.ToggleLarge();
             WindowOf(d)->Relayout();
         }), active);
    // These actions are not checkable. Their tag selects the pane: 0 for perspective, then XY, YZ
    // and XZ.
    for (const char* name : {"act3FigPers", "act3FigXY", "act3FigYZ", "act3FigXZ"}) {
        QAction* a = Action(name);
        Bind(name, withDoc([this, a](TSurfaceManager& d) {
                 d.SetActivePane(a->data().toInt());
                 WindowOf(d)->Relayout();
             }), active);
    }
    Bind("actHelpAbout", [this] {
        ShowMessageBox("Lumarind\nA 3D modeler for polygon and spline-patch surfaces.\nVersion 0.1.0", mtInformation, mbOK);
    });
}

// Every action is looked up by name, so all of them must already exist. The recent-files submenu
// stays empty until RebuildRecentMenu fills it.
void TfrmMain::MakeMenus() {
    QMenuBar* bar = menuBar();
    fileMenu_ = bar->addMenu("&File");
    for (const char* n : {"actNew", "actFileOpen"}) fileMenu_->addAction(Action(n));
    fileMenu_->addSeparator();
    for (const char* n : {"actFileSave", "actFileSaveAll", "actFileSaveAs", "actFileReload", "actFileClose"})
        fileMenu_->addAction(Action(n));
    fileMenu_->addSeparator();
    recentMenu_ = fileMenu_->addMenu("Recent files");
    fileMenu_->addSeparator();
    fileMenu_->addAction(Action("actExit"));

    QMenu* edit = bar->addMenu("&Edit");
    edit->addAction(Action("actUndo"));
    edit->addAction(Action("actRedo"));
    edit->addSeparator();
    edit->addAction(Action("actDelete"));
    edit->addSeparator();
    edit->addAction(Action("actSelectAll"));
    edit->addAction(Action("actUnSelect"));

    QMenu* mesh = bar->addMenu("&Mesh Modeling");
    for (const char* n : {"actPolySubdivide", "actPolyTriangle", "actPolyFlip", "actWeld"}) mesh->addAction(Action(n));

    QMenu* view = bar->addMenu("&View");
    view->addAction(Action("actViewUndo"));
    view->addAction(Action("actViewRedo"));
    view->addSeparator();
    view->addAction(Action("actZoomIn"));
    view->addAction(Action("actZoomOut"));
    view->addAction(Action("actViewFitToCurrentMesh"));
    view->addAction(Action("actViewCenterSelected"));
    view->addSeparator();
    QMenu* preview = view->addMenu("Preview mode");
    for (const char* n : {"actPreview1", "actPreview2", "actPreview3", "actPreview4"}) preview->addAction(Action(n));
    preview->addSeparator();
    preview->addAction(Action("actPreviewSmooth"));
    QMenu* layout = view->addMenu("Layout");
    for (const char* n : {"actPersOnly", "act4Figure", "act2FigUD", "act2FigLR", "act2FigUDUV", "act2FigLRUV",
                          "act4FigUV", "act4FigAllUV", "actFigCustom"})
        layout->addAction(Action(n));
    QMenu* panes = view->addMenu("Change view");
    for (const char* n : {"act3FigPers", "act3FigXY", "act3FigYZ", "act3FigXZ", "act3FigLarge"}) panes->addAction(Action(n));

    QMenu* window = bar->addMenu("&Window");
    window->addAction("Tile", area_, &QMdiArea::tileSubWindows);
    window->addAction("Cascade", area_, &QMdiArea::cascadeSubWindows);
    window->addSeparator();
    window->addAction(Action("actFileBack"));
    window->addAction(Action("actFileForward"));

    QMenu* help = bar->addMenu("&Help");
    help->addAction(Action("actHelpAbout"));
}

// The progress bar runs from 0 to 1000. The sink that was installed before this window's sink is
// kept so that the destructor can put it back.
void TfrmMain::MakeStatusBar() {
    QStatusBar* s = statusBar();
    progress_ = new QProgressBar(s);
    progress_->setFixedWidth(121);
    progress_->setTextVisible(false);
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    s->addWidget(progress_);
    statusText_ = new QLabel(s);
    s->addWidget(statusText_, 1);
    const char* countNames[3] = {"V", "E", "P"};
    for (int i = 0; i < 3; ++i) {
        counts_[i] = new QLabel(s);
        counts_[i]->setObjectName(QString("count") + countNames[i]);
        s->addPermanentWidget(counts_[i]);
    }
    const char* axes[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        readout_[i] = new QLabel(s);
        readout_[i]->setObjectName(QString("readout") + axes[i]);
        readout_[i]->setMinimumWidth(110);
        s->addPermanentWidget(readout_[i]);
    }
    resource_ = new QLabel(s);
    s->addPermanentWidget(resource_);
    progressSink_ = std::make_unique<TQtProgress>(progress_);
    previousProgress_ = SetProgress(progressSink_.get());
}

void TfrmMain::RefreshStatus() {
    TSurfaceManager* d = ActiveDocument();
    const TSelectionCounts c = d ? SelectionCounts() : TSelectionCounts{};
    const int values[3] = {c.vertices, c.edges, c.polygons};
    const char* names[3] = {"V", "E", "P"};
    // Each count is padded with zeros to six digits: 42 selected vertices show as "V 000042".
    for (int i = 0; i < 3; ++i) counts_[i]->setText(QString("%1 %2").arg(names[i]).arg(values[i], 6, 10, QChar('0')));
    const TCoordinateReadout r = d ? d->Readout() : TCoordinateReadout{};
    const std::string* parts[3] = {&r.x, &r.y, &r.z};
    const char* axes[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i)
        readout_[i]->setText(r.valid ? QString("%1 %2").arg(axes[i], QString::fromStdString(*parts[i])) : QString(axes[i]));
    std::string res = program_.Ended() ? std::string() : program_.Documents().ResourceText();
    if (d && d->Saved()) res += " Saved";
    resource_->setText(QString::fromStdString(res));
}

void TfrmMain::RefreshCaption() {
    for (auto& [doc, sub] : windows_) {
        // Qt replaces the "[*]" placeholder with an asterisk only while the window is marked as
        // modified.
        sub->setWindowTitle(QString::fromStdString(doc->Caption()) + "[*]");
        sub->setWindowModified(doc->Modified());
    }
}

// Also re-checks the layout entry that matches the active document, since the layout can change
// without its action being triggered.
void TfrmMain::UpdateCommands() {
    for (auto& [action, enabled] : enabled_) action->setEnabled(enabled());
    if (TSurfaceManager* d = ActiveDocument()) {
        const int layout = d->LayoutIndex();
        for (const char* n : {"actPersOnly", "act4Figure", "act2FigUD", "act2FigLR", "act2FigUDUV", "act2FigLRUV",
                              "act4FigUV", "act4FigAllUV", "actFigCustom"})
            Action(n)->setChecked(Action(n)->data().toInt() == layout);
    }
    RefreshCaption();
}

void TfrmMain::RebuildRecentMenu() {
    recentMenu_->clear();
    if (program_.Ended()) return;
    const auto& items = program_.Documents().Recent().Items();
    for (const std::string& path : items) {
        QAction* a = recentMenu_->addAction(QString::fromStdString(TRecentFiles::Caption(path)));
        a->setToolTip(QString::fromStdString(path));
        // The path is captured by value, so the entry still opens the right file after the list
        // changes.
        connect(a, &QAction::triggered, this, [this, path] { program_.Documents().Open(path); });
    }
    recentMenu_->setEnabled(!items.empty());
}

// A second notification for the same document is ignored. The 3D view uses OpenGL only when the
// setting asks for it and a context can be had.
void TfrmMain::DocumentOpened(TSurfaceManager& doc) {
    if (windows_.count(&doc)) return;
    auto* view = new TfrmModel(doc, program_.Settings().openGLView && OpenGLAvailable(), nullptr);
    view->SetPreview(previewStyle_, previewSmooth_);
    connect(view, &TfrmModel::ReadoutChanged, this, [this] { RefreshStatus(); });
    QMdiSubWindow* sub = area_->addSubWindow(view);
    // The sub-window is deleted by DocumentClosing, not by Qt. The event filter sends its close
    // box through the document list instead.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->installEventFilter(this);
    windows_[&doc] = sub;
    RefreshCaption();
    // Only the first document window opens maximized.
    if (windows_.size() == 1) sub->showMaximized();
    else sub->show();
    area_->setActiveSubWindow(sub);
    view->resize(sub->widget()->size());
    // The document learns the view's real size before FitAll, so the fit is computed for the area
    // that is actually shown.
    doc.SetClientSize(view->width(), view->height());
    view->FitAll();
    RebuildRecentMenu();
}

// countsDoc_ is cleared so that the cache cannot match a later document created at the same
// address.
void TfrmMain::DocumentClosing(TSurfaceManager& doc) {
    countsDirty_ = true;
    if (countsDoc_ == &doc) countsDoc_ = nullptr;
    const auto it = windows_.find(&doc);
    if (it == windows_.end()) return;
    QMdiSubWindow* sub = it->second;
    windows_.erase(it);
    // While this flag is set, eventFilter lets the sub-window's own close go through during its
    // removal.
    closingByProgram_ = true;
    area_->removeSubWindow(sub);
    delete sub;
    closingByProgram_ = false;
    UpdateCommands();
}

void TfrmMain::ActiveDocumentChanged(TSurfaceManager* doc) {
    if (doc) {
        const auto it = windows_.find(doc);
        // The sub-window is activated only when it is not already active, which avoids a further
        // round through subWindowActivated.
        if (it != windows_.end() && area_->activeSubWindow() != it->second) area_->setActiveSubWindow(it->second);
    }
    UpdateCommands();
    RefreshStatus();
}

void TfrmMain::DocumentChanged(TSurfaceManager& doc) {
    countsDirty_ = true;
    if (TfrmModel* w = WindowOf(doc)) w->SceneChanged();
    RefreshCaption();
}

void TfrmMain::RecentFilesChanged() { RebuildRecentMenu(); }

// Copies the model area into the picture as rows of blue, green, red and alpha bytes, with alpha
// always 255. Returns false when the document has no window or the grab is empty.
bool TfrmMain::DrawPreview(TSurfaceManager& doc, TMemoryBMP& picture) {
    TfrmModel* w = WindowOf(doc);
    if (!w) return false;
    const QImage image = w->ModelAreaPicture().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return false;
    picture.Resize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const uchar* from = image.constScanLine(y);
        uint8_t* to = picture.Row(y);
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = reinterpret_cast<const QRgb*>(from)[x];
            to[4 * x] = uint8_t(qBlue(c));
            to[4 * x + 1] = uint8_t(qGreen(c));
            to[4 * x + 2] = uint8_t(qRed(c));
            to[4 * x + 3] = 255;
        }
    }
    return true;
}

void TfrmMain::ResourceTextChanged(const std::string&) { RefreshStatus(); }

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // The close is ignored and Close runs later from the event loop, outside this event. It runs
    // only if the document is still open by then.
    if (event->type() == QEvent::Close && !closingByProgram_) {
        // The close box of a document window runs Close with its questions.
        for (auto& [doc, sub] : windows_)
            if (sub == watched) {
                event->ignore();
                TSurfaceManager* d = doc;
                QTimer::singleShot(0, this, [this, d] {
                    if (windows_.count(d)) program_.Documents().Close(*d);
                });
                return true;
            }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Placement is saved before Exit because Exit may write the settings. If Exit returns false, the
// close is refused and the window stays open.
void TfrmMain::closeEvent(QCloseEvent* e) {
    // The window manager's close (Alt+F4, the title bar) and actExit come here alike.
    if (program_.Ended()) {
        e->accept();
        return;
    }
    SavePlacement();
    if (!program_.Exit()) {
        e->ignore();
        return;
    }
    e->accept();
}

void TfrmMain::RestorePlacement() {
    const TWindowPlacement& p = program_.Settings().window;
    // Each dimension is at least 1024×700, so a saved 800×600 becomes 1024×700. A rectangle that
    // falls entirely off the screen moves to 32 pixels inside the available area, then is clipped
    // to that area's size.
    QRect want(p.left, p.top, std::max(p.width, 1024), std::max(p.height, 700));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        want = want.intersected(avail).isEmpty() ? QRect(avail.left() + 32, avail.top() + 32, 1024, 700) : want;
        want.setWidth(std::min(want.width(), avail.width()));
        want.setHeight(std::min(want.height(), avail.height()));
    }
    setGeometry(want);
    if (p.maximized) setWindowState(Qt::WindowMaximized);
}

void TfrmMain::SavePlacement() {
    // Used as the screen size when no primary screen is reported.
    QRect screen(0, 0, 1920, 1080);
    if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->geometry();
    // The normal geometry keeps the restored size even while the window is maximized.
    const QRect g = normalGeometry();
    program_.Settings().window = TWindowPlacement::ForSaving(isMaximized(), 0, g.left(), g.top(), g.width(), g.height(),
                                                             screen.width(), screen.height());
}
