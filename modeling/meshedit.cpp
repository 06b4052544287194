/*
 * Implements the storage steps that topology edits are built from. Each add, delete or UV clear
 * saves records into the history before touching them. It also keeps the vertices moved, the
 * polygons made or changed, and the UV points of deleted polygons. Finish uses those lists to join
 * split UV edges, update spline patches over just those records and run the mirror hook, then
 * empties them. Deleting works outward: a point deletes its ring edges, an edge deletes its
 * polygons (or their UV corners), and a polygon frees its edge slots.
 */
#include "modeling/meshedit.h"

#include <algorithm>

#include "modeling/patches.h"

namespace {
IMirrorUpdate g_noMirror;
// Starts as a default instance whose UpdateMirror does nothing, so MirrorUpdate never returns a
// null reference.
IMirrorUpdate* g_mirror = &g_noMirror;

// Marks a polygon hands on to what replaces it.
constexpr TElementFlags kPolygonMarks = TElementFlags::Bit(efSelected) | TElementFlags::Bit(efSelected2) |
                                        TElementFlags::Bit(efLocked) | TElementFlags::Bit(efHidden);
} // namespace

// Returns the previously installed update, or nullptr when the default was in place. Passing null
// puts the default back.
IMirrorUpdate* SetMirrorUpdate(IMirrorUpdate* update) {
    IMirrorUpdate* previous = g_mirror == &g_noMirror ? nullptr : g_mirror;
    g_mirror = update ? update : &g_noMirror;
    return previous;
}

IMirrorUpdate& MirrorUpdate() { return *g_mirror; }

void RingEdges(const TMeshObj& mesh, int point, bool uv, std::vector<int>& out) {
    out.clear();
    const TDynamicVecPoint& points = mesh.PointList(uv);
    if (!points.InRange(point)) return;
    const TDynamicEdge& edges = mesh.Edges();
    // A ring cannot hold more edges than the mesh has, so growing past Count()+1 means the links
    // loop; this stops the walk instead of spinning forever.
    const int limit = edges.Count() + 1;
    int i = points[point].FirstEdge;
    while (i >= 0) {
        if (int(out.size()) > limit) throw EMethodError("頂点リンクが無限ループになっています!");
        if (!edges.InRange(i)) throw EMethodError("Invalid edge link!");
        const TEdge& e = edges[i];
        // The edge's end index selects which NextAround link continues the ring around this point;
        // an edge that does not end at the point breaks the chain.
        const int k = e.EndOf(point);
        if (k < 0) throw EMethodError("Invalid edge link!");
        out.push_back(i);
        i = e.NextAround[k];
    }
}

int CornerOf(const TPolygon& p, int vertex) {
    for (int i = 0; i < p.CornerCount && i < 4; ++i)
        if (p.Corners[i].Vertex == vertex) return i;
    return -1;
}

TMeshEdit::TMeshEdit(TMeshObj& mesh, IHistorySaver* history)
    : mesh_(mesh), history_(history), spline_(mesh.HaveSpline) {}

int TMeshEdit::AddVertex(const TVec3& position, int elementIndex, TElementFlags flags) {
    // Merging is switched off just for this call and restored after, so the new vertex stays
    // separate even when it lands on an existing one.
    const bool merging = mesh_.MergePoints();
    if (merging) mesh_.SetMergePoints(false);
    const int v = mesh_.AddVertex(position, history_, elementIndex);
    if (merging) mesh_.SetMergePoints(true);
    mesh_.Vertices()[v].Flags.Include(flags);
    // Recorded so that Finish recomputes the spline surface around the new vertex.
    moved_.push_back(v);
    return v;
}

int TMeshEdit::AddUVVertex(const TVec3& position, int elementIndex) {
    const bool merging = mesh_.MergePoints();
    if (merging) mesh_.SetMergePoints(false);
    TVertex t = ZeroRecord<TVertex>();
    t.Position = position;
    const int v = mesh_.AddUVVertex(t, history_, elementIndex);
    if (merging) mesh_.SetMergePoints(true);
    return v;
}

int TMeshEdit::EnsureEdge(int a, int b, int elementIndex, bool uv) {
    const int e = mesh_.FindEdge(a, b, uv);
    if (e >= 0) return e;
    // ShareEdges is cleared for the AddEdge call and restored after; the lookup above has already
    // handled an existing edge.
    const bool share = mesh_.ShareEdges;
    mesh_.ShareEdges = false;
    const int made = mesh_.AddEdge(a, b, false, elementIndex, history_, uv);
    mesh_.ShareEdges = share;
    return made;
}

