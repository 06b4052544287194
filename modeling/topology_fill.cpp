// Diagonal flipping, hole filling and the loop and ring selections.

#include <algorithm>
#include <vector>

#include "geometry/tagmanager.h"
#include "modeling/meshedit.h"
#include "modeling/topology.h"
#include "platform/progress.h"

namespace {

int PolygonCount(const TEdge& e) {
    return (e.Polygons[0] >= 0) + (e.Polygons[1] >= 0);
}

bool LiveShapeEdge(const TMeshObj& mesh, int e) {
    const TDynamicEdge& edges = mesh.Edges();
    return edges.InRange(e) && !IsSkipped(edges[e].Flags) && !edges[e].UVEdge;
}

bool LivePolygon(const TMeshObj& mesh, int p) {
    const TPolygnList& polys = mesh.Polygons();
    return polys.InRange(p) && !IsSkipped(polys[p].Flags);
}

// The corner at which the polygon's side runs from a to b, -1 when no side does.
int SideFromTo(const TPolygon& p, int a, int b) {
    const int n = std::min<int>(p.CornerCount, 4);
    for (int i = 0; i < n; ++i)
        if (p.Corners[i].Vertex == a && p.Corners[(i + 1) % n].Vertex == b) return i;
    return -1;
}

// ---- Flip ----

// Turns the edge between two triangles to the other diagonal of their quadrilateral. False (and
// nothing changed) when the edge does not qualify.
bool FlipEdge(TMeshEdit& edit, int e) {
    TMeshObj& mesh = edit.Mesh();
    if (!LiveShapeEdge(mesh, e)) return false;
    const TEdge edge = mesh.Edges()[e];
    if (!Selected(edge.Flags) || !Editable(edge.Flags)) return false;
    const int t1 = edge.Polygons[0], t2 = edge.Polygons[1];
    if (!LivePolygon(mesh, t1) || !LivePolygon(mesh, t2) || t1 == t2) return false;
    const TPolygon p1 = mesh.Polygons()[t1], p2 = mesh.Polygons()[t2];
    if (p1.CornerCount != 3 || p2.CornerCount != 3) return false;
    if (!Editable(p1.Flags) || !Editable(p2.Flags)) return false;

    // The first triangle runs a -> b -> c, the second must run b -> a -> d for the two to form a
    // consistently wound quadrilateral a, d, b, c.
    int i1 = SideFromTo(p1, edge.Points[0], edge.Points[1]);
    if (i1 < 0) i1 = SideFromTo(p1, edge.Points[1], edge.Points[0]);
    if (i1 < 0) return false;
    const TCorner& ca = p1.Corners[i1];
    const TCorner& cb = p1.Corners[(i1 + 1) % 3];
    const TCorner& cc = p1.Corners[(i1 + 2) % 3];
    const int i2 = SideFromTo(p2, cb.Vertex, ca.Vertex);
    if (i2 < 0) return false;
    const TCorner& cd = p2.Corners[(i2 + 2) % 3];
    if (cd.Vertex == cc.Vertex) return false;
    // The other diagonal is an edge already (a tetrahedron, say): flipping would duplicate faces.
    if (mesh.FindEdge(cc.Vertex, cd.Vertex, false) >= 0) return false;

    // Both new triangles take the first one's material, sub-mesh and marks.
    const TElementFlags edgeMarks = edge.Flags & efSelectionSet;
    TPolygonShape n1 = edit.ShapeOf(t1), n2 = n1;
    n1.Count = n2.Count = 3;
    const int v1[3] = {ca.Vertex, cd.Vertex, cc.Vertex}, u1[3] = {ca.UV, cd.UV, cc.UV};
    const int v2[3] = {cd.Vertex, cb.Vertex, cc.Vertex}, u2[3] = {cd.UV, cb.UV, cc.UV};
    for (int i = 0; i < 3; ++i) {
        n1.Vertices[i] = v1[i], n1.UVs[i] = u1[i];
        n2.Vertices[i] = v2[i], n2.UVs[i] = u2[i];
    }

    edit.DeletePolygon(t1);
    edit.DeletePolygon(t2);
    edit.DeleteEdge(e, false);
    edit.AddPolygon(n1);
    edit.AddPolygon(n2);
    // The new diagonal keeps the selection of the old one, so a second flip turns it back.
    const int diagonal = mesh.FindEdge(cc.Vertex, cd.Vertex, false);
    if (diagonal >= 0 && !edgeMarks.Empty()) {
        edit.SaveEdge(diagonal);
        mesh.Edges()[diagonal].Flags.Include(edgeMarks);
    }
    return true;
}

// ---- Fill ----

class THoleFiller {
public:
    THoleFiller(TMeshEdit& edit, TMaterial* material)
        : edit_(edit), mesh_(edit.Mesh()), material_(material) {}

