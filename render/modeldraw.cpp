#include "render/modeldraw.h"

#include <map>
#include <tuple>

#include "geometry/material.h"
#include "geometry/meshobj.h"
#include "render/displaymodel.h"

namespace {

// A corner of the lit-face buffer: position, face normal, corner normal, texture coordinate.
struct TCornerVertex {
    TVec3 Position, FaceNormal, CornerNormal;
    TTexCoord TexCoord;
};
static_assert(sizeof(TCornerVertex) == 44);

const void* Offset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

bool Bit(TElementFlags f, int bit) { return f.Has(bit); }

} // namespace

TModelDrawer::~TModelDrawer() {
    if (vertexBuffer_) gl_.DeleteBuffers(1, &vertexBuffer_);
    if (cornerBuffer_) gl_.DeleteBuffers(1, &cornerBuffer_);
}

void TModelDrawer::Sync(T3DModel& model) {
    const TDirtyRanges dirty = model.TakeDirtyRanges();
    const TVertexArray& array = model.Vertices3D();
    lastUploaded_ = 0;
    if (!vertexBuffer_) gl_.GenBuffers(1, &vertexBuffer_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    if (capacity_ != array.Capacity() || dirty.Cleared) {
        // A new array (or a grown one) goes up whole.
        capacity_ = array.Capacity();
        gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacity_) * TVertexArray::kStride, array.Data(), GL_DYNAMIC_DRAW);
        lastUploaded_ = array.Count();
        cornersValid_ = false;
    } else {
        for (const TIndexRange& r : dirty.Vertices) {
            const int end = std::min(r.End, capacity_);
            if (end <= r.Begin) continue;
            gl_.BufferSubData(GL_ARRAY_BUFFER, GLintptr(r.Begin) * TVertexArray::kStride,
                              GLsizeiptr(end - r.Begin) * TVertexArray::kStride, array.Data() + r.Begin);
            lastUploaded_ += end - r.Begin;
        }
    }
    gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
    if (!dirty.Vertices.empty() || !dirty.Faces.empty()) cornersValid_ = false;
    if (!cornersValid_) RebuildCorners(model);
}

void TModelDrawer::RebuildCorners(const T3DModel& model) {
    // Faces grouped by material, each quad as two triangles (0, 1, 2) and (2, 3, 0).
    std::map<const void*, std::vector<TCornerVertex>> byMaterial;
    const TVertexArray& array = model.Vertices3D();
    for (int f = 0; f < model.FaceCount(); ++f) {
        const TFaceRecord& face = model.Face(f);
        if (face.Deleted() || !model.FaceShown(f) || face.CornerCount < 3) continue;
        bool valid = true;
        for (int c = 0; c < face.CornerCount; ++c) valid = valid && face.Vertices[c] >= 0 && face.Vertices[c] < array.Count();
        if (!valid) continue;
        std::vector<TCornerVertex>& out = byMaterial[model.FaceMaterial(f)];
        auto corner = [&](int c) {
            out.push_back({array[face.Vertices[c]].Position, model.FaceNormal(f), model.CornerNormal(f, c),
                           CornerTexCoord(face, c)});
        };
        corner(0), corner(1), corner(2);
        if (face.CornerCount == 4) corner(2), corner(3), corner(0);
    }
    std::vector<TCornerVertex> all;
    runs_.clear();
    for (auto& [material, corners] : byMaterial) {
        runs_.push_back({material, int(all.size()), int(corners.size())});
        all.insert(all.end(), corners.begin(), corners.end());
    }
    cornerCount_ = int(all.size());
    if (!cornerBuffer_) gl_.GenBuffers(1, &cornerBuffer_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, cornerBuffer_);
    gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(all.size() * sizeof(TCornerVertex)), all.data(), GL_DYNAMIC_DRAW);
    gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
    cornersValid_ = true;
}

