/*
 * Tests how the mode manager turns presses, drags, releases and wheel turns on a document's panes
 * into quick tools and camera changes. The fixture sizes the document's client area before each
 * test and builds the mode manager over that document. Inputs come from At and go through Press,
 * Move and Release in that order, with GestureTool read between steps. Wheel is called on its own
 * with a pane index and a delta.
 */
#include "editing/modemanager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "editing/surfacemanager.h"

namespace {

class ModeManagerTest : public ::testing::Test {
protected:
    // The client area must be sized first: the orbit test divides pixel offsets by the pane width
    // and height.
    void SetUp() override { doc.SetClientSize(800, 600); }

    // Only pane, position and buttons are set here; the modifier flags keep their TViewInput
    // defaults, and the caller sets shift, ctrl, alt or space.
    TViewInput At(int pane, int x, int y, unsigned buttons) const {
        TViewInput in;
        in.pane = pane;
        in.x = x;
        in.y = y;
        in.buttons = buttons;
        return in;
    }

    TSurfaceManager doc;
    // Declared after doc so it is built with a reference to a document that already exists.
    TModeManager modes{doc};
};

} // namespace

TEST_F(ModeManagerTest, PressesPickTheirQuickTools) {
    // The field middle is written to Quick.middle before each press to pick one of the two
    // middle-button schemes. A want of tlNone means the press keeps the main tool instead of a
    // quick one.
    struct Case {
        const char* what;
        int pane;
        unsigned buttons;
        bool shift, ctrl, alt, space;
        int middle;
        int want;
    } cases[] = {
        {"plain left press: the main tool", 0, vbLeft, false, false, false, false, 1, tlNone},
        {"Alt + left orbits", 1, vbLeft, false, false, true, false, 1, tlOrbit},
        {"Space + left pans", 2, vbLeft, false, false, false, true, 1, tlPan},
        {"middle pans everywhere (choice 1)", 0, vbMiddle, false, false, false, false, 1, tlPan},
        {"middle and right: orbit in the perspective pane", 0, vbMiddle | vbRight, false, false, false, false, 1, tlOrbit},
        {"middle and right: zoom in the XY pane", 1, vbMiddle | vbRight, false, false, false, false, 1, tlZoom},
        {"choice 0: middle orbits in perspective", 0, vbMiddle, false, false, false, false, 0, tlOrbit},
        {"choice 0: middle pans in XY", 1, vbMiddle, false, false, false, false, 0, tlPan},
        {"choice 0: middle and right zoom in XY", 1, vbMiddle | vbRight, false, false, false, false, 0, tlZoom},
    };
    for (const Case& c : cases) {
        modes.Quick.middle = c.middle;
        TViewInput in = At(c.pane, 10, 10, c.buttons);
        in.shift = c.shift, in.ctrl = c.ctrl, in.alt = c.alt, in.space = c.space;
        EXPECT_EQ(modes.ToolForPress(in), c.want) << c.what;
    }
    // A quick tool equal to the main tool gives Move instead.
    modes.MainTool = tlOrbit;
    // MainTool is now tlOrbit, so Alt+left would pick the main tool again, and the expected answer
    // is tlMove.
    TViewInput alt = At(0, 0, 0, vbLeft);
    alt.alt = true;
    EXPECT_EQ(modes.ToolForPress(alt), tlMove);
}