    // Tries to close the hole starting at the open edge; true when a polygon was made.
    bool Fill(int start, int maxFurther) {
        const TEdge& e = mesh_.Edges()[start];
        start_ = start;
        target_ = e.Points[1];
        maxFurther_ = maxFurther;
        pathVertices_.assign(1, e.Points[0]);
        pathEdges_.clear();
        made_ = false;
        // The points an open edge joins to the target: the only ones from which the last edge
        // of a loop can be taken, so that the search need not walk the rings of any other.
        targetNeighbours_.clear();
        RingEdges(mesh_, target_, false, ring_);
        for (int i : ring_)
            if (i != start_ && OpenEdge(i)) targetNeighbours_.push_back(mesh_.Edges()[i].Other(target_));
        std::sort(targetNeighbours_.begin(), targetNeighbours_.end());
        return Search(e.Points[0]) && made_;
    }

private:
    bool OpenEdge(int i) const {
        if (!LiveShapeEdge(mesh_, i)) return false;
        const TEdge& e = mesh_.Edges()[i];
        return Editable(e.Flags) && PolygonCount(e) < 2;
    }

    // Depth-first search for a path back to the start edge's second point, trying the edges with
    // the fewest polygons first at every point.
    bool Search(int at) {
        // At the last step only an edge to the target can close the loop.
        const bool last = int(pathEdges_.size()) + 1 >= maxFurther_;
        if (last && !std::binary_search(targetNeighbours_.begin(), targetNeighbours_.end(), at)) return false;
        std::vector<int> ring;
        RingEdges(mesh_, at, false, ring);
        std::vector<int> candidates;
        for (int i : ring)
            if (i != start_ && OpenEdge(i) && (!last || mesh_.Edges()[i].Other(at) == target_) &&
                std::find(pathEdges_.begin(), pathEdges_.end(), i) == pathEdges_.end())
                candidates.push_back(i);
        std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
            return PolygonCount(mesh_.Edges()[a]) < PolygonCount(mesh_.Edges()[b]);
        });
        for (int i : candidates) {
            const int next = mesh_.Edges()[i].Other(at);
            if (next == target_) {
                // A single further edge would be a second edge over the start edge's points.
                if (pathEdges_.empty()) continue;
                pathEdges_.push_back(i);
                pathVertices_.push_back(next);
                if (TryLoop()) return true;
                pathEdges_.pop_back();
                pathVertices_.pop_back();
                continue;
            }
            if (int(pathEdges_.size()) + 1 >= maxFurther_) continue;
            if (std::find(pathVertices_.begin(), pathVertices_.end(), next) != pathVertices_.end()) continue;
            pathEdges_.push_back(i);
            pathVertices_.push_back(next);
            if (Search(next)) return true;
            pathEdges_.pop_back();
            pathVertices_.pop_back();
        }
        return false;
    }

    // The loop is complete: checks it and makes the polygon. True when the search is over (the
    // polygon was made, or could not be), false to look further.
    bool TryLoop() {
        std::vector<int> sides = pathEdges_;
        sides.push_back(start_);
        // Polygons the sides already border, with how many sides border each: a loop running
        // twice along a triangle, or three times along any polygon, is that polygon's own border.
        std::vector<std::pair<int, int>> bordered;
        for (int s : sides)
            for (int p : mesh_.Edges()[s].Polygons) {
                if (p < 0) continue;
                auto it = std::find_if(bordered.begin(), bordered.end(),
                                       [p](const auto& b) { return b.first == p; });
                if (it == bordered.end())
                    bordered.emplace_back(p, 1);
                else
                    ++it->second;
            }
        for (const auto& [p, count] : bordered) {
            const bool triangle = LivePolygon(mesh_, p) && mesh_.Polygons()[p].CornerCount == 3;
            if (count >= 3 || (triangle && count >= 2)) return false;
        }

        // The loop runs start point, ..., second point and closes over the start edge from the
        // second point to the start point. A polygon already on a side runs that side the other
        // way; the start edge's polygon decides, then the others in loop order.
        std::vector<int> corners = pathVertices_;
        const int n = int(corners.size());
        auto sideVote = [&](int a, int b, int edgeIndex) {
            for (int p : mesh_.Edges()[edgeIndex].Polygons) {
                if (!LivePolygon(mesh_, p)) continue;
                const TPolygon& poly = mesh_.Polygons()[p];
                if (SideFromTo(poly, b, a) >= 0) return 1;
                if (SideFromTo(poly, a, b) >= 0) return -1;
            }
            return 0;
        };
        int vote = sideVote(corners[n - 1], corners[0], start_); // +1: keep, -1: reverse
        for (int i = 0; i + 1 < n && vote == 0; ++i)
            vote = sideVote(corners[i], corners[i + 1], pathEdges_[i]);
        if (vote < 0) std::reverse(corners.begin(), corners.end());

        TPolygonShape shape;
        shape.Count = n;
        for (int i = 0; i < n; ++i) shape.Vertices[i] = corners[i];
        shape.Material = material_;
        shape.ElementIndex = mesh_.Edges()[start_].ElementIndex;
        shape.Flags = TElementFlags::Bit(efSelected);
        made_ = edit_.AddPolygon(shape) >= 0;
        return true;
    }

    TMeshEdit& edit_;
    TMeshObj& mesh_;
    TMaterial* material_;
    int start_ = -1, target_ = -1, maxFurther_ = 0;
    bool made_ = false;
    std::vector<int> pathVertices_, pathEdges_;
    std::vector<int> targetNeighbours_, ring_;
};

