/*
 * Turns a mesh into display arrays: a vertex array of positions, normals and packed tangent
 * colours, per-face records with materials and corner normals, and patch slots, together with face
 * lists per vertex and per UV vertex. UpdateDisplayModel and UpdateDisplayModelAt pick the
 * vertices, UV vertices and polygons to refresh. Apply writes them with their mirror partners,
 * then recomputes only the normals and tangents they affect. Every write marks its index in a
 * dirty set, and TakeDirtyRanges hands over sorted index ranges to upload. The built-in materials
 * and the material values for drawing come from here too.
 */
#include "render/displaymodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "geometry/delegate.h"
#include "geometry/material.h"
#include "geometry/meshobj.h"
#include "geometry/vecmath.h"
#include "modeling/normals.h"

// ---------------------------------------------------------------------------------------------
// Packing and the vertex array.

int32_t PackUnitVector(const TVec3& v) {
    // Each component is clamped to -1..1 and mapped to 0..255. For example, (1, 0, -1) gives 255,
    // 128 (127.5 rounds up) and 0, packed as 0xFF8000 with x in the high byte.
    auto byte = [](float c) {
        const float clamped = std::clamp(c, -1.0f, 1.0f);
        return int32_t(std::lround((double(clamped) + 1.0) / 2.0 * 255.0));
    };
    return (byte(v.x) << 16) | (byte(v.y) << 8) | byte(v.z);
}

void TVertexArray::Reserve(int needed) {
    if (needed <= capacity_) return;
    int capacity = capacity_;
    while (capacity < needed) capacity = NextCapacity(capacity);
    auto grown = std::make_unique<TDisplayVertex[]>(size_t(capacity)); // value-initialised: zero
    if (count_ > 0) std::memcpy(static_cast<void*>(grown.get()), elements_.get(), size_t(count_) * sizeof(TDisplayVertex));
    elements_ = std::move(grown);
    capacity_ = capacity;
}

int TVertexArray::Append(const TDisplayVertex& v) {
    Reserve(count_ + 1);
    elements_[size_t(count_)] = v;
    return count_++;
}

void TVertexArray::GrowTo(int n) {
    if (n <= count_) return;
    Reserve(n);
    // The new slots between the old count and n become default vertices.
    for (int i = count_; i < n; ++i) elements_[size_t(i)] = TDisplayVertex{};
    count_ = n;
}

