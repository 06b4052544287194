/*
 * Builds and keeps current the Bezier control points, curves and patches over a root mesh's cage,
 * all stored in the mesh's own lists. Each public update creates one TPatchPass: the constructor
 * refuses to start while another pass is open, and the destructor clears the curve done-bits and
 * efWork marks the pass set. A pass runs whole (RunFull), or locally (BeginLocal, then Seed*
 * calls, then RunLocal), or only releases one patch (Release). The order of steps matters: patches
 * and curve ends, then inner points, then edge points (which read both neighbours' inner points),
 * then corner points (which average edge points), then, for interpolating surfaces, corner
 * offsets. Stamps, collected index lists, the sink and the tessellation cache live in the
 * TSurfaceState shared across passes.
 */
#include "modeling/patches.h"

#include <algorithm>
#include <cmath>

#include "geometry/errors.h"
#include "modeling/surfacemath.h"
#include "modeling/surfacestate.h"

namespace {

// Weight of new control points, and the weight EffectiveSplineWeight falls back to when the stored
// one is NaN.
constexpr float kDefaultWeight = 1.0f / 3.0f;
// The three per-pass curve bits, always set and cleared together by the pass.
constexpr uint32_t kDoneBits = kBezPointsDone | kBezCornersDone | kBezOffsetDone;

// Only a mesh that is not a sub-mesh and has no parent holds patches; the build, clear, update and
// release entries return early otherwise.
bool MeshTakesPatches(const TMeshObj& mesh) {
    return !mesh.IsSubMesh() && mesh.Parent() == nullptr;
}

// True when any bit of lo is set in the low word or any bit of hi in the high word; zero masks
// never match.
bool Flagged(const TElementFlags& f, uint32_t lo, uint32_t hi) {
    return (f.lo & lo) || (f.hi & hi);
}

// Calls f(index, record) for every record of the list, walking each storage chunk in place.
template <class List, class F> void ForEachRecord(List& list, F&& f) {
    using Geometry = typename List::Geometry;
    const int n = list.Count();
    int i = 0;
    while (i < n) {
        // The inner loop is limited to the rest of the current chunk so the record pointer only
        // walks contiguous storage; e.g. capacity 64 and i at offset 60 gives end = i + 4, and the
        // next outer step locates the following chunk.
        const auto [chunk, offset] = Geometry::Locate(i);
        const int end = std::min(n, i + Geometry::Capacity(chunk) - offset);
        auto* record = &list[i];
        for (; i < end; ++i, ++record) f(i, *record);
    }
}

// Only grows; new entries are zero, so stamps already stored for existing indices stay valid.
template <class T> void GrowTo(std::vector<T>& v, int n) {
    if (int(v.size()) < n) v.resize(size_t(n), T{});
}

// Starts from a zeroed record; every link is set to -1 and the weight to 1/3.
TVertex ControlPointTemplate(const TVec3& position, TElementFlags flags) {
    TVertex t = ZeroRecord<TVertex>();
    t.Position = position;
    t.Flags = flags;
    t.Partner = -1;
    t.Weight = kDefaultWeight;
    t.FirstEdge = -1;
    t.RingTail = -1;
    t.Unnamed = -1;
    return t;
}

// One run of UpdatePatches. The done-bits it sets on curves and the efWork marks it sets on
// vertices are cleared when it ends, whichever way it ends.
class TPatchPass {
public:
    // SplineType 1 selects the interpolating surface for the whole pass.
    TPatchPass(TMeshObj& mesh, TSurfaceState& state)
        : mesh_(mesh), st_(state), verts_(mesh.Vertices()), cps_(mesh.ControlPoints()), edges_(mesh.Edges()),
          polys_(mesh.Polygons()), curves_(mesh.BezEdges()), patches_(mesh.BezPatches()),
          interpolating_(mesh.SplineType == 1) {
        // Checked before anything changes: a throwing constructor never runs the destructor, so
        // the open pass's state is left as it was.
        if (st_.InPass) throw EMethodError("Patch update started inside another one");
        st_.InPass = true;
        st_.TouchedCurves.clear();
        st_.WorkMarked.clear();
    }
    TPatchPass(const TPatchPass&) = delete;
    TPatchPass& operator=(const TPatchPass&) = delete;

    ~TPatchPass() {
        // A full pass has left done-bits on any curve, so all are cleared; a local pass clears
        // only the curves Touch recorded.
        if (full_) {
            ForEachRecord(curves_, [](int, TBezEdge& c) { c.Flags &= ~kDoneBits; });
        } else {
            for (int k : st_.TouchedCurves) curves_[k].Flags &= ~kDoneBits;
        }
        // Only marks this pass set are listed, so vertices that carried efWork before the pass
        // keep the mark.
        for (int v : st_.WorkMarked) verts_[v].Flags.Clear(efWork);
        st_.TouchedCurves.clear();
        st_.WorkMarked.clear();
        st_.InPass = false;
    }

