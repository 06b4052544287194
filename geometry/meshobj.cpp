/*
 * Creates and links mesh records: points, edges and polygons, together with the ring and slot
 * links that bind them. A coordinate hash index lets new points merge with existing ones at
 * exactly the same position; it is built lazily and released when merging is turned off. Each new
 * edge is appended to the ring of each distinct end, and each polygon side is attached to an edge
 * slot, with a duplicate edge made when both slots are full. The ShareEdges flag decides whether
 * AddEdge reuses an existing edge, and scoped objects switch it for the length of a call. A root
 * mesh owns the lists; sub-meshes and tree copies share the root's lists.
 */
#include "geometry/meshobj.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "geometry/material.h"

namespace {
// Set through SetMeshServices. While it is null, LoadAttributes skips the patch rebuild.
IMeshServices* g_meshServices = nullptr;

// Restores ShareEdges on every way out.
struct TShareEdgesScope {
    // Saves the old value before setting the new one. The destructor restores it even when ring
    // code throws EMethodError, and nested scopes restore in reverse order.
    TShareEdgesScope(bool& flag, bool on) : flag_(flag), old_(flag) { flag_ = on; }
    ~TShareEdgesScope() { flag_ = old_; }
    bool& flag_;
    bool old_;
};

constexpr float kInitialWeight = 1.0f / 3.0f;
} // namespace

// Returns the previous services so a caller can put them back.
IMeshServices* SetMeshServices(IMeshServices* services) {
    IMeshServices* previous = g_meshServices;
    g_meshServices = services;
    return previous;
}

IMeshServices* GetMeshServices() { return g_meshServices; }

// ---------------------------------------------------------------------------------------------
// Coordinate index

uint32_t TPointHash::Hash(const TVec3& p) {
    // Mixes the bit pattern of each coordinate into a 64-bit state, then folds it to 32 bits.
    // Coordinates that are equal as floats give equal bits, apart from the signed zero handled
    // below.
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 3; ++i) {
        float f = p[i] + 0.0f; // -0.0 and 0.0 are the same coordinate
        uint32_t b;
        std::memcpy(&b, &f, 4);
        h ^= b;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    return uint32_t(h ^ (h >> 32));
}

// Place and Find mask with capacity-1, so capacity must be a power of two. A slot whose entry is 0
// is empty; only allocations below kHugeBytes are zeroed here.
void TPointHash::Allocate(size_t capacity) {
    const size_t bytes = capacity * sizeof(TSlot);
    const bool huge = bytes >= recordlist_detail::kHugeBytes;
    slots_ = static_cast<TSlot*>(recordlist_detail::Allocate(bytes, huge));
    if (!huge) std::memset(static_cast<void*>(slots_), 0, bytes);
    capacity_ = capacity;
    used_ = 0;
}

// Linear probing from hash & mask to the next empty slot. The entry stores index + 1, so that
// point 0 is stored as 1 and 0 can mark an empty slot.
void TPointHash::Place(uint32_t hash, int32_t index) {
    const size_t mask = capacity_ - 1;
    size_t j = hash & mask;
    while (slots_[j].entry) j = (j + 1) & mask;
    slots_[j] = {hash, uint32_t(index) + 1};
    ++used_;
}

// Capacity is the smallest power of two that is at least 16 and at least twice the count plus 2:
// 10 points need 22, giving 32. Skipped points are not indexed.
void TPointHash::Build(const TDynamicVecPoint& list) {
    Release();
    size_t want = 16;
    while (want < size_t(list.Count()) * 2 + 2) want <<= 1;
    Allocate(want);
    valid_ = true;
    for (int i = 0; i < list.Count(); ++i)
        if (!IsSkipped(list[i].Flags)) Place(Hash(list[i].Position), i);
}

// Does nothing until Build has made the index valid. The index grows before the load passes one
// half: at capacity 32 with 16 used, (16+1)*2 = 34 > 32, so it grows to 64. Old slots are
// re-placed with their stored hashes.
void TPointHash::Insert(const TVec3& p, int index) {
    if (!valid_) return;
    if ((used_ + 1) * 2 > capacity_) {
        TSlot* old = slots_;
        const size_t oldCapacity = capacity_;
        Allocate(oldCapacity * 2);
        for (size_t k = 0; k < oldCapacity; ++k)
            if (old[k].entry) Place(old[k].hash, int32_t(old[k].entry - 1));
        const size_t oldBytes = oldCapacity * sizeof(TSlot);
        recordlist_detail::Free(old, oldBytes, oldBytes >= recordlist_detail::kHugeBytes);
    }
    Place(Hash(p), index);
}

