// Views, layouts, cameras and the coordinate read-out of a document, without a window.

#include <gtest/gtest.h>

#include <cmath>

#include "editing/surfacemanager.h"
#include "editing/tests/editingfixture.h"
#include "geometry/meshobj.h"
#include "geometry/vecmath.h"

namespace {
// Each component is checked on its own, so a failure names the axis that is off.
void ExpectNear(const TVec3& a, const TVec3& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
} // namespace

// Two spaces with four views each: the perspective view starts at zoom 10 in XYZ and 1.1 in UV,
// and the orthographic views at 40 and 1.1.
TEST(Surface, StartValuesOfTheEightViews) {
    TSurfaceManager doc;
    for (int space = 0; space < 2; ++space) {
        const float ortho = space == ssUV ? 1.1f : 40.0f, pers = space == ssUV ? 1.1f : 10.0f;
        TSurface& p = doc.View(TSurfaceSpace(space), skPerspective);
        EXPECT_TRUE(p.IsPerspective());
        EXPECT_NEAR(p.Zoom(), pers, 1e-4);
        EXPECT_EQ(p.HorizontalAngle, 45);
        EXPECT_EQ(p.VerticalAngle, 20);
        // Kinds 1 to 3 are the orthographic views, and each reports its own index as its view
        // type.
        for (int k = 1; k < 4; ++k) {
            TSurface& v = doc.View(TSurfaceSpace(space), k);
            EXPECT_EQ(v.ViewType(), k);
            EXPECT_FLOAT_EQ(v.Zoom(), ortho);
        }
    }
    EXPECT_EQ(doc.View(ssUV, skYZ).Caption(), "UV YZ");
    // A pane switched to perspective adds "(Persp.)" to its caption.
    doc.TogglePanePerspective(1);
    EXPECT_EQ(doc.PaneView(1).Caption(), "XY (Persp.)");
}

// Pane rectangles of the layouts for a 1000 x 700 client area: splitters at multiples of 8.
TEST(SurfaceLayout, PanesOfEachLayout) {
    struct TCase {
        int layout;
        std::array<TPaneRect, 4> panes; // empty: hidden
    };
    const TPaneRect none{};
    // In the four-figure layout, pane 1 spans 0..496, a 4-pixel splitter follows, and pane 0 spans
    // 500..1000; the rows split the same way at 344 and 348.
    const TCase cases[] = {
        {ly4Figure, {TPaneRect{500, 0, 1000, 344}, {0, 0, 496, 344}, {0, 348, 496, 700}, {500, 348, 1000, 700}}},
        {lyPersOnly, {TPaneRect{0, 0, 1000, 700}, none, none, none}},
        {ly2FigUD, {TPaneRect{4, 0, 1000, 344}, none, none, {4, 348, 1000, 700}}},
        {ly2FigLR, {TPaneRect{500, 0, 1000, 696}, {0, 0, 496, 696}, none, none}}, // the splitter at 696
        {ly2FigUDUV, {TPaneRect{4, 0, 1000, 344}, none, {0, 348, 1000, 700}, none}},
        {ly2FigLRUV, {TPaneRect{500, 0, 1000, 696}, none, {0, 4, 496, 700}, none}},
    };
    for (const auto& c : cases) {
        TSurfaceManager doc;
        doc.SetClientSize(1000, 700);
        doc.SetLayout(c.layout);
        for (int p = 0; p < 4; ++p) {
            SCOPED_TRACE("layout " + std::to_string(c.layout) + " pane " + std::to_string(p));
            const TPaneRect& want = c.panes[size_t(p)];
            // A pane is shown exactly when its expected rectangle is not empty.
            EXPECT_EQ(doc.Geometry().shown[size_t(p)], !want.Empty());
            if (want.Empty()) continue;
            EXPECT_EQ(doc.Geometry().panes[size_t(p)], want);
            // The drawing area starts kLabelStripWidth to the right of the pane rectangle, which
            // leaves room for the label strip.
            TPaneRect view = want;
            view.left += kLabelStripWidth;
            EXPECT_EQ(doc.PaneView(p).Pane(), view);
            EXPECT_TRUE(doc.PaneView(p).Visible);
        }
    }
    // The UV layouts show the UV set beside the XYZ perspective, or the UV set alone.
    TSurfaceManager doc;
    doc.SetLayout(ly2FigUDUV);
    // Addresses are compared to check which of the eight view objects a pane displays.
    EXPECT_EQ(&doc.PaneView(0), &doc.View(ssXYZ, skPerspective));
    EXPECT_EQ(&doc.PaneView(2), &doc.View(ssUV, skYZ));
    doc.SetLayout(ly4FigAllUV);
    EXPECT_EQ(&doc.PaneView(0), &doc.View(ssUV, skPerspective));
    // In each example the splitter is rounded down to a multiple of 8: 511.5 becomes 504, and 700
    // becomes 696.
    EXPECT_EQ(SplitterPosition(0.5, 1023), 504);
    EXPECT_EQ(SplitterPosition(1.0, 700), 696);
}

TEST(SurfaceLayout, LargeToggledTwiceRestoresTheSameSplitters) {
    TSurfaceManager doc;
    doc.SetClientSize(1000, 700);
    // 300 becomes 296 for the top row only, and 517 becomes 512 for both rows, which links the
    // column handle but not the row handle.
    doc.MoveSplitter(0, 300, false); // the top row's splitter alone
    doc.MoveSplitter(3, 517, true);  // both horizontal splitters
    const TPaneGeometry before = doc.Geometry();
    EXPECT_EQ(before.positions, (std::array<int, 4>{296, 496, 512, 512}));
    EXPECT_FALSE(before.rowLinkHandle);
    EXPECT_TRUE(before.columnLinkHandle);

    doc.SetActivePane(2);
    // The active pane, 2, takes the whole client area and the other panes are hidden.
    doc.ToggleLarge();
    EXPECT_FALSE(doc.Partitioned());
    EXPECT_EQ(doc.Geometry().panes[2], (TPaneRect{0, 0, 1000, 700}));
    EXPECT_FALSE(doc.Geometry().shown[0]);
    doc.SetActivePane(1); // another pane alone while large
    EXPECT_TRUE(doc.Geometry().shown[1]);
    EXPECT_FALSE(doc.Geometry().shown[2]);
    // Toggling back restores the saved rectangles and splitter positions exactly, not values
    // worked out again.
    doc.ToggleLarge();
    EXPECT_TRUE(doc.Partitioned());
    EXPECT_EQ(doc.Geometry().panes, before.panes);
    EXPECT_EQ(doc.Geometry().positions, before.positions);

    // A click in a pane's drawing area finds the pane; the label strip and splitters do not.
    EXPECT_EQ(doc.PaneAt(100, 100), 1);
    // x = 5 falls in pane 1's label strip and x = 297 falls in the splitter gap at 296..300, so
    // neither finds a pane.
    EXPECT_EQ(doc.PaneAt(5, 100), -1);
    EXPECT_EQ(doc.PaneAt(297, 100), -1);
    EXPECT_EQ(doc.PaneAt(900, 600), 3);
}

// Changing one pane's camera keeps the others as "SyncPersCenter" and "SyncZoom" say.
TEST(SurfaceCameras, SyncAfterACameraChange) {
    for (bool syncCentre : {true, false}) {
        for (bool syncZoom : {true, false}) {
            SCOPED_TRACE(std::string("centre ") + (syncCentre ? "on" : "off") + ", zoom " + (syncZoom ? "on" : "off"));
            // The third option limits the history; the last test shows it clamped to 2..100
            // blocks.
            TSurfaceManager doc(TSurfaceOptions{syncCentre, syncZoom, 30});
            doc.SetClientSize(1000, 700);
            TSurface& pers = doc.PerspectiveView();
            TSurface& xy = doc.PaneView(1);
            TSurface& yz = doc.PaneView(2);

            pers.Centre.pos = TVec3(1, 2, 3);
            doc.CameraChanged(pers);
            // With centre sync off, the XY view keeps its start centre at the origin.
            ExpectNear(xy.Centre.pos, syncCentre ? TVec3(1, 2, 3) : TVec3());
            ExpectNear(doc.View(ssUV, skXY).Centre.pos, TVec3()); // the UV set keeps its own centre

            // Panning the XY view by 20 pixels moves its centre by 20 / scale in x (against the drag).
            const float scale = xy.Scale();
            ASSERT_GT(scale, 0);
            const TVec3 xyBefore = xy.Centre.pos;
            doc.Pan(xy, 20, 0);
            ExpectNear(xy.Centre.pos, TVec3(xyBefore.x - 20 / scale, xyBefore.y, xyBefore.z));
            ExpectNear(pers.Centre.pos, syncCentre ? xy.Centre.pos : TVec3(1, 2, 3));
            ExpectNear(yz.Centre.pos, syncCentre ? xy.Centre.pos : TVec3());

            // One wheel step takes the YZ zoom from 40 to 40 × 1.1875 = 47.5.
            doc.ZoomBy(yz, TSurfaceManager::WheelZoomFactor(120));
            EXPECT_FLOAT_EQ(yz.Zoom(), 40 * 1.1875f);
            EXPECT_FLOAT_EQ(xy.Zoom(), syncZoom ? 40 * 1.1875f : 40);
            EXPECT_NEAR(pers.Zoom(), 10, 1e-4) << "the perspective zoom is its own";
            // Scale is recomputed as the drawing width divided by the zoom.
            EXPECT_NEAR(xy.Scale(), xy.Pane().Width() / xy.Zoom(), 1e-4);
        }
    }
    // A perspective pan carries the scene with the mouse: the old centre ends up under the cursor.
    {
        TSurfaceManager doc;
        doc.SetClientSize(1000, 700);
        TSurface& pers = doc.PerspectiveView();
        TPoint old;
        old.pos = pers.Centre.pos;
        doc.Pan(pers, 30, -20);
        pers.Force = true;
        const TProjectedPoint p = pers.Project(old);
        EXPECT_NEAR(p.x, pers.ScreenCentre.x + 30, 1);
        EXPECT_NEAR(p.y, pers.ScreenCentre.y - 20, 1);
    }
    // Wheel steps: 1.1875 and its inverse; the perspective view scales its distance.
    EXPECT_DOUBLE_EQ(TSurfaceManager::WheelZoomFactor(120), 1.1875);
    EXPECT_DOUBLE_EQ(TSurfaceManager::WheelZoomFactor(-120), 1 / 1.1875);
    TSurfaceManager doc;
    const float d = doc.PerspectiveView().Distance;
    doc.ZoomBy(doc.PerspectiveView(), 1.1875);
    EXPECT_FLOAT_EQ(doc.PerspectiveView().Distance, d * 1.1875f);
}

TEST(SurfaceCameras, ViewUndoRedoAndPresets) {
    TSurfaceManager doc;
    doc.SetClientSize(800, 600);
    TSurface& pers = doc.PerspectiveView();
    const TSurfaceCamera start = pers.CameraState();
    EXPECT_FALSE(doc.CanViewUndo());

    // 45 + 30 = 75, and 20 + 350 = 370, which wraps to 10.
    doc.Orbit(pers, 30, 350); // angles wrap to 0..360
    EXPECT_FLOAT_EQ(pers.HorizontalAngle, 75);
    EXPECT_FLOAT_EQ(pers.VerticalAngle, 10);
    const TSurfaceCamera orbited = pers.CameraState();
    pers.Centre.pos = TVec3(5, 0, 0);
    // This is the second recorded camera change, so two undo steps reach the start camera.
    doc.CameraChanged(pers);

    ASSERT_TRUE(doc.ViewUndo());
    EXPECT_EQ(pers.CameraState(), orbited);
    // Undo brings back the orbited camera with its centre at the origin, and the orthographic
    // views take that restored centre.
    ExpectNear(doc.PaneView(3).Centre.pos, TVec3()); // orthographic views take the restored centre
    ASSERT_TRUE(doc.ViewUndo());
    EXPECT_EQ(pers.CameraState(), start);
    EXPECT_FALSE(doc.ViewUndo());
    ASSERT_TRUE(doc.ViewRedo());
    ASSERT_TRUE(doc.ViewRedo());
    ExpectNear(pers.Centre.pos, TVec3(5, 0, 0));
    ExpectNear(doc.PaneView(1).Centre.pos, TVec3(5, 0, 0));
    EXPECT_FALSE(doc.ViewRedo());

    // A camera changed without recording is kept for Redo when Undo steps back.
    pers.HorizontalAngle = 200;
    // False changes the camera without recording it, yet Undo keeps it so that Redo can return to
    // it.
    doc.CameraChanged(pers, false);
    ASSERT_TRUE(doc.ViewUndo());
    ASSERT_TRUE(doc.ViewRedo());
    EXPECT_FLOAT_EQ(pers.HorizontalAngle, 200);

    // One row of horizontal and vertical angles per preset; only the preset with index 3 is asked
    // for an orthographic camera.
    const float presets[6][2] = {{0, 90}, {0, -90}, {-90, 0}, {90, 0}, {0, 0}, {180, 0}};
    for (int t = 0; t < 6; ++t) {
        doc.ViewPreset(TViewPreset(t), t == 3);
        EXPECT_FLOAT_EQ(pers.HorizontalAngle, presets[t][0]);
        EXPECT_FLOAT_EQ(pers.VerticalAngle, presets[t][1]);
        EXPECT_EQ(pers.Orthographic(), t == 3);
    }
}

// Cameras go into the "Document" record before a save and come back after a load.
TEST(SurfaceCameras, ViewStateAndStoredCamerasRoundTripThroughTheRecord) {
    TSurfaceManager doc;
    TSurface& pers = doc.PerspectiveView();
    doc.Orbit(pers, 10, 5);
    pers.SetViewAngle(50);
    pers.Centre.pos = TVec3(1, -2, 3);
    doc.CameraChanged(pers);
    // Slot 2 holds the perspective camera as it is now: H 55 and view angle 50.
    doc.StoreCamera(2);
    doc.ZoomBy(doc.PaneView(2), 2);
    doc.FlipPane(3);
    doc.TogglePanePerspective(1);
    doc.PaneView(3).Light = TVec3(0, 1, 0);
    doc.StoreViewState();
    // StoreViewState writes every camera, flag and stored slot into the document's Settings
    // record.
    EXPECT_EQ(doc.Settings.Value(doc.Settings.IndexOf("ViewStock.2")), "True");
    EXPECT_EQ(doc.Settings.Value(doc.Settings.IndexOf("ViewStock.0")), "False");
    EXPECT_EQ(doc.Settings.GetInt("Ortho1"), 0);
    EXPECT_EQ(doc.Settings.GetInt("Ortho2"), 1);
    // Pane 2's zoom was 40 and was doubled, so the view-angle key holds 80.
    EXPECT_DOUBLE_EQ(doc.Settings.GetFloat("ViewAngle2"), 80) << "an orthographic view keeps its zoom there";

    TSurfaceManager copy;
    // Only the record is copied; LoadViewState rebuilds every camera of the fresh document from
    // it.
    copy.Settings = doc.Settings;
    copy.LoadViewState();
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const TSurfaceCamera a = doc.View(ssXYZ, n).CameraState(), b = copy.View(ssXYZ, n).CameraState();
        EXPECT_EQ(a.horizontal, b.horizontal);
        EXPECT_EQ(a.vertical, b.vertical);
        EXPECT_EQ(a.distance, b.distance);
        EXPECT_EQ(a.orthographic, b.orthographic);
        ExpectNear(a.centre, b.centre);
        // Orthographic views keep their zoom in the view-angle field, so they are compared by zoom
        // and perspective ones by view angle.
        if (a.orthographic) EXPECT_FLOAT_EQ(a.zoom, b.zoom);
        else EXPECT_FLOAT_EQ(a.viewAngle, b.viewAngle);
    }
    EXPECT_EQ(copy.View(ssXYZ, 3).Light, TVec3(0, 1, 0));
    EXPECT_TRUE(copy.CameraStored(2));
    EXPECT_FALSE(copy.CameraStored(0));
    copy.Orbit(copy.PerspectiveView(), 90, 0);
    // The orbit by 90 is replaced by the stored camera: 45 + 10 = 55 and view angle 50.
    ASSERT_TRUE(copy.RestoreCamera(2));
    EXPECT_FLOAT_EQ(copy.PerspectiveView().HorizontalAngle, 55);
    EXPECT_FLOAT_EQ(copy.PerspectiveView().ViewAngle(), 50);
    // A released slot is empty again, so restoring from it fails.
    copy.ReleaseCamera(2);
    EXPECT_FALSE(copy.RestoreCamera(2));

