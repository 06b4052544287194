/*
 * Keeps one model's geometry in OpenGL buffers and draws it as lit triangles, spline surface,
 * polygon outlines or a coloured wire with points. Sync must run before any draw: it sends the
 * changed ranges of the 3D and UV vertex arrays, patches the corner buffer in place or rebuilds
 * it, and drops or rebuilds the wire caches and the surface. Lit triangles are grouped into runs
 * of one material each, in both the corner buffer and the patch buffer, so DrawRuns sets the
 * material once per run. The per-face tables (first corner, corner count, material) and the
 * faces-at-vertex index are what let UpdateCorners rewrite only the affected faces. The wire reads
 * the vertex or UV buffer through element buffers cached per drawing key until the model changes.
 */
#include "render/modeldraw.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "geometry/material.h"
#include "geometry/vecmath.h"
#include "geometry/meshobj.h"
#include "modeling/patchsampling.h"
#include "render/displaymodel.h"

namespace {

// A corner of the lit-face buffer: position, face normal, corner normal, texture coordinate, and
// whether the side starting at this corner is a real side (drawn in line mode) or the diagonal a
// quad was split along.
struct TCornerVertex {
    // Three floats each (the vertex and normal pointers read 3 GL_FLOATs), so Position, FaceNormal
    // and CornerNormal take 36 bytes.
    TVec3 Position, FaceNormal, CornerNormal;
    TTexCoord TexCoord;
    // GL reads the edge flag of a triangle's corner for the side from that corner to the next;
    // false hides that side when polygons are drawn as lines.
    GLboolean EdgeFlag = GL_TRUE;
    uint8_t Padding[3] = {};
};
// 36 bytes of vectors, 8 of the two-float texture coordinate, 1 edge flag and 3 padding give the
// 48-byte stride every pointer call below passes.
static_assert(sizeof(TCornerVertex) == 48);

// With a buffer bound, the GL pointer and element calls take a byte offset into it in place of an
// address; this turns the offset into that argument.
const void* Offset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

bool Bit(TElementFlags f, int bit) { return f.Has(bit); }

} // namespace

// Deletes only the buffers that were generated (a name of 0 means none), then every cached wire
// element buffer.
TModelDrawer::~TModelDrawer() {
    if (vertexBuffer_) gl_.DeleteBuffers(1, &vertexBuffer_);
    if (cornerBuffer_) gl_.DeleteBuffers(1, &cornerBuffer_);
    if (patchBuffer_) gl_.DeleteBuffers(1, &patchBuffer_);
    if (uvBuffer_) gl_.DeleteBuffers(1, &uvBuffer_);
    DropWireCaches();
}

// Each cache holds its own element buffer, so the buffers go before the map is cleared.
void TModelDrawer::DropWireCaches() {
    for (auto& [key, cache] : wire_)
        if (cache.buffer) gl_.DeleteBuffers(1, &cache.buffer);
    wire_.clear();
}

// faces says whether this draw will fill faces; when false, an invalid corner buffer is left for
// DrawFaces to rebuild.
void TModelDrawer::Sync(T3DModel& model, bool faces) {
    // These ranges drive every upload below, the corner patching and the decision to drop the wire
    // caches and resample the surface.
    const TDirtyRanges dirty = model.TakeDirtyRanges();
    const TVertexArray& array = model.Vertices3D();
    lastUploaded_ = 0;
    if (!vertexBuffer_) gl_.GenBuffers(1, &vertexBuffer_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    // The buffer is sized to the array's capacity, not its count, so later partial writes anywhere
    // within that capacity fit without reallocating.
    if (capacity_ != array.Capacity() || dirty.Cleared) {
        // A new array (or a grown one) goes up whole.
        capacity_ = array.Capacity();
        gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacity_) * TVertexArray::kStride, array.Data(), GL_DYNAMIC_DRAW);
        lastUploaded_ = array.Count();
        // The corner buffer copies positions from the vertex array, so a whole new array sends it
        // to a full rebuild rather than a patch.
        cornersValid_ = false;
    } else {
        for (const TIndexRange& r : dirty.Vertices) {
            // Ranges are clipped to the buffer's capacity; e.g. a range 90..120 over a capacity of
            // 100 sends 10 vertices, and an empty or inverted range sends nothing.
            const int end = std::min(r.End, capacity_);
            if (end <= r.Begin) continue;
            gl_.BufferSubData(GL_ARRAY_BUFFER, GLintptr(r.Begin) * TVertexArray::kStride,
                              GLsizeiptr(end - r.Begin) * TVertexArray::kStride, array.Data() + r.Begin);
            // Counted for LastUploadedVertices; only the main array's vertices count, not the UV
            // array's.
            lastUploaded_ += end - r.Begin;
        }
    }
    // The UV layout's points, for drawing in texture space.
    const TVertexArray& uvArray = model.UVVertices();
    if (!uvBuffer_) gl_.GenBuffers(1, &uvBuffer_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, uvBuffer_);
    // The UV buffer follows the same rule: whole on a capacity change or a cleared model, else
    // only its dirty ranges.
    if (uvCapacity_ != uvArray.Capacity() || dirty.Cleared) {
        uvCapacity_ = uvArray.Capacity();
        gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(uvCapacity_) * TVertexArray::kStride, uvArray.Data(), GL_DYNAMIC_DRAW);
    } else {
        for (const TIndexRange& r : dirty.UVVertices) {
            const int end = std::min(r.End, uvCapacity_);
            if (end <= r.Begin) continue;
            gl_.BufferSubData(GL_ARRAY_BUFFER, GLintptr(r.Begin) * TVertexArray::kStride,
                              GLsizeiptr(end - r.Begin) * TVertexArray::kStride, uvArray.Data() + r.Begin);
        }
    }
    gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
    // Reset here and added to by UpdateCorners or set by RebuildCorners, so it reports only what
    // this sync sent.
    lastCorners_ = 0;
    // Patching is tried only on a valid buffer with changed vertices or faces; any refusal marks
    // the buffer invalid so it is rebuilt whole.
    if (cornersValid_ && (!dirty.Vertices.empty() || !dirty.Faces.empty()) && !UpdateCorners(model, dirty))
        cornersValid_ = false;
    // Wire drawing alone never needs the lit-face buffer; it is built when faces are drawn.
    if (faces && !cornersValid_) RebuildCorners(model);
    // Any change may alter edge or point flags, so every cached grouping of the wire is dropped
    // and regathered on the next DrawWire.
    if (!dirty.Empty()) DropWireCaches();
    // The surface follows any change of the model: the samples themselves are cached per patch
    // and only the changed patches are sampled again.
    if (!dirty.Empty() || model.HasSplines() != (patchBuffer_ != 0 && patchesValid_)) patchesValid_ = false;
    if (!patchesValid_) RebuildPatches(model);
}