int TMeshEdit::AddPolygon(const TPolygonShape& shape) {
    const int n = shape.Count;
    // Rejects shapes before anything is saved. For example, corners {5,5,7} fail the distinctness
    // check and return -1 with the mesh untouched.
    if (n < 3 || n > 4) return -1;
    const TDynamicVecPoint& verts = mesh_.Vertices();
    for (int i = 0; i < n; ++i) {
        if (!verts.InRange(shape.Vertices[i]) || IsSkipped(verts[shape.Vertices[i]].Flags)) return -1;
        for (int j = i + 1; j < n; ++j)
            if (shape.Vertices[i] == shape.Vertices[j]) return -1;
    }
    const std::span<const int> corners(shape.Vertices, size_t(n));
    std::span<const int> uvs;
    // UV corners are passed only when all of them are present; otherwise an empty span is passed.
    if (shape.HasAllUVs()) uvs = std::span<const int>(shape.UVs, size_t(n));
    const int p = mesh_.AddPolygon(shape.Material, corners, true, false, shape.ElementIndex, history_, uvs);
    if (p < 0) return -1;
    TPolygon& poly = mesh_.Polygons()[p];
    if (IsSkipped(poly.Flags)) {
        // A polygon over the same corners exists: the placeholder made in its place goes again.
        mesh_.Polygons().Delete(p);
        return -1;
    }
    // Only the selection, lock and hidden marks of the shape carry over onto the new polygon.
    poly.Flags.Include(shape.Flags & kPolygonMarks);
    polygons_.push_back(p);
    return p;
}

TPolygonShape TMeshEdit::ShapeOf(int polygon) const {
    TPolygonShape s;
    const TPolygon& p = mesh_.Polygons().Items(polygon);
    s.Count = std::min<int>(p.CornerCount, 4);
    for (int i = 0; i < s.Count; ++i) {
        s.Vertices[i] = p.Corners[i].Vertex;
        s.UVs[i] = p.Corners[i].UV;
    }
    s.Material = p.Material;
    s.ElementIndex = p.ElementIndex;
    s.Flags = p.Flags & kPolygonMarks;
    return s;
}

void TMeshEdit::ReleasePatch(int polygon) {
    // The patch is released only on a mesh that had splines when this edit began, but the polygon
    // is always recorded as changed.
    if (spline_) ReleasePolygonPatch(mesh_, polygon);
    polygons_.push_back(polygon);
}

void TMeshEdit::DeletePolygon(int polygon, bool deleteFreedEdges) {
    TPolygnList& polys = mesh_.Polygons();
    if (!polys.InRange(polygon) || IsSkipped(polys[polygon].Flags)) return;
    SavePolygon(polygon);
    if (spline_) ReleasePolygonPatch(mesh_, polygon);
    TDynamicEdge& edges = mesh_.Edges();
    // Copied because the polygon is deleted at the end and its corners are still read while the
    // edges are being changed.
    const TPolygon p = polys[polygon];
    const int n = std::min<int>(p.CornerCount, 4);
    for (int i = 0; i < n; ++i) {
        moved_.push_back(p.Corners[i].Vertex);
        // UV points are kept for JoinSplitUVEdges, which looks for split UV edges around them.
        if (p.Corners[i].UV >= 0) uvTouched_.push_back(p.Corners[i].UV);
    }
    for (int i = 0; i < n; ++i)
        for (int uv = 0; uv < 2; ++uv) {
            const int e = uv ? p.Corners[i].UVEdge : p.Corners[i].Edge;
            if (!edges.InRange(e) || IsSkipped(edges[e].Flags)) continue;
            SaveEdge(e);
            TEdge& edge = edges[e];
            for (int s = 0; s < 2; ++s)
                if (edge.Polygons[s] == polygon) edge.Polygons[s] = -1;
            // An edge that still has a polygon on its other side stays. A freed UV edge is always
            // removed, but a freed shape edge is removed only with deleteFreedEdges.
            if (edge.Polygons[0] >= 0 || edge.Polygons[1] >= 0) continue;
            if (uv || deleteFreedEdges) mesh_.RemoveEdge(e, history_);
        }
    polys.Delete(polygon);
}

void TMeshEdit::ClearUVs(int polygon) {
    TPolygnList& polys = mesh_.Polygons();
    if (!polys.InRange(polygon) || IsSkipped(polys[polygon].Flags)) return;
    TDynamicEdge& edges = mesh_.Edges();
    SavePolygon(polygon);
    // The UV edges are collected first because the loop overwrites the corner fields that name
    // them.
    int uvEdges[4], n = 0;
    TPolygon& poly = polys[polygon];
    for (int i = 0; i < poly.CornerCount && i < 4; ++i) {
        if (poly.Corners[i].UVEdge >= 0) uvEdges[n++] = poly.Corners[i].UVEdge;
        poly.Corners[i].UV = -1;
        poly.Corners[i].UVEdge = -1;
    }
    poly.UVSideDirections = 0;
    for (int k = 0; k < n; ++k) {
        const int ue = uvEdges[k];
        if (!edges.InRange(ue) || IsSkipped(edges[ue].Flags)) continue;
        SaveEdge(ue);
        for (int s = 0; s < 2; ++s)
            if (edges[ue].Polygons[s] == polygon) edges[ue].Polygons[s] = -1;
        if (edges[ue].Polygons[0] < 0 && edges[ue].Polygons[1] < 0) mesh_.RemoveEdge(ue, history_);
    }
}

