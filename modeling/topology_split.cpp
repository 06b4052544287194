// Subdividing, triangulating and reversing polygons, and the relax filter.

#include <algorithm>
#include <cmath>
#include <vector>

#include "modeling/meshedit.h"
#include "modeling/topology.h"

namespace {

// Marks a new point takes from the points it is made from.
constexpr TElementFlags kInheritedPointMarks = TElementFlags::Bit(efSelected) | TElementFlags::Bit(efSelected2) |
                                               TElementFlags::Bit(efLocked) | TElementFlags::Bit(efHidden);

// The soft-selection value is kept in the vertex's unnamed word as an unsigned 16-bit number.
uint16_t Soft(const TVertex& v) { return uint16_t(v.Unnamed); }

TVec3 Mean(const TVec3* points, int n) {
    double x = 0, y = 0, z = 0;
    for (int i = 0; i < n; ++i) x += points[i].x, y += points[i].y, z += points[i].z;
    return TVec3{float(x / n), float(y / n), float(z / n)};
}

std::vector<int> SelectedPolygons(TMeshObj& mesh) {
    std::vector<int> out;
    TPolygnList& polys = mesh.Polygons();
    for (int p = 0; p < polys.Count(); ++p) {
        const TPolygon& poly = polys[p];
        if (Editable(poly.Flags) && Selected(poly.Flags) && (poly.CornerCount == 3 || poly.CornerCount == 4))
            out.push_back(p);
    }
    return out;
}

} // namespace

int SubdividePolygons(TMeshObj& mesh, IHistorySaver* history) {
    const std::vector<int> faces = SelectedPolygons(mesh);
    if (faces.empty()) return 0;
    TDynamicVecPoint& verts = mesh.Vertices();
    TDynamicVecPoint& uvs = mesh.UVVertices();
    TDynamicEdge& edges = mesh.Edges();
    TPolygnList& polys = mesh.Polygons();
    TMeshEdit edit(mesh, history);

    // The midpoint made on each divided side (shape edge) and on its UV sides (UV edges), by edge.
    const int edgeCount = edges.Count();
    std::vector<int> mid(size_t(edgeCount), -1);
    std::vector<int> divided;
    for (int p : faces) {
        const TPolygon& poly = polys[p];
        for (int i = 0; i < poly.CornerCount; ++i) {
            const int e = poly.Corners[i].Edge;
            if (e < 0 || e >= edgeCount || mid[size_t(e)] >= 0) continue;
            const TEdge edge = edges[e];
            if (!Editable(edge.Flags) || !Selected(edge.Flags)) continue;
            const TVertex &a = verts[edge.Points[0]], &b = verts[edge.Points[1]];
            const TVec3 ends[2] = {a.Position, b.Position};
            const int v = edit.AddVertex(Mean(ends, 2), edge.ElementIndex, (a.Flags | b.Flags) & kInheritedPointMarks);
            verts[v].Unnamed = int16_t(uint16_t((uint32_t(Soft(a)) + Soft(b)) / 2));
            mid[size_t(e)] = v;
            divided.push_back(e);
        }
    }
    for (int p : faces) {
        const TPolygon& poly = polys[p];
        for (int i = 0; i < poly.CornerCount; ++i) {
            const int e = poly.Corners[i].Edge, ue = poly.Corners[i].UVEdge;
            if (e < 0 || e >= edgeCount || mid[size_t(e)] < 0) continue;
            if (ue < 0 || ue >= edgeCount || mid[size_t(ue)] >= 0 || IsSkipped(edges[ue].Flags)) continue;
            const TEdge& uvEdge = edges[ue];
            const TVec3 ends[2] = {uvs[uvEdge.Points[0]].Position, uvs[uvEdge.Points[1]].Position};
            mid[size_t(ue)] = edit.AddUVVertex(Mean(ends, 2), uvEdge.ElementIndex);
        }
    }

    for (int p : faces) {
        const TPolygonShape shape = edit.ShapeOf(p);
        const TPolygon old = polys[p];
        const int n = shape.Count;
        TVec3 corners[4];
        TElementFlags marks;
        uint32_t softSum = 0;
        for (int i = 0; i < n; ++i) {
            const TVertex& c = verts[shape.Vertices[i]];
            corners[i] = c.Position;
            marks.Include(c.Flags & kInheritedPointMarks);
            softSum += Soft(c);
        }
        const int centre = edit.AddVertex(Mean(corners, n), shape.ElementIndex, marks);
        verts[centre].Unnamed = int16_t(uint16_t(softSum / uint32_t(n)));
        int uvCentre = -1;
        if (shape.HasAllUVs()) {
            TVec3 uvCorners[4];
            for (int i = 0; i < n; ++i) uvCorners[i] = uvs[shape.UVs[i]].Position;
            uvCentre = edit.AddUVVertex(Mean(uvCorners, n), shape.ElementIndex);
        }
        auto midOf = [&](int side) {
            const int e = old.Corners[side].Edge;
            return e >= 0 && e < edgeCount ? mid[size_t(e)] : -1;
        };
        auto uvMidOf = [&](int side) {
            const int e = old.Corners[side].UVEdge;
            return e >= 0 && e < edgeCount ? mid[size_t(e)] : -1;
        };
        edit.DeletePolygon(p);

        // One piece per corner: the corner, the midpoint of its side (the next corner when the
        // side is not divided), the centre, and the midpoint of the previous side when that side
        // is divided. Each side of the polygon is then covered by exactly one piece, so the
        // pieces tile the polygon whichever sides are divided.
        for (int i = 0; i < n; ++i) {
            const int next = (i + 1) % n, prev = (i + n - 1) % n;
            TPolygonShape piece;
            piece.Material = shape.Material;
            piece.ElementIndex = shape.ElementIndex;
            piece.Flags = shape.Flags | TElementFlags::Bit(efSelected2);
            auto add = [&](int v, int uv) {
                piece.Vertices[piece.Count] = v;
                piece.UVs[piece.Count] = uv;
                ++piece.Count;
            };
            add(shape.Vertices[i], shape.UVs[i]);
            if (midOf(i) >= 0) add(midOf(i), uvMidOf(i));
            else add(shape.Vertices[next], shape.UVs[next]);
            add(centre, uvCentre);
            if (midOf(prev) >= 0) add(midOf(prev), uvMidOf(prev));
            const int made = edit.AddPolygon(piece);
            // The sides made for the piece (every side but an undivided side of the polygon,
            // which keeps its own marks) take the piece's selection marks, so that subdividing
            // the still-selected result again divides them too.
            if (made >= 0) {
                const TPolygon& pp = polys[made];
                for (int c = 0; c < pp.CornerCount; ++c) {
                    const int a = pp.Corners[c].Vertex, b = pp.Corners[(c + 1) % pp.CornerCount].Vertex;
                    const bool original = std::find(shape.Vertices, shape.Vertices + n, a) != shape.Vertices + n &&
                                          std::find(shape.Vertices, shape.Vertices + n, b) != shape.Vertices + n;
                    if (!original) edges[pp.Corners[c].Edge].Flags.Include(piece.Flags & efSelectionSet);
                }
            }
        }
    }

    // Divided sides that no polygon uses any more go (an unselected neighbour keeps its side).
    for (int e : divided)
        if (!IsSkipped(edges[e].Flags) && edges[e].Polygons[0] < 0 && edges[e].Polygons[1] < 0)
            edit.DeleteEdge(e, false);
    edit.Finish();
    Relax(mesh, false, false, history, efSelectionSet);
    return int(faces.size());
}

