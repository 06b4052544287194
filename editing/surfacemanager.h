#pragma once
// TSurfaceManager: one open document with its views. It adds to the headless document state the
// eight views (an XYZ set and a UV set of perspective, XY, YZ and XZ), the four panes with their
// layouts, the active pane, the work plane, camera synchronisation, camera history, the seven
// stored cameras, the coordinate read-out and the window caption. The window draws the panes,
// forwards mouse positions and calls CameraChanged after it moves a camera.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/documentstore.h"
#include "editing/surface.h"
#include "editing/surfacelayout.h"

class TMeshObj;

// Work-plane kinds (tags of the work-plane commands).
enum TWorkPlaneKind : int {
    wpScreen = 0,     // actWorkScreen: parallel to the screen
    wpXY = 1,         // actWorkXY
    wpYZ = 2,         // actWorkYZ
    wpXZ = 3,         // actWorkXZ
    wpPolygon = 4,    // actWorkPoly: parallel to the selected polygons
    wpAuto = 5,       // actWorkAuto: XY, YZ or XZ picked from the camera direction
    wpScreenFixed = 6 // actWorkGyakkou: parallel to the screen with view correction
};

// View presets of the perspective view (tags of actXYtop, actXYbottom, actXZleft, axtXZright,
// actYZface, actYZback): horizontal and vertical angles.
enum TViewPreset : int {
    vpXYtop = 0,
    vpXYbottom = 1,
    vpXZleft = 2,
    vpXZright = 3,
    vpYZface = 4,
    vpYZback = 5,
};

// Options the program hands every document (program settings).
struct TSurfaceOptions {
    bool syncPersCenter = true; // "SyncPersCenter": the views share the perspective's centre
    bool syncZoom = false;      // "SyncZoom": the orthographic views share one zoom
    int undoDepth = 30;         // "UndoTime", 2..100
};

// The three fields of the status bar read-out.
struct TCoordinateReadout {
    bool valid = false;
    std::string x, y, z;
};

class TSurfaceManager : public TDocumentState, public IHistoryHost {
public:
    explicit TSurfaceManager(const TSurfaceOptions& options = {});
    ~TSurfaceManager() override;

    // ---- caption
    // The window number ("Untitled-" + number while the document has no file name).
    int WindowNumber = 0;
    std::string Caption() const;

    // ---- options
    const TSurfaceOptions& Options() const { return options_; }
    // Applies new options (the undo depth is clamped to 2..100).
    void SetOptions(const TSurfaceOptions& options);

    // ---- views and panes
    TSurface& View(TSurfaceSpace space, int kind) { return *views_[size_t(space) * 4 + size_t(kind & 3)]; }
    TSurface& PerspectiveView() { return View(ssXYZ, skPerspective); }
    // The view shown in a pane (0 perspective, 1 XY, 2 YZ, 3 XZ) under the current layout.
    TSurface& PaneView(int pane) { return *panes_[size_t(pane & 3)]; }
    int ActivePane() const { return activePane_; }
    TSurface& ActiveView() { return PaneView(activePane_); }
    // act3FigPers .. act3FigXZ: makes the pane active; shown alone when not partitioned.
    void SetActivePane(int pane);
    // The pane whose drawing area holds the client pixel, -1 for none.
    int PaneAt(int x, int y) const;

    // ---- layouts
    int LayoutIndex() const { return layoutIndex_; }
    const TSurfaceLayout& Layout() const { return layouts_[size_t(layoutIndex_)]; }
    TSurfaceLayout& LayoutRecord(int index) { return layouts_[size_t(index)]; }
    bool Partitioned() const { return partitioned_; }
    // The layout commands actPersOnly .. actFigCustom (0..8).
    void SetLayout(int index);
    // act3FigLarge: between the partitioned layout and the active pane alone; the splitters stay.
    void ToggleLarge();
    // Client size of the document window; lays the panes out again.
    void SetClientSize(int width, int height);
    const TPaneGeometry& Geometry() const { return geometry_; }
    // Moves a splitter (0..3, see surfacelayout.h) to a client position; with linked the other
    // splitter of its pair follows. The current layout keeps the new fractions.
    void MoveSplitter(int splitter, int position, bool linked);

    // ---- cameras
    // After the camera of a view changed: applies it, keeps the other views of its set in step
    // ("SyncPersCenter", "SyncZoom") and, with record, adds the perspective view's camera to the
    // camera history.
    void CameraChanged(TSurface& view, bool record = true);
    // Convenience moves for commands and tools; each ends in CameraChanged.
    void Pan(TSurface& view, int dxPixels, int dyPixels, bool record = true);
    void ZoomBy(TSurface& view, double factor, bool record = true);
    void Orbit(TSurface& view, float dHorizontal, float dVertical, bool record = true);
    // One wheel step of the given delta (+-120): 1 + s/128 for s > 0, else 1 / (1 - s/128), with
    // s = step / 5.
    static double WheelZoomFactor(int step);

