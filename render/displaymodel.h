#pragma once
// The display model of a polygon object: a cache of what the renderer needs to draw the mesh from
// vertex arrays. It keeps the vertex positions already turned to the renderer's axes, per-vertex
// normals, per-corner smoothed normals, packed tangents, one face record per polygon index and one
// patch slot per spline-patch index.
//
// Axes: the model is Z-up, the display arrays are Y-up, so a model point (x, y, z) is stored as
// (x, z, -y). The same turn applies to normals and bounds.
//
// The mesh writes into the cache after every edit, only for the records the edit touched
// (UpdateDisplayModel with a flag mask, or UpdateDisplayModelAt with indices); the first update
// of a new model is always a full one. Every record written, and every record whose derived data
// (normals, tangents, corner normals) changed as a consequence, is remembered as dirty; a renderer
// that keeps the arrays in GPU buffers calls TakeDirtyRanges() before drawing and re-uploads only
// those index ranges. A change of an array's Capacity() means its buffer has to be reallocated.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "geometry/flags.h"
#include "geometry/vec3.h"
#include "modeling/patches.h"

class TElement;
class TMaterial;
class TMeshObj;
class TLumarGLbase;

// A model point in display axes.
constexpr TVec3 ToDisplayAxes(const TVec3& p) { return TVec3{p.x, p.z, -p.y}; }

// A unit vector packed into three bytes: x in bits 16..23, y in 8..15, z in 0..7, each component
// c as (c + 1) / 2 * 255 rounded to the nearest integer (components are clamped to -1..1).
int32_t PackUnitVector(const TVec3& v);

// One display vertex, handed to GL with a stride of 48 bytes (position at offset 36).
struct TDisplayVertex {
    TVec3 Normal;              // average of the face normals around the vertex (not normalised)
    TVec3 BinormalSum;         // scratch of the tangent computation
    int32_t TangentColour = 0; // PackUnitVector of the unit tangent
    int32_t BinormalColour = 0;
    int32_t AdjacentFaces = 0; // number of faces summed into Normal
    TVec3 Position;            // in display axes
};
static_assert(sizeof(TDisplayVertex) == 48);
static_assert(offsetof(TDisplayVertex, BinormalSum) == 12);
static_assert(offsetof(TDisplayVertex, TangentColour) == 24);
static_assert(offsetof(TDisplayVertex, BinormalColour) == 28);
static_assert(offsetof(TDisplayVertex, AdjacentFaces) == 32);
static_assert(offsetof(TDisplayVertex, Position) == 36);

// A growable array of display vertices. When an element does not fit, the capacity grows to 64
// when it is below 64, else by a quarter; new slots are zero.
class TVertexArray {
public:
    static constexpr int kStride = int(sizeof(TDisplayVertex));
    static constexpr int kPositionOffset = int(offsetof(TDisplayVertex, Position));

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    // Appends a copy of the record and answers its index.
    int Append(const TDisplayVertex& v);
    // Makes the array at least n long, appending zeroed records.
    void GrowTo(int n);
    TDisplayVertex& operator[](int i) { return elements_[size_t(i)]; }
    const TDisplayVertex& operator[](int i) const { return elements_[size_t(i)]; }
    const TDisplayVertex* Data() const { return elements_.get(); }
    // Frees the elements (count and capacity 0).
    void Reset();
    // The capacity that follows the given one when an element does not fit.
    static int NextCapacity(int capacity) { return capacity < 64 ? 64 : capacity + capacity / 4; }
    // Grows the capacity, by the rule above, until it holds needed elements, in one allocation.
    void Reserve(int needed);

private:
    int count_ = 0;
    int capacity_ = 0;
    std::unique_ptr<TDisplayVertex[]> elements_;
};

// One face record per polygon index. A new record is all zero but for the deleted mark, so that
// slots not written yet are skipped.
struct TFaceRecord {
    int32_t Flags = int32_t(1u << efDeleted); // low word of the polygon's flags
    int32_t CornerCount = 0;                  // 3 or 4
    int32_t Material = 0;                     // the material's number in the scene, -1 for none
    int32_t Vertices[4] = {0, 0, 0, 0};
    int32_t UVs[4] = {0, 0, 0, 0};            // -1 for a corner without a UV vertex
    float U[4] = {0, 0, 0, 0};
    float V[4] = {0, 0, 0, 0};

