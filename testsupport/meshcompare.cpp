/*
 * Compares two meshes list by list and collects readable difference lines, which MeshesEqual folds
 * into one GoogleTest failure. TDiff carries the line cap through every check, so output stays
 * short when one early change shifts every record after it. Records are compared index by index
 * only up to the shorter list, after any count mismatch is reported.
 */
#include "testsupport/meshcompare.h"

#include <sstream>

namespace {
// Flags that describe the record, not a pass's bookkeeping.
TElementFlags Significant(TElementFlags f) {
    // Both history marks are cleared on a copy, so records that differ only in these bits compare
    // equal.
    f.Clear(efHistory);
    f.Clear(efHistorySaved);
    return f;
}

struct TDiff {
    std::vector<std::string> lines;
    size_t limit;
    template <class... A>
    void Add(const A&... parts) {
        // Once limit lines are held, later differences are not recorded; a limit of 0 makes every
        // comparison report success.
        if (lines.size() >= limit) return;
        std::ostringstream s;
        (s << ... << parts);
        lines.push_back(s.str());
    }
};

void ComparePoints(TDynamicVecPoint& a, TDynamicVecPoint& b, const char* what, TDiff& d) {
    if (a.Count() != b.Count()) d.Add(what, " count ", a.Count(), " vs ", b.Count());
    for (int i = 0; i < std::min(a.Count(), b.Count()); ++i) {
        const TVertex &x = a[i], &y = b[i];
        if (!(x.Position == y.Position)) d.Add(what, " ", i, ": position differs");
        if (Significant(x.Flags) != Significant(y.Flags)) d.Add(what, " ", i, ": flags differ");
        if (x.Partner != y.Partner || x.Weight != y.Weight || x.FirstEdge != y.FirstEdge ||
            x.ElementIndex != y.ElementIndex || x.Unnamed != y.Unnamed || x.Word != y.Word ||
            x.DeformerCount != y.DeformerCount)
            d.Add(what, " ", i, ": fields differ");
        const TVertexSkin *sx = a.FindSkin(i), *sy = b.FindSkin(i);
        TVertexSkin zero;
        // A missing skin is compared as a default-constructed TVertexSkin, so absent and default
        // skin data count as equal.
        if (!((sx ? *sx : zero) == (sy ? *sy : zero))) d.Add(what, " ", i, ": skin data differs");
    }
}
} // namespace

std::vector<std::string> CompareMeshes(TMeshObj& a, TMeshObj& b, size_t limit) {
    TDiff d{{}, limit};
    ComparePoints(a.Vertices(), b.Vertices(), "vertex", d);
    ComparePoints(a.UVVertices(), b.UVVertices(), "uv vertex", d);
    TDynamicEdge &ea = a.Edges(), &eb = b.Edges();
    if (ea.Count() != eb.Count()) d.Add("edge count ", ea.Count(), " vs ", eb.Count());
    for (int i = 0; i < std::min(ea.Count(), eb.Count()); ++i) {
        const TEdge &x = ea[i], &y = eb[i];
        if (Significant(x.Flags) != Significant(y.Flags)) d.Add("edge ", i, ": flags differ");
        for (int k = 0; k < 2; ++k)
            if (x.Points[k] != y.Points[k] || x.Polygons[k] != y.Polygons[k] || x.NextAround[k] != y.NextAround[k])
                d.Add("edge ", i, ": links differ");
        if (x.BezierEdge != y.BezierEdge || x.Partner != y.Partner || x.ElementIndex != y.ElementIndex ||
            x.UVEdge != y.UVEdge)
            d.Add("edge ", i, ": fields differ");
    }
    TPolygnList &pa = a.Polygons(), &pb = b.Polygons();
    if (pa.Count() != pb.Count()) d.Add("polygon count ", pa.Count(), " vs ", pb.Count());
    for (int i = 0; i < std::min(pa.Count(), pb.Count()); ++i) {
        const TPolygon &x = pa[i], &y = pb[i];
        if (Significant(x.Flags) != Significant(y.Flags)) d.Add("polygon ", i, ": flags differ");
        if (x.CornerCount != y.CornerCount || x.Material != y.Material || x.ElementIndex != y.ElementIndex ||
            x.Patch != y.Patch || x.Partner != y.Partner || x.SideDirections != y.SideDirections ||
            x.UVSideDirections != y.UVSideDirections)
            d.Add("polygon ", i, ": fields differ");
        // All four corner slots are compared whatever CornerCount says, so unused slots must match
        // too.
        for (int c = 0; c < 4; ++c)
            if (!(x.Corners[c] == y.Corners[c])) d.Add("polygon ", i, ": corner ", c, " differs");
    }
    return d.lines;
}

::testing::AssertionResult MeshesEqual(TMeshObj& a, TMeshObj& b) {
    auto lines = CompareMeshes(a, b);
    if (lines.empty()) return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure() << "meshes differ:";
    for (const auto& l : lines) r << "\n  " << l;
    return r;
}