void TModelDrawer::DrawFaces(const T3DModel&, TLumarGL& renderer, TLGLDrawModeSet modes) {
    if (cornerCount_ == 0) return;
    const bool lit = modes.Has(ldmFlat) || modes.Has(ldmSmooth);
    gl_.BindBuffer(GL_ARRAY_BUFFER, cornerBuffer_);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(TCornerVertex), Offset(offsetof(TCornerVertex, Position)));
    if (lit) {
        // Flat shading takes the normal of the last corner of each triangle: with the face normal
        // on every corner, that is the face normal.
        const size_t normal = modes.Has(ldmFlat) ? offsetof(TCornerVertex, FaceNormal) : offsetof(TCornerVertex, CornerNormal);
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, sizeof(TCornerVertex), Offset(normal));
    }
    // Textured faces modulate the lit colour with their material's diffuse picture; the others get
    // the white texture with texturing off.
    const bool textured = lit && modes.Has(ldmTexture);
    if (textured) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(TCornerVertex), Offset(offsetof(TCornerVertex, TexCoord)));
    }
    for (const TRun& run : runs_) {
        if (textured) {
            const auto* material = static_cast<const TMaterial*>(run.material);
            const GLuint texture = material && material->diffusePicture ? renderer.PictureTexture(*material->diffusePicture) : 0;
            glBindTexture(GL_TEXTURE_2D, texture ? texture : renderer.WhiteTexture());
            texture ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
        }
        if (lit) {
            const TGLMaterialValues m = MaterialValues(static_cast<const TMaterial*>(run.material), false);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m.Diffuse.data());
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m.Ambient.data());
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m.Specular.data());
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::min(m.Shininess, 128.0f));
        }
        glDrawArrays(GL_TRIANGLES, run.first, run.count);
    }
    if (textured) {
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
}

