/*
 * Turns a patch mesh's spline surface into a plain polygon mesh written into another object,
 * leaving the source as it is. TFreezer holds the two meshes, the division count N and index maps
 * from source records to target records. Run must go in order: earlier steps fill vertexMap_,
 * uvMap_, uvEdgeStart_/uvEdgePoints_ and curveStart_/curveVertices_, and MakePatch and MarkCreases
 * read them. The corner and curve vertices come first so that neighbouring patches use the same
 * border vertices and the result stays joined. FreezeSplineObjects makes one new scene object per
 * patch mesh and freezes into it.
 */
#include "modeling/freeze.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "geometry/errors.h"
#include "modeling/patches.h"
#include "modeling/patchsampling.h"
#include "modeling/surfacemath.h"
#include "modeling/surfacestate.h"

namespace {

// Copies the attribute lines and display settings, but clears the spline and mirror switches, so
// the target reads as a plain polygon mesh.
void CopyElementSettings(TMeshObj& source, TMeshObj& target) {
    target.AttributeLines = source.AttributeLines;
    // The store's switch entries are written from the target's own switches below.
    target.Attributes.Assign(source.Attributes.Lines());
    target.SmoothAngle = source.SmoothAngle;
    target.DisplayScale = source.DisplayScale;
    target.RayDreamCAng = source.RayDreamCAng;
    target.RayDreamUVMo = source.RayDreamUVMo;
    target.RayDreamABoo = source.RayDreamABoo;
    target.RayDreamUPSA[0] = source.RayDreamUPSA[0];
    target.RayDreamUPSA[1] = source.RayDreamUPSA[1];
    target.DisplayAxis = source.DisplayAxis;
    // The result is a plain polygon mesh without mirror partners.
    target.HaveSpline = false;
    target.SplineType = source.SplineType;
    target.HaveMirror = false;
    target.AllMirror = false;
    // Comes last so that the stored switch entries already see HaveSpline and HaveMirror cleared.
    target.StoreAttributes();
}

// The corner point of the vertex, from the first live curve on its ring; -1 when none.
int CornerPointOf(const TMeshObj& mesh, int v) {
    const TDynamicEdge& edges = mesh.Edges();
    // The step limit stops the walk when a broken ring never leads back to a negative link.
    const int limit = edges.Count() + 1;
    int steps = 0;
    for (int e = mesh.Vertices()[v].FirstEdge; e >= 0 && e < edges.Count() && steps++ < limit;) {
        const TEdge& r = edges[e];
        const int end = r.EndOf(v);
        // A negative end means the edge does not touch v, so the ring cannot be followed any
        // further.
        if (end < 0) break;
        if (!IsSkipped(r.Flags)) {
            const int k = LiveCurveOf(mesh, e);
            // A curve's ends are its control points 0 and 3, so the end of the edge at v picks
            // which of the two is the corner.
            if (k >= 0) return mesh.BezEdges()[k].Points[end == 0 ? 0 : 3];
        }
        e = r.NextAround[end];
    }
    return -1;
}

TVec3 Lerp(const TVec3& a, const TVec3& b, double t) {
    const TDVec3 da = ToDouble(a), db = ToDouble(b);
    return FiniteVec(da + (db - da) * t);
}

class TFreezer {
public:
    // Division counts of 0 or below become 1, which gives one polygon per patch.
    TFreezer(TMeshObj& source, TMeshObj& target, int divisions)
        : src_(source), dst_(target), n_(std::max(divisions, 1)) {}

    // The order is required, because MakePatch reads the maps that the three steps before it fill.
    void Run() {
        CheckSize();
        CopyElementSettings(src_, dst_);
        MakeCorners();
        MakeUVPoints();
        MakeCurves();
        const TBezPatchList& patches = src_.BezPatches();
        for (int k = 0; k < patches.Count(); ++k) MakePatch(k);
        MarkCreases();
    }

private:
    // Only the curve its cage edge names as live counts, so each cage edge adds its curve vertices
    // once.
    bool CurveUsable(int k) const {
        const TBezEdge& c = src_.BezEdges()[k];
        return !(c.Flags & efSkipSet.lo) && LiveCurveOf(src_, c.CageEdge) == k;
    }

