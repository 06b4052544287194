#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QTimer>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "app/glpanel.h"
#include "app/mainwindow.h"
#include "document/documentfiles.h"
#include "document/tests/tempfiles.h"
#include "editing/program.h"
#include "editing/surfacemanager.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "platform/messagebox.h"

namespace {

// Writes a document holding a cube two units across.
std::string WriteCubeDocument(const TTempDir& dir) {
    TDocumentState doc;
    TMeshObj* m = doc.Scene().NewObject("Cube");
    for (int i = 0; i < 8; ++i) m->AddVertex(TVec3{i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) m->AddPolygon(nullptr, f, false, false, 0, nullptr);
    TDocumentFiles files;
    const std::string path = dir.File("cube.lmx");
    EXPECT_TRUE(files.Save(doc, path));
    return path;
}

int LivePolygons(TSurfaceManager& doc) {
    int n = 0;
    for (TMeshObj* m : doc.Scene().Objects())
        for (int p = 0; p < m->Polygons().Count(); ++p) n += !IsSkipped(m->Polygons()[p].Flags);
    return n;
}

// Runs the event loop until the condition holds (or a generous bound of iterations passes).
template <class F>
bool WaitFor(F done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { Open(true); }
    void Open(bool openGL) {
        document = WriteCubeDocument(dir);
        program = std::make_unique<TProgram>(dialog, timers, TProgramPaths::Under(dir.File("config"), dir.File("state")));
        TCommandLine line;
        line.document = document;
        program->Start(line);
        program->Settings().openGLView = openGL;
        window = std::make_unique<TfrmMain>(*program);
        window->AttachDocuments();
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(WaitFor([&] { return window->ActiveWindow() && Drawn(); })) << "the first frame";
    }
    void Reopen(bool openGL) {
        TearDown();
        Open(openGL);
    }
    void TearDown() override {
        if (program && !program->Ended()) program->Exit();
        window.reset();
        program.reset();
    }
    bool Drawn() const {
        TfrmModel* w = window->ActiveWindow();
        return w && (!w->Panel() || w->Panel()->FramesDrawn() > 0);
    }
    TSurfaceManager& Doc() { return *program->Documents().Active(); }
    // A point of a pane's drawing area in the document window's coordinates.
    QPointF PaneCentre(int pane) {
        const TPaneRect& r = Doc().Geometry().views[size_t(pane)];
        return QPointF(r.left + r.Width() / 2.0, r.top + r.Height() / 2.0);
    }

    TTempDir dir;
    std::string document;
    TRecordingMessageBox box;
    TScopedMessageBox boxGuard{&box};
    TRecordingFileDialog dialog;
    TManualTimerService timers;
    std::unique_ptr<TProgram> program;
    std::unique_ptr<TfrmMain> window;
};

} // namespace

TEST_F(WindowTest, StartsWithTheGivenDocumentDrawnInAllFourPanes) {
    ASSERT_EQ(program->Documents().Count(), 1);
    EXPECT_EQ(Doc().FileName, ComparablePath(document));
    EXPECT_GE(window->width(), 1024);
    TfrmModel* view = window->ActiveWindow();
    ASSERT_TRUE(view->UsesOpenGL()) << "this display has OpenGL";
    const QImage shot = window->grab().toImage();
    const QColor background(0x20, 0x50, 0x64);
    for (int pane = 0; pane < 4; ++pane) {
        const TPaneRect& r = Doc().Geometry().views[size_t(pane)];
        ASSERT_FALSE(r.Empty()) << pane;
        const QPoint origin = view->mapTo(window.get(), QPoint(r.left, r.top));
        int model = 0, back = 0;
        for (int y = 2; y < r.Height() - 2; y += 2)
            for (int x = 2; x < r.Width() - 2; x += 2) {
                const QColor c = shot.pixelColor(origin.x() + x, origin.y() + y);
                const int d = std::max({std::abs(c.red() - background.red()), std::abs(c.green() - background.green()),
                                        std::abs(c.blue() - background.blue())});
                (d <= 6 ? back : model) += 1;
            }
        EXPECT_GT(back, model) << "pane " << pane << " shows its background";
        EXPECT_GT(model, 20) << "pane " << pane << " shows the model";
    }
}

TEST_F(WindowTest, SubdivideThenUndoRestoresTheDocument) {
    const int before = LivePolygons(Doc());
    ASSERT_EQ(before, 6);
    EXPECT_FALSE(window->Execute("actPolySubdivide")) << "nothing selected: disabled";
    ASSERT_TRUE(window->Execute("actSelectAll"));
    ASSERT_TRUE(window->Execute("actPolySubdivide"));
    EXPECT_EQ(LivePolygons(Doc()), 24);
    EXPECT_TRUE(Doc().Modified());
    ASSERT_TRUE(window->Execute("actUndo"));
    EXPECT_EQ(LivePolygons(Doc()), 6);
    ASSERT_TRUE(window->Execute("actUndo"));
    EXPECT_FALSE(Doc().Modified()) << "back at the saved state";
    for (TMeshObj* m : Doc().Scene().Objects())
        for (int v = 0; v < m->Vertices().Count(); ++v) EXPECT_FALSE(m->Vertices()[v].Flags.Has(efSelected));
    ASSERT_TRUE(window->Execute("actRedo"));
    ASSERT_TRUE(window->Execute("actRedo"));
    EXPECT_EQ(LivePolygons(Doc()), 24);
}

TEST_F(WindowTest, ClosingAModifiedDocumentAsksAndCancelKeepsIt) {
    ASSERT_TRUE(window->Execute("actSelectAll"));
    ASSERT_TRUE(window->Execute("actPolyTriangle"));
    box.QueueAnswer(mrCancel);
    ASSERT_TRUE(window->Execute("actFileClose"));
    ASSERT_EQ(box.Calls().size(), 1u);
    EXPECT_EQ(box.Calls()[0].buttons, unsigned(mbYes | mbNo | mbCancel));
    EXPECT_EQ(program->Documents().Count(), 1) << "Cancel keeps the window";
    // The window manager's close (the title bar, Alt+F4) takes the same path: No discards.
    box.QueueAnswer(mrNo);
    window->close();
    EXPECT_EQ(box.Calls().size(), 2u);
    EXPECT_TRUE(program->Ended());
}

TEST_F(WindowTest, WheelAndDragInAPaneMoveTheCamerasByTheSyncRules) {
    TfrmModel* view = window->ActiveWindow();
    TSurface& xy = Doc().PaneView(1);
    const float zoom = xy.Zoom();
    const QPointF at = PaneCentre(1);
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_NEAR(xy.Zoom(), zoom * 1.1875f, zoom * 1e-4f);

    // A middle-button drag pans the XY view; the other views take its centre.
    const TVec3 centre = xy.Centre.pos;
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    const QPointF to = at + QPointF(60, -30);
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    EXPECT_NE(xy.Centre.pos.x, centre.x);
    for (int pane : {0, 2, 3}) EXPECT_FLOAT_EQ(Doc().PaneView(pane).Centre.pos.x, xy.Centre.pos.x) << pane;

    // Alt + left drag in the perspective pane orbits it.
    TSurface& pers = Doc().PaneView(0);
    const float heading = pers.HorizontalAngle;
    const QPointF p = PaneCentre(0), q = p + QPointF(40, 0);
    QMouseEvent down(QEvent::MouseButtonPress, p, view->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(view, &down);
    QMouseEvent drag(QEvent::MouseMove, q, view->mapToGlobal(q), Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(view, &drag);
    QMouseEvent up(QEvent::MouseButtonRelease, q, view->mapToGlobal(q), Qt::LeftButton, Qt::NoButton, Qt::AltModifier);
    QApplication::sendEvent(view, &up);
    EXPECT_NE(pers.HorizontalAngle, heading);
}

TEST_F(WindowTest, WithoutOpenGLThePanesSaySoAndEditingStillWorks) {
    Reopen(false);
    TfrmModel* view = window->ActiveWindow();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->UsesOpenGL());
    // The panes are painted (their text over the background), not left empty.
    const QImage shot = view->grab().toImage();
    const TPaneRect& r = Doc().Geometry().views[0];
    int text = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) text += shot.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(text, 50) << "the pane explains why it is empty";
    ASSERT_TRUE(window->Execute("actSelectAll"));
    ASSERT_TRUE(window->Execute("actPolySubdivide"));
    ASSERT_TRUE(window->Execute("actUndo"));
    EXPECT_EQ(LivePolygons(Doc()), 6);
}

TEST(MessageBox, SizesElevenTrimmedLinesAndEscapeAnswersCancel) {
    std::string fifteen;
    for (int i = 0; i < 15; ++i) fifteen += "  line " + std::to_string(i) + "  \n";
    const std::string sized = TQtMessageBox::SizingText(fifteen);
    EXPECT_EQ(std::count(sized.begin(), sized.end(), '\n'), 10) << "eleven lines";
    EXPECT_EQ(sized.substr(0, 7), "line 0\n");
    EXPECT_STREQ(TQtMessageBox::KindCaption(mtConfirmation), "Confirmation");

    // A box with only OK still answers Cancel's result to Escape.
    TQtMessageBox box;
    QTimer::singleShot(50, [] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(w, &escape);
        }
    });
    EXPECT_EQ(box.Show("Only OK", mtInformation, mbOK), mrCancel);
}
