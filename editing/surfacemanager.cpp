/*
 * Owns the eight views of a document window, four in XYZ and four in UV, and maps four of them
 * onto the panes of the current layout. Camera moves from Pan, ZoomBy, Orbit and the presets end
 * in CameraChanged. CameraChanged updates the view, spreads its centre and zoom across its set as
 * the options say, and can push the perspective camera onto a bounded undo list. Mouse calls fill
 * a per-view state that Readout turns into coordinates on the work plane. StoreViewState and
 * LoadViewState move the XYZ cameras and seven stored slots to and from Settings, and history-host
 * calls are passed on to WindowHost when it is set.
 */
#include "editing/surfacemanager.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "geometry/element.h"
#include "geometry/errors.h"
#include "geometry/meshobj.h"
#include "geometry/vecmath.h"

namespace {
// Key("Vx.", 2) gives "Vx.2"; every document-record key is built this way.
std::string Key(const char* name, int n) { return std::string(name) + std::to_string(n); }

// A missing or wrongly typed key throws EDataError, which falls back like a non-finite value does,
// so loading never stops on one bad entry.
float ReadFloat(const TSavableData& s, const std::string& key, float fallback) {
    try {
        const double v = s.GetFloat(key);
        return std::isfinite(v) ? float(v) : fallback;
    } catch (const EDataError&) {
        return fallback;
    }
}

// Accepts a key stored either as a boolean or as an integer (any non-zero value is true). A key
// that is neither reads as false.
bool ReadFlag(const TSavableData& s, const std::string& key) {
    try {
        return s.GetBool(key);
    } catch (const EDataError&) {
    }
    try {
        return s.GetInt(key) != 0;
    } catch (const EDataError&) {
        return false;
    }
}

// fmod keeps the sign of its first argument, so negatives are moved up by one turn: -30 gives 330
// and 725 gives 5.
float WrapAngle(float a) {
    float r = std::fmod(a, 360.0f);
    if (r < 0) r += 360.0f;
    return r;
}

// Horizontal and vertical angles of the presets.
constexpr float kPresets[6][2] = {{0, 90}, {0, -90}, {-90, 0}, {90, 0}, {0, 0}, {180, 0}};
} // namespace

TSurfaceManager::TSurfaceManager(const TSurfaceOptions& options) : layouts_(DefaultLayouts()) {
    // Views are indexed space * 4 + kind, so index 0 is the XYZ perspective view and index 4 is
    // the UV perspective view.
    for (int space = 0; space < 2; ++space)
        for (int kind = 0; kind < 4; ++kind)
            views_[size_t(space * 4 + kind)] = std::make_unique<TSurface>(TSurfaceKind(kind), TSurfaceSpace(space));
    History.SetHost(this);
    // SetOptions runs before AssignPanes, and the camera history is seeded last. Its one entry is
    // the start camera, so there is nothing to undo at first.
    SetOptions(options);
    AssignPanes();
    ResetCameraHistory();
}

TSurfaceManager::~TSurfaceManager() {
    // The history's records go with the scene (base class); none may call back into the views.
    History.Clear();
    History.SetHost(nullptr);
}

std::string TSurfaceManager::Caption() const {
    if (!FileName.empty()) return FileName;
    return "Untitled-" + std::to_string(WindowNumber);
}

void TSurfaceManager::SetOptions(const TSurfaceOptions& options) {
    options_ = options;
    // The undo depth is clamped to 2..100 before it reaches the history, so 0 becomes 2 and 500
    // becomes 100.
    options_.undoDepth = std::clamp(options.undoDepth, 2, 100);
    History.SetMaxBlocks(options_.undoDepth);
}

// ---------------------------------------------------------------------------------------------
// Panes and layouts

void TSurfaceManager::AssignPanes() {
    const TSurfaceLayout& l = Layout();
    // Pane p always shows the view of kind p; the layout only picks its space. Under lvPersAndUV,
    // for example, pane 0 shows the XYZ perspective view and pane 2 shows the UV YZ view.
    for (int p = 0; p < 4; ++p) panes_[size_t(p)] = &View(PaneSpace(l.views, p), p);
    ApplyGeometry();
}

