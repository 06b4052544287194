#pragma once
// Turning a spline-patch surface into real polygons ("Convert SplineMesh to Polygon").

#include <span>
#include <string_view>
#include <vector>

#include "geometry/meshobj.h"
#include "geometry/objectlist.h"

// What the new object's name gets after the source's name.
inline constexpr std::string_view kFreezeNameSuffix = "(freeze)";

// Writes the source's patches as polygons into the target with N divisions per patch side
// (N below 1 counts as 1; there is no upper cap, but a result beyond the index range of a mesh
// raises EMethodError before anything is written). The target gets the source's settings and
// attribute lines as a plain polygon mesh, one vertex per cage corner (with the vertex's efSharp),
// N - 1 vertices along each curve, and N x N quads per quad patch or N x N triangles per triangular
// patch, with the source polygon's material, sampled exactly as the views sample them. Edges
// along a crease keep efSharp. UV points are copied, N - 1 are added along each UV edge, and the
// new corners inside a polygon get UVs interpolated from its corner UVs. The source is not
// changed (its patches must be current).
void FreezeSplines(TMeshObj& source, TMeshObj& target, int divisions);

// The command: for every listed mesh that is a patch mesh, a new object in the scene named the
// source's name followed by "(freeze)", holding its frozen surface. Returns the new objects in
// order (the caller makes the last one the current object and records them for undo).
std::vector<TMeshObj*> FreezeSplineObjects(TObject3DList& scene, std::span<TMeshObj* const> meshes,
                                           int divisions);
