// Edge rings: every point's edges form a singly linked list that starts at the point's FirstEdge
// and continues through each edge's next-around link for that end. Walks are bounded by the size
// of the edge list, so a corrupted ring that loops is reported instead of hanging.

#include <cstdio>
#include <string>

#include "geometry/meshobj.h"
#include "platform/messagebox.h"

namespace {
// Formats up to three ints into a 160-byte buffer. snprintf cuts longer text short, and arguments
// the format does not use are ignored.
std::string Format(const char* fmt, int a, int b, int c = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}
} // namespace

// Called when a walk passes RingLimit, so a ring that cycles ends the operation with EMethodError
// instead of hanging.
void TMeshObj::RingLoop() const { throw EMethodError("頂点リンクが無限ループになっています!"); }

// Returns the first live edge between a and b found in a's ring, or -1. Skipped edges are passed
// over, but their links are still followed. An edge in the ring that does not end at a stops the
// search with -1 instead of throwing.
int TMeshObj::FindEdge(int a, int b, bool uv) const {
    const TDynamicVecPoint& points = PointList(uv);
    if (!points.InRange(a) || !points.InRange(b)) return -1;
    const TDynamicEdge& edges = Edges();
    int i = points[a].FirstEdge;
    // Running out of steps ends the search with -1.
    for (int steps = 0, limit = RingLimit(); i >= 0 && steps < limit; ++steps) {
        if (!edges.InRange(i)) return -1;
        const TEdge& e = edges[i];
        if (e.Points[0] == a) {
            if (e.Points[1] == b && !IsSkipped(e.Flags)) return i;
            i = e.NextAround[0];
        } else if (e.Points[1] == a) {
            if (e.Points[0] == b && !IsSkipped(e.Flags)) return i;
            i = e.NextAround[1];
        } else {
            return -1;
        }
    }
    return -1;
}

// Walks a's ring. *first gets the first live edge between a and b, full or not, and the return
// value is the first such edge with a free slot that does not hold notCarrying. With edges 4
// (full) and 9 (one slot free) in ring order, *first is 4 and 9 is returned; with only edge 4,
// *first is 4 and -1 is returned, which AddEdge and AddPolygon use to refuse.
int TMeshObj::FindEdgeWithFreeSlot(int a, int b, bool uv, int* first, int notCarrying) const {
    // Reset before the range check, so the caller sees -1 even on an early return.
    if (first) *first = -1;
    const TDynamicVecPoint& points = PointList(uv);
    if (!points.InRange(a) || !points.InRange(b)) return -1;
    const TDynamicEdge& edges = Edges();
    int i = points[a].FirstEdge;
    for (int steps = 0, limit = RingLimit(); i >= 0 && steps < limit; ++steps) {
        if (!edges.InRange(i)) return -1;
        const TEdge& e = edges[i];
        int k;
        if (e.Points[0] == a) k = 0;
        else if (e.Points[1] == a) k = 1;
        else return -1;
        if (e.Points[1 - k] == b && !IsSkipped(e.Flags)) {
            if (first && *first < 0) *first = i;
            // notCarrying lets a caller pass over edges that already hold its polygon, so two
            // sides of one polygon do not take both slots of one edge.
            if (e.HasFreeSlot() && (notCarrying < 0 || (e.Polygons[0] != notCarrying && e.Polygons[1] != notCarrying)))
                return i;
        }
        i = e.NextAround[k];
    }
    return -1;
}