void TSurfaceManager::ApplyGeometry() {
    geometry_ = ComputePaneGeometry(Layout(), partitioned_, clientWidth_, clientHeight_);
    // All eight views are hidden first, so a view that has just lost its pane no longer counts as
    // visible. Hidden views keep their old pane rectangle.
    for (auto& v : views_) v->Visible = false;
    for (size_t p = 0; p < 4; ++p) {
        TSurface& v = *panes_[p];
        v.Visible = geometry_.shown[p];
        if (v.Visible) v.SetPane(geometry_.views[p]);
    }
}

void TSurfaceManager::SetActivePane(int pane) {
    if (pane < 0 || pane > 3) return;
    activePane_ = pane;
    // While one pane is shown alone, choosing another pane makes that pane the one shown.
    if (!partitioned_) {
        layouts_[size_t(layoutIndex_)].alonePane = pane;
        ApplyGeometry();
    }
}

int TSurfaceManager::PaneAt(int x, int y) const {
    // Only drawing areas are tested, so label strips, splitters and hidden panes give -1.
    for (int p = 0; p < 4; ++p)
        if (geometry_.shown[size_t(p)] && geometry_.views[size_t(p)].Contains(x, y)) return p;
    return -1;
}

void TSurfaceManager::SetLayout(int index) {
    if (index < 0 || index >= kLayoutCount) return;
    layoutIndex_ = index;
    TSurfaceLayout& l = layouts_[size_t(index)];
    // The partition state follows the layout's stored alonePane, so each layout remembers whether
    // it was maximised.
    partitioned_ = l.alonePane < 0;
    if (!partitioned_) activePane_ = l.alonePane;
    AssignPanes();
}

void TSurfaceManager::ToggleLarge() {
    TSurfaceLayout& l = layouts_[size_t(layoutIndex_)];
    if (partitioned_) {
        l.alonePane = activePane_;
        partitioned_ = false;
    } else {
        // A layout made to show one pane (actPersOnly) opens out as the four-pane layout does.
        if (layoutIndex_ == lyPersOnly) {
            // lyPersOnly keeps its own alonePane of 0, so selecting it again later shows a single
            // pane once more.
            layoutIndex_ = ly4Figure;
            layouts_[ly4Figure].alonePane = -1;
        } else {
            l.alonePane = -1;
        }
        partitioned_ = true;
    }
    AssignPanes();
}

void TSurfaceManager::SetClientSize(int width, int height) {
    clientWidth_ = std::max(width, 0);
    clientHeight_ = std::max(height, 0);
    ApplyGeometry();
}

void TSurfaceManager::MoveSplitter(int splitter, int position, bool linked) {
    if (splitter < 0 || splitter > 3 || !partitioned_) return;
    // Splitters 0 and 1 are vertical, so they are measured against the width; splitters 2 and 3
    // against the height.
    const int extent = splitter < 2 ? clientWidth_ : clientHeight_;
    if (extent <= 0) return;
    TSurfaceLayout& l = layouts_[size_t(layoutIndex_)];
    // The position is stored as a fraction, so it scales with later resizes. Position 300 in a
    // width of 1000 stores 0.3.
    const double f = std::clamp(double(position) / extent, 0.0, 1.0);
    l.fractions[size_t(splitter)] = f;
    // splitter ^ 1 pairs 0 with 1 and 2 with 3, the two splitters of the same direction.
    if (linked) l.fractions[size_t(splitter ^ 1)] = f;
    // Linking compares snapped positions, so two fractions that fall in the same 8-pixel step
    // count as linked.
    l.rowsLinked = SplitterPosition(l.fractions[0], clientWidth_) == SplitterPosition(l.fractions[1], clientWidth_);
    l.columnsLinked =
        SplitterPosition(l.fractions[2], clientHeight_) == SplitterPosition(l.fractions[3], clientHeight_);
    ApplyGeometry();
}