    // Estimates the target's vertex and UV counts in double, so the estimate cannot overflow:
    // corners plus N - 1 per curve plus (N - 1)^2 inside each patch, and UV points plus N - 1 per
    // edge plus (N + 1)^2 per patch. Example: 1000 patches at N = 1000 give about 2e9 in total,
    // which is above INT_MAX / 2 (about 1.07e9), so it throws.
    void CheckSize() const {
        const double n = n_;
        double total = double(src_.Vertices().Count()) + double(src_.BezEdges().Count()) * (n - 1) +
                       double(src_.BezPatches().Count()) * (n - 1) * (n - 1) +
                       double(src_.UVVertices().Count()) + double(src_.Edges().Count()) * (n - 1) +
                       double(src_.BezPatches().Count()) * (n + 1) * (n + 1);
        if (total > double(INT_MAX) / 2 || double(src_.BezPatches().Count()) * n * n > double(INT_MAX) / 2)
            throw EMethodError("Too many divisions to freeze the surface (" + std::to_string(n_) + ")");
    }

    // A target vertex is made only for a live vertex whose ring has a live curve; it sits at that
    // curve's end control point. Every other vertex stays -1, and patch borders fall back to their
    // own samples there.
    void MakeCorners() {
        const TDynamicVecPoint& verts = src_.Vertices();
        const TDynamicVecPoint& cps = src_.ControlPoints();
        vertexMap_.assign(size_t(verts.Count()), -1);
        for (int v = 0; v < verts.Count(); ++v) {
            if (IsSkipped(verts[v].Flags)) continue;
            const int corner = CornerPointOf(src_, v);
            if (!cps.InRange(corner)) continue;
            const int t = dst_.AddVertex(FiniteVec(cps[corner].Position));
            dst_.Vertices()[t].Flags.Assign(efSharp, verts[v].Flags.Has(efSharp));
            vertexMap_[v] = t;
        }
    }

    // UV points are copied one for one. When N >= 2, each live UV edge also gets N - 1 evenly
    // spaced points, stored one after another from uvEdgeStart_[e] and running from P1 to P2 (N =
    // 4: 1/4, 1/2 and 3/4).
    void MakeUVPoints() {
        const TDynamicVecPoint& uvs = src_.UVVertices();
        uvMap_.assign(size_t(uvs.Count()), -1);
        for (int u = 0; u < uvs.Count(); ++u)
            if (!IsSkipped(uvs[u].Flags)) uvMap_[u] = dst_.AddUVVertex(uvs[u], nullptr, 0);
        const TDynamicEdge& edges = src_.Edges();
        uvEdgeStart_.assign(size_t(edges.Count()), -1);
        // With one division nothing lies between the ends, and uvEdgeStart_ stays all -1 but is
        // sized for SideUV.
        if (n_ < 2) return;
        for (int e = 0; e < edges.Count(); ++e) {
            const TEdge& ed = edges[e];
            if (!ed.UVEdge || IsSkipped(ed.Flags) || !uvs.InRange(ed.P1()) || !uvs.InRange(ed.P2())) continue;
            uvEdgeStart_[e] = int(uvEdgePoints_.size());
            for (int i = 1; i < n_; ++i)
                uvEdgePoints_.push_back(
                    NewUV(Lerp(uvs[ed.P1()].Position, uvs[ed.P2()].Position, double(i) / n_)));
        }
    }

    // Starts from a zero record, so the new UV point takes no flags or links from any source
    // record.
    int NewUV(const TVec3& position) {
        TVertex t = ZeroRecord<TVertex>();
        t.Position = position;
        return dst_.AddUVVertex(t, nullptr, 0);
    }

    // Each usable curve whose four control points all exist is sampled at N + 1 points. Only
    // samples 1..N-1 become vertices, because the ends are the corner vertices. They are stored
    // from curveStart_[k] in sample order, which CurveVertex reads as running from the cage edge's
    // P1 end.
    void MakeCurves() {
        const TBezEdgeList& curves = src_.BezEdges();
        const TDynamicVecPoint& cps = src_.ControlPoints();
        curveStart_.assign(size_t(curves.Count()), -1);
        std::vector<TVec3> samples(size_t(n_) + 1);
        for (int k = 0; k < curves.Count(); ++k) {
            if (!CurveUsable(k)) continue;
            const TBezEdge& c = curves[k];
            TVec3 p[4];
            bool complete = true;
            for (int j = 0; j < 4; ++j) {
                if (cps.InRange(c.Points[j]))
                    p[j] = cps[c.Points[j]].Position;
                else
                    complete = false;
            }
            if (!complete) continue;
            SampleCurve(p, n_, samples.data());
            curveStart_[k] = int(curveVertices_.size());
            for (int i = 1; i < n_; ++i) curveVertices_.push_back(dst_.AddVertex(samples[size_t(i)]));
        }
    }