void TVertexArray::Reset() {
    elements_.reset();
    count_ = capacity_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Materials and point colours.

namespace {

struct TBuiltInEntry {
    std::string_view Name;
    int Colour[3];   // red, green, blue
    int Render[3];   // render entries 0..2, 0..255
    int Specular[3]; // render entries 4..6 as the colour table gives them, 0..255
};

constexpr TBuiltInEntry kBuiltIns[kBuiltInMaterialCount] = {
    {kDefaultMatName, {146, 238, 186}, {146, 238, 186}, {0, 0, 0}},
    {kMirrorMatName, {96, 96, 64}, {112, 96, 80}, {0, 0, 0}},
    {kHalfMirrorMatName, {144, 144, 128}, {144, 144, 192}, {0, 0, 0}},
    {kActiveMatName, {0, 255, 255}, {0, 255, 255}, {0, 128, 128}},
    {kSelectMatName, {239, 0, 0}, {239, 0, 0}, {128, 0, 0}},
    {kTempSelectMatName, {239, 128, 0}, {239, 128, 0}, {128, 0, 0}},
    {kDynamicMeshMatName, {128, 240, 0}, {128, 240, 0}, {128, 0, 0}},
};

} // namespace

const TMaterial& BuiltInMaterial(TBuiltInMaterial which) {
    // Built once, on the first call, and kept for the program's life; this array owns the
    // materials.
    static const auto materials = [] {
        std::array<std::unique_ptr<TMaterial>, kBuiltInMaterialCount> made;
        for (int i = 0; i < kBuiltInMaterialCount; ++i) {
            const TBuiltInEntry& e = kBuiltIns[i];
            auto m = TMaterial::NewRoot(std::string(e.Name));
            // Red sits in the low byte: the default entry gives 146 | 238 << 8 | 186 << 16.
            m->colour = e.Colour[0] | (e.Colour[1] << 8) | (e.Colour[2] << 16);
            for (int k = 0; k < 3; ++k) {
                m->renderData[size_t(rdColour + k)] = float(e.Render[k]);
                // The drawing takes specular on 0..1, as ordinary materials keep it.
                m->renderData[size_t(rdSpecular + k)] = float(e.Specular[k]) / 255.0f;
            }
            made[size_t(i)] = std::move(m);
        }
        return made;
    }();
    // An out-of-range value falls back to the default material.
    const int index = which >= 0 && which < kBuiltInMaterialCount ? int(which) : int(bmDefault);
    return *materials[size_t(index)];
}

TGLMaterialValues MaterialValues(const TMaterial* material, bool dimmed) {
    // A polygon without a material draws with the default built-in one.
    const TMaterial& m = material ? *material : BuiltInMaterial(bmDefault);
    const auto& rd = m.renderData;
    TGLMaterialValues out;
    // Colour entries are on 0..255, and dimming halves the diffuse part, so 238 gives about 0.93,
    // or 0.47 dimmed.
    const float diffuseScale = dimmed ? 0.5f / 255.0f : 1.0f / 255.0f;
    for (int k = 0; k < 3; ++k) {
        out.Diffuse[size_t(k)] = rd[size_t(rdColour + k)] * diffuseScale;
        out.Ambient[size_t(k)] = rd[size_t(rdAmbient + k)] / 255.0f;
        out.Specular[size_t(k)] = rd[size_t(rdSpecular)];
    }
    out.Diffuse[3] = out.Ambient[3] = out.Specular[3] = 1.0f;
    // The shininess entry is scaled by 128 and never goes below 1: 0.25 gives 32, and 0 gives 1.
    out.Shininess = std::max(rd[size_t(rdShininess)] * 128.0f, 1.0f);
    return out;
}

TBuiltInMaterial MirrorViewMaterial(TElementFlags polygon, TElementFlags subMesh) {
    // The checks run in priority order, so an inheriting polygon or sub-mesh shows as active even
    // when selected.
    if (polygon.Has(efInherit) || subMesh.Has(efInherit)) return bmActive;
    if (polygon.Has(efSelected)) return bmSelect;
    if (polygon.Has(20)) return bmTempSelect;
    if (polygon.Has(15)) return bmHalfMirror;
    if (polygon.Has(efMirrorImage)) return bmMirror;
    return bmDefault;
}

int SelectedBoneWeight(const TMeshObj& mesh, int vertex) {
    const TVertexSkin* skin = mesh.Vertices().FindSkin(vertex);
    if (!skin) return 0;
    int sum = 0;
    // A skin has up to four deformers, and only the selected ones count.
    for (int k = 0; k < 4; ++k) {
        const TDeformElement* d = skin->Deformers[k];
        if (d && d->Flags.Has(efSelected)) sum += skin->DeformerWeights[k];
    }
    // Several selected bones can add up past 255; the colour saturates at full green.
    return std::min(sum, 255);
}

// ---------------------------------------------------------------------------------------------
// Display model classes.

void TPrimitiveGLModel::Draw(uint32_t modes, const TElement*, intptr_t argument) {
    // Drawing is left entirely to the installed hook, with its own data pointer; the element
    // argument is not used.
    if (hook_) hook_(hookData_, modes, argument);
}

void T3DModel::TDirtySet::Mark(int i) {
    if (i < 0) return;
    // The mark table grows to at least double its size, so marking rising indices one by one stays
    // cheap.
    if (size_t(i) >= marked_.size()) marked_.resize(std::max(size_t(i) + 1, marked_.size() * 2), 0);
    // An index already marked is listed only once, however often it is marked.
    if (marked_[size_t(i)]) return;
    marked_[size_t(i)] = 1;
    list_.push_back(i);
}

std::vector<TIndexRange> T3DModel::TDirtySet::Take() {
    // Marks 5, 3, 4 and 9 become the half-open ranges [3, 6) and [9, 10); the marks are cleared
    // for the next round.
    if (!std::is_sorted(list_.begin(), list_.end())) std::sort(list_.begin(), list_.end());
    std::vector<TIndexRange> ranges;
    for (int i : list_) {
        marked_[size_t(i)] = 0;
        if (!ranges.empty() && ranges.back().End == i) ++ranges.back().End;
        else ranges.push_back(TIndexRange{i, i + 1});
    }
    list_.clear();
    return ranges;
}

void T3DModel::TDirtySet::Reset() {
    list_.clear();
    marked_.clear();
}

T3DModel::T3DModel() = default;
T3DModel::~T3DModel() = default;

void T3DModel::SetVertex(int index, const TVec3& displayPosition) {
    if (index < 0) return;
    array3D_.GrowTo(index + 1);
    // Every display vertex gets a face list, so later passes can index the lists by vertex without
    // checks.
    if (vertexFaces_.size() < size_t(array3D_.Count())) vertexFaces_.resize(size_t(array3D_.Count()));
    TDisplayVertex& v = array3D_[index];
    v.Position = displayPosition;
    // The binormal sum is reset here; only ComputeTangents fills it.
    v.BinormalSum = TVec3{};
    // Bounds are recomputed lazily on the next query.
    boundsValid_ = false;
    dirtyVertices_.Mark(index);
}

void T3DModel::SetUVVertex(int index, const TVec3& displayPosition) {
    if (index < 0) return;
    arrayUV_.GrowTo(index + 1);
    if (uvFaces_.size() < size_t(arrayUV_.Count())) uvFaces_.resize(size_t(arrayUV_.Count()));
    arrayUV_[index].Position = displayPosition;
    dirtyUV_.Mark(index);
}

void T3DModel::SetVertexNormal(int index, const TVec3& normal) {
    // Unlike SetVertex, this does not grow the array; an unknown index is ignored.
    if (index < 0 || index >= array3D_.Count()) return;
    array3D_[index].Normal = normal;
    dirtyVertices_.Mark(index);
}

void T3DModel::RemoveFromList(std::vector<int>& list, int value) {
    auto it = std::find(list.begin(), list.end(), value);
    if (it != list.end()) {
        *it = list.back();
        list.pop_back();
    }
}

// Adds the face to (or takes it from) the lists of faces at its vertices and UV vertices.
void T3DModel::Link(int face, bool link) {
    const TFaceRecord& r = faces_[size_t(face)];
    if (r.Deleted()) return;
    // Corner counts outside 0..4 are clamped to fit the four corner slots.
    const int n = std::clamp(int(r.CornerCount), 0, 4);
    for (int c = 0; c < n; ++c) {
        const int v = r.Vertices[c];
        bool repeated = false;
        // A vertex repeated within one face is linked once, so each list holds a face at most once
        // and unlinking removes it fully.
        for (int k = 0; k < c; ++k) repeated |= r.Vertices[k] == v;
        if (v >= 0 && !repeated) {
            if (vertexFaces_.size() <= size_t(v)) vertexFaces_.resize(size_t(v) + 1);
            if (link) vertexFaces_[size_t(v)].push_back(face);
            else {
                RemoveFromList(vertexFaces_[size_t(v)], face);
                // Remembered so that the next RecomputeAround refreshes the normal of a vertex
                // that a face has left.
                unlinkedVertices_.push_back(v);
            }
        }
        const int uv = r.UVs[c];
        repeated = false;
        for (int k = 0; k < c; ++k) repeated |= r.UVs[k] == uv;
        if (uv >= 0 && !repeated) {
            if (uvFaces_.size() <= size_t(uv)) uvFaces_.resize(size_t(uv) + 1);
            if (link) uvFaces_[size_t(uv)].push_back(face);
            else RemoveFromList(uvFaces_[size_t(uv)], face);
        }
    }
}

void T3DModel::SetFace(int index, const TFaceRecord& face) {
    if (index < 0) return;
    if (size_t(index) >= faces_.size()) {
        // Slots opened before index are marked too, so their blank records are uploaded.
        for (int i = int(faces_.size()); i < index; ++i) dirtyFaces_.Mark(i);
        // Every per-face array is kept the same length as faces_.
        faces_.resize(size_t(index) + 1);
        faceMaterials_.resize(faces_.size(), nullptr);
        faceNormals_.resize(faces_.size());
        cornerNormals_.resize(faces_.size());
        faceShown_.resize(faces_.size(), 0);
    }
    // The old record is unlinked before it is overwritten; otherwise its vertices would keep the
    // face in their lists.
    Link(index, false);
    faces_[size_t(index)] = face;
    Link(index, true);
    faceShown_[size_t(index)] = !face.Deleted() && !((uint32_t(face.Flags) >> efHidden) & 1u);
    dirtyFaces_.Mark(index);
}

void T3DModel::SetPatch(int patch, const TPatchNet& net) {
    if (patch < 0) return;
    if (size_t(patch) >= patches_.size()) {
        // As with faces, skipped slots are marked so they are sent as well.
        for (int i = int(patches_.size()); i < patch; ++i) dirtyPatches_.Mark(i);
        patches_.resize(size_t(patch) + 1);
    }
    TPatchSlot& s = patches_[size_t(patch)];
    s.FlagsLo = net.Flags.lo;
    s.FlagsHi = net.Flags.hi;
    s.Polygon = net.Polygon;
    s.Sides = net.Sides;
    std::copy(std::begin(net.Points), std::end(net.Points), std::begin(s.Points));
    dirtyPatches_.Mark(patch);
}

void T3DModel::ClearPatchSlots() {
    patches_.clear();
    dirtyPatches_.Reset();
    // Reported once by the next TakeDirtyRanges, which then resets it.
    patchesCleared_ = true;
}

void T3DModel::Clear() {
    faces_.clear();
    faceMaterials_.clear();
    faceNormals_.clear();
    cornerNormals_.clear();
    faceShown_.clear();
    vertexFaces_.clear();
    uvFaces_.clear();
    unlinkedVertices_.clear();
    patches_.clear();
    array3D_.Reset();
    arrayUV_.Reset();
    current_ = &array3D_;
    dirtyVertices_.Reset();
    dirtyUV_.Reset();
    dirtyFaces_.Reset();
    dirtyPatches_.Reset();
    // Cleared is reported by the next TakeDirtyRanges, and the emptied dirty sets mean nothing
    // else is.
    cleared_ = true;
    boundsValid_ = false;
}

TDirtyRanges T3DModel::TakeDirtyRanges() {
    TDirtyRanges out;
    out.Cleared = cleared_;
    out.PatchesCleared = patchesCleared_;
    out.Vertices = dirtyVertices_.Take();
    out.UVVertices = dirtyUV_.Take();
    out.Faces = dirtyFaces_.Take();
    out.Patches = dirtyPatches_.Take();
    // The flags are reset after being reported; Take has already emptied each dirty set.
    cleared_ = patchesCleared_ = false;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Bounds and hit-test bookkeeping.

void T3DModel::UpdateBounds() const {
    if (boundsValid_) return;
    bool any = false;
    TVec3 lo, hi;
    for (int i = 0; i < array3D_.Count(); ++i) {
        // With a mesh attached, display vertices outside its list, or skipped there, do not count
        // toward the bounds.
        if (mesh_ && (!mesh_->Vertices().InRange(i) || IsSkipped(mesh_->Vertices()[i].Flags))) continue;
        const TVec3& p = array3D_[i].Position;
        // The first counted vertex seeds both corners.
        if (!any) lo = hi = p, any = true;
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
    boundsMin_ = lo;
    boundsMax_ = hi;
    boundsValid_ = true;
}

TVec3 T3DModel::BoundsMin() const {
    UpdateBounds();
    return boundsMin_;
}

TVec3 T3DModel::BoundsMax() const {
    UpdateBounds();
    return boundsMax_;
}

float T3DModel::GetSize() const {
    UpdateBounds();
    // The size is the length of the box's diagonal.
    return Length(Subtract(boundsMax_, boundsMin_));
}

TVec3 T3DModel::GetCentre() const {
    UpdateBounds();
    return Midpoint(boundsMin_, boundsMax_);
}

void T3DModel::DrawForHitTest(int first, int last) {
    hitFirst_ = first;
    hitLast_ = last;
    const int names = std::max(last - first + 1, 1);
    // Faces are shared out evenly among the names. For example, 1000 faces over names 0..9 make
    // groups of 100, so name 3 maps to face 300. With fewer faces than names, each group is one
    // face.
    hitGroupSize_ = std::max(FaceCount() / names, 1);
}

int T3DModel::HitFace(int name) const {
    // Names outside the last drawn range give -1.
    if (name < hitFirst_ || name > hitLast_) return -1;
    return (name - hitFirst_) * hitGroupSize_;
}

// ---------------------------------------------------------------------------------------------
// Updating from the mesh.

namespace {

constexpr int kMirrorHalfBit = 15;

bool IsMirrorCopy(TElementFlags f) { return f.Has(kMirrorHalfBit) || f.Has(efMirrorImage); }

bool InMask(TElementFlags f, uint32_t lowMask, uint32_t highMask) {
    // An empty mask selects everything.
    return (lowMask == 0 && highMask == 0) || (f.lo & lowMask) || (f.hi & highMask);
}

// Vertices and UV vertices: written when they take part. Hidden points are written as well: a
// position costs nothing to keep current, and the passes read the hidden mark from the mesh.
bool PointTakesPart(const TVertex& v, uint32_t lowMask, uint32_t highMask) {
    // Mirror copies are left out here because Apply writes each point's partner with it.
    return !IsMirrorCopy(v.Flags) && !IsSkipped(v.Flags) && InMask(v.Flags, lowMask, highMask);
}

void SortUnique(std::vector<int>& v) {
    // Whole updates list their records in order already.
    if (!std::is_sorted(v.begin(), v.end())) std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Restores the mesh's patch sink however the update ends.
class TSinkGuard {
public:
    TSinkGuard(TMeshObj& mesh, IPatchSink* sink) : mesh_(mesh), previous_(SetPatchSink(mesh, sink)) {}
    ~TSinkGuard() { SetPatchSink(mesh_, previous_); }
    TSinkGuard(const TSinkGuard&) = delete;
    TSinkGuard& operator=(const TSinkGuard&) = delete;

private:
    TMeshObj& mesh_;
    IPatchSink* previous_;
};

} // namespace

void T3DModel::WritePolygon(const TMeshObj& mesh, int index) {
    const TPolygon& p = mesh.Polygons()[index];
    TFaceRecord r;
    bool shown = false;
    const TMaterial* material = nullptr;
    // Skipped polygons, and those with other than three or four corners, get a blank record and no
    // material, and are not shown.
    if (!IsSkipped(p.Flags) && p.CornerCount >= 3 && p.CornerCount <= 4) {
        const TDynamicVecPoint& uvs = mesh.UVVertices();
        r.Flags = int32_t(p.Flags.lo);
        r.CornerCount = p.CornerCount;
        material = p.Material;
        // A polygon without a material records -1 as its number.
        r.Material = material ? material->number : -1;
        for (int c = 0; c < p.CornerCount; ++c) {
            r.Vertices[c] = p.Corners[c].Vertex;
            const int uv = p.Corners[c].UV;
            if (uvs.InRange(uv)) {
                // A UV point keeps u in y and v in z.
                r.UVs[c] = uv;
                r.U[c] = uvs[uv].Position.y;
                r.V[c] = uvs[uv].Position.z;
            } else {
                r.UVs[c] = -1;
                // A corner without a valid UV point takes the default coordinates for its corner
                // position.
                r.U[c] = kDefaultCornerU[c];
                r.V[c] = kDefaultCornerV[c];
            }
        }
        const TElement* sub = mesh.TableEntry(p.ElementIndex);
        // A polygon is shown only when it is not hidden and, when it belongs to a table entry,
        // that entry is shown and not hidden.
        shown = !p.Flags.Has(efHidden) && (!sub || (sub->IsShown() && !sub->Flags.Has(efHidden)));
    }
    SetFace(index, r);
    faceMaterials_[size_t(index)] = material;
    // The material and shown state are set after SetFace, so this rule replaces the one SetFace
    // derives from the flags.
    faceShown_[size_t(index)] = shown;
}

void T3DModel::UpdateDisplayModel(TMeshObj& mesh, bool patches, uint32_t lowMask, uint32_t highMask) {
    // A pending update forces a full one, whatever mask was passed.
    if (UpdatePending) lowMask = highMask = 0;
    const bool all = lowMask == 0 && highMask == 0;
    SetHasSplines(mesh.HaveSpline);
    mesh_ = &mesh;
    if (all) {
        // A whole mesh: every array at its final size at once instead of growing step by step.
        array3D_.Reserve(mesh.Vertices().Count());
        arrayUV_.Reserve(mesh.UVVertices().Count());
        vertexFaces_.reserve(size_t(mesh.Vertices().Count()));
        uvFaces_.reserve(size_t(mesh.UVVertices().Count()));
        const size_t faces = size_t(mesh.Polygons().Count());
        faces_.reserve(faces), faceMaterials_.reserve(faces), faceNormals_.reserve(faces);
        cornerNormals_.reserve(faces), faceShown_.reserve(faces);
    }

    std::vector<int> vertices, uvVertices, polygons;
    const TDynamicVecPoint& vlist = mesh.Vertices();
    for (int i = 0; i < vlist.Count(); ++i)
        if (PointTakesPart(vlist[i], lowMask, highMask)) vertices.push_back(i);
    const TDynamicVecPoint& uvlist = mesh.UVVertices();
    for (int i = 0; i < uvlist.Count(); ++i)
        if (PointTakesPart(uvlist[i], lowMask, highMask)) uvVertices.push_back(i);
    const TPolygnList& plist = mesh.Polygons();
    // In a masked update, mirror copies are left out and reach Apply only as partners.
    for (int i = 0; i < plist.Count(); ++i) {
        const TElementFlags f = plist[i].Flags;
        // Deleted and hidden polygons of the mask are written as well, so their slots stop being
        // drawn; a full update rewrites every slot.
        if (all || (!IsMirrorCopy(f) && InMask(f, lowMask, highMask))) polygons.push_back(i);
    }
    // Apply returns the written faces sorted and unique, which the binary search below relies on.
    const std::vector<int> written = Apply(mesh, vertices, uvVertices, polygons, all);

    // Patches go out only for a mesh with splines that is not a sub-mesh, and only when the caller
    // asks for them.
    if (patches && mesh.HaveSpline && !mesh.IsSubMesh()) {
        // Changed patch data empties every slot before the patches are sent again.
        if (PatchDataChanged(mesh)) {
            ClearPatchSlots();
            AcknowledgePatchDataChanged(mesh);
        }
        TSinkGuard guard(mesh, this);
        const TBezPatchList& plist2 = mesh.BezPatches();
        for (int i = 0; i < plist2.Count(); ++i) {
            const int polygon = plist2[i].Polygon;
            // In a masked update, only patches whose polygon was just written are sent.
            if (all || std::binary_search(written.begin(), written.end(), polygon)) SubmitPatch(mesh, i);
        }
    }
    // Any completed update, masked or not, clears the pending flag.
    UpdatePending = false;
}

void T3DModel::UpdateDisplayModelAt(TMeshObj& mesh, const TDisplayChanges& changes) {
    // A pending update, or a different mesh from last time, needs the full update instead.
    if (UpdatePending || mesh_ != &mesh) {
        UpdateDisplayModel(mesh);
        return;
    }
    SetHasSplines(mesh.HaveSpline);
    auto inRange = [](std::span<const int> in, int count) {
        std::vector<int> out;
        for (int i : in)
            if (i >= 0 && i < count) out.push_back(i);
        return out;
    };
    std::vector<int> vertices = inRange(changes.Vertices, mesh.Vertices().Count());
    std::vector<int> uvVertices = inRange(changes.UVVertices, mesh.UVVertices().Count());
    // Out-of-range indices are dropped. Polygons are not filtered further, as WritePolygon blanks
    // skipped ones.
    std::vector<int> polygons = inRange(changes.Polygons, mesh.Polygons().Count());
    auto live = [](const TDynamicVecPoint& list) {
        // True for a skipped point, which erase_if then removes.
        return [&list](int i) { return IsSkipped(list[i].Flags); };
    };
    std::erase_if(vertices, live(mesh.Vertices()));
    std::erase_if(uvVertices, live(mesh.UVVertices()));
    Apply(mesh, vertices, uvVertices, polygons, false);

    // Patches are sent only when some were named in the changes.
    if (mesh.HaveSpline && !mesh.IsSubMesh() && !changes.Patches.empty()) {
        if (PatchDataChanged(mesh)) {
            ClearPatchSlots();
            AcknowledgePatchDataChanged(mesh);
        }
        TSinkGuard guard(mesh, this);
        for (int i : inRange(changes.Patches, mesh.BezPatches().Count())) SubmitPatch(mesh, i);
    }
}

std::vector<int> T3DModel::Apply(TMeshObj& mesh, std::span<const int> vertices, std::span<const int> uvVertices,
                                 std::span<const int> polygons, bool all) {
    std::vector<int> changedVertices, changedFaces;
    const TDynamicVecPoint& vlist = mesh.Vertices();
    auto writePoint = [&](const TDynamicVecPoint& list, int i, bool uv) {
        if (uv) SetUVVertex(i, ToDisplayAxes(list[i].Position));
        else SetVertex(i, ToDisplayAxes(list[i].Position)), changedVertices.push_back(i);
    };
    // A point and its mirror partner.
    auto writeWithPartner = [&](const TDynamicVecPoint& list, int i, bool uv) {
        writePoint(list, i, uv);
        const int partner = list[i].Partner;
        // The partner is written only when it is a different, valid and not skipped point.
        if (partner != i && list.InRange(partner) && !IsSkipped(list[partner].Flags)) writePoint(list, partner, uv);
    };
    for (int i : vertices) writeWithPartner(vlist, i, false);
    const TDynamicVecPoint& uvlist = mesh.UVVertices();
    std::vector<int> changedUV;
    for (int i : uvVertices) {
        writeWithPartner(uvlist, i, true);
        changedUV.push_back(i);
        const int partner = uvlist[i].Partner;
        // The partner is listed too, so faces using either point have their u and v refreshed.
        if (uvlist.InRange(partner)) changedUV.push_back(partner);
    }

    const TPolygnList& plist = mesh.Polygons();
    auto writeFace = [&](int i) {
        WritePolygon(mesh, i);
        changedFaces.push_back(i);
    };
    for (int i : polygons) {
        writeFace(i);
        const int partner = plist[i].Partner;
        // Partner faces are written only when the mesh has a mirror.
        if (mesh.HaveMirror && partner != i && plist.InRange(partner)) writeFace(partner);
    }
    if (all) {
        // Slots past the end of the polygon list (a list that was rebuilt shorter) are dropped.
        for (int i = plist.Count(); i < FaceCount(); ++i) {
            SetFace(i, TFaceRecord{});
            faceMaterials_[size_t(i)] = nullptr;
        }
    }

    // Faces whose u and v came from a UV point that moved: their records change, and the tangents
    // of their corners, but no normal.
    SortUnique(changedUV);
    std::vector<int> tangentVertices;
    for (int uv : changedUV) {
        if (size_t(uv) >= uvFaces_.size()) continue;
        for (int f : uvFaces_[size_t(uv)]) {
            TFaceRecord& r = faces_[size_t(f)];
            for (int c = 0; c < r.CornerCount; ++c) {
                // Only corners using the moved UV point change, but every corner's vertex has its
                // tangents redone, as a tangent depends on the whole triangle.
                if (r.UVs[c] == uv) r.U[c] = uvlist[uv].Position.y, r.V[c] = uvlist[uv].Position.z;
                tangentVertices.push_back(r.Vertices[c]);
            }
            dirtyFaces_.Mark(f);
        }
    }
    if (tangents_) {
        SortUnique(tangentVertices);
        for (int v : tangentVertices) {
            if (v < 0 || v >= array3D_.Count()) continue;
            ComputeTangents(v);
            dirtyVertices_.Mark(v);
        }
    }

    SortUnique(changedFaces);
    // Copied before the angle check below can add every face, so the returned list holds only the
    // faces actually written.
    std::vector<int> written = changedFaces;
    const float angle = mesh.SmoothAngle;
    Settings.SmoothingAngle = angle;
    if (all) {
        // Everything was written: every normal in three straight passes.
        normalsAngle_ = angle;
        // With everything written, the unlinked vertices are covered by the full pass and can be
        // forgotten.
        unlinkedVertices_.clear();
        RecomputeAll();
        return written;
    }
    if (angle != normalsAngle_) {
        // A new smoothing angle changes every corner normal.
        normalsAngle_ = angle;
        // Every face joins the changed list, so RecomputeAround refreshes all corner normals.
        for (int i = 0; i < FaceCount(); ++i) changedFaces.push_back(i);
    }
    RecomputeAround(changedVertices, changedFaces);
    return written;
}

// Recomputes the normals (and tangents) that depend on the changed vertices and faces:
//  - face normals of the changed faces and of every face at a changed vertex;
//  - vertex normals (and tangents) of every corner of those faces, and of vertices that faces
//    left;
//  - corner normals of every face at one of those vertices.
void T3DModel::RecomputeAround(std::vector<int>& vertices, std::vector<int>& faces) {
    SortUnique(vertices);
    std::vector<int> touched = faces;
    for (int v : vertices)
        if (size_t(v) < vertexFaces_.size())
            touched.insert(touched.end(), vertexFaces_[size_t(v)].begin(), vertexFaces_[size_t(v)].end());
    SortUnique(touched);
    // Face normals come first because vertex normals average them and corner normals compare
    // against them, so the order of the three passes matters.
    for (int f : touched) ComputeFaceNormal(f);

    std::vector<int> around = vertices;
    around.insert(around.end(), unlinkedVertices_.begin(), unlinkedVertices_.end());
    unlinkedVertices_.clear();
    for (int f : touched) {
        const TFaceRecord& r = faces_[size_t(f)];
        if (r.Deleted()) continue;
        // Every corner of a touched face is refreshed, since its vertex normal averages the face
        // normal that just changed.
        for (int c = 0; c < r.CornerCount; ++c) around.push_back(r.Vertices[c]);
    }
    SortUnique(around);
    std::vector<int> cornerFaces = faces;
    for (int v : around) {
        if (v < 0 || v >= array3D_.Count()) continue;
        ComputeVertexNormal(v);
        if (tangents_) ComputeTangents(v);
        dirtyVertices_.Mark(v);
        // Faces at any refreshed vertex get new corner normals, since those blend the normals of
        // the faces around each corner.
        cornerFaces.insert(cornerFaces.end(), vertexFaces_[size_t(v)].begin(), vertexFaces_[size_t(v)].end());
    }
    SortUnique(cornerFaces);
    for (int f : cornerFaces) {
        ComputeCornerNormals(f);
        dirtyFaces_.Mark(f);
    }
}

void T3DModel::RecomputeAll() {
    for (int f = 0; f < FaceCount(); ++f) ComputeFaceNormal(f);
    for (int v = 0; v < array3D_.Count(); ++v) {
        ComputeVertexNormal(v);
        if (tangents_) ComputeTangents(v);
        dirtyVertices_.Mark(v);
    }
    for (int f = 0; f < FaceCount(); ++f) {
        ComputeCornerNormals(f);
        dirtyFaces_.Mark(f);
    }
}

void T3DModel::ComputeFaceNormal(int face) {
    TVec3 n;
    // Only a shown face inside the mesh's polygon list, with every corner inside the vertex array,
    // gets the polygon normal.
    if (faceShown_[size_t(face)] && mesh_ && mesh_->Polygons().InRange(face)) {
        const TFaceRecord& r = faces_[size_t(face)];
        bool valid = true;
        for (int c = 0; c < r.CornerCount; ++c) valid &= r.Vertices[c] >= 0 && r.Vertices[c] < array3D_.Count();
        // The mesh's polygon normal turned to display axes (a rotation keeps the cross product).
        if (valid) n = ToDisplayAxes(PolygonNormal(*mesh_, mesh_->Polygons()[face]));
    }
    faceNormals_[size_t(face)] = n;
}

void T3DModel::ComputeVertexNormal(int vertex) {
    // Sums in double, then divides: faces with normals (0, 0, 1) and (1, 0, 0) give (0.5, 0, 0.5),
    // which is not renormalised.
    double sx = 0, sy = 0, sz = 0;
    int count = 0;
    for (int f : vertexFaces_[size_t(vertex)]) {
        if (!faceShown_[size_t(f)]) continue;
        const TVec3& n = faceNormals_[size_t(f)];
        sx += n.x, sy += n.y, sz += n.z;
        ++count;
    }
    TDisplayVertex& v = array3D_[vertex];
    // AdjacentFaces counts only shown faces.
    v.AdjacentFaces = count;
    // A vertex without a shown polygon has no normal to average: zero, not a division by zero.
    v.Normal = count > 0 ? TVec3{float(sx / count), float(sy / count), float(sz / count)} : TVec3{};
}

void T3DModel::ComputeCornerNormals(int face) {
    std::array<TVec3, 4>& out = cornerNormals_[size_t(face)];
    // Cleared first, so a face that is not shown keeps zero corner normals.
    out = {};
    if (!faceShown_[size_t(face)]) return;
    const TFaceRecord& r = faces_[size_t(face)];
    const TVec3 own = faceNormals_[size_t(face)];
    // The smoothing angle in degrees becomes a cosine limit. For example, 60 gives 0.5, so a
    // neighbour whose normal has a dot product of 0.7 with this face's is blended in, and one at
    // 0.3 is not.
    const double limit = std::cos(double(normalsAngle_) * 3.141592 / 180.0);
    for (int c = 0; c < r.CornerCount; ++c) {
        const int v = r.Vertices[c];
        double sx = own.x, sy = own.y, sz = own.z;
        // The face's own normal always counts, so count is never zero.
        int count = 1;
        if (v >= 0 && size_t(v) < vertexFaces_.size()) {
            for (int g : vertexFaces_[size_t(v)]) {
                if (g == face || !faceShown_[size_t(g)]) continue;
                const TVec3& n = faceNormals_[size_t(g)];
                if (double(n.x) * own.x + double(n.y) * own.y + double(n.z) * own.z > limit) {
                    sx += n.x, sy += n.y, sz += n.z;
                    ++count;
                }
            }
        }
        out[size_t(c)] = TVec3{float(sx / count), float(sy / count), float(sz / count)};
    }
}

// Tangent and binormal of a vertex: the unit tangents of the triangles around it (faces whose
// corners all have UV points), summed and normalised. Each triangle's pair comes from its edge
// vectors and the texture coordinates the drawing sends, (u, 1 - v), so that the tangent points
// along the picture's s axis and the binormal along its t axis.
void T3DModel::ComputeTangents(int vertex) {
    TVec3 tangentSum, binormalSum;
    // A quad is split into triangles 0-1-2 and 2-3-0; a triangle face uses only the first.
    static constexpr int kTriangles[2][3] = {{0, 1, 2}, {2, 3, 0}};
    for (int f : vertexFaces_[size_t(vertex)]) {
        if (!faceShown_[size_t(f)]) continue;
        const TFaceRecord& r = faces_[size_t(f)];
        bool hasUVs = true;
        for (int c = 0; c < r.CornerCount; ++c) hasUVs &= r.UVs[c] >= 0;
        if (!hasUVs) continue;
        for (int t = 0; t < (r.CornerCount == 4 ? 2 : 1); ++t) {
            const int* k = kTriangles[t];
            // Only triangles that contain the vertex contribute.
            if (r.Vertices[k[0]] != vertex && r.Vertices[k[1]] != vertex && r.Vertices[k[2]] != vertex) continue;
            const TVec3 p0 = array3D_[r.Vertices[k[0]]].Position;
            const TVec3 e1 = Subtract(array3D_[r.Vertices[k[1]]].Position, p0);
            const TVec3 e2 = Subtract(array3D_[r.Vertices[k[2]]].Position, p0);
            const TTexCoord t0 = CornerTexCoord(r, k[0]), t1 = CornerTexCoord(r, k[1]), t2 = CornerTexCoord(r, k[2]);
            const float ds1 = t1.S - t0.S, dt1 = t1.T - t0.T, ds2 = t2.S - t0.S, dt2 = t2.T - t0.T;
            const float det = ds1 * dt2 - ds2 * dt1;
            // Texture coordinates that make the triangle degenerate give no tangent, and the
            // triangle is skipped.
            if (std::fabs(det) < 1e-12f) continue;
            // The edges are weighted by the texture differences and divided by the determinant.
            // For example, ds1 = 1, dt1 = 0, ds2 = 0 and dt2 = 1 give det 1, so the tangent
            // follows e1 and the binormal follows e2.
            const TVec3 tangent = Normalize(ScaleVector(Subtract(ScaleVector(e1, dt2), ScaleVector(e2, dt1)), 1.0f / det));
            const TVec3 binormal = Normalize(ScaleVector(Subtract(ScaleVector(e2, ds1), ScaleVector(e1, ds2)), 1.0f / det));
            tangentSum = Add(tangentSum, tangent);
            binormalSum = Add(binormalSum, binormal);
        }
    }
    TDisplayVertex& v = array3D_[vertex];
    // The binormal sum is kept unnormalised, while both colours carry normalised directions.
    v.BinormalSum = binormalSum;
    v.TangentColour = PackUnitVector(Normalize(tangentSum));
    v.BinormalColour = PackUnitVector(Normalize(binormalSum));
}