// ---------------------------------------------------------------------------------------------
// Cameras

void TSurfaceManager::SyncFrom(TSurface& view) {
    // base selects the set the view belongs to: 0 for XYZ, 4 for UV.
    const int base = view.Space() == ssUV ? 4 : 0;
    TSurface& pers = *views_[size_t(base)];
    if (options_.syncPersCenter) {
        // One centre for the set: the perspective's target, or the centre an orthographic view
        // just moved to.
        const TVec3 centre = view.Centre.pos;
        for (int k = 0; k < 4; ++k) {
            TSurface& v = *views_[size_t(base + k)];
            if (&v == &view) continue;
            if (&view == &pers && !v.Orthographic()) continue; // other perspective views keep theirs
            v.Centre.pos = centre;
            v.Update();
        }
    }
    // Zoom spreads only from an orthographic-kind view, and only to the other orthographic views
    // among kinds 1 to 3 of the same set.
    if (options_.syncZoom && view.Orthographic() && view.Kind() != skPerspective) {
        for (int k = 1; k < 4; ++k) {
            TSurface& v = *views_[size_t(base + k)];
            if (&v == &view || !v.Orthographic()) continue;
            v.SetZoom(view.Zoom());
        }
    }
}

void TSurfaceManager::CameraChanged(TSurface& view, bool record) {
    // Update runs first so the projection matches the new placement before other views copy from
    // it.
    view.Update();
    SyncFrom(view);
    // Passing record false lets a continuous drag change the camera without filling the undo list;
    // a final call with true records it.
    if (record) RecordCamera();
}

void TSurfaceManager::Pan(TSurface& view, int dxPixels, int dyPixels, bool record) {
    // The centre moves against the drag, so the scene follows the mouse.
    if (view.IsPerspective()) {
        const float s = view.Camera.FocalScale();
        if (s > 0) {
            const TVec3 eye = view.Camera.EyePosition();
            // The unit-ish directions through the pixel right of the centre and the pixel below it
            // differ from the central direction by about one pixel's angle.
            const TVec3 right = view.Camera.ViewDirection(TScreenPoint{view.ScreenCentre.x + 1, view.ScreenCentre.y},
                                                          view.ScreenCentre);
            const TVec3 down = view.Camera.ViewDirection(TScreenPoint{view.ScreenCentre.x, view.ScreenCentre.y + 1},
                                                         view.ScreenCentre);
            const TVec3 ahead = view.Camera.ViewDirection(view.ScreenCentre, view.ScreenCentre);
            const float dist = Length(Subtract(view.Centre.pos, eye));
            // Directions one pixel apart at the centre's distance, so a pixel of drag moves the
            // centre by a pixel's width there.
            const TVec3 ux = ScaleVector(Subtract(right, ahead), dist);
            const TVec3 uy = ScaleVector(Subtract(down, ahead), dist);
            view.Centre.pos = Subtract(view.Centre.pos, Add(ScaleVector(ux, float(dxPixels)), ScaleVector(uy, float(dyPixels))));
        }
    } else if (view.Scale() > 0) {
        const float s = view.Scale();
        // These pick the same screen axes as KindAxes: XY moves x and y, YZ moves y and z, and XZ
        // moves x and z.
        const int a = view.ViewType() == 2 ? 1 : 0;
        const int b = view.ViewType() == 1 ? 1 : 2;
        view.Centre.pos[a] -= float(dxPixels * view.Sign(0)) / s;
        view.Centre.pos[b] -= float(dyPixels * view.Sign(1)) / s;
    }
    CameraChanged(view, record);
}

void TSurfaceManager::ZoomBy(TSurface& view, double factor, bool record) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    // The zoom is the model width shown, so a factor of 2 shows twice as much and zooms out.
    view.SetZoom(float(view.Zoom() * factor));
    CameraChanged(view, record);
}

