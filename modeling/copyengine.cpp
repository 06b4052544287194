/*
 * Copies a chosen set of vertices, UV vertices, edges and polygons from one mesh into another.
 * CollectCopySet decides what goes. It grows the selection so each copied polygon brings its
 * corners, sides and UV corners, and each edge its two ends. CopyMarked adds the copies through
 * one TMeshEdit on the target's list owner, in the order vertices, UV vertices, edges, polygons.
 * It fills an old-to-new index map as it goes, and edges and polygons rely on the entries written
 * by the earlier passes. CopyGeometryTo runs the two in sequence.
 */
#include "modeling/copyengine.h"

#include <algorithm>

#include "modeling/meshedit.h"

namespace {

// What a copy does not take over from its source: deletion and undo state, the working marks of
// the passes and the view state.
constexpr TElementFlags kNotCarried = efUnloadedSet | TElementFlags::Bit(efHistorySaved) | efRuntimeSet |
                                      TElementFlags::Bit(efProjected) | TElementFlags::Bit(efBehindCamera);
// Records with either mark are left out unless kCopyMirrorRecords is set.
constexpr TElementFlags kMirrorMarks = TElementFlags::Bit(efMirrorImage) | TElementFlags::Bit(15);

// The copy gains every source flag outside kNotCarried and is selected, then loses the clearMask
// bits, though efHistory and efNew are never cleared here. Exclude runs last, so a clearMask
// naming efSelected still removes it.
void Carry(TElementFlags& to, TElementFlags from, TElementFlags clearMask) {
    to.Include(from & ~kNotCarried);
    to.Set(efSelected);
    to.Exclude(clearMask & ~TElementFlags::Bit(efHistory) & ~TElementFlags::Bit(efNew));
}

} // namespace

TCopySet CollectCopySet(TMeshObj& source, TElementFlags selectionMask, bool closure, int options) {
    TCopySet set;
    const TDynamicVecPoint& verts = source.Vertices();
    const TDynamicVecPoint& uvs = source.UVVertices();
    const TDynamicEdge& edges = source.Edges();
    const TPolygnList& polys = source.Polygons();
    const bool mirrorToo = options & kCopyMirrorRecords;
    // takes drops skipped records and, without the option, mirror-marked ones; carries also
    // requires a selectionMask match, and an empty mask selects everything takes allows.
    auto takes = [&](TElementFlags f) { return !IsSkipped(f) && (mirrorToo || !f.Any(kMirrorMarks)); };
    auto carries = [&](TElementFlags f) { return takes(f) && (selectionMask.Empty() || f.Any(selectionMask)); };

    std::vector<char> v(size_t(verts.Count()), 0), uv(size_t(uvs.Count()), 0), e(size_t(edges.Count()), 0),
        p(size_t(polys.Count()), 0);
    for (int i = 0; i < verts.Count(); ++i) v[size_t(i)] = carries(verts[i].Flags);
    for (int i = 0; i < uvs.Count(); ++i) uv[size_t(i)] = carries(uvs[i].Flags);
    // UV edges are never picked directly, though one can still come in as a polygon corner's edge.
    for (int i = 0; i < edges.Count(); ++i) e[size_t(i)] = !edges[i].UVEdge && carries(edges[i].Flags);
    for (int i = 0; i < polys.Count(); ++i) p[size_t(i)] = carries(polys[i].Flags);

    // Skipped when closure is set, or when the mask is empty and everything takeable is already
    // marked. Ring edges must pass takes but not the selection, so unselected edges next to a
    // selected point come along, with their polygons.
    if (!closure && !selectionMask.Empty()) {
        // The edges and polygons around the marked points come along.
        std::vector<int> ring;
        for (int i = 0; i < verts.Count(); ++i) {
            if (!v[size_t(i)]) continue;
            RingEdges(source, i, false, ring);
            for (int r : ring) {
                if (!takes(edges[r].Flags)) continue;
                e[size_t(r)] = 1;
                for (int s : edges[r].Polygons)
                    if (polys.InRange(s) && takes(polys[s].Flags)) p[size_t(s)] = 1;
            }
        }
    }
    // Polygons bring their sides, corners and UV corners; edges their ends.
    for (int i = 0; i < polys.Count(); ++i) {
        if (!p[size_t(i)]) continue;
        const TPolygon& poly = polys[i];
        for (int k = 0; k < poly.CornerCount && k < 4; ++k) {
            const TCorner& c = poly.Corners[k];
            if (verts.InRange(c.Vertex)) v[size_t(c.Vertex)] = 1;
            if (uvs.InRange(c.UV)) uv[size_t(c.UV)] = 1;
            if (edges.InRange(c.Edge)) e[size_t(c.Edge)] = 1;
        }
    }
    for (int i = 0; i < edges.Count(); ++i) {
        if (!e[size_t(i)]) continue;
        for (int end : edges[i].Points)
            if (verts.InRange(end)) v[size_t(end)] = 1;
    }
    // The closure steps marked records without IsSkipped, so the lists drop skipped ones again.
    // Each list comes out in ascending index order.
    for (int i = 0; i < verts.Count(); ++i)
        if (v[size_t(i)] && !IsSkipped(verts[i].Flags)) set.Vertices.push_back(i);
    for (int i = 0; i < uvs.Count(); ++i)
        if (uv[size_t(i)] && !IsSkipped(uvs[i].Flags)) set.UVVertices.push_back(i);
    for (int i = 0; i < edges.Count(); ++i)
        if (e[size_t(i)] && !IsSkipped(edges[i].Flags)) set.Edges.push_back(i);
    for (int i = 0; i < polys.Count(); ++i)
        if (p[size_t(i)] && !IsSkipped(polys[i].Flags)) set.Polygons.push_back(i);
    return set;
}