    bool Deleted() const { return (uint32_t(Flags) >> efDeleted) & 1u; }
};
static_assert(sizeof(TFaceRecord) == 76);

// The coordinates a corner without a UV vertex gets.
inline constexpr float kDefaultCornerU[4] = {0, 1, 1, 0};
inline constexpr float kDefaultCornerV[4] = {0, 0, 1, 1};

// The texture coordinate sent to GL for a corner of a face: (u, 1 - v), pictures being stored top
// row first.
struct TTexCoord {
    float S = 0, T = 0;
};
inline TTexCoord CornerTexCoord(const TFaceRecord& face, int corner) {
    return TTexCoord{face.U[corner], 1.0f - face.V[corner]};
}

// One slot per patch index: the patch's control net as the patch pass samples it.
struct TPatchSlot {
    uint32_t FlagsLo = 1u << efDeleted;
    uint32_t FlagsHi = 0;
    int32_t Polygon = -1;
    int32_t Sides = 0;
    int32_t Points[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

    bool Deleted() const { return (FlagsLo >> efDeleted) & 1u; }
};
static_assert(sizeof(TPatchSlot) == 80);

// Half-open index range [Begin, End).
struct TIndexRange {
    int Begin = 0, End = 0;
    bool operator==(const TIndexRange&) const = default;
};

// What changed since the last TakeDirtyRanges, per array, as sorted disjoint ranges.
struct TDirtyRanges {
    bool Cleared = false;        // the model was cleared: everything is new
    bool PatchesCleared = false; // every patch slot was dropped; Patches lists the new ones
    std::vector<TIndexRange> Vertices, UVVertices, Faces, Patches;
    bool Empty() const {
        return !Cleared && !PatchesCleared && Vertices.empty() && UVVertices.empty() && Faces.empty() && Patches.empty();
    }
};

// Built-in display materials.
enum TBuiltInMaterial {
    bmDefault,
    bmMirror,
    bmHalfMirror,
    bmActive,
    bmSelect,
    bmTempSelect,
    bmDynamicMesh,
    kBuiltInMaterialCount
};
// The built-in material (created on first use, lives as long as the program). Its render entries
// 0..2 hold the colour on 0..255 like every material's; entries 4..6 hold the specular on 0..1,
// which is what the drawing takes as it is.
const TMaterial& BuiltInMaterial(TBuiltInMaterial which);

// The lighting values one material is drawn with (on 0..1, GL order r, g, b, a).
struct TGLMaterialValues {
    std::array<float, 4> Diffuse{}, Ambient{}, Specular{};
    float Shininess = 1;
};
// Diffuse from render entries 0..2 / 255 (halved when dimmed), ambient from entries 12..14 / 255,
// shininess max(entry 8 * 128, 1), specular (entry 4, entry 4, entry 4, 1). Null: "_DefaultMat_".
TGLMaterialValues MaterialValues(const TMaterial* material, bool dimmed);

// The built-in material a face shows in mirror view, from its own flags and its sub-mesh's; bmDefault
// also stands for "the face's own material" when texturing is on (texture says so).
TBuiltInMaterial MirrorViewMaterial(TElementFlags polygon, TElementFlags subMesh);

// The sum of a point's weights from bones that are selected, kept at 255 at most.
int SelectedBoneWeight(const TMeshObj& mesh, int vertex);
// Blue at weight 0 turning green at 255 (0x00BBGGRR).
constexpr int32_t WeightColour(int weight) {
    return 16711680 - (weight < 0 ? 0 : weight > 255 ? 255 : weight) * 65280;
}

// Settings a model is drawn with, refreshed by the scene list before every draw.
struct TDisplaySettings {
    bool PatchWire = false;
    bool DimUnselected = false;
    bool ScreenDoorUnselected = false;
    bool TextureShade = false;
    int LineStylePolygon = 0, LineStyleUnfixed = 0, LineStyleSingle = 0, LineStyleSpline = 0;
    int PointSize = 4;
    float SmoothingAngle = 60;
    // Colours 0x00BBGGRR.
    int32_t ObjectColour = 0, SharpColour = 0, UnEditableColour = 0, MirrorColour = 0, BackColour = 0,
            HoverColour = 0, SelectColour = 0, TempSelectColour = 0, DynamicMeshColour = 0;
};

// The abstract display model.
class TCustomLGLModel {
public:
    virtual ~TCustomLGLModel() = default;
    // Length of the bounding box's diagonal.
    virtual float GetSize() const = 0;
    virtual TVec3 GetCentre() const = 0;
    virtual void SetRenderer(TLumarGLbase* renderer) { renderer_ = renderer; }
    virtual void DrawBounds(const TElement& /*element*/) {}
    virtual void Draw(uint32_t /*modes*/, const TElement* /*placement*/, intptr_t /*argument*/) {}
    virtual void DrawForHitTest(int first, int last) = 0;
    // Face index of a hit-test name, -1 when it is not one of the last DrawForHitTest.
    virtual int HitFace(int name) const = 0;
    virtual void AttatchVertexArray(bool uv) = 0;