// Returns how many corners the face takes in the corner buffer: 0 for a face that is deleted,
// hidden, has fewer than three corners or names a vertex outside the 3D array, 6 for a four-corner
// face and 3 otherwise.
int TModelDrawer::FaceCornerCount(const T3DModel& model, int f) const {
    const TFaceRecord& face = model.Face(f);
    if (face.Deleted() || !model.FaceShown(f) || face.CornerCount < 3) return 0;
    const int vertices = model.Vertices3D().Count();
    for (int c = 0; c < face.CornerCount; ++c)
        if (face.Vertices[c] < 0 || face.Vertices[c] >= vertices) return 0;
    return face.CornerCount == 4 ? 6 : 3;
}

namespace {

// Writes the face's corners: each quad as two triangles (0, 1, 2) and (2, 3, 0).
void WriteFaceCorners(const T3DModel& model, int f, TCornerVertex* out) {
    const TFaceRecord& face = model.Face(f);
    const TVertexArray& array = model.Vertices3D();
    const TVec3 normal = model.FaceNormal(f);
    // Writes one corner and advances out; side is the edge flag for the side leaving that corner.
    auto corner = [&](int c, bool side) {
        *out++ = {array[face.Vertices[c]].Position, normal, model.CornerNormal(f, c), CornerTexCoord(face, c),
                  GLboolean(side ? GL_TRUE : GL_FALSE), {}};
    };
    const bool quad = face.CornerCount == 4;
    // In a triangle all three sides are real; in a quad the side from corner 2 back to 0 is the
    // diagonal, so corner 2's flag is false in the first triangle.
    corner(0, true), corner(1, true), corner(2, !quad);
    // The second triangle's sides 2-3 and 3-0 are real; the side from 0 back to 2 is the diagonal
    // again, so corner 0's flag is false.
    if (quad) corner(2, true), corner(3, true), corner(0, false);
}

} // namespace

