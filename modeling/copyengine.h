#pragma once
// The copy engine: copies marked records of one polygon object into another (or the same) object,
// optionally through a transform. Copy, paste, duplicate and the array duplicate rest on it.

#include <vector>

#include "geometry/historysaver.h"
#include "geometry/matrix.h"
#include "geometry/meshobj.h"

// Option bits.
inline constexpr int kCopyMirrorRecords = 1; // bit 0: copy generated and fixed mirror records too
inline constexpr int kCopySplitQuads = 4;    // bit 2: a quad is copied as two triangles

// The records one copy takes, found once so that the same set can be copied several times.
struct TCopySet {
    std::vector<int> Vertices, UVVertices, Edges, Polygons;
    bool Empty() const { return Vertices.empty() && UVVertices.empty() && Edges.empty() && Polygons.empty(); }
};

// The records of the source to copy. A zero mask takes every live record. Otherwise the records
// carrying the mask, the ends of every such edge and the edges, corners and UV corners of every such
// polygon; with closure off also the edges and polygons around every point carrying the mask (with
// their own ends and corners). Records in the skip set never; mirror images (efMirrorImage)
// only with kCopyMirrorRecords.
TCopySet CollectCopySet(TMeshObj& source, TElementFlags selectionMask, bool closure, int options = 0);

// Where each source record went (-1: not copied), by source index.
struct TCopyMap {
    std::vector<int> Vertices, UVVertices, Edges, Polygons;
};

// Copies the set into the target's root object. Points go to matrix x position (no matrix: the
// position) + offset, keeping their spline weight and soft-selection value; UV points keep their
// coordinates; edges join the copies of their ends; polygons are made over the copies of their
// corners and UV corners with the same material. Every copy carries its source's flags plus
// efSelected and efNew, less the clear mask (working, undo and mirror-partner state is not
// carried). subMesh -2 keeps each record's sub-mesh, 0 or more puts everything there. Each new
// record is saved into the history; on a patch mesh the surface is brought up to date, and the
// mirror update runs on a mirrored one. Returns the number of records made; map (when given)
// tells where each went.
int CopyMarked(TMeshObj& source, TMeshObj& target, const TCopySet& set, const T3DMatrix* matrix, const TVec3& offset,
               IHistorySaver* history, int subMesh = -2, int options = 0, TElementFlags clearMask = {},
               TCopyMap* map = nullptr);

// CollectCopySet and CopyMarked in one step.
int CopyGeometryTo(TMeshObj& source, TMeshObj& target, const T3DMatrix* matrix, bool closure, const TVec3& offset,
                   IHistorySaver* history, int subMesh, int options, TElementFlags clearMask,
                   TElementFlags selectionMask);
