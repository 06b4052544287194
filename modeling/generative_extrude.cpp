// Vertex directions, extruding and detaching polygons, and moving points along their directions.

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/vecmath.h"
#include "modeling/generative.h"
#include "modeling/meshedit.h"

namespace {

constexpr TElementFlags kPolygonSkip = efSkipSet | TElementFlags::Bit(efHidden) | TElementFlags::Bit(efLocked);
// Edge marks that pass from an old edge to the edge that takes its place.
constexpr TElementFlags kEdgeMarks = efSelectionSet | TElementFlags::Bit(efCrease);

// Below this length a sum of unit normals counts as cancelled.
constexpr double kCancelled = 1e-6;

bool Finite(const TVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A direction that is not a number (degenerate input) is no direction.
TVec3 Sane(const TVec3& v) { return Finite(v) ? v : TVec3{}; }

// A result that is not finite, as a zero-length input can give, becomes the zero vector.
TVec3 Unit(const TVec3& v) { return Sane(Normalize(v)); }

// Keeps the vertex on the mirror plane: a direction within the plane.
TVec3 OnMirrorPlane(const TMeshObj& mesh, const TVertex& v, TVec3 d) {
    // Partner -2 marks a point on the mirror plane. Dropping y and normalising again keeps its
    // movement in the plane; a purely y direction becomes zero.
    if (mesh.HaveMirror && v.Partner == -2) {
        d.y = 0.0f;
        d = Unit(d);
    }
    return d;
}

} // namespace

// Each polygon on the vertex's ring edges is counted once. Its face normal, taken from corners 0
// to 2 only, is added to a sum and also written into the polygon's working normal. For the custom
// types nothing is added, so those types return the zero vector.
TVec3 VertexDirection(TMeshObj& mesh, int vertex, int side, int type, TElementFlags masks) {
    TDynamicVecPoint& verts = mesh.Vertices();
    if (!verts.InRange(vertex) || IsSkipped(verts[vertex].Flags)) return {};
    TDynamicEdge& edges = mesh.Edges();
    TPolygnList& polys = mesh.Polygons();
    const TVec3 at = verts[vertex].Position;

    std::vector<int> ring, seen, used;
    RingEdges(mesh, vertex, false, ring);
    double sum[3] = {0, 0, 0};
    double radiusSum = 0;
    const bool none = type == dtCustom || type == dtBevelCustom;
    for (int e : ring) {
        for (int p : edges[e].Polygons) {
            if (!polys.InRange(p) || std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
            seen.push_back(p);
            const TPolygon& poly = polys[p];
            // The polygon is marked as seen before any filter, so a polygon that is left out is
            // not checked again from its other ring edge.
            if (none || poly.Flags.Any(kPolygonSkip) || poly.CornerCount < 3) continue;
            if (type != dtNormal && !poly.Flags.Any(masks)) continue;
            TVec3 n = FaceNormal(verts[poly.Corners[0].Vertex].Position, verts[poly.Corners[1].Vertex].Position,
                                 verts[poly.Corners[2].Vertex].Position);
            if (side == 2) n = ScaleVector(n, -1.0f);
            n = Sane(n);
            polys.Work(p).Normal = n;
            sum[0] += n.x, sum[1] += n.y, sum[2] += n.z;
            used.push_back(p);
            if (type == dtBevel) {
                const int count = std::min<int>(poly.CornerCount, 4);
                TVec3 corners[4];
                for (int k = 0; k < count; ++k) corners[k] = verts[poly.Corners[k].Vertex].Position;
                const TVec3 centre = Centroid(corners, count);
                double r = 0;
                // The polygon's radius is the mean distance of its first four corners from their
                // centroid.
                for (int k = 0; k < count; ++k) r += Length(Subtract(corners[k], centre));
                radiusSum += r / count;
            }
        }
    }
    // Normals that cancel (a flat fan folded onto itself) leave no direction, not the direction of
    // their rounding error.
    const double sumLength = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // Example: two triangles folded onto each other have opposite normals that sum to zero, which
    // gives no direction.
    const TVec3 normal =
        sumLength > kCancelled ? Unit(TVec3{float(sum[0]), float(sum[1]), float(sum[2])}) : TVec3{};
    if (type != dtBevel) return OnMirrorPlane(mesh, verts[vertex], normal);

    // Bevel: aim at the middle of the edges inside the used region, lifted by the mean polygon
    // radius along the normal.
    const double radius = used.empty() ? 0.0 : radiusSum / double(used.size());
    double mid[3] = {0, 0, 0};
    int inner = 0;
    auto isUsed = [&](int p) { return std::find(used.begin(), used.end(), p) != used.end(); };
    for (int e : ring) {
        const TEdge& edge = edges[e];
        // Only edges with a used polygon on both sides count; an open side (-1) is never in used.
        if (!isUsed(edge.Polygons[0]) || !isUsed(edge.Polygons[1])) continue;
        const TVec3 m = Midpoint(verts[edge.Points[0]].Position, verts[edge.Points[1]].Position);
        mid[0] += m.x, mid[1] += m.y, mid[2] += m.z;
        ++inner;
    }
    TVec3 m = at;
    // With more than one inner edge the aim starts at the mean of their midpoints; otherwise it
    // starts at the vertex itself, so the direction is the plain normal.
    if (inner > 1 || (inner == 1 && used.size() < 2))
        m = TVec3{float(mid[0] / inner), float(mid[1] / inner), float(mid[2] / inner)};
    // The aim is lifted by the mean radius along the normal, so the direction leans both up and
    // toward the middle of the region.
    const TVec3 aim = Add(m, ScaleVector(normal, float(radius)));
    return OnMirrorPlane(mesh, verts[vertex], Unit(Subtract(aim, at)));
}

// Uses type 2, which takes every polygon around the vertex; masks only choose which vertices get a
// direction.
void VertexDirections(TMeshObj& mesh, int side, TElementFlags masks) {
    TDynamicVecPoint& verts = mesh.Vertices();
    for (int v = 0; v < verts.Count(); ++v) {
        if (!Editable(verts[v].Flags) || !verts[v].Flags.Any(masks)) continue;
        const TVec3 d = VertexDirection(mesh, v, side, dtNormal, masks);
        verts.Work(v).Offset = d;
    }
}

TExtrudeResult ExtrudeRegion(TMeshObj& mesh, IHistorySaver* history, const TExtrudeOptions& options) {
    TExtrudeResult result;
    TDynamicVecPoint& verts = mesh.Vertices();
    TDynamicVecPoint& uvs = mesh.UVVertices();
    TDynamicEdge& edges = mesh.Edges();
    TPolygnList& polys = mesh.Polygons();
    // Modes outside 1..3 are clamped into that range.
    const int mode = std::clamp(options.Mode, int(emDetach), int(emKeepBack));
    const TElementFlags masks = options.Masks;
    // The counts are taken before anything is added, so the loops below see only the original
    // records, never the copies.
    const int vertexCount = verts.Count(), uvCount = uvs.Count(), edgeCount = edges.Count();

    // The region: editable selected polygons.
    std::vector<int> region;
    for (int p = 0; p < polys.Count(); ++p) {
        const TPolygon& poly = polys[p];
        // Only triangles and quads join the region; larger selected polygons stay as they are.
        if (Editable(poly.Flags) && poly.Flags.Any(masks) && (poly.CornerCount == 3 || poly.CornerCount == 4))
            region.push_back(p);
    }

    // The points to copy: the selected ones and the corners of the region (the ends of the
    // selected edges when no polygon is selected). The marks are kept here, not in the records,
    // so that a mark left over from an earlier pass can never bring a point along.
    std::vector<char> work(size_t(vertexCount), 0), uvWork(size_t(uvCount), 0);
    for (int v = 0; v < vertexCount; ++v) work[size_t(v)] = Editable(verts[v].Flags) && verts[v].Flags.Any(masks);
    for (int u = 0; u < uvCount; ++u) uvWork[size_t(u)] = Editable(uvs[u].Flags) && uvs[u].Flags.Any(masks);

    // Border edges: sides of exactly one region polygon (or the selected edges), each with the
    // polygon and corner it was met from.
    struct TBorder {
        int Edge, Polygon, Corner;
    };
    std::vector<TBorder> border;
    if (!region.empty()) {
        // Counts how many region polygons use each edge: an edge used once is a border, an edge
        // used twice lies inside the region.
        std::vector<uint8_t> sides(size_t(edgeCount), 0);
        for (int p : region) {
            const TPolygon& poly = polys[p];
            for (int k = 0; k < poly.CornerCount; ++k) {
                const TCorner& c = poly.Corners[k];
                work[size_t(c.Vertex)] = 1;
                if (uvs.InRange(c.UV)) uvWork[size_t(c.UV)] = 1;
                if (edges.InRange(c.Edge)) sides[size_t(c.Edge)] += 1;
            }
        }
        // Detach collects no border, so it makes neither border edges nor side polygons.
        if (mode != emDetach)
            for (int p : region) {
                const TPolygon& poly = polys[p];
                for (int k = 0; k < poly.CornerCount; ++k) {
                    const int e = poly.Corners[k].Edge;
                    if (edges.InRange(e) && sides[size_t(e)] == 1) border.push_back({e, p, k});
                }
            }
    } else {
        // Used only when no polygon is selected: every selected, editable, non-UV edge becomes a
        // border with no polygon.
        for (int e = 0; e < edgeCount; ++e) {
            const TEdge& edge = edges[e];
            if (edge.UVEdge || !Editable(edge.Flags) || !edge.Flags.Any(masks)) continue;
            work[size_t(edge.Points[0])] = work[size_t(edge.Points[1])] = 1;
            border.push_back({e, -1, -1});
        }
    }

    TMeshEdit edit(mesh, history);
    // Only selection marks move to the copies; any other bits in masks stay on the originals.
    const TElementFlags selection = masks & efSelectionSet;

    // Copies of the points, each moved along its direction.
    std::vector<int> copy(size_t(vertexCount), -1), uvCopy(size_t(uvCount), -1);
    const bool custom = options.Type == dtCustom || options.Type == dtBevelCustom;
    const TVec3 customVector = Sane(options.Custom);
    const float distance = std::isfinite(options.Distance) ? options.Distance : 0.0f;
    for (int v = 0; v < vertexCount; ++v) {
        if (!work[size_t(v)] || !Editable(verts[v].Flags)) continue;
        TVec3 direction, step;
        // A custom step is the custom vector itself, not scaled by Distance. On the mirror plane
        // its y part is dropped, and the unit direction is kept for a later drag.
        if (custom) {
            direction = OnMirrorPlane(mesh, verts[v], Unit(customVector));
            step = mesh.HaveMirror && verts[v].Partner == -2 ? TVec3{customVector.x, 0.0f, customVector.z}
                                                             : customVector;
        } else {
            direction = VertexDirection(mesh, v, options.Side, options.Type, masks);
            step = ScaleVector(direction, distance);
        }
        const TVertex old = verts[v];
        const int c = edit.AddVertex(Add(old.Position, step), old.ElementIndex, TElementFlags::Bit(efSelected));
        verts[c].Unnamed = old.Unnamed;
        verts[c].Weight = old.Weight;
        verts.Work(c).Offset = direction;
        // The copy and the original record each other's index in WorkValue.
        verts.Work(c).WorkValue = v;
        verts.Work(v).WorkValue = c;
        if (verts[v].Flags.Any(selection)) {
            edit.SaveVertex(v);
            verts[v].Flags.Exclude(selection);
        }
        copy[size_t(v)] = c;
        ++result.Points;
    }
    // Nothing was copied, so the mesh is left unchanged.
    if (result.Points == 0) {
        edit.Finish();
        return result;
    }
    for (int u = 0; u < uvCount; ++u) {
        if (!uvWork[size_t(u)] || !Editable(uvs[u].Flags)) continue;
        const TVertex old = uvs[u];
        const int c = edit.AddUVVertex(old.Position, old.ElementIndex);
        uvs[c].Flags.Set(efSelected);
        if (uvs[u].Flags.Any(selection)) {
            edit.SaveVertex(u, true);
            uvs[u].Flags.Exclude(selection);
        }
        uvCopy[size_t(u)] = c;
    }
    // A point or UV point that was not copied stands for itself, which lets a side collapse into a
    // triangle or be skipped.
    auto copyOf = [&](int v) { return copy[size_t(v)] >= 0 ? copy[size_t(v)] : v; };
    auto uvCopyOf = [&](int u) { return u >= 0 && uvCopy[size_t(u)] >= 0 ? uvCopy[size_t(u)] : u; };

    // What the border edges need after the region's polygons are gone.
    struct TSide {
        int Edge, A, B, UA, UB, ElementIndex;
        TMaterial* Material;
        TElementFlags Flags; // of the old edge
    };
    std::vector<TSide> sides;
    sides.reserve(border.size());
    // The border data is read now, because the polygons it comes from are deleted below. A and B
    // follow the polygon's corner order, or the edge's own order for an edge border.
    for (const TBorder& b : border) {
        TSide s{b.Edge, -1, -1, -1, -1, edges[b.Edge].ElementIndex, nullptr, edges[b.Edge].Flags};
        if (b.Polygon >= 0) {
            const TPolygon& poly = polys[b.Polygon];
            const int next = (b.Corner + 1) % poly.CornerCount;
            s.A = poly.Corners[b.Corner].Vertex, s.B = poly.Corners[next].Vertex;
            s.UA = poly.Corners[b.Corner].UV, s.UB = poly.Corners[next].UV;
            s.Material = poly.Material;
            s.ElementIndex = poly.ElementIndex;
        } else {
            s.A = edges[b.Edge].Points[0], s.B = edges[b.Edge].Points[1];
        }
        sides.push_back(s);
    }

    // The region's polygons give up their edges' slots first, so that the side polygons share the
    // border edges instead of doubling them (keep back makes them again, reversed and unselected).
    struct TOld {
        TPolygonShape Shape;
        int Edges[4];
        TElementFlags EdgeFlags[4];
    };
    std::vector<TOld> old;
    old.reserve(region.size());
    for (int p : region) {
        TOld o{edit.ShapeOf(p), {-1, -1, -1, -1}, {}};
        for (int k = 0; k < o.Shape.Count; ++k) {
            o.Edges[k] = polys[p].Corners[k].Edge;
            if (edges.InRange(o.Edges[k])) o.EdgeFlags[k] = edges[o.Edges[k]].Flags;
        }
        old.push_back(o);
        edit.DeletePolygon(p);
    }
    // The back copy keeps corner 0 and reverses the rest (k becomes Count - k), so a quad 0 1 2 3
    // becomes 0 3 2 1, and it loses its selection marks.
    if (mode == emKeepBack)
        for (const TOld& o : old) {
            TPolygonShape back = o.Shape;
            for (int k = 1; k < back.Count; ++k) {
                back.Vertices[k] = o.Shape.Vertices[back.Count - k];
                back.UVs[k] = o.Shape.UVs[back.Count - k];
            }
            back.Flags.Exclude(efSelectionSet);
            edit.AddPolygon(back);
        }

    // Border edges between the copies (an edge selection is carried over to them).
    for (const TSide& s : sides) {
        const int a = copyOf(s.A), b = copyOf(s.B);
        // No edge is needed when both ends stayed put or both map to the same point.
        if (a == b || (a == s.A && b == s.B)) continue;
        const int e = edit.EnsureEdge(a, b, s.ElementIndex);
        if (e < 0) continue;
        edit.SaveEdge(e);
        edges[e].Flags.Include(s.Flags & kEdgeMarks);
        // The selection moves from the old border edge to the edge between the copies.
        if (edges[s.Edge].Flags.Any(efSelectionSet)) {
            edit.SaveEdge(s.Edge);
            edges[s.Edge].Flags.Exclude(efSelectionSet);
        }
    }

    // The region again, over the copies.
    for (const TOld& o : old) {
        TPolygonShape top = o.Shape;
        for (int k = 0; k < top.Count; ++k) {
            top.Vertices[k] = copyOf(top.Vertices[k]);
            top.UVs[k] = uvCopyOf(top.UVs[k]);
        }
        top.Flags.Include(TElementFlags::Bit(efSelected) | TElementFlags::Bit(efSelected2));
        const int p = edit.AddPolygon(top);
        if (p < 0) continue;
        ++result.Polygons;
        // The new sides take the marks of the sides they replace.
        for (int k = 0; k < top.Count; ++k) {
            const int e = polys[p].Corners[k].Edge;
            // A side whose edge is still the old edge (both its ends uncopied) already has its
            // marks.
            if (e == o.Edges[k] || !edges.InRange(e)) continue;
            const TElementFlags marks = o.EdgeFlags[k] & kEdgeMarks;
            if ((edges[e].Flags & marks) == marks) continue;
            edit.SaveEdge(e);
            edges[e].Flags.Include(marks);
        }
    }

    // Side polygons over every border edge and the copies of its ends.
    if (mode != emDetach)
        for (const TSide& s : sides) {
            // With keep back, an old border edge that already has a neighbour and the reversed
            // back polygon has no free slot, so it gets no side polygon.
            if (mode == emKeepBack && !IsSkipped(edges[s.Edge].Flags) && !edges[s.Edge].HasFreeSlot()) continue;
            const int corners[4] = {s.A, s.B, copyOf(s.B), copyOf(s.A)};
            const int uvCorners[4] = {s.UA, s.UB, uvCopyOf(s.UB), uvCopyOf(s.UA)};
            TPolygonShape quad;
            for (int k = 0; k < 4; ++k) {
                // A point that was not copied (not editable) closes the side as a triangle.
                if (quad.Count > 0 && quad.Vertices[quad.Count - 1] == corners[k]) continue;
                if (k == 3 && quad.Vertices[0] == corners[k]) continue;
                quad.Vertices[quad.Count] = corners[k];
                quad.UVs[quad.Count] = uvCorners[k];
                ++quad.Count;
            }
            if (quad.Count < 3) continue;
            quad.Material = s.Material;
            quad.ElementIndex = s.ElementIndex;
            quad.Flags = TElementFlags::Bit(efSelected2);
            if (edit.AddPolygon(quad) >= 0) ++result.SidePolygons;
        }

    // Old sides and corners that nothing uses any more go.
    for (const TOld& o : old)
        for (int k = 0; k < o.Shape.Count; ++k) {
            const int e = o.Edges[k];
            // Old edges that no polygon uses any more are deleted; edges still used by neighbours,
            // or by the back polygons, stay.
            if (edges.InRange(e) && !IsSkipped(edges[e].Flags) && edges[e].Polygons[0] < 0 && edges[e].Polygons[1] < 0)
                edit.DeleteEdge(e, false);
        }
    for (const TOld& o : old)
        for (int k = 0; k < o.Shape.Count; ++k) {
            const int v = o.Shape.Vertices[k];
            // Old corners left without any edge are deleted, and UV points likewise.
            if (!IsSkipped(verts[v].Flags) && verts[v].FirstEdge < 0) edit.DeletePoint(v);
            const int u = o.Shape.UVs[k];
            if (uvs.InRange(u) && !IsSkipped(uvs[u].Flags) && uvs[u].FirstEdge < 0) edit.DeletePoint(u, true);
        }
    // When points were merged, the point index no longer holds and is invalidated.
    if (mesh.MergePoints()) mesh.InvalidatePointIndex();
    edit.Finish();
    return result;
}

TExtrudeResult ExtrudeByDialog(TMeshObj& mesh, IHistorySaver* history, int style, float distance,
                               const TVec3& custom) {
    TExtrudeOptions o;
    // The dialog style picks the direction type. Only keep backside changes the mode; a distance
    // that is not finite becomes 1, and a custom vector that is not finite becomes the x axis.
    o.Type = std::clamp(style, int(dtParallel), int(dtBevelCustom));
    o.Mode = o.Type == dtKeepBackside ? emKeepBack : emExtrude;
    o.Distance = std::isfinite(distance) ? distance : 1.0f;
    o.Custom = Finite(custom) ? custom : TVec3{1.0f, 0.0f, 0.0f};
    return ExtrudeRegion(mesh, history, o);
}

int MoveAlongDirection(TMeshObj& mesh, IHistorySaver* history, float amount, TElementFlags masks, TFalloff falloff) {
    TDynamicVecPoint& verts = mesh.Vertices();
    TMeshEdit edit(mesh, history);
    int moved = 0;
    for (int v = 0; v < verts.Count(); ++v) {
        if (!Editable(verts[v].Flags) || !verts[v].Flags.Any(masks)) continue;
        const TVertexWork* work = verts.FindWork(v);
        // A vertex without a working record, or with a zero or non-finite offset, does not move.
        const TVec3 direction = work ? Sane(work->Offset) : TVec3{};
        // The soft-selection value is read from Unnamed, cut to 16 bits.
        const float weight = falloff ? falloff(uint16_t(verts[v].Unnamed)) : 1.0f;
        const float k = amount * weight;
        if (!std::isfinite(k) || k == 0.0f || direction == TVec3{}) continue;
        TVec3 to = Add(verts[v].Position, ScaleVector(direction, k));
        // A point on the mirror plane is forced back onto it.
        if (mesh.HaveMirror && verts[v].Partner == -2) to.y = 0.0f;
        edit.SaveVertex(v);
        verts[v].Position = to;
        edit.VertexMoved(v);
        ++moved;
        const int partner = verts[v].Partner;
        // The partner is set to the mirror image of the new position (y negated), not moved by its
        // own offset.
        if (mesh.HaveMirror && verts.InRange(partner) && partner != v && !IsSkipped(verts[partner].Flags)) {
            edit.SaveVertex(partner);
            verts[partner].Position = TVec3{to.x, -to.y, to.z};
            edit.VertexMoved(partner);
        }
    }
    if (moved && mesh.MergePoints()) mesh.InvalidatePointIndex();
    edit.Finish();
    return moved;
}