    // Everything, in list order.
    void RunFull() {
        // With full_ set, AddCorner and Touch record nothing, since the destructor clears every
        // curve anyway.
        full_ = true;
        // Clears bits left on curves so that every curve is recomputed.
        ForEachRecord(curves_, [](int, TBezEdge& c) { c.Flags &= ~kDoneBits; });
        const int polygonCount = polys_.Count();
        // Patches of skipped polygons are removed first, without seeding neighbours, because every
        // polygon is recomputed below anyway.
        for (int p = 0; p < polygonCount; ++p)
            if (IsSkipped(polys_[p].Flags)) ReleasePatchOf(p, false);
        // Edge points need the inner points of the polygons on both sides, so they wait for a
        // second loop after all inner points exist.
        for (int p = 0; p < polygonCount; ++p) {
            CreatePatch(p);
            SetPatchCorners(p);
            ComputeInnerPoints(p);
        }
        for (int p = 0; p < polygonCount; ++p) {
            const int k = PatchOf(p);
            if (k >= 0) ComputeEdgePoints(k);
        }
        const int vertexCount = verts_.Count();
        // Corner points average edge points, so this runs only after every curve has them.
        for (int v = 0; v < vertexCount; ++v) ComputeCornerPoint(v);
        // Reads the offsets ComputeCornerPoint has just stored.
        if (interpolating_)
            for (int p = 0; p < polygonCount; ++p) ApplyCornerOffsets(p);
        st_.Tessellation.MarkAllDirty();
        // A full pass hands every live patch to the sink.
        if (st_.Sink)
            for (int k = 0; k < patches_.Count(); ++k)
                if (!IsSkipped(patches_[k].Flags)) st_.Sink->SetPatch(k, GatherPatchNet(mesh_, k));
    }

    // Starts collecting the records a local run covers.
    void BeginLocal() {
        // A fresh stamp makes every earlier mark in the stamp arrays differ, so nothing needs
        // clearing; GrowTo covers records added since the last pass.
        stamp_ = st_.NextStamp();
        GrowTo(st_.PolygonStamp, polys_.Count());
        GrowTo(st_.VertexStamp, verts_.Count());
        st_.Polygons.clear();
        st_.Vertices.clear();
        st_.Patches.clear();
    }

    // A changed vertex: its corner and the polygons around it (and its mirror partner's).
    void SeedVertex(int v) {
        if (!verts_.InRange(v) || IsSkipped(verts_[v].Flags)) return;
        AddCorner(v);
        ForRingPolygons(v, [this](int p) { SeedPolygon(p); });
        if (mesh_.HaveMirror) {
            // A vertex that is its own partner is not handled a second time.
            const int partner = verts_[v].Partner;
            if (partner != v && verts_.InRange(partner) && !IsSkipped(verts_[partner].Flags)) {
                AddCorner(partner);
                ForRingPolygons(partner, [this](int p) { SeedPolygon(p); });
            }
        }
    }

    // A changed edge: the polygons on both sides (and on its mirror partner's).
    void SeedEdge(int e) {
        // UV edges carry no curve and are ignored, on either side of the mirror.
        if (!edges_.InRange(e) || IsSkipped(edges_[e].Flags) || edges_[e].UVEdge) return;
        for (int p : edges_[e].Polygons) SeedPolygon(p);
        if (mesh_.HaveMirror) {
            const int partner = edges_[e].Partner;
            if (partner != e && edges_.InRange(partner) && !IsSkipped(edges_[partner].Flags) &&
                !edges_[partner].UVEdge)
                for (int p : edges_[partner].Polygons) SeedPolygon(p);
        }
    }

    // A changed polygon (and its mirror partner). A deleted polygon gives up its patch, and the
    // polygons around its corners are recomputed without it.
    void SeedPolygon(int p) {
        if (!polys_.InRange(p)) return;
        // The live-patch check in ReleasePatchOf makes a second seed of the same deleted polygon a
        // no-op.
        if (IsSkipped(polys_[p].Flags)) {
            ReleasePatchOf(p, true);
            return;
        }
        // A polygon already stamped stops here; the partner is only added, not seeded, so
        // mirroring cannot recurse.
        if (!AddPolygon(p)) return;
        if (mesh_.HaveMirror) AddPolygon(polys_[p].Partner);
    }

    // Recomputes what the seeds reach: the seeded polygons' patches, inner points and curves, the
    // corners of their vertices and of the seeded vertices, and re-submits every patch around
    // those corners (their nets share the changed points).
    void RunLocal() {
        std::vector<int>& polygons = st_.Polygons;
        // Sorted so polygons are processed in index order, as in a full pass.
        std::sort(polygons.begin(), polygons.end());
        for (int p : polygons) {
            CreatePatch(p);
            SetPatchCorners(p);
            ComputeInnerPoints(p);
        }
        for (int p : polygons) {
            const int k = PatchOf(p);
            if (k >= 0) ComputeEdgePoints(k);
        }
        // SetPatchCorners may have added corners; the list only grows.
        for (size_t i = 0; i < st_.Vertices.size(); ++i) ComputeCornerPoint(st_.Vertices[i]);

        // Patches may have been created above; the stamp check sends each patch to the sink once
        // though many corners reach it.
        GrowTo(st_.PatchStamp, patches_.Count());
        for (int v : st_.Vertices)
            ForRingPolygons(v, [this](int p) {
                const int k = PatchOf(p);
                if (k >= 0 && st_.PatchStamp[k] != stamp_) {
                    st_.PatchStamp[k] = stamp_;
                    st_.Patches.push_back(k);
                }
            });
        for (int k : st_.Patches) SubmitPatch(mesh_, k);
    }

