// Separating the mesh along edges, and the edge bevel that bridges the opened cut.

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "geometry/vecmath.h"
#include "modeling/generative.h"
#include "modeling/meshedit.h"

namespace {

// Edge marks that pass from an old edge to the edge that takes its place.
constexpr TElementFlags kEdgeMarks = efSelectionSet | TElementFlags::Bit(efCrease) | TElementFlags::Bit(efLocked) |
                                     TElementFlags::Bit(efHidden);

bool Finite(const TVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

int Find(std::vector<int>& parent, int i) {
    while (parent[size_t(i)] != i) i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
    return i;
}

// Groups the polygons around a point (entries of `around`) that meet over an edge of its ring
// that is not cut: parent becomes a union-find forest over the entries.
void JoinAcrossUncutEdges(const TDynamicEdge& edges, const std::vector<int>& ring, const std::vector<char>& cut,
                          const std::vector<int>& around, std::vector<int>& parent) {
    parent.resize(around.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto indexOf = [&](int p) { return int(std::find(around.begin(), around.end(), p) - around.begin()); };
    for (int e : ring) {
        const TEdge& edge = edges[e];
        if (cut[size_t(e)] || edge.Polygons[0] < 0 || edge.Polygons[1] < 0) continue;
        const int a = indexOf(edge.Polygons[0]), b = indexOf(edge.Polygons[1]);
        if (a < int(around.size()) && b < int(around.size())) parent[size_t(Find(parent, a))] = Find(parent, b);
    }
}

// One side of a cut edge as it stands after the cut: the edge, the polygon it belongs to, and its
// two ends in that polygon's order with the points they were made from.
struct TCutSide {
    int Edge, Polygon;
    int A, B;         // ends now
    int FromA, FromB; // the points they were before the cut
};

} // namespace

TSeparateResult SeparateEdges(TMeshObj& mesh, IHistorySaver* history, bool bevel, float amount, TElementFlags masks) {
    TSeparateResult result;
    TDynamicVecPoint& verts = mesh.Vertices();
    TDynamicVecPoint& uvs = mesh.UVVertices();
    TDynamicEdge& edges = mesh.Edges();
    TPolygnList& polys = mesh.Polygons();
    const int vertexCount = verts.Count(), edgeCount = edges.Count(), polygonCount = polys.Count();

    // Cut edges, and per point the cut edges and open edges it meets.
    std::vector<char> cut(size_t(edgeCount), 0);
    std::vector<int> cutCount(size_t(vertexCount), 0), openCount(size_t(vertexCount), 0);
    for (int e = 0; e < edgeCount; ++e) {
        const TEdge& edge = edges[e];
        if (IsSkipped(edge.Flags) || edge.UVEdge) continue;
        const bool isCut = Editable(edge.Flags) && edge.Flags.Any(masks) && edge.Points[0] != edge.Points[1];
        cut[size_t(e)] = isCut;
        for (int end : edge.Points) {
            cutCount[size_t(end)] += isCut;
            openCount[size_t(end)] += edge.HasFreeSlot();
        }
    }

    // Split points: ends of cut edges that are not cut ends, whose polygons fall into two or
    // more groups joined over edges that are not cut. Each of their polygons learns the copy it
    // takes at that corner.
    std::vector<int> slotOf(size_t(polygonCount), -1); // polygon -> entry of `affected`
    std::vector<int> affected;
    std::vector<std::array<int, 4>> cornerCopy; // by entry: the copy at each corner, -1: unchanged
    std::vector<int> splitPoints;
    std::vector<int> ring, around, parent;
    for (int v = 0; v < vertexCount; ++v) {
        if (!cutCount[size_t(v)] || IsSkipped(verts[v].Flags)) continue;
        const bool onMirrorPlane = verts[v].Partner == -2;
        if (!onMirrorPlane && cutCount[size_t(v)] + openCount[size_t(v)] == 1) continue; // a cut end
        if (!Editable(verts[v].Flags)) continue;
        RingEdges(mesh, v, false, ring);
        around.clear();
        bool lockedAround = false;
        for (int e : ring)
            for (int p : edges[e].Polygons)
                if (polys.InRange(p) && !IsSkipped(polys[p].Flags) &&
                    std::find(around.begin(), around.end(), p) == around.end()) {
                    around.push_back(p);
                    lockedAround |= !Editable(polys[p].Flags);
                }
        if (around.size() < 2 || lockedAround) continue;
        JoinAcrossUncutEdges(edges, ring, cut, around, parent);
        int groups = 0;
        for (size_t k = 0; k < around.size(); ++k) groups += Find(parent, int(k)) == int(k);
        if (groups < 2) continue;
        splitPoints.push_back(v);
        for (size_t k = 0; k < around.size(); ++k) {
            const int p = around[k];
            if (slotOf[size_t(p)] < 0) {
                slotOf[size_t(p)] = int(affected.size());
                affected.push_back(p);
                cornerCopy.push_back({-1, -1, -1, -1});
            }
        }
    }
    if (splitPoints.empty()) return result;

    TMeshEdit edit(mesh, history);
    // The copies: one per group at every split point, and for a UV point at that corner shared by
    // polygons of more than one group, one per group as well (the UV layout opens along the cut).
    std::vector<std::array<int, 4>> uvCornerCopy(affected.size(), {-1, -1, -1, -1});
    std::vector<int> newPoints, oldUVs;
    for (int v : splitPoints) {
        RingEdges(mesh, v, false, ring);
        around.clear();
        for (int e : ring)
            for (int p : edges[e].Polygons)
                if (polys.InRange(p) && !IsSkipped(polys[p].Flags) &&
                    std::find(around.begin(), around.end(), p) == around.end())
                    around.push_back(p);
        JoinAcrossUncutEdges(edges, ring, cut, around, parent);
        const TVertex old = verts[v];
        const TVertexWork* oldWork = verts.FindWork(v);
        const TVec3 offset = oldWork ? oldWork->Offset : TVec3{};
        std::vector<int> copyOfGroup(around.size(), -1);
        // UV points at this corner: the groups that use each.
        std::vector<std::pair<int, int>> uvGroups; // (uv point, group), distinct
        for (size_t k = 0; k < around.size(); ++k) {
            const int g = Find(parent, int(k));
            const int p = around[k];
            const int corner = CornerOf(polys[p], v);
            if (corner < 0) continue;
            if (copyOfGroup[size_t(g)] < 0) {
                const int c = edit.AddVertex(old.Position, old.ElementIndex,
                                             TElementFlags::Bit(efSelected) | TElementFlags::Bit(efSelected2));
                verts[c].Weight = old.Weight;
                verts[c].Unnamed = old.Unnamed;
                verts.Work(c).Offset = ScaleVector(offset, -1.0f);
                copyOfGroup[size_t(g)] = c;
                newPoints.push_back(c);
            }
            cornerCopy[size_t(slotOf[size_t(p)])][size_t(corner)] = copyOfGroup[size_t(g)];
            const int u = polys[p].Corners[corner].UV;
            if (uvs.InRange(u) && std::find(uvGroups.begin(), uvGroups.end(), std::make_pair(u, g)) == uvGroups.end())
                uvGroups.emplace_back(u, g);
        }
        for (size_t k = 0; k < around.size(); ++k) {
            const int p = around[k];
            const int corner = CornerOf(polys[p], v);
            const int u = corner >= 0 ? polys[p].Corners[corner].UV : -1;
            if (!uvs.InRange(u)) continue;
            const int g = Find(parent, int(k));
            const auto shared =
                std::count_if(uvGroups.begin(), uvGroups.end(), [&](const auto& ug) { return ug.first == u; });
            if (shared < 2) continue;
            // One copy per (UV point, group), found through the polygons already given one.
            int c = -1;
            for (size_t j = 0; j < k && c < 0; ++j) {
                if (Find(parent, int(j)) != g) continue;
                const int q = around[j];
                const int qc = CornerOf(polys[q], v);
                if (qc >= 0 && polys[q].Corners[qc].UV == u) c = uvCornerCopy[size_t(slotOf[size_t(q)])][size_t(qc)];
            }
            if (c < 0) {
                c = edit.AddUVVertex(uvs[u].Position, uvs[u].ElementIndex);
                uvs[c].Flags.Set(efSelected);
                if (std::find(oldUVs.begin(), oldUVs.end(), u) == oldUVs.end()) oldUVs.push_back(u);
            }
            uvCornerCopy[size_t(slotOf[size_t(p)])][size_t(corner)] = c;
        }
        ++result.SplitPoints;
    }
    result.NewPoints = int(newPoints.size());

    // Each polygon around a split point is made again over its new corners; the old ones give
    // up their edges' slots first.
    struct TOld {
        TPolygonShape Shape;
        int Edges[4];
        TElementFlags EdgeFlags[4];
    };
    std::vector<TOld> old(affected.size());
    for (size_t i = 0; i < affected.size(); ++i) {
        const int p = affected[i];
        old[i].Shape = edit.ShapeOf(p);
        for (int k = 0; k < old[i].Shape.Count; ++k) {
            old[i].Edges[k] = polys[p].Corners[k].Edge;
            old[i].EdgeFlags[k] = edges.InRange(old[i].Edges[k]) ? edges[old[i].Edges[k]].Flags : TElementFlags{};
        }
    }
    for (int p : affected) edit.DeletePolygon(p);
    for (int v : splitPoints) edit.DeletePoint(v);

    std::vector<std::vector<TCutSide>> cutSides(static_cast<size_t>(edgeCount));
    for (size_t i = 0; i < affected.size(); ++i) {
        const TOld& o = old[i];
        TPolygonShape shape = o.Shape;
        for (int k = 0; k < shape.Count; ++k) {
            if (cornerCopy[i][size_t(k)] >= 0) shape.Vertices[k] = cornerCopy[i][size_t(k)];
            if (uvCornerCopy[i][size_t(k)] >= 0) shape.UVs[k] = uvCornerCopy[i][size_t(k)];
        }
        const int p = edit.AddPolygon(shape);
        if (p < 0) continue;
        for (int k = 0; k < shape.Count; ++k) {
            // A side changes when one of its ends was split (its edge may even reuse the old
            // edge's slot).
            const int next = (k + 1) % shape.Count;
            if (shape.Vertices[k] == o.Shape.Vertices[k] && shape.Vertices[next] == o.Shape.Vertices[next]) continue;
            const int e = polys[p].Corners[k].Edge;
            const int oe = o.Edges[k];
            if (!edges.InRange(e)) continue;
            const TElementFlags marks = o.EdgeFlags[k] & kEdgeMarks;
            if ((edges[e].Flags & marks) != marks) {
                edit.SaveEdge(e);
                edges[e].Flags.Include(marks);
            }
            if (oe >= 0 && oe < edgeCount && cut[size_t(oe)]) {
                cutSides[size_t(oe)].push_back(
                    {e, p, shape.Vertices[k], shape.Vertices[next], o.Shape.Vertices[k], o.Shape.Vertices[next]});
            }
        }
    }
    // Old edges left without a polygon by the cut, and UV points no corner uses, go.
    for (const TOld& o : old)
        for (int k = 0; k < o.Shape.Count; ++k) {
            const int e = o.Edges[k];
            if (edges.InRange(e) && !IsSkipped(edges[e].Flags) && edges[e].Polygons[0] < 0 && edges[e].Polygons[1] < 0)
                edit.DeleteEdge(e, false);
        }
    for (int u : oldUVs)
        if (!IsSkipped(uvs[u].Flags) && uvs[u].FirstEdge < 0) edit.DeletePoint(u, true);

    if (bevel) {
        // Each new point's direction: along its edges inside the surface, else along its open
        // edges; all found before any point moves.
        std::vector<TVec3> directions(newPoints.size());
        for (size_t i = 0; i < newPoints.size(); ++i) {
            const int v = newPoints[i];
            RingEdges(mesh, v, false, ring);
            const TVec3 at = verts[v].Position;
            TVec3 inner, open;
            int innerCount = 0;
            for (int e : ring) {
                const TEdge& edge = edges[e];
                const int polygonsOn = (edge.Polygons[0] >= 0) + (edge.Polygons[1] >= 0);
                if (polygonsOn == 0) continue;
                const TVec3 along = Normalize(Subtract(verts[edge.Other(v)].Position, at));
                if (polygonsOn == 2) {
                    inner = Add(inner, along);
                    ++innerCount;
                } else {
                    open = Add(open, along);
                }
            }
            TVec3 d = innerCount ? Normalize(inner) : open;
            if (!Finite(d)) d = TVec3{};
            directions[i] = d;
            verts.Work(v).Offset = d;
        }
        if (amount > 0 && std::isfinite(amount))
            for (size_t i = 0; i < newPoints.size(); ++i) {
                const int v = newPoints[i];
                verts[v].Position = Add(verts[v].Position, ScaleVector(directions[i], amount));
                edit.VertexMoved(v);
            }
        // Bridges across the gap, between the two sides of each cut edge.
        for (int oe = 0; oe < edgeCount; ++oe) {
            const std::vector<TCutSide>& s = cutSides[size_t(oe)];
            if (s.size() != 2) continue;
            const TCutSide& first = s[0];
            const TCutSide& second = s[1];
            // The other side's copies of the first side's two ends.
            const int a2 = second.FromA == first.FromA ? second.A : second.B;
            const int b2 = second.FromA == first.FromA ? second.B : second.A;
            int corners[4] = {first.B, first.A, a2, b2};
            TPolygonShape bridge;
            for (int k = 0; k < 4; ++k) {
                if (bridge.Count > 0 && bridge.Vertices[bridge.Count - 1] == corners[k]) continue;
                if (k == 3 && bridge.Vertices[0] == corners[k]) continue;
                bridge.Vertices[bridge.Count++] = corners[k];
            }
            if (bridge.Count < 3) continue;
            const TPolygon& from = polys[first.Polygon];
            bridge.Material = from.Material;
            bridge.ElementIndex = from.ElementIndex;
            bridge.Flags = TElementFlags::Bit(efSelected) | TElementFlags::Bit(efSelected2);
            if (edit.AddPolygon(bridge) >= 0) ++result.BridgePolygons;
        }
    }
    if (mesh.MergePoints()) mesh.InvalidatePointIndex();
    edit.Finish();
    return result;
}
