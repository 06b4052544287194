#include "app/viewcamera.h"

#include <algorithm>
#include <cmath>

#include "geometry/vecmath.h"

namespace {

// Model axes (z up) to display axes (y up).
TVec3 Display(const TVec3& p) { return {p.x, p.z, -p.y}; }

T3DMatrix FromRows(const TVec3& right, const TVec3& up, const TVec3& toward) {
    T3DMatrix m;
    m.SetIdentity();
    const TVec3 rows[3] = {right, up, toward};
    for (int r = 0; r < 3; ++r) {
        m.m[r * 4 + 0] = rows[r].x;
        m.m[r * 4 + 1] = rows[r].y;
        m.m[r * 4 + 2] = rows[r].z;
    }
    m.UpdateInverse();
    return m;
}

// The model direction along which an orthographic view's screen x (a) or screen y (b) grows.
TVec3 OrthoAxis(int viewType, bool screenX) {
    // a and b of the orthographic table, for types 1..6 (8..13 repeat them).
    static const int kAxes[6][2] = {{0, 1}, {1, 2}, {0, 2}, {1, 0}, {2, 1}, {2, 0}};
    const int t = (viewType >= 8 ? viewType - 7 : viewType) - 1;
    const int axis = kAxes[std::clamp(t, 0, 5)][screenX ? 0 : 1];
    TVec3 v{};
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = 1;
    return v;
}

// Row i of the renderer's rotation for a perspective camera. The camera turns (-dx, dz, dy) of a
// model offset; the renderer turns the display offset (dx, dz, -dy): a half turn about the display
// y axis apart, so row . (dx, dz, -dy) = camera row . (-dx, dz, dy) gives the row below.
TVec3 CameraRow(const TSurface& view, int i) {
    const T3DMatrix& r = view.Camera.Rotation();
    return TVec3{-r.m[i * 4 + 0], r.m[i * 4 + 1], -r.m[i * 4 + 2]};
}

} // namespace

void ApplySurfaceCamera(const TSurface& view, const TSceneExtent& extent, TLGLViewPort& viewport) {
    const TPaneRect& pane = view.Pane();
    viewport.SetPane({pane.left, pane.top, pane.right, pane.bottom});
    const TVec3 target = Display(view.Centre.pos);
    // How far the scene reaches from the view's centre.
    const float reach = Length(Subtract(extent.centre, view.Centre.pos)) + std::max(extent.radius, 1e-3f);
    constexpr double kNumerator = 1 << 20;
    viewport.SetScaleNumerator(int(kNumerator));
    if (!view.IsPerspective() || view.OrthoProjection) {
        TVec3 right, up;
        double scale;
        if (!view.IsPerspective()) {
            // Screen x grows with sign x times a, screen y (downwards) with sign y times b.
            right = Display(ScaleVector(OrthoAxis(view.ViewType(), true), float(view.Sign(0))));
            up = Display(ScaleVector(OrthoAxis(view.ViewType(), false), float(-view.Sign(1))));
            scale = view.Scale();
        } else {
            // A perspective camera drawn flat: its own frame, the width it shows at the centre.
            right = CameraRow(view, 0);
            up = CameraRow(view, 1);
            scale = view.Zoom() > 0 ? pane.Width() / view.Zoom() : 1;
        }
        const TVec3 toward = Cross(right, up);
        viewport.SetCameraRotation(FromRows(right, up, toward));
        // The eye stands just outside the scene; the clip range holds the scene and the fog of
        // wire drawing fades across it.
        const double distance = 1.05 * reach + 1;
        viewport.SetCameraPlacement(target, kNumerator / std::max(scale, 1e-9), TVec3{}, distance);
        viewport.SetOrthographic(true);
        viewport.SetFieldOfView(view.ViewAngle());
        viewport.SetClipRange(distance + 1.05 * reach, std::max(0.1, distance - 1.05 * reach));
        return;
    }
    viewport.SetCameraRotation(FromRows(CameraRow(view, 0), CameraRow(view, 1), CameraRow(view, 2)));
    const double eye = view.Camera.EyeDistance();
    viewport.SetCameraPlacement(target, 1, TVec3{}, eye);
    viewport.SetOrthographic(false);
    // The camera's field of view spans the pane's width (and its zoom narrows it); the renderer's
    // spans the height.
    const double w = std::max(pane.Width(), 1), h = std::max(pane.Height(), 1);
    const double zoom = view.Camera.Zoom() > 0 ? view.Camera.Zoom() : 1;
    const double halfWidth = std::tan(view.Camera.FieldOfViewRadians() / 2) / zoom;
    viewport.SetFieldOfView(2 * std::atan(halfWidth * h / w) * 180 / TLumarGLbase::kPi);
    viewport.SetClipRange(eye + 1.05 * reach, std::max(0.1, eye - 1.05 * reach));
}