    // Takes the polygon's patch away before its record is deleted or changed in place.
    void Release(int p) {
        // Afterwards the live polygon's link is cut, so its slot no longer names the old patch
        // index.
        if (!polys_.InRange(p)) return;
        ReleasePatchOf(p, false);
        if (!IsSkipped(polys_[p].Flags)) polys_[p].Patch = -1;
    }

private:
    // Deletes the patch of a deleted polygon with its inner points, the curves no other patch
    // uses any more and the corner points no curve names any more, so that the slots are reused.
    void ReleasePatchOf(int p, bool seedAround) {
        // Nothing happens for a stale index: the patch must exist, be live and point back to this
        // polygon.
        const int k = polys_[p].Patch;
        if (k < 0 || k >= patches_.Count() || patches_[k].Polygon != p || IsSkipped(patches_[k].Flags))
            return;
        const TPolygon& poly = polys_[p];
        // At most four sides, each freeing two ends, which fits the eight-entry arrays.
        const int n = std::min<int>(poly.CornerCount, 4);
        int freedCorners[8], freedVertex[8], freed = 0;
        for (int i = 0; i < n; ++i) {
            const int e = poly.Corners[i].Edge;
            const int b = CurveOf(e);
            if (b < 0) continue;
            bool used = false;
            // The curve stays when another live polygon on its edge still has a patch; p itself is
            // excluded.
            if (!IsSkipped(edges_[e].Flags))
                for (int q : edges_[e].Polygons)
                    if (q != p && polys_.InRange(q) && !IsSkipped(polys_[q].Flags) && PatchOf(q) >= 0)
                        used = true;
            if (used) continue;
            // A copy, because its point indices are read after the record is deleted.
            const TBezEdge c = curves_[b];
            FreePoint(c.Points[1]);
            FreePoint(c.Points[2]);
            curves_.Delete(b);
            edges_[e].BezierEdge = -1;
            for (int end = 0; end < 2; ++end) {
                // Corner points are only noted here; they are freed once every curve at their
                // vertex is gone.
                freedCorners[freed] = c.Points[end * 3];
                freedVertex[freed++] = edges_[e].Points[end];
            }
        }
        for (int i = 0; i < 4; ++i) FreePoint(patches_[k].Inner[i]);
        patches_.Delete(k);
        // FindCorner no longer sees the curves deleted above, so a corner is freed only when no
        // remaining curve at the vertex names it; a corner noted twice is skipped by FreePoint's
        // deleted check.
        for (int i = 0; i < freed; ++i)
            if (verts_.InRange(freedVertex[i]) && FindCorner(freedVertex[i]) < 0) FreePoint(freedCorners[i]);
        // The deleted slot is still submitted, so the tessellation marks it dirty and the sink
        // hears about it.
        SubmitPatch(mesh_, k);
        if (seedAround)
            for (int i = 0; i < n; ++i) SeedVertex(poly.Corners[i].Vertex);
    }

    void FreePoint(int i) {
        // Tolerates -1, out-of-range and already deleted indices.
        if (cps_.InRange(i) && !RecordDeleted(cps_[i])) cps_.Delete(i);
    }

    bool AddPolygon(int p) {
        // Requires BeginLocal, which sized PolygonStamp and set stamp_.
        if (!polys_.InRange(p) || IsSkipped(polys_[p].Flags) || st_.PolygonStamp[p] == stamp_) return false;
        st_.PolygonStamp[p] = stamp_;
        st_.Polygons.push_back(p);
        return true;
    }

    void AddCorner(int v) {
        if (full_ || st_.VertexStamp[v] == stamp_) return;
        st_.VertexStamp[v] = stamp_;
        st_.Vertices.push_back(v);
    }

    void MarkWork(int v) {
        TVertex& vx = verts_[v];
        // Only newly set marks are recorded, so the destructor removes just these.
        if (!vx.Flags.Has(efWork)) {
            vx.Flags.Set(efWork);
            st_.WorkMarked.push_back(v);
        }
        AddCorner(v);
    }