    // A record no window ever wrote leaves every view at its start placement.
    TSurfaceManager fresh;
    fresh.LoadViewState();
    EXPECT_TRUE(fresh.View(ssXYZ, 1).Orthographic());
    EXPECT_EQ(fresh.PerspectiveView().HorizontalAngle, 45);
}

TEST(SurfaceReadout, PointUnderTheCursorAndItsChangeWhileHeld) {
    TSurfaceManager doc;
    doc.SetClientSize(1000, 700);
    TSurface& xy = doc.PaneView(1);
    xy.Centre.pos = TVec3(2, 3, 0);
    doc.CameraChanged(xy);
    const TPaneRect r = xy.Pane();
    // The pixel at the middle of the drawing area maps to the view's centre, (2, 3, 0).
    const int cx = r.left + r.Width() / 2, cy = r.top + r.Height() / 2;
    EXPECT_FALSE(doc.Readout().valid);
    doc.MouseMove(1, cx, cy, false);
    TCoordinateReadout t = doc.Readout();
    ASSERT_TRUE(t.valid);
    EXPECT_EQ(t.x, "2.000000");
    EXPECT_EQ(t.y, "3.000000");
    EXPECT_EQ(t.z, "0.000000");

    // 47 pixels right and 47 up at a scale of 474 / 40 pixels per unit; model y grows downwards
    // in the XY view.
    doc.MouseDown(1, cx, cy);
    doc.MouseMove(1, cx + 47, cy - 47, true);
    t = doc.Readout();
    // Pixels per unit are width / zoom, for example 474 / 40 = 11.85, so 47 pixels are about 3.966
    // units.
    const double d = 47 / (double(r.Width()) / 40);
    EXPECT_EQ(t.x, TSurfaceManager::FormatCoordinate(2 + d) + "(" + TSurfaceManager::FormatCoordinate(d) + ")");
    EXPECT_EQ(t.y, TSurfaceManager::FormatCoordinate(3 - d) + "(" + TSurfaceManager::FormatCoordinate(-d) + ")");
    EXPECT_EQ(t.z, "0.000000(0.000000)");
    doc.MouseUp(1, cx + 47, cy - 47);
    // Once the button is released, the parentheses are gone.
    EXPECT_EQ(doc.Readout().x, TSurfaceManager::FormatCoordinate(2 + d));
    doc.MouseLeave(1);
    EXPECT_FALSE(doc.Readout().valid);

    // The perspective pane looking straight down reads the XY work plane through its centre.
    TSurface& pers = doc.PaneView(0);
    // Looking straight down, the pane's centre pixel meets the XY plane at the view centre, (2,
    // 3).
    doc.ViewPreset(vpXYtop, false);
    const TPaneRect pr = pers.Pane();
    doc.MouseMove(0, pr.left + pr.Width() / 2, pr.top + pr.Height() / 2, false);
    t = doc.Readout();
    ASSERT_TRUE(t.valid);
    EXPECT_EQ(t.x, "2.000000");
    EXPECT_EQ(t.y, "3.000000");
    // A tiny negative value prints without a minus sign.
    EXPECT_EQ(TSurfaceManager::FormatCoordinate(-0.0000001), "0.000000");
    EXPECT_EQ(TSurfaceManager::FormatCoordinate(-1.5), "-1.500000");
}