TEST_F(ModeManagerTest, AltDragOrbitsSevenHundredTwentyDegreesPerViewAndRecordsOnce) {
    TSurface& pers = doc.PaneView(0);
    const float h0 = pers.HorizontalAngle, v0 = pers.VerticalAngle;
    const int width = pers.Pane().Width(), height = pers.Pane().Height();
    ASSERT_GT(width, 0);
    const int historyBefore = doc.CameraHistoryCount();
    TViewInput in = At(0, 10, 10, vbLeft);
    in.alt = true;
    modes.Press(in);
    EXPECT_EQ(modes.GestureTool(), tlOrbit);
    // At 720 degrees per pane width, width / 8 pixels is 90 degrees; at 720 per pane height,
    // height / 16 pixels is 45 degrees.
    in.x += width / 8; // 90 degrees
    in.y += height / 16; // 45 degrees
    EXPECT_TRUE(modes.Move(in));
    // The expected angle uses the same integer division as the move and wraps with fmod, because
    // angles stay in 0..360.
    EXPECT_NEAR(pers.HorizontalAngle, std::fmod(h0 + 720.0 * (width / 8) / width, 360.0), 0.01);
    EXPECT_NEAR(pers.VerticalAngle, std::fmod(v0 + 720.0 * (height / 16) / height, 360.0), 0.01);
    // Shift snaps to quarter turns; Alt+Shift is its own combination and does not snap.
    in.shift = true, in.alt = false;
    modes.Move(in);
    EXPECT_EQ(std::fmod(pers.HorizontalAngle, 90.0f), 0.0f);
    in.buttons = 0;
    modes.Release(in);
    EXPECT_EQ(modes.GestureTool(), tlNone);
    // The count is read before the press, so two moves and a release must add exactly one step.
    EXPECT_EQ(doc.CameraHistoryCount(), historyBefore + 1) << "one camera step per gesture";
}

TEST_F(ModeManagerTest, PanInAnOrthographicPaneMovesEveryCentreWithTheSyncRule) {
    TSurface& xy = doc.PaneView(1);
    const TVec3 before = xy.Centre.pos;
    // The drag is 40 pixels to the right in the XY pane, with no vertical change.
    modes.Press(At(1, 100, 100, vbMiddle));
    modes.Move(At(1, 140, 100, vbMiddle));
    modes.Release(At(1, 140, 100, 0));
    EXPECT_NE(xy.Centre.pos.x, before.x) << "the XY view follows the drag";
    // "SyncPersCenter": the other views of the set take the same centre.
    for (int pane : {0, 2, 3}) {
        EXPECT_FLOAT_EQ(doc.PaneView(pane).Centre.pos.x, xy.Centre.pos.x) << pane;
        EXPECT_FLOAT_EQ(doc.PaneView(pane).Centre.pos.y, xy.Centre.pos.y) << pane;
    }
}

// A one-pixel move still counts as a click, while a 30-pixel move starts the orbit.
TEST_F(ModeManagerTest, RightDragOrbitsOnlyOnceItMovesAndWheelZoomsBySteps) {
    TSurface& pers = doc.PaneView(0);
    const float h0 = pers.HorizontalAngle;
    modes.Press(At(0, 50, 50, vbRight));
    modes.Move(At(0, 51, 50, vbRight));
    EXPECT_EQ(modes.GestureTool(), tlNone) << "a click until it moves";
    modes.Move(At(0, 80, 50, vbRight));
    EXPECT_EQ(modes.GestureTool(), tlOrbit);
    EXPECT_NE(pers.HorizontalAngle, h0);
    modes.Release(At(0, 80, 50, 0));

    TSurface& xz = doc.PaneView(3);
    const float zoom = xz.Zoom();
    // In an orthographic pane, one wheel step of 120 multiplies Zoom by 1.1875.
    EXPECT_TRUE(modes.Wheel(3, 120, false, false));
    EXPECT_NEAR(xz.Zoom(), zoom * 1.1875f, 1e-3f);
    // The test expects this -240 turn to bring the zoom back exactly to its start value.
    EXPECT_TRUE(modes.Wheel(3, -240, false, false));
    EXPECT_NEAR(xz.Zoom(), zoom, 1e-3f) << "a step down undoes a step up";
    const float distance = pers.Distance;
    // In the perspective pane the wheel scales Distance instead of Zoom.
    modes.Wheel(0, 120, false, false);
    EXPECT_NEAR(pers.Distance, distance * 1.1875f, 1e-3f);
    // With the wheel inverted, the same +120 turn divides the distance, which undoes the previous
    // step.
    modes.Quick.wheelInverted = true;
    modes.Wheel(0, 120, false, false);
    EXPECT_NEAR(pers.Distance, distance, 1e-3f);
}