// Probes until an empty slot and keeps the lowest live index whose position equals p exactly.
// Entries that are past the list's end or skipped are passed over.
int TPointHash::Find(const TDynamicVecPoint& list, const TVec3& p) const {
    // A released index finds nothing.
    if (!capacity_) return -1;
    const uint32_t h = Hash(p);
    const size_t mask = capacity_ - 1;
    int best = -1;
    for (size_t j = h & mask; slots_[j].entry; j = (j + 1) & mask) {
        const TSlot& s = slots_[j];
        const int index = int(s.entry - 1);
        if (s.hash != h || index >= list.Count() || (best >= 0 && index >= best)) continue;
        const TVertex& v = list[index];
        if (IsSkipped(v.Flags)) continue;
        if (v.Position.x == p.x && v.Position.y == p.y && v.Position.z == p.z) best = index;
    }
    return best;
}

// Marks the index invalid, so the next merging AddPointTo rebuilds it from the list.
void TPointHash::Release() {
    if (slots_) {
        const size_t bytes = capacity_ * sizeof(TSlot);
        recordlist_detail::Free(slots_, bytes, bytes >= recordlist_detail::kHugeBytes);
    }
    slots_ = nullptr;
    capacity_ = 0;
    used_ = 0;
    valid_ = false;
}

// ---------------------------------------------------------------------------------------------
// Object

TMeshObj::TMeshObj() : ownLists_(std::make_unique<TMeshLists>()), listOwner_(this) {
    // A root mesh owns its lists and is its own list owner.
    lists_ = ownLists_.get();
    ownsChildren_ = true;
    Kind = ekMesh;
    Attributes.Define("HaveSpline", TVariant(false));
    Attributes.Define("SplineType", TVariant(int64_t(SplineType)));
    Attributes.Define("HaveMirror", TVariant(false));
    Attributes.Define("AllMirror", TVariant(false));
}

// Shares the root's lists and list owner instead of making its own.
TMeshObj::TMeshObj(TMeshObj* root) : lists_(root->lists_), listOwner_(root->listOwner_), subMesh_(true) {
    ownsChildren_ = true;
    Kind = ekMesh;
    Attributes.Define("HaveSpline", TVariant(false));
    Attributes.Define("SplineType", TVariant(int64_t(SplineType)));
    Attributes.Define("HaveMirror", TVariant(false));
    Attributes.Define("AllMirror", TVariant(false));
}

TMeshObj::~TMeshObj() {
    // Sub-meshes refer to our lists; free them while the lists still exist.
    DeleteChildren();
}

// Returns null for an index outside the list of the chosen kind.
TVertex* TMeshObj::Point(int i, bool uv) {
    TDynamicVecPoint& l = PointList(uv);
    return l.InRange(i) ? &l[i] : nullptr;
}

// k picks the end, 0 or 1; the point is looked up in the list that matches the edge's kind.
TVertex* TMeshObj::EdgeEndPoint(int edge, int k) {
    if (!Edges().InRange(edge) || k < 0 || k > 1) return nullptr;
    const TEdge& e = Edges()[edge];
    return Point(e.Points[k], e.UVEdge != 0);
}

// Turning merging off frees both indexes. Turning it on builds nothing; AddPointTo builds an index
// on its first use.
void TMeshObj::SetMergePoints(bool on) {
    mergePoints_ = on;
    if (!on) {
        lists_->VertexHash.Release();
        lists_->UVHash.Release();
    }
}

// The next merging add rebuilds from the current positions.
void TMeshObj::InvalidatePointIndex() {
    lists_->VertexHash.Release();
    lists_->UVHash.Release();
}

void TMeshObj::StoreAttributes() {
    Attributes.Set("HaveSpline", TVariant(HaveSpline));
    Attributes.Set("SplineType", TVariant(int64_t(SplineType)));
    Attributes.Set("HaveMirror", TVariant(HaveMirror));
    Attributes.Set("AllMirror", TVariant(AllMirror));
}