void TSurfaceManager::Orbit(TSurface& view, float dHorizontal, float dVertical, bool record) {
    view.HorizontalAngle = WrapAngle(view.HorizontalAngle + dHorizontal);
    view.VerticalAngle = WrapAngle(view.VerticalAngle + dVertical);
    CameraChanged(view, record);
}

// A wheel step of 120 gives s = 24 and a factor of 1.1875. A step of -120 gives 1 / 1.1875, about
// 0.842, so opposite steps cancel.
double TSurfaceManager::WheelZoomFactor(int step) {
    const double s = step / 5.0;
    return s > 0 ? 1 + s / 128 : 1 / (1 - s / 128);
}

void TSurfaceManager::ViewPreset(TViewPreset preset, bool orthographic) {
    if (preset < 0 || preset > 5) return;
    TSurface& p = PerspectiveView();
    p.HorizontalAngle = kPresets[preset][0];
    p.VerticalAngle = kPresets[preset][1];
    p.Roll = 0;
    p.OrthoProjection = orthographic;
    // Presets always record, so each one can be undone.
    CameraChanged(p, true);
}

void TSurfaceManager::FlipPane(int pane) {
    // Only panes 1 to 3 can be flipped or switched to perspective; pane 0 is left as it is.
    // Flipping neither syncs nor records.
    if (pane < 1 || pane > 3) return;
    TSurface& v = PaneView(pane);
    v.SetFlipped(!v.Flipped());
    v.Update();
}

void TSurfaceManager::TogglePanePerspective(int pane) {
    if (pane < 1 || pane > 3) return;
    TSurface& v = PaneView(pane);
    v.SetPerspective(!v.IsPerspective());
}

void TSurfaceManager::RecordCamera() {
    // Only the camera of PerspectiveView is kept in the history.
    const TSurfaceCamera c = PerspectiveView().CameraState();
    if (cameraIndex_ >= 0 && cameraHistory_[size_t(cameraIndex_)] == c) return;
    // A new entry drops every redo entry: with 5 entries and index 2, the list is cut to 3 before
    // the push.
    cameraHistory_.resize(size_t(cameraIndex_ + 1));
    cameraHistory_.push_back(c);
    // A long session does not grow the list without end.
    constexpr size_t kMaxEntries = 256;
    // Past 256 entries the oldest is erased, and the index is reset to the last entry.
    if (cameraHistory_.size() > kMaxEntries) cameraHistory_.erase(cameraHistory_.begin());
    cameraIndex_ = int(cameraHistory_.size()) - 1;
}

void TSurfaceManager::ResetCameraHistory() {
    cameraHistory_.assign(1, PerspectiveView().CameraState());
    cameraIndex_ = 0;
}

bool TSurfaceManager::CanViewUndo() const {
    // At index 0 an undo is still possible if the live camera differs from entry 0, because
    // ViewUndo records that camera first.
    return cameraIndex_ > 0 || (cameraIndex_ == 0 && !cameraHistory_.empty() &&
                                !(cameraHistory_[0] == views_[0]->CameraState()));
}

bool TSurfaceManager::CanViewRedo() const { return cameraIndex_ + 1 < int(cameraHistory_.size()); }

void TSurfaceManager::ApplyHistoryCamera(const TSurfaceCamera& camera) {
    TSurface& p = PerspectiveView();
    p.SetCameraState(camera);
    // Orthographic XYZ views take the restored centre when centres are synced or when the
    // perspective view is drawn orthographically.
    if (options_.syncPersCenter || p.Orthographic()) {
        for (int k = 1; k < 4; ++k) {
            TSurface& v = View(ssXYZ, k);
            if (!v.Orthographic()) continue;
            v.Centre.pos = camera.centre;
            v.Update();
        }
    }
}