// ---- Selection walks ----

// Saves the record and marks it efSelected (an edge also with the walk's tag when given).
void MarkPoint(TMeshEdit& edit, int v) {
    TDynamicVecPoint& verts = edit.Mesh().Vertices();
    if (!verts.InRange(v) || IsSkipped(verts[v].Flags) || verts[v].Flags.Has(efSelected)) return;
    edit.SaveVertex(v);
    verts[v].Flags.Set(efSelected);
}

void MarkEdge(TMeshEdit& edit, int e, TElementFlags tag) {
    TEdge& edge = edit.Mesh().Edges()[e];
    edit.SaveEdge(e);
    edge.Flags.Set(efSelected);
    edge.Flags.Include(tag);
}

bool SharePolygon(const TEdge& a, const TEdge& b) {
    for (int p : a.Polygons)
        if (p >= 0 && (p == b.Polygons[0] || p == b.Polygons[1])) return true;
    return false;
}

} // namespace

int FlipDiagonals(TMeshObj& mesh, IHistorySaver* history) {
    TMeshEdit edit(mesh, history);
    // The candidates are taken first: the new diagonals must not be flipped again in this pass.
    std::vector<int> candidates;
    for (int e = 0; e < mesh.Edges().Count(); ++e) {
        const TEdge& edge = mesh.Edges()[e];
        if (LiveShapeEdge(mesh, e) && Selected(edge.Flags) && Editable(edge.Flags)) candidates.push_back(e);
    }
    int flipped = 0;
    for (int e : candidates) flipped += FlipEdge(edit, e);
    edit.Finish();
    return flipped;
}

int FillHoles(TMeshObj& mesh, IHistorySaver* history, bool selectedOnly, TMaterial* material) {
    TMeshEdit edit(mesh, history);
    THoleFiller filler(edit, material);
    const int count = mesh.Edges().Count();
    Progress().SetMaximum(2LL * count);
    Progress().SetPosition(0);
    int made = 0;
    // The first pass closes the triangular holes, the second the rest that a triangle or quad can.
    for (int pass = 0; pass < 2; ++pass) {
        const int maxFurther = pass == 0 ? 2 : 3;
        for (int e = 0; e < count; ++e) {
            if ((e & 0xFF) == 0) Progress().SetPosition(1LL * pass * count + e);
            if (!LiveShapeEdge(mesh, e)) continue;
            const TEdge& edge = mesh.Edges()[e];
            if (!Editable(edge.Flags) || PolygonCount(edge) >= 2) continue;
            if (selectedOnly && !edge.Flags.Has(efSelected)) continue;
            made += filler.Fill(e, maxFurther);
        }
    }
    Progress().SetPosition(2LL * count);
    edit.Finish();
    return made;
}

