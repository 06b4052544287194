#pragma once
// Picking on the CPU against a display model, under the camera and projection a renderer last drew
// with (the same mathematics as TLumarGLbase::ProjectDisplayPoint, so what is picked is what the
// pixel shows). Everything is in display axes. Points of the target are given as
// ProjectDisplayPoint answers them: the top row is 0 and pixel (i, j) covers [i, i + 1) x [j, j + 1),
// so its centre is (i + 0.5, j + 0.5).
//
// Only the faces the display model shows take part (not deleted, not hidden), and the vertices and
// edges that belong to them. Nothing outside the clip range between the near and the far plane is
// picked. Placements of the model are not applied: the model is taken where its display arrays put
// it.

#include "geometry/vec3.h"

class TLumarGLbase;
class T3DModel;

// The line of points a pixel shows, from the near plane (Near) to the far plane (Far).
struct TPickRay {
    TVec3 Near, Far;
    bool Valid = false; // false when the renderer has no usable camera
};
// The ray under the point (x, y) of the target.
TPickRay PickRay(const TLumarGLbase& renderer, double x, double y);

struct TFaceHit {
    int Face = -1;  // face record index, -1 for no hit
    TVec3 Point;    // where the ray meets the face
    float Depth = 0; // distance in front of the eye along the view axis
    bool Hit() const { return Face >= 0; }
};
// The nearest face the ray of the point meets (either side of the face counts).
TFaceHit PickFace(const TLumarGLbase& renderer, const T3DModel& model, double x, double y);

struct TVertexHit {
    int Vertex = -1;        // display vertex index, -1 for none
    float PixelDistance = 0; // from the point to the vertex's projection
    float Depth = 0;
    bool Hit() const { return Vertex >= 0; }
};
// The vertex whose projection is nearest to the point, within the range in pixels; among vertices
// that project to the same place the one nearest the eye wins.
TVertexHit PickVertex(const TLumarGLbase& renderer, const T3DModel& model, double x, double y, double range);

struct TEdgeHit {
    int Vertices[2] = {-1, -1}; // the edge's ends, lower index first; -1 for none
    int Face = -1, Side = -1;   // a face the edge bounds and the side of it (side k runs from corner k)
    float PixelDistance = 0;    // from the point to the edge's projection
    float Depth = 0;            // at the nearest point, between the ends' depths
    bool Hit() const { return Vertices[0] >= 0; }
};
// The face side whose projection passes nearest to the point, within the range in pixels; among
// sides that project to the same place the one nearest the eye wins.
TEdgeHit PickEdge(const TLumarGLbase& renderer, const T3DModel& model, double x, double y, double range);
