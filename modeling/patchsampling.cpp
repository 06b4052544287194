/*
 * Samples cubic patches and curves on regular grids and keeps a per-mesh cache of those samples,
 * indexed by patch. Quads and curves use one table of cubic Bernstein weights, while triangles
 * build their ten-term cubic sum directly. TPatchTessellation holds one block with a fixed-size
 * slot per patch, where the stride is (N + 1)^2 samples. Beside the block it keeps a sample count
 * per patch and a dirty set. Refresh rebuilds the table and drops the block when N changes, then
 * samples the new patch indices and the marked ones. TessellatePatches runs Refresh on the cache
 * kept in the mesh's surface state.
 */
#include "modeling/patchsampling.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "modeling/patches.h"
#include "modeling/surfacemath.h"
#include "modeling/surfacestate.h"
#include "platform/log.h"

// The four cubic Bernstein weights at t = i/N for i = 0..N.
class TBernsteinTable {
public:
    // Weights are computed in double and then stored as float, and each row sums to 1. For N = 2,
    // row 1 (t = 0.5) is 0.125, 0.375, 0.375, 0.125.
    explicit TBernsteinTable(int segments) : n_(segments), w_(size_t(segments + 1) * 4) {
        for (int i = 0; i <= n_; ++i) {
            const double t = double(i) / n_, s = 1.0 - t;
            float* w = &w_[size_t(i) * 4];
            w[0] = float(s * s * s);
            w[1] = float(3 * t * s * s);
            w[2] = float(3 * t * t * s);
            w[3] = float(t * t * t);
        }
    }
    int Segments() const { return n_; }
    // i must lie in 0..Segments(); the rows are stored four floats apart.
    const float* At(int i) const { return &w_[size_t(i) * 4]; }

private:
    int n_;
    std::vector<float> w_;
};

namespace {

inline TVec3 Combine4(const float* w, const TVec3& a, const TVec3& b, const TVec3& c, const TVec3& d) {
    return {w[0] * a.x + w[1] * b.x + w[2] * c.x + w[3] * d.x,
            w[0] * a.y + w[1] * b.y + w[2] * c.y + w[3] * d.y,
            w[0] * a.z + w[1] * b.z + w[2] * c.z + w[3] * d.z};
}

// For each k, the four rows of the net are first collapsed along u into four points. Those points
// are then combined once per m. This writes (N + 1)^2 points in k * (N + 1) + m order, which out
// must have room for.
void SampleQuad(const TBernsteinTable& b, const TVec3 (&net)[16], TVec3* out) {
    const int n = b.Segments();
    for (int k = 0; k <= n; ++k) {
        const float* wu = b.At(k);
        TVec3 rows[4];
        for (int r = 0; r < 4; ++r)
            rows[r] = Combine4(wu, net[r * 4], net[r * 4 + 1], net[r * 4 + 2], net[r * 4 + 3]);
        for (int m = 0; m <= n; ++m)
            *out++ = FiniteVec(Combine4(b.At(m), rows[0], rows[1], rows[2], rows[3]));
    }
}

// The net is read through the ten slot names only; entries 7, 10, 11, 13, 14 and 15 are never
// touched.
void SampleTriangle(int segments, const TVec3 (&net)[16], TVec3* out) {
    const TVec3 &c0 = net[0], &s0c0 = net[1], &s0c1 = net[2], &c1 = net[3];
    const TVec3 &s2c0 = net[4], &centre = net[5], &s1c1 = net[6];
    const TVec3 &s2c2 = net[8], &s1c2 = net[9], &c2 = net[12];
    const float n = float(segments);
    for (int k = 0; k <= segments; ++k) {
        const float u = float(k) / n;
        // Samples with w < -0.0001 are left out; for any N up to 10000 those are exactly the
        // ones with k + m > N, which is what is tested so that larger N stays right too.
        for (int m = 0; m + k <= segments; ++m) {
            const float v = float(m) / n;
            const float w = 1.0f - u - v;
            // These are the ten terms of (u + v + w)^3, so they sum to 1; their order matches the
            // points listed in p below.
            const float a[10] = {v * v * v,     u * u * u,     w * w * w,     3 * v * v * u, 3 * v * u * u,
                                 3 * u * u * w, 3 * u * w * w, 3 * w * w * v, 3 * w * v * v, 6 * u * v * w};
            const TVec3* p[10] = {&c0, &c1, &c2, &s0c0, &s0c1, &s1c1, &s1c2, &s2c2, &s2c0, &centre};
            TVec3 s;
            for (int i = 0; i < 10; ++i) {
                s.x += a[i] * p[i]->x;
                s.y += a[i] * p[i]->y;
                s.z += a[i] * p[i]->z;
            }
            *out++ = FiniteVec(s);
        }
    }
}

// Net entries a triangle uses.
constexpr int kTriangleSlots[10] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 12};

} // namespace