    // Calls f(polygon) for each polygon slot of each edge of the vertex's ring (a polygon may come
    // twice).
    template <class F> void ForRingPolygons(int v, F&& f) {
        // The step limit ends the ring walk even if the NextAround links form a loop that never
        // returns; an edge not touching v ends it too.
        const int limit = edges_.Count() + 1;
        int steps = 0;
        for (int e = verts_[v].FirstEdge; e >= 0 && e < edges_.Count() && steps++ < limit;) {
            const TEdge& r = edges_[e];
            const int end = r.EndOf(v);
            if (end < 0) break;
            if (!IsSkipped(r.Flags)) {
                if (r.Polygons[0] >= 0) f(r.Polygons[0]);
                if (r.Polygons[1] >= 0) f(r.Polygons[1]);
            }
            e = r.NextAround[end];
        }
    }

    void Touch(int curve) {
        // Recorded only before a curve's first done-bit is set, so each curve enters the list once
        // per pass.
        if (!full_ && !(curves_[curve].Flags & kDoneBits)) st_.TouchedCurves.push_back(curve);
    }

    float WeightOf(int v) const { return EffectiveSplineWeight(verts_[v].Weight); }

    // The live patch of the polygon, -1 when it has none (or its index is stale).
    int PatchOf(int p) const {
        const int k = polys_[p].Patch;
        if (k < 0 || k >= patches_.Count()) return -1;
        const TBezPatch& pt = patches_[k];
        return pt.Polygon == p && !IsSkipped(pt.Flags) ? k : -1;
    }

    // The live curve of the cage edge, -1 when it has none.
    int CurveOf(int e) const {
        if (e < 0 || e >= edges_.Count()) return -1;
        const int k = edges_[e].BezierEdge;
        if (k < 0 || k >= curves_.Count()) return -1;
        const TBezEdge& c = curves_[k];
        // Curve flags are a plain word, so only the low skip bits are tested.
        return c.CageEdge == e && !(c.Flags & efSkipSet.lo) ? k : -1;
    }

    int NewPoint(const TVec3& position) {
        // Points made by the pass carry efNew and efControlPoint.
        return cps_.Add(
            ControlPointTemplate(position, TElementFlags::Bit(efNew) | TElementFlags::Bit(efControlPoint)));
    }

    // The corner point that some curve at the vertex already has, -1 when none does.
    int FindCorner(int v) const {
        const int limit = edges_.Count() + 1;
        int steps = 0;
        for (int e = verts_[v].FirstEdge; e >= 0 && e < edges_.Count() && steps++ < limit;) {
            const TEdge& r = edges_[e];
            const int end = r.EndOf(v);
            if (end < 0) break;
            if (!IsSkipped(r.Flags)) {
                const int k = CurveOf(e);
                // End 0 of the edge matches the curve's Points[0], end 1 its Points[3].
                if (k >= 0) return curves_[k].Points[end == 0 ? 0 : 3];
            }
            e = r.NextAround[end];
        }
        return -1;
    }

    // Returns the edge's live curve if it has one; otherwise makes two inner points at the origin
    // (placed later by ComputeEdgePoints) and reuses the corner point of any curve already at each
    // vertex, so all curves meeting at a vertex share one corner point. Returns -1 for skipped, UV
    // or dangling edges.
    int CreateBezEdge(int e) {
        if (e < 0 || e >= edges_.Count()) return -1;
        {
            const TEdge& ed = edges_[e];
            if (IsSkipped(ed.Flags) || ed.UVEdge != 0) return -1;
            if (!verts_.InRange(ed.P1()) || !verts_.InRange(ed.P2())) return -1;
        }
        const int existing = CurveOf(e);
        if (existing >= 0) return existing;
        const int inner1 = NewPoint({});
        const int inner2 = NewPoint({});
        const int p1 = edges_[e].P1(), p2 = edges_[e].P2();
        int c1 = FindCorner(p1);
        if (c1 < 0) c1 = NewPoint(FiniteVec(verts_[p1].Position));
        int c2 = FindCorner(p2);
        if (c2 < 0) c2 = NewPoint(FiniteVec(verts_[p2].Position));
        TBezEdge rec;
        rec.CageEdge = e;
        rec.Scratch = -1;
        rec.Flags = 1u << efNew;
        rec.Points[0] = c1;
        rec.Points[1] = inner1;
        rec.Points[2] = inner2;
        rec.Points[3] = c2;
        const int k = curves_.Add(rec);
        // Both links are needed: CurveOf accepts a curve only when it names this edge back.
        edges_[e].BezierEdge = k;
        return k;
    }

