#pragma once
// The polyline finder: the open or closed line that a set of marked vertices forms along the
// mesh's edges, for the commands that work on a drawn line (lathe, duplicate along a line).

#include <vector>

#include "geometry/meshobj.h"

struct TPolyline {
    std::vector<int> Points; // in line order; a closed line does not repeat its first point
    bool Closed = false;
};

// The line of the editable vertices carrying a flag of masks, joined by live shape edges between
// two such vertices. Found when those vertices are connected, number at least two, and each meets
// at most two of the joining edges (edges doubled between the same two points count once): an
// open line has exactly two ends and runs from the end that comes first in the vertex list; a
// closed line (every point meets two) starts at its first vertex in the list and goes towards the
// lower-numbered of its two neighbours. False (and an empty line) otherwise.
bool FindPolyline(const TMeshObj& mesh, TElementFlags masks, TPolyline& out);