    // Target vertex j/N of the way along the curve from the cage vertex `from`; -1 when unknown.
    int CurveVertex(int curve, int from, int j) const {
        const TBezEdge& c = src_.BezEdges()[curve];
        const TEdge& e = src_.Edges()[c.CageEdge];
        // If `from` is not P1 it is taken to be P2.
        const int a = e.P1() == from ? e.P1() : e.P2();
        const int b = e.Other(a);
        if (j == 0) return vertexMap_[size_t(a)];
        if (j == n_) return vertexMap_[size_t(b)];
        if (curveStart_[size_t(curve)] < 0) return -1;
        // Walking from P2 reverses the index: with N = 4, step 1 from P2 reads stored entry 3, at
        // offset 2.
        const int along = a == e.P1() ? j : n_ - j;
        return curveVertices_[size_t(curveStart_[size_t(curve)] + along - 1)];
    }

    // UV point j/N of the way along the polygon's side from its corner `side` to the next corner
    // (whose UVs are fromUV and toUV): from the UV edge when the side has one, else a new point.
    int SideUV(const TPolygon& poly, int side, int j, const TVec3& fromUV, const TVec3& toUV) {
        const int n = poly.CornerCount;
        const int a = poly.Corners[side].UV, b = poly.Corners[(side + 1) % n].UV;
        if (j == 0) return uvMap_[size_t(a)];
        if (j == n_) return uvMap_[size_t(b)];
        const int e = poly.Corners[side].UVEdge;
        const TDynamicEdge& edges = src_.Edges();
        if (edges.InRange(e) && uvEdgeStart_[size_t(e)] >= 0) {
            const TEdge& ed = edges[e];
            // The edge's points are reused only when it joins exactly these two UV points;
            // otherwise a point of this polygon's own is interpolated.
            if ((ed.P1() == a && ed.P2() == b) || (ed.P1() == b && ed.P2() == a)) {
                const int along = ed.P1() == a ? j : n_ - j;
                return uvEdgePoints_[size_t(uvEdgeStart_[size_t(e)] + along - 1)];
            }
        }
        return NewUV(Lerp(fromUV, toUV, double(j) / n_));
    }