    void CreatePatch(int p) {
        {
            const TPolygon& poly = polys_[p];
            if (IsSkipped(poly.Flags) || (poly.CornerCount != 3 && poly.CornerCount != 4)) return;
        }
        // An existing live patch is kept as it is.
        if (PatchOf(p) >= 0) return;
        TBezPatch rec;
        rec.Flags = TElementFlags::Bit(efNew);
        rec.Polygon = p;
        rec.Sides = polys_[p].CornerCount;
        // rec is a local copy; Inner, Edges and Orientation are written to the stored record after
        // the other adds.
        const int k = patches_.Add(rec);
        polys_[p].Patch = k;
        int inner[4];
        // Four inner points even for a triangle: it uses Inner[0] as centre and Inner[1..3] at its
        // corners.
        for (int& i : inner) i = NewPoint({});
        uint8_t orientation = 0;
        int sideCurves[4] = {-1, -1, -1, -1};
        const int n = rec.Sides;
        for (int i = 0; i < n; ++i) {
            const TCorner& c = polys_[p].Corners[i];
            sideCurves[i] = CreateBezEdge(c.Edge);
            // One bit per side, side 0 ending highest; a bit is set when the side's edge ends (P2)
            // at that side's corner. E.g. a triangle whose sides 0 and 2 end at their corners gets
            // 0b101; GatherPatchNet reads bit n-1-side.
            orientation = uint8_t(orientation << 1);
            if (edges_.InRange(c.Edge) && edges_[c.Edge].P2() == c.Vertex) orientation |= 1;
        }
        TBezPatch& pt = patches_[k];
        for (int i = 0; i < 4; ++i) {
            pt.Inner[i] = inner[i];
            pt.Edges[i] = sideCurves[i];
        }
        pt.Orientation = orientation;
    }

    void SetPatchCorners(int p) {
        const TPolygon& poly = polys_[p];
        if (IsSkipped(poly.Flags) || (poly.CornerCount != 3 && poly.CornerCount != 4)) return;
        for (int i = 0; i < poly.CornerCount; ++i) {
            const int e = poly.Corners[i].Edge;
            const int k = CurveOf(e);
            // Each curve gets its ends once per pass, however many polygons share it.
            if (k < 0 || (curves_[k].Flags & kBezCornersDone)) continue;
            Touch(k);
            TBezEdge& c = curves_[k];
            c.Flags |= kBezCornersDone;
            const TEdge& ed = edges_[e];
            cps_[c.Points[0]].Position = FiniteVec(verts_[ed.P1()].Position);
            cps_[c.Points[3]].Position = FiniteVec(verts_[ed.P2()].Position);
            // Marking both ends adds them to the local corner list so their corner points are
            // recomputed.
            MarkWork(ed.P1());
            MarkWork(ed.P2());
            if (interpolating_) {
                // Zeroed so that a corner ComputeCornerPoint leaves unchanged moves nothing in
                // ApplyCornerOffsets.
                cps_.Work(c.Points[0]).Offset = {};
                cps_.Work(c.Points[3]).Offset = {};
            }
        }
    }

    void ComputeInnerPoints(int p) {
        const int k = PatchOf(p);
        if (k < 0) return;
        const TPolygon& poly = polys_[p];
        const TBezPatch& pt = patches_[k];
        const int n = poly.CornerCount;
        TDVec3 pos[4];
        TDVec3 centre;
        for (int i = 0; i < n; ++i) {
            pos[i] = ToDouble(verts_[poly.Corners[i].Vertex].Position);
            centre += pos[i];
        }
        centre = centre * (1.0 / n);
        // Each corner is pulled toward the centroid by its weight: centre (0,0,0), corner (3,0,0)
        // and weight 1/3 put the inner point at (1,0,0); weight 1 leaves it on the corner.
        const int first = n == 4 ? 0 : 1;
        if (n == 3) cps_[pt.Inner[0]].Position = FiniteVec(centre);
        for (int i = 0; i < n; ++i) {
            const double w = WeightOf(poly.Corners[i].Vertex);
            cps_[pt.Inner[first + i]].Position = FiniteVec(centre + (pos[i] - centre) * w);
        }
    }

    // The patch's inner point at the corner on cage vertex v, -1 when no corner is on it.
    int InnerAt(int k, int v) const {
        const TBezPatch& pt = patches_[k];
        const TPolygon& poly = polys_[pt.Polygon];
        for (int i = 0; i < poly.CornerCount; ++i)
            if (poly.Corners[i].Vertex == v) return pt.Inner[pt.Sides == 4 ? i : i + 1];
        return -1;
    }