void TMeshObj::LoadAttributes() {
    HaveSpline = Attributes.GetBool("HaveSpline");
    int64_t type = Attributes.GetInt("SplineType");
    // Any stored type other than 1 becomes 0.
    SplineType = type == 1 ? 1 : 0;
    HaveMirror = Attributes.GetBool("HaveMirror");
    AllMirror = Attributes.GetBool("AllMirror");
    // Patches are rebuilt only when services are set.
    if (HaveSpline)
        if (IMeshServices* s = GetMeshServices()) s->RebuildPatches(*this);
}

// Takes the first line that starts with "smooth=" and skips spaces after it. "smooth= 45" gives
// 45; text that does not parse gives 0; later smooth lines are ignored.
void TMeshObj::AttributesChanged() {
    SmoothAngle = 0;
    for (const std::string& line : AttributeLines) {
        std::string_view l(line);
        if (l.substr(0, 7) != "smooth=") continue;
        l.remove_prefix(7);
        while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
        float v = 0;
        auto [end, ec] = std::from_chars(l.data(), l.data() + l.size(), v);
        SmoothAngle = ec == std::errc() ? v : 0;
        (void)end;
        break;
    }
}

// Counts the lists this mesh points at, so a sub-mesh reports the lists it shares with its root.
size_t TMeshObj::MemoryBytes() const {
    const TMeshLists& l = *lists_;
    return l.Vertices.MemoryBytes() + l.UVVertices.MemoryBytes() + l.ControlPoints.MemoryBytes() +
           l.Edges.MemoryBytes() + l.Polygons.MemoryBytes() + l.BezPatches.MemoryBytes() +
           l.BezEdges.MemoryBytes() + l.VertexHash.MemoryBytes() + l.UVHash.MemoryBytes() + sizeof(TMeshLists);
}

TMeshObj* TMeshObj::AddSubMesh(std::string_view name, int position) {
    // Built from listOwner_, so a sub-mesh of a sub-mesh still shares the root's lists.
    auto* sub = new TMeshObj(listOwner_);
    AddChild(name, position, sub);
    return sub;
}

// ---------------------------------------------------------------------------------------------
// Records

int TMeshObj::AddPointTo(bool uv, const TVertex& tmpl, IHistorySaver* history, int elementIndex) {
    TDynamicVecPoint& list = PointList(uv);
    TPointHash& hash = uv ? lists_->UVHash : lists_->VertexHash;
    // With merging on, a point at exactly the same coordinates is reused. Only its Word is
    // updated, and no history record is made.
    if (mergePoints_) {
        if (!hash.Valid()) hash.Build(list);
        int found = hash.Find(list, tmpl.Position);
        if (found >= 0) {
            list[found].Word = tmpl.Word;
            return found;
        }
    }
    // The record is added with only efTransient and handed to history before its fields are
    // filled.
    TVertex rec = ZeroRecord<TVertex>();
    rec.Flags = TElementFlags::Bit(efTransient);
    int i = list.Add(rec);
    if (history && history->SavesVertices()) history->SaveVertex(i, uv, TElementFlags::Bit(efHistorySaved));
    TVertex& v = list[i];
    v.Position = tmpl.Position;
    v.Flags.Set(efNew);
    // Clearing the skip set makes the new point live.
    v.Flags.Exclude(efSkipSet);
    v.ElementIndex = int16_t(elementIndex);
    v.FirstEdge = -1;
    v.RingTail = -1;
    v.Partner = -1;
    v.Weight = kInitialWeight;
    v.Unnamed = -1;
    v.DeformerCount = 0;
    v.Word = tmpl.Word;
    // Only vertex positions extend the bounds; UV points do not.
    if (!uv) Bounds[0].Extend(tmpl.Position);
    // Does nothing when the index is not built.
    hash.Insert(tmpl.Position, i);
    return i;
}

int TMeshObj::AddVertex(const TVertex& tmpl, IHistorySaver* history, int elementIndex) {
    return AddPointTo(false, tmpl, history, elementIndex);
}