int DisplaySegments(int shadeSegment) {
    // A value of 0 or less becomes 1, and 40 becomes 32.
    return std::clamp(shadeSegment, 1, kMaxDisplaySegments);
}

int PatchSampleCount(int sides, int segments) {
    const int n = std::max(segments, 1);
    // A segment count below 1 counts as 1. With N = 2, a quad has 9 samples and a triangle has 6.
    return sides == 4 ? (n + 1) * (n + 1) : (n + 1) * (n + 2) / 2;
}

void SamplePatch(const TVec3 (&net)[16], int sides, int segments, TVec3* out) {
    segments = std::max(segments, 1);
    if (sides == 4)
        SampleQuad(TBernsteinTable(segments), net, out);
    else
        SampleTriangle(segments, net, out);
}

void SampleCurve(const TVec3 (&points)[4], int segments, TVec3* out) {
    segments = std::max(segments, 1);
    const TBernsteinTable b(segments);
    // At t = 0 the weights are (1, 0, 0, 0), so out[0] equals points[0] and out[N] equals
    // points[3].
    for (int i = 0; i <= segments; ++i)
        out[i] = FiniteVec(Combine4(b.At(i), points[0], points[1], points[2], points[3]));
}

// ---------------------------------------------------------------------------------------------
// Per-patch cache

TPatchTessellation::TPatchTessellation() = default;

TPatchTessellation::~TPatchTessellation() {
    // The huge flag is worked out again from bytes_, the same way Reserve chose it when
    // allocating.
    recordlist_detail::Free(samples_, bytes_, bytes_ >= recordlist_detail::kHugeBytes);
}

void TPatchTessellation::MarkDirty(int patch) {
    // While everything is dirty, the next Refresh resamples every patch anyway, so nothing is
    // recorded.
    if (allDirty_ || patch < 0) return;
    if (patch >= int(dirty_.size())) dirty_.resize(size_t(patch) + 1, 0);
    // The flag keeps each index in dirtyList_ at most once.
    if (!dirty_[patch]) {
        dirty_[patch] = 1;
        dirtyList_.push_back(patch);
    }
}

void TPatchTessellation::Reserve(int patches) {
    if (size_t(patches) <= capacity_ && samples_) return;
    // Growth takes the largest of the request, double the old capacity and 64 slots; for example,
    // a capacity of 64 asked for 70 becomes 128.
    const size_t slots = std::max({size_t(patches), capacity_ * 2, size_t(64)});
    const size_t bytes = slots * stride_ * sizeof(TVec3);
    const bool huge = bytes >= recordlist_detail::kHugeBytes;
    auto* block = static_cast<TVec3*>(recordlist_detail::Allocate(bytes, huge));
    if (samples_) {
        // When everything is dirty, the old samples are about to be overwritten, so they are not
        // copied.
        if (!allDirty_) std::memcpy(static_cast<void*>(block), samples_, capacity_ * stride_ * sizeof(TVec3));
        recordlist_detail::Free(samples_, bytes_, bytes_ >= recordlist_detail::kHugeBytes);
    }
    samples_ = block;
    capacity_ = slots;
    bytes_ = bytes;
}

