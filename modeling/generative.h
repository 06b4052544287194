#pragma once
// Generative operations: extruding and detaching polygons, moving the extruded points along their
// directions, separating and bevelling along edges, the surface of revolution (lathe) and the
// array duplicate. Like the topology operations each works on one mesh, saves everything it
// changes into the given undo record (none: nothing is saved), brings the spline surface up to
// date on a patch mesh and runs the mirror update on a mirrored one. The command layer pushes one
// undo record per mesh with the caption below.
//
// Working data: a vertex's surface offset (TVertexWork::Offset) holds its working direction (the
// vertex normal written by VertexDirections, the extrusion direction of an extruded point, the
// bevel direction of a separated point), so that a later drag can move it along that direction;
// a polygon's working normal (TPolygonWork::Normal) holds the face normal the direction
// computation used.

#include <cstdint>
#include <vector>

#include "geometry/historysaver.h"
#include "geometry/meshobj.h"
#include "geometry/vec3.h"

class TMaterial;

// Undo captions.
inline constexpr const char* kUndoPushByDialog = "Push By Dialog"; // the extrude dialog and Detach Polygons
inline constexpr const char* kUndoExtrude = "Extrude";             // the push tool
inline constexpr const char* kUndoDynamicBevelEdge = "DynamicBevelEdge";
inline constexpr const char* kUndoSeparateEdges = "Separate By Edges";
inline constexpr const char* kUndoBevelEdge = "Bevel Edge";
inline constexpr const char* kUndoLathe = "Lathe";
inline constexpr const char* kUndoArrayDup = "Array Dup";
inline constexpr const char* kUndoRotateDup = "Rotate Dup";
inline constexpr const char* kUndoPathDup = "Path Dup";

// How a vertex's direction is found (the extrusion styles).
enum TDirectionType : int {
    dtParallel = 0,     // normals of the selected polygons around the vertex
    dtKeepBackside = 1, // as parallel (the extrusion keeps the back faces)
    dtNormal = 2,       // normals of every polygon around the vertex
    dtBevel = 3,        // up and inward over the selected polygons
    dtCustom = 4,       // the custom vector, whose length is the distance
    dtBevelCustom = 5,  // the custom vector as well
};

// The selection masks the extrusion takes by default: the first selection mark only, so that the
// side polygons an earlier extrusion marked with efSelected2 are not extruded again.
inline constexpr TElementFlags kExtrudeMasks = TElementFlags::Bit(efSelected);

// The unit direction of the vertex (zero when no polygon contributes or their normals cancel).
// Polygons in the skip set, hidden or locked are left out; types 0, 1 and 3 use only polygons
// carrying a flag of masks, type 2 every polygon, types 4 and 5 none. Side 2 (the view's reversed
// face orientation) negates each normal. On a mirrored mesh a vertex on the mirror plane
// (Partner -2) gets a direction within the plane (y = 0).
TVec3 VertexDirection(TMeshObj& mesh, int vertex, int side, int type, TElementFlags masks = efSelectionSet);

// Stores the type-2 direction of every editable vertex carrying a flag of masks in its offset.
void VertexDirections(TMeshObj& mesh, int side, TElementFlags masks = efSelectionSet);

// The extrusion modes.
enum TExtrudeMode : int { emDetach = 1, emExtrude = 2, emKeepBack = 3 };

struct TExtrudeOptions {
    int Mode = emExtrude;
    int Type = dtParallel;
    float Distance = 1.0f;
    TVec3 Custom{1.0f, 0.0f, 0.0f}; // types 4 and 5: the displacement itself
    int Side = 0;
    TElementFlags Masks = kExtrudeMasks;
};

// What an extrusion made.
struct TExtrudeResult {
    int Points = 0;        // points copied
    int Polygons = 0;      // polygons rebuilt on the copies
    int SidePolygons = 0;  // side quads made
    bool Changed() const { return Points > 0; }
};

// Extrudes the selected region (the editable polygons carrying the masks; without any, the
// selected edges) and every selected vertex:
//  - every selected vertex and every corner of a selected polygon (or end of a selected edge) gets
//    a copy moved by the distance along its direction (types 4 and 5: by the custom vector); the
//    copy is selected, the original loses its selection mark, and the copy's offset holds the
//    unit direction for MoveAlongDirection;
//  - every selected polygon is made again over the copies of its corners (UV corners too, the
//    UV copies keeping their place) with its marks plus efSelected2 and efNew;
//  - detach (1): the old polygons go; the region keeps no tie to its neighbours;
//  - extrude (2): the old polygons go, and every border edge of the region gets a side quad over
//    its old ends and their copies, wound like the polygon on that edge, with its material;
//  - keep back (3): as extrude, but the old polygons stay with their winding reversed, so a closed
//    back side remains; a border edge that already has two polygons then gets no side quad.
// Old edges and points that no polygon uses any more go. Nothing selected: nothing changes.
TExtrudeResult ExtrudeRegion(TMeshObj& mesh, IHistorySaver* history, const TExtrudeOptions& options);