int SelectEdgeLoop(TMeshObj& mesh, IHistorySaver* history, int startEdge) {
    if (!LiveShapeEdge(mesh, startEdge) || !Editable(mesh.Edges()[startEdge].Flags)) return 0;
    TMeshEdit edit(mesh, history);
    TScopedTag tag(mesh.Tags);
    const TElementFlags mark = tag.Mask();
    TDynamicEdge& edges = mesh.Edges();
    for (int e = 0; e < edges.Count(); ++e) edges[e].Flags.Exclude(mark);

    std::vector<int> walked{startEdge};
    MarkEdge(edit, startEdge, mark);
    MarkPoint(edit, edges[startEdge].Points[0]);
    MarkPoint(edit, edges[startEdge].Points[1]);
    std::vector<int> ring, candidates;
    for (int end = 0; end < 2; ++end) {
        int e = startEdge;
        int v = edges[startEdge].Points[end];
        // Each step marks an edge not marked before, so the walk ends.
        for (;;) {
            RingEdges(mesh, v, false, ring);
            candidates.clear();
            for (int c : ring) {
                if (c == e || !LiveShapeEdge(mesh, c)) continue;
                const TEdge& ce = edges[c];
                if (!Editable(ce.Flags) || ce.Flags.Any(mark) || SharePolygon(edges[e], ce)) continue;
                candidates.push_back(c);
            }
            int next = -1;
            if (PolygonCount(edges[e]) == 1) {
                for (int c : candidates)
                    if (PolygonCount(edges[c]) == 1) {
                        next = c;
                        break;
                    }
            } else if (candidates.size() == 1) {
                next = candidates[0];
            }
            if (next < 0) break;
            MarkEdge(edit, next, mark);
            walked.push_back(next);
            MarkPoint(edit, edges[next].Points[0]);
            MarkPoint(edit, edges[next].Points[1]);
            v = edges[next].Other(v);
            e = next;
        }
    }
    for (int e : walked) edges[e].Flags.Exclude(mark);
    return int(walked.size());
}

int SelectPolygonRing(TMeshObj& mesh, IHistorySaver* history, int startEdge) {
    if (!LiveShapeEdge(mesh, startEdge) || !Editable(mesh.Edges()[startEdge].Flags)) return 0;
    TMeshEdit edit(mesh, history);
    TScopedTag tag(mesh.Tags);
    const TElementFlags mark = tag.Mask();
    TPolygnList& polys = mesh.Polygons();
    TDynamicEdge& edges = mesh.Edges();
    for (int p = 0; p < polys.Count(); ++p) polys[p].Flags.Exclude(mark);

    std::vector<int> walked;
    MarkEdge(edit, startEdge, {});
    const int firsts[2] = {edges[startEdge].Polygons[0], edges[startEdge].Polygons[1]};
    for (int first : firsts) {
        int p = first, entry = startEdge;
        // Each step marks a polygon not marked before, so the walk ends.
        while (LivePolygon(mesh, p) && Editable(polys[p].Flags) && !polys[p].Flags.Any(mark)) {
            edit.SavePolygon(p);
            TPolygon& poly = polys[p];
            poly.Flags.Set(efSelected);
            poly.Flags.Include(mark);
            walked.push_back(p);
            const int n = std::min<int>(poly.CornerCount, 4);
            for (int i = 0; i < n; ++i) MarkPoint(edit, poly.Corners[i].Vertex);
            if (n != 4) break;
            int side = -1;
            for (int i = 0; i < 4; ++i)
                if (poly.Corners[i].Edge == entry) side = i;
            if (side < 0) break;
            const int across = poly.Corners[(side + 2) % 4].Edge;
            if (!LiveShapeEdge(mesh, across)) break;
            MarkEdge(edit, across, {});
            const TEdge& ae = edges[across];
            const int next = ae.Polygons[0] == p ? ae.Polygons[1] : ae.Polygons[0];
            if (next < 0 || next == p) break;
            p = next;
            entry = across;
        }
    }
    for (int p : walked) polys[p].Flags.Exclude(mark);
    return int(walked.size());
}