int TMeshObj::AddUVVertex(const TVertex& tmpl, IHistorySaver* history, int elementIndex) {
    return AddPointTo(true, tmpl, history, elementIndex);
}

int TMeshObj::AddVertex(const TVec3& pos, IHistorySaver* history, int elementIndex) {
    TVertex t = ZeroRecord<TVertex>();
    t.Position = pos;
    return AddPointTo(false, t, history, elementIndex);
}

int TMeshObj::AddUVVertex(float u, float v, IHistorySaver* history, int elementIndex) {
    TVertex t = ZeroRecord<TVertex>();
    // A UV point keeps u in y and v in z, with x at 0.
    t.Position = {0.0f, u, v};
    return AddPointTo(true, t, history, elementIndex);
}

// Returns -1 for an absent or out-of-range end. Ends are stored sorted: AddEdge(7, 3) makes or
// finds an edge with ends 3 and 7. With ShareEdges on, an existing edge with a free slot is
// returned. If all existing edges between the points are full and refuseWhenFull is set, -1 is
// returned.
int TMeshObj::AddEdge(int a, int b, bool refuseWhenFull, int elementIndex, IHistorySaver* history, bool uvEdge) {
    if (a == -1 || b == -1) return -1;
    const TDynamicVecPoint& points = PointList(uvEdge);
    if (!points.InRange(a) || !points.InRange(b)) return -1;
    int p1 = std::min(a, b), p2 = std::max(a, b);
    if (ShareEdges) {
        int first = -1;
        const int e = FindEdgeWithFreeSlot(p1, p2, uvEdge, &first);
        if (e >= 0) return e;
        if (first >= 0 && refuseWhenFull) return -1;
    }
    return NewEdge(p1, p2, elementIndex, history, uvEdge);
}

int TMeshObj::NewEdge(int p1, int p2, int elementIndex, IHistorySaver* history, bool uvEdge) {
    TEdge rec = ZeroRecord<TEdge>();
    rec.Flags = TElementFlags::Bit(efTransient);
    int i = Edges().Add(rec);
    if (history) history->SaveEdge(i, TElementFlags::Bit(efHistorySaved));
    TEdge& e = Edges()[i];
    e.Points[0] = p1;
    e.Points[1] = p2;
    e.UVEdge = uvEdge ? 1 : 0;
    // Links and slots start empty before the edge joins its rings.
    e.NextAround[0] = e.NextAround[1] = -1;
    e.Polygons[0] = e.Polygons[1] = -1;
    e.Partner = -1;
    e.SaveIndex = 0;
    e.BezierEdge = -1;
    e.ElementIndex = int16_t(elementIndex);
    e.Flags.Set(efNew);
    e.Flags.Exclude(efSkipSet);
    LinkEdgeToVertex(p1, i, history, uvEdge);
    // An edge from a point to itself is linked into that point's ring only once, which CheckRings
    // expects.
    if (p2 != p1) LinkEdgeToVertex(p2, i, history, uvEdge);
    return i;
}

// A zero record flagged transient with no corners. It keeps the polygon numbering in step with the
// caller's input when a polygon is refused.
int TMeshObj::AddPlaceholderPolygon() {
    TPolygon rec = ZeroRecord<TPolygon>();
    rec.Flags = TElementFlags::Bit(efTransient);
    return Polygons().Add(rec);
}

