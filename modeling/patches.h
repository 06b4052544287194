#pragma once
// The spline-patch surface over a polygon mesh. The mesh's own vertices, edges and polygons are
// the control cage: every cage polygon with three or four corners gets one cubic Bezier patch
// (TBezPatch), every cage edge under such polygons one cubic curve (TBezEdge) shared by the
// polygons on both sides, and every cage vertex one corner control point shared by all curves that
// meet there. The control points live in the mesh's ControlPoints list.
//
// The surface is derived data: it is built from the cage (BuildPatches), kept current after edits
// (UpdatePatches with the flags that mark what changed, or UpdatePatchesAt with the changed
// indices) and never saved. Construction, for each pass:
//  - inner points: each polygon's corners pulled toward its centroid by the corner weights;
//  - edge points: midpoints of the inner points on both sides of a curve; on an open or sharp
//    (efSharp) edge the straight segment between its vertices, pulled by their weights;
//  - corner points: the mean of the edge points around the vertex (only the sharp ones when three
//    or more sharp edges meet there);
//  - interpolating surfaces (SplineType 1) then move each corner onto its cage vertex and carry
//    the points around it along (the offset is kept in ControlPoints().Work(i).Offset).

#include <cstdint>
#include <span>

#include "geometry/meshobj.h"

// Private bits of a TBezEdge's flag word, set while a pass runs and cleared when it ends.
inline constexpr uint32_t kBezPointsDone = 1u << 0;
inline constexpr uint32_t kBezCornersDone = 1u << 1;
inline constexpr uint32_t kBezOffsetDone = 1u << 28;

// The control net of one patch, as the display takes it: sixteen control point indices in a 4 x 4
// layout, row by row (-1 where the layout has no point, and everywhere for a deleted patch).
//  quad:     row 0: corner 3, side 2 next to corner 3, side 2 next to corner 2, corner 2
//            row 1: side 3 next to corner 3, inner 3, inner 2, side 1 next to corner 2
//            row 2: side 3 next to corner 0, inner 0, inner 1, side 1 next to corner 1
//            row 3: corner 0, side 0 next to corner 0, side 0 next to corner 1, corner 1
//  triangle: row 0: corner 0, side 0 next to corner 0, side 0 next to corner 1, corner 1
//            row 1: side 2 next to corner 0, centre, side 1 next to corner 1
//            row 2: side 2 next to corner 2, side 1 next to corner 2
//            row 3: corner 2
struct TPatchNet {
    TElementFlags Flags; // the patch's flags
    int32_t Polygon = -1;
    uint8_t Sides = 0;
    int32_t Points[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Receives the control nets of patches whose surface changed (the display model, later).
class IPatchSink {
public:
    virtual ~IPatchSink() = default;
    virtual void SetPatch(int patch, const TPatchNet& net) = 0;
};
// Installs the sink of the mesh (none: nets are only cached for sampling). Returns the previous one.
IPatchSink* SetPatchSink(TMeshObj& mesh, IPatchSink* sink);

// Switches the mesh to a patch surface and builds it from scratch: ClearPatches, then a full
// UpdatePatches. Does nothing for a sub-mesh or a mesh with a parent element.
void BuildPatches(TMeshObj& mesh);

// Empties the control point, curve and patch lists (keeping their memory), unlinks every polygon
// and edge from them and sets the patch-data-changed switch.
void ClearPatches(TMeshObj& mesh);

// Recomputes the surface over the records that carry a flag of the mask (low mask against the low
// flag word, high mask against the high one); a zero mask recomputes everything, and so does every
// call on an interpolating surface. Nothing happens unless HaveSpline is set on a root mesh.
// Flagged vertices, edges and polygons all count: a flagged vertex brings in the polygons around
// it, a flagged edge the polygons on both sides, and the work spreads only as far as the changed
// data reaches (the polygons' inner points, their curves, the corners of their vertices). Finding
// the flagged records reads each list's flag words once; UpdatePatchesAt skips even that.
// Records in the skip set are ignored, except that a flagged deleted polygon gives up its patch
// (and the curves and points only it used), and the polygons around it are recomputed without it;
// a full pass does that for every deleted polygon. Vertices that carried efWork before the call
// are also recomputed (the mark is how other operations pass on what they touched). The efWork
// marks and curve done-bits a pass sets are cleared when it ends, however it ends. A sink must not
// start another update of the same mesh from inside SetPatch (that raises EMethodError).
void UpdatePatches(TMeshObj& mesh, uint32_t lowMask, uint32_t highMask);
inline void UpdatePatches(TMeshObj& mesh, TElementFlags mask) {
    UpdatePatches(mesh, mask.lo, mask.hi);
}

// The records an edit changed, by index.
struct TPatchChanges {
    std::span<const int> Vertices; // moved, or weight or sharpness changed
    std::span<const int> Edges;    // crease switched, or new
    std::span<const int> Polygons; // new or changed
};
// UpdatePatches for the listed records, without looking for flags. Out-of-range and skipped
// indices are ignored. Interpolating surfaces are recomputed whole.
void UpdatePatchesAt(TMeshObj& mesh, const TPatchChanges& changes);

// Deletes the polygon's patch with the curves and points that only it used, before a topology
// edit deletes the polygon or changes its corners in place (a reused slot must not inherit it).
// The surface around it is brought back by the update that follows the edit.
void ReleasePolygonPatch(TMeshObj& mesh, int polygon);

// Adds a control point at the position (flags efNew, offset zero) and returns its index.
int NewControlPoint(TMeshObj& mesh, const TVec3& position);

// The control net of the patch (see TPatchNet). An index outside the list gives an empty net.
TPatchNet GatherPatchNet(TMeshObj& mesh, int patch);

// Hands the patch's net to the mesh's sink and marks its samples for re-sampling.
void SubmitPatch(TMeshObj& mesh, int patch);

// The patch-data-changed switch: set when ClearPatches threw every patch away, so that whoever
// caches patches by index (the display model) drops its cache; cleared by the acknowledgement.
bool PatchDataChanged(TMeshObj& mesh);
void AcknowledgePatchDataChanged(TMeshObj& mesh);

// The spline weight a pass uses for a vertex: its Weight kept in 0.01 .. 1 (1/3 when the stored
// value is not a number).
float EffectiveSplineWeight(float weight);
