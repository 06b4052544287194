#pragma once
// TMeshObj: a polygon object. The root object owns every point, edge and polygon in flat record
// lists; its named parts are child sub-meshes that share the root's lists, and every record names
// its sub-mesh by a position in the root's element table. Records are never moved or removed while
// the object lives: deleting marks them and the slot is reused, so indices stay stable.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "geometry/element.h"
#include "geometry/historysaver.h"
#include "geometry/recordlist.h"

class TDeformElement;
class TMeshObj;

// Work of other layers that the mesh calls when it has to (rebuilding the spline surface after
// loading, for example). Nothing is done until those layers install themselves.
class IMeshServices {
public:
    virtual ~IMeshServices() = default;
    // Rebuilds the spline-patch surface of a mesh whose HaveSpline switch was set.
    virtual void RebuildPatches(TMeshObj&) {}
    // Rebuilds every point's edge ring from the edges (after an edge could not be linked).
    virtual void RebuildEdgeLinks(TMeshObj&) {}
    // Places a bone-deformed mesh's points from their rest positions by its bones.
    virtual void Redeform(TMeshObj&) {}
};
IMeshServices* SetMeshServices(IMeshServices* services);
IMeshServices* GetMeshServices();

// Index from exact coordinates to the points there, used while points are merged on add.
// Entries are only candidates: a lookup checks the live record, so a point that was deleted or
// whose slot was reused is never answered.
class TPointHash {
public:
    TPointHash() = default;
    TPointHash(const TPointHash&) = delete;
    TPointHash& operator=(const TPointHash&) = delete;
    ~TPointHash() { Release(); }

    void Build(const TDynamicVecPoint& list);
    void Insert(const TVec3& p, int index);
    // The lowest-index point of the list that is not in the skip set and lies exactly at p.
    int Find(const TDynamicVecPoint& list, const TVec3& p) const;
    void Release();
    bool Valid() const { return valid_; }
    size_t MemoryBytes() const { return capacity_ * sizeof(TSlot); }

private:
    struct TSlot {
        uint32_t hash;
        uint32_t entry; // point index + 1; 0: empty (fresh memory reads as empty)
    };
    static uint32_t Hash(const TVec3& p);
    void Allocate(size_t capacity);
    void Place(uint32_t hash, int32_t index);
    TSlot* slots_ = nullptr;
    size_t capacity_ = 0; // a power of two
    size_t used_ = 0;
    bool valid_ = false;
};

// Data another layer derives from an object's lists and keeps beside them (the modeling layer's
// sampled spline surface, for one). Owned with the lists and freed with them.
class TMeshListsExtension {
public:
    virtual ~TMeshListsExtension() = default;
};

// Every list of one object, owned by the root.
struct TMeshLists {
    TDynamicVecPoint Vertices;
    TDynamicVecPoint UVVertices;
    TDynamicVecPoint ControlPoints;
    TDynamicEdge Edges;
    TPolygnList Polygons;
    TBezPatchList BezPatches;
    TBezEdgeList BezEdges;
    TCrusterList Clusters;
    TPointHash VertexHash, UVHash;
    std::unique_ptr<TMeshListsExtension> SurfaceData;
};

class TMeshObj : public THistorySupportElement {
public:
    TMeshObj();
    ~TMeshObj() override;

