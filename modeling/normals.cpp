/*
 * Computes face, vertex and corner normals for a mesh. Only polygons with three or four in-range
 * corners that are not skipped take part, and with shownOnly only those that are shown. A counting
 * pass builds a compact table of the polygons around each vertex. The vertex normals are then
 * averaged from that table. Each corner normal blends its face with those neighbours whose angle
 * to it is within the smoothing angle.
 */
#include "modeling/normals.h"

#include <cmath>

#include "geometry/meshobj.h"
#include "geometry/vecmath.h"

namespace {

// (c1 - c2) x (c0 - c1), unit length when it is not zero.
TVec3 TriangleNormal(const TVec3& c0, const TVec3& c1, const TVec3& c2) {
    return Normalize(Cross(Subtract(c1, c2), Subtract(c0, c1)));
}

bool TakesPart(const TMeshObj& mesh, const TPolygon& p, bool shownOnly) {
    // Polygons that are skipped, or that have fewer than three or more than four corners, never
    // take part, whatever shownOnly is.
    if (IsSkipped(p.Flags) || p.CornerCount < 3 || p.CornerCount > 4) return false;
    if (!shownOnly) return true;
    if (p.Flags.Has(efHidden)) return false;
    const TElement* sub = mesh.TableEntry(p.ElementIndex);
    // A polygon with no table entry for its sub-mesh counts as shown.
    return !sub || (sub->IsShown() && !sub->Flags.Has(efHidden));
}

} // namespace

TVec3 PolygonNormal(const TMeshObj& mesh, const TPolygon& p) {
    const TDynamicVecPoint& v = mesh.Vertices();
    const int n = p.CornerCount;
    if (n < 3 || n > 4) return {};
    for (int i = 0; i < n; ++i)
        if (!v.InRange(p.Corners[i].Vertex)) return {};
    auto at = [&](int i) { return v[p.Corners[i].Vertex].Position; };
    const TVec3 first = TriangleNormal(at(0), at(1), at(2));
    if (n == 3) return first;
    // A quad is split into triangles (0,1,2) and (2,3,0), and the normalized sum of their normals
    // is returned.
    const TVec3 second = TriangleNormal(at(2), at(3), at(0));
    return Normalize(Add(first, second));
}

void ComputeNormals(const TMeshObj& mesh, float smoothingAngle, TMeshNormals& out, bool shownOnly) {
    const TPolygnList& polygons = mesh.Polygons();
    const int polygonCount = polygons.Count();
    const int vertexCount = mesh.Vertices().Count();
    // Every output is sized to the current counts and zeroed, so polygons and vertices that take
    // no part keep zero normals.
    out.Face.assign(size_t(polygonCount), TVec3{});
    out.Vertex.assign(size_t(vertexCount), TVec3{});
    out.Corner.assign(size_t(polygonCount), std::array<TVec3, 4>{});

    // Face normals, the vertex sums and, as a compact table, the polygons at every vertex.
    std::vector<int> adjacentStart(size_t(vertexCount) + 1, 0);
    std::vector<char> takesPart(size_t(polygonCount), 0);
    for (int i = 0; i < polygonCount; ++i) {
        const TPolygon& p = polygons[i];
        if (!TakesPart(mesh, p, shownOnly)) continue;
        bool valid = true;
        for (int c = 0; c < p.CornerCount; ++c)
            if (p.Corners[c].Vertex < 0 || p.Corners[c].Vertex >= vertexCount) valid = false;
        if (!valid) continue;
        takesPart[size_t(i)] = 1;
        out.Face[size_t(i)] = PolygonNormal(mesh, p);
        // Counts are placed one slot ahead so that the prefix sum below turns them into start
        // offsets.
        for (int c = 0; c < p.CornerCount; ++c) ++adjacentStart[size_t(p.Corners[c].Vertex) + 1];
    }
    // Example: per-vertex counts [2,1,1] stored as [0,2,1,1] become [0,2,3,4], so vertex 1's
    // polygons sit in slots 2 to 2.
    for (int v = 0; v < vertexCount; ++v) adjacentStart[size_t(v) + 1] += adjacentStart[size_t(v)];
    std::vector<int> adjacent(static_cast<size_t>(adjacentStart[static_cast<size_t>(vertexCount)]));
    {
        // This is a write cursor for each vertex, starting at its block start; the block end stays
        // in adjacentStart.
        std::vector<int> fill(adjacentStart.begin(), adjacentStart.end() - 1);
        for (int i = 0; i < polygonCount; ++i) {
            if (!takesPart[size_t(i)]) continue;
            const TPolygon& p = polygons[i];
            for (int c = 0; c < p.CornerCount; ++c) {
                const int v = p.Corners[c].Vertex;
                // A polygon that meets the vertex twice is listed once.
                bool seen = false;
                for (int k = adjacentStart[size_t(v)]; k < fill[size_t(v)]; ++k) seen |= adjacent[size_t(k)] == i;
                if (!seen) adjacent[size_t(fill[size_t(v)]++)] = i;
            }
        }
        for (int v = 0; v < vertexCount; ++v) {
            // Close the gaps left by repeated corners so that every slot names a polygon.
            for (int k = fill[size_t(v)]; k < adjacentStart[size_t(v) + 1]; ++k) adjacent[size_t(k)] = -1;
        }
    }

    // Vertex normals: the average of the face normals around the vertex (zero when there are none).
    for (int v = 0; v < vertexCount; ++v) {
        double sx = 0, sy = 0, sz = 0;
        int count = 0;
        for (int k = adjacentStart[size_t(v)]; k < adjacentStart[size_t(v) + 1]; ++k) {
            const int f = adjacent[size_t(k)];
            if (f < 0) continue;
            const TVec3& n = out.Face[size_t(f)];
            sx += n.x, sy += n.y, sz += n.z;
            ++count;
        }
        // The average is not normalized again, so opposing faces can give a short or zero vector.
        if (count > 0) out.Vertex[size_t(v)] = TVec3{float(sx / count), float(sy / count), float(sz / count)};
    }

    // Corner normals: the face's own normal and those of its neighbours at the corner that lie
    // within the smoothing angle.
    const double limit = std::cos(double(smoothingAngle) * 3.141592 / 180.0);
    for (int i = 0; i < polygonCount; ++i) {
        if (!takesPart[size_t(i)]) continue;
        const TPolygon& p = polygons[i];
        const TVec3 own = out.Face[size_t(i)];
        for (int c = 0; c < p.CornerCount; ++c) {
            const int v = p.Corners[c].Vertex;
            double sx = own.x, sy = own.y, sz = own.z;
            int count = 1;
            for (int k = adjacentStart[size_t(v)]; k < adjacentStart[size_t(v) + 1]; ++k) {
                const int f = adjacent[size_t(k)];
                if (f < 0 || f == i) continue;
                const TVec3& n = out.Face[size_t(f)];
                if (double(n.x) * own.x + double(n.y) * own.y + double(n.z) * own.z > limit) {
                    sx += n.x, sy += n.y, sz += n.z;
                    ++count;
                }
            }
            // At most four corners are written, since TakesPart admits no polygon with more; the
            // blend is not normalized again.
            out.Corner[size_t(i)][size_t(c)] = TVec3{float(sx / count), float(sy / count), float(sz / count)};
        }
    }
}