TEST(SurfaceWorkPlane, AutomaticChoiceFollowsTheCamera) {
    TSurfaceManager doc;
    doc.SetClientSize(800, 600);
    TSurface& pers = doc.PerspectiveView();
    EXPECT_TRUE(doc.AutoWorkPlane());
    struct TCase {
        TViewPreset preset;
        TVec3 normalAxis;
    };
    // The absolute dot product lets the normal point either way along the expected axis.
    for (const TCase& c : {TCase{vpXYtop, {0, 0, 1}}, TCase{vpXZleft, {1, 0, 0}}, TCase{vpYZface, {0, 1, 0}}}) {
        doc.ViewPreset(c.preset, false);
        const TViewPlane p = doc.WorkPlane(pers);
        EXPECT_NEAR(std::fabs(Dot(p.Normal, c.normalAxis)), 1, 1e-5) << int(c.preset);
    }
    // A fixed kind turns the automatic choice off, so a top view still uses the XZ plane.
    doc.SetWorkPlaneKind(wpXZ);
    EXPECT_FALSE(doc.AutoWorkPlane());
    doc.ViewPreset(vpXYtop, false);
    EXPECT_NEAR(std::fabs(doc.WorkPlane(pers).Normal.y), 1, 1e-5);
    // Orthographic views always use their own plane.
    EXPECT_NEAR(std::fabs(doc.WorkPlane(doc.PaneView(2)).Normal.x), 1, 1e-5);
    // In screen mode the plane faces the camera, so its normal is parallel to the sight direction.
    doc.SetWorkPlaneKind(wpScreen);
    const TVec3 sight = pers.SightDirection();
    EXPECT_NEAR(std::fabs(Dot(doc.WorkPlane(pers).Normal, sight)), 1, 1e-5);
    doc.SetWorkPlaneKind(wpAuto);
    EXPECT_TRUE(doc.AutoWorkPlane());
}