    TLumarGLbase* Renderer() const { return renderer_; }
    // True until the first full update.
    bool UpdatePending = true;

protected:
    TLumarGLbase* renderer_ = nullptr;
};

// A display model with a hook that draws.
class TPrimitiveGLModel : public TCustomLGLModel {
public:
    using TDrawHook = void (*)(void* data, uint32_t modes, intptr_t argument);
    void SetDrawHook(TDrawHook hook, void* data) {
        hook_ = hook;
        hookData_ = data;
    }
    void Draw(uint32_t modes, const TElement* placement, intptr_t argument) override;
    void DrawForHitTest(int, int) override {}

protected:
    TDrawHook hook_ = nullptr;
    void* hookData_ = nullptr;
};

// The records an edit changed, by index (out-of-range and deleted indices are allowed; they are
// written as deleted or left out).
struct TDisplayChanges {
    std::span<const int> Vertices = {};
    std::span<const int> UVVertices = {};
    std::span<const int> Polygons = {};
    std::span<const int> Patches = {};
};

// The display model of one polygon object.
class T3DModel : public TPrimitiveGLModel, public IPatchSink {
public:
    static constexpr int kMaxSegments = 32;

    T3DModel();
    ~T3DModel() override;

    // Mesh side: writes the records that take part into the cache and recomputes what depends on
    // them. A record takes part when it is not a mirror copy (bits 15 and 17; a copy is written as
    // the partner of the record it copies), not in the skip set and, with a non-zero
    // mask, carries a flag of the mask (low mask against the low word, high against the high one).
    // A polygon of the mask that is hidden or deleted is written too, so that its slot stops being
    // drawn. The first update of a model is always a full one.
    void UpdateDisplayModel(TMeshObj& mesh, bool patches = true, uint32_t lowMask = 0, uint32_t highMask = 0);
    // The same for records given by index.
    void UpdateDisplayModelAt(TMeshObj& mesh, const TDisplayChanges& changes);

    // Filling.
    void SetHasSplines(bool on) { hasSplines_ = on; }
    void SetSegments(int n) { segments_ = n; }
    // Grows the array with zeroed records up to the index and writes the position; the normal and
    // packed colours already in the slot stay.
    void SetVertex(int index, const TVec3& displayPosition);
    void SetUVVertex(int index, const TVec3& displayPosition);
    void SetVertexNormal(int index, const TVec3& normal);
    // Grows the face list with deleted records up to the index and copies the record.
    void SetFace(int index, const TFaceRecord& face);
    void SetPatch(int patch, const TPatchNet& net) override;
    void ClearPatchSlots();
    // Frees every face record and patch slot and every array.
    void Clear();
    // Tangents are computed only while shader drawing wants them.
    void SetTangentsEnabled(bool on) { tangents_ = on; }
    bool TangentsEnabled() const { return tangents_; }

