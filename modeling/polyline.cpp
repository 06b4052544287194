/*
 * Finds the chain that marked vertices form along edges. Each marked point gets at most two
 * neighbours, taken from live, non-UV edges between marked points. The search fails on a branch, a
 * point with no neighbour, or an end count other than zero or two. It then walks from a start
 * point and requires the walk to reach every marked point.
 */
#include "modeling/polyline.h"

#include <algorithm>
#include <array>

#include "modeling/meshedit.h"

bool FindPolyline(const TMeshObj& mesh, TElementFlags masks, TPolyline& out) {
    out = TPolyline{};
    const TDynamicVecPoint& verts = mesh.Vertices();
    const TDynamicEdge& edges = mesh.Edges();
    auto marked = [&](int v) {
        return verts.InRange(v) && Editable(verts[v].Flags) && verts[v].Flags.Any(masks);
    };
    std::vector<int> points;
    for (int v = 0; v < verts.Count(); ++v)
        if (marked(v)) points.push_back(v);
    if (points.size() < 2) return false;

    // The neighbours of each marked point along joining edges, at most two.
    std::vector<int> slot(size_t(verts.Count()), -1);
    // slot maps a vertex to its place in points; it is read only for marked vertices.
    for (size_t k = 0; k < points.size(); ++k) slot[size_t(points[k])] = int(k);
    std::vector<std::array<int, 2>> next(points.size(), {-1, -1});
    for (int e = 0; e < edges.Count(); ++e) {
        const TEdge& edge = edges[e];
        if (IsSkipped(edge.Flags) || edge.UVEdge) continue;
        const int a = edge.Points[0], b = edge.Points[1];
        if (a == b || !marked(a) || !marked(b)) continue;
        for (int end = 0; end < 2; ++end) {
            auto& n = next[size_t(slot[size_t(end ? b : a)])];
            const int other = end ? a : b;
            // Repeating an edge between the same two points adds no second neighbour.
            if (n[0] == other || n[1] == other) continue; // a doubled edge
            if (n[0] < 0) n[0] = other;
            else if (n[1] < 0) n[1] = other;
            else return false; // a branch
        }
    }
    int start = -1, ends = 0;
    for (size_t k = 0; k < points.size(); ++k) {
        if (next[k][0] < 0) return false; // a point off the line
        if (next[k][1] < 0) {
            ++ends;
            if (start < 0) start = points[k];
        }
    }
    // Two separate open lines give four ends and fail here. A loop together with an open line
    // gives two ends, and the length check below catches it.
    if (ends != 0 && ends != 2) return false;
    out.Closed = ends == 0;
    if (out.Closed) start = points[0];

    int previous = -1, current = start;
    // The size bound ends the walk even if the neighbour links form an unexpected cycle. A closed
    // walk stops on returning to start, and an open walk stops at the end with no further
    // neighbour.
    while (current >= 0 && out.Points.size() <= points.size()) {
        out.Points.push_back(current);
        const auto& n = next[size_t(slot[size_t(current)])];
        int following;
        if (previous < 0) following = out.Closed ? std::min(n[0], n[1]) : n[0];
        else following = n[0] == previous ? n[1] : n[0];
        if (following == start || following < 0) break;
        previous = current;
        current = following;
    }
    // Every marked point must lie on the one line (no second piece).
    if (out.Points.size() != points.size()) {
        out = TPolyline{};
        return false;
    }
    return true;
}
