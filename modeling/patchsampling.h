#pragma once
// Sampling of the spline patches on a regular grid, as the views draw them, and the per-patch
// cache of those samples. A patch is sampled with N segments per side:
//  - quad: for u = k/N (k = 0..N) each row of the 4 x 4 net is evaluated as a cubic Bezier curve
//    at u, then the cubic through the four results at v = m/N (m = 0..N); sample k * (N + 1) + m.
//    (u, v) = (0, 1) is corner 0, (1, 1) corner 1, (1, 0) corner 2, (0, 0) corner 3.
//  - triangle: for u = k/N and v = m/N, w = 1 - u - v, skipping samples with w < -0.0001, the
//    cubic triangular Bezier sum with barycentric weights v for corner 0, u for corner 1 and w for
//    corner 2; samples in (k, m) order, (N + 1)(N + 2) / 2 of them.
// Every sample is finite: a coordinate that is not a number becomes 0 and one beyond the float
// range is held at its limit.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "geometry/meshobj.h"

// The views sample with the ShadeSegment setting, at least 1 and at most 32.
inline constexpr int kMaxDisplaySegments = 32;
int DisplaySegments(int shadeSegment);

// Samples a patch with the given number of sides (3 or 4) has at N segments.
int PatchSampleCount(int sides, int segments);

// Samples one patch from the positions of its net (TPatchNet layout; unused entries are ignored)
// into out, which holds PatchSampleCount(sides, segments) points.
void SamplePatch(const TVec3 (&net)[16], int sides, int segments, TVec3* out);

// The points of a cubic curve at t = i/N, i = 0..N (N + 1 points).
void SampleCurve(const TVec3 (&points)[4], int segments, TVec3* out);

class TBernsteinTable;

// Drawing samples of every patch of one mesh, kept per patch index.
class TPatchTessellation {
public:
    TPatchTessellation();
    TPatchTessellation(const TPatchTessellation&) = delete;
    TPatchTessellation& operator=(const TPatchTessellation&) = delete;
    ~TPatchTessellation();

    int Segments() const { return segments_; }
    // Number of patch slots (the length of the mesh's patch list when last brought up to date).
    int PatchCount() const { return int(counts_.size()); }
    // The samples of a patch; empty for a deleted patch, one whose net is incomplete, or an index
    // outside the cache.
    std::span<const TVec3> Samples(int patch) const {
        if (patch < 0 || patch >= PatchCount()) return {};
        return {samples_ + size_t(patch) * stride_, counts_[patch]};
    }
    // Patches sampled by the last refresh (for measurements and tests).
    int LastResampled() const { return lastResampled_; }

    // Marks one patch or every patch for re-sampling.
    void MarkDirty(int patch);
    void MarkAllDirty() { allDirty_ = true; }
    // Re-samples what is marked, at N segments (a new N re-samples everything).
    void Refresh(TMeshObj& mesh, int segments);

private:
    void Reserve(int patches);
    void SampleOne(TMeshObj& mesh, int patch);

    int segments_ = 0;
    std::unique_ptr<TBernsteinTable> bernstein_;
    size_t stride_ = 0; // samples per patch slot
    TVec3* samples_ = nullptr;
    size_t capacity_ = 0; // patch slots the sample block holds
    size_t bytes_ = 0;
    std::vector<uint32_t> counts_;
    std::vector<uint8_t> dirty_;
    std::vector<int> dirtyList_;
    bool allDirty_ = true;
    int lastResampled_ = 0;
};

// Brings the mesh's drawing samples up to date at the ShadeSegment setting (capped at 32) and
// returns them. Only patches whose control net changed since the last call are sampled again; a
// patch whose net cannot be evaluated logs "[OpenGL]BezError <patch>" (quads) or
// "[OpenGL]TriBezError <v0> <v1> <v2>" (triangles, the polygon's vertices) and stays empty.
const TPatchTessellation& TessellatePatches(TMeshObj& mesh, int shadeSegment);