    // Reading.
    const TVertexArray& Vertices3D() const { return array3D_; }
    const TVertexArray& UVVertices() const { return arrayUV_; }
    const TVertexArray& CurrentArray() const { return *current_; }
    int FaceCount() const { return int(faces_.size()); }
    const TFaceRecord& Face(int i) const { return faces_[size_t(i)]; }
    // The material the face is drawn with (null for none or not valid: "_DefaultMat_").
    const TMaterial* FaceMaterial(int i) const { return faceMaterials_[size_t(i)]; }
    // Unit face normal in display axes, zero for a degenerate or deleted face.
    TVec3 FaceNormal(int i) const { return faceNormals_[size_t(i)]; }
    // Smoothed normal of the corner in display axes.
    TVec3 CornerNormal(int face, int corner) const { return cornerNormals_[size_t(face)][size_t(corner)]; }
    // False for faces the normals leave out (deleted, hidden, in a hidden sub-mesh).
    bool FaceShown(int i) const { return faceShown_[size_t(i)] != 0; }
    int PatchCount() const { return int(patches_.size()); }
    const TPatchSlot& Patch(int i) const { return patches_[size_t(i)]; }
    bool HasSplines() const { return hasSplines_; }
    int Segments() const { return segments_; }
    // The segments drawn per patch side: 1..32.
    int DrawSegments() const { return segments_ < 1 ? 1 : segments_ > kMaxSegments ? kMaxSegments : segments_; }
    // Bounds in display axes over the live vertices (zero box when there is none).
    TVec3 BoundsMin() const;
    TVec3 BoundsMax() const;
    float GetSize() const override;
    TVec3 GetCentre() const override;
    // What changed since the last call; empties the record.
    TDirtyRanges TakeDirtyRanges();

    // Drawing state that is pure data.
    void DrawForHitTest(int first, int last) override;
    int HitFace(int name) const override;
    void AttatchVertexArray(bool uv) override { current_ = uv ? &arrayUV_ : &array3D_; }
    int HitGroupSize() const { return hitGroupSize_; }
    int HitFirstName() const { return hitFirst_; }
    int HitLastName() const { return hitLast_; }
    int HitFaceIndex = -1;
    int32_t WireColour = 0;
    uint8_t WirePenStyle = 0;
    TDisplaySettings Settings;
    // The mesh last written from (its lists are read while drawing).
    const TMeshObj* Mesh() const { return mesh_; }
    // The same mesh for the drawing caches that bring its derived data (patch samples) up to date.
    TMeshObj* MeshForDrawing() const { return mesh_; }

private:
    class TDirtySet {
    public:
        void Mark(int i);
        std::vector<TIndexRange> Take();
        void Reset();

    private:
        std::vector<int> list_;
        std::vector<char> marked_;
    };

    // Shared by both update entry points: writes vertices, UV vertices and polygons (partners
    // included), then recomputes normals and tangents around them.
    // Answers the polygons written, sorted.
    std::vector<int> Apply(TMeshObj& mesh, std::span<const int> vertices, std::span<const int> uvVertices,
               std::span<const int> polygons, bool all);
    void WritePolygon(const TMeshObj& mesh, int index);
    void Link(int face, bool link);
    void RecomputeAround(std::vector<int>& vertices, std::vector<int>& faces);
    void ComputeFaceNormal(int face);
    void ComputeVertexNormal(int vertex);
    void ComputeCornerNormals(int face);
    // Every face, vertex and corner normal (after a full update).
    void RecomputeAll();
    void ComputeTangents(int vertex);
    void RemoveFromList(std::vector<int>& list, int value);

    TVertexArray array3D_, arrayUV_;
    const TVertexArray* current_ = &array3D_;
    std::vector<TFaceRecord> faces_;
    std::vector<const TMaterial*> faceMaterials_;
    std::vector<TVec3> faceNormals_;
    std::vector<std::array<TVec3, 4>> cornerNormals_;
    std::vector<char> faceShown_;
    std::vector<std::vector<int>> vertexFaces_; // live faces at each vertex, each listed once
    std::vector<std::vector<int>> uvFaces_;     // live faces at each UV vertex
    std::vector<TPatchSlot> patches_;
    TDirtySet dirtyVertices_, dirtyUV_, dirtyFaces_, dirtyPatches_;
    std::vector<int> unlinkedVertices_; // vertices a rewritten face left, normals pending
    bool cleared_ = false;
    bool patchesCleared_ = false;
    bool hasSplines_ = false;
    bool tangents_ = false;
    int segments_ = 4;
    float normalsAngle_ = 60; // the smoothing angle the corner normals were computed with
    int hitGroupSize_ = 1, hitFirst_ = 0, hitLast_ = -1;
    TMeshObj* mesh_ = nullptr;
    mutable bool boundsValid_ = false;
    mutable TVec3 boundsMin_, boundsMax_;
    void UpdateBounds() const;
};
