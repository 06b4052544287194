/*
 * Drives the main window the way a user would. Each test writes a cube two units across into a
 * temporary folder and starts a TProgram on it, or on another file, as a command line would. It
 * then shows a TfrmMain and waits for the first frame. The message box and file dialog answer from
 * queued answers and record their calls. Tests run actions by name through Execute, send Qt input
 * events to the document window, or grab the window. They then check the document, the undo state,
 * the file written, or counts of pixels near the background colour.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QTimer>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "app/glpanel.h"
#include "app/mainwindow.h"
#include "document/documentfiles.h"
#include "document/tests/tempfiles.h"
#include "editing/program.h"
#include "editing/surfacemanager.h"
#include "formats/importexport.h"
#include "geometry/delegate.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "platform/messagebox.h"

namespace {

// Writes a document holding a cube two units across.
std::string WriteCubeDocument(const TTempDir& dir) {
    TDocumentState doc;
    TMeshObj* m = doc.Scene().NewObject("Cube");
    // Bits 0, 1 and 2 of i choose x, y and z as +1 or -1, so vertex 5 (binary 101) is (1, -1, 1).
    for (int i = 0; i < 8; ++i) m->AddVertex(TVec3{i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
    // Each row lists one face's four corners by those indices; {0, 2, 3, 1} is the z = -1 face,
    // since all four have bit 2 clear.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) m->AddPolygon(nullptr, f, false, false, 0, nullptr);
    TDocumentFiles files;
    const std::string path = dir.File("cube.lmx");
    EXPECT_TRUE(files.Save(doc, path));
    return path;
}

// Counts only polygons whose flags IsSkipped does not rule out; the tests compare this count after
// edits, undo and redo.
int LivePolygons(TSurfaceManager& doc) {
    int n = 0;
    for (TMeshObj* m : doc.Scene().Objects())
        for (int p = 0; p < m->Polygons().Count(); ++p) n += !IsSkipped(m->Polygons()[p].Flags);
    return n;
}

// Runs the event loop until the condition holds (or a generous bound of iterations passes).
template <class F>
bool WaitFor(F done) {
    // At most 500 rounds, each handling events for up to 20 ms and then sleeping 5 ms, which is
    // about 12.5 s, before the condition's last value is returned.
    for (int i = 0; i < 500 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// The same cube as Wavefront text.
std::string WriteCubeObj(const TTempDir& dir) {
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += std::string("v ") + (i & 1 ? "1" : "-1") + (i & 2 ? " 1" : " -1") + (i & 4 ? " 1\n" : " -1\n");
    // Wavefront indices count from 1, so these are the document cube's faces with every index
    // raised by one: {0, 2, 3, 1} becomes 1 3 4 2.
    text += "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    return dir.Write("cube.obj", text);
}

// A document with one part that shows the scene of another file.
std::string WriteAssembly(const TTempDir& dir, const std::string& partSource) {
    TDocumentState doc;
    TObject3DList source;
    source.FileName = partSource;
    auto* part = new TDelegateElement();
    part->Name = "front wheel";
    part->ReferencedScene = &source;
    doc.Scene().AddElement(part);
    TDocumentFiles files;
    const std::string path = dir.File("car.lmx");
    EXPECT_TRUE(files.Save(doc, path));
    return path;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

uint32_t LittleEndian(const std::string& bytes, size_t at, int size) {
    uint32_t v = 0;
    // Reads the bytes from the highest address down, so the first byte ends up lowest: bytes 80 00
    // 00 00 give 128.
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | uint8_t(bytes.at(at + size_t(i)));
    return v;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { Open(true); }
    // Starts the program as the command line "lumarind FILE" would (the cube document when none
    // is given), with the same readers for other programs' files.
    void Open(bool openGL, const std::string& start = {}) {
        // Rewritten on each Open, so document names the cube file even when another file is
        // started.
        document = WriteCubeDocument(dir);
        // The program is given the recording dialog and the manual timers, and its config and
        // state folders lie under the temporary folder.
        program = std::make_unique<TProgram>(dialog, timers, TProgramPaths::Under(dir.File("config"), dir.File("state")));
        importer.SetSettings(&program->Ini());
        program->Importer = &importer;
        TCommandLine line;
        line.document = start.empty() ? document : start;
        program->Start(line);
        // Chosen before the window is created; Reopen(false) relies on this to get panes without
        // OpenGL.
        program->Settings().openGLView = openGL;
        window = std::make_unique<TfrmMain>(*program);
        window->AttachDocuments();
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(WaitFor([&] { return window->ActiveWindow() && Drawn(); })) << "the first frame";
    }
    void Reopen(bool openGL, const std::string& start = {}) {
        TearDown();
        Open(openGL, start);
    }
    void TearDown() override {
        // Exit runs only while the program is still running, because the close test ends it
        // through the window.
        if (program && !program->Ended()) program->Exit();
        // The window goes before the program it was built on.
        window.reset();
        program.reset();
    }
    // A document window without a GL panel counts as drawn at once; one with a panel waits for its
    // first frame.
    bool Drawn() const {
        TfrmModel* w = window->ActiveWindow();
        return w && (!w->Panel() || w->Panel()->FramesDrawn() > 0);
    }
    TSurfaceManager& Doc() { return *program->Documents().Active(); }
    // Every pane of the active window shows mostly its background and some of the model.
    void ExpectModelInEveryPane() {
        TfrmModel* view = window->ActiveWindow();
        ASSERT_TRUE(view->UsesOpenGL()) << "this display has OpenGL";
        const QImage shot = window->grab().toImage();
        // A sampled pixel within 6 of this colour on every channel counts as background; any other
        // pixel counts as model.
        const QColor background(0x20, 0x50, 0x64);
        for (int pane = 0; pane < 4; ++pane) {
            const TPaneRect& r = Doc().Geometry().views[size_t(pane)];
            ASSERT_FALSE(r.Empty()) << pane;
            // Pane rectangles are in the document window's coordinates; mapTo turns them into the
            // main window's, where the screenshot was taken.
            const QPoint origin = view->mapTo(window.get(), QPoint(r.left, r.top));
            int model = 0, back = 0;
            // Every second pixel, starting two in from each edge, so the pane borders are not
            // counted.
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
    // A point of a pane's drawing area in the document window's coordinates.
    QPointF PaneCentre(int pane) {
        const TPaneRect& r = Doc().Geometry().views[size_t(pane)];
        return QPointF(r.left + r.Width() / 2.0, r.top + r.Height() / 2.0);
    }

    TTempDir dir;
    std::string document;
    TRecordingMessageBox box;
    // Constructed after box, so it receives an object that already exists, and destroyed before
    // it.
    TScopedMessageBox boxGuard{&box};
    TRecordingFileDialog dialog;
    TManualTimerService timers;
    TForeignFileReader importer;
    std::unique_ptr<TProgram> program;
    std::unique_ptr<TfrmMain> window;
};

} // namespace

TEST_F(WindowTest, StartsWithTheGivenDocumentDrawnInAllFourPanes) {
    ASSERT_EQ(program->Documents().Count(), 1);
    EXPECT_EQ(Doc().FileName, ComparablePath(document));
    // The window was resized to 1100 wide; at least 1024 is required.
    EXPECT_GE(window->width(), 1024);
    ExpectModelInEveryPane();
}

TEST_F(WindowTest, AModelFileOnTheCommandLineIsImportedAndShown) {
    const std::string obj = WriteCubeObj(dir);
    Reopen(true, obj);
    ASSERT_EQ(program->Documents().Count(), 1);
    // An imported file does not become the document's file, so the document has no name and counts
    // as modified.
    EXPECT_TRUE(Doc().FileName.empty());
    EXPECT_TRUE(Doc().Modified());
    EXPECT_EQ(LivePolygons(Doc()), 6);
    const auto& recent = program->Documents().Recent().Items();
    // The imported file must not appear in the recent-files list.
    EXPECT_EQ(std::find(recent.begin(), recent.end(), ComparablePath(obj)), recent.end());
    ExpectModelInEveryPane();
    // The import is one step: Undo takes the model away again.
    ASSERT_TRUE(window->Execute("actUndo"));
    EXPECT_EQ(LivePolygons(Doc()), 0);
    EXPECT_FALSE(window->Action("actUndo")->isEnabled());
}

TEST_F(WindowTest, SavingWritesThePreviewOfTheModelArea) {
    ASSERT_TRUE(program->Settings().savePreview) << "on by default";
    const std::string path = dir.File("saved.lmx");
    // The queued answer is the path the save dialog returns.
    dialog.answers.push_back(path);
    ASSERT_TRUE(window->Execute("actFileSaveAs"));
    const std::string text = FileText(path);
    // A BMP header is 54 bytes (a 14-byte file header and a 40-byte info header), so more than
    // that must have been written.
    ASSERT_GT(text.size(), 54u);
    ASSERT_EQ(text.substr(0, 2), "BM");
    // Standard BMP offsets: file size at 2, width at 18, height at 22, bits per pixel at 28.
    EXPECT_EQ(LittleEndian(text, 18, 4), 128u) << "width";
    EXPECT_EQ(LittleEndian(text, 22, 4), 128u) << "height";
    EXPECT_EQ(LittleEndian(text, 28, 2), 24u) << "bits per pixel";
    const uint32_t size = LittleEndian(text, 2, 4);
    // 54 header bytes plus 128 × 128 pixels of 3 bytes each, with no row padding since 128 × 3 =
    // 384 is a multiple of 4: 49206 bytes.
    ASSERT_EQ(size, 54u + 128u * 128u * 3u);
    // The picture shows the panes: mostly their background, and the model's lines.
    const std::string pixels = text.substr(54, 128 * 128 * 3);
    int back = 0, other = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        // BMP stores each pixel as blue, green, red.
        const int b = uint8_t(pixels[i]), g = uint8_t(pixels[i + 1]), r = uint8_t(pixels[i + 2]);
        (std::max({std::abs(r - 0x20), std::abs(g - 0x50), std::abs(b - 0x64)}) <= 12 ? back : other) += 1;
    }
    // More than a third of the 16384 pixels (5461) must be background, and more than 100 must
    // differ from it.
    EXPECT_GT(back, 128 * 128 / 3);
    EXPECT_GT(other, 100);
    // The document follows the picture and reads back to the same document.
    EXPECT_EQ(text.substr(size, 6), "Header");
    TDocumentFiles files;
    TDocumentState read;
    ASSERT_TRUE(files.OpenInto(read, path));
    ASSERT_EQ(read.Scene().ObjectCount(), 1);
    ASSERT_TRUE(files.Save(read, dir.File("plain.lmx")));
    // Saving the read document through TDocumentFiles must give exactly the bytes that follow the
    // picture.
    EXPECT_EQ(FileText(dir.File("plain.lmx")), text.substr(size));
}

TEST_F(WindowTest, ClosingTheWindowOfAPartSourceKeepsItsSceneForTheParts) {
    // The car document has one part whose scene is the cube file.
    Reopen(true, WriteAssembly(dir, document));
    TSurfaceManager& car = Doc();
    ASSERT_EQ(car.Scene().OtherCount(), 1);
    auto* part = dynamic_cast<TDelegateElement*>(car.Scene().Other(0));
    ASSERT_TRUE(part && part->ReferencedScene);
    // The cube opens in its own window, which adopts the part's scene; then it closes.
    TSurfaceManager* cube = program->Documents().Open(document);
    ASSERT_TRUE(cube);
    // Opening the cube file returns a document whose scene is the one the part already points at.
    EXPECT_EQ(&cube->Scene(), part->ReferencedScene);
    ASSERT_TRUE(WaitFor([&] { return window->ActiveWindow() == window->WindowOf(*cube); }));
    ASSERT_TRUE(window->Execute("actFileClose"));
    ASSERT_EQ(program->Documents().Count(), 1);
    ASSERT_EQ(program->Documents().Active(), &car);
    // After the cube's window has closed, the part's scene still holds the cube's one object.
    EXPECT_EQ(part->ReferencedScene->ObjectCount(), 1);
    const std::string path = dir.File("car2.lmx");
    dialog.answers.push_back(path);
    ASSERT_TRUE(window->Execute("actFileSaveAs"));
    // The saved assembly still names the part's source file.
    EXPECT_NE(FileText(path).find("FileName \"cube.lmx\""), std::string::npos);
}

TEST_F(WindowTest, SubdivideThenUndoRestoresTheDocument) {
    const int before = LivePolygons(Doc());
    ASSERT_EQ(before, 6);
    // Execute answers false while the action is disabled, here because nothing is selected.
    EXPECT_FALSE(window->Execute("actPolySubdivide")) << "nothing selected: disabled";
    ASSERT_TRUE(window->Execute("actSelectAll"));
    ASSERT_TRUE(window->Execute("actPolySubdivide"));
    // Each of the six quads becomes four, 24 in all.
    EXPECT_EQ(LivePolygons(Doc()), 24);
    EXPECT_TRUE(Doc().Modified());
    ASSERT_TRUE(window->Execute("actUndo"));
    EXPECT_EQ(LivePolygons(Doc()), 6);
    // The second undo takes back Select All, which clears every vertex's selected flag and the
    // modified mark.
    ASSERT_TRUE(window->Execute("actUndo"));
    EXPECT_FALSE(Doc().Modified()) << "back at the saved state";
    for (TMeshObj* m : Doc().Scene().Objects())
        for (int v = 0; v < m->Vertices().Count(); ++v) EXPECT_FALSE(m->Vertices()[v].Flags.Has(efSelected));
    // Redo replays both steps, the selection and then the subdivision.
    ASSERT_TRUE(window->Execute("actRedo"));
    ASSERT_TRUE(window->Execute("actRedo"));
    EXPECT_EQ(LivePolygons(Doc()), 24);
}

TEST_F(WindowTest, ClosingAModifiedDocumentAsksAndCancelKeepsIt) {
    ASSERT_TRUE(window->Execute("actSelectAll"));
    ASSERT_TRUE(window->Execute("actPolyTriangle"));
    // The recording box answers the next Show with Cancel.
    box.QueueAnswer(mrCancel);
    ASSERT_TRUE(window->Execute("actFileClose"));
    ASSERT_EQ(box.Calls().size(), 1u);
    // The question offers Yes, No and Cancel.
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
    // One wheel notch up (angle delta 120) multiplies the XY zoom by 1.1875, within a relative
    // tolerance of 1e-4.
    EXPECT_NEAR(xy.Zoom(), zoom * 1.1875f, zoom * 1e-4f);

    // A middle-button drag pans the XY view; the other views take its centre.
    const TVec3 centre = xy.Centre.pos;
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    const QPointF to = at + QPointF(60, -30);
    // During the move no button changes, but the middle button is still held.
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    // Only x is compared: the drag of 60 right and 30 up must move the XY centre in x, and panes
    // 0, 2 and 3 must match it exactly.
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
    // Each of the 15 lines has two spaces on both sides and ends in a newline.
    for (int i = 0; i < 15; ++i) fifteen += "  line " + std::to_string(i) + "  \n";
    const std::string sized = TQtMessageBox::SizingText(fifteen);
    // Eleven lines are joined by ten newlines, and the first line has lost its spaces.
    EXPECT_EQ(std::count(sized.begin(), sized.end(), '\n'), 10) << "eleven lines";
    EXPECT_EQ(sized.substr(0, 7), "line 0\n");
    EXPECT_STREQ(TQtMessageBox::KindCaption(mtConfirmation), "Confirmation");

    // A box with only OK still answers Cancel's result to Escape.
    TQtMessageBox box;
    // Show blocks in a modal loop, so the Escape is sent from a timer 50 ms later to whatever
    // modal widget is active then.
    QTimer::singleShot(50, [] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(w, &escape);
        }
    });
    EXPECT_EQ(box.Show("Only OK", mtInformation, mbOK), mrCancel);
}