bool TSurfaceManager::ViewUndo() {
    // A camera moved without being recorded is kept, so that Redo can come back to it.
    const TSurfaceCamera now = PerspectiveView().CameraState();
    // RecordCamera moves the index to the new last entry, so the step back then returns to the
    // camera before the unrecorded move.
    if (cameraIndex_ >= 0 && !(cameraHistory_[size_t(cameraIndex_)] == now)) RecordCamera();
    if (cameraIndex_ <= 0) return false;
    --cameraIndex_;
    ApplyHistoryCamera(cameraHistory_[size_t(cameraIndex_)]);
    return true;
}

bool TSurfaceManager::ViewRedo() {
    if (!CanViewRedo()) return false;
    ++cameraIndex_;
    ApplyHistoryCamera(cameraHistory_[size_t(cameraIndex_)]);
    return true;
}

bool TSurfaceManager::CameraStored(int slot) const { return slot >= 0 && slot < 7 && stored_[size_t(slot)]; }

void TSurfaceManager::StoreCamera(int slot) {
    if (slot < 0 || slot >= 7) return;
    stored_[size_t(slot)] = PerspectiveView().CameraState();
}

bool TSurfaceManager::RestoreCamera(int slot) {
    if (!CameraStored(slot)) return false;
    TSurface& p = PerspectiveView();
    p.SetCameraState(*stored_[size_t(slot)]);
    CameraChanged(p, true);
    return true;
}

void TSurfaceManager::ReleaseCamera(int slot) {
    if (slot >= 0 && slot < 7) stored_[size_t(slot)].reset();
}

// ---------------------------------------------------------------------------------------------
// Work plane

void TSurfaceManager::SetWorkPlaneKind(TWorkPlaneKind kind) {
    // Kinds outside wpScreen..wpScreenFixed are ignored. wpAuto only sets the flag, so
    // workPlaneKind_ keeps the kind used when auto is switched off.
    if (kind < wpScreen || kind > wpScreenFixed) return;
    if (kind == wpAuto) {
        autoWorkPlane_ = true;
        return;
    }
    autoWorkPlane_ = false;
    workPlaneKind_ = kind;
}

TViewPlane TSurfaceManager::WorkPlane(const TSurface& view) const {
    const TVec3 c = view.Centre.pos;
    auto axisPlane = [&](int kind) {
        switch (kind) {
        case wpYZ:
            // Each axis plane passes through the view centre and is spanned by the two axes the
            // kind names.
            return TViewPlane::Through(c, Add(c, TVec3(0, 0, 1)), Add(c, TVec3(0, 1, 0)));
        case wpXZ:
            return TViewPlane::Through(c, Add(c, TVec3(1, 0, 0)), Add(c, TVec3(0, 0, 1)));
        default:
            return TViewPlane::Through(c, Add(c, TVec3(1, 0, 0)), Add(c, TVec3(0, 1, 0)));
        }
    };
    // Orthographic views always work in the plane of their own view type through their centre,
    // whatever kind is chosen.
    if (!view.IsPerspective()) return axisPlane(view.ViewType());
    int kind = workPlaneKind_;
    if (autoWorkPlane_) {
        // The axis plane that faces the camera most directly.
        const TVec3 d = view.SightDirection();
        const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        // For sight (0.3, -0.9, 0.3), ay is largest, so the plane is XZ. Ties favour XY, then YZ.
        kind = az >= ax && az >= ay ? wpXY : ax >= ay ? wpYZ : wpXZ;
    }
    if (kind == wpXY || kind == wpYZ || kind == wpXZ) return axisPlane(kind);
    TVec3 normal = view.SightDirection();
    // wpPolygon uses the stored polygon normal when it is non-zero; otherwise, like the other
    // kinds, it faces the sight direction.
    if (kind == wpPolygon && polygonNormal_ && Length(*polygonNormal_) > 0) normal = Normalize(*polygonNormal_);
    TViewPlane plane;
    plane.Normal = normal;
    // D is chosen so that Normal·c + D = 0, the form RayPlane solves against.
    plane.D = -Dot(normal, c);
    plane.Origin = c;
    return plane;
}

// ---------------------------------------------------------------------------------------------
// Read-out

