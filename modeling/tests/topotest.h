#pragma once
// Helpers shared by the topology editing tests: live record counts, the undo round trip of an
// operation and a seeded random mesh.

#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/meshobj.h"
#include "modeling/patches.h"
#include "modeling/tests/patchtest.h"
#include "testsupport/fixtures.h"
#include "testsupport/invariants.h"
#include "testsupport/swaphistory.h"

// Live vertices, shape edges and polygons (and UV points and UV edges).
struct TCounts {
    int Vertices = 0, Edges = 0, Polygons = 0, UVVertices = 0, UVEdges = 0;
    int Triangles = 0, Quads = 0;
    bool operator==(const TCounts&) const = default;
};

inline TCounts CountLive(TMeshObj& m) {
    TCounts c;
    for (int i = 0; i < m.Vertices().Count(); ++i) c.Vertices += !IsSkipped(m.Vertices()[i].Flags);
    for (int i = 0; i < m.UVVertices().Count(); ++i) c.UVVertices += !IsSkipped(m.UVVertices()[i].Flags);
    for (int i = 0; i < m.Edges().Count(); ++i) {
        const TEdge& e = m.Edges()[i];
        if (IsSkipped(e.Flags)) continue;
        (e.UVEdge ? c.UVEdges : c.Edges) += 1;
    }
    for (int i = 0; i < m.Polygons().Count(); ++i) {
        const TPolygon& p = m.Polygons()[i];
        if (IsSkipped(p.Flags)) continue;
        ++c.Polygons;
        c.Triangles += p.CornerCount == 3;
        c.Quads += p.CornerCount == 4;
    }
    return c;
}

inline std::ostream& operator<<(std::ostream& os, const TCounts& c) {
    return os << c.Vertices << " vertices, " << c.Edges << " edges, " << c.Polygons << " polygons ("
              << c.Triangles << " triangles, " << c.Quads << " quads), " << c.UVVertices << " uv points, "
              << c.UVEdges << " uv edges";
}

// Every live record of the mesh, as values: what undo must give back. Derived links to the spline
// surface, the ring-tail hint and the undo marks are left out.
struct TMeshState {
    std::vector<std::string> Lines;
};

inline TMeshState TakeState(TMeshObj& m) {
    TMeshState s;
    auto flags = [](TElementFlags f) {
        f.Clear(efHistory);
        f.Clear(efHistorySaved);
        return f.Value();
    };
    for (int uv = 0; uv < 2; ++uv) {
        TDynamicVecPoint& list = m.PointList(uv != 0);
        for (int i = 0; i < list.Count(); ++i) {
            const TVertex& v = list[i];
            if (IsSkipped(v.Flags)) continue;
            std::ostringstream o;
            o << (uv ? "uv " : "v ") << i << ": " << v.Position.x << ' ' << v.Position.y << ' ' << v.Position.z
              << " f" << std::hex << flags(v.Flags) << std::dec << " p" << v.Partner << " w" << v.Weight << " e"
              << v.FirstEdge << " s" << v.ElementIndex << " u" << v.Unnamed;
            s.Lines.push_back(o.str());
        }
    }
    for (int i = 0; i < m.Edges().Count(); ++i) {
        const TEdge& e = m.Edges()[i];
        if (IsSkipped(e.Flags)) continue;
        std::ostringstream o;
        o << "e " << i << ": " << e.Points[0] << '-' << e.Points[1] << " poly " << e.Polygons[0] << ','
          << e.Polygons[1] << " next " << e.NextAround[0] << ',' << e.NextAround[1] << " f" << std::hex
          << flags(e.Flags) << std::dec << " uv" << int(e.UVEdge) << " s" << e.ElementIndex;
        s.Lines.push_back(o.str());
    }
    for (int i = 0; i < m.Polygons().Count(); ++i) {
        const TPolygon& p = m.Polygons()[i];
        if (IsSkipped(p.Flags)) continue;
        std::ostringstream o;
        o << "p " << i << ":";
        for (int k = 0; k < p.CornerCount; ++k)
            o << ' ' << p.Corners[k].Vertex << '/' << p.Corners[k].UV << '/' << p.Corners[k].Edge << '/'
              << p.Corners[k].UVEdge;
        o << " f" << std::hex << flags(p.Flags) << std::dec << " m" << p.Material << " s" << p.ElementIndex
          << " d" << int(p.SideDirections) << ',' << int(p.UVSideDirections);
        s.Lines.push_back(o.str());
    }
    return s;
}

inline ::testing::AssertionResult SameState(const TMeshState& want, const TMeshState& got) {
    if (want.Lines == got.Lines) return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure() << "states differ:";
    size_t shown = 0;
    for (size_t i = 0; i < std::max(want.Lines.size(), got.Lines.size()) && shown < 8; ++i) {
        const std::string a = i < want.Lines.size() ? want.Lines[i] : "(none)";
        const std::string b = i < got.Lines.size() ? got.Lines[i] : "(none)";
        if (a != b) {
            r << "\n  want " << a << "\n  got  " << b;
            ++shown;
        }
    }
    return r;
}

