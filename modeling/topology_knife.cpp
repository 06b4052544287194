// The knife, inserting and removing points on edges, and the UV-mode weld.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "geometry/element.h"
#include "modeling/meshedit.h"
#include "modeling/topology.h"

namespace {

// Marks an edge hands on to the two halves it is split into.
constexpr TElementFlags kEdgeMarks =
    TElementFlags::Bit(efSelected) | TElementFlags::Bit(efSelected2) | TElementFlags::Bit(efCrease);

struct TD3 {
    double x = 0, y = 0, z = 0;
};
TD3 D3(const TVec3& v) {
    return {v.x, v.y, v.z};
}
TD3 operator-(const TD3& a, const TD3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(const TD3& a, const TD3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
TD3 Cross(const TD3& a, const TD3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const TD3& a) {
    return std::sqrt(Dot(a, a));
}

TVec3 Lerp(const TVec3& a, const TVec3& b, double t) {
    return {float(a.x + (double(b.x) - a.x) * t), float(a.y + (double(b.y) - a.y) * t),
            float(a.z + (double(b.z) - a.z) * t)};
}

// Where the segment p0-p1 meets the triangle (borders included), as the parameter along the
// segment; a negative answer when it does not (a segment lying in the triangle's plane does not).
double SegmentTriangle(const TD3& p0, const TD3& p1, const TD3& a, const TD3& b, const TD3& c) {
    const TD3 dir = p1 - p0, e1 = b - a, e2 = c - a;
    const TD3 h = Cross(dir, e2);
    const double det = Dot(e1, h);
    const double scale = Length(dir) * Length(e1) * Length(e2);
    if (!(std::abs(det) > 1e-12 * scale)) return -1;
    const double f = 1.0 / det;
    const TD3 s = p0 - a;
    const double u = f * Dot(s, h);
    constexpr double kBorder = 1e-9;
    if (u < -kBorder || u > 1 + kBorder) return -1;
    const TD3 q = Cross(s, e1);
    const double v = f * Dot(dir, q);
    if (v < -kBorder || u + v > 1 + kBorder) return -1;
    const double t = f * Dot(e2, q);
    constexpr double kEnds = 1e-9;
    if (t < -kEnds || t > 1 + kEnds) return -1;
    return std::clamp(t, 0.0, 1.0);
}

// A corner of a polygon being rebuilt: shape vertex and UV point (-1: none).
struct TRingPoint {
    int Vertex = -1, UV = -1;
    bool Cut = false; // a point the cut runs through (a new point or a cut-through corner)
    bool New = false; // a point made on a side
};
using TRing = std::vector<TRingPoint>;

// Steps along the ring between two positions (the shorter way is not implied).
int RingSteps(int from, int to, int n) {
    return ((to - from) % n + n) % n;
}

// The points from position a to position b going forward, both included.
TRing Arc(const TRing& ring, int a, int b) {
    TRing out;
    const int n = int(ring.size());
    for (int i = a;; i = (i + 1) % n) {
        out.push_back(ring[i]);
        if (i == b) break;
    }
    return out;
}

// Splits a piece of more than four corners into pieces of three or four, cutting off the corner
// whose closing chord is shortest among those that leave a proper (not flat) triangle; a piece
// of six is halved into two quads when a chord across it allows.
void Limit(const TMeshObj& mesh, const TRing& piece, std::vector<TRing>& out) {
    const int n = int(piece.size());
    if (n <= 4) {
        if (n >= 3) out.push_back(piece);
        return;
    }
    auto pos = [&](int i) { return D3(mesh.Vertices()[piece[i % n].Vertex].Position); };
    int best = -1, span = 2;
    double bestLength = 0;
    for (int i = 0; i < n; ++i) {
        const TD3 a = pos(i), b = pos(i + 1), c = pos(i + 2);
        const double area = Length(Cross(b - a, c - a));
        const double sides = Dot(b - a, b - a) + Dot(c - b, c - b) + Dot(c - a, c - a);
        if (!(area > 1e-4 * sides)) continue;
        const double chord = Length(c - a);
        if (best < 0 || chord < bestLength) best = i, bestLength = chord;
    }
    if (n == 6) {
        // Two quads when the three chords across include one away from flat corners.
        int across = -1;
        double acrossLength = 0;
        for (int i = 0; i < 3; ++i) {
            const double chord = Length(pos(i + 3) - pos(i));
            if (chord > 0 && (across < 0 || chord < acrossLength)) across = i, acrossLength = chord;
        }
        if (across >= 0) best = across, span = 3;
    }
    if (best < 0) best = 0;
    Limit(mesh, Arc(piece, best, (best + span) % n), out);
    Limit(mesh, Arc(piece, (best + span) % n, best), out);
}

// Divides a polygon's ring (its corners with the points made on its sides) along chords between
// its cut points, into pieces of three or four corners. A chord joins two cut points that are not
// neighbours on the ring; when no such pair is left, a single new point on a side is joined to
// the corner two steps on (a triangle cut off the side). Returns false when nothing divides it.
bool DivideRing(const TMeshObj& mesh, const TRing& ring, std::vector<TRing>& out) {
    const int n = int(ring.size());
    std::vector<int> cuts;
    for (int i = 0; i < n; ++i)
        if (ring[i].Cut) cuts.push_back(i);
    for (size_t x = 0; x < cuts.size(); ++x)
        for (size_t y = x + 1; y < cuts.size(); ++y) {
            const int a = cuts[x], b = cuts[y];
            if (RingSteps(a, b, n) < 2 || RingSteps(b, a, n) < 2) continue;
            for (const TRing& half : {Arc(ring, a, b), Arc(ring, b, a)}) {
                TRing piece = half;
                for (TRingPoint* end : {&piece.front(), &piece.back()}) end->Cut = end->New = false;
                if (!DivideRing(mesh, piece, out)) Limit(mesh, piece, out);
            }
            return true;
        }
    for (int i = 0; i < n; ++i)
        if (ring[i].New && ring[i].Cut && n >= 4) {
            TRing piece = ring;
            for (TRingPoint& p : piece) p.Cut = p.New = false;
            Limit(mesh, Arc(piece, i, (i + 2) % n), out);
            Limit(mesh, Arc(piece, (i + 2) % n, i), out);
            return true;
        }
    return false;
}

// Whether DivideRing divides the ring.
bool Divides(const TRing& ring) {
    const int n = int(ring.size());
    for (int a = 0; a < n; ++a) {
        if (!ring[a].Cut) continue;
        if (ring[a].New && n >= 4) return true;
        for (int b = a + 2; b < n; ++b)
            if (ring[b].Cut && RingSteps(b, a, n) >= 2) return true;
    }
    return false;
}

// Whether the polygon's sub-mesh is shown and not locked (records of the mesh itself always are).
bool ElementEditable(const TMeshObj& mesh, int elementIndex) {
    const TMeshObj* root = mesh.ListOwner() ? mesh.ListOwner() : &mesh;
    const TElement* e = root->TableEntry(elementIndex);
    if (!e || e == root) return true;
    return e->IsShown() && !e->IsLocked();
}

bool PolygonEditable(const TMeshObj& mesh, int p) {
    const TPolygnList& polys = mesh.Polygons();
    return polys.InRange(p) && Editable(polys[p].Flags) && ElementEditable(mesh, polys[p].ElementIndex);
}

std::pair<int, int> Key(int a, int b) {
    return {std::min(a, b), std::max(a, b)};
}

// A point made on a side: the shape vertex, and the parameter of the crossing from the lower
// numbered end of the side.
struct TSplit {
    double T = 0;
    int Vertex = -1;
    int ElementIndex = 0;
    TElementFlags EdgeMarks;
};

// The UV point on a polygon's side (shape ends a -> b, UV ends ua -> ub) at parameter t from
// the lower numbered shape end, shared between polygons on the same UV side.
class TSideUVs {
public:
    explicit TSideUVs(TMeshEdit& edit) : edit_(edit) {}
    int At(int a, int b, int ua, int ub, double tFromLower, int elementIndex) {
        if (ua < 0 || ub < 0) return -1;
        const auto key = std::make_pair(Key(a, b), std::make_pair(a < b ? ua : ub, a < b ? ub : ua));
        auto it = made_.find(key);
        if (it != made_.end()) return it->second;
        const TDynamicVecPoint& uvs = edit_.Mesh().UVVertices();
        const int lowUV = key.second.first, highUV = key.second.second;
        const int u =
            edit_.AddUVVertex(Lerp(uvs[lowUV].Position, uvs[highUV].Position, tFromLower), elementIndex);
        made_[key] = u;
        return u;
    }

private:
    TMeshEdit& edit_;
    std::map<std::pair<std::pair<int, int>, std::pair<int, int>>, int> made_;
};

// Replaces each polygon by the pieces of its ring (all old polygons go first, so the pieces
// share the edges that remain).
void Rebuild(TMeshEdit& edit, const std::vector<std::pair<int, std::vector<TRing>>>& work) {
    std::vector<TPolygonShape> shapes;
    for (const auto& [p, pieces] : work) {
        shapes.push_back(edit.ShapeOf(p));
        edit.DeletePolygon(p);
    }
    for (size_t k = 0; k < work.size(); ++k)
        for (const TRing& piece : work[k].second) {
            TPolygonShape s = shapes[k];
            s.Count = int(piece.size());
            for (int i = 0; i < 4; ++i) {
                s.Vertices[i] = i < s.Count ? piece[i].Vertex : -1;
                s.UVs[i] = i < s.Count ? piece[i].UV : -1;
            }
            edit.AddPolygon(s);
        }
}

// Clears both selection marks on every live vertex, edge and polygon, saving what changes.
void ClearSelection(TMeshEdit& edit) {
    TMeshObj& mesh = edit.Mesh();
    TDynamicVecPoint& verts = mesh.Vertices();
    for (int i = 0; i < verts.Count(); ++i)
        if (!IsSkipped(verts[i].Flags) && Selected(verts[i].Flags)) {
            edit.SaveVertex(i);
            verts[i].Flags.Exclude(efSelectionSet);
        }
    TDynamicEdge& edges = mesh.Edges();
    for (int i = 0; i < edges.Count(); ++i)
        if (!IsSkipped(edges[i].Flags) && Selected(edges[i].Flags)) {
            edit.SaveEdge(i);
            edges[i].Flags.Exclude(efSelectionSet);
        }
    TPolygnList& polys = mesh.Polygons();
    for (int i = 0; i < polys.Count(); ++i)
        if (!IsSkipped(polys[i].Flags) && Selected(polys[i].Flags)) {
            edit.SavePolygon(i);
            polys[i].Flags.Exclude(efSelectionSet);
        }
}

// The live polygons on the point's edges.
void PolygonsAround(const TMeshObj& mesh, int vertex, std::vector<int>& out) {
    out.clear();
    std::vector<int> ring;
    RingEdges(mesh, vertex, false, ring);
    for (int e : ring)
        for (int p : mesh.Edges()[e].Polygons)
            if (p >= 0 && mesh.Polygons().InRange(p) && !IsSkipped(mesh.Polygons()[p].Flags) &&
                std::find(out.begin(), out.end(), p) == out.end())
                out.push_back(p);
}

// The polygons of the connected piece (over shared edges) holding the limiting element; all
// live polygons when the limit names nothing valid.
std::vector<int> PolygonsInReach(const TMeshObj& mesh, const TKnifeLimit& limit) {
    const TPolygnList& polys = mesh.Polygons();
    const TDynamicEdge& edges = mesh.Edges();
    std::vector<int> seeds;
    if (polys.InRange(limit.Polygon) && !IsSkipped(polys[limit.Polygon].Flags)) {
        seeds.push_back(limit.Polygon);
    } else if (edges.InRange(limit.Edge) && !IsSkipped(edges[limit.Edge].Flags)) {
        for (int p : edges[limit.Edge].Polygons)
            if (polys.InRange(p) && !IsSkipped(polys[p].Flags)) seeds.push_back(p);
    } else if (mesh.Vertices().InRange(limit.Vertex) && !IsSkipped(mesh.Vertices()[limit.Vertex].Flags)) {
        PolygonsAround(mesh, limit.Vertex, seeds);
    } else {
        std::vector<int> all;
        for (int p = 0; p < polys.Count(); ++p)
            if (!IsSkipped(polys[p].Flags)) all.push_back(p);
        return all;
    }
    std::vector<char> seen(size_t(polys.Count()), 0);
    std::vector<int> out, stack = seeds;
    while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        if (seen[size_t(p)]) continue;
        seen[size_t(p)] = 1;
        out.push_back(p);
        const TPolygon& poly = polys[p];
        for (int i = 0; i < poly.CornerCount && i < 4; ++i) {
            const int e = poly.Corners[i].Edge;
            if (!edges.InRange(e)) continue;
            for (int q : edges[e].Polygons)
                if (polys.InRange(q) && !seen[size_t(q)] && !IsSkipped(polys[q].Flags)) stack.push_back(q);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

int KnifeCut(TMeshObj& mesh, IHistorySaver* history, const TKnifeQuad& quad, const TKnifeLimit& limit) {
    TPolygnList& polys = mesh.Polygons();
    TDynamicEdge& edges = mesh.Edges();
    TDynamicVecPoint& verts = mesh.Vertices();

    std::vector<int> reach = PolygonsInReach(mesh, limit);
    std::vector<char> taking(size_t(polys.Count()), 0);
    std::vector<int> polygons;
    for (int p : reach)
        if (PolygonEditable(mesh, p)) {
            taking[size_t(p)] = 1;
            polygons.push_back(p);
        }

    // Where the sides cross the cutting quad: a crossing at an end marks that corner as one the
    // cut runs through (no new point there, so no zero-length edge or point on top of another).
    const TD3 q[4] = {D3(quad.Corners[0]), D3(quad.Corners[1]), D3(quad.Corners[2]), D3(quad.Corners[3])};
    std::map<std::pair<int, int>, TSplit> splits;
    std::set<std::pair<int, int>> tested, blocked;
    std::set<int> cutCorners;
    for (int p : polygons) {
        const TPolygon& poly = polys[p];
        const int n = std::min<int>(poly.CornerCount, 4);
        for (int i = 0; i < n; ++i) {
            const int e = poly.Corners[i].Edge;
            const auto key = Key(poly.Corners[i].Vertex, poly.Corners[(i + 1) % n].Vertex);
            // A side shared with a polygon that does not take part cannot gain a point.
            bool free = edges.InRange(e) && Editable(edges[e].Flags);
            if (free)
                for (int other : edges[e].Polygons)
                    if (other >= 0 && (!polys.InRange(other) || !taking[size_t(other)])) free = false;
            if (!free) blocked.insert(key);
            if (!tested.insert(key).second) continue;
            const TVec3& a = verts[key.first].Position;
            const TVec3& b = verts[key.second].Position;
            double t = SegmentTriangle(D3(a), D3(b), q[0], q[1], q[2]);
            if (t < 0) t = SegmentTriangle(D3(a), D3(b), q[0], q[2], q[3]);
            if (t < 0) continue;
            const TVec3 at = Lerp(a, b, t);
            constexpr double kAtEnd = 1e-6;
            if (t <= kAtEnd || at == a) {
                cutCorners.insert(key.first);
            } else if (t >= 1 - kAtEnd || at == b) {
                cutCorners.insert(key.second);
            } else if (edges.InRange(e)) {
                TSplit s;
                s.T = t;
                s.ElementIndex = edges[e].ElementIndex;
                s.EdgeMarks = edges[e].Flags & kEdgeMarks;
                splits[key] = s;
            }
        }
    }
    for (const auto& key : blocked) splits.erase(key);

    // The polygons the cut divides: a side with a new point, or two cut-through corners that are
    // not neighbours (a cut along a diagonal).
    auto ringOf = [&](int p) {
        TRing ring;
        const TPolygon& poly = polys[p];
        const int n = std::min<int>(poly.CornerCount, 4);
        for (int i = 0; i < n; ++i) {
            TRingPoint c;
            c.Vertex = poly.Corners[i].Vertex;
            c.UV = poly.Corners[i].UV;
            c.Cut = cutCorners.count(c.Vertex) != 0;
            ring.push_back(c);
            const int next = poly.Corners[(i + 1) % n].Vertex;
            auto it = splits.find(Key(c.Vertex, next));
            if (it == splits.end()) continue;
            TRingPoint s;
            s.Vertex = it->second.Vertex; // filled in once the points exist
            s.Cut = s.New = true;
            ring.push_back(s);
        }
        return ring;
    };
    std::vector<int> divided;
    for (int p : polygons)
        if (Divides(ringOf(p))) divided.push_back(p);
    if (divided.empty()) return 0;

    TMeshEdit edit(mesh, history);
    ClearSelection(edit);
    for (auto& [key, s] : splits)
        s.Vertex = edit.AddVertex(Lerp(verts[key.first].Position, verts[key.second].Position, s.T),
                                  s.ElementIndex, TElementFlags::Bit(efSelected2));

    TSideUVs sideUVs(edit);
    std::vector<std::pair<int, std::vector<TRing>>> work;
    std::vector<int> oldSides;
    for (int p : divided) {
        TRing ring = ringOf(p);
        const TPolygon& poly = polys[p];
        for (int i = 0; i < poly.CornerCount && i < 4; ++i) {
            const int next = poly.Corners[(i + 1) % poly.CornerCount].Vertex;
            if (splits.count(Key(poly.Corners[i].Vertex, next))) oldSides.push_back(poly.Corners[i].Edge);
        }
        const int n = int(ring.size());
        for (int i = 0; i < n; ++i) {
            if (!ring[i].New) continue;
            const TRingPoint& a = ring[(i + n - 1) % n];
            const TRingPoint& b = ring[(i + 1) % n];
            const TSplit& s = splits.at(Key(a.Vertex, b.Vertex));
            ring[i].UV = sideUVs.At(a.Vertex, b.Vertex, a.UV, b.UV, s.T, poly.ElementIndex);
        }
        std::vector<TRing> pieces;
        DivideRing(mesh, ring, pieces);
        work.emplace_back(p, std::move(pieces));
    }

    // The split sides' halves exist before the pieces are made, so they carry the side's marks
    // and sub-mesh; the old sides go once no polygon is on them.
    for (const auto& [key, s] : splits) {
        for (int end : {key.first, key.second}) {
            const bool existed = mesh.FindEdge(end, s.Vertex, false) >= 0;
            const int half = edit.EnsureEdge(end, s.Vertex, s.ElementIndex);
            if (!existed && half >= 0) edges[half].Flags.Include(s.EdgeMarks & ~efSelectionSet);
        }
    }
    Rebuild(edit, work);
    for (int e : oldSides)
        if (edges.InRange(e) && !IsSkipped(edges[e].Flags) && edges[e].Polygons[0] < 0 &&
            edges[e].Polygons[1] < 0)
            edit.DeleteEdge(e, false);
    edit.Finish();
    return int(splits.size());
}

int InsertPointOnEdge(TMeshObj& mesh, IHistorySaver* history, int edge, float t) {
    TDynamicEdge& edges = mesh.Edges();
    TPolygnList& polys = mesh.Polygons();
    if (!edges.InRange(edge) || !Editable(edges[edge].Flags) || edges[edge].UVEdge) return -1;
    if (!(t > 0.0f && t < 1.0f)) return -1;
    const TEdge old = edges[edge];
    for (int p : old.Polygons)
        if (p >= 0 && !PolygonEditable(mesh, p)) return -1;
    const TDynamicVecPoint& verts = mesh.Vertices();
    const TVec3 at = Lerp(verts[old.Points[0]].Position, verts[old.Points[1]].Position, t);
    if (at == verts[old.Points[0]].Position || at == verts[old.Points[1]].Position) return -1;

    TMeshEdit edit(mesh, history);
    const int v = edit.AddVertex(at, old.ElementIndex);
    TSideUVs sideUVs(edit);
    std::vector<std::pair<int, std::vector<TRing>>> work;
    for (int p : old.Polygons) {
        if (p < 0) continue;
        const TPolygon& poly = polys[p];
        const int n = std::min<int>(poly.CornerCount, 4);
        TRing ring;
        for (int i = 0; i < n; ++i) {
            TRingPoint c;
            c.Vertex = poly.Corners[i].Vertex;
            c.UV = poly.Corners[i].UV;
            ring.push_back(c);
            const int next = (i + 1) % n;
            if (poly.Corners[i].Edge != edge) continue;
            TRingPoint s;
            s.Vertex = v;
            s.New = true;
            s.UV = sideUVs.At(poly.Corners[i].Vertex, poly.Corners[next].Vertex, poly.Corners[i].UV,
                              poly.Corners[next].UV, t, poly.ElementIndex);
            ring.push_back(s);
        }
        std::vector<TRing> pieces;
        if (ring.size() <= 4) {
            pieces.push_back(ring);
        } else {
            // A fifth corner: the new point is joined to the corner two steps on.
            const int at5 =
                int(std::find_if(ring.begin(), ring.end(), [](const TRingPoint& r) { return r.New; }) -
                    ring.begin());
            pieces.push_back(Arc(ring, at5, (at5 + 2) % 5));
            pieces.push_back(Arc(ring, (at5 + 2) % 5, at5));
        }
        work.emplace_back(p, std::move(pieces));
    }
    for (int end : {old.Points[0], old.Points[1]}) {
        const int half = edit.EnsureEdge(end, v, old.ElementIndex);
        if (half >= 0) edges[half].Flags.Include(old.Flags & kEdgeMarks);
    }
    Rebuild(edit, work);
    if (!IsSkipped(edges[edge].Flags) && edges[edge].Polygons[0] < 0 && edges[edge].Polygons[1] < 0)
        edit.DeleteEdge(edge, false);
    edit.Finish();
    return v;
}

int RemovePoint(TMeshObj& mesh, IHistorySaver* history, int vertex) {
    TDynamicVecPoint& verts = mesh.Vertices();
    if (!verts.InRange(vertex) || !Editable(verts[vertex].Flags)) return -1;
    std::vector<int> ring;
    RingEdges(mesh, vertex, false, ring);
    if (ring.empty()) {
        TMeshEdit edit(mesh, history);
        edit.DeletePoint(vertex);
        edit.Finish();
        return -1;
    }
    return MergeVertices(mesh, vertex, mesh.Edges()[ring.front()].Other(vertex), history);
}

namespace {

// A polygon given new UV corners takes, for each side, the first UV edge between its points with
// room; when that edge was still full, and a polygon on it moved away later, two neighbours end up
// on separate edges over the same UV points (a seam where none is). Each such side of the listed
// polygons moves onto the first edge between its points with room and another polygon on it; the
// edge it leaves goes when it is empty.
void JoinUVSides(TMeshEdit& edit, const std::vector<int>& polygons) {
    TMeshObj& mesh = edit.Mesh();
    TDynamicEdge& edges = mesh.Edges();
    TPolygnList& polys = mesh.Polygons();
    for (int r : polygons) {
        if (!polys.InRange(r) || IsSkipped(polys[r].Flags)) continue;
        for (int i = 0; i < polys[r].CornerCount && i < 4; ++i) {
            const int from = polys[r].Corners[i].UVEdge;
            if (!edges.InRange(from) || IsSkipped(edges[from].Flags)) continue;
            const TEdge e = edges[from];
            const int slot = e.Polygons[0] == r ? 0 : e.Polygons[1] == r ? 1 : -1;
            if (slot < 0 || e.Polygons[1 - slot] >= 0) continue; // shared already
            const int to = mesh.FindEdgeWithFreeSlot(e.Points[0], e.Points[1], true, nullptr, r);
            if (to < 0 || to == from || (edges[to].Polygons[0] < 0 && edges[to].Polygons[1] < 0)) continue;
            edit.SaveEdge(from);
            edges[from].Polygons[slot] = -1;
            edit.SavePolygon(r);
            polys[r].Corners[i].UVEdge = to;
            mesh.AttachPolygonToEdge(r, i, edit.History(), true);
            edit.DeleteEdge(from, false);
        }
    }
}

} // namespace

int WeldUVVertices(TMeshObj& mesh, IHistorySaver* history, float distance) {
    TPolygnList& polys = mesh.Polygons();
    TDynamicVecPoint& uvs = mesh.UVVertices();
    TMeshEdit edit(mesh, history);
    auto live = [&](int u) { return uvs.InRange(u) && !IsSkipped(uvs[u].Flags); };
    auto gap = [&](int a, int b) {
        const TD3 d = D3(uvs[a].Position) - D3(uvs[b].Position);
        return Length(d);
    };
    // Whether two UV points are tied: a UV edge between them, or a polygon using both (merging
    // them would collapse a side of it).
    auto tied = [&](int a, int b) {
        if (mesh.FindEdge(a, b, true) >= 0) return true;
        std::vector<int> ring;
        RingEdges(mesh, a, true, ring);
        for (int e : ring)
            for (int p : mesh.Edges()[e].Polygons) {
                if (p < 0 || !polys.InRange(p) || IsSkipped(polys[p].Flags)) continue;
                for (int i = 0; i < polys[p].CornerCount && i < 4; ++i)
                    if (polys[p].Corners[i].UV == b) return true;
            }
        return false;
    };

    int merged = 0;
    std::vector<int> around, changed;
    for (int p = 0; p < polys.Count(); ++p) {
        if (IsSkipped(polys[p].Flags) || !PolygonEditable(mesh, p)) continue;
        for (int c = 0; c < polys[p].CornerCount && c < 4; ++c) {
            const int vertex = polys[p].Corners[c].Vertex;
            PolygonsAround(mesh, vertex, around);
            for (int q : around) {
                const int u = polys[p].Corners[c].UV;
                if (!live(u) || !Editable(uvs[u].Flags)) break;
                if (!PolygonEditable(mesh, q)) continue;
                const int k = CornerOf(polys[q], vertex);
                const int w = k >= 0 ? polys[q].Corners[k].UV : -1;
                if (w == u || !live(w) || !Editable(uvs[w].Flags) || !Selected(uvs[w].Flags)) continue;
                if (!(gap(u, w) <= double(distance))) continue;
                if (tied(u, w)) {
                    // Both stay; the point of this corner moves onto the other.
                    if (uvs[u].Position == uvs[w].Position) continue;
                    edit.SaveVertex(u, true);
                    uvs[u].Position = uvs[w].Position;
                    ++merged;
                    continue;
                }
                // w stays: every editable polygon around the vertex that used u now uses w.
                bool stillUsed = false;
                for (int r : around) {
                    TPolygon& poly = polys[r];
                    const int n = std::min<int>(poly.CornerCount, 4);
                    int corners[4];
                    bool uses = false, complete = true;
                    for (int i = 0; i < n; ++i) {
                        corners[i] = poly.Corners[i].UV == u ? w : poly.Corners[i].UV;
                        uses |= poly.Corners[i].UV == u;
                        complete &= corners[i] >= 0;
                    }
                    if (!uses) continue;
                    if (!PolygonEditable(mesh, r) || !complete) {
                        stillUsed = true;
                        continue;
                    }
                    mesh.SetPolygonUVs(r, std::span<const int>(corners, size_t(n)), history);
                    changed.push_back(r);
                }
                ++merged;
                // The point goes when nothing uses it any more.
                if (!stillUsed && uvs[u].FirstEdge < 0) {
                    bool used = false;
                    for (int r = 0; r < polys.Count() && !used; ++r) {
                        if (IsSkipped(polys[r].Flags)) continue;
                        for (int i = 0; i < polys[r].CornerCount && i < 4; ++i)
                            used |= polys[r].Corners[i].UV == u;
                    }
                    if (!used) {
                        edit.SaveVertex(u, true);
                        uvs.Delete(u);
                    }
                }
            }
        }
    }
    JoinUVSides(edit, changed);
    edit.Finish();
    return merged;
}