// Example: faces 0 (3 corners) and 2 (6) of material A and face 1 (3) of B, with A's address
// lower, give runs A at 0 for 9 corners and B at 9 for 3; face 0 starts at 0, face 2 at 3, face 1
// at 9.
void TModelDrawer::RebuildCorners(const T3DModel& model) {
    // Faces grouped by material in runs ordered by the material's address; within a run in face
    // order.
    const int faceCount = model.FaceCount();
    faceFirst_.assign(size_t(faceCount), -1);
    faceCorners_.assign(size_t(faceCount), 0);
    faceMaterial_.assign(size_t(faceCount), nullptr);
    // Keyed by material address, so the map's order is the order of the runs in the buffer.
    std::map<const void*, int> perMaterial;
    {
        const void* lastMaterial = nullptr;
        int* lastCount = nullptr;
        for (int f = 0; f < faceCount; ++f) {
            const int n = FaceCornerCount(model, f);
            faceCorners_[size_t(f)] = uint8_t(n);
            const void* material = model.FaceMaterial(f);
            faceMaterial_[size_t(f)] = material;
            if (n == 0) continue;
            // The counter of the last material is kept, so a stretch of faces with one material
            // needs a single map lookup.
            if (!lastCount || material != lastMaterial) lastMaterial = material, lastCount = &perMaterial[material];
            *lastCount += n;
        }
    }
    runs_.clear();
    int total = 0;
    for (auto& [material, count] : perMaterial) {
        runs_.push_back({material, total, count});
        const int first = total;
        total += count;
        count = first; // from here on: the next free corner of the run
    }
    // Every face's corners are written straight to their place in their material's run, so the
    // buffer is filled in one pass over the faces.
    std::vector<TCornerVertex> all(static_cast<size_t>(total));
    {
        const void* lastMaterial = nullptr;
        int* lastNext = nullptr;
        for (int f = 0; f < faceCount; ++f) {
            const int n = faceCorners_[size_t(f)];
            if (n == 0) continue;
            const void* material = faceMaterial_[size_t(f)];
            if (!lastNext || material != lastMaterial) lastMaterial = material, lastNext = &perMaterial[material];
            faceFirst_[size_t(f)] = *lastNext;
            WriteFaceCorners(model, f, all.data() + *lastNext);
            *lastNext += n;
        }
    }

    // The faces at each vertex, for the partial updates.
    builtVertices_ = model.Vertices3D().Count();
    // A counting sort: each face is counted at entry v + 1 for every corner on vertex v, and the
    // prefix sum then makes entries v to v + 1 the span of vertex v's faces.
    vertexStart_.assign(size_t(builtVertices_) + 1, 0);
    for (int f = 0; f < faceCount; ++f) {
        if (faceCorners_[size_t(f)] == 0) continue;
        const TFaceRecord& face = model.Face(f);
        // Faces that take no corners are left out, so dirty vertices never pull them into an
        // update.
        for (int c = 0; c < face.CornerCount; ++c) ++vertexStart_[size_t(face.Vertices[c]) + 1];
    }
    // Example: vertex counts 2, 0, 3 give starts 0, 2, 2, 5; vertex 2's faces are at 2 to 4.
    for (size_t v = 0; v < size_t(builtVertices_); ++v) vertexStart_[v + 1] += vertexStart_[v];
    vertexFaces_.assign(size_t(vertexStart_.back()), 0);
    {
        // A write cursor per vertex, starting at its span's beginning; a face with a vertex on two
        // corners is listed twice there.
        std::vector<int> next(vertexStart_.begin(), vertexStart_.end() - 1);
        for (int f = 0; f < faceCount; ++f) {
            if (faceCorners_[size_t(f)] == 0) continue;
            const TFaceRecord& face = model.Face(f);
            for (int c = 0; c < face.CornerCount; ++c) vertexFaces_[size_t(next[size_t(face.Vertices[c])]++)] = f;
        }
    }
    // The marks UpdateCorners uses to take each face once; they must be all zero between calls.
    taken_.assign(size_t(faceCount), 0);

    cornerCount_ = total;
    lastCorners_ = total;
    if (!cornerBuffer_) gl_.GenBuffers(1, &cornerBuffer_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, cornerBuffer_);
    gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(all.size() * sizeof(TCornerVertex)), all.data(), GL_DYNAMIC_DRAW);
    gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
    cornersValid_ = true;
}

namespace {

// Model axes (z up) to display axes (y up).
TVec3 DisplayAxes(const TVec3& p) { return {p.x, p.z, -p.y}; }

// The normal UpdateFaceNormal gives a triangle: (c1 - c2) x (c0 - c1), normalised.
TVec3 TriangleNormal(const TVec3& c0, const TVec3& c1, const TVec3& c2) {
    return Normalize(Cross(Subtract(c1, c2), Subtract(c0, c1)));
}

// The corner attributes of a polygon interpolated at a sample: weights per corner.
struct TPatchCornerData {
    TVec3 Normal[4];
    TTexCoord Tex[4];
    int Corners = 0;
    TCornerVertex At(const TVec3& position, const float (&w)[4]) const {
        // The face normal is left empty here; PushTriangle sets it from the triangle's positions.
        TCornerVertex out{position, {}, {}, {}, GL_TRUE, {}};
        for (int c = 0; c < Corners; ++c) {
            out.CornerNormal = Add(out.CornerNormal, ScaleVector(Normal[c], w[c]));
            out.TexCoord.S += Tex[c].S * w[c];
            out.TexCoord.T += Tex[c].T * w[c];
        }
        // The blended normal is not unit length in general, so it is normalised after the weighted
        // sum.
        out.CornerNormal = Normalize(out.CornerNormal);
        return out;
    }
};

// A triangle of a cell; diagonal: its third side (c to a) splits a four-sided cell and is not drawn
// in line mode.
void PushTriangle(std::vector<TCornerVertex>& out, TCornerVertex a, TCornerVertex b, TCornerVertex c,
                  bool diagonal = false) {
    // Every corner of a cell triangle gets that triangle's own normal, so flat shading shows each
    // cell as a facet.
    const TVec3 n = TriangleNormal(a.Position, b.Position, c.Position);
    a.FaceNormal = b.FaceNormal = c.FaceNormal = n;
    a.EdgeFlag = b.EdgeFlag = GL_TRUE;
    // The flag of the third corner governs the side from it back to the first.
    c.EdgeFlag = diagonal ? GL_FALSE : GL_TRUE;
    out.push_back(a), out.push_back(b), out.push_back(c);
}

} // namespace