// Runs the operation with an undo record, then proves: the mesh is sound after it, Undo gives back
// every record as it was, Redo every record as the operation left it; on a patch mesh the surface
// matches a full build after the operation (and after undo and redo, which rebuild it).
inline void ExpectUndoRoundTrip(TMeshObj& m, const std::function<void(IHistorySaver&)>& op) {
    TSwapHistory::ClearMarks(m);
    const TMeshState before = TakeState(m);
    TSwapHistory h(m);
    op(h);
    ASSERT_MESH_VALID(m) << "after the operation";
    if (m.HaveSpline) {
        ASSERT_TRUE(MatchesFullBuild(m)) << "surface after the operation";
    }
    const TMeshState after = TakeState(m);
    h.Exchange();
    if (m.HaveSpline) BuildPatches(m);
    ASSERT_MESH_VALID(m) << "after undo";
    EXPECT_TRUE(SameState(before, TakeState(m))) << "after undo";
    h.Exchange();
    if (m.HaveSpline) BuildPatches(m);
    ASSERT_MESH_VALID(m) << "after redo";
    EXPECT_TRUE(SameState(after, TakeState(m))) << "after redo";
}

// Selects every live record (vertices, UV points, edges, polygons).
inline void SelectEverything(TMeshObj& m) {
    for (int i = 0; i < m.Vertices().Count(); ++i)
        if (!IsSkipped(m.Vertices()[i].Flags)) m.Vertices()[i].Flags.Set(efSelected);
    for (int i = 0; i < m.UVVertices().Count(); ++i)
        if (!IsSkipped(m.UVVertices()[i].Flags)) m.UVVertices()[i].Flags.Set(efSelected);
    for (int i = 0; i < m.Edges().Count(); ++i)
        if (!IsSkipped(m.Edges()[i].Flags)) m.Edges()[i].Flags.Set(efSelected);
    for (int i = 0; i < m.Polygons().Count(); ++i)
        if (!IsSkipped(m.Polygons()[i].Flags)) m.Polygons()[i].Flags.Set(efSelected);
}

// A seeded random mesh: a bumpy grid of quads and triangles with a few holes and a few isolated
// points, and UVs on every corner.
inline std::unique_ptr<TMeshObj> MakeRandomMesh(uint32_t seed, int nx = 6, int ny = 5) {
    std::mt19937 rng(seed);
    auto m = std::make_unique<TMeshObj>();
    m->Name = "random";
    auto real = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 10000) / 10000.0f; };
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            m->AddVertex(TVec3{float(i) + real(-0.2f, 0.2f), float(j) + real(-0.2f, 0.2f), real(-0.5f, 0.5f)});
            m->AddUVVertex(float(i) / float(nx), float(j) / float(ny));
        }
    auto at = [nx](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int roll = int(rng() % 10);
            if (roll == 0) continue; // a hole
            const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            if (roll < 4) {
                const int t1[3] = {a, b, c}, t2[3] = {a, c, d};
                m->AddPolygon(nullptr, t1, false, false, 0, nullptr, t1);
                m->AddPolygon(nullptr, t2, false, false, 0, nullptr, t2);
            } else {
                const int q[4] = {a, b, c, d};
                m->AddPolygon(nullptr, q, false, false, 0, nullptr, q);
            }
        }
    for (int k = 0; k < 3; ++k) m->AddVertex(TVec3{real(0, float(nx)), real(0, float(ny)), 2.0f});
    return m;
}

// The meshes the round-trip tests run every operation on, each made fresh.
struct TMeshFixture {
    const char* name;
    std::function<std::unique_ptr<TMeshObj>()> make;
    bool spline; // turned into a patch mesh first
};
inline std::vector<TMeshFixture> EveryKindOfMesh() {
    return {
        {"cube", [] { return MakeCube(); }, false},
        {"grid", [] { return MakePlaneGrid(3, 2, 1.0f, true); }, false},
        {"holes", [] { return MakeMixedGrid(4, 4, {{1, 1}, {2, 3}}); }, false},
        {"patch mesh", [] { return MakeMixedGrid(4, 3, {{2, 1}}); }, true},
        {"random", [] { return MakeRandomMesh(5); }, false},
    };
}

// Runs the operation with everything selected on a fresh copy of the fixture and checks that Undo
// and Redo give back the states exactly; answers the mesh for further checks.
inline std::unique_ptr<TMeshObj> RoundTripOn(const TMeshFixture& f,
                                             const std::function<void(TMeshObj&, IHistorySaver*)>& run) {
    auto m = f.make();
    if (f.spline) BuildPatches(*m);
    SelectEverything(*m);
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { run(*m, &h); });
    return m;
}
