#pragma once
// THoverGeometry: what the mouse points at in a view set: a mesh with one of its vertices, edges
// or polygons (or their UV counterparts), or a scene element that is not a mesh. The tools read
// it to decide what a click acts on; the previous state is kept so that a view redraws only when
// the hover changed.

#include "geometry/flags.h"
#include "geometry/vec3.h"

class TElement;
class TMeshObj;

class THoverGeometry {
public:
    // Sets everything at once; -1 for what is not hovered.
    void Set(TMeshObj* mesh, bool uv, int vertex, int edge, int polygon, TElement* element = nullptr);
    // Sets only the hovered polygon (-1: none); the hover is cleared when nothing is left.
    void SetPolygon(int polygon);
    void Clear() { Set(nullptr, false, -1, -1, -1, nullptr); }

    // True when the mesh, vertex, edge or polygon differs from the last call (which takes the copy).
    bool ChangedSinceLast();

    // The hovered vertex; the midpoint of the hovered edge; the centroid of the hovered polygon's
    // corners (corner UV points when the hover is on UV records); an element's position; the
    // origin when nothing is hovered.
    TVec3 Position() const;
    // The flags of the hovered record (vertex, else edge, else polygon), empty when none.
    TElementFlags Flags() const;

    TMeshObj* Mesh() const { return mesh_; }
    TElement* Element() const { return element_; }
    bool UV() const { return uv_; }
    bool Hovered() const { return hovered_; }
    int Vertex() const { return vertex_; }
    int Edge() const { return edge_; }
    int Polygon() const { return polygon_; }

private:
    TMeshObj* mesh_ = nullptr;
    TElement* element_ = nullptr;
    bool uv_ = false;
    bool hovered_ = false;
    int vertex_ = -1, edge_ = -1, polygon_ = -1;
    TMeshObj* lastMesh_ = nullptr;
    int lastVertex_ = -1, lastEdge_ = -1, lastPolygon_ = -1;
};