// Builds the surface from scratch each time; patchesValid_ is set first, so even a model without
// splines or a drawing mesh counts as done and leaves no buffer.
void TModelDrawer::RebuildPatches(const T3DModel& model) {
    patchRuns_.clear();
    patchCount_ = 0;
    patchesValid_ = true;
    TMeshObj* mesh = model.MeshForDrawing();
    if (!model.HasSplines() || !mesh) {
        if (patchBuffer_) gl_.DeleteBuffers(1, &patchBuffer_), patchBuffer_ = 0;
        return;
    }
    // n is the number of segments per patch side; each cell becomes two triangles.
    const TPatchTessellation& samples = TessellatePatches(*mesh, model.DrawSegments());
    const int n = samples.Segments();
    std::map<const void*, std::vector<TCornerVertex>> perMaterial;
    std::vector<TCornerVertex> cell;
    // Patches beyond either the samples or the model's patch slots are not drawn.
    for (int p = 0; p < samples.PatchCount() && p < model.PatchCount(); ++p) {
        const std::span<const TVec3> grid = samples.Samples(p);
        const TPatchSlot& slot = model.Patch(p);
        // The slot's flags are split into two 32-bit halves and joined into one 64-bit set before
        // the skip test.
        if (grid.empty() || slot.Deleted() || IsSkipped(TElementFlags(uint64_t(slot.FlagsHi) << 32 | slot.FlagsLo))) continue;
        const int f = slot.Polygon;
        if (f < 0 || f >= model.FaceCount() || FaceCornerCount(model, f) == 0) continue;
        const TFaceRecord& face = model.Face(f);
        // A patch is drawn only when its polygon has as many corners as the slot has sides and the
        // sample count matches; anything else is skipped rather than read out of range.
        if (face.CornerCount != slot.Sides || int(grid.size()) != PatchSampleCount(slot.Sides, n)) continue;
        TPatchCornerData corners;
        corners.Corners = face.CornerCount;
        for (int c = 0; c < face.CornerCount; ++c) {
            corners.Normal[c] = model.CornerNormal(f, c);
            corners.Tex[c] = CornerTexCoord(face, c);
        }
        // Cells go into their polygon's material list, so the surface too ends up in one run per
        // material.
        std::vector<TCornerVertex>& out = perMaterial[model.FaceMaterial(f)];
        const float step = 1.0f / float(n);
        if (slot.Sides == 4) {
            // Sample k * (n + 1) + m lies at (u, v) = (k / n, m / n); corner 0 is (0, 1), 1 is
            // (1, 1), 2 is (1, 0), 3 is (0, 0), so the polygon's winding runs clockwise in (u, v).
            auto at = [&](int k, int m) {
                const float u = float(k) * step, v = float(m) * step;
                // Bilinear weights that sum to 1; at (u, v) = (0, 1) corner 0 gets all of it, at
                // (1, 0) corner 2.
                const float w[4] = {(1 - u) * v, u * v, u * (1 - v), (1 - u) * (1 - v)};
                return corners.At(DisplayAxes(grid[size_t(k * (n + 1) + m)]), w);
            };
            for (int k = 0; k < n; ++k)
                for (int m = 0; m < n; ++m) {
                    // a and c are opposite corners of the cell, so both triangles close over the
                    // a-c diagonal, which is flagged hidden.
                    const TCornerVertex a = at(k, m), b = at(k, m + 1), c = at(k + 1, m + 1), d = at(k + 1, m);
                    PushTriangle(out, a, b, c, true);
                    PushTriangle(out, c, d, a, true);
                }
        } else {
            // Samples in (k, m) order with k + m <= n: weight v = m / n for corner 0, u = k / n for
            // corner 1 and the rest for corner 2; clockwise in (u, v) like the quads.
            auto index = [&](int k, int m) { return k * (n + 1) - k * (k - 1) / 2 + m; };
            // Row k holds n + 1 - k samples starting at k * (n + 1) - k * (k - 1) / 2; for n = 2
            // the rows start at 0, 3 and 5, six samples in all.
            auto at = [&](int k, int m) {
                const float u = float(k) * step, v = float(m) * step;
                // max keeps rounding from giving corner 2 a small negative weight at the far edge;
                // the fourth weight is unused since Corners is 3.
                const float w[4] = {v, u, std::max(0.0f, 1 - u - v), 0};
                return corners.At(DisplayAxes(grid[size_t(index(k, m))]), w);
            };
            // Row k has n - k upward triangles and n - k - 1 downward ones, n * n triangles in
            // all; for n = 2 that is 4 triangles, 12 corners.
            for (int k = 0; k < n; ++k)
                for (int m = 0; m + k < n; ++m) {
                    PushTriangle(out, at(k, m), at(k, m + 1), at(k + 1, m));
                    // The downward triangle fills the gap between two upward ones; it has no
                    // diagonal, so all its sides show in line mode.
                    if (m + k + 1 < n) PushTriangle(out, at(k + 1, m), at(k, m + 1), at(k + 1, m + 1));
                }
        }
    }
    // Runs are laid end to end in material-address order, the same order RebuildCorners gives the
    // face runs.
    std::vector<TCornerVertex> all;
    for (auto& [material, corners] : perMaterial) {
        patchRuns_.push_back({material, int(all.size()), int(corners.size())});
        all.insert(all.end(), corners.begin(), corners.end());
    }
    patchCount_ = int(all.size());
    if (!patchBuffer_) gl_.GenBuffers(1, &patchBuffer_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, patchBuffer_);
    gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(all.size() * sizeof(TCornerVertex)), all.data(), GL_DYNAMIC_DRAW);
    gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// Draws the spline surface only when the cage is not asked for and the view is not texture space.
void TModelDrawer::DrawPatches(const T3DModel& model, TLumarGL& renderer, TLGLDrawModeSet modes) {
    if (!model.HasSplines() || modes.Has(ldmNoPatch) || modes.Has(ldmUV)) return;
    if (modes.Has(ldmWire) && modes.Has(ldmNoPatchWire)) return;
    // A set with ldmActiveWire but without ldmWire draws no surface here.
    if (modes.Has(ldmActiveWire) && !modes.Has(ldmWire)) return;
    if (modes.Has(ldmWire)) {
        // The surface's cells as lines in the spline-curve style, fogged with depth.
        glEnable(GL_FOG);
        renderer.SetCurrentColor(model.Settings.ObjectColour);
        renderer.SetCurrentPenStyle(model.Settings.LineStyleSpline);
        // The lit, textured modes are taken out so DrawRuns sends no normals, materials or texture
        // coordinates for the wire.
        DrawRuns(patchBuffer_, patchCount_, patchRuns_, renderer, modes - ldmFlat - ldmSmooth - ldmTexture);
        renderer.SetCurrentPenStyle(0);
        glDisable(GL_FOG);
        return;
    }
    DrawRuns(patchBuffer_, patchCount_, patchRuns_, renderer, modes);
}

