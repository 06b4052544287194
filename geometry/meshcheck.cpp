/*
 * Checks a mesh's linked records and reports each violation as a readable line, up to a caller's
 * limit. CheckMeshInvariants runs its passes in a fixed order: edges (ends, polygon slots,
 * partners), then polygons (corners, sides, UV sides, partners), then vertex partners, and finally
 * the vertex and UV edge rings through CheckRings. All passes share one TReport, and every loop
 * stops once it is full. CheckLeftoverEdges reports separately: edges that carry no polygons but
 * have a live twin on the same points, with a few cases left out on purpose.
 */
#include "geometry/meshcheck.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace {
// Accumulates report lines up to limit. Add does nothing once Full, so callers may add freely,
// while loops also test Full so they can stop scanning early.
struct TReport {
    std::vector<std::string> lines;
    // With a limit of 0, Full is true from the start, so every check loop exits at once and the
    // result is empty whatever the mesh holds.
    size_t limit;
    bool Full() const { return lines.size() >= limit; }
    template <class... A>
    void Add(const A&... parts) {
        if (Full()) return;
        std::ostringstream s;
        (s << ... << parts);
        lines.push_back(s.str());
    }
};

// Walks the ring of every live point of one kind, reporting broken links, and counts how often
// each live edge is met. A second pass then compares each edge's count with the number of rings it
// must be in.
void CheckRings(TMeshObj& m, bool uv, TReport& r) {
    TDynamicVecPoint& points = m.PointList(uv);
    TDynamicEdge& edges = m.Edges();
    const char* what = uv ? "uv point " : "vertex ";
    // How often each live edge of this kind must appear: once per distinct end.
    std::vector<int> seen(edges.Count(), 0);
    for (int p = 0; p < points.Count() && !r.Full(); ++p) {
        if (IsSkipped(points[p].Flags)) continue;
        std::set<int> ring;
        int i = points[p].FirstEdge;
        int steps = 0;
        while (i >= 0) {
            // Bounds the walk by the edge count, so a ring whose links cycle cannot hang the
            // check.
            if (++steps > edges.Count() + 1) {
                r.Add(what, p, ": ring loops");
                break;
            }
            if (!edges.InRange(i)) {
                r.Add(what, p, ": ring reaches edge ", i, " outside the list");
                break;
            }
            const TEdge& e = edges[i];
            // EndOf tells which end of the edge lies at p; a negative value means the ring links
            // to an edge that does not touch p.
            const int k = e.EndOf(p);
            if (k < 0) {
                r.Add(what, p, ": ring holds edge ", i, " that does not end here");
                break;
            }
            // Reported without breaking: the walk goes on through an edge of the wrong kind, so
            // the rest of the ring is still checked.
            if ((e.UVEdge != 0) != uv) r.Add(what, p, ": ring holds edge ", i, " of the other kind");
            if (!ring.insert(i).second) {
                r.Add(what, p, ": edge ", i, " twice in the ring");
                break;
            }
            // Skipped edges may still be linked in a ring while it is walked; only live edges
            // count toward the expected total.
            if (!IsSkipped(e.Flags)) ++seen[i];
            // Follows the link for the end at p, which is the only link that belongs to p's ring.
            i = e.NextAround[k];
        }
    }
    for (int e = 0; e < edges.Count() && !r.Full(); ++e) {
        const TEdge& ed = edges[e];
        if (IsSkipped(ed.Flags) || (ed.UVEdge != 0) != uv) continue;
        // The ring of a skipped point is not walked (see the first loop), so its edges would show
        // a count of 0. They are left out here; the edge pass reports them as ending at a deleted
        // point.
        if (IsSkipped(points[ed.Points[0]].Flags) || IsSkipped(points[ed.Points[1]].Flags)) continue;
        // An edge from a point to itself sits once in that point's ring. Any other edge sits once
        // in each end's ring: an edge joining points 2 and 7 is counted from ring 2 and from ring
        // 7, so 2 is expected.
        const int want = ed.Points[0] == ed.Points[1] ? 1 : 2;
        if (seen[e] != want) r.Add("edge ", e, ": in ", seen[e], " end-point rings, expected ", want);
    }
}
} // namespace

