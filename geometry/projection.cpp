#include "geometry/projection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "geometry/property.h"
#include "geometry/recordlist.h"
#include "geometry/vecmath.h"

namespace {

// The camera converts its angle with the full-precision pi, unlike the matrix code.
constexpr double kDegToRadExact = std::numbers::pi / 180.0;
const double kTan15 = std::tan(15.0 * kDegToRadExact);

constexpr float kMinFieldOfView = 0.1f;
// Perspective depths are stored as fixed point with 16 fraction bits; the distance is limited so
// that the result fits an int.
constexpr double kMaxDepthDistance = 32767.0;
constexpr double kDepthScale = 65536.0;

struct TDouble3 {
    double x, y, z;
};

bool FitsInt(int64_t v) {
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// A double stored as float: finite values beyond the float range become infinities (a plain
// conversion of such a value is undefined), NaN stays NaN.
float ToFloat(double v) {
    if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Rounded and limited to the int range; NaN gives 0.
int RoundSaturated(double v) {
    int r = 0;
    if (RoundNearestEven(v, &r)) return r;
    if (std::isnan(v)) return 0;
    return v > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
}

int SaturatedAdd(int a, int b) {
    int64_t s = int64_t(a) + b;
    return int(std::clamp<int64_t>(s, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Screen axes of the orthographic types: the model axis (0 x, 1 y, 2 z) giving a, b and c.
struct TOrthoAxes {
    int a, b, c;
};

// Types 1..6 and 8..13 share the rows; perspective types have none.
bool OrthoAxes(uint8_t type, TOrthoAxes* axes) {
    static constexpr TOrthoAxes kRows[6] = {{0, 1, 2}, {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}, {2, 0, 1}};
    if (type == 0 || type == 7 || type > 13) return false;
    *axes = kRows[(type - 1) % 7];
    return true;
}

// The model axis an orthographic type looks along (0 x, 1 y, 2 z); the perspective types count as z.
int ViewAxis(uint8_t type) {
    static constexpr int8_t kAxis[14] = {2, 2, 0, 1, 2, 0, 1, 2, 2, 0, 1, 2, 0, 1};
    return type < 14 ? kAxis[type] : 2;
}

} // namespace

// ---- TViewPlane ----

TViewPlane TViewPlane::Through(const TVec3& p, const TVec3& q, const TVec3& r) {
    const double ux = double(q.x) - p.x, uy = double(q.y) - p.y, uz = double(q.z) - p.z;
    const double vx = double(r.x) - p.x, vy = double(r.y) - p.y, vz = double(r.z) - p.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    // Nearly collinear points would divide by almost nothing; their normal is kept short instead.
    const double len = std::sqrt(std::max(nx * nx + ny * ny + nz * nz, 0.001));
    TViewPlane plane;
    plane.Normal = TVec3(ToFloat(nx / len), ToFloat(ny / len), ToFloat(nz / len));
    plane.Origin = p;
    plane.D = -Dot(plane.Normal, p);
    const double ulen = std::sqrt(ux * ux + uy * uy + uz * uz);
    plane.AxisU = ulen > 0 ? TVec3(ToFloat(ux / ulen), ToFloat(uy / ulen), ToFloat(uz / ulen)) : TVec3();
    plane.AxisV = Normalize(Cross(plane.Normal, plane.AxisU));
    return plane;
}

void TViewPlane::MoveThrough(const TVec3& point) {
    Origin = point;
    D = -Dot(Normal, point);
}

TVec3 TViewPlane::ClosestPoint(const TVec3& point) const {
    const double dist =
        double(Normal.x) * point.x + double(Normal.y) * point.y + double(Normal.z) * point.z + D;
    return TVec3(ToFloat(point.x - dist * Normal.x), ToFloat(point.y - dist * Normal.y),
                 ToFloat(point.z - dist * Normal.z));
}

// ---- TVector ----

TVector::TVector() {
    SetFieldOfView(30);
    Place(0, 0, 0, 200, TVec3());
    ResetDepthRange();
}

void TVector::SetFieldOfView(float degrees) {
    if (std::isinf(degrees)) return;
    if (!(degrees >= kMinFieldOfView)) degrees = kMinFieldOfView; // also NaN
    fov_ = degrees;
    const double radians = degrees * kDegToRadExact;
    fovRadians_ = ToFloat(radians);
    angleRatio_ = ToFloat(std::tan(radians / 2) / kTan15);
    UpdateDerived();
}

void TVector::SetDistance(float d) {
    if (!(d > 0) || std::isinf(d)) return;
    viewDistance_ = d;
    UpdateDerived();
}

void TVector::SetZoom(float z) {
    if (!(z > 0) || std::isinf(z)) return;
    zoom_ = z;
    UpdateDerived();
}

void TVector::SetPixelWidth(int w) {
    pixelWidth_ = w;
    UpdateDerived();
}

void TVector::SetPixelHeight(int h) {
    pixelHeight_ = h;
}

// Eye distance and focal scale follow from the view distance, the field of view, the viewport
// width and the zoom; they are refreshed whenever one of these changes.
void TVector::UpdateDerived() {
    eyeDistance_ = ToFloat(double(viewDistance_) / angleRatio_);
    const double halfWidth = std::tan(double(fovRadians_) / 2) * eyeDistance_;
    focalScale_ = ToFloat(double(pixelWidth_) / (2 * halfWidth) * zoom_);
}

void TVector::Place(float a, float b, float c, float distance, const TVec3& target) {
    angles_ = TVec3(a, b, c);
    target_ = target;
    rotation_.SetIdentity();
    rotation_.SetRotation(a, b, c);
    rotation_.UpdateInverse();
    SetDistance(distance);
}

void TVector::ResetDepthRange() {
    nearest_ = 0;
    farthest_ = -1;
}

// The camera frame: a model offset d from the target enters the rotation as (-dx, dz, dy); the eye
// sits on the frame's +z axis at the eye distance, screen x runs along the frame's x and screen up
// along its y.
TProjectStatus TVector::ProjectPosition(const TVec3& pos, TViewCoord& view, TElementFlags& flags,
                                        float& distance, TScreenPoint centre) {
    auto fail = [&] {
        view = TViewCoord{};
        flags.Clear(efBehindCamera);
        flags.Clear(efProjected);
        return psFailed;
    };
    distance = 0;
    const double ux = -(double(pos.x) - target_.x);
    const double uy = double(pos.z) - target_.z;
    const double uz = double(pos.y) - target_.y;
    const float* m = rotation_.m;
    const double vx = m[0] * ux + m[1] * uy + m[2] * uz + m[3];
    const double vy = m[4] * ux + m[5] * uy + m[6] * uz + m[7];
    const double vz = m[8] * ux + m[9] * uy + m[10] * uz + m[11];
    const double rd = eyeDistance_ - vz;
    if (!std::isfinite(vx) || !std::isfinite(vy) || !std::isfinite(rd) || std::fabs(rd) > FLT_MAX)
        return fail();

    // The distance is kept in single precision, and the depth and scale below use that value, so
    // that the stored view coordinates and distance agree exactly.
    const float r = float(rd);
    distance = r;
    if (r <= 0) {
        flags.Set(efBehindCamera);
        view = TViewCoord{centre.x, centre.y, 0};
        return psBehindCamera;
    }
    flags.Clear(efBehindCamera);
    const double k = double(eyeDistance_) / r * focalScale_;
    int px = 0, py = 0, depth = 0;
    if (!RoundNearestEven(k * vx, &px) || !RoundNearestEven(k * vy, &py) ||
        !RoundNearestEven(std::min(double(r), kMaxDepthDistance) * kDepthScale, &depth))
        return fail();
    const int64_t sx = int64_t(centre.x) + px, sy = int64_t(centre.y) - py;
    if (!FitsInt(sx) || !FitsInt(sy)) return fail();
    view = TViewCoord{int(sx), int(sy), depth};
    flags.Set(efProjected);
    if (farthest_ < 0) {
        nearest_ = farthest_ = r;
    } else {
        nearest_ = std::min(nearest_, r);
        farthest_ = std::max(farthest_, r);
    }
    return psOk;
}

TProjectStatus TVector::ProjectPoint(TPoint& point, TScreenPoint centre, float* perspectiveDistance) {
    float distance = 0;
    const TProjectStatus status = ProjectPosition(point.pos, point.view, point.flags, distance, centre);
    if (perspectiveDistance) *perspectiveDistance = distance;
    return status;
}

TProjectStatus TVector::ProjectVertex(TDynamicVecPoint& list, int i, TScreenPoint centre) {
    TVertex& v = list.Items(i);
    TVertexWork& w = list.Work(i);
    return ProjectPosition(v.Position, w.View, v.Flags, w.PerspectiveDistance, centre);
}

namespace {

// Camera-frame vector to a model-space offset: the inverse rotation, then (-x, z, y) back to the
// model's axes.
TDouble3 CameraToModel(const T3DMatrix& rotation, double x, double y, double z) {
    const float* inv = rotation.inv;
    const double ux = inv[0] * x + inv[1] * y + inv[2] * z;
    const double uy = inv[4] * x + inv[5] * y + inv[6] * z;
    const double uz = inv[8] * x + inv[9] * y + inv[10] * z;
    return {-ux, uz, uy};
}

} // namespace

TVec3 TVector::Unproject(TScreenPoint pixel, float perspectiveDistance, TScreenPoint centre) const {
    const double r = perspectiveDistance;
    const double k = double(eyeDistance_) / r * focalScale_;
    double x = 0, y = 0;
    if (std::isfinite(k) && k != 0) {
        x = (double(pixel.x) - centre.x) / k;
        y = (double(centre.y) - pixel.y) / k;
        if (!std::isfinite(x) || !std::isfinite(y)) x = y = 0;
    }
    const TDouble3 d = CameraToModel(rotation_, x, y, double(eyeDistance_) - r);
    return TVec3(ToFloat(target_.x + d.x), ToFloat(target_.y + d.y), ToFloat(target_.z + d.z));
}

TVec3 TVector::ViewDirection(TScreenPoint pixel, TScreenPoint centre) const {
    // A pixel offset p is the camera-frame point p * r / (eye distance * focal scale) at distance
    // r, so every such point lies on the ray from the eye along (px / s, py / s, -1).
    const double s = double(eyeDistance_) * focalScale_;
    double x = 0, y = 0;
    if (std::isfinite(s) && s != 0) {
        x = (double(pixel.x) - centre.x) / s;
        y = (double(centre.y) - pixel.y) / s;
    }
    const double len = std::sqrt(x * x + y * y + 1);
    const TDouble3 d = CameraToModel(rotation_, x / len, y / len, -1 / len);
    return TVec3(float(d.x), float(d.y), float(d.z));
}

TVec3 TVector::EyePosition() const {
    const TDouble3 d = CameraToModel(rotation_, 0, 0, eyeDistance_);
    return TVec3(ToFloat(target_.x + d.x), ToFloat(target_.y + d.y), ToFloat(target_.z + d.z));
}

// ---- TProjection ----

TProjection::TProjection() {
    SetViewType(0);
    PlaceCamera();
}

void TProjection::SetViewType(uint8_t type) {
    if (type > 13) return;
    viewType_ = type;
    ApplySigns();
    const TVec3 o(0, 0, 0), ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);
    switch (ViewAxis(type)) {
    case 0:
        viewPlane_ = TViewPlane::Through(o, ez, ey);
        break;
    case 1:
        viewPlane_ = TViewPlane::Through(o, ex, ez);
        break;
    default:
        viewPlane_ = TViewPlane::Through(o, ex, ey);
        break;
    }
}

void TProjection::ApplySigns() {
    const int h = handedness_;
    int x = 1, y = 1, depth = 1;
    if (!IsPerspective()) {
        switch (ViewAxis(viewType_)) {
        case 0:
            x = h, y = -1, depth = -h;
            break;
        case 1:
            x = -h, y = -1, depth = -h;
            break;
        default:
            x = h, y = 1, depth = -h;
            break;
        }
    }
    signs_[0] = x;
    signs_[1] = y;
    signs_[2] = depth;
}

void TProjection::SetHandedness(int h) {
    handedness_ = h < 0 ? -1 : 1;
    ApplySigns();
}

void TProjection::SetPixelWidth(int w) {
    pixelWidth_ = w;
    scale_ = modelWidth_ == 0 ? 0 : ToFloat(double(w) / modelWidth_);
}

void TProjection::SetModelWidth(float m) {
    modelWidth_ = m == 0 ? 1 : m;
    scale_ = ToFloat(double(pixelWidth_) / modelWidth_);
}

void TProjection::PlaceCamera() {
    Camera.Place(Roll, VerticalAngle, -HorizontalAngle, Distance, Centre.pos);
}

TProjectedPoint TProjection::ProjectOrthographic(const TVec3& pos, TScreenPoint centre) const {
    TOrthoAxes axes;
    if (!OrthoAxes(viewType_, &axes)) return TProjectedPoint{0, 0, 0, psFailed};
    const double d[3] = {double(pos.x) - Centre.pos.x, double(pos.y) - Centre.pos.y,
                         double(pos.z) - Centre.pos.z};
    const double depth = signs_[2] * double(pos[axes.c]);
    int a = 0, b = 0;
    if (!RoundNearestEven(scale_ * d[axes.a], &a) || !RoundNearestEven(scale_ * d[axes.b], &b) ||
        !std::isfinite(depth))
        return TProjectedPoint{0, 0, 0, psFailed};
    const int64_t x = int64_t(a) * signs_[0] + centre.x, y = int64_t(b) * signs_[1] + centre.y;
    if (!FitsInt(x) || !FitsInt(y)) return TProjectedPoint{0, 0, 0, psFailed};
    return TProjectedPoint{int(x), int(y), depth, psOk};
}

TProjectedPoint TProjection::Project(const TPoint& point, TScreenPoint centre) {
    if (!IsPerspective()) return ProjectOrthographic(point.pos, centre);
    if (!Force && point.flags.Has(efProjected)) {
        if (point.flags.Has(efBehindCamera)) return TProjectedPoint{-1, -1, 0, psBehindCamera};
        return TProjectedPoint{point.view.x, point.view.y, double(point.view.z), psOk};
    }
    TPoint copy = point;
    switch (Camera.ProjectPoint(copy, centre)) {
    case psOk:
        return TProjectedPoint{copy.view.x, copy.view.y, double(copy.view.z), psOk};
    case psBehindCamera:
        return TProjectedPoint{-1, -1, 0, psBehindCamera};
    default:
        return TProjectedPoint{0, 0, 0, psFailed};
    }
}

TProjectStatus TProjection::ProjectInto(const TPoint& point, TPoint& out, TScreenPoint centre) {
    const TProjectedPoint p = Project(point, centre);
    int depth = 0;
    if (p.status == psFailed || !RoundNearestEven(p.depth, &depth)) {
        out.view = TViewCoord{};
        return psFailed;
    }
    out.view = TViewCoord{p.x, p.y, depth};
    return p.status;
}

TProjectStatus TProjection::ProjectVertex(TDynamicVecPoint& list, int i, TScreenPoint centre) {
    TVertex& v = list.Items(i);
    if (IsPerspective()) {
        if (!Force && v.Flags.Has(efProjected)) return v.Flags.Has(efBehindCamera) ? psBehindCamera : psOk;
        return Camera.ProjectVertex(list, i, centre);
    }
    // The coordinates written here belong to this orthographic view, not to the camera.
    v.Flags.Clear(efProjected);
    v.Flags.Clear(efBehindCamera);
    TVertexWork& w = list.Work(i);
    const TProjectedPoint p = ProjectOrthographic(v.Position, centre);
    int depth = 0;
    if (p.status == psFailed || !RoundNearestEven(p.depth, &depth)) {
        w.View = TViewCoord{};
        return psFailed;
    }
    w.View = TViewCoord{p.x, p.y, depth};
    return psOk;
}

TViewRect TProjection::ProjectBox(const TProperty& bounds, TScreenPoint centre) {
    if (!bounds.Valid) return TViewRect{};
    TViewRect r{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
                std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
    for (int i = 0; i < 8; ++i) {
        TPoint corner;
        corner.pos = bounds.Corner(i);
        const TProjectedPoint p = Project(corner, centre);
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return TViewRect{SaturatedAdd(r.left, -4), SaturatedAdd(r.top, -4), SaturatedAdd(r.right, 4),
                     SaturatedAdd(r.bottom, 4)};
}

TViewRect TProjection::VisibleRectangle(int pixelHeight) {
    TOrthoAxes axes;
    if (!OrthoAxes(viewType_, &axes)) {
        visibleRect_ = TViewRect{};
        return visibleRect_;
    }
    const double ca = Centre.pos[axes.a], cb = Centre.pos[axes.b];
    double halfA = 0, halfB = 0;
    if (std::isfinite(scale_) && scale_ != 0) {
        halfA = signs_[0] * (pixelWidth_ / 2.0) / scale_;
        halfB = signs_[1] * (pixelHeight / 2.0) / scale_;
    }
    const double a0 = ca - halfA, a1 = ca + halfA, b0 = cb - halfB, b1 = cb + halfB;
    visibleRect_ = TViewRect{RoundSaturated(std::min(a0, a1)), RoundSaturated(std::min(b0, b1)),
                             RoundSaturated(std::max(a0, a1)), RoundSaturated(std::max(b0, b1))};
    return visibleRect_;
}
