#pragma once
// TModeManager: decides, for each mouse gesture in a view, which tool it belongs to (the main
// tool, or a quick tool reached through a modifier combination, the middle button or the right
// button) and runs the view tools: pan (11), zoom (12) and orbit (13). The selection and editing
// tools join it later. Input arrives as abstract events, so every gesture runs without a window.

#include <array>
#include <cstdint>

class TSurfaceManager;
class TSurface;

// Tool numbers of the tool table.
enum TToolNumber : int {
    tlNone = 0,
    tlMove = 1,
    tlPan = 11,
    tlZoom = 12,
    tlOrbit = 13,
};

// Buttons held, as a bit set.
enum TViewButton : unsigned {
    vbLeft = 1,
    vbRight = 2,
    vbMiddle = 4,
};

// One mouse event over a document window: the pane under the cursor (0 perspective, 1 XY, 2 YZ,
// 3 XZ), the position in the pane's drawing area, the buttons held after the event and the keys.
struct TViewInput {
    int pane = 0;
    int x = 0, y = 0;
    unsigned buttons = 0;
    bool shift = false, ctrl = false, alt = false, space = false;
};

// Quick tools for the modifier combinations ("QuickKey" Key0..Key5): 1 Alt, 2 Alt+Shift,
// 3 Alt+Ctrl, 4 Ctrl+Shift, 5 Space held.
struct TQuickTools {
    std::array<int, 6> keys{0, tlOrbit, 3, 6, 14, tlPan};
    // "Wheel" / "Middle": 0 orbit in the perspective pane and pan in the others, 1 pan everywhere,
    // 2 none.
    int middle = 1;
    // The right-button drag over nothing ("QuickR" entry 2).
    int rightDrag = tlOrbit;
    // "WheelMode" (0 command wheel, 1 zoom, 2 view roll) and "WheelRMode" (with Ctrl or the right
    // button held); "Wheel" direction 1 turns the zoom round.
    int wheelMode = 1, wheelRMode = 2;
    bool wheelInverted = false;
};

class TModeManager {
public:
    explicit TModeManager(TSurfaceManager& doc);

    TQuickTools Quick;
    // The tool the user picked.
    int MainTool = tlNone;
    // The tool of the gesture in progress (tlNone between gestures or for the main tool's
    // selection gestures, which later tools handle).
    int GestureTool() const { return gestureTool_; }

    // Combination code of the keys: Space 5, Alt 1, Alt+Shift 2, Alt+Ctrl 3, Ctrl+Shift 4, else 0.
    static int CombinationCode(const TViewInput& in);
    // The tool a press starts: a combination's quick tool (the Move tool when it equals the main
    // tool), the middle button's tool for the pane (with the right button added, pan becomes orbit
    // in the perspective pane and zoom in the others), else the main tool.
    int ToolForPress(const TViewInput& in) const;

    // Mouse events; true when the view changed and wants a redraw.
    bool Press(const TViewInput& in);
    bool Move(const TViewInput& in);
    bool Release(const TViewInput& in);
    // One wheel step over a pane: delta +-120 per notch.
    bool Wheel(int pane, int delta, bool ctrl, bool rightHeld);

    // Degrees of orbit per view width (and per view height vertically); zoom units per height.
    static constexpr double kOrbitPerView = 720;
    static constexpr double kZoomPerView = 720;
    // A right-button press becomes a drag once the mouse moves this far.
    static constexpr int kDragThreshold = 3;

private:
    TSurface* PaneView(int pane) const;
    void Begin(int tool, const TViewInput& in);
    bool Drag(const TViewInput& in);

    TSurfaceManager& doc_;
    int gestureTool_ = tlNone;
    int pane_ = -1;
    TViewInput press_, last_;
    bool rightPending_ = false;
    // Camera angles when the gesture began (orbit snaps against them).
    float pressHorizontal_ = 0, pressVertical_ = 0;
    bool snapAllowed_ = true;
};