// True when another live edge of the same kind joins the same two points. The search walks the
// first end's ring and gives up with false at a link that does not end there.
bool TMeshObj::HasTwinEdge(int edge) const {
    const TDynamicEdge& edges = Edges();
    if (!edges.InRange(edge)) return false;
    const TEdge& ed = edges[edge];
    const bool uv = ed.UVEdge != 0;
    const TDynamicVecPoint& points = PointList(uv);
    const int a = ed.Points[0], b = ed.Points[1];
    if (!points.InRange(a)) return false;
    int i = points[a].FirstEdge;
    for (int steps = 0, limit = RingLimit(); i >= 0 && edges.InRange(i) && steps < limit; ++steps) {
        const TEdge& e = edges[i];
        const int k = e.EndOf(a);
        if (k < 0) return false;
        if (i != edge && e.Points[1 - k] == b && (e.UVEdge != 0) == uv && !IsSkipped(e.Flags)) return true;
        i = e.NextAround[k];
    }
    return false;
}

// Out-of-range points are ignored. RingTail checks the hint before trusting it.
void TMeshObj::SetRingTailHint(int point, bool uv, int edge) {
    TDynamicVecPoint& points = PointList(uv);
    if (points.InRange(point)) points[point].RingTail = edge;
}

// The last edge of the ring. The hint is trusted only when it still is an edge of this kind that
// ends at the point and has no successor there; otherwise the ring is walked (and the walk
// checks every link on the way).
int TMeshObj::RingTail(int point, bool uv, int* steps) {
    TDynamicVecPoint& points = PointList(uv);
    TDynamicEdge& edges = Edges();
    // The hint is accepted only if it ends at the point, is of the right kind and has no successor
    // there.
    const int hint = points[point].RingTail;
    if (hint >= 0 && edges.InRange(hint)) {
        const TEdge& t = edges[hint];
        const int k = t.EndOf(point);
        if (k >= 0 && (t.UVEdge != 0) == uv && t.NextAround[k] == -1) return hint;
    }
    int i = points[point].FirstEdge;
    int last = -1;
    const int limit = RingLimit();
    while (i >= 0) {
        // The counter belongs to the caller, so steps add up across calls that share it.
        if (++*steps > limit) RingLoop();
        if (!edges.InRange(i)) throw EMethodError(Format("不正なエッジへのリンク p1:%d ed:%d", point, i));
        const TEdge& e = edges[i];
        const int k = e.EndOf(point);
        if (k < 0) throw EMethodError(Format("不正なエッジへのリンク p1:%d ed:%d", point, i));
        last = i;
        i = e.NextAround[k];
    }
    // Returns -1 when the ring is empty.
    return last;
}

// Appends the edge to the end of the point's ring of the given kind. The point or tail edge is
// handed to history before it changes. A link that would put the edge in the ring twice shows a
// message and throws.
void TMeshObj::LinkEdgeToVertex(int point, int edge, IHistorySaver* history, bool uv) {
    TDynamicVecPoint& points = PointList(uv);
    TDynamicEdge& edges = Edges();
    TVertex& p = points.Items(point);
    TEdge& e = edges.Items(edge);
    // The edge must end at the point, since k selects which of its two links continues this ring.
    const int k = e.EndOf(point);
    if (k < 0) throw EMethodError(Format("不正なエッジへのリンク p1:%d ed:%d", point, edge));

    // Both shows the error to the user and throws it, so the link operation stops here.
    auto alreadyLinked = [&](int ringEdge) {
        std::string text = Format("already link!  i :%d p1: %d ed: %d", ringEdge, point, edge);
        ShowMessageBox(text, mtError, mbOK);
        throw EMethodError(text);
    };

    // With an empty ring, the edge becomes both the first edge and the tail hint, and no edge
    // record changes.
    if (p.FirstEdge == -1) {
        // The point's own record changes; save it so that undo gives the point its empty ring back.
        if (history && history->SavesVertices()) history->SaveVertex(point, uv, {});
        p.FirstEdge = edge;
        p.RingTail = edge;
        return;
    }
    if (p.FirstEdge == edge) alreadyLinked(edge);

    int tail = -1;
    if (e.NextAround[k] == -1) {
        // Not in the ring unless it is its last edge: append at the tail without walking.
        int steps = 0;
        tail = RingTail(point, uv, &steps);
    }
    if (tail < 0 || tail == edge) {
        // The edge claims a successor, or the tail hint names the edge itself (a slot reused after
        // an undo can make a stale hint look right): walk the ring and check each edge.
        int i = p.FirstEdge, steps = 0;
        const int limit = RingLimit();
        tail = -1;
        while (i >= 0) {
            if (++steps > limit) RingLoop();
            // Meeting the edge itself on the walk means it is already linked.
            if (i == edge) alreadyLinked(i);
            if (!edges.InRange(i)) throw EMethodError(Format("不正なエッジへのリンク p1:%d ed:%d", point, edge));
            const TEdge& r = edges[i];
            const int rk = r.EndOf(point);
            if (rk < 0) throw EMethodError(Format("不正なエッジへのリンク p1:%d ed:%d", point, edge));
            tail = i;
            i = r.NextAround[rk];
        }
    }
    if (tail < 0) throw EMethodError(Format("不正なエッジへのリンク p1:%d ed:%d", point, edge));
    // The tail edge is handed to history before its link changes.
    if (history) history->SaveEdge(tail, {});
    TEdge& t = edges[tail];
    // The old tail's link at this point now leads to the edge; the edge's own link at this end is
    // left as it is.
    t.NextAround[t.EndOf(point)] = edge;
    points[point].RingTail = edge;
}