int TriangulateQuads(TMeshObj& mesh, IHistorySaver* history) {
    TPolygnList& polys = mesh.Polygons();
    TDynamicVecPoint& verts = mesh.Vertices();
    std::vector<int> quads;
    bool anySelected = false;
    for (int p = 0; p < polys.Count(); ++p) {
        const TPolygon& poly = polys[p];
        if (!Editable(poly.Flags)) continue;
        if (Selected(poly.Flags) && !anySelected) {
            anySelected = true;
            quads.clear();
        }
        if (poly.CornerCount == 4 && (!anySelected || Selected(poly.Flags))) quads.push_back(p);
    }
    TMeshEdit edit(mesh, history);
    int split = 0;
    for (int p : quads) {
        const TPolygonShape q = edit.ShapeOf(p);
        auto dist2 = [&](int i, int j) {
            const TVec3 a = verts[q.Vertices[i]].Position, b = verts[q.Vertices[j]].Position;
            const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
            return dx * dx + dy * dy + dz * dz;
        };
        // Whether a triangle over the diagonal from corner s is a polygon already (the quad
        // overlaps it), which would leave a hole where that triangle should be.
        auto taken = [&](int s) {
            for (int t = 0; t < 2; ++t) {
                const int c[3] = {q.Vertices[s], q.Vertices[(s + 1 + t) % 4], q.Vertices[(s + 2 + t) % 4]};
                if (mesh.FindPolygonByCorners(c) >= 0) return true;
            }
            return false;
        };
        // The shorter diagonal gives the better-shaped pair of triangles; the other one when
        // that would repeat a polygon there is, and none (the quad stays) when both would.
        int s = dist2(1, 3) < dist2(0, 2) ? 1 : 0;
        if (taken(s)) {
            if (taken(1 - s)) continue;
            s = 1 - s;
        }
        ++split;
        edit.DeletePolygon(p);
        for (int t = 0; t < 2; ++t) {
            TPolygonShape tri = q;
            tri.Count = 3;
            // The first triangle is corners s, s+1, s+2, the second s, s+2, s+3.
            const int order[3] = {s, (s + 1 + t) % 4, (s + 2 + t) % 4};
            for (int i = 0; i < 3; ++i) {
                tri.Vertices[i] = q.Vertices[order[i]];
                tri.UVs[i] = q.UVs[order[i]];
            }
            edit.AddPolygon(tri);
        }
    }
    edit.Finish();
    return split;
}