std::vector<std::string> CheckMeshInvariants(TMeshObj& m, size_t limit) {
    // One report for all passes, so later passes add lines only while room is left.
    TReport r{{}, limit};
    TDynamicVecPoint& verts = m.Vertices();
    TDynamicVecPoint& uvs = m.UVVertices();
    TDynamicEdge& edges = m.Edges();
    TPolygnList& polys = m.Polygons();

    // Edges: ends ordered and inside their point list, partners symmetric.
    for (int e = 0; e < edges.Count() && !r.Full(); ++e) {
        const TEdge& ed = edges[e];
        if (IsSkipped(ed.Flags)) continue;
        // A UV edge's ends index the UV point list; a vertex edge's ends index the vertex list.
        const TDynamicVecPoint& pts = ed.UVEdge ? uvs : verts;
        if (!pts.InRange(ed.Points[0]) || !pts.InRange(ed.Points[1])) {
            r.Add("edge ", e, ": end outside its point list");
            // Skips the remaining checks, since they index pts with these ends.
            continue;
        }
        // Ends are stored in order, smaller index first, matching the min and max that AddEdge
        // stores.
        if (ed.Points[0] > ed.Points[1]) r.Add("edge ", e, ": p1 ", ed.Points[0], " > p2 ", ed.Points[1]);
        if (IsSkipped(pts[ed.Points[0]].Flags) || IsSkipped(pts[ed.Points[1]].Flags))
            r.Add("edge ", e, ": ends at a deleted point");
        // A slot of -1 is free; any other value must name a live polygon that uses this edge on
        // one of its sides.
        for (int s = 0; s < 2; ++s) {
            const int p = ed.Polygons[s];
            if (p < 0) continue;
            if (!polys.InRange(p) || IsSkipped(polys[p].Flags)) {
                r.Add("edge ", e, ": slot ", s, " names polygon ", p, " which is not live");
                continue;
            }
            const TPolygon& pg = polys[p];
            bool backed = false;
            // Only the first four corners exist. The edge counts as backed when a corner names it
            // in the field of its own kind.
            for (int c = 0; c < pg.CornerCount && c < 4; ++c)
                backed |= (ed.UVEdge ? pg.Corners[c].UVEdge : pg.Corners[c].Edge) == e;
            if (!backed) r.Add("edge ", e, ": carries polygon ", p, " which does not use it");
        }
        // One polygon in both slots.
        if (ed.Polygons[0] >= 0 && ed.Polygons[0] == ed.Polygons[1]) r.Add("edge ", e, ": same polygon twice");
        // A partner must name this edge back; a partner outside the list also fails.
        if (ed.Partner >= 0 && (!edges.InRange(ed.Partner) || edges[ed.Partner].Partner != e))
            r.Add("edge ", e, ": partner ", ed.Partner, " not symmetric");
    }

    // Polygons: 3 or 4 distinct live corners, sides are their edges, each edge carries the polygon.
    for (int p = 0; p < polys.Count() && !r.Full(); ++p) {
        const TPolygon& pg = polys[p];
        if (IsSkipped(pg.Flags)) continue;
        const int n = pg.CornerCount;
        // Only triangles and quads are checked further, since a polygon has four corner slots.
        if (n < 3 || n > 4) {
            r.Add("polygon ", p, ": ", n, " corners");
            continue;
        }
        for (int c = 0; c < n; ++c) {
            const TCorner& cr = pg.Corners[c];
            // The side from corner c runs to the next corner, wrapping round: in a quad, side 3
            // joins corners 3 and 0.
            const TCorner& nx = pg.Corners[(c + 1) % n];
            if (!verts.InRange(cr.Vertex) || IsSkipped(verts[cr.Vertex].Flags)) {
                r.Add("polygon ", p, ": corner ", c, " vertex ", cr.Vertex, " not live");
                // Skips the side checks for this corner, since they rely on its vertex.
                continue;
            }
            // Reports once for each later corner that repeats this vertex.
            for (int d = c + 1; d < n; ++d)
                if (pg.Corners[d].Vertex == cr.Vertex) r.Add("polygon ", p, ": vertex ", cr.Vertex, " repeated");
            if (!edges.InRange(cr.Edge) || IsSkipped(edges[cr.Edge].Flags)) {
                r.Add("polygon ", p, ": side ", c, " edge ", cr.Edge, " not live");
            } else {
                const TEdge& e = edges[cr.Edge];
                // A side's edge must be a vertex edge whose ordered ends are the two corners
                // sorted: corners 9 then 4 need Points {4, 9}.
                if (e.UVEdge || std::min(cr.Vertex, nx.Vertex) != e.Points[0] ||
                    std::max(cr.Vertex, nx.Vertex) != e.Points[1])
                    r.Add("polygon ", p, ": side ", c, " edge ", cr.Edge, " does not join its corners");
                if (e.Polygons[0] != p && e.Polygons[1] != p)
                    r.Add("polygon ", p, ": side ", c, " edge ", cr.Edge, " does not carry it");
            }
            // A UV edge of -1 means the side has none, and nothing is checked for it.
            if (cr.UVEdge >= 0) {
                if (!edges.InRange(cr.UVEdge) || IsSkipped(edges[cr.UVEdge].Flags)) {
                    r.Add("polygon ", p, ": side ", c, " uv edge ", cr.UVEdge, " not live");
                } else {
                    const TEdge& e = edges[cr.UVEdge];
                    if (!e.UVEdge || std::min(cr.UV, nx.UV) != e.Points[0] || std::max(cr.UV, nx.UV) != e.Points[1])
                        r.Add("polygon ", p, ": side ", c, " uv edge ", cr.UVEdge, " does not join its uv corners");
                    if (e.Polygons[0] != p && e.Polygons[1] != p)
                        r.Add("polygon ", p, ": side ", c, " uv edge ", cr.UVEdge, " does not carry it");
                }
            }
            // A UV index of -1 means no UV point. Other values are checked only for range, not for
            // being live.
            if (cr.UV >= 0 && !uvs.InRange(cr.UV)) r.Add("polygon ", p, ": corner ", c, " uv outside the list");
        }
        if (pg.Partner >= 0 && (!polys.InRange(pg.Partner) || polys[pg.Partner].Partner != p))
            r.Add("polygon ", p, ": partner ", pg.Partner, " not symmetric");
    }

    // Vertex partners must be symmetric, like edge and polygon partners above.
    for (int v = 0; v < verts.Count() && !r.Full(); ++v) {
        const TVertex& vx = verts[v];
        if (IsSkipped(vx.Flags)) continue;
        if (vx.Partner >= 0 && (!verts.InRange(vx.Partner) || verts[vx.Partner].Partner != v))
            r.Add("vertex ", v, ": partner ", vx.Partner, " not symmetric");
    }

    // Rings are checked after the record passes, so their lines come last, with vertex rings
    // before UV rings.
    CheckRings(m, false, r);
    CheckRings(m, true, r);
    return r.lines;
}

