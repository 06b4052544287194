#pragma once
// Checks the structural invariants of a mesh: edge ends ordered, at most two polygons per edge and
// every polygon slot backed by a corner, every live edge exactly once in each end point's ring and
// nothing else there, UV edges only between UV points, polygons of 3 or 4 distinct valid corners
// whose sides are their edges, and symmetric mirror partners. Records in the skip set are not
// checked, but live records must not refer to them.

#include <string>
#include <vector>

#include "geometry/meshobj.h"

// Every violation found, as readable lines (at most `limit`); empty when the mesh is sound.
std::vector<std::string> CheckMeshInvariants(TMeshObj& mesh, size_t limit = 20);

// Edges and UV edges without polygons beside another edge of their kind on the same points: not
// a broken structure, but leftovers (documents saved while such duplicates multiplied carry
// them). Readable lines, at most `limit`; empty when there are none.
std::vector<std::string> CheckLeftoverEdges(TMeshObj& mesh, size_t limit = 20);
