#pragma once
// Small meshes that many tests start from.

#include <memory>

#include "geometry/meshobj.h"

// A cube of the given edge length centred on the origin: 8 vertices, 12 edges, 6 outward quads.
std::unique_ptr<TMeshObj> MakeCube(float size = 1.0f);
// A tetrahedron: 4 vertices, 6 edges, 4 outward triangles.
std::unique_ptr<TMeshObj> MakeTetrahedron();
// A flat grid of nx by ny quads in the z = 0 plane, vertex (i, j) at (i * spacing, j * spacing),
// row by row; with uvs every corner also gets a UV point (i / nx, j / ny).
std::unique_ptr<TMeshObj> MakePlaneGrid(int nx, int ny, float spacing = 1.0f, bool uvs = false);
// Two triangles sharing the edge 0-1, the second folded up by the given angle so that their
// normals meet at that angle; vertex 4 has no polygon.
std::unique_ptr<TMeshObj> MakeFoldedTriangles(float degrees);
