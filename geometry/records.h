#pragma once
// The mesh records. Each record keeps every field other code relies on, with its type, but the
// records are laid out compactly: the fields that make up the geometry sit in the record itself,
// while rarely used and derived data lives in side tables of the record lists that cost nothing
// until first used:
//  - TVertexSkin (rest position, driving bones and their weights) is part of a vertex's value:
//    undo copies and exchanges it together with the record;
//  - TVertexWork and TPolygonWork hold what the passes derive or scribble: view coordinates, the
//    surface offset or normal, the numbers given while writing a file and the working values of
//    the modeling, drawing and export passes. They belong to the slot, not to the record's value.

#include <cstdint>

#include "geometry/flags.h"
#include "geometry/vec3.h"

class TDeformElement;
class TMaterial;

struct TVertex {
    TVec3 Position;
    TElementFlags Flags;
    int32_t Partner = -1;   // mirror partner in the same list
    float Weight = 0;       // spline weight (1/3 at creation)
    int32_t FirstEdge = -1; // first edge of the point's edge ring
    // Last edge of the ring, so that appending does not walk it. Only a hint: it is checked
    // before use and the ring is walked when it does not hold.
    int32_t RingTail = -1;
    int16_t ElementIndex = 0;  // sub-mesh, as a position in the object's element table
    int16_t Unnamed = -1;      // -1 at creation
    int16_t Word = 0;          // carried over from the template record (importers store a flag here)
    uint8_t DeformerCount = 0; // bones driving the vertex, 0..4 (the bones are in the skin table)
    uint8_t Reserved = 0;
};
static_assert(sizeof(TVertex) == 44, "vertex record should stay compact");

struct TVertexSkin {
    TVec3 RestPosition; // position before bone deformation
    TDeformElement* Deformers[4] = {nullptr, nullptr, nullptr, nullptr};
    uint8_t DeformerWeights[4] = {0, 0, 0, 0}; // 0..255 standing for 0..1
    bool operator==(const TVertexSkin&) const = default;
};

struct TVertexWork {
    // Control point: offset used by interpolating patches. Cage vertex: the vertex normal as last
    // computed by the surface evaluation.
    TVec3 Offset;
    int32_t SaveIndex = -1;          // number of the point in the file being written, -1 when not
    TViewCoord View;                 // integer coordinates in the current view
    float PerspectiveDistance = 0;   // distance in front of the perspective camera
    int32_t WorkChain = -1;          // next point of the tools' work chain
    int32_t WorkValue = 0;           // working value of the modeling passes
    int32_t WorkValue2 = 0;          // second working value
    int32_t ExportScratch = -1;      // working value of the exporters, -1 when not in use
};

struct TEdge {
    int32_t BezierEdge = -1; // its curve of the spline surface, -1 when none
    int32_t Partner = -1;    // mirror partner edge
    TElementFlags Flags;
    int32_t Points[2] = {-1, -1};     // p1 <= p2; UV vertex indices for a UV edge
    int32_t Polygons[2] = {-1, -1};   // polygon A and B, -1 when free
    int32_t NextAround[2] = {-1, -1}; // next edge in p1's and in p2's ring
    int32_t SaveIndex = 0;
    int16_t ElementIndex = 0;
    uint8_t UVEdge = 0; // non-zero: joins two UV vertices
    uint8_t Reserved = 0;

    int32_t P1() const { return Points[0]; }
    int32_t P2() const { return Points[1]; }
    // Which end the point is (0 or 1), -1 when it is neither.
    int EndOf(int32_t point) const { return Points[0] == point ? 0 : Points[1] == point ? 1 : -1; }
    int32_t Other(int32_t point) const { return Points[0] == point ? Points[1] : Points[0]; }
    bool HasFreeSlot() const { return Polygons[0] < 0 || Polygons[1] < 0; }
};
static_assert(sizeof(TEdge) == 48, "edge record should stay compact");

struct TCorner {
    int32_t Vertex = -1;
    int32_t UV = -1;     // UV vertex, -1 when the corner has none
    int32_t Edge = -1;   // edge from this corner to the next
    int32_t UVEdge = -1; // UV edge from this corner's UV vertex to the next one's
    bool operator==(const TCorner&) const = default;
};

struct TPolygon {
    TMaterial* Material = nullptr; // none: the default material
    TElementFlags Flags;
    int32_t Patch = -1;   // its spline patch, -1 when none
    int32_t Partner = -1; // mirror partner polygon
    TCorner Corners[4];
    int16_t ElementIndex = 0;
    uint8_t CornerCount = 0; // 3 or 4
    // One bit per side, first side in the highest used bit: set when the side runs from a higher
    // to a lower vertex index (UV index for the second byte).
    uint8_t SideDirections = 0;
    uint8_t UVSideDirections = 0;
    uint8_t Reserved[3] = {0, 0, 0};
};
static_assert(sizeof(TPolygon) == 96, "polygon record should stay compact");

struct TPolygonWork {
    int32_t SaveIndex = 0; // number of the polygon in the file being written
    int32_t WorkValue = 0;
    TVec3 Normal;          // working normal of the passes that need one
};

// A cubic curve of the spline surface over one cage edge.
struct TBezEdge {
    int32_t CageEdge = -1;
    int32_t Scratch = -1; // first new vertex made on this curve while freezing
    uint32_t Flags = 0;   // low word of the element flags plus private done-bits
    int32_t Points[4] = {-1, -1, -1, -1};
};
static_assert(sizeof(TBezEdge) == 28);

// A cubic patch of the spline surface over one cage polygon.
struct TBezPatch {
    TElementFlags Flags;
    int32_t Polygon = -1;
    int32_t Edges[4] = {-1, -1, -1, -1};
    int32_t Inner[4] = {-1, -1, -1, -1};
    uint8_t Sides = 0;
    uint8_t Orientation = 0;
    uint8_t Reserved[2] = {0, 0};
};

// Working records of the modeling passes.
struct TCruster {
    uint8_t Data[464] = {};
};

// Deleted-mark access for every record kind, used by the record lists.
inline bool RecordDeleted(const TVertex& r) { return r.Flags.Has(efDeleted); }
inline bool RecordDeleted(const TEdge& r) { return r.Flags.Has(efDeleted); }
inline bool RecordDeleted(const TPolygon& r) { return r.Flags.Has(efDeleted); }
inline bool RecordDeleted(const TBezPatch& r) { return r.Flags.Has(efDeleted); }
inline bool RecordDeleted(const TBezEdge& r) { return (r.Flags >> efDeleted) & 1u; }
inline void MarkRecordDeleted(TVertex& r) { r.Flags.Set(efDeleted); }
inline void MarkRecordDeleted(TEdge& r) { r.Flags.Set(efDeleted); }
inline void MarkRecordDeleted(TPolygon& r) { r.Flags.Set(efDeleted); }
inline void MarkRecordDeleted(TBezPatch& r) { r.Flags.Set(efDeleted); }
inline void MarkRecordDeleted(TBezEdge& r) { r.Flags |= 1u << efDeleted; }
