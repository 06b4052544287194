#pragma once
// TMeshEdit: the storage steps every topology operation is made of, with what they owe the undo
// record and the spline surface done in one place.
//  - Every record is saved into the history record (when given) before it is changed or deleted.
//  - Deleting frees the record's slot at once (the history's saved copy brings it back on undo),
//    so a long edit does not leave dead records behind, and a slot may be reused by the next add.
//  - A polygon gives up its spline patch before it is deleted or its corners change, and every
//    polygon made or changed, and every vertex moved, is remembered; Finish brings the surface
//    up to date over those records only, and runs the mirror update on a mirrored mesh.

#include <cstdint>
#include <span>
#include <vector>

#include "geometry/errors.h"
#include "geometry/historysaver.h"
#include "geometry/meshobj.h"

// The mirror update of mirror modelling, which topology operations call on a mesh with HaveMirror
// set. Nothing is done until the mirror code installs itself.
class IMirrorUpdate {
public:
    virtual ~IMirrorUpdate() = default;
    virtual void UpdateMirror(TMeshObj& mesh, IHistorySaver* history) {
        (void)mesh, (void)history;
    }
};
IMirrorUpdate* SetMirrorUpdate(IMirrorUpdate* update);
IMirrorUpdate& MirrorUpdate();

// Records that take part in editing: not in the skip set, not hidden, locked or a mirror image.
inline constexpr TElementFlags kNotEditable = efSkipSet | TElementFlags::Bit(efHidden) |
                                              TElementFlags::Bit(efLocked) | TElementFlags::Bit(efMirrorImage);
inline bool Editable(TElementFlags f) { return !f.Any(kNotEditable); }
inline bool Selected(TElementFlags f) { return f.Any(efSelectionSet); }

// The edges of a point's ring in ring order. Raises EMethodError for a ring that loops or links
// an edge that does not end at the point.
void RingEdges(const TMeshObj& mesh, int point, bool uv, std::vector<int>& out);

// The polygon's corner index of the vertex, -1 when it is not a corner.
int CornerOf(const TPolygon& p, int vertex);

// Everything about a polygon needed to make it again (corners, UVs, material, sub-mesh, marks).
struct TPolygonShape {
    int Count = 0;
    int Vertices[4] = {-1, -1, -1, -1};
    int UVs[4] = {-1, -1, -1, -1};
    TMaterial* Material = nullptr;
    int ElementIndex = 0;
    TElementFlags Flags; // the marks carried over (selection, locked, hidden, sharp)
    bool HasAllUVs() const {
        for (int i = 0; i < Count; ++i)
            if (UVs[i] < 0) return false;
        return Count > 0;
    }
};

class TMeshEdit {
public:
    TMeshEdit(TMeshObj& mesh, IHistorySaver* history);
    TMeshEdit(const TMeshEdit&) = delete;
    TMeshEdit& operator=(const TMeshEdit&) = delete;

    TMeshObj& Mesh() const { return mesh_; }
    IHistorySaver* History() const { return history_; }

    void SaveVertex(int v, bool uv = false) {
        if (history_ && history_->SavesVertices()) history_->SaveVertex(v, uv, {});
    }
    void SaveEdge(int e) {
        if (history_) history_->SaveEdge(e, {});
    }
    void SavePolygon(int p) {
        if (history_) history_->SavePolygon(p, {});
    }

    // A new vertex (never merged with one already there) with the given marks added to efNew.
    int AddVertex(const TVec3& position, int elementIndex, TElementFlags flags = {});
    int AddUVVertex(const TVec3& position, int elementIndex);
    // The existing live edge between the points, or a new one.
    int EnsureEdge(int a, int b, int elementIndex, bool uv = false);
    // Makes the polygon: edges are shared where one with a free slot exists; UVs are used when
    // every corner has one. The marks of the shape are added to efNew. -1 when it cannot be made
    // (fewer than 3 or more than 4 distinct corners, or a polygon over the same corners exists).
    int AddPolygon(const TPolygonShape& shape);

    // The polygon as it stands.
    TPolygonShape ShapeOf(int polygon) const;

    // Deletes the polygon: its patch goes, its edges give up the slot, UV edges left without a
    // polygon are deleted (shape edges stay, as wire edges, unless deleteFreedEdges).
    void DeletePolygon(int polygon, bool deleteFreedEdges = false);
    // Clears the polygon's UV corners; UV edges left without a polygon are deleted.
    void ClearUVs(int polygon);
    // Deletes the edge with the polygons on it (a UV edge: clears the UV corners of its polygons), and the end points it leaves without an edge
    // when deleteLonelyEnds.
    void DeleteEdge(int edge, bool deleteLonelyEnds);
    // Deletes the point with every edge (and polygon) around it.
    void DeletePoint(int point, bool uv = false);

    // The polygon's patch goes before its corners or sides are changed in place; the polygon
    // then counts as changed.
    void ReleasePatch(int polygon);
    // The vertex was moved (or its marks changed): the surface around it is recomputed.
    void VertexMoved(int v) { moved_.push_back(v); }
    void PolygonChanged(int p) { polygons_.push_back(p); }

    // Brings the surface and the mirror up to date. Call once, when the edit is complete.
    void Finish();

    const std::vector<int>& NewPolygons() const { return polygons_; }

private:
    TMeshObj& mesh_;
    IHistorySaver* history_;
    void JoinSplitUVEdges();

    std::vector<int> moved_, polygons_;
    std::vector<int> uvTouched_; // UV corners of deleted polygons
    std::vector<int> ring_;
    bool spline_;
};
