/*
 * Turns abstract mouse and wheel events over the four panes into view gestures and applies them
 * through the surface manager. Press picks a tool with CombinationCode and ToolForPress and starts
 * a gesture through Begin. A lone right button instead waits in rightPending_ until Move carries
 * it past kDragThreshold. Move hands each later event to Drag, which pans and zooms by the step
 * since the previous event but orbits from the angles captured at the press. Release ends the
 * gesture once every button is up and passes the final camera to CameraChanged, while Wheel acts
 * on its own without any gesture state.
 */
#include "editing/modemanager.h"

#include <cmath>
#include <cstdlib>

#include "editing/surfacemanager.h"

namespace {

// Reduces any angle into 0..360, since fmod keeps the sign of its input: -30 stays -30 and becomes
// 330, while 725 gives 5.
float Wrap(double degrees) {
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360;
    return float(a);
}

// Rounds to the nearest quarter turn and wraps it: 134 gives 90, 136 gives 180, and 350 rounds to
// 360, which wraps to 0.
float SnapTo90(float degrees) { return Wrap(std::round(degrees / 90.0) * 90.0); }

} // namespace

TModeManager::TModeManager(TSurfaceManager& doc) : doc_(doc) {}

int TModeManager::CombinationCode(const TViewInput& in) {
    // Space wins over every modifier, and each pair requires the third key up, so Alt+Shift+Ctrl,
    // Ctrl alone and Shift alone all give 0.
    if (in.space) return 5;
    if (in.alt && !in.shift && !in.ctrl) return 1;
    if (in.alt && in.shift && !in.ctrl) return 2;
    if (in.alt && in.ctrl && !in.shift) return 3;
    if (in.ctrl && in.shift && !in.alt) return 4;
    return 0;
}

int TModeManager::ToolForPress(const TViewInput& in) const {
    const int code = CombinationCode(in);
    const bool right = in.buttons & vbRight, middle = in.buttons & vbMiddle;
    // A combination picks its quick tool from keys[1..5] only while the right button is up; with
    // it held, the press falls through to the middle-button or main-tool rules.
    if (code != 0 && !right) {
        const int tool = Quick.keys[size_t(code)];
        return tool == MainTool ? int(tlMove) : tool;
    }
    if (middle) {
        // Quick.middle 1 pans everywhere, 0 orbits in pane 0 and pans elsewhere, and any other
        // value gives tlNone.
        int tool = Quick.middle == 1 ? int(tlPan) : Quick.middle == 0 ? (in.pane == 0 ? int(tlOrbit) : int(tlPan)) : int(tlNone);
        // Adding the right button to the middle one turns pan into orbit in pane 0 or zoom
        // elsewhere, and turns orbit into pan; for example, middle 1 over pane 2 with both buttons
        // gives zoom.
        if (right && tool != tlNone) tool = tool == tlPan ? (in.pane == 0 ? int(tlOrbit) : int(tlZoom)) : int(tlPan);
        return tool;
    }
    return MainTool;
}

TSurface* TModeManager::PaneView(int pane) const {
    // Only panes 0..3 have a view, so the -1 that pane_ holds between gestures yields null.
    if (pane < 0 || pane > 3) return nullptr;
    return &doc_.PaneView(pane);
}

void TModeManager::Begin(int tool, const TViewInput& in) {
    gestureTool_ = tool;
    pane_ = in.pane;
    // press_ anchors orbit's absolute angles and the right-drag threshold, while last_ is the base
    // for pan and zoom steps.
    press_ = last_ = in;
    const int code = CombinationCode(in);
    // Codes 2 and 4 already include Shift, so a gesture begun with Alt+Shift or Ctrl+Shift never
    // snaps, whereas Shift pressed later during another gesture does.
    snapAllowed_ = code != 2 && code != 4;
    if (TSurface* v = PaneView(in.pane)) {
        pressHorizontal_ = v->HorizontalAngle;
        pressVertical_ = v->VerticalAngle;
    }
}

bool TModeManager::Press(const TViewInput& in) {
    // While a gesture or a pending right press is active, further presses never start a fresh
    // gesture; only middle plus right restarts it, resetting press_ and last_ to this event.
    if (gestureTool_ != tlNone || rightPending_) {
        // A second button joining a gesture: the middle and right buttons together switch tool.
        if ((in.buttons & vbMiddle) && (in.buttons & vbRight)) Begin(ToolForPress(in), in);
        return false;
    }
    if ((in.buttons & ~unsigned(vbRight)) == 0 && (in.buttons & vbRight) && CombinationCode(in) == 0) {
        // The right button alone: a click or, once it moves, the right-drag tool.
        rightPending_ = true;
        press_ = last_ = in;
        pane_ = in.pane;
        return false;
    }
    const int tool = ToolForPress(in);
    // Other tools, such as Move or the main tool's selection, leave gestureTool_ at tlNone, so
    // Move ignores their drags.
    if (tool == tlPan || tool == tlZoom || tool == tlOrbit) Begin(tool, in);
    return false;
}