void TMeshEdit::DeleteEdge(int edge, bool deleteLonelyEnds) {
    TDynamicEdge& edges = mesh_.Edges();
    if (!edges.InRange(edge) || IsSkipped(edges[edge].Flags)) return;
    const bool uv = edges[edge].UVEdge != 0;
    for (int s = 0; s < 2; ++s) {
        // Read fresh on each pass, because deleting the polygon in slot 0 changes the edge's
        // slots.
        const int p = edges[edge].Polygons[s];
        if (p < 0) continue;
        if (uv) {
            // A UV edge goes with the UV corners of its polygons; the shape stays.
            ClearUVs(p);
        } else {
            DeletePolygon(p);
        }
    }
    // Clearing the UV corners already removes a UV edge once both its slots are empty, so there is
    // nothing left to delete.
    if (IsSkipped(edges[edge].Flags)) return;
    // The ends are copied before RemoveEdge, since the edge record cannot be read after it is
    // freed.
    const int ends[2] = {edges[edge].Points[0], edges[edge].Points[1]};
    mesh_.RemoveEdge(edge, history_);
    if (!deleteLonelyEnds) return;
    TDynamicVecPoint& points = mesh_.PointList(uv);
    for (int v : ends)
        if (points.InRange(v) && !IsSkipped(points[v].Flags) && points[v].FirstEdge < 0) {
            SaveVertex(v, uv);
            points.Delete(v);
        }
}

void TMeshEdit::DeletePoint(int point, bool uv) {
    TDynamicVecPoint& points = mesh_.PointList(uv);
    if (!points.InRange(point) || IsSkipped(points[point].Flags)) return;
    std::vector<int> ring;
    // The ring is collected in full before any deletion, because removing edges rewrites the links
    // the walk follows. DeleteEdge ignores edges that an earlier step already removed.
    RingEdges(mesh_, point, uv, ring);
    for (int e : ring) DeleteEdge(e, false);
    SaveVertex(point, uv);
    points.Delete(point);
}

void TMeshEdit::JoinSplitUVEdges() {
    // Where polygons went, two UV edges between the same UV points may be left with one polygon
    // each. Reading the document back would put both polygons on the first and leave the second
    // empty, so they are joined now: the second's polygon moves to the first, and the second goes.
    std::sort(uvTouched_.begin(), uvTouched_.end());
    // Duplicates are removed because a UV point shared by several deleted polygons is pushed once
    // per corner.
    uvTouched_.erase(std::unique(uvTouched_.begin(), uvTouched_.end()), uvTouched_.end());
    TDynamicEdge& edges = mesh_.Edges();
    TPolygnList& polys = mesh_.Polygons();
    const TDynamicVecPoint& uvs = mesh_.UVVertices();
    for (int u : uvTouched_) {
        if (!uvs.InRange(u) || IsSkipped(uvs[u].Flags)) continue;
        RingEdges(mesh_, u, true, ring_);
        for (size_t i = 0; i < ring_.size(); ++i) {
            const int a = ring_[i];
            // Only an edge with a free slot can take over the polygon of its twin.
            if (IsSkipped(edges[a].Flags) || !edges[a].HasFreeSlot()) continue;
            for (size_t j = i + 1; j < ring_.size(); ++j) {
                const int b = ring_[j];
                const TEdge& eb = edges[b];
                if (IsSkipped(eb.Flags) || eb.Points[0] != edges[a].Points[0] || eb.Points[1] != edges[a].Points[1])
                    continue;
                // Example: a holds polygons {3,-1} and b holds {-1,8}. Then slot is 1 and p is 8,
                // the corner of 8 that names b is switched to a, a becomes {3,8}, and b is emptied
                // and removed.
                const int slot = eb.Polygons[0] >= 0 ? 0 : 1;
                const int p = eb.Polygons[slot];
                if (p < 0 || eb.Polygons[1 - slot] >= 0 || !polys.InRange(p) || edges[a].Polygons[0] == p ||
                    edges[a].Polygons[1] == p)
                    continue;
                const int corner = [&] {
                    for (int c = 0; c < polys[p].CornerCount && c < 4; ++c)
                        if (polys[p].Corners[c].UVEdge == b) return c;
                    return -1;
                }();
                if (corner < 0) continue;
                SavePolygon(p);
                SaveEdge(a);
                SaveEdge(b);
                polys[p].Corners[corner].UVEdge = a;
                (edges[a].Polygons[0] < 0 ? edges[a].Polygons[0] : edges[a].Polygons[1]) = p;
                edges[b].Polygons[slot] = -1;
                mesh_.RemoveEdge(b, history_);
                // Once b is gone, a has no free slot left, so the search moves on to the next
                // edge.
                break;
            }
        }
    }
    uvTouched_.clear();
}

void TMeshEdit::Finish() {
    // Runs first because it uses uvTouched_ gathered by the deletions and may change the polygons
    // that the patch update reads.
    JoinSplitUVEdges();
    // Requires both that the mesh had splines when the edit began and that it still has them.
    if (spline_ && mesh_.HaveSpline) {
        TPatchChanges changes;
        changes.Vertices = moved_;
        changes.Polygons = polygons_;
        UpdatePatchesAt(mesh_, changes);
    }
    if (mesh_.HaveMirror) MirrorUpdate().UpdateMirror(mesh_, history_);
    moved_.clear();
    polygons_.clear();
}
