/*
 * Tracks what the mouse hovers over, either a mesh record or a scene element, and derives a
 * position and the record's flags from it. Set and SetPolygon keep hovered_ in step with the
 * indices. ChangedSinceLast compares against a copy that it refreshes on every call. Position and
 * Flags read the mesh lists live, so an index left on a deleted or out-of-range record falls
 * through to the next candidate.
 */
#include "modeling/hover.h"

#include "geometry/delegate.h"
#include "geometry/meshobj.h"

void THoverGeometry::Set(TMeshObj* mesh, bool uv, int vertex, int edge, int polygon, TElement* element) {
    mesh_ = mesh;
    uv_ = uv;
    // Without a mesh every index is forced to -1, so only an element can still make the hover
    // true.
    vertex_ = mesh ? vertex : -1;
    edge_ = mesh ? edge : -1;
    polygon_ = mesh ? polygon : -1;
    element_ = element;
    hovered_ = vertex_ >= 0 || edge_ >= 0 || polygon_ >= 0 || element_ != nullptr;
}

void THoverGeometry::SetPolygon(int polygon) {
    polygon_ = mesh_ ? polygon : -1;
    hovered_ = vertex_ >= 0 || edge_ >= 0 || polygon_ >= 0 || element_ != nullptr;
}

// The uv flag and the element are not compared. The copy is taken even when nothing changed, so a
// second call straight after returns false.
bool THoverGeometry::ChangedSinceLast() {
    const bool changed =
        mesh_ != lastMesh_ || vertex_ != lastVertex_ || edge_ != lastEdge_ || polygon_ != lastPolygon_;
    lastMesh_ = mesh_;
    lastVertex_ = vertex_;
    lastEdge_ = edge_;
    lastPolygon_ = polygon_;
    return changed;
}

TVec3 THoverGeometry::Position() const {
    if (mesh_) {
        const TDynamicVecPoint& points = mesh_->PointList(uv_);
        auto live = [&](int i) { return points.InRange(i) && !IsSkipped(points[i].Flags); };
        if (vertex_ >= 0 && live(vertex_)) return points[vertex_].Position;
        const TDynamicEdge& edges = mesh_->Edges();
        if (edge_ >= 0 && edges.InRange(edge_)) {
            const TEdge& e = edges[edge_];
            // The end points come from the list that matches the edge's own UVEdge flag, not from
            // uv_.
            const TDynamicVecPoint& ends = mesh_->PointList(e.UVEdge != 0);
            if (ends.InRange(e.Points[0]) && ends.InRange(e.Points[1])) {
                const TVec3 a = ends[e.Points[0]].Position, b = ends[e.Points[1]].Position;
                return TVec3{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
            }
        }
        const TPolygnList& polys = mesh_->Polygons();
        if (polygon_ >= 0 && polys.InRange(polygon_)) {
            const TPolygon& p = polys[polygon_];
            double x = 0, y = 0, z = 0;
            int n = 0;
            // Only live corners are averaged. If every corner is skipped or out of range, there is
            // no centroid and the element is tried next.
            for (int i = 0; i < p.CornerCount && i < 4; ++i) {
                const int c = uv_ ? p.Corners[i].UV : p.Corners[i].Vertex;
                if (!live(c)) continue;
                const TVec3 q = points[c].Position;
                x += q.x, y += q.y, z += q.z, ++n;
            }
            if (n > 0) return TVec3{float(x / n), float(y / n), float(z / n)};
        }
    }
    if (const auto* d = dynamic_cast<const TDelegateElement*>(element_)) return d->Current.Pos;
    return TVec3{0, 0, 0};
}

TElementFlags THoverGeometry::Flags() const {
    if (!mesh_) return element_ ? element_->Flags : TElementFlags();
    const TDynamicVecPoint& points = mesh_->PointList(uv_);
    if (vertex_ >= 0 && points.InRange(vertex_)) return points[vertex_].Flags;
    if (edge_ >= 0 && mesh_->Edges().InRange(edge_)) return mesh_->Edges()[edge_].Flags;
    if (polygon_ >= 0 && mesh_->Polygons().InRange(polygon_)) return mesh_->Polygons()[polygon_].Flags;
    return {};
}