TEST(SurfaceManager, ActiveElementSkipsHiddenLockedAndDeletedMeshes) {
    TSurfaceManager doc;
    EXPECT_EQ(doc.ActiveElement(), nullptr);
    TMeshObj* hidden = doc.Scene().NewObject("hidden");
    TMeshObj* locked = doc.Scene().NewObject("locked");
    TMeshObj* deleted = doc.Scene().NewObject("deleted");
    TMeshObj* wanted = doc.Scene().NewObject("wanted");
    hidden->SetVisible(false);
    locked->SetLocked(true);
    deleted->SetDeleted(true);
    // Hidden, locked and deleted meshes are skipped. After unlocking, "locked" wins over "wanted",
    // so the first eligible mesh in scene order is chosen.
    EXPECT_EQ(doc.ActiveElement(), wanted);
    locked->SetLocked(false);
    EXPECT_EQ(doc.ActiveElement(), locked);
    doc.SetActivePart(wanted);
    // "wanted" is an element, not a part under the active element, so it is not taken as the
    // active part.
    EXPECT_EQ(doc.ActivePart(), nullptr) << "a part counts only under the active element";

    doc.WindowNumber = 7;
    // Without a file name, the caption is "Untitled-" followed by the window number.
    EXPECT_EQ(doc.Caption(), "Untitled-7");
    doc.FileName = "/models/a.lmx";
    EXPECT_EQ(doc.Caption(), "/models/a.lmx");
    doc.SetOptions(TSurfaceOptions{true, false, 1});
    // The history limit is clamped: 1 becomes 2 and 1000 becomes 100.
    EXPECT_EQ(doc.History.MaxBlocks(), 2);
    doc.SetOptions(TSurfaceOptions{true, false, 1000});
    EXPECT_EQ(doc.History.MaxBlocks(), 100);
}