void TPatchTessellation::SampleOne(TMeshObj& mesh, int patch) {
    const TPatchNet net = GatherPatchNet(mesh, patch);
    // The count is cleared first so that a skipped patch, one with another side count, or one with
    // an incomplete net reads as empty.
    counts_[patch] = 0;
    if (IsSkipped(net.Flags) || (net.Sides != 3 && net.Sides != 4)) return;
    const TDynamicVecPoint& cps = mesh.ControlPoints();
    TVec3 pos[16];
    bool complete = true;
    // Only the net slots the shape uses are fetched; any index outside the control-point list
    // marks the net incomplete.
    auto fetch = [&](int slot) {
        const int i = net.Points[slot];
        if (cps.InRange(i))
            pos[slot] = cps[i].Position;
        else
            complete = false;
    };
    if (net.Sides == 4) {
        for (int s = 0; s < 16; ++s) fetch(s);
    } else {
        for (int s : kTriangleSlots) fetch(s);
    }
    if (!complete) {
        if (net.Sides == 4) {
            LogMessage("[OpenGL]BezError " + std::to_string(patch));
        } else {
            std::string line = "[OpenGL]TriBezError";
            TPolygnList& polys = mesh.Polygons();
            for (int c = 0; c < 3; ++c) {
                line += ' ';
                line +=
                    std::to_string(polys.InRange(net.Polygon) ? polys[net.Polygon].Corners[c].Vertex : -1);
            }
            LogMessage(line);
        }
        return;
    }
    // Reserve in Refresh guarantees a slot for every patch index. A triangle uses (N + 1)(N + 2) /
    // 2 of the stride's (N + 1)^2 places.
    TVec3* out = samples_ + size_t(patch) * stride_;
    if (net.Sides == 4)
        SampleQuad(*bernstein_, pos, out);
    else
        SampleTriangle(segments_, pos, out);
    counts_[patch] = uint32_t(PatchSampleCount(net.Sides, segments_));
}

void TPatchTessellation::Refresh(TMeshObj& mesh, int segments) {
    segments = std::max(segments, 1);
    // A new N changes the stride, so the block is freed and every patch is sampled again from
    // index 0.
    if (segments != segments_ || !bernstein_) {
        segments_ = segments;
        stride_ = size_t(segments + 1) * size_t(segments + 1);
        bernstein_ = std::make_unique<TBernsteinTable>(segments);
        recordlist_detail::Free(samples_, bytes_, bytes_ >= recordlist_detail::kHugeBytes);
        samples_ = nullptr;
        capacity_ = bytes_ = 0;
        allDirty_ = true;
    }
    const int n = mesh.BezPatches().Count();
    // Indices from old up to n are new to the cache and are always sampled. For example, with 10
    // cached and 12 patches, 10 and 11 are sampled, then the marked ones below 12.
    const int old = allDirty_ ? 0 : std::min(int(counts_.size()), n);
    Reserve(n);
    // Reserve comes before these resizes, so the block already has n slots when SampleOne writes.
    counts_.resize(size_t(n), 0);
    dirty_.resize(size_t(n), 0);
    lastResampled_ = 0;
    for (int k = old; k < n; ++k) {
        SampleOne(mesh, k);
        // Clearing the flag here keeps a new patch that is also in dirtyList_ from being sampled
        // twice.
        dirty_[k] = 0;
        ++lastResampled_;
    }
    if (!allDirty_)
        for (int k : dirtyList_)
            if (k < n && dirty_[k]) {
                SampleOne(mesh, k);
                dirty_[k] = 0;
                ++lastResampled_;
            }
    dirtyList_.clear();
    allDirty_ = false;
}

const TPatchTessellation& TessellatePatches(TMeshObj& mesh, int shadeSegment) {
    TPatchTessellation& t = SurfaceState(mesh).Tessellation;
    t.Refresh(mesh, DisplaySegments(shadeSegment));
    return t;
}
