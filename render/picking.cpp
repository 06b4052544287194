#include "render/picking.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/displaymodel.h"
#include "render/lumargl.h"

namespace {

struct TD3 {
    double x = 0, y = 0, z = 0;
};
TD3 D(const TVec3& v) { return {v.x, v.y, v.z}; }
TD3 operator-(const TD3& a, const TD3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const TD3& a, const TD3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TD3 Cross(const TD3& a, const TD3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Projections closer than this (in pixels) count as the same place; the eye distance decides.
constexpr double kSamePlace = 1e-3;

// The point at eye coordinates (ex, ey) on the plane at the given distance in front of the eye.
// The eye transform is e = R (p - target) - (0, 0, distance), so p = target + R^-1 (ex, ey, distance - depth).
TVec3 FromEye(const TLumarGLbase& r, double ex, double ey, double depth) {
    const TVec3 q = r.ViewRotation().TransformByInverse(float(ex), float(ey), float(r.Distance() - depth));
    const TVec3& t = r.CameraTarget();
    return TVec3{t.x + q.x, t.y + q.y, t.z + q.z};
}

// The point on the plane at the given eye distance that projects to (x, y). On such a plane the
// projection is affine in the eye x and y, each screen axis following one of them, so two probes
// a step apart fix it.
bool Unproject(const TLumarGLbase& r, double x, double y, double depth, TVec3* out) {
    const double step = std::max(depth, 1.0);
    const TVec3 o = r.ProjectDisplayPoint(FromEye(r, 0, 0, depth));
    const TVec3 px = r.ProjectDisplayPoint(FromEye(r, step, 0, depth));
    const TVec3 py = r.ProjectDisplayPoint(FromEye(r, 0, step, depth));
    const double dx = double(px.x) - o.x, dy = double(py.y) - o.y;
    if (!(std::fabs(dx) > 1e-9) || !(std::fabs(dy) > 1e-9) || !std::isfinite(dx) || !std::isfinite(dy)) return false;
    *out = FromEye(r, (x - o.x) / dx * step, (y - o.y) / dy * step, depth);
    return std::isfinite(out->x) && std::isfinite(out->y) && std::isfinite(out->z);
}

bool Usable(const T3DModel& model, int face) {
    const TFaceRecord& f = model.Face(face);
    if (f.Deleted() || !model.FaceShown(face) || f.CornerCount < 3 || f.CornerCount > 4) return false;
    const int count = model.Vertices3D().Count();
    for (int c = 0; c < f.CornerCount; ++c)
        if (f.Vertices[c] < 0 || f.Vertices[c] >= count) return false;
    return true;
}

// Projections of the display vertices, made when first asked for.
class TProjections {
public:
    TProjections(const TLumarGLbase& r, const T3DModel& model)
        : renderer_(r), array_(model.Vertices3D()), points_(size_t(array_.Count())), done_(size_t(array_.Count()), 0) {}
    const TVec3& operator()(int v) {
        if (!done_[size_t(v)]) {
            points_[size_t(v)] = renderer_.ProjectDisplayPoint(array_[v].Position);
            done_[size_t(v)] = 1;
        }
        return points_[size_t(v)];
    }

private:
    const TLumarGLbase& renderer_;
    const TVertexArray& array_;
    std::vector<TVec3> points_;
    std::vector<char> done_;
};

bool InClipRange(const TLumarGLbase& r, double depth) { return depth >= r.NearClip() && depth <= r.FarClip(); }

// Nearer on the screen, or at the same place and nearer the eye.
bool Better(double distance, double depth, double bestDistance, double bestDepth) {
    return distance < bestDistance - kSamePlace || (distance <= bestDistance + kSamePlace && depth < bestDepth);
}

} // namespace

TPickRay PickRay(const TLumarGLbase& renderer, double x, double y) {
    TPickRay ray;
    if (!(renderer.FarClip() > renderer.NearClip())) return ray;
    ray.Valid = Unproject(renderer, x, y, renderer.NearClip(), &ray.Near) &&
                Unproject(renderer, x, y, renderer.FarClip(), &ray.Far);
    return ray;
}

TFaceHit PickFace(const TLumarGLbase& renderer, const T3DModel& model, double x, double y) {
    TFaceHit hit;
    const TPickRay ray = PickRay(renderer, x, y);
    if (!ray.Valid) return hit;
    const TD3 origin = D(ray.Near), dir = D(ray.Far) - origin;
    const TVertexArray& array = model.Vertices3D();
    double best = 2; // ray parameter: 0 at the near plane, 1 at the far plane
    for (int f = 0; f < model.FaceCount(); ++f) {
        if (!Usable(model, f)) continue;
        const TFaceRecord& face = model.Face(f);
        for (int tri = 0; tri + 2 < face.CornerCount; ++tri) {
            // Fan triangles (0, 1, 2) and (0, 2, 3), met from either side.
            const TD3 a = D(array[face.Vertices[0]].Position), b = D(array[face.Vertices[tri + 1]].Position),
                      c = D(array[face.Vertices[tri + 2]].Position);
            const TD3 e1 = b - a, e2 = c - a;
            const TD3 p = Cross(dir, e2);
            const double det = Dot(e1, p);
            if (std::fabs(det) < 1e-30) continue;
            const double inv = 1 / det;
            const TD3 s = origin - a;
            const double u = Dot(s, p) * inv;
            if (u < 0 || u > 1) continue;
            const TD3 q = Cross(s, e1);
            const double v = Dot(dir, q) * inv;
            if (v < 0 || u + v > 1) continue;
            const double t = Dot(e2, q) * inv;
            if (t < 0 || t > 1 || t >= best) continue;
            best = t;
            hit.Face = f;
        }
    }
    if (hit.Hit()) {
        hit.Point = TVec3{float(origin.x + best * dir.x), float(origin.y + best * dir.y), float(origin.z + best * dir.z)};
        // The eye distance grows linearly along the ray.
        hit.Depth = float(renderer.NearClip() + best * (renderer.FarClip() - renderer.NearClip()));
    }
    return hit;
}

TVertexHit PickVertex(const TLumarGLbase& renderer, const T3DModel& model, double x, double y, double range) {
    TVertexHit hit;
    TProjections projected(renderer, model);
    double bestDistance = range, bestDepth = 0;
    std::vector<char> seen(size_t(model.Vertices3D().Count()), 0);
    for (int f = 0; f < model.FaceCount(); ++f) {
        if (!Usable(model, f)) continue;
        const TFaceRecord& face = model.Face(f);
        for (int c = 0; c < face.CornerCount; ++c) {
            const int v = face.Vertices[c];
            if (seen[size_t(v)]) continue;
            seen[size_t(v)] = 1;
            const TVec3& p = projected(v);
            if (!InClipRange(renderer, p.z)) continue;
            const double d = std::hypot(p.x - x, p.y - y);
            if (d > range) continue;
            if (!hit.Hit() || Better(d, p.z, bestDistance, bestDepth)) {
                hit.Vertex = v;
                bestDistance = d, bestDepth = p.z;
            }
        }
    }
    if (hit.Hit()) hit.PixelDistance = float(bestDistance), hit.Depth = float(bestDepth);
    return hit;
}

TEdgeHit PickEdge(const TLumarGLbase& renderer, const T3DModel& model, double x, double y, double range) {
    TEdgeHit hit;
    TProjections projected(renderer, model);
    double bestDistance = range, bestDepth = 0;
    for (int f = 0; f < model.FaceCount(); ++f) {
        if (!Usable(model, f)) continue;
        const TFaceRecord& face = model.Face(f);
        for (int side = 0; side < face.CornerCount; ++side) {
            const int va = face.Vertices[side], vb = face.Vertices[(side + 1) % face.CornerCount];
            const TVec3 &a = projected(va), &b = projected(vb);
            if (!InClipRange(renderer, a.z) || !InClipRange(renderer, b.z)) continue;
            // Nearest point of the projected side.
            const double sx = double(b.x) - a.x, sy = double(b.y) - a.y, len2 = sx * sx + sy * sy;
            const double s = len2 > 0 ? std::clamp(((x - a.x) * sx + (y - a.y) * sy) / len2, 0.0, 1.0) : 0.0;
            const double d = std::hypot(a.x + s * sx - x, a.y + s * sy - y);
            if (d > range) continue;
            const double depth = a.z + s * (double(b.z) - a.z);
            if (!hit.Hit() || Better(d, depth, bestDistance, bestDepth)) {
                hit.Vertices[0] = std::min(va, vb);
                hit.Vertices[1] = std::max(va, vb);
                hit.Face = f, hit.Side = side;
                bestDistance = d, bestDepth = depth;
            }
        }
    }
    if (hit.Hit()) hit.PixelDistance = float(bestDistance), hit.Depth = float(bestDepth);
    return hit;
}