namespace {
// Whether a polygon on an edge between the same points as this one has two sides between them.
bool JoinedTwiceByAPolygon(TMeshObj& m, int edge) {
    TDynamicEdge& edges = m.Edges();
    TPolygnList& polys = m.Polygons();
    const TEdge& ed = edges[edge];
    const bool uv = ed.UVEdge != 0;
    const TDynamicVecPoint& points = m.PointList(uv);
    // Walks the ring of the edge's first end; CheckLeftoverEdges has checked that this end is in
    // range.
    int i = points[ed.Points[0]].FirstEdge;
    for (int steps = 0; i >= 0 && edges.InRange(i) && steps <= edges.Count(); ++steps) {
        const TEdge& e = edges[i];
        const int k = e.EndOf(ed.Points[0]);
        if (k < 0) break;
        // Only live edges of the same kind that join the same two points are examined.
        if (e.Points[1 - k] == ed.Points[1] && (e.UVEdge != 0) == uv && !IsSkipped(e.Flags))
            for (int p : e.Polygons) {
                // A free slot of -1 fails InRange and is passed over.
                if (!polys.InRange(p)) continue;
                const TPolygon& pg = polys[p];
                int sides = 0;
                for (int c = 0; c < pg.CornerCount && c < 4; ++c) {
                    // UV edges join UV points, so their sides are compared by UV corner index, and
                    // vertex edges by vertex index.
                    const int a = uv ? pg.Corners[c].UV : pg.Corners[c].Vertex;
                    const int b = uv ? pg.Corners[(c + 1) % pg.CornerCount].UV : pg.Corners[(c + 1) % pg.CornerCount].Vertex;
                    // Counts the sides whose sorted ends equal the edge's. With UV corners 2, 6,
                    // 2, 9, the sides are (2,6), (6,2), (2,9) and (9,2), so the edge between
                    // points 2 and 6 counts 2.
                    sides += std::min(a, b) == ed.Points[0] && std::max(a, b) == ed.Points[1];
                }
                if (sides > 1) return true;
            }
        i = e.NextAround[k];
    }
    return false;
}
} // namespace

// Reports live edges with no polygon in either slot when another live edge of the same kind joins
// the same points. Edges from a point to itself, and pairs that some polygon joins by two sides,
// are not reported.
std::vector<std::string> CheckLeftoverEdges(TMeshObj& m, size_t limit) {
    TReport r{{}, limit};
    TDynamicEdge& edges = m.Edges();
    for (int e = 0; e < edges.Count() && !r.Full(); ++e) {
        const TEdge& ed = edges[e];
        // Edges from a point to itself, and edges between points that some polygon joins by two
        // of its sides (UV corners repeating a texture point), are left out: which of their edges
        // ends up empty depends on the order the polygons were made in.
        if (IsSkipped(ed.Flags) || ed.Polygons[0] >= 0 || ed.Polygons[1] >= 0 || ed.Points[0] == ed.Points[1])
            continue;
        // Guards the ring walk in JoinedTwiceByAPolygon, which indexes the point list with this
        // end.
        if (!m.PointList(ed.UVEdge != 0).InRange(ed.Points[0])) continue;
        if (m.HasTwinEdge(e) && !JoinedTwiceByAPolygon(m, e))
            r.Add(ed.UVEdge ? "uv edge " : "edge ", e, ": no polygons, beside another edge on the same points");
    }
    return r.lines;
}