int TMeshObj::AddPolygon(TMaterial* material, std::span<const int> corners, bool rejectDuplicate,
                         bool refuseWhenFull, int elementIndex, IHistorySaver* history,
                         std::span<const int> uvCorners) {
    const int n = int(corners.size());
    const int vertexCount = Vertices().Count();
    for (int c : corners)
        if (c < 0 || c >= vertexCount) return AddPlaceholderPolygon();
    if (n < 3 || n > 4) return -1;
    // A polygon's corners are distinct points; a repeated corner would make an edge from a point
    // to itself. Such a polygon keeps its number as a placeholder, like one with a bad index.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (corners[i] == corners[j]) return AddPlaceholderPolygon();

    // Per side, the first edge between its corners (an existing polygon over the same corners is
    // found through these) and the first with a free slot, which the side will share. A point
    // pair may have several edges (three polygons on one edge, or a mesh read from a file that
    // keeps its duplicates); sharing only the first would make yet another edge beside an empty
    // one on every reload.
    int sides[4], free[4];
    for (int i = 0; i < n; ++i) free[i] = FindEdgeWithFreeSlot(corners[i], corners[(i + 1) % n], false, &sides[i]);
    // An existing polygon over the same corners is returned, or a placeholder is made when
    // duplicates are rejected.
    int existing = PolygonOnSides(corners, sides);
    if (existing >= 0) return rejectDuplicate ? AddPlaceholderPolygon() : existing;

    // Fail before creating anything when every edge of a side is full.
    if (refuseWhenFull)
        for (int i = 0; i < n; ++i)
            if (sides[i] >= 0 && free[i] < 0) return -1;

    TPolygon rec = ZeroRecord<TPolygon>();
    rec.Flags = TElementFlags::Bit(efTransient);
    const int pi = Polygons().Add(rec);
    if (history) history->SavePolygon(pi, TElementFlags::Bit(efHistorySaved));
    // Edges made for this polygon are shared from here on; DuplicateEdge turns sharing off only
    // for its own call.
    TShareEdgesScope share(ShareEdges, true);

    // Fewer than two UV corners mean the polygon gets no UVs.
    const bool useUV = uvCorners.size() >= 2;
    const int uvGiven = useUV ? int(uvCorners.size()) : 0;
    const TDynamicVecPoint& uvs = UVVertices();
    // Gives -1 for a corner past the given UVs or an index outside the UV list, so that side gets
    // no UV edge.
    auto uvAt = [&](int i) {
        if (i >= uvGiven) return -1;
        int u = uvCorners[i];
        return uvs.InRange(u) ? u : -1;
    };

    {
        TPolygon& p = Polygons()[pi];
        for (int i = 0; i < 4; ++i) p.Corners[i] = TCorner{};
    }
    for (int i = 0; i < n; ++i) {
        const int a = corners[i], b = corners[(i + 1) % n];
        Polygons()[pi].Corners[i].Vertex = a;
        Polygons()[pi].Corners[i].UV = uvAt(i);
        // A side takes the edge found with a free slot, or a new edge between its sorted corners.
        const int e = free[i] >= 0 ? free[i] : NewEdge(std::min(a, b), std::max(a, b), elementIndex, history, false);
        Polygons()[pi].Corners[i].Edge = e;
        const int ua = uvAt(i), ub = uvAt((i + 1) % n);
        int ue = -1;
        if (ua >= 0 && ub >= 0) {
            // Two UV sides of one polygon may join the same UV points (corners that repeat a UV
            // point): each takes its own edge, and is attached at once so that the next side
            // sees the slot taken. Otherwise the first free edge between the points is shared.
            int first = -1;
            ue = FindEdgeWithFreeSlot(ua, ub, true, &first, pi);
            // Refuses to make a UV edge only when refuseWhenFull is set and edges exist between
            // the points; ue then stays -1.
            if (ue < 0 && !(refuseWhenFull && first >= 0))
                ue = NewEdge(std::min(ua, ub), std::max(ua, ub), elementIndex, history, true);
            // A UV edge touching a mirror-image UV point is marked as a mirror image too.
            if (ue >= 0 && (uvs[ua].Flags.Has(efMirrorImage) || uvs[ub].Flags.Has(efMirrorImage)))
                Edges()[ue].Flags.Set(efMirrorImage);
        }
        Polygons()[pi].Corners[i].UVEdge = ue;
        AttachPolygonToEdge(pi, i, history, true);
    }

    TPolygon& p = Polygons()[pi];
    p.CornerCount = uint8_t(n);
    p.Material = material;
    p.ElementIndex = int16_t(elementIndex);
    p.Flags.Set(efNew);
    p.Flags.Exclude(efSkipSet);
    p.Patch = -1;
    p.Partner = -1;
    p.SideDirections = 0;
    // Bit n-1-i marks side i running from a higher to a lower vertex. For a triangle with corners
    // 5, 2, 8: side 0 gives bit 4, side 1 none, side 2 bit 1, so the value is 5.
    for (int i = 0; i < n; ++i)
        if (corners[(i + 1) % n] < corners[i]) p.SideDirections |= uint8_t(1u << (n - 1 - i));
    p.UVSideDirections = 0;
    // Computed over the given UV count, which need not equal n.
    for (int i = 0; i < uvGiven; ++i)
        if (uvCorners[(i + 1) % uvGiven] < uvCorners[i]) p.UVSideDirections |= uint8_t(1u << (uvGiven - 1 - i));

    // Vertex sides are attached only after every UV side.
    for (int i = 0; i < n; ++i) AttachPolygonToEdge(pi, i, history, false);
    return pi;
}

