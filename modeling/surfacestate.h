#pragma once
// What the modeling layer keeps beside a mesh's lists for its spline surface: the drawing-sample
// cache, the sink that receives control nets, the patch-data-changed switch, and scratch space the
// update passes reuse so that a small update allocates nothing.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "geometry/meshobj.h"
#include "modeling/patches.h"
#include "modeling/patchsampling.h"

class TSurfaceState : public TMeshListsExtension {
public:
    TPatchTessellation Tessellation;
    IPatchSink* Sink = nullptr;
    bool PatchDataChanged = false;
    bool InPass = false; // an update is running (its scratch lists are in use)

    // Pass scratch: membership stamps (an entry equal to the current stamp is a member of the
    // set being built), and the lists the passes fill.
    std::vector<uint32_t> PolygonStamp, VertexStamp, PatchStamp;
    uint32_t Stamp = 0;
    std::vector<int> Polygons, Vertices, Patches, TouchedCurves, WorkMarked;

    // A fresh stamp; the stamp arrays are reset when it wraps.
    uint32_t NextStamp() {
        if (++Stamp == 0) {
            std::fill(PolygonStamp.begin(), PolygonStamp.end(), 0);
            std::fill(VertexStamp.begin(), VertexStamp.end(), 0);
            std::fill(PatchStamp.begin(), PatchStamp.end(), 0);
            Stamp = 1;
        }
        return Stamp;
    }
};

// The mesh's state, created on first use (kept with the root's lists).
TSurfaceState& SurfaceState(TMeshObj& mesh);

// The live curve of a cage edge (it points back at the edge), -1 when it has none.
inline int LiveCurveOf(const TMeshObj& mesh, int edge) {
    const TDynamicEdge& edges = mesh.Edges();
    const TBezEdgeList& curves = mesh.BezEdges();
    if (!edges.InRange(edge)) return -1;
    const int k = edges[edge].BezierEdge;
    if (!curves.InRange(k)) return -1;
    const TBezEdge& c = curves[k];
    return c.CageEdge == edge && !(c.Flags & efSkipSet.lo) ? k : -1;
}

// The live patch of a polygon (it points back at the polygon), -1 when it has none.
inline int LivePatchOf(const TMeshObj& mesh, int polygon) {
    const TPolygnList& polys = mesh.Polygons();
    const TBezPatchList& patches = mesh.BezPatches();
    if (!polys.InRange(polygon)) return -1;
    const int k = polys[polygon].Patch;
    if (!patches.InRange(k)) return -1;
    const TBezPatch& pt = patches[k];
    return pt.Polygon == polygon && !IsSkipped(pt.Flags) ? k : -1;
}