// Records go into the target's list owner when it has one. Every map slot starts at -1, meaning
// not copied. A subMesh of 0 or more replaces every copy's ElementIndex.
int CopyMarked(TMeshObj& source, TMeshObj& target, const TCopySet& set, const T3DMatrix* matrix, const TVec3& offset,
               IHistorySaver* history, int subMesh, int options, TElementFlags clearMask, TCopyMap* map) {
    TMeshObj& root = target.ListOwner() ? *target.ListOwner() : target;
    TMeshEdit edit(root, history);
    TCopyMap local;
    TCopyMap& out = map ? *map : local;
    out.Vertices.assign(size_t(source.Vertices().Count()), -1);
    out.UVVertices.assign(size_t(source.UVVertices().Count()), -1);
    out.Edges.assign(size_t(source.Edges().Count()), -1);
    out.Polygons.assign(size_t(source.Polygons().Count()), -1);
    auto element = [&](int own) { return subMesh >= 0 ? subMesh : own; };
    int made = 0;

    for (int i : set.Vertices) {
        const TVertex s = source.Vertices()[i];
        // The matrix is applied first and the offset is added afterwards, in float.
        TVec3 pos = matrix ? matrix->Transform(s.Position) : s.Position;
        pos = TVec3{pos.x + offset.x, pos.y + offset.y, pos.z + offset.z};
        const int c = edit.AddVertex(pos, element(s.ElementIndex));
        TVertex& copy = root.Vertices()[c];
        Carry(copy.Flags, s.Flags, clearMask);
        copy.Weight = s.Weight;
        copy.Unnamed = s.Unnamed;
        copy.Word = s.Word;
        out.Vertices[size_t(i)] = c;
        ++made;
    }
    for (int i : set.UVVertices) {
        const TVertex s = source.UVVertices()[i];
        const int c = edit.AddUVVertex(s.Position, element(s.ElementIndex));
        Carry(root.UVVertices()[c].Flags, s.Flags, clearMask);
        out.UVVertices[size_t(i)] = c;
        ++made;
    }
    for (int i : set.Edges) {
        const TEdge s = source.Edges()[i];
        const int a = out.Vertices[size_t(s.Points[0])], b = out.Vertices[size_t(s.Points[1])];
        // An edge whose ends were not both copied is dropped; so is one that EnsureEdge cannot
        // provide (c < 0). Its map entry stays -1.
        if (a < 0 || b < 0) continue;
        const int c = edit.EnsureEdge(a, b, element(s.ElementIndex));
        if (c < 0) continue;
        edit.SaveEdge(c);
        Carry(root.Edges()[c].Flags, s.Flags, clearMask);
        out.Edges[size_t(i)] = c;
        ++made;
    }
    for (int i : set.Polygons) {
        const TPolygon s = source.Polygons()[i];
        TPolygonShape shape;
        shape.Count = std::min<int>(s.CornerCount, 4);
        shape.Material = s.Material;
        shape.ElementIndex = element(s.ElementIndex);
        // At least three corners, each with a copied vertex, are needed; a UV corner left at -1
        // does not block the polygon.
        bool complete = shape.Count >= 3;
        for (int k = 0; k < shape.Count; ++k) {
            const int v = s.Corners[k].Vertex;
            shape.Vertices[k] = source.Vertices().InRange(v) ? out.Vertices[size_t(v)] : -1;
            const int u = s.Corners[k].UV;
            shape.UVs[k] = source.UVVertices().InRange(u) ? out.UVVertices[size_t(u)] : -1;
            complete &= shape.Vertices[k] >= 0;
        }
        if (!complete) continue;
        auto add = [&](const TPolygonShape& piece) {
            const int c = edit.AddPolygon(piece);
            if (c < 0) return -1;
            Carry(root.Polygons()[c].Flags, s.Flags, clearMask);
            ++made;
            return c;
        };
        // Quad v0 v1 v2 v3 becomes (v0,v1,v2), from cutting Count to 3, and (v2,v3,v0), so the two
        // share the diagonal v2-v0. The map records only the first triangle, but both count in
        // made.
        if ((options & kCopySplitQuads) && shape.Count == 4) {
            TPolygonShape first = shape, second = shape;
            first.Count = second.Count = 3;
            const int order[3] = {2, 3, 0};
            for (int k = 0; k < 3; ++k) {
                second.Vertices[k] = shape.Vertices[order[k]];
                second.UVs[k] = shape.UVs[order[k]];
            }
            out.Polygons[size_t(i)] = add(first);
            add(second);
        } else {
            out.Polygons[size_t(i)] = add(shape);
        }
    }
    // Finish runs once, after every add. made counts only the records actually created.
    edit.Finish();
    return made;
}

int CopyGeometryTo(TMeshObj& source, TMeshObj& target, const T3DMatrix* matrix, bool closure, const TVec3& offset,
                   IHistorySaver* history, int subMesh, int options, TElementFlags clearMask,
                   TElementFlags selectionMask) {
    const TCopySet set = CollectCopySet(source, selectionMask, closure, options);
    // An empty set returns 0 before any TMeshEdit is created. No map is passed, so CopyMarked
    // fills its local one.
    if (set.Empty()) return 0;
    return CopyMarked(source, target, set, matrix, offset, history, subMesh, options, clearMask);
}
