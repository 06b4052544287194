/*
 * Keeps a TProjection in step with one view's own placement: its kind, its space, its pane, its
 * orthographic zoom and its field of view. Each setter checks its input, stores it and then calls
 * Update. Update pushes the pane size, the screen centre and either the perspective camera or the
 * orthographic model width into the base projection. Code that writes the public placement fields
 * directly must call Update itself. PointOnPlane and SightDirection read the projection back, so
 * they are only correct after Update has run.
 */
#include "editing/surface.h"

#include <algorithm>
#include <cmath>

#include "geometry/vecmath.h"

TSurface::TSurface(TSurfaceKind kind, TSurfaceSpace space)
    : kind_(kind), space_(space), orthoZoom_(space == ssUV ? 1.1f : 40.0f) {
    // The kind value doubles as the projection's view type, so kind 0 starts in perspective and
    // kinds 1 to 3 start in their own orthographic projection.
    SetViewType(kind);
    if (kind == skPerspective) {
        HorizontalAngle = 45;
        VerticalAngle = 20;
        // In perspective this sets Distance, not orthoZoom_. For example, zoom 10 gives Distance =
        // 10 / 0.5359, about 18.66.
        SetZoom(space == ssUV ? 1.1f : 10.0f);
    }
    Update();
}

std::string TSurface::Caption() const {
    static const char* const names[] = {"Perspective", "XY", "YZ", "XZ"};
    std::string s = space_ == ssUV ? "UV " : "";
    s += names[kind_];
    if (kind_ != skPerspective && IsPerspective()) s += " (Persp.)";
    return s;
}

void TSurface::SetPerspective(bool on) {
    if (kind_ == skPerspective) return;
    // Handedness is read before the view type changes and written back after it, so a flipped view
    // stays flipped whatever SetViewType does to it.
    const bool flipped = Flipped();
    SetViewType(on ? 0 : kind_);
    SetFlipped(flipped);
    Update();
}

float TSurface::Zoom() const {
    if (IsPerspective()) return float(Distance * kPerspectiveWidthPerDistance);
    return orthoZoom_;
}

void TSurface::SetZoom(float zoom) {
    if (!(zoom > 0) || !std::isfinite(zoom)) return;
    if (IsPerspective()) Distance = std::max(0.001f, float(zoom / kPerspectiveWidthPerDistance));
    else orthoZoom_ = zoom;
    Update();
}

void TSurface::SetViewAngle(float degrees) {
    if (std::isnan(degrees) || std::isinf(degrees)) return;
    viewAngle_ = std::max(degrees, 0.1f);
    Update();
}

void TSurface::SetPane(const TPaneRect& pane) {
    pane_ = pane;
    Update();
}

void TSurface::Update() {
    const int w = pane_.Width(), h = pane_.Height();
    ScreenCentre = TScreenPoint{w / 2, h / 2};
    SetPixelWidth(w);
    Camera.SetPixelWidth(w);
    Camera.SetPixelHeight(h);
    if (IsPerspective()) {
        Camera.SetFieldOfView(viewAngle_);
        PlaceCamera();
    } else {
        SetModelWidth(orthoZoom_);
    }
}

TSurfaceCamera TSurface::CameraState() const {
    TSurfaceCamera c;
    c.horizontal = HorizontalAngle;
    c.vertical = VerticalAngle;
    c.roll = Roll;
    c.distance = Distance;
    c.zoom = orthoZoom_;
    c.viewAngle = viewAngle_;
    c.centre = Centre.pos;
    c.orthographic = Orthographic();
    return c;
}

void TSurface::SetCameraState(const TSurfaceCamera& c) {
    HorizontalAngle = c.horizontal;
    VerticalAngle = c.vertical;
    Roll = c.roll;
    if (c.distance > 0 && std::isfinite(c.distance)) Distance = std::max(0.001f, c.distance);
    if (c.zoom > 0 && std::isfinite(c.zoom)) orthoZoom_ = c.zoom;
    if (std::isfinite(c.viewAngle)) viewAngle_ = std::max(c.viewAngle, 0.1f);
    Centre.pos = c.centre;
    // The perspective kind never changes its view type; only its OrthoProjection flag follows the
    // stored camera. The other kinds switch between their own type and 0.
    if (kind_ == skPerspective) OrthoProjection = c.orthographic;
    else SetViewType(c.orthographic ? kind_ : 0);
    Update();
}

namespace {
// Screen axes (a, b) and depth axis c of the orthographic kinds, as model axis indices.
struct TAxes {
    int a, b, c;
};
// For type 2 (YZ) the screen axes are y and z and the depth axis is x. For type 3 (XZ) they are x
// and z, with depth y. Every other type, perspective 0 included, gets x and y with depth z.
TAxes KindAxes(uint8_t type) {
    switch (type) {
    case 2:
        return {1, 2, 0};
    case 3:
        return {0, 2, 1};
    default:
        return {0, 1, 2};
    }
}

std::optional<TVec3> RayPlane(const TVec3& origin, const TVec3& dir, const TViewPlane& plane, bool forwardOnly) {
    const float denom = Dot(plane.Normal, dir);
    if (std::fabs(denom) < 1e-12f) return std::nullopt;
    // t solves Normal·(origin + t·dir) + D = 0, so origin + t·dir lies on the plane.
    const float t = -(Dot(plane.Normal, origin) + plane.D) / denom;
    // Forward-only rays reject hits at or behind the origin; a NaN t also fails this test.
    if (forwardOnly && !(t > 0)) return std::nullopt;
    if (!std::isfinite(t)) return std::nullopt;
    return Add(origin, ScaleVector(dir, t));
}
} // namespace

std::optional<TVec3> TSurface::PointOnPlane(TScreenPoint pixel, const TViewPlane& plane) const {
    if (IsPerspective()) {
        if (Camera.PixelWidth() <= 0) return std::nullopt;
        return RayPlane(Camera.EyePosition(), Camera.ViewDirection(pixel, ScreenCentre), plane, true);
    }
    const float s = Scale();
    if (!(s > 0)) return std::nullopt;
    const TAxes ax = KindAxes(ViewType());
    TVec3 base = Centre.pos;
    // The pixel's offset from the screen centre, divided by the scale, gives model units. For
    // example, 10 pixels right at scale 20 with Sign(0) = 1 adds 0.5 along axis a.
    base[ax.a] += float((pixel.x - ScreenCentre.x) * Sign(0)) / s;
    base[ax.b] += float((pixel.y - ScreenCentre.y) * Sign(1)) / s;
    TVec3 dir;
    dir[ax.c] = 1;
    return RayPlane(base, dir, plane, false);
}

TVec3 TSurface::SightDirection() const {
    if (IsPerspective()) return Normalize(Subtract(Camera.Target(), Camera.EyePosition()));
    const TAxes ax = KindAxes(ViewType());
    TVec3 d;
    d[ax.c] = float(-Sign(2));
    return d;
}