void TModelDrawer::DrawWire(const T3DModel& model, TLumarGL& renderer, TLGLDrawModeSet modes,
                            const TLGLModelAttr* placement) {
    const TMeshObj* mesh = model.Mesh();
    if (!mesh || !vertexBuffer_) return;
    const TDisplaySettings& s = model.Settings;
    const TVertexArray& array = model.Vertices3D();
    const bool active = modes.Has(ldmActiveWire) && !modes.Has(ldmWire);
    const bool noMirror = modes.Has(ldmNoMirror) || model.HasSplines();
    const int vertexCount = std::min(array.Count(), mesh->Vertices().Count());

    gl_.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, TVertexArray::kStride, Offset(TVertexArray::kPositionOffset));

    // Edges, grouped by (colour, pen style, wide, see-through highlight).
    using TEdgeKey = std::tuple<int32_t, int, bool, bool>;
    std::map<TEdgeKey, std::vector<GLuint>> edges;
    const TDynamicEdge& edgeList = mesh->Edges();
    const TPolygnList& polygons = mesh->Polygons();
    const TDynamicVecPoint& points = mesh->Vertices();
    auto marked = [&](int v) { return Bit(points[v].Flags, 0) || Bit(points[v].Flags, 2); };
    for (int e = 0; e < edgeList.Count(); ++e) {
        const TEdge& edge = edgeList[e];
        if (edge.UVEdge) continue;
        if (IsSkipped(edge.Flags) || edge.Flags.Has(efHidden)) continue;
        if (noMirror && edge.Flags.Has(efMirrorImage)) continue;
        const int p1 = edge.P1(), p2 = edge.P2();
        if (p1 < 0 || p2 < 0 || p1 >= vertexCount || p2 >= vertexCount) continue;
        TElementFlags f = edge.Flags;
        if (edge.Polygons[0] < 0 && edge.Polygons[1] < 0) f.Set(3);
        if (!modes.Has(ldmMirrorView))
            for (int side = 0; side < 2; ++side) {
                const int p = edge.Polygons[side];
                if (p < 0 || !polygons.InRange(p)) continue;
                TElementFlags pf = polygons[p].Flags;
                pf.Clear(1);
                f |= pf;
            }
        const bool m1 = marked(p1), m2 = marked(p2);
        if (active && !(f.Has(0) || f.Has(1) || f.Has(2) || f.Has(3) || f.Has(20) || m1 || m2)) continue;
        int32_t colour;
        if (placement && !placement->Editable) colour = s.UnEditableColour;
        else if (f.Has(2)) colour = s.HoverColour;
        else if (f.Has(0)) colour = s.SelectColour;
        else if (f.Has(efCrease)) colour = s.SharpColour;
        else if (f.Has(20)) colour = s.TempSelectColour;
        else if (f.Has(efMirrorImage)) colour = s.MirrorColour;
        else colour = m1 && m2 ? s.SelectColour : (m1 || m2) ? s.HoverColour : s.ObjectColour;
        int style;
        if (f.Has(2) || f.Has(0)) style = 0;
        else if (f.Has(12)) style = s.LineStyleUnfixed;
        else if (f.Has(3)) style = s.LineStyleSingle;
        else style = s.LineStylePolygon;
        const bool seeThrough = colour == s.HoverColour || (colour == s.SelectColour && renderer.OverwriteSelectedEdges);
        auto& list = edges[{colour, style, f.Has(2), seeThrough}];
        list.push_back(GLuint(p1));
        list.push_back(GLuint(p2));
    }
    for (auto& [key, indices] : edges) {
        const auto& [colour, style, wide, seeThrough] = key;
        const bool fogged = colour != s.HoverColour && colour != s.SelectColour;
        fogged ? glEnable(GL_FOG) : glDisable(GL_FOG);
        renderer.SetCurrentColor(colour);
        if (seeThrough) {
            renderer.SetCurrentLineSize(1);
            renderer.SetDepthTest(false);
            renderer.SetCurrentPenStyle(s.LineStylePolygon + 1);
            glDrawElements(GL_LINES, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
            renderer.SetDepthTest(true);
        }
        renderer.SetCurrentPenStyle(style);
        renderer.SetCurrentLineSize(wide ? 2.0f : 1.0f);
        glDrawElements(GL_LINES, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
    }
    renderer.SetCurrentPenStyle(0);
    renderer.SetCurrentLineSize(1);
    renderer.SetDepthTest(true);
    glDisable(GL_FOG);

    // Points, grouped by (colour, size, drawn over everything).
    using TPointKey = std::tuple<int32_t, float, bool>;
    std::map<TPointKey, std::vector<GLuint>> dots;
    for (int v = 0; v < vertexCount; ++v) {
        const TElementFlags f = points[v].Flags;
        if (IsSkipped(f)) continue;
        if (noMirror && f.Has(efMirrorImage)) continue;
        if (!(f.Has(0) || f.Has(2) || f.Has(3) || f.Has(18) || (!active && f.Has(16)))) continue;
        if (f.Has(efLocked) && !(f.Has(0) || f.Has(2))) continue;
        int32_t colour;
        if (f.Has(2)) colour = s.HoverColour;
        else if (f.Has(0)) colour = s.SelectColour;
        else if (f.Has(1)) colour = s.HoverColour;
        else if (f.Has(16)) colour = s.SharpColour;
        else if (f.Has(20) || f.Has(18)) colour = s.TempSelectColour;
        else colour = s.ObjectColour;
        const float size = float(s.PointSize) * (f.Has(18) ? 2 : 1);
        dots[{colour, size, f.Has(2)}].push_back(GLuint(v));
    }
    for (auto& [key, indices] : dots) {
        const auto& [colour, size, over] = key;
        renderer.SetCurrentColor(colour);
        renderer.SetCurrentPointSize(size);
        renderer.SetDepthTest(!over);
        glDrawElements(GL_POINTS, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
    }
    renderer.SetDepthTest(true);
    glDisableClientState(GL_VERTEX_ARRAY);
    gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
}