// Puts the polygon in the edge's first free slot, slot 0 before slot 1. When both slots are full,
// the corner is repointed to a new duplicate edge that holds the polygon in slot 0. Returns the
// edge used, or -1 for a bad corner or edge.
int TMeshObj::AttachPolygonToEdge(int polygon, int corner, IHistorySaver* history, bool uv) {
    TPolygon& p = Polygons().Items(polygon);
    if (corner < 0 || corner > 3) return -1;
    const int e = uv ? p.Corners[corner].UVEdge : p.Corners[corner].Edge;
    if (e < 0 || !Edges().InRange(e)) return -1;
    TEdge& edge = Edges()[e];
    if (edge.HasFreeSlot()) {
        if (history) history->SaveEdge(e, {});
        if (edge.Polygons[0] < 0) edge.Polygons[0] = polygon;
        else edge.Polygons[1] = polygon;
        return e;
    }
    const int d = DuplicateEdge(e, history);
    if (history) history->SavePolygon(polygon, {});
    TPolygon& pp = Polygons()[polygon];
    (uv ? pp.Corners[corner].UVEdge : pp.Corners[corner].Edge) = d;
    Edges()[d].Polygons[0] = polygon;
    return d;
}

int TMeshObj::DuplicateEdge(int edge, IHistorySaver* history) {
    // The record is copied before AddEdge adds to the edge list.
    const TEdge src = Edges().Items(edge);
    // With sharing off, AddEdge skips the search and calls NewEdge, so the duplicate is a fresh
    // edge on the same ends, linked into both rings.
    TShareEdgesScope share(ShareEdges, false);
    return AddEdge(src.Points[0], src.Points[1], false, src.ElementIndex, history, src.UVEdge != 0);
}

int TMeshObj::FindPolygonByCorners(std::span<const int> corners) const {
    const int n = int(corners.size());
    if (n < 3 || n > 4) return -1;
    int sides[4];
    // Each side is looked up with FindEdge; a side with no edge makes PolygonOnSides return -1.
    for (int i = 0; i < n; ++i) sides[i] = FindEdge(corners[i], corners[(i + 1) % n], false);
    return PolygonOnSides(corners, sides);
}

// Sides are only tested for presence. The search walks the first corner's ring and tries both
// polygon slots of every live edge between the first two corners.
int TMeshObj::PolygonOnSides(std::span<const int> corners, const int* sides) const {
    const int n = int(corners.size());
    for (int i = 0; i < n; ++i)
        if (sides[i] < 0) return -1;
    // Whether the polygon's corners run round the same loop, from any corner, either way.
    auto sameLoop = [&](int p) {
        if (!Polygons().InRange(p)) return false;
        const TPolygon& pg = Polygons()[p];
        if (pg.CornerCount != n || IsSkipped(pg.Flags)) return false;
        int k = 0;
        while (k < n && pg.Corners[k].Vertex != corners[0]) ++k;
        if (k == n) return false;
        bool forward = true, backward = true;
        for (int j = 1; j < n; ++j) {
            // Corners {1,2,3,4} match a polygon stored as 3,4,1,2 (forward from corner 2) or
            // 1,4,3,2 (backward from corner 0).
            forward &= pg.Corners[(k + j) % n].Vertex == corners[j];
            backward &= pg.Corners[(k - j + n) % n].Vertex == corners[j];
        }
        return forward || backward;
    };
    // The polygon is on an edge of the first side, not necessarily on the first one found: a side
    // with more than two polygons has several edges between the same points.
    const TDynamicEdge& edges = Edges();
    const int a = corners[0], b = corners[1];
    int i = Vertices()[a].FirstEdge;
    for (int steps = 0, limit = RingLimit(); i >= 0 && steps < limit; ++steps) {
        if (!edges.InRange(i)) return -1;
        const TEdge& e = edges[i];
        const int end = e.EndOf(a);
        if (end < 0) return -1;
        if (e.Points[1 - end] == b && !IsSkipped(e.Flags))
            for (int slot = 0; slot < 2; ++slot)
                if (e.Polygons[slot] >= 0 && sameLoop(e.Polygons[slot])) return e.Polygons[slot];
        i = e.NextAround[end];
    }
    return -1;
}