// Draws each drawable face's sides as lines from the 3D vertex buffer, one draw per colour; a side
// shared by two faces is sent twice.
void TModelDrawer::DrawPolygonOutlines(const T3DModel& model, TLumarGL& renderer, const TLGLModelAttr* placement) {
    const TMeshObj* mesh = model.Mesh();
    if (!mesh || !vertexBuffer_) return;
    const TDisplaySettings& s = model.Settings;
    const std::vector<TElement*>& table = mesh->ElementTable();
    const TPolygnList& polygons = mesh->Polygons();
    // Index pairs grouped by colour, so the colour changes once per group.
    std::map<int32_t, std::vector<GLuint>> lines;
    for (int f = 0; f < model.FaceCount(); ++f) {
        if (FaceCornerCount(model, f) == 0 || !polygons.InRange(f)) continue;
        const TPolygon& polygon = polygons[f];
        if (polygon.Flags.Has(efMirrorImage)) continue; // mirror copies are left out on spline meshes
        const size_t sub = size_t(polygon.ElementIndex);
        // Sub-mesh 0 always keeps the object colour; another sub-mesh keeps it only while its
        // element carries flag bit 4.
        const bool currentPart = sub < table.size() && table[sub] && table[sub]->Flags.Has(4);
        int32_t colour = s.ObjectColour;
        if ((placement && !placement->Editable) || (sub != 0 && !currentPart)) colour = s.UnEditableColour;
        std::vector<GLuint>& out = lines[colour];
        const TFaceRecord& face = model.Face(f);
        // Side c joins corner c to the next, wrapping the last corner back to 0.
        for (int c = 0; c < face.CornerCount; ++c) {
            out.push_back(GLuint(face.Vertices[c]));
            out.push_back(GLuint(face.Vertices[(c + 1) % face.CornerCount]));
        }
    }
    // No element buffer is bound at this point, so glDrawElements below reads its indices from
    // client memory.
    gl_.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, TVertexArray::kStride, Offset(TVertexArray::kPositionOffset));
    renderer.SetCurrentPenStyle(model.WirePenStyle);
    for (auto& [colour, indices] : lines) {
        renderer.SetCurrentColor(colour);
        glDrawElements(GL_LINES, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
    }
    renderer.SetCurrentPenStyle(0);
    glDisableClientState(GL_VERTEX_ARRAY);
    gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// Checks that every corner vertex of the face still lists the face in the index built by
// RebuildCorners; a face that now uses another vertex fails, which forces a rebuild.
bool TModelDrawer::Listed(const T3DModel& model, int f) const {
    if (faceCorners_[size_t(f)] == 0) return true;
    const TFaceRecord& face = model.Face(f);
    for (int c = 0; c < face.CornerCount; ++c) {
        const size_t v = size_t(face.Vertices[c]);
        // The span of vertex v's faces in vertexFaces_.
        const auto begin = vertexFaces_.begin() + vertexStart_[v], end = vertexFaces_.begin() + vertexStart_[v + 1];
        if (std::find(begin, end, f) == end) return false;
    }
    return true;
}

// Rewrites only the corners of faces that changed or touch a changed vertex; false means the
// layout no longer matches and the caller must rebuild the whole buffer.
bool TModelDrawer::UpdateCorners(const T3DModel& model, const TDirtyRanges& dirty) {
    const int faceCount = model.FaceCount();
    // A change in face or vertex count shifts the per-face and per-vertex tables, so nothing can
    // be patched.
    if (dirty.Cleared || faceCount != int(faceFirst_.size()) || model.Vertices3D().Count() != builtVertices_)
        return false;
    // The faces to rewrite: the dirty ones and every face at a dirty vertex (its corners carry the
    // vertex's position). Texture coordinates live in the face records, so dirty UV vertices
    // matter only through the faces rewritten with them. Past a quarter of the faces a rebuild
    // is cheaper.
    const size_t limit = size_t(faceCount) / 4;
    std::vector<int> faces;
    bool tooMany = false;
    auto take = [&](int f) {
        // taken_ keeps a face reached from several dirty vertices from being written twice.
        if (taken_[size_t(f)]) return;
        taken_[size_t(f)] = 1;
        faces.push_back(f);
        // Once over the limit, every loop below stops early.
        tooMany = faces.size() > limit;
    };
    for (const TIndexRange& r : dirty.Faces) {
        for (int f = std::max(r.Begin, 0), end = std::min(r.End, faceCount); f < end && !tooMany; ++f) take(f);
        if (tooMany) break;
    }
    for (const TIndexRange& r : dirty.Vertices) {
        if (tooMany) break;
        for (int v = std::max(r.Begin, 0), end = std::min(r.End, builtVertices_); v < end && !tooMany; ++v)
            for (int k = vertexStart_[size_t(v)]; k < vertexStart_[size_t(v) + 1] && !tooMany; ++k)
                take(vertexFaces_[size_t(k)]);
    }
    // A face keeps its place only if its corner count, material and vertex listing are unchanged;
    // otherwise its corners would land in the wrong run.
    bool sameLayout = !tooMany;
    for (int f : faces) {
        // Every mark is cleared, even after an early stop, keeping taken_ all zero for the next
        // call.
        taken_[size_t(f)] = 0;
        if (sameLayout && (FaceCornerCount(model, f) != faceCorners_[size_t(f)] ||
                           model.FaceMaterial(f) != faceMaterial_[size_t(f)] || !Listed(model, f)))
            sameLayout = false;
    }
    if (!sameLayout) return false;

    // Rewrite in buffer order, one upload per run of adjoining faces.
    std::erase_if(faces, [&](int f) { return faceCorners_[size_t(f)] == 0; });
    // Sorted by first corner so faces lying end to end in the buffer can share one upload.
    std::sort(faces.begin(), faces.end(), [&](int a, int b) { return faceFirst_[size_t(a)] < faceFirst_[size_t(b)]; });
    std::vector<TCornerVertex> corners;
    gl_.BindBuffer(GL_ARRAY_BUFFER, cornerBuffer_);
    // Example: faces at corners 0 (3 corners) and 3 (6) form one upload of 9 corners; a face at 12
    // starts another.
    for (size_t i = 0; i < faces.size();) {
        const int first = faceFirst_[size_t(faces[i])];
        int end = first;
        corners.clear();
        // The run continues only while the next face starts where the last one ended.
        for (; i < faces.size() && faceFirst_[size_t(faces[i])] == end; ++i) {
            const int n = faceCorners_[size_t(faces[i])];
            corners.resize(corners.size() + size_t(n));
            WriteFaceCorners(model, faces[i], corners.data() + corners.size() - size_t(n));
            end += n;
        }
        // The offset is counted in whole TCornerVertex records, 48 bytes each.
        gl_.BufferSubData(GL_ARRAY_BUFFER, GLintptr(first) * GLintptr(sizeof(TCornerVertex)),
                          GLsizeiptr(corners.size() * sizeof(TCornerVertex)), corners.data());
        lastCorners_ += end - first;
    }
    gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

// Draws the lit faces from the corner buffer, rebuilding it first if Sync left it invalid.
void TModelDrawer::DrawFaces(const T3DModel& model, TLumarGL& renderer, TLGLDrawModeSet modes) {
    // A spline mesh shows its surface instead, unless the cage is asked for. In texture space
    // only the layout's wire is drawn.
    if (model.HasSplines() && !modes.Has(ldmNoPatch)) return;
    if (modes.Has(ldmUV)) return;
    // Sync skips the rebuild when only wire was asked for, so a face draw after such a sync builds
    // it here.
    if (!cornersValid_) RebuildCorners(model);
    DrawRuns(cornerBuffer_, cornerCount_, runs_, renderer, modes);
}

// Draws the triangles of each run with the mode's attributes; shared by the face buffer and the
// patch buffer, whose corners have the same layout.
void TModelDrawer::DrawRuns(GLuint buffer, int count, const std::vector<TRun>& runs, TLumarGL& renderer,
                            TLGLDrawModeSet modes) {
    // An empty buffer is not bound or drawn.
    if (count == 0) return;
    const bool lit = modes.Has(ldmFlat) || modes.Has(ldmSmooth);
    gl_.BindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(TCornerVertex), Offset(offsetof(TCornerVertex, Position)));
    // In line mode the diagonals of split quads stay out.
    glEnableClientState(GL_EDGE_FLAG_ARRAY);
    glEdgeFlagPointer(sizeof(TCornerVertex), Offset(offsetof(TCornerVertex, EdgeFlag)));
    if (lit) {
        // Flat shading takes the normal of the last corner of each triangle: with the face normal
        // on every corner, that is the face normal.
        const size_t normal = modes.Has(ldmFlat) ? offsetof(TCornerVertex, FaceNormal) : offsetof(TCornerVertex, CornerNormal);
        // Normals are sent only in lit modes; the wire and hidden-face passes draw without them.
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
    for (const TRun& run : runs) {
        if (textured) {
            const auto* material = static_cast<const TMaterial*>(run.material);
            // A run without a material or without a diffuse picture, or whose texture cannot be
            // made, falls back to the white texture.
            const GLuint texture = material && material->diffusePicture ? renderer.PictureTexture(*material->diffusePicture) : 0;
            glBindTexture(GL_TEXTURE_2D, texture ? texture : renderer.WhiteTexture());
            texture ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
        }
        if (lit) {
            const TGLMaterialValues m = MaterialValues(static_cast<const TMaterial*>(run.material), false);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m.Diffuse.data());
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m.Ambient.data());
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m.Specular.data());
            // Shininess is capped at 128, the largest specular exponent fixed-function GL accepts.
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::min(m.Shininess, 128.0f));
        }
        // run.first and run.count are in corners, three to a triangle.
        glDrawArrays(GL_TRIANGLES, run.first, run.count);
    }
    if (textured) {
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Disabled unconditionally, which is harmless when it was never enabled.
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// Draws the edges and marked points from the vertex buffer, or from the UV buffer in texture
// space, grouped by colour and style.
void TModelDrawer::DrawWire(const T3DModel& model, TLumarGL& renderer, TLGLDrawModeSet modes,
                            const TLGLModelAttr* placement) {
    const TMeshObj* mesh = model.Mesh();
    if (!mesh || !vertexBuffer_) return;
    const TDisplaySettings& s = model.Settings;
    // In texture space (ldmUV) the UV edges and points over the UV layout's array.
    const bool uv = modes.Has(ldmUV);
    // Edges and points index the same array the bound buffer holds.
    const TVertexArray& array = uv ? model.UVVertices() : model.Vertices3D();
    // Active wire alone (without ldmWire) keeps only edges with certain flag bits or a marked end.
    const bool active = modes.Has(ldmActiveWire) && !modes.Has(ldmWire);
    // Spline meshes never show mirror copies in the wire, as in the outlines.
    const bool noMirror = modes.Has(ldmNoMirror) || model.HasSplines();
    // Indices at or above either count are skipped, so neither the buffer nor the point list is
    // read past its end.
    const int vertexCount = std::min(array.Count(), mesh->PointList(uv).Count());
    if (uv && !uvBuffer_) return;

    gl_.BindBuffer(GL_ARRAY_BUFFER, uv ? uvBuffer_ : vertexBuffer_);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, TVertexArray::kStride, Offset(TVertexArray::kPositionOffset));

    // The grouped index lists are kept in an element buffer until the model changes or the
    // drawing asks for something else; a big mesh then costs no gathering per frame.
    const uint64_t key = uint64_t(modes.Bits()) | uint64_t(placement && !placement->Editable) << 16 |
                         uint64_t(renderer.OverwriteSelectedEdges) << 17;
    // The key packs the draw modes into bits 0-15, a non-editable placement into bit 16 and
    // OverwriteSelectedEdges into bit 17; e.g. ldmWire alone on an editable model gives 0x4.
    auto found = wire_.find(key);
    if (found == wire_.end()) {
        // The cache entry is filled once here and reused until Sync drops the caches.
        TWireCache& cache = wire_[key];
        // Edges, grouped by (colour, pen style, wide, see-through highlight).
    using TEdgeKey = std::tuple<int32_t, int, bool, bool>;
    std::map<TEdgeKey, std::vector<GLuint>> edges;
    // Consecutive edges with the same key reuse the last list without a map lookup.
    std::vector<GLuint>* lastList = nullptr;
    TEdgeKey lastKey{};
    const TDynamicEdge& edgeList = mesh->Edges();
    const TPolygnList& polygons = mesh->Polygons();
    const std::vector<TElement*>& table = mesh->ElementTable();
    const TDynamicVecPoint& points = mesh->PointList(uv);
    // A point counts as marked when its flag bit 0 or 2 is set; a marked end affects the edge's
    // colour and the active filter.
    auto marked = [&](int v) { return Bit(points[v].Flags, 0) || Bit(points[v].Flags, 2); };
    for (int e = 0; e < edgeList.Count(); ++e) {
        const TEdge& edge = edgeList[e];
        if (edge.UVEdge != uv) continue;
        // The edge's flags with its sub-mesh's.
        const size_t sub = size_t(edge.ElementIndex);
        // The sub-mesh's flags are merged into the edge's, so a flag on a whole sub-mesh reaches
        // each of its edges.
        const TElementFlags subFlags = sub < table.size() && table[sub] ? table[sub]->Flags : TElementFlags{};
        TElementFlags f = edge.Flags;
        f |= subFlags;
        if (IsSkipped(f) || f.Has(efHidden)) continue;
        if (noMirror && edge.Flags.Has(efMirrorImage)) continue;
        // On a spline mesh the surface stands for the cage's edges, except in the part being edited.
        if (!uv && model.HasSplines() && !modes.Has(ldmNoPatch) && !subFlags.Has(4) && !subFlags.Has(2)) continue;
        // An edge whose end lies outside the drawable vertices is skipped.
        const int p1 = edge.P1(), p2 = edge.P2();
        if (p1 < 0 || p2 < 0 || p1 >= vertexCount || p2 >= vertexCount) continue;
        // An edge with no polygon on either side gets bit 3, which picks the single-line style
        // below.
        if (edge.Polygons[0] < 0 && edge.Polygons[1] < 0) f.Set(3);
        if (!modes.Has(ldmMirrorView))
            for (int side = 0; side < 2; ++side) {
                const int p = edge.Polygons[side];
                if (p < 0 || !polygons.InRange(p)) continue;
                TElementFlags pf = polygons[p].Flags;
                // Each side polygon's flags join the edge's, all but bit 1; the mirror view leaves
                // them out.
                pf.Clear(1);
                f |= pf;
            }
        const bool m1 = marked(p1), m2 = marked(p2);
        if (active && !(f.Has(0) || f.Has(1) || f.Has(2) || f.Has(3) || f.Has(20) || m1 || m2)) continue;
        int32_t colour;
        // The checks run in this order, so a non-editable placement overrides every other colour
        // and bit 2 overrides bit 0.
        if (placement && !placement->Editable) colour = s.UnEditableColour;
        else if (f.Has(2)) colour = s.HoverColour;
        else if (f.Has(0)) colour = s.SelectColour;
        else if (f.Has(efCrease)) colour = s.SharpColour;
        else if (f.Has(20)) colour = s.TempSelectColour;
        else if (f.Has(efMirrorImage)) colour = s.MirrorColour;
        else colour = m1 && m2 ? s.SelectColour : (m1 || m2) ? s.HoverColour : s.ObjectColour;
        int style;
        // Edges with bit 0 or 2 are always drawn solid.
        if (f.Has(2) || f.Has(0)) style = 0;
        else if (f.Has(12)) style = s.LineStyleUnfixed;
        else if (f.Has(3)) style = s.LineStyleSingle;
        else style = s.LineStylePolygon;
        // See-through groups are drawn a second time without depth testing so they show through
        // faces in front.
        const bool seeThrough = colour == s.HoverColour || (colour == s.SelectColour && renderer.OverwriteSelectedEdges);
        const TEdgeKey k{colour, style, f.Has(2), seeThrough};
        if (!lastList || k != lastKey) lastList = &edges[k], lastKey = k;
        lastList->push_back(GLuint(p1));
        lastList->push_back(GLuint(p2));
    }
    // Points, grouped by (colour, size, drawn over everything).
    using TPointKey = std::tuple<int32_t, float, bool>;
    std::map<TPointKey, std::vector<GLuint>> dots;
    // Only points with certain flag bits are drawn; bit 16 counts only outside active-wire
    // drawing.
    for (int v = 0; v < vertexCount; ++v) {
        const TElementFlags f = points[v].Flags;
        if (IsSkipped(f)) continue;
        if (noMirror && f.Has(efMirrorImage)) continue;
        if (!(f.Has(0) || f.Has(2) || f.Has(3) || f.Has(18) || (!active && f.Has(16)))) continue;
        // Locked points are shown only when they carry bit 0 or 2.
        if (f.Has(efLocked) && !(f.Has(0) || f.Has(2))) continue;
        int32_t colour;
        if (f.Has(2)) colour = s.HoverColour;
        else if (f.Has(0)) colour = s.SelectColour;
        else if (f.Has(1)) colour = s.HoverColour;
        else if (f.Has(16)) colour = s.SharpColour;
        else if (f.Has(20) || f.Has(18)) colour = s.TempSelectColour;
        else colour = s.ObjectColour;
        // Points with bit 18 are drawn at twice the setting's size.
        const float size = float(s.PointSize) * (f.Has(18) ? 2 : 1);
        // Points with bit 2 form their own groups, drawn without depth testing.
        dots[{colour, size, f.Has(2)}].push_back(GLuint(v));
    }
        // One element buffer: every edge group, then every point group.
        std::vector<GLuint> all;
        for (auto& [k, indices] : edges) {
            const auto& [colour, style, wide, seeThrough] = k;
            // first and count are in indices, not bytes.
            cache.edges.push_back({colour, style, wide, seeThrough, 0, all.size(), indices.size()});
            all.insert(all.end(), indices.begin(), indices.end());
        }
        for (auto& [k, indices] : dots) {
            const auto& [colour, size, over] = k;
            // The point groups use the same record: style 0, the over-everything flag in the wide
            // field, size in its own field.
            cache.dots.push_back({colour, 0, over, false, size, all.size(), indices.size()});
            all.insert(all.end(), indices.begin(), indices.end());
        }
        gl_.GenBuffers(1, &cache.buffer);
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, cache.buffer);
        // GL_STATIC_DRAW since the buffer is only ever replaced, never written again.
        gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(all.size() * sizeof(GLuint)), all.data(), GL_STATIC_DRAW);
        // Looked up again because operator[] above yields a reference, not the iterator the draw
        // code uses.
        found = wire_.find(key);
    }
    // The buffer is bound again even right after building it, so both paths draw the same way.
    const TWireCache& cache = found->second;
    gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, cache.buffer);
    for (const TWireGroup& g : cache.edges) {
        // Hover and selection colours stay unfogged, so they keep full strength at any depth.
        const bool fogged = g.colour != s.HoverColour && g.colour != s.SelectColour;
        fogged ? glEnable(GL_FOG) : glDisable(GL_FOG);
        renderer.SetCurrentColor(g.colour);
        const void* first = Offset(g.first * sizeof(GLuint));
        // First pass: thin stippled lines one style past the polygon style, with depth testing
        // off; the normal pass follows.
        if (g.seeThrough) {
            renderer.SetCurrentLineSize(1);
            renderer.SetDepthTest(false);
            renderer.SetCurrentPenStyle(s.LineStylePolygon + 1);
            glDrawElements(GL_LINES, GLsizei(g.count), GL_UNSIGNED_INT, first);
            renderer.SetDepthTest(true);
        }
        renderer.SetCurrentPenStyle(g.style);
        renderer.SetCurrentLineSize(g.wide ? 2.0f : 1.0f);
        // The normal pass: the group's style, width 2 for edges with bit 2.
        glDrawElements(GL_LINES, GLsizei(g.count), GL_UNSIGNED_INT, first);
    }
    // Pen, width, depth and fog are reset so the points and whatever is drawn after start from the
    // defaults.
    renderer.SetCurrentPenStyle(0);
    renderer.SetCurrentLineSize(1);
    renderer.SetDepthTest(true);
    glDisable(GL_FOG);
    for (const TWireGroup& g : cache.dots) {
        renderer.SetCurrentColor(g.colour);
        renderer.SetCurrentPointSize(g.size);
        // wide here holds the over-everything flag, so those points skip the depth test.
        renderer.SetDepthTest(!g.wide);
        glDrawElements(GL_POINTS, GLsizei(g.count), GL_UNSIGNED_INT, Offset(g.first * sizeof(GLuint)));
    }
    // The element buffer is unbound so later glDrawElements calls, such as the outline draw, read
    // indices from client memory.
    gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    renderer.SetDepthTest(true);
    glDisableClientState(GL_VERTEX_ARRAY);
    gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
}
