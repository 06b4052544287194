#pragma once
// Draws a T3DModel from buffer objects. The display array goes into one vertex buffer, uploaded
// whole the first time (and whenever the array's capacity changes) and afterwards only in the
// ranges the model reports dirty. The lit faces go through a second buffer of triangle corners
// (position, face normal, corner normal, texture coordinate), rebuilt from the face records when they changed. Edge
// and point indices are gathered from the mesh's records on every draw, grouped by colour, style
// and width, so that each group is one draw call.

#include <cstdint>
#include <vector>

#include "render/glbinding.h"
#include "render/lumargl.h"

class T3DModel;

class TModelDrawer {
public:
    explicit TModelDrawer(const TGLBinding& gl) : gl_(gl) {}
    // Deletes the buffers; the context they were made in must be current.
    ~TModelDrawer();
    TModelDrawer(const TModelDrawer&) = delete;
    TModelDrawer& operator=(const TModelDrawer&) = delete;

    // Brings the buffers up to date with the model.
    void Sync(T3DModel& model);
    // Filled faces: lit with face normals (ldmFlat) or corner normals (ldmSmooth), or unlit in the
    // current colour (ldmHidden). Lit faces with ldmTexture show their material's diffuse picture
    // modulated by the lit colour. The renderer has set shading, lighting and depth state.
    void DrawFaces(const T3DModel& model, TLumarGL& renderer, TLGLDrawModeSet modes);
    // Edges and points (ldmWire or ldmActiveWire).
    void DrawWire(const T3DModel& model, TLumarGL& renderer, TLGLDrawModeSet modes, const TLGLModelAttr* placement);

    // What the last Sync uploaded, in display vertices (for tests of the partial upload).
    int LastUploadedVertices() const { return lastUploaded_; }

private:
    struct TRun {
        const void* material;
        int first, count;
    };
    void RebuildCorners(const T3DModel& model);

    const TGLBinding& gl_;
    GLuint vertexBuffer_ = 0, cornerBuffer_ = 0;
    int capacity_ = -1;
    int cornerCount_ = 0;
    bool cornersValid_ = false;
    int lastUploaded_ = 0;
    std::vector<TRun> runs_;
};