    // Skips patches in the skip set, patches that are not the live patch of their polygon, and
    // polygons that are neither triangles nor quads.
    void MakePatch(int k) {
        const TBezPatch& pt = src_.BezPatches()[k];
        if (IsSkipped(pt.Flags) || LivePatchOf(src_, pt.Polygon) != k) return;
        const TPolygon& poly = src_.Polygons()[pt.Polygon];
        const int sides = poly.CornerCount;
        if (IsSkipped(poly.Flags) || (sides != 3 && sides != 4)) return;

        // The net's positions; a patch whose net is incomplete is left out, as the views leave it.
        const TPatchNet net = GatherPatchNet(src_, k);
        const TDynamicVecPoint& cps = src_.ControlPoints();
        static constexpr int kQuadSlots[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        // Net slots are row * 4 + column; a triangle uses the ten with row + column <= 3.
        static constexpr int kTriangleSlots[10] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 12};
        TVec3 pos[16];
        for (int s : sides == 4 ? std::span<const int>(kQuadSlots) : std::span<const int>(kTriangleSlots)) {
            // A missing control point abandons the patch before any target record is added.
            if (!cps.InRange(net.Points[s])) return;
            pos[s] = cps[net.Points[s]].Position;
        }
        const int n = n_, w = n + 1;
        samples_.resize(size_t(PatchSampleCount(sides, n)));
        SamplePatch(pos, sides, n, samples_.data());
        // Grid of target vertices by (k, m), u = k/N, v = m/N; -1 where none is made yet.
        grid_.assign(size_t(w) * w, -1);
        auto at = [&](int a, int b) -> int& { return grid_[size_t(a) * w + b]; };
        // Grid coordinates of step j along side s (from corner s toward corner s + 1).
        auto sideCell = [&](int s, int j, int& a, int& b) {
            if (sides == 4) {
                const int cells[4][2] = {{j, n}, {n, n - j}, {n - j, 0}, {0, j}};
                a = cells[s][0], b = cells[s][1];
            } else {
                const int cells[3][2] = {{j, n - j}, {n - j, 0}, {0, j}};
                a = cells[s][0], b = cells[s][1];
            }
        };
        // Border vertices come from the corners and curves, shared with the neighbours.
        for (int s = 0; s < sides; ++s) {
            const int curve = pt.Edges[s];
            const bool usable = src_.BezEdges().InRange(curve) && CurveUsable(curve);
            for (int j = 0; j <= n; ++j) {
                int a, b;
                sideCell(s, j, a, b);
                // A corner cell is reached by two sides, and the first value that side writes is
                // kept.
                if (at(a, b) >= 0) continue;
                // An unusable curve, or a curve vertex that is unknown, leaves the cell at -1, so
                // the next loop fills it with this patch's own sample.
                if (usable) at(a, b) = CurveVertex(curve, poly.Corners[s].Vertex, j);
            }
        }
        // Everything else is an inner sample of this patch.
        for (int a = 0; a <= n; ++a)
            for (int b = 0; b <= n; ++b) {
                if (sides == 3 && a + b > n) continue;
                if (at(a, b) < 0) at(a, b) = dst_.AddVertex(samples_[SampleIndex(sides, n, a, b)]);
            }

        // UVs, when every corner has one.
        bool haveUV = true;
        for (int c = 0; c < sides; ++c) {
            const int u = poly.Corners[c].UV;
            // UVs are made only when every corner's UV point has a copy; otherwise the patch gets
            // plain polygons.
            if (u < 0 || size_t(u) >= uvMap_.size() || uvMap_[size_t(u)] < 0) haveUV = false;
        }
        uvGrid_.assign(haveUV ? size_t(w) * w : 0, -1);
        if (haveUV) {
            const TDynamicVecPoint& uvs = src_.UVVertices();
            TVec3 cuv[4];
            for (int c = 0; c < sides; ++c) cuv[c] = uvs[poly.Corners[c].UV].Position;
            auto uvAt = [&](int a, int b) -> int& { return uvGrid_[size_t(a) * w + b]; };
            for (int s = 0; s < sides; ++s)
                for (int j = 0; j <= n; ++j) {
                    int a, b;
                    sideCell(s, j, a, b);
                    // Border UVs come first, so a side that matches a UV edge shares that edge's
                    // points with the neighbouring polygon.
                    if (uvAt(a, b) < 0) uvAt(a, b) = SideUV(poly, s, j, cuv[s], cuv[(s + 1) % sides]);
                }
            for (int a = 0; a <= n; ++a)
                for (int b = 0; b <= n; ++b) {
                    if (sides == 3 && a + b > n) continue;
                    if (uvAt(a, b) >= 0) continue;
                    // Inner UVs are a bilinear (quad) or barycentric (triangle) blend of the
                    // corner UVs, with weights matching the corner cells above. Example: a quad at
                    // u = v = 0.5 gets the average of its four corner UVs.
                    const double u = double(a) / n, v = double(b) / n;
                    TDVec3 p;
                    if (sides == 4) {
                        p = ToDouble(cuv[0]) * ((1 - u) * v) + ToDouble(cuv[1]) * (u * v) +
                            ToDouble(cuv[2]) * (u * (1 - v)) + ToDouble(cuv[3]) * ((1 - u) * (1 - v));
                    } else {
                        p = ToDouble(cuv[0]) * v + ToDouble(cuv[1]) * u + ToDouble(cuv[2]) * (1 - u - v);
                    }
                    uvAt(a, b) = NewUV(FiniteVec(p));
                }
        }

        auto polygon = [&](std::initializer_list<std::pair<int, int>> cells) {
            int corners[4], uvCorners[4];
            int count = 0;
            for (auto [a, b] : cells) {
                corners[count] = at(a, b);
                uvCorners[count] = haveUV ? uvGrid_[size_t(a) * w + b] : -1;
                ++count;
            }
            if (haveUV)
                dst_.AddPolygon(poly.Material, std::span<const int>(corners, size_t(count)), false, false, 0,
                                nullptr, std::span<const int>(uvCorners, size_t(count)));
            else
                dst_.AddPolygon(poly.Material, std::span<const int>(corners, size_t(count)), false, false, 0,
                                nullptr);
        };
        if (sides == 4) {
            // Each cell is listed in the same turning order as corners 0 to 3, so the new quads
            // keep the source polygon's winding; with N = 1 the single quad is exactly corners 0,
            // 1, 2, 3.
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) polygon({{a, b + 1}, {a + 1, b + 1}, {a + 1, b}, {a, b}});
        } else {
            // Each cell below the diagonal gives one triangle, plus a second when the cell lies
            // fully inside, which makes N^2 triangles. Example N = 2: 2 + 1 + 1 = 4.
            for (int a = 0; a < n; ++a)
                for (int b = 0; a + b < n; ++b) {
                    polygon({{a, b + 1}, {a + 1, b}, {a, b}});
                    if (a + b < n - 1) polygon({{a + 1, b + 1}, {a + 1, b}, {a, b + 1}});
                }
        }
    }