int ReverseWinding(TMeshObj& mesh, IHistorySaver* history) {
    TPolygnList& polys = mesh.Polygons();
    std::vector<int> faces = SelectedPolygons(mesh);
    if (mesh.HaveMirror) {
        // Mirror partners turn with their polygons.
        const size_t n = faces.size();
        for (size_t i = 0; i < n; ++i) {
            const int partner = polys[faces[i]].Partner;
            if (partner != faces[i] && polys.InRange(partner) && !IsSkipped(polys[partner].Flags))
                faces.push_back(partner);
        }
        std::sort(faces.begin(), faces.end());
        faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    }
    TMeshEdit edit(mesh, history);
    for (int p : faces) {
        edit.SavePolygon(p);
        edit.ReleasePatch(p);
        TPolygon& poly = polys[p];
        const int n = poly.CornerCount;
        TCorner old[4];
        std::copy(poly.Corners, poly.Corners + 4, old);
        // Corner j takes corner n-1-j; the side from new corner j to j+1 is the old side from
        // corner n-2-j to n-1-j.
        bool allUVs = true;
        for (int j = 0; j < n; ++j) {
            const TCorner& c = old[n - 1 - j];
            const TCorner& side = old[(2 * n - 2 - j) % n];
            poly.Corners[j] = TCorner{c.Vertex, c.UV, side.Edge, side.UVEdge};
            allUVs &= c.UV >= 0;
        }
        poly.SideDirections = 0;
        poly.UVSideDirections = 0;
        for (int i = 0; i < n; ++i) {
            const TCorner &a = poly.Corners[i], &b = poly.Corners[(i + 1) % n];
            if (b.Vertex < a.Vertex) poly.SideDirections |= uint8_t(1u << (n - 1 - i));
            if (allUVs && b.UV < a.UV) poly.UVSideDirections |= uint8_t(1u << (n - 1 - i));
        }
    }
    edit.Finish();
    return int(faces.size());
}

int Relax(TMeshObj& mesh, bool uv, bool fixBorder, IHistorySaver* history, TElementFlags masks) {
    TDynamicVecPoint& list = mesh.PointList(uv);
    const TDynamicEdge& edges = mesh.Edges();
    const int limit = edges.Count() + 1;
    struct TMove {
        int Index;
        TVec3 Position;
    };
    // Every new position is computed from the old ones before any point moves.
    std::vector<TMove> moves;
    for (int i = 0; i < list.Count(); ++i) {
        const TVertex& v = list[i];
        if (!Editable(v.Flags) || !v.Flags.Any(masks) || v.Flags.Has(efSharp)) continue;
        double x = v.Position.x, y = v.Position.y, z = v.Position.z;
        int count = 1;
        bool fixed = false;
        int steps = 0;
        for (int e = v.FirstEdge; e >= 0;) {
            if (++steps > limit || !edges.InRange(e)) throw EMethodError("頂点リンクが無限ループになっています!");
            const TEdge& edge = edges[e];
            const int k = edge.EndOf(i);
            if (k < 0) throw EMethodError("Invalid edge link!");
            const int next = edge.NextAround[k];
            if (!IsSkipped(edge.Flags)) {
                if (edge.Flags.Has(efCrease) || (fixBorder && edge.HasFreeSlot())) {
                    fixed = true;
                    break;
                }
                const TVec3 o = list[edge.Points[1 - k]].Position;
                x += o.x, y += o.y, z += o.z;
                ++count;
            }
            e = next;
        }
        if (fixed || count == 1) continue;
        const TVec3 p{float(x / count), float(y / count), float(z / count)};
        if (!(p == v.Position)) moves.push_back({i, p});
    }
    TMeshEdit edit(mesh, history);
    for (const TMove& m : moves) {
        edit.SaveVertex(m.Index, uv);
        list[m.Index].Position = m.Position;
        if (!uv) edit.VertexMoved(m.Index);
    }
    if (!moves.empty()) mesh.InvalidatePointIndex();
    edit.Finish();
    return int(moves.size());
}