    // Lists (a sub-mesh answers its root's).
    TDynamicVecPoint& Vertices() { return lists_->Vertices; }
    TDynamicVecPoint& UVVertices() { return lists_->UVVertices; }
    TDynamicVecPoint& ControlPoints() { return lists_->ControlPoints; }
    TDynamicEdge& Edges() { return lists_->Edges; }
    TPolygnList& Polygons() { return lists_->Polygons; }
    TBezPatchList& BezPatches() { return lists_->BezPatches; }
    TBezEdgeList& BezEdges() { return lists_->BezEdges; }
    TCrusterList& Clusters() { return lists_->Clusters; }
    // Derived surface data of the modeling layer (shared with the sub-meshes, like the lists).
    std::unique_ptr<TMeshListsExtension>& SurfaceData() { return lists_->SurfaceData; }
    const TDynamicVecPoint& Vertices() const { return lists_->Vertices; }
    const TDynamicVecPoint& UVVertices() const { return lists_->UVVertices; }
    const TDynamicVecPoint& ControlPoints() const { return lists_->ControlPoints; }
    const TDynamicEdge& Edges() const { return lists_->Edges; }
    const TPolygnList& Polygons() const { return lists_->Polygons; }
    const TBezPatchList& BezPatches() const { return lists_->BezPatches; }
    const TBezEdgeList& BezEdges() const { return lists_->BezEdges; }
    // The vertex list, or the UV vertex list when uv is set.
    TDynamicVecPoint& PointList(bool uv) { return uv ? lists_->UVVertices : lists_->Vertices; }
    const TDynamicVecPoint& PointList(bool uv) const { return uv ? lists_->UVVertices : lists_->Vertices; }

    // Records by index (an index outside the list raises EMethodError).
    TVertex& Vertex(int i) { return lists_->Vertices.Items(i); }
    TVertex& UVVertex(int i) { return lists_->UVVertices.Items(i); }
    TVertex& ControlPoint(int i) { return lists_->ControlPoints.Items(i); }
    TEdge& Edge(int i) { return lists_->Edges.Items(i); }
    TPolygon& Polygon(int i) { return lists_->Polygons.Items(i); }
    // The point in the vertex list (UV list when uv), or null when i is out of range.
    TVertex* Point(int i, bool uv);
    // The point at end k (0 or 1) of the edge, from the UV list for a UV edge.
    TVertex* EdgeEndPoint(int edge, int k);

    // Switches.
    std::vector<TDeformElement*> AttachedDeformers;
    bool HaveSpline = false;
    uint8_t SplineType = 0; // 0 approximating, 1 interpolating
    bool HaveMirror = false;
    bool AllMirror = false;
    bool BoneDeformed = false;
    bool ShareEdges = false;
    bool MergePoints() const { return mergePoints_; }
    // Switching merging off drops the coordinate index; switching it on builds it on first use.
    // Code that moves points while merging is on calls InvalidatePointIndex.
    void SetMergePoints(bool on);
    void InvalidatePointIndex();
    bool IsSubMesh() const { return subMesh_; }
    // The root mesh that owns the lists.
    TMeshObj* ListOwner() const { return listOwner_; }

    // Display settings with fixed start values; their meaning belongs to the passes that read them.
    float DisplayScale = 10.0f;
    float SmoothAngle = 60.0f;
    float RayDreamCAng = 120.0f;
    int32_t RayDreamUVMo = 4;
    int32_t RayDreamABoo = 0;
    float RayDreamUPSA[2] = {0.0f, 1.0f};
    TVec3 DisplayAxis{0.0f, 0.0f, 1.0f};

    // Attribute store: the four switches are copied in before saving and back after loading.
    void StoreAttributes() override;
    void LoadAttributes() override;
    // Reads the "smooth" attribute line as the smoothing angle (0 when missing or not a number).
    void AttributesChanged() override;

    // Creating records. Each saves what it creates or changes into the history record when given.
    int AddVertex(const TVertex& tmpl, IHistorySaver* history, int elementIndex);
    int AddUVVertex(const TVertex& tmpl, IHistorySaver* history, int elementIndex);
    int AddVertex(const TVec3& pos, IHistorySaver* history = nullptr, int elementIndex = 0);
    int AddUVVertex(float u, float v, IHistorySaver* history = nullptr, int elementIndex = 0);
    // -1 when a or b is -1, or (refuseWhenFull) when every shared edge between them is full. When
    // sharing, the first edge between the points with a free slot is taken, so a mesh read back
    // from a file keeps its duplicate edges in use instead of making more.
    int AddEdge(int a, int b, bool refuseWhenFull, int elementIndex, IHistorySaver* history, bool uvEdge);
    // The new polygon's index; a placeholder for out-of-range or repeated corners (and for an
    // existing polygon over the same corners when rejectDuplicate); the existing polygon when not
    // rejecting; -1 for fewer than 3 or more than 4 corners, or when a side's edge is full and
    // refuseWhenFull is set (then nothing at all is created).
    int AddPolygon(TMaterial* material, std::span<const int> corners, bool rejectDuplicate, bool refuseWhenFull,
                   int elementIndex, IHistorySaver* history, std::span<const int> uvCorners = {});
    int AddPlaceholderPolygon();
    // Appends the edge to the point's ring. Raises EMethodError for an edge already in the ring,
    // an edge that does not end at the point, or a ring that loops.
    void LinkEdgeToVertex(int point, int edge, IHistorySaver* history, bool uv);
    // Attaches the polygon to the edge of its corner (UV edge when uv); a full edge is duplicated
    // for it. Returns the edge that now carries the polygon (-1 when the corner has none).
    int AttachPolygonToEdge(int polygon, int corner, IHistorySaver* history, bool uv);
    TMeshObj* AddSubMesh(std::string_view name, int position = -1);

