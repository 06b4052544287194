#pragma once
// Face, vertex and corner normals of a polygon object, computed the way the display model shades
// the cage: one shared routine for the renderer and for the exporters that write normals.
//
// Face normal: for a triangle (c0, c1, c2) the unit vector of (c1 - c2) x (c0 - c1); for a quad
// the unit normals of (c0, c1, c2) and (c2, c3, c0) summed and normalised (a degenerate half adds
// nothing). Vertex normal: the plain average of the face normals of the polygons at the vertex
// (not normalised, as the display model keeps it); a vertex without polygons gets the zero
// vector. Corner normal: the face's own normal averaged with the normals of the other polygons at
// the corner's vertex that meet it at less than the smoothing angle, so that edges sharper than
// the angle look creased.

#include <array>
#include <vector>

#include "geometry/vec3.h"

class TMeshObj;
struct TPolygon;

struct TMeshNormals {
    std::vector<TVec3> Face;                  // per polygon index (zero for polygons left out)
    std::vector<TVec3> Vertex;                // per vertex index
    std::vector<std::array<TVec3, 4>> Corner; // per polygon index, per corner
};

// The unit normal of one polygon (zero when it is degenerate or has fewer than three corners).
TVec3 PolygonNormal(const TMeshObj& mesh, const TPolygon& polygon);

// Normals of every polygon not in the skip set (with shownOnly also leaving out hidden polygons
// and those of hidden sub-meshes), with the smoothing angle in degrees.
void ComputeNormals(const TMeshObj& mesh, float smoothingAngle, TMeshNormals& out, bool shownOnly = false);
