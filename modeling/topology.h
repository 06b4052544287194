#pragma once
// Topology editing: the operations that change which vertices, edges and polygons a mesh has.
// Each works on one mesh, takes the records that carry efSelected or efSelected2 and are editable
// (see Editable in meshedit.h), saves everything it changes into the given undo record (none:
// nothing is saved), brings the spline surface up to date on a patch mesh and runs the mirror
// update on a mirrored one. The command layer pushes one undo record per mesh with the caption
// below, inside one undo block, and rebuilds the display afterwards.

#include <vector>

#include "geometry/historysaver.h"
#include "geometry/meshobj.h"
#include "geometry/vec3.h"

// Undo captions.
inline constexpr const char* kUndoWeld = "Weld";
inline constexpr const char* kUndoDeleteNormal = "Delete normal";
inline constexpr const char* kUndoDeleteUV = "Delete uv";
inline constexpr const char* kUndoKnife = "Cut by knife";
inline constexpr const char* kUndoSubdivide = "Subdivide";
inline constexpr const char* kUndoAddPoint = "Add Point on Edge";
inline constexpr const char* kUndoRemovePoint = "Remove Point";
inline constexpr const char* kUndoSelectEdgeLoop = "Select Related Edge";
inline constexpr const char* kUndoSelectPolygonRing = "Select Related Poly";
inline constexpr const char* kUndoRelax = "Relax";
// The commands that push their own caption.
inline constexpr const char* kUndoFlipDiagonals = "Diagonals Flip";
inline constexpr const char* kUndoFillAll = "Fill all polygons";
inline constexpr const char* kUndoFillSelected = "Fill selected polygons";
inline constexpr const char* kUndoReverse = "Reverse selected surface direction";
inline constexpr const char* kUndoTriangulate = "Triangulate Polygon";

// The selected vertices in selection order. Until the selection keeps its own order this is the
// order of the vertex list: every editable point (UV point when uv) with a selection mark.
std::vector<int> SelectedVertexChain(const TMeshObj& mesh, bool uv);

// Deletes the selection. Shape: every selected vertex with its edges, every selected edge, and
// every polygon that loses a corner or a side (and every selected polygon); points left without an
// edge by a deleted edge go too; efSelected2 is cleared. UV mode: the UV corners of every selected
// polygon are cleared (the shape stays). Returns the number of records deleted (or cleared).
int DeleteSelected(TMeshObj& mesh, IHistorySaver* history, bool uvMode);

// Welds vertex a into vertex b: b survives (at its own position, with the union of both points'
// selection, lock, hidden and sharp marks), every edge and polygon of a now uses b, an edge
// between them goes, edges that come to join the same two points fold into one, and polygons
// that collapse to fewer than three corners go. Returns b (a point without edges included); -1
// only when a or b is not a live vertex or a == b.
int MergeVertices(TMeshObj& mesh, int a, int b, IHistorySaver* history);

// The weld command on the selected vertices: greedy grouping in selection order, each later point
// within `distance` of a group's head (measured against the head only) joins it; distance < 0
// welds every selected point into one. Each group becomes one vertex at the mean of its points.
struct TWeldResult {
    int Groups = 0;  // groups of two or more points
    int Removed = 0; // points merged away
};
TWeldResult WeldVertices(TMeshObj& mesh, IHistorySaver* history, float distance);

// UV-mode weld: merges the selected UV points within `distance` of each other around each shape
// vertex (see the weld command). Returns the number of UV points merged away.
int WeldUVVertices(TMeshObj& mesh, IHistorySaver* history, float distance);

// Turns the shared edge of every selected pair of triangles to the quadrilateral's other diagonal.
// An edge whose other diagonal already is an edge is left alone (it would make duplicate faces).
// Returns the number of edges flipped.
int FlipDiagonals(TMeshObj& mesh, IHistorySaver* history);

// Closes holes bordered by open edges (all, or those starting at a selected open edge): a first
// pass makes triangles, a second triangles and quads. New polygons get the material, are selected
// and carry efNew. Reports progress. Returns the number of polygons made.
int FillHoles(TMeshObj& mesh, IHistorySaver* history, bool selectedOnly, TMaterial* material = nullptr);

// Splits every selected polygon at its centre and the midpoints of its selected sides into pieces
// that tile it, then relaxes the selection once (border points free). Returns the number of
// polygons split.
int SubdividePolygons(TMeshObj& mesh, IHistorySaver* history);

// The knife: a cutting quad in world space (its corners in order) and the element the cut is
// limited to (the connected piece holding the hovered vertex, edge or polygon; none: every
// polygon of a visible, unlocked sub-mesh).
struct TKnifeQuad {
    TVec3 Corners[4];
};
struct TKnifeLimit {
    int Vertex = -1, Edge = -1, Polygon = -1;
};
// Returns the number of edges split.
int KnifeCut(TMeshObj& mesh, IHistorySaver* history, const TKnifeQuad& quad, const TKnifeLimit& limit = {});

// Inserts a vertex into the edge at parameter t (0..1 from its first point to its second); each
// polygon on the edge takes it as a corner (a polygon that would get five corners is split in
// two). Returns the new vertex, -1 when the edge is not an editable shape edge.
int InsertPointOnEdge(TMeshObj& mesh, IHistorySaver* history, int edge, float t);

// Welds the vertex into the other end of the first edge of its ring; a point without edges is
// deleted. Returns the surviving vertex (-1 when the point was deleted or is not a live vertex).
int RemovePoint(TMeshObj& mesh, IHistorySaver* history, int vertex);

// Selects the edge loop through the edge: the walk goes on through points where exactly one edge
// continues the loop (crossing no polygon of the edge it came from), or along open edges from a
// border edge, and stops at poles, T-junctions and where it meets itself. Returns the number of
// edges in the loop.
int SelectEdgeLoop(TMeshObj& mesh, IHistorySaver* history, int startEdge);

// Selects the ring of quads across the edge: returns the number of polygons selected.
int SelectPolygonRing(TMeshObj& mesh, IHistorySaver* history, int startEdge);

// Reverses the corner order of every selected polygon (and its mirror partner). Returns the number
// of polygons reversed.
int ReverseWinding(TMeshObj& mesh, IHistorySaver* history);

// Replaces every selected quad (every quad when nothing is selected) by two triangles over its
// shorter diagonal, or over the other one when a triangle over the shorter is a polygon already;
// a quad whose triangles would repeat a polygon over either diagonal stays. Returns the number of
// quads split.
int TriangulateQuads(TMeshObj& mesh, IHistorySaver* history);

// One pass of Laplacian smoothing over the selected points (UV points when uv) that carry a flag
// of `masks`: each free point moves to the mean of itself and its edge neighbours, all computed
// from the old positions. Points with efSharp, ends of crease edges and (fixBorder) points on an
// open edge stay. Returns the number of points moved.
int Relax(TMeshObj& mesh, bool uv, bool fixBorder, IHistorySaver* history, TElementFlags masks = efSelectionSet);