bool TModeManager::Move(const TViewInput& in) {
    if (rightPending_) {
        // The distance is measured in Manhattan steps: a press at (10,10) and an event at (11,11)
        // give 2 and stay a click, while (12,11) gives 3 and starts the drag.
        if (std::abs(in.x - press_.x) + std::abs(in.y - press_.y) < kDragThreshold) return false;
        rightPending_ = false;
        // Begin starts from the press rather than this event, so Drag at once applies the whole
        // move since the press.
        const TViewInput start = press_;
        Begin(Quick.rightDrag, start);
    }
    if (gestureTool_ == tlNone) return false;
    return Drag(in);
}

bool TModeManager::Drag(const TViewInput& in) {
    TSurface* view = PaneView(pane_);
    if (!view) return false;
    // Pan and zoom use only the step since the previous event.
    const int dx = in.x - last_.x, dy = in.y - last_.y;
    bool changed = false;
    switch (gestureTool_) {
    case tlPan:
        if (dx || dy) doc_.Pan(*view, dx, dy, false), changed = true;
        break;
    case tlZoom:
        if (dy && view->Pane().Height() > 0) {
            // The wheel's rule over a continuous step: a drag over the whole height is 720 units.
            const double units = kZoomPerView * dy / view->Pane().Height();
            doc_.ZoomBy(*view, TSurfaceManager::WheelZoomFactor(int(std::lround(units * 1.0))), false);
            changed = true;
        }
        break;
    case tlOrbit: {
        // Orbit does nothing outside a perspective view or on an empty pane, but last_ still
        // advances below.
        if (!view->IsPerspective() || view->Pane().Width() <= 0 || view->Pane().Height() <= 0) break;
        // The angle comes from the press each time, so rounding does not build up: moving 100
        // pixels right on a 400-wide pane adds 180 degrees to pressHorizontal_.
        double h = pressHorizontal_ + kOrbitPerView * (in.x - press_.x) / view->Pane().Width();
        double v = pressVertical_ + kOrbitPerView * (in.y - press_.y) / view->Pane().Height();
        float nh = Wrap(h), nv = Wrap(v);
        if (in.shift && snapAllowed_) nh = SnapTo90(nh), nv = SnapTo90(nv);
        if (nh != view->HorizontalAngle || nv != view->VerticalAngle) {
            // Orbit takes differences from the view's current angles, so only the change since the
            // last event is applied.
            doc_.Orbit(*view, nh - view->HorizontalAngle, nv - view->VerticalAngle, false);
            changed = true;
        }
        break;
    }
    default: break;
    }
    // This is updated even when nothing changed, so the next pan or zoom step never repeats an
    // earlier offset.
    last_ = in;
    return changed;
}

bool TModeManager::Release(const TViewInput& in) {
    // Any release cancels a pending right press, so a right click that never moved starts no
    // gesture.
    rightPending_ = false;
    if (gestureTool_ == tlNone) return false;
    // The gesture ends when its buttons are all up; the camera history takes the end state.
    if (in.buttons != 0) return false;
    // Quick.rightDrag may name a tool other than these three, and such a gesture ends without a
    // camera update and returns false.
    const bool viewTool = gestureTool_ == tlPan || gestureTool_ == tlZoom || gestureTool_ == tlOrbit;
    // The view is looked up before pane_ is reset, since PaneView(-1) would return null.
    TSurface* view = PaneView(pane_);
    gestureTool_ = tlNone;
    pane_ = -1;
    if (viewTool && view) doc_.CameraChanged(*view, true);
    return viewTool;
}

bool TModeManager::Wheel(int pane, int delta, bool ctrl, bool rightHeld) {
    TSurface* view = PaneView(pane);
    if (!view || delta == 0) return false;
    // Only the sign of delta counts, so a delta of 240 still makes a single step.
    const int step = delta > 0 ? 120 : -120;
    const int mode = ctrl || rightHeld ? Quick.wheelRMode : Quick.wheelMode;
    switch (mode) {
    case 1:
        doc_.ZoomBy(*view, TSurfaceManager::WheelZoomFactor(Quick.wheelInverted ? -step : step));
        return true;
    case 2:
        if (view->IsPerspective()) {
            // Each notch turns the angle by 24 degrees, and a positive delta lowers it: 10 becomes
            // -14 and wraps to 346.
            view->VerticalAngle = Wrap(view->VerticalAngle - step / 5.0);
            doc_.CameraChanged(*view);
        }
        // This reports true even when a non-perspective view left the angle unchanged.
        return true;
    // Mode 0 and any unknown mode do nothing here and report false.
    default: return false;
    }
}
