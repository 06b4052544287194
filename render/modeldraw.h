#pragma once
// Draws a T3DModel from buffer objects. The display array goes into one vertex buffer, uploaded
// whole the first time (and whenever the array's capacity changes) and afterwards only in the
// ranges the model reports dirty. The lit faces go through a second buffer of triangle corners
// (position, face normal, corner normal, texture coordinate), grouped by material. Each face keeps
// its place in that buffer, so a small edit rewrites only the corners of the faces it touched;
// the buffer is built anew when faces come or go, change material or corner count, or when much
// of the model changed. Edge and point indices are gathered from the mesh's records on every draw,
// grouped by colour, style and width, so that each group is one draw call.

#include <cstdint>
#include <map>
#include <vector>

#include "render/glbinding.h"
#include "render/lumargl.h"

class T3DModel;
struct TDirtyRanges;

class TModelDrawer {
public:
    explicit TModelDrawer(const TGLBinding& gl) : gl_(gl) {}
    // Deletes the buffers; the context they were made in must be current.
    ~TModelDrawer();
    TModelDrawer(const TModelDrawer&) = delete;
    TModelDrawer& operator=(const TModelDrawer&) = delete;

    // Brings the buffers up to date with the model; without faces the lit-face buffer waits until
    // faces are drawn.
    void Sync(T3DModel& model, bool faces = true);
    // Filled faces: lit with face normals (ldmFlat) or corner normals (ldmSmooth), or unlit in the
    // current colour (ldmHidden). Lit faces with ldmTexture show their material's diffuse picture
    // modulated by the lit colour. The renderer has set shading, lighting and depth state.
    void DrawFaces(const T3DModel& model, TLumarGL& renderer, TLGLDrawModeSet modes);
    // The spline surface: every patch sampled at the model's segment count, each cell of the sample
    // grid drawn as triangles with the corner normals and texture coordinates of its polygon
    // interpolated across it. Filled (lit or hidden-line) or, in wire drawing, as outlines.
    void DrawPatches(const T3DModel& model, TLumarGL& renderer, TLGLDrawModeSet modes);
    // The cage of a spline mesh in wire drawing: each shown polygon's outline in the model's
    // outline colours (non-editable with a placement that forbids editing, mirror colour for mirror
    // copies, else the object colour).
    void DrawPolygonOutlines(const T3DModel& model, TLumarGL& renderer, const TLGLModelAttr* placement);
    // Edges and points (ldmWire or ldmActiveWire).
    void DrawWire(const T3DModel& model, TLumarGL& renderer, TLGLDrawModeSet modes, const TLGLModelAttr* placement);

    // What the last Sync uploaded, in display vertices (for tests of the partial upload).
    int LastUploadedVertices() const { return lastUploaded_; }
    // Lit-face corners the last Sync wrote into the corner buffer (all of them on a rebuild).
    int LastUploadedCorners() const { return lastCorners_; }
    // Triangle corners of the spline surface as of the last Sync.
    int PatchCorners() const { return patchCount_; }

private:
    struct TRun {
        const void* material;
        int first, count;
    };
    void RebuildCorners(const T3DModel& model);
    void RebuildPatches(const T3DModel& model);
    // Draws triangle corners from a buffer in material runs (see DrawFaces).
    void DrawRuns(GLuint buffer, int count, const std::vector<TRun>& runs, TLumarGL& renderer, TLGLDrawModeSet modes);
    // Rewrites the corners of the faces the dirty ranges reach, in place; false when the buffer
    // has to be built anew instead (nothing written then).
    bool UpdateCorners(const T3DModel& model, const TDirtyRanges& dirty);
    // Corners the face puts into the buffer: 0, 3 or 6.
    int FaceCornerCount(const T3DModel& model, int face) const;
    // Whether every vertex of the face (drawn as of the last rebuild) lists it among its faces.
    bool Listed(const T3DModel& model, int face) const;

    const TGLBinding& gl_;
    GLuint vertexBuffer_ = 0, cornerBuffer_ = 0, uvBuffer_ = 0;
    int capacity_ = -1, uvCapacity_ = -1;
    int cornerCount_ = 0;
    bool cornersValid_ = false;
    int lastUploaded_ = 0;
    int lastCorners_ = 0;
    std::vector<TRun> runs_;
    // The spline surface buffer, grouped by material like the faces.
    GLuint patchBuffer_ = 0;
    int patchCount_ = 0;
    bool patchesValid_ = false;
    std::vector<TRun> patchRuns_;
    // Edge and point groups of wire drawing, their indices in one element buffer.
    struct TWireGroup {
        int32_t colour;
        int style;
        bool wide;       // edges: drawn 2 wide; points: drawn over everything
        bool seeThrough; // edges: drawn first through the geometry
        float size;      // points
        size_t first, count;
    };
    struct TWireCache {
        GLuint buffer = 0;
        std::vector<TWireGroup> edges, dots;
    };
    // One cache per way of drawing (viewports may differ in their modes); all dropped when the
    // model changes.
    std::map<uint64_t, TWireCache> wire_;
    void DropWireCaches();
    // Per face, as of the last rebuild: the first corner in the buffer (-1 when not drawn), the
    // corner count and the material.
    std::vector<int> faceFirst_;
    std::vector<uint8_t> faceCorners_;
    std::vector<const void*> faceMaterial_;
    // The faces at each vertex (vertex v's faces are vertexFaces_[vertexStart_[v] .. vertexStart_[v + 1])).
    std::vector<int> vertexStart_, vertexFaces_;
    int builtVertices_ = 0;
    // Scratch of UpdateCorners: faces already taken.
    std::vector<char> taken_;
};