    void ComputeEdgePoints(int k) {
        const TBezPatch& pt = patches_[k];
        if (IsSkipped(pt.Flags)) return;
        const int p = pt.Polygon;
        for (int i = 0; i < pt.Sides; ++i) {
            const int b = pt.Edges[i];
            if (b < 0 || b >= curves_.Count() || (curves_[b].Flags & kBezPointsDone)) continue;
            Touch(b);
            TBezEdge& c = curves_[b];
            c.Flags |= kBezPointsDone;
            const TEdge& ed = edges_[c.CageEdge];
            const int v1 = ed.P1(), v2 = ed.P2();

            // The neighbour patch across the edge, and our and its inner points at both ends.
            int a1 = -1, a2 = -1, b1 = -1, b2 = -1;
            // A sharp edge ignores its neighbour and gets the straight segment below.
            if (!ed.Flags.Has(efSharp)) {
                const int other = ed.Polygons[0] == p ? ed.Polygons[1] : ed.Polygons[0];
                const int nk = other != p && polys_.InRange(other) && !IsSkipped(polys_[other].Flags)
                                   ? PatchOf(other)
                                   : -1;
                const TBezPatch* nb = nk >= 0 ? &patches_[nk] : nullptr;
                // The neighbour counts only when it lists this same curve among its sides;
                // otherwise the edge is treated as open.
                if (nb && std::find(nb->Edges, nb->Edges + nb->Sides, b) != nb->Edges + nb->Sides) {
                    a1 = InnerAt(k, v1);
                    a2 = InnerAt(k, v2);
                    b1 = InnerAt(nk, v1);
                    b2 = InnerAt(nk, v2);
                }
            }
            // Each edge point is the midpoint of the two patches' inner points at that end:
            // (1,0,0) and (1,2,0) give (1,1,0); the end points are left to the corner step.
            if (a1 >= 0 && a2 >= 0 && b1 >= 0 && b2 >= 0) {
                cps_[c.Points[1]].Position =
                    FiniteVec((ToDouble(cps_[a1].Position) + ToDouble(cps_[b1].Position)) * 0.5);
                cps_[c.Points[2]].Position =
                    FiniteVec((ToDouble(cps_[a2].Position) + ToDouble(cps_[b2].Position)) * 0.5);
            } else {
                // Open or sharp edge: the straight segment, pulled toward each end by its weight.
                const TVec3 q1 = FiniteVec(verts_[v1].Position), q2 = FiniteVec(verts_[v2].Position);
                const TDVec3 d1 = ToDouble(q1), d2 = ToDouble(q2);
                const TDVec3 mid = (d1 + d2) * 0.5;
                cps_[c.Points[0]].Position = q1;
                // Vertices (0,0,0) and (6,0,0) with weight 1/3 at both give mid (3,0,0) and edge
                // points (2,0,0) and (4,0,0), even thirds.
                cps_[c.Points[1]].Position = FiniteVec(mid + (d1 - mid) * double(WeightOf(v1)));
                cps_[c.Points[2]].Position = FiniteVec(mid + (d2 - mid) * double(WeightOf(v2)));
                cps_[c.Points[3]].Position = q2;
            }
        }
    }

    void ComputeCornerPoint(int v) {
        const TVertex& vx = verts_[v];
        if (vx.Flags.Has(efDeleted) || vx.Flags.Has(efTransient) || vx.Flags.Has(efControlPoint)) return;
        TDVec3 sum, sharpSum;
        int count = 0, sharp = 0, corner = -1;
        const int limit = edges_.Count() + 1;
        int steps = 0;
        for (int e = vx.FirstEdge; e >= 0 && e < edges_.Count() && steps++ < limit;) {
            const TEdge& r = edges_[e];
            const int end = r.EndOf(v);
            if (end < 0) break;
            // Only edges with polygons on both sides count; for each such polygon the other side
            // at v supplies its curve's point next to v, so one point can be summed more than
            // once.
            if (!IsSkipped(r.Flags) && r.Polygons[0] >= 0 && r.Polygons[1] >= 0) {
                for (int p : r.Polygons) {
                    if (!polys_.InRange(p) || IsSkipped(polys_[p].Flags)) continue;
                    const TPolygon& poly = polys_[p];
                    // The polygon's other side at this vertex.
                    int side = -1;
                    for (int i = 0; i < poly.CornerCount && i < 4; ++i) {
                        const int s = poly.Corners[i].Edge;
                        if (s != e && edges_.InRange(s) && edges_[s].EndOf(v) >= 0) {
                            side = s;
                            break;
                        }
                    }
                    if (side < 0) continue;
                    const int k = CurveOf(side);
                    if (k < 0) return; // a side without a curve: the corner stays where it is
                    const TBezEdge& c = curves_[k];
                    const bool atP1 = edges_[side].P1() == v;
                    const TDVec3 q = ToDouble(cps_[c.Points[atP1 ? 1 : 2]].Position);
                    sum += q;
                    ++count;
                    corner = c.Points[atP1 ? 0 : 3];
                    if (edges_[side].Flags.Has(efSharp)) {
                        sharpSum += q;
                        ++sharp;
                    }
                }
            }
            e = r.NextAround[end];
        }
        if (count == 0) return;
        // Three or more sharp sides average only their points; otherwise all points found are
        // averaged.
        const TDVec3 average = sharp >= 3 ? sharpSum * (1.0 / sharp) : sum * (1.0 / count);
        if (interpolating_) {
            // The corner sits on its vertex, and the move away from the averaged position is kept
            // for ApplyCornerOffsets.
            cps_.Work(corner).Offset = FiniteVec(ToDouble(vx.Position) - average);
            cps_[corner].Position = FiniteVec(vx.Position);
        } else {
            cps_[corner].Position = FiniteVec(average);
        }
    }