// Finds the edge in its point's ring while tracking the previous edge, then splices it out.
// Returns without change when the edge does not end at the point or is not found in the ring.
void TMeshObj::UnlinkEdgeFromVertex(int point, int edge, IHistorySaver* history) {
    TDynamicEdge& edges = Edges();
    const TEdge& target = edges.Items(edge);
    const bool uv = target.UVEdge != 0;
    TDynamicVecPoint& points = PointList(uv);
    TVertex& p = points.Items(point);
    const int k = target.EndOf(point);
    if (k < 0) return;
    int prev = -1;
    int i = p.FirstEdge;
    const int limit = RingLimit();
    for (int steps = 0; i >= 0; ++steps) {
        // Uses steps > limit, so this walk may take one step more than RingLimit.
        if (steps > limit) RingLoop();
        if (!edges.InRange(i)) throw EMethodError("Invalid edge link!");
        const TEdge& r = edges[i];
        const int rk = r.EndOf(point);
        if (rk < 0) throw EMethodError("Invalid edge link!");
        if (i == edge) {
            const int next = r.NextAround[rk];
            // When the edge is first, FirstEdge moves to its successor and the point record is
            // saved. Otherwise the previous edge's link is redirected and that edge is saved.
            if (prev < 0) {
                if (history && history->SavesVertices()) history->SaveVertex(point, uv, {});
                points[point].FirstEdge = next;
            } else {
                if (history) history->SaveEdge(prev, {});
                TEdge& pe = edges[prev];
                pe.NextAround[pe.EndOf(point)] = next;
            }
            // If the removed edge was the tail (no successor), its predecessor becomes the tail. A
            // hint naming an edge that had a successor is cleared to -1 so RingTail walks. For
            // ring 3→8→5 with hint 5, removing 5 leaves hint 8.
            if (points[point].RingTail == edge) points[point].RingTail = next >= 0 ? -1 : prev;
            return;
        }
        prev = i;
        i = r.NextAround[rk];
    }
}

// Puts the edge at the head of the point's ring by pointing its link at the old first edge. An
// empty ring also makes it the tail.
void TMeshObj::LinkEdgeFirst(int point, int edge, IHistorySaver* history) {
    TDynamicEdge& edges = Edges();
    TEdge& e = edges.Items(edge);
    const bool uv = e.UVEdge != 0;
    TDynamicVecPoint& points = PointList(uv);
    TVertex& p = points.Items(point);
    const int k = e.EndOf(point);
    if (k < 0) throw EMethodError(Format("不正なエッジへのリンク p1:%d ed:%d", point, edge));
    if (history) {
        if (history->SavesVertices()) history->SaveVertex(point, uv, {});
        history->SaveEdge(edge, {});
    }
    const int old = p.FirstEdge;
    e.NextAround[k] = old;
    p.FirstEdge = edge;
    if (old < 0) p.RingTail = edge;
}

