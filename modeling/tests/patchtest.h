#pragma once
// Helpers shared by the spline surface tests.

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/meshobj.h"
#include "modeling/patches.h"
#include "modeling/patchsampling.h"

inline bool Finite(const TVec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline TVec3 Mix(const TVec3& a, const TVec3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

inline float Distance(const TVec3& a, const TVec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

#define EXPECT_VEC_NEAR(a, b, tol)                                                                           \
    do {                                                                                                     \
        const TVec3 ea_ = (a), eb_ = (b);                                                                    \
        EXPECT_NEAR(ea_.x, eb_.x, tol);                                                                      \
        EXPECT_NEAR(ea_.y, eb_.y, tol);                                                                      \
        EXPECT_NEAR(ea_.z, eb_.z, tol);                                                                      \
    } while (0)

// Positions of the patch's net (unused slots at the origin).
inline std::array<TVec3, 16> NetPositions(TMeshObj& m, int patch) {
    std::array<TVec3, 16> out{};
    const TPatchNet net = GatherPatchNet(m, patch);
    for (int s = 0; s < 16; ++s)
        if (net.Points[s] >= 0) out[s] = m.ControlPoints().Items(net.Points[s]).Position;
    return out;
}

// The net positions of every polygon's patch, by polygon (empty arrays for polygons without one).
inline std::vector<std::array<TVec3, 16>> NetsByPolygon(TMeshObj& m) {
    std::vector<std::array<TVec3, 16>> out(size_t(m.Polygons().Count()));
    for (int p = 0; p < m.Polygons().Count(); ++p) {
        const int k = m.Polygons()[p].Patch;
        if (k >= 0 && !IsSkipped(m.Polygons()[p].Flags)) out[size_t(p)] = NetPositions(m, k);
    }
    return out;
}

// A grid of nx x ny cells with vertex (i, j) at (i, j, z), where every third cell is split into
// two triangles and the cells listed in holes are left open.
inline std::unique_ptr<TMeshObj> MakeMixedGrid(int nx, int ny, std::vector<std::pair<int, int>> holes = {}) {
    auto m = std::make_unique<TMeshObj>();
    m->Name = "mixed";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) m->AddVertex(TVec3{float(i), float(j), 0.0f});
    auto at = [nx](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            bool hole = false;
            for (auto [hi, hj] : holes) hole |= hi == i && hj == j;
            if (hole) continue;
            const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            if ((i + 2 * j) % 3 == 0) {
                const int t1[3] = {a, b, c}, t2[3] = {a, c, d};
                m->AddPolygon(nullptr, t1, false, false, 0, nullptr);
                m->AddPolygon(nullptr, t2, false, false, 0, nullptr);
            } else {
                const int q[4] = {a, b, c, d};
                m->AddPolygon(nullptr, q, false, false, 0, nullptr);
            }
        }
    return m;
}

// Deletes a polygon the way the editing commands do: off its edges first, and edges left without
// polygons are removed.
inline void DeletePolygon(TMeshObj& m, int p) {
    TPolygon& poly = m.Polygons()[p];
    for (int i = 0; i < poly.CornerCount; ++i) {
        const int e = poly.Corners[i].Edge;
        TEdge& ed = m.Edges()[e];
        for (int& slot : ed.Polygons)
            if (slot == p) slot = -1;
        if (ed.Polygons[0] < 0 && ed.Polygons[1] < 0) m.RemoveEdge(e, nullptr);
    }
    m.Polygons().Delete(p);
}

inline void ClearFlagEverywhere(TMeshObj& m, int bit) {
    for (int i = 0; i < m.Vertices().Count(); ++i) m.Vertices()[i].Flags.Clear(bit);
    for (int i = 0; i < m.Edges().Count(); ++i) m.Edges()[i].Flags.Clear(bit);
    for (int i = 0; i < m.Polygons().Count(); ++i) m.Polygons()[i].Flags.Clear(bit);
}

// Every control point and every drawing sample is a finite number.
inline ::testing::AssertionResult SurfaceIsFinite(TMeshObj& m) {
    for (int i = 0; i < m.ControlPoints().Count(); ++i) {
        if (!Finite(m.ControlPoints()[i].Position))
            return ::testing::AssertionFailure() << "control point " << i << " is not finite";
        if (const TVertexWork* w = m.ControlPoints().FindWork(i); w && !Finite(w->Offset))
            return ::testing::AssertionFailure() << "offset of control point " << i << " is not finite";
    }
    const TPatchTessellation& t = TessellatePatches(m, 4);
    for (int k = 0; k < t.PatchCount(); ++k)
        for (const TVec3& s : t.Samples(k))
            if (!Finite(s))
                return ::testing::AssertionFailure() << "a sample of patch " << k << " is not finite";
    return ::testing::AssertionSuccess();
}

// The control net of one polygon's patch as positions; absent points and absent patches are
// marked as such.
struct TNetPositions {
    bool HasPatch = false;
    std::array<bool, 16> Present{};
    std::array<TVec3, 16> Points{};
};

inline TNetPositions NetOf(TMeshObj& m, int polygon) {
    TNetPositions out;
    const int patch = m.Polygons()[polygon].Patch;
    if (patch < 0 || !m.BezPatches().InRange(patch)) return out;
    const TPatchNet net = GatherPatchNet(m, patch);
    out.HasPatch = true;
    for (int k = 0; k < 16; ++k) {
        const int p = net.Points[k];
        out.Present[k] = p >= 0;
        if (p >= 0) out.Points[k] = m.ControlPoints()[p].Position;
    }
    return out;
}

inline bool Near(const TVec3& a, const TVec3& b) {
    for (int k = 0; k < 3; ++k)
        if (std::fabs(a[k] - b[k]) > 1e-4f * (1.0f + std::fabs(a[k]))) return false;
    return true;
}

// Empty when the nets agree, else what differs.
inline std::string NetDifference(const TNetPositions& a, const TNetPositions& b) {
    if (a.HasPatch != b.HasPatch) return "patch present on one side only";
    for (int k = 0; k < 16; ++k) {
        if (a.Present[k] != b.Present[k]) return "point " + std::to_string(k) + " present on one side only";
        if (a.Present[k] && !Near(a.Points[k], b.Points[k])) {
            std::ostringstream s;
            s << "point " << k << " at (" << a.Points[k].x << ", " << a.Points[k].y << ", " << a.Points[k].z
              << ") vs (" << b.Points[k].x << ", " << b.Points[k].y << ", " << b.Points[k].z << ")";
            return s.str();
        }
    }
    return {};
}

// A fresh mesh with the same cage (same vertex and polygon indices, weights, sharp corners and
// creases) and a surface built from scratch, compared net by net with the live mesh.
inline ::testing::AssertionResult MatchesFullBuild(TMeshObj& m) {
    TMeshObj copy;
    for (int i = 0; i < m.Vertices().Count(); ++i) {
        const TVertex& v = m.Vertices()[i];
        const int c = copy.AddVertex(v.Position);
        copy.Vertices()[c].Weight = v.Weight;
        if (v.Flags.Has(efSharp)) copy.Vertices()[c].Flags.Set(efSharp);
    }
    std::vector<int> polygonOf(size_t(m.Polygons().Count()), -1);
    for (int p = 0; p < m.Polygons().Count(); ++p) {
        const TPolygon& poly = m.Polygons()[p];
        if (IsSkipped(poly.Flags)) continue;
        int corners[4];
        for (int k = 0; k < poly.CornerCount; ++k) corners[k] = poly.Corners[k].Vertex;
        polygonOf[size_t(p)] = copy.AddPolygon(nullptr, std::span<const int>(corners, poly.CornerCount),
                                               false, false, 0, nullptr);
    }
    for (int e = 0; e < m.Edges().Count(); ++e) {
        const TEdge& edge = m.Edges()[e];
        if (IsSkipped(edge.Flags) || !edge.Flags.Has(efCrease)) continue;
        const int c = copy.FindEdge(edge.P1(), edge.P2(), false);
        if (c >= 0) copy.Edges()[c].Flags.Set(efCrease);
    }
    copy.SplineType = m.SplineType;
    BuildPatches(copy);
    for (int p = 0; p < m.Polygons().Count(); ++p) {
        if (polygonOf[size_t(p)] < 0) continue;
        if (std::string d = NetDifference(NetOf(copy, polygonOf[size_t(p)]), NetOf(m, p)); !d.empty())
            return ::testing::AssertionFailure()
                   << "net of polygon " << p << " differs from a full build: " << d;
    }
    return ::testing::AssertionSuccess();
}