    int FindEdge(int a, int b, bool uv) const;
    // Whether another live edge of the same kind joins the edge's two points.
    bool HasTwinEdge(int edge) const;
    // The first live edge of the kind between a and b that has a free polygon slot (and does not
    // carry the polygon notCarrying already), or -1. When given, `first` receives the first live
    // edge between them, full or not (-1 when none).
    int FindEdgeWithFreeSlot(int a, int b, bool uv, int* first = nullptr, int notCarrying = -1) const;
    void UnlinkEdgeFromVertex(int point, int edge, IHistorySaver* history);
    void LinkEdgeFirst(int point, int edge, IHistorySaver* history);
    int DuplicateEdge(int edge, IHistorySaver* history);
    int FindPolygonByCorners(std::span<const int> corners) const;
    void SetPolygonUVs(int polygon, std::span<const int> uvs, IHistorySaver* history);
    void CleanEdgeRing(int point, bool uv, IHistorySaver* history);
    // Takes the edge out of both end points' rings and deletes it, so its slot can be reused safely.
    void RemoveEdge(int edge, IHistorySaver* history);
    // Neighbour walk over the point's ring; one walk at a time per object. -1 at the end.
    int FirstNeighbour(int point, bool uv);
    int NextNeighbour();

    // Bytes held by the record lists (and the coordinate index while it exists).
    size_t MemoryBytes() const;

    // A sub-mesh sharing the root's lists (AddSubMesh also places it in the tree).
    explicit TMeshObj(TMeshObj* root);

private:
    int AddPointTo(bool uv, const TVertex& tmpl, IHistorySaver* history, int elementIndex);
    // A new edge p1 <= p2 without looking for one to share.
    int NewEdge(int p1, int p2, int elementIndex, IHistorySaver* history, bool uvEdge);
    // The live polygon whose corners run round the given loop (in either direction), found on the
    // edges between its first two corners; none when a side has no edge at all (sides[i] -1).
    int PolygonOnSides(std::span<const int> corners, const int* sides) const;
    // The last edge of the point's ring, from the hint when it holds, else by walking.
    int RingTail(int point, bool uv, int* steps);
    void SetRingTailHint(int point, bool uv, int edge);
    [[noreturn]] void RingLoop() const;
    int RingLimit() const { return Edges().Count() + 1; }

    TMeshLists* lists_;
    std::unique_ptr<TMeshLists> ownLists_;
    TMeshObj* listOwner_;
    bool subMesh_ = false;
    bool mergePoints_ = false;
    // Neighbour walk state.
    int walkPoint_ = -1, walkEdge_ = -1, walkSteps_ = 0;
    bool walkUV_ = false;
};

// A UV projection map element placed in an object's tree.
class TMemoryBMP;
class TMapObj : public TMeshObj {
public:
    explicit TMapObj(TMeshObj* root) : TMeshObj(root) {}
    TMemoryBMP* Picture = nullptr; // owned by the scene
    uint8_t MapByte = 0;           // stored beside the map kind in files
};

// An all-zero record of the given kind (the start of every new record).
template <class R>
inline R ZeroRecord() {
    R r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    return r;
}