std::optional<TVec3> TSurfaceManager::PointUnderMouse(int pane) const {
    if (pane < 0 || pane > 3) return std::nullopt;
    const TSurface& v = *panes_[size_t(pane)];
    // No point is given for a hidden view, or for a view the mouse is not over.
    if (!v.Visible || !v.Mouse.inside) return std::nullopt;
    return v.PointOnPlane(v.Mouse.position, WorkPlane(v));
}

void TSurfaceManager::MouseMove(int pane, int x, int y, bool leftHeld) {
    if (pane < 0 || pane > 3) return;
    // Moving into another pane clears the previous pane's inside flag, so only one view reports
    // the mouse.
    if (mousePane_ >= 0 && mousePane_ != pane) panes_[size_t(mousePane_)]->Mouse.inside = false;
    mousePane_ = pane;
    TSurface& v = *panes_[size_t(pane)];
    v.Mouse.inside = true;
    // Window client coordinates become drawing-area coordinates, the form PointOnPlane expects.
    v.Mouse.position = TScreenPoint{x - v.Pane().left, y - v.Pane().top};
    // The press state lasts only while the button is held; any move without it clears the press
    // point.
    if (!leftHeld) {
        v.Mouse.leftHeld = false;
        v.Mouse.pressPoint.reset();
    }
}

void TSurfaceManager::MouseDown(int pane, int x, int y) {
    MouseMove(pane, x, y, true);
    // The index is masked to 0..3. PointUnderMouse still checks the unmasked pane and gives
    // nothing when it is out of range.
    TSurface& v = *panes_[size_t(pane & 3)];
    v.Mouse.leftHeld = true;
    // The press point stays empty when the ray misses the work plane, and then Readout shows no
    // differences.
    v.Mouse.pressPoint = PointUnderMouse(pane);
}

void TSurfaceManager::MouseUp(int pane, int x, int y) { MouseMove(pane, x, y, false); }

void TSurfaceManager::MouseLeave(int pane) {
    if (pane < 0 || pane > 3) return;
    panes_[size_t(pane)]->Mouse.inside = false;
    if (mousePane_ == pane) mousePane_ = -1;
}

std::string TSurfaceManager::FormatCoordinate(double v) {
    char buf[64];
    // Six fixed decimals: 1.5 gives "1.500000".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return "0.000000";
    std::string s(buf, r.ptr);
    // A tiny negative value such as -1e-7 rounds to "-0.000000", which is shown as "0.000000".
    if (s == "-0.000000") s = "0.000000";
    return s;
}