    void ApplyCornerOffsets(int p) {
        const int k = PatchOf(p);
        if (k < 0) return;
        const TPolygon& poly = polys_[p];
        const TBezPatch& pt = patches_[k];
        auto add = [this](int point, int from) {
            cps_[point].Position =
                FiniteVec(ToDouble(cps_[point].Position) + ToDouble(cps_.Work(from).Offset));
        };
        for (int i = 0; i < pt.Sides; ++i) {
            const int b = pt.Edges[i];
            if (b < 0 || b >= curves_.Count() || !(curves_[b].Flags & kBezPointsDone)) continue;
            TBezEdge& c = curves_[b];
            // Side i begins at corner i, so the inner point at that corner moves by its corner's
            // offset.
            const bool cornerIsP1 = edges_[c.CageEdge].P1() == poly.Corners[i].Vertex;
            add(pt.Inner[pt.Sides == 4 ? i : i + 1], c.Points[cornerIsP1 ? 0 : 3]);
            // Curves need edge points from this pass, and their two middle points move once, each
            // by its own end's offset, however many patches share the curve.
            if (!(c.Flags & kBezOffsetDone)) {
                Touch(b);
                c.Flags |= kBezOffsetDone;
                add(c.Points[2], c.Points[3]);
                add(c.Points[1], c.Points[0]);
            }
        }
    }

    TMeshObj& mesh_;
    TSurfaceState& st_;
    TDynamicVecPoint& verts_;
    TDynamicVecPoint& cps_;
    TDynamicEdge& edges_;
    TPolygnList& polys_;
    TBezEdgeList& curves_;
    TBezPatchList& patches_;
    const bool interpolating_;
    bool full_ = false;
    // The local pass's stamp, compared against the stamp arrays.
    uint32_t stamp_ = 0;
};

} // namespace

// The state is made as a TSurfaceState the first time it is asked for and downcast on every call.
TSurfaceState& SurfaceState(TMeshObj& mesh) {
    std::unique_ptr<TMeshListsExtension>& slot = mesh.SurfaceData();
    if (!slot) slot = std::make_unique<TSurfaceState>();
    return static_cast<TSurfaceState&>(*slot);
}

// NaN gives 1/3; other values are clamped, e.g. 5 to 1 and 0 to 0.01.
float EffectiveSplineWeight(float weight) {
    if (std::isnan(weight)) return kDefaultWeight;
    return std::clamp(weight, 0.01f, 1.0f);
}

IPatchSink* SetPatchSink(TMeshObj& mesh, IPatchSink* sink) {
    TSurfaceState& st = SurfaceState(mesh);
    IPatchSink* previous = st.Sink;
    st.Sink = sink;
    return previous;
}

void ClearPatches(TMeshObj& mesh) {
    if (!MeshTakesPatches(mesh)) return;
    mesh.ControlPoints().Clear();
    mesh.BezEdges().Clear();
    mesh.BezPatches().Clear();
    // Skipped polygons and edges keep their links.
    ForEachRecord(mesh.Polygons(), [](int, TPolygon& p) {
        if (!IsSkipped(p.Flags)) p.Patch = -1;
    });
    ForEachRecord(mesh.Edges(), [](int, TEdge& e) {
        if (!IsSkipped(e.Flags)) e.BezierEdge = -1;
    });
    TSurfaceState& st = SurfaceState(mesh);
    st.PatchDataChanged = true;
    st.Tessellation.MarkAllDirty();
}

void BuildPatches(TMeshObj& mesh) {
    if (!MeshTakesPatches(mesh)) return;
    // HaveSpline is set first so that the zero-mask UpdatePatches runs a full pass.
    mesh.HaveSpline = true;
    ClearPatches(mesh);
    UpdatePatches(mesh, 0, 0);
}

void UpdatePatches(TMeshObj& mesh, uint32_t lowMask, uint32_t highMask) {
    if (!mesh.HaveSpline || !MeshTakesPatches(mesh)) return;
    TSurfaceState& st = SurfaceState(mesh);
    TPatchPass pass(mesh, st);
    // Zero masks or an interpolating surface take the full pass.
    if ((lowMask == 0 && highMask == 0) || mesh.SplineType == 1) {
        pass.RunFull();
        return;
    }
    pass.BeginLocal();
    // efWork is added to the mask for vertices only.
    const uint32_t workBit = 1u << efWork;
    ForEachRecord(mesh.Vertices(), [&](int i, const TVertex& v) {
        if (Flagged(v.Flags, lowMask | workBit, highMask)) pass.SeedVertex(i);
    });
    ForEachRecord(mesh.Edges(), [&](int i, const TEdge& e) {
        if (Flagged(e.Flags, lowMask, highMask)) pass.SeedEdge(i);
    });
    ForEachRecord(mesh.Polygons(), [&](int i, const TPolygon& p) {
        if (Flagged(p.Flags, lowMask, highMask)) pass.SeedPolygon(i);
    });
    pass.RunLocal();
}