// Drops skipped edges from a live point's ring by relinking past them. One step counter is shared
// by every skipFrom call, so the limit bounds the whole cleanup.
void TMeshObj::CleanEdgeRing(int point, bool uv, IHistorySaver* history) {
    TDynamicVecPoint& points = PointList(uv);
    TDynamicEdge& edges = Edges();
    TVertex& p = points.Items(point);
    if (IsSkipped(p.Flags)) return;
    const int limit = RingLimit();
    int steps = 0;
    // Follows links from i through skipped edges to the next kept one.
    auto skipFrom = [&](int i) {
        while (i >= 0) {
            if (++steps > limit) RingLoop();
            if (!edges.InRange(i)) throw EMethodError("Invalid edge link!");
            const TEdge& e = edges[i];
            if (!IsSkipped(e.Flags)) break;
            const int k = e.EndOf(point);
            if (k < 0) throw EMethodError("Invalid edge link!");
            i = e.NextAround[k];
        }
        return i;
    };
    // The first kept edge becomes FirstEdge; the point is saved only if that changes.
    const int first = skipFrom(p.FirstEdge);
    if (first != p.FirstEdge) {
        if (history && history->SavesVertices()) history->SaveVertex(point, uv, {});
        points[point].FirstEdge = first;
    }
    int last = -1;
    // Each kept edge's link is pointed at the next kept edge. For ring 2→7(skipped)→4, edge 2's
    // link becomes 4. Only links that change are saved.
    for (int cur = first; cur >= 0;) {
        const int k = edges[cur].EndOf(point);
        if (k < 0) throw EMethodError("False, rebuild vertex link!");
        const int next = skipFrom(edges[cur].NextAround[k]);
        if (edges[cur].NextAround[k] != next) {
            if (history) history->SaveEdge(cur, {});
            edges[cur].NextAround[k] = next;
        }
        last = cur;
        cur = next;
    }
    // The tail hint becomes the last kept edge, or -1 when no edge is kept.
    points[point].RingTail = last;
}

// Starts a neighbour walk whose state lives in the walk members, so only one walk per mesh runs at
// a time. Returns the point across the first edge as given by Other, or -1, and leaves walkEdge_
// at the next edge for NextNeighbour.
int TMeshObj::FirstNeighbour(int point, bool uv) {
    walkPoint_ = point;
    walkUV_ = uv;
    walkEdge_ = -1;
    walkSteps_ = 0;
    const TDynamicVecPoint& points = PointList(uv);
    if (!points.InRange(point)) return -1;
    const int e = points[point].FirstEdge;
    if (e < 0 || !Edges().InRange(e)) return -1;
    const TEdge& edge = Edges()[e];
    const int k = edge.EndOf(point);
    if (k < 0) return -1;
    walkEdge_ = edge.NextAround[k];
    return edge.Other(point);
}

int TMeshObj::NextNeighbour() {
    // Ends the walk when the next edge is absent or out of range, or when the step count exceeds
    // RingLimit. walkEdge_ is set to -1, so later calls keep returning -1.
    if (walkEdge_ < 0 || !Edges().InRange(walkEdge_) || ++walkSteps_ > RingLimit()) {
        walkEdge_ = -1;
        return -1;
    }
    const TEdge& edge = Edges()[walkEdge_];
    const int k = edge.EndOf(walkPoint_);
    // A link to an edge that does not touch the walk point also ends the walk.
    if (k < 0) {
        walkEdge_ = -1;
        return -1;
    }
    walkEdge_ = edge.NextAround[k];
    return edge.Other(walkPoint_);
}