    // Position of sample (a, b) in SamplePatch's output: quads keep every (N + 1)^2 sample,
    // triangles the ones with a + b <= N, row a holding N + 1 - a of them.
    static size_t SampleIndex(int sides, int n, int a, int b) {
        // Row a starts after the rows before it, which hold N + 1, N, ... samples. Example N = 2,
        // (1, 1): 3 + 1 = index 4.
        if (sides == 4) return size_t(a) * size_t(n + 1) + size_t(b);
        const int64_t row = int64_t(a) * (n + 1) - int64_t(a) * (a - 1) / 2;
        return size_t(row + b);
    }

    // Edges that follow a crease keep its mark.
    void MarkCreases() {
        const TBezEdgeList& curves = src_.BezEdges();
        for (int k = 0; k < curves.Count(); ++k) {
            if (!CurveUsable(k)) continue;
            // Only cage edges with efSharp count. Their curve is walked from P1 in N steps, and
            // each existing target edge between consecutive vertices gets efSharp; steps with an
            // unknown vertex are passed over.
            const TEdge& e = src_.Edges()[curves[k].CageEdge];
            if (!e.Flags.Has(efSharp)) continue;
            int previous = CurveVertex(k, e.P1(), 0);
            for (int j = 1; j <= n_; ++j) {
                const int next = CurveVertex(k, e.P1(), j);
                const int edge = previous >= 0 && next >= 0 ? dst_.FindEdge(previous, next, false) : -1;
                if (edge >= 0) dst_.Edges()[edge].Flags.Set(efSharp);
                previous = next;
            }
        }
    }

    TMeshObj& src_;
    TMeshObj& dst_;
    const int n_;
    // Source index to target index, -1 where nothing was made; the *Start_ vectors give the offset
    // of a record's run of N - 1 entries in the matching points vector.
    std::vector<int> vertexMap_, uvMap_, uvEdgeStart_, uvEdgePoints_, curveStart_, curveVertices_;
    // Per-patch grids, (N + 1) x (N + 1) and row-major by (a, b); they are rebuilt for each patch.
    std::vector<int> grid_, uvGrid_;
    std::vector<TVec3> samples_;
};

} // namespace

void FreezeSplines(TMeshObj& source, TMeshObj& target, int divisions) {
    TFreezer(source, target, divisions).Run();
}

std::vector<TMeshObj*> FreezeSplineObjects(TObject3DList& scene, std::span<TMeshObj* const> meshes,
                                           int divisions) {
    std::vector<TMeshObj*> made;
    for (TMeshObj* mesh : meshes) {
        // Null entries and meshes without splines are passed over, so the result can be shorter
        // than the list.
        if (!mesh || !mesh->HaveSpline) continue;
        TMeshObj* target = scene.NewObject(mesh->Name + std::string(kFreezeNameSuffix));
        FreezeSplines(*mesh, *target, divisions);
        made.push_back(target);
    }
    return made;
}