void UpdatePatchesAt(TMeshObj& mesh, const TPatchChanges& changes) {
    if (!mesh.HaveSpline || !MeshTakesPatches(mesh)) return;
    TSurfaceState& st = SurfaceState(mesh);
    TPatchPass pass(mesh, st);
    if (mesh.SplineType == 1) {
        pass.RunFull();
        return;
    }
    pass.BeginLocal();
    for (int v : changes.Vertices) pass.SeedVertex(v);
    for (int e : changes.Edges) pass.SeedEdge(e);
    for (int p : changes.Polygons) pass.SeedPolygon(p);
    pass.RunLocal();
}

void ReleasePolygonPatch(TMeshObj& mesh, int polygon) {
    if (!mesh.HaveSpline || !MeshTakesPatches(mesh)) return;
    TSurfaceState& st = SurfaceState(mesh);
    // No BeginLocal is needed: Release releases without seeding, which reads no stamps.
    TPatchPass pass(mesh, st);
    pass.Release(polygon);
}

int NewControlPoint(TMeshObj& mesh, const TVec3& position) {
    // Unlike the pass's own points, these carry only efNew.
    return mesh.ControlPoints().Add(ControlPointTemplate(position, TElementFlags::Bit(efNew)));
}

TPatchNet GatherPatchNet(TMeshObj& mesh, int patch) {
    TPatchNet net;
    const TBezPatchList& patches = mesh.BezPatches();
    if (!patches.InRange(patch)) return net;
    const TBezPatch& pt = patches[patch];
    net.Flags = pt.Flags;
    net.Polygon = pt.Polygon;
    net.Sides = pt.Sides;
    // Flags, polygon and sides are filled even when the points stay -1.
    if (IsSkipped(pt.Flags) || (pt.Sides != 3 && pt.Sides != 4)) return net;
    // A patch whose polygon is gone, or no longer names it, has nothing to show.
    const TPolygnList& polys = mesh.Polygons();
    if (!polys.InRange(pt.Polygon) || IsSkipped(polys[pt.Polygon].Flags) || polys[pt.Polygon].Patch != patch)
        return net;
    const TBezEdgeList& curves = mesh.BezEdges();
    const int n = pt.Sides;
    auto curveOf = [&](int side) -> const TBezEdge* {
        const int b = pt.Edges[side];
        return curves.InRange(b) ? &curves[b] : nullptr;
    };
    // Reads the orientation bit CreatePatch wrote for this side.
    auto reversed = [&](int side) { return ((pt.Orientation >> (n - 1 - side)) & 1) != 0; };
    // The point of a side's curve next to one of the side's two corners.
    auto sidePoint = [&](int side, int corner) {
        const TBezEdge* c = curveOf(side);
        if (!c) return -1;
        // The side runs from its own corner to the next: side 1, unreversed, gives Points[1] next
        // to corner 1 and Points[2] next to corner 2; a reversed side swaps them.
        const bool atStart = corner == side;
        return c->Points[atStart != reversed(side) ? 1 : 2];
    };
    auto cornerPoint = [&](int corner) {
        // Uses the side's start, or, when it has no curve, the end of the side before it, which
        // also meets this corner.
        if (const TBezEdge* c = curveOf(corner)) return c->Points[reversed(corner) ? 3 : 0];
        const int before = (corner + n - 1) % n;
        if (const TBezEdge* c = curveOf(before)) return c->Points[reversed(before) ? 0 : 3];
        return -1;
    };
    int* g = net.Points;
    if (n == 4) {
        const int rows[16] = {
            cornerPoint(3),  sidePoint(2, 3), sidePoint(2, 2), cornerPoint(2),  //
            sidePoint(3, 3), pt.Inner[3],     pt.Inner[2],     sidePoint(1, 2), //
            sidePoint(3, 0), pt.Inner[0],     pt.Inner[1],     sidePoint(1, 1), //
            cornerPoint(0),  sidePoint(0, 0), sidePoint(0, 1), cornerPoint(1),
        };
        std::copy(rows, rows + 16, g);
    } else {
        // Entries the triangle layout leaves out stay -1 from the default.
        g[0] = cornerPoint(0);
        g[1] = sidePoint(0, 0);
        g[2] = sidePoint(0, 1);
        g[3] = cornerPoint(1);
        g[4] = sidePoint(2, 0);
        g[5] = pt.Inner[0];
        g[6] = sidePoint(1, 1);
        g[8] = sidePoint(2, 2);
        g[9] = sidePoint(1, 2);
        g[12] = cornerPoint(2);
    }
    return net;
}

void SubmitPatch(TMeshObj& mesh, int patch) {
    TSurfaceState& st = SurfaceState(mesh);
    // The samples are marked even when no sink is installed.
    st.Tessellation.MarkDirty(patch);
    if (st.Sink) st.Sink->SetPatch(patch, GatherPatchNet(mesh, patch));
}

bool PatchDataChanged(TMeshObj& mesh) {
    // Set only by ClearPatches and cleared only by the acknowledgement.
    return SurfaceState(mesh).PatchDataChanged;
}

void AcknowledgePatchDataChanged(TMeshObj& mesh) {
    SurfaceState(mesh).PatchDataChanged = false;
}