// Replaces the polygon's UV corners. Nothing changes when the counts differ, n is below 3, or any
// UV index is out of range.
void TMeshObj::SetPolygonUVs(int polygon, std::span<const int> uvs, IHistorySaver* history) {
    TPolygon& p0 = Polygons().Items(polygon);
    const int n = int(uvs.size());
    if (p0.CornerCount != n || n < 3) return;
    for (int u : uvs)
        if (!UVVertices().InRange(u)) return;
    if (history) history->SavePolygon(polygon, {});
    TShareEdgesScope share(ShareEdges, true);
    for (int i = 0; i < n; ++i) {
        Polygons()[polygon].Corners[i].UV = uvs[i];
        const int old = Polygons()[polygon].Corners[i].UVEdge;
        if (old >= 0 && Edges().InRange(old)) {
            if (history) history->SaveEdge(old, {});
            TEdge& e = Edges()[old];
            // The polygon is cleared from every slot of the old UV edge.
            for (int s = 0; s < 2; ++s)
                if (e.Polygons[s] == polygon) e.Polygons[s] = -1;
            // An edge left without polygons goes; it leaves its rings first, since its slot may be
            // reused at once by the next edge.
            if (e.Polygons[0] < 0 && e.Polygons[1] < 0 && !IsSkipped(e.Flags)) RemoveEdge(old, history);
        }
        // With sharing on, AddEdge may return an existing edge with a free slot. The slot is taken
        // later by AttachPolygonToEdge, which duplicates the edge if it is full by then.
        Polygons()[polygon].Corners[i].UVEdge =
            AddEdge(uvs[i], uvs[(i + 1) % n], false, Polygons()[polygon].ElementIndex, history, true);
    }
    TPolygon& p = Polygons()[polygon];
    p.UVSideDirections = 0;
    for (int i = 0; i < n; ++i)
        if (uvs[(i + 1) % n] < uvs[i]) p.UVSideDirections |= uint8_t(1u << (n - 1 - i));
    // UV edges are attached only after all sides have their new edge numbers.
    for (int i = 0; i < n; ++i) AttachPolygonToEdge(polygon, i, history, true);
}

void TMeshObj::RemoveEdge(int edge, IHistorySaver* history) {
    TEdge& e = Edges().Items(edge);
    // A deleted edge is left alone, so removing it twice has no further effect.
    if (e.Flags.Has(efDeleted)) return;
    if (history) history->SaveEdge(edge, {});
    const int p1 = e.Points[0], p2 = e.Points[1];
    // The edge leaves both rings before Delete, while its links can still be followed.
    UnlinkEdgeFromVertex(p1, edge, history);
    if (p2 != p1) UnlinkEdgeFromVertex(p2, edge, history);
    Edges().Delete(edge);
}

// ---------------------------------------------------------------------------------------------
// Tree copies

void TElement::CopyTree(TElement* target) const {
    auto* targetMesh = dynamic_cast<TMeshObj*>(target);
    if (!targetMesh) return;
    for (TElement* child : children_) {
        TMeshObj* copy = nullptr;
        if (auto* map = dynamic_cast<const TMapObj*>(child)) {
            auto* m = new TMapObj(targetMesh->ListOwner());
            m->Kind = map->Kind;
            m->MapByte = map->MapByte;
            m->Picture = map->Picture;
            copy = m;
        } else if (dynamic_cast<const TMeshObj*>(child)) {
            copy = new TMeshObj(targetMesh->ListOwner());
        } else {
            continue;
        }
        target->AddChild(child->Name, -1, copy);
        copy->MoveToTablePosition(child->TablePosition());
        copy->SetVisible(child->Visible());
        child->CopyTree(copy);
    }
}