    // actXYtop ...: the perspective camera to a preset; with orthographic, drawn orthographically.
    void ViewPreset(TViewPreset preset, bool orthographic);
    // actXYFlip, actYZFlip, actXZFlip (pane 1..3).
    void FlipPane(int pane);
    // actXY_pers, actYZ_pers, actXZ_pers (pane 1..3).
    void TogglePanePerspective(int pane);

    // Camera history of the perspective view (actViewUndo, actViewRedo).
    bool CanViewUndo() const;
    bool CanViewRedo() const;
    bool ViewUndo();
    bool ViewRedo();
    void ResetCameraHistory();
    int CameraHistoryCount() const { return int(cameraHistory_.size()); }

    // Stored cameras 0..6 of the view window.
    bool CameraStored(int slot) const;
    void StoreCamera(int slot);
    bool RestoreCamera(int slot);
    void ReleaseCamera(int slot);

    // ---- work plane
    TWorkPlaneKind WorkPlaneKind() const { return workPlaneKind_; }
    bool AutoWorkPlane() const { return autoWorkPlane_; }
    // Kind 5 turns automatic choice on; any other kind turns it off.
    void SetWorkPlaneKind(TWorkPlaneKind kind);
    // The plane kind 4 follows (normal of the selected polygons); until one is given it is the
    // screen plane.
    void SetPolygonPlaneNormal(const TVec3& normal) { polygonNormal_ = normal; }
    // The plane new points go into in a view: orthographic views their own plane, the perspective
    // view the current kind; every plane passes through the view's centre.
    TViewPlane WorkPlane(const TSurface& view) const;

    // ---- coordinate read-out
    // The mouse over a pane (client pixels); buttons: whether the left one is held.
    void MouseMove(int pane, int x, int y, bool leftHeld);
    void MouseDown(int pane, int x, int y);
    void MouseUp(int pane, int x, int y);
    void MouseLeave(int pane);
    // "%f" of X, Y and Z of the point under the cursor on the work plane; while the left button
    // is held "%f(%f)" with the change since the press. Invalid without a point.
    TCoordinateReadout Readout() const;
    // "%f" as the read-out writes it, in the C locale.
    static std::string FormatCoordinate(double v);

    // ---- active element
    // The first top-level, visible, undeleted, unlocked mesh of the scene that is no part of a
    // group.
    TMeshObj* ActiveElement() const;
    // The active part counts only while its parent is the active element.
    TElement* ActivePart() const;
    void SetActivePart(TElement* part) { activePart_ = part; }

    // ---- document record
    void StoreViewState() override;
    void LoadViewState() override;

    // ---- history host: Push restarts the auto-save interval; the rest goes to the window
    std::function<void()> OnHistoryPush;
    IHistoryHost* WindowHost = nullptr;
    void RestartAutoSaveTimer() override;
    void ReevaluateDeformers() override;
    void RefreshObjectWindow() override;
    void RefreshMaterialWindow() override;
    void RefreshDebugWindow() override;
    void MeshChanged(TMeshObj& mesh) override;
    bool CaptureToolState(std::vector<uint8_t>& state) override;
    void SwapToolState(std::vector<uint8_t>& state) override;

    // A reload is in progress (the close asks "restrDocReload").
    bool Reloading = false;

private:
    void AssignPanes();
    void ApplyGeometry();
    void SyncFrom(TSurface& view);
    void RecordCamera();
    void ApplyHistoryCamera(const TSurfaceCamera& camera);
    std::optional<TVec3> PointUnderMouse(int pane) const;

    TSurfaceOptions options_;
    std::array<std::unique_ptr<TSurface>, 8> views_;
    std::array<TSurface*, 4> panes_{};
    std::array<TSurfaceLayout, kLayoutCount> layouts_;
    int layoutIndex_ = ly4Figure;
    bool partitioned_ = true;
    int activePane_ = 0;
    int clientWidth_ = 0, clientHeight_ = 0;
    TPaneGeometry geometry_;

    std::vector<TSurfaceCamera> cameraHistory_;
    int cameraIndex_ = -1;
    std::array<std::optional<TSurfaceCamera>, 7> stored_;

    TWorkPlaneKind workPlaneKind_ = wpXY;
    bool autoWorkPlane_ = true;
    std::optional<TVec3> polygonNormal_;

    int mousePane_ = -1;
    TElement* activePart_ = nullptr;
};