TCoordinateReadout TSurfaceManager::Readout() const {
    TCoordinateReadout r;
    // With mousePane_ at -1, PointUnderMouse gives nothing and the read-out stays invalid with
    // empty fields.
    auto p = PointUnderMouse(mousePane_);
    if (!p) return r;
    r.valid = true;
    const TSurface& v = *panes_[size_t(mousePane_)];
    std::string* fields[3] = {&r.x, &r.y, &r.z};
    for (int i = 0; i < 3; ++i) {
        *fields[i] = FormatCoordinate((*p)[i]);
        // While dragging, each field also shows the change since the press, such as
        // "3.000000(1.000000)".
        if (v.Mouse.leftHeld && v.Mouse.pressPoint) {
            fields[i]->push_back('(');
            fields[i]->append(FormatCoordinate((*p)[i] - (*v.Mouse.pressPoint)[i]));
            fields[i]->push_back(')');
        }
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Active element

TMeshObj* TSurfaceManager::ActiveElement() const {
    // Scene() is reached through a non-const reference, hence the cast.
    TSurfaceManager& self = const_cast<TSurfaceManager&>(*this);
    for (TElement* e : self.Scene().Elements()) {
        auto* m = dynamic_cast<TMeshObj*>(e);
        // The first top-level mesh in scene order that is visible, not deleted and not locked
        // counts as active.
        if (m && !m->Parent() && m->Visible() && !m->Deleted() && !m->IsLocked()) return m;
    }
    return nullptr;
}

TElement* TSurfaceManager::ActivePart() const {
    // The stored part counts only while it is still a direct child of the current active element.
    if (!activePart_) return nullptr;
    TMeshObj* active = ActiveElement();
    if (!active) return nullptr;
    for (TElement* c : active->Children())
        if (c == activePart_) return activePart_;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Document record

void TSurfaceManager::StoreViewState() {
    for (int n = 0; n < 4; ++n) {
        const TSurface& v = View(ssXYZ, n);
        const TSurfaceCamera c = v.CameraState();
        Settings.Set(Key("Vx.", n), TVariant(double(c.horizontal)));
        Settings.Set(Key("Hy.", n), TVariant(double(c.vertical)));
        Settings.Set(Key("Rz.", n), TVariant(double(c.distance)));
        Settings.Set(Key("Roll.", n), TVariant(double(c.roll)));
        Settings.Set(Key("ViewCenter.x.", n), TVariant(double(c.centre.x)));
        Settings.Set(Key("ViewCenter.y.", n), TVariant(double(c.centre.y)));
        Settings.Set(Key("ViewCenter.z.", n), TVariant(double(c.centre.z)));
        // The ViewAngle key holds the zoom for orthographic views 1 to 3 and the field of view
        // otherwise; LoadViewState reads it back the same way.
        Settings.Set(Key("ViewAngle", n), TVariant(double(c.orthographic && n != 0 ? c.zoom : c.viewAngle)));
        Settings.Set(Key("Ortho", n), TVariant(int64_t(c.orthographic ? 1 : 0)));
        Settings.Set(Key("Light.x.", n), TVariant(double(v.Light.x)));
        Settings.Set(Key("Light.y.", n), TVariant(double(v.Light.y)));
        Settings.Set(Key("Light.z.", n), TVariant(double(v.Light.z)));
    }
    for (int n = 0; n < 7; ++n) {
        const auto& s = stored_[size_t(n)];
        // An empty slot writes a placeholder camera with angles, roll and distance 0 and with zoom
        // and field of view 30.
        const TSurfaceCamera c = s ? *s : TSurfaceCamera{0, 0, 0, 0, 30, 30, {}, false};
        // Written as a boolean from now on.
        Settings.Define(Key("ViewStock.", n), TVariant(bool(s)));
        Settings.Set(Key("ViewStockVx.", n), TVariant(double(c.horizontal)));
        Settings.Set(Key("ViewStockHy.", n), TVariant(double(c.vertical)));
        Settings.Set(Key("ViewStockRz.", n), TVariant(double(c.distance)));
        Settings.Set(Key("ViewStockRoll.", n), TVariant(double(c.roll)));
        Settings.Set(Key("ViewStockCenter.x.", n), TVariant(double(c.centre.x)));
        Settings.Set(Key("ViewStockCenter.y.", n), TVariant(double(c.centre.y)));
        Settings.Set(Key("ViewStockCenter.z.", n), TVariant(double(c.centre.z)));
        Settings.Set(Key("ViewStockAngle", n), TVariant(double(c.viewAngle)));
        Settings.Set(Key("ViewStockOrtho", n), TVariant(int64_t(c.orthographic ? 1 : 0)));
    }
}

void TSurfaceManager::LoadViewState() {
    for (int n = 0; n < 4; ++n) {
        TSurface& v = View(ssXYZ, n);
        // Starting from the current state keeps whatever the record does not carry, such as view
        // 0's orthographic zoom.
        TSurfaceCamera c = v.CameraState();
        const float h = ReadFloat(Settings, Key("Vx.", n), 0), vert = ReadFloat(Settings, Key("Hy.", n), 0);
        const float dist = ReadFloat(Settings, Key("Rz.", n), 0), roll = ReadFloat(Settings, Key("Roll.", n), 0);
        const TVec3 centre(ReadFloat(Settings, Key("ViewCenter.x.", n), 0),
                           ReadFloat(Settings, Key("ViewCenter.y.", n), 0),
                           ReadFloat(Settings, Key("ViewCenter.z.", n), 0));
        const float angle = ReadFloat(Settings, Key("ViewAngle", n), 30);
        const bool ortho = ReadFlag(Settings, Key("Ortho", n));
        v.Light = TVec3(ReadFloat(Settings, Key("Light.x.", n), 0), ReadFloat(Settings, Key("Light.y.", n), 0),
                        ReadFloat(Settings, Key("Light.z.", n), 1));
        // A record that no window ever wrote (every camera key at its start value) leaves the
        // view at its own start placement.
        if (h == 0 && vert == 0 && dist == 0 && roll == 0 && centre == TVec3() && angle == 30 && !ortho) continue;
        c.horizontal = h;
        c.vertical = vert;
        c.roll = roll;
        // A stored distance of 0 or less keeps the view's current distance.
        if (dist > 0) c.distance = dist;
        c.centre = centre;
        c.orthographic = ortho;
        if (ortho && n != 0) c.zoom = angle;
        else c.viewAngle = angle;
        // SetCameraState checks the values again and calls Update.
        v.SetCameraState(c);
    }
    for (int n = 0; n < 7; ++n) {
        // A slot whose flag is false or missing is cleared, whatever else the record holds for it.
        if (!ReadFlag(Settings, Key("ViewStock.", n))) {
            stored_[size_t(n)].reset();
            continue;
        }
        TSurfaceCamera c;
        c.horizontal = ReadFloat(Settings, Key("ViewStockVx.", n), 0);
        c.vertical = ReadFloat(Settings, Key("ViewStockHy.", n), 0);
        // The fallback of 200 matches the TSurfaceCamera default distance.
        c.distance = ReadFloat(Settings, Key("ViewStockRz.", n), 200);
        c.roll = ReadFloat(Settings, Key("ViewStockRoll.", n), 0);
        c.centre = TVec3(ReadFloat(Settings, Key("ViewStockCenter.x.", n), 0),
                         ReadFloat(Settings, Key("ViewStockCenter.y.", n), 0),
                         ReadFloat(Settings, Key("ViewStockCenter.z.", n), 0));
        c.orthographic = ReadFlag(Settings, Key("ViewStockOrtho", n));
        c.viewAngle = ReadFloat(Settings, Key("ViewStockAngle", n), 30);
        stored_[size_t(n)] = c;
    }
    // Centres spread from the perspective view, and the history is restarted, so undo cannot go
    // back to a camera from before the load.
    SyncFrom(PerspectiveView());
    ResetCameraHistory();
}

// ---------------------------------------------------------------------------------------------
// History host

void TSurfaceManager::RestartAutoSaveTimer() {
    // OnHistoryPush runs even when no window host is attached.
    if (OnHistoryPush) OnHistoryPush();
    if (WindowHost) WindowHost->RestartAutoSaveTimer();
}
void TSurfaceManager::ReevaluateDeformers() {
    if (WindowHost) WindowHost->ReevaluateDeformers();
}
void TSurfaceManager::RefreshObjectWindow() {
    if (WindowHost) WindowHost->RefreshObjectWindow();
}
void TSurfaceManager::RefreshMaterialWindow() {
    if (WindowHost) WindowHost->RefreshMaterialWindow();
}
void TSurfaceManager::RefreshDebugWindow() {
    if (WindowHost) WindowHost->RefreshDebugWindow();
}
void TSurfaceManager::MeshChanged(TMeshObj& mesh) {
    if (WindowHost) WindowHost->MeshChanged(mesh);
}
bool TSurfaceManager::CaptureToolState(std::vector<uint8_t>& state) {
    // Without a host, no tool state is captured and the call reports false.
    return WindowHost && WindowHost->CaptureToolState(state);
}
void TSurfaceManager::SwapToolState(std::vector<uint8_t>& state) {
    if (WindowHost) WindowHost->SwapToolState(state);
}