// The extrude dialog's styles: 0 parallel, 1 keep backside, 2 normal direction, 3 bevel, 4 custom
// direction, 5 bevel with custom direction. Keep backside extrudes in mode 3 (it keeps the back
// faces); the others in mode 2.
TExtrudeResult ExtrudeByDialog(TMeshObj& mesh, IHistorySaver* history, int style, float distance,
                               const TVec3& custom = {1.0f, 0.0f, 0.0f});

// Moves every selected vertex (in selection order) by amount x its offset x falloff(its
// soft-selection value); falloff null: 1. On a mirrored mesh a vertex on the mirror plane stays
// on it and a vertex with a mirror partner moves the partner to its mirror image. Returns the
// number of vertices moved.
using TFalloff = float (*)(uint16_t soft);
int MoveAlongDirection(TMeshObj& mesh, IHistorySaver* history, float amount, TElementFlags masks = efSelectionSet,
                       TFalloff falloff = nullptr);

// What a separation did.
struct TSeparateResult {
    int SplitPoints = 0;     // points cut open
    int NewPoints = 0;       // points made for the sides
    int BridgePolygons = 0;  // bevel only: polygons made across the gap
};

// Cuts the mesh open along the editable shape edges carrying a flag of masks, so that the polygons
// on the two sides of each no longer share it. An end of a cut edge is split only when it meets
// another cut edge or an open edge (an end touching one cut edge and nothing open is a cut end and
// stays whole), and only when the polygons around it fall into more than one group (polygons
// joined over edges that are not cut). Each group gets its own copy of the point (selected, with
// efSelected2, its offset the reverse of the old point's); the old point goes. UV points along
// the cut open with it.
// With bevel: each copy's offset becomes the normalised sum of the unit vectors along its edges
// that have polygons on both sides (without such edges: the plain sum of the unit vectors along
// its open edges); with amount > 0 each copy moves by amount x offset; then the two edges made
// from each cut edge are bridged by a quad (a triangle where they share an end) with the material
// of the first side's polygon, selected.
TSeparateResult SeparateEdges(TMeshObj& mesh, IHistorySaver* history, bool bevel, float amount,
                              TElementFlags masks = efSelectionSet);

// The surface of revolution of a line of vertices about the z axis through the origin.
struct TLatheOptions {
    int Divisions = 12;        // 3 .. 10000
    bool ConnectAxis = false;  // open lines: close both ends with a fan to a point on the axis
    TMaterial* Material = nullptr;
    int ElementIndex = 0;      // sub-mesh of the new records
};
enum TLatheStatus : int {
    lsDone = 0,
    lsNotSelectPolyline = 1, // no selected line of vertices ("restrNotSelectPolyline")
    lsCantLathe = 2,         // the line cannot be turned (every point on the axis, bad divisions)
};
struct TLatheResult {
    TLatheStatus Status = lsNotSelectPolyline;
    int Vertices = 0, Polygons = 0;
};
// For each point of the line in order, a ring of divisions new vertices at its distance from the
// axis and its height (a point on the axis gives one vertex there); consecutive rings are joined
// by quads (triangles at a point on the axis); a closed line comes back to its first ring. The
// line itself stays. New records carry efNew.
TLatheResult Lathe(TMeshObj& mesh, IHistorySaver* history, const std::vector<int>& line, bool closed,
                   const TLatheOptions& options);
// Lathe of the line the selected vertices form (see FindSelectedPolyline).
TLatheResult LatheSelection(TMeshObj& mesh, IHistorySaver* history, const TLatheOptions& options);

// The array duplicate.
enum TArrayStyle : int { asEven = 0, asRotate = 1, asPath = 2 };
enum TArrayAxis : int { aaX = 0, aaY = 1, aaZ = 2, aaTemporaryLine = 3, aaCustom = 4 };
struct TArrayOptions {
    int Style = asEven;
    int Count = 5;
    TVec3 Spacing{0.0f, 0.0f, 0.0f}; // even spacing: copy k moves by k x spacing
    int Axis = aaZ;                   // rotation
    TVec3 CustomAxis{0.0f, 0.0f, 1.0f};
    TVec3 Centre{0.0f, 0.0f, 0.0f};
    float Angle = 0.0f;               // degrees per copy
    bool FollowPath = false;          // path style: turn each copy with the line's direction
};
// The caption of the style's undo record.
const char* ArrayCaption(int style);
// Copies the selection into the same mesh Count times: copy k (1..Count) moved by k x spacing,
// turned by k x angle about the axis through the centre, or placed at the k-th of Count even steps
// along the temporary selection line (the line of vertices carrying efSelected2; the copies follow
// its turns when FollowPath). The copies carry efSelected. Returns the number of copies made (0
// when the count is not above 0, nothing is selected, or a line the style needs is missing).
int ArrayDuplicate(TMeshObj& mesh, IHistorySaver* history, const TArrayOptions& options);
