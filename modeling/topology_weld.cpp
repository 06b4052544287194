// Deleting the selection, and welding points together.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "modeling/meshedit.h"
#include "modeling/topology.h"

namespace {

// Marks a merged point passes on to the point that survives it.
constexpr TElementFlags kPointMarks = TElementFlags::Bit(efSelected) | TElementFlags::Bit(efSelected2) |
                                      TElementFlags::Bit(efLocked) | TElementFlags::Bit(efHidden) |
                                      TElementFlags::Bit(efSharp);
// Marks an edge passes on to the edge it folds into.
constexpr TElementFlags kEdgeMarks = TElementFlags::Bit(efSelected) | TElementFlags::Bit(efSelected2) |
                                     TElementFlags::Bit(efLocked) | TElementFlags::Bit(efHidden) |
                                     TElementFlags::Bit(efCrease);

// Where each merged point goes: a flat table for large merges, a hash map for a few points.
class TSurvivorMap {
public:
    TSurvivorMap(int vertexCount, size_t merges) {
        if (merges * 16 > size_t(vertexCount)) flat_.assign(size_t(vertexCount), -1);
    }
    void Set(int v, int survivor) {
        if (!flat_.empty()) flat_[size_t(v)] = survivor;
        else map_[v] = survivor;
    }
    // The survivor of a merged point; the point itself otherwise.
    int operator()(int v) const {
        if (!flat_.empty()) {
            const int s = v >= 0 && size_t(v) < flat_.size() ? flat_[size_t(v)] : -1;
            return s >= 0 ? s : v;
        }
        auto it = map_.find(v);
        return it == map_.end() ? v : it->second;
    }
    bool Merged(int v) const { return (*this)(v) != v; }

private:
    std::vector<int> flat_;
    std::unordered_map<int, int> map_;
};

// Merges each listed point into its survivor in one pass. Every polygon around a merged point is
// made again over the surviving points (dropping corners that fall together, and the polygon when
// fewer than three distinct corners are left or a corner repeats); every edge of a merged point is
// deleted, and the polygons made again share the survivors' edges, so that edges which now join
// the same two points are one edge. Such an edge takes the marks (selection, crease) of the edges
// folded into it; an edge no new polygon side stands for (a wire edge, or one whose polygons all
// collapsed) comes back between the survivors unless its ends fell together. The survivors keep
// their own positions (the caller places them) and take the marks of the points merged into them.
void MergeInto(TMeshEdit& edit, const std::vector<std::pair<int, int>>& merges) {
    TMeshObj& mesh = edit.Mesh();
    TDynamicVecPoint& verts = mesh.Vertices();
    TDynamicEdge& edges = mesh.Edges();
    TPolygnList& polys = mesh.Polygons();
    IHistorySaver* history = edit.History();
    if (merges.empty()) return;

    TSurvivorMap survivor(verts.Count(), merges.size());
    for (auto [v, s] : merges) survivor.Set(v, s);

    // What goes: the edges and polygons around the merged points, each once. The marks are kept
    // beside the records (not in their flags), so that the records saved for undo stay clean.
    std::vector<bool> goneEdge(size_t(edges.Count()), false), gonePolygon(size_t(polys.Count()), false);
    std::vector<int> goneEdges, gonePolygons, ring;
    for (auto [v, s] : merges) {
        RingEdges(mesh, v, false, ring);
        for (int e : ring) {
            if (goneEdge[size_t(e)]) continue;
            goneEdge[size_t(e)] = true;
            goneEdges.push_back(e);
            for (int p : edges[e].Polygons)
                if (p >= 0 && !gonePolygon[size_t(p)]) {
                    gonePolygon[size_t(p)] = true;
                    gonePolygons.push_back(p);
                }
        }
    }
    // Each polygon is made again over the surviving points (its old edges are still there, but
    // they end at merged points, so the new sides are the survivors' edges or new ones). Every old
    // polygon goes before any is made again, so that a side finds the slot a collapsing neighbour
    // gave up and the surface stays joined there. Each new side takes the marks of the old side it
    // stands for.
    struct TRemade {
        TPolygonShape Shape;
        int Side[4];
        int OldEdge[4];
    };
    std::vector<TRemade> remade;
    remade.reserve(gonePolygons.size());
    for (int p : gonePolygons) {
        const TPolygon old = polys[p];
        const TPolygonShape before = edit.ShapeOf(p);
        TRemade r;
        TPolygonShape& s = r.Shape;
        s = before;
        int* side = r.Side;
        s.Count = 0;
        for (int i = 0; i < before.Count; ++i) {
            const int v = survivor(before.Vertices[i]);
            if (s.Count > 0 && s.Vertices[s.Count - 1] == v) {
                side[s.Count - 1] = i; // the corner fell onto the previous one: its side carries on
                continue;
            }
            s.Vertices[s.Count] = v;
            s.UVs[s.Count] = before.UVs[i];
            side[s.Count] = i;
            ++s.Count;
        }
        while (s.Count > 1 && s.Vertices[s.Count - 1] == s.Vertices[0]) --s.Count;
        bool repeated = false;
        for (int i = 0; i < s.Count; ++i)
            for (int j = i + 1; j < s.Count; ++j) repeated |= s.Vertices[i] == s.Vertices[j];
        edit.DeletePolygon(p);
        if (s.Count < 3 || repeated) continue;
        for (int k = 0; k < s.Count; ++k) r.OldEdge[k] = old.Corners[side[k]].Edge;
        remade.push_back(r);
    }
    for (const TRemade& r : remade) {
        const TPolygonShape& s = r.Shape;
        const int made = edit.AddPolygon(s);
        if (made < 0) continue;
        for (int k = 0; k < s.Count; ++k) {
            const int was = r.OldEdge[k];
            if (!edges.InRange(was)) continue;
            if (size_t(was) < goneEdge.size()) goneEdge[size_t(was)] = false; // it lives on as this side
            const TElementFlags marks = edges[was].Flags & kEdgeMarks;
            const int e = polys[made].Corners[k].Edge;
            if (e < 0 || (edges[e].Flags & marks).All(marks)) continue;
            edit.SaveEdge(e);
            edges[e].Flags.Include(marks);
        }
    }

    // Gone edges that no new side stands for come back between the survivors.
    struct TEdgeBack {
        int A, B, Element;
        TElementFlags Marks;
    };
    std::vector<TEdgeBack> back;
    for (int e : goneEdges) {
        TEdge& edge = edges[e];
        if (IsSkipped(edge.Flags)) continue;
        if (goneEdge[size_t(e)]) {
            const int a = survivor(edge.Points[0]), b = survivor(edge.Points[1]);
            if (a != b) back.push_back({a, b, edge.ElementIndex, edge.Flags & kEdgeMarks});
        }
        // The edge leaves the rings of the points that stay; the merged points go with their
        // rings, so theirs are not walked.
        edit.SaveEdge(e);
        for (int k = 0; k < 2; ++k) {
            const int end = edges[e].Points[k];
            if (!survivor.Merged(end) && (k == 0 || end != edges[e].Points[0]))
                mesh.UnlinkEdgeFromVertex(end, e, history);
        }
        edges.Delete(e);
    }

    // The merged points go; their marks pass to the survivors.
    for (auto [v, s] : merges) {
        const TElementFlags marks = verts[v].Flags & kPointMarks;
        edit.SaveVertex(v);
        verts[v].FirstEdge = -1;
        verts[v].RingTail = -1;
        verts.Delete(v);
        if (!(verts[s].Flags & marks).All(marks)) {
            edit.SaveVertex(s);
            verts[s].Flags.Include(marks);
        }
        edit.VertexMoved(s);
    }

    for (const TEdgeBack& b : back) {
        const int e = edit.EnsureEdge(b.A, b.B, b.Element);
        if (e < 0 || (edges[e].Flags & b.Marks).All(b.Marks)) continue;
        edit.SaveEdge(e);
        edges[e].Flags.Include(b.Marks);
    }
}

uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// The grid of cells the weld search goes by. With a distance d the cells are 8d wide: the points
// within d of a point lie in its own cell and, along each axis where it is nearer than d to the
// cell's side, the neighbour there (most points need one cell, none more than eight). Cells are
// centred on multiples of their width, so that round coordinates (0, whole numbers) lie in the
// middle of a cell rather than on its side. With d = 0 a cell is one exact position.
class TWeldGrid {
public:
    TWeldGrid(const TDynamicVecPoint& verts, const std::vector<int>& chain, double distance)
        : exact_(distance <= 0), distance_(distance), cell_(exact_ ? 1.0 : 8.0 * distance) {
        size_t cap = 64;
        while (cap < chain.size() / 4) cap <<= 1;
        Allocate(cap);
        next_.assign(chain.size(), -1);
        // Inserted from the back so that each cell lists its points in chain order.
        for (int i = int(chain.size()) - 1; i >= 0; --i) {
            const TVec3 p = verts[chain[size_t(i)]].Position;
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
            int64_t c[3];
            CellOf(p, c);
            const size_t slot = Insert(Key(c));
            next_[size_t(i)] = heads_[slot];
            heads_[slot] = i;
        }
    }

    // Calls f(chain position) for every point that may lie within the distance of p.
    template <class F> void ForCandidates(const TVec3& p, F&& f) const {
        int64_t own[3];
        CellOf(p, own);
        if (exact_) {
            Walk(Key(own), f);
            return;
        }
        int64_t lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            const double x = double(p[k]);
            const double start = (double(own[k]) - 0.5) * cell_;
            lo[k] = x - distance_ < start ? own[k] - 1 : own[k];
            hi[k] = x + distance_ >= start + cell_ ? own[k] + 1 : own[k];
        }
        for (int64_t z = lo[2]; z <= hi[2]; ++z)
            for (int64_t y = lo[1]; y <= hi[1]; ++y)
                for (int64_t x = lo[0]; x <= hi[0]; ++x) {
                    const int64_t c[3] = {x, y, z};
                    Walk(Key(c), f);
                }
    }

private:
    // Cell numbers are kept in 21 bits per axis; cells farther out share the outermost cells,
    // which only costs time (every candidate's distance is checked).
    static constexpr int64_t kHalfRange = int64_t(1) << 20;
    static constexpr uint64_t kUsed = uint64_t(1) << 63;

    void CellOf(const TVec3& p, int64_t* c) const {
        for (int k = 0; k < 3; ++k) {
            if (exact_) {
                float v = p[k];
                if (v == 0.0f) v = 0.0f; // -0 and +0 are one position
                uint32_t bits;
                std::memcpy(&bits, &v, 4);
                c[k] = bits;
            } else {
                const double x = std::floor(double(p[k]) / cell_ + 0.5);
                c[k] = int64_t(std::clamp(x, double(-kHalfRange), double(kHalfRange - 1)));
            }
        }
    }
    // The cell's key: its packed numbers (exact positions: a hash of their bits), never 0.
    uint64_t Key(const int64_t* c) const {
        if (exact_)
            return Mix(uint64_t(c[0]) * 0x9E3779B97F4A7C15ull ^ Mix(uint64_t(c[1]) + 0x632BE59BD9B4E019ull) ^
                       Mix(uint64_t(c[2]) * 3 + 0x85EBCA77C2B2AE63ull)) |
                   kUsed;
        uint64_t key = kUsed;
        for (int k = 0; k < 3; ++k) {
            const int64_t v = std::clamp(c[k], -kHalfRange, kHalfRange - 1) + kHalfRange;
            key |= uint64_t(v) << (21 * k);
        }
        return key;
    }
    // Neighbouring cells along x get neighbouring slots, so walking a mesh in order stays in cache.
    size_t Slot(uint64_t key) const {
        if (exact_) return size_t(key) & mask_;
        const uint64_t x = key & 0x1FFFFF, y = (key >> 21) & 0x1FFFFF, z = (key >> 42) & 0x1FFFFF;
        const uint64_t h = x + y * 0x9E3779B1ull + z * 0x85EBCA77C2B2AE63ull;
        return size_t(h ^ (h >> 32)) & mask_;
    }
    void Allocate(size_t cap) {
        mask_ = cap - 1;
        keys_.assign(cap, 0);
        heads_.assign(cap, -1);
        used_ = 0;
    }
    // The slot of the key, made when it is new; the table doubles when three quarters full.
    size_t Insert(uint64_t key) {
        if ((used_ + 1) * 4 > keys_.size() * 3) {
            std::vector<uint64_t> keys = std::move(keys_);
            std::vector<int> heads = std::move(heads_);
            Allocate(keys.size() * 2);
            for (size_t i = 0; i < keys.size(); ++i)
                if (keys[i]) heads_[Insert(keys[i])] = heads[i];
        }
        size_t i = Slot(key);
        while (keys_[i] != 0 && keys_[i] != key) i = (i + 1) & mask_;
        if (keys_[i] == 0) {
            keys_[i] = key;
            ++used_;
        }
        return i;
    }
    template <class F> void Walk(uint64_t key, F& f) const {
        size_t i = Slot(key);
        while (keys_[i] != 0) {
            if (keys_[i] == key) {
                for (int k = heads_[i]; k >= 0; k = next_[size_t(k)]) f(k);
                return;
            }
            i = (i + 1) & mask_;
        }
    }

    bool exact_;
    double distance_;
    double cell_;
    size_t mask_ = 0, used_ = 0;
    std::vector<uint64_t> keys_; // 0: empty slot
    std::vector<int> heads_, next_;
};

} // namespace

std::vector<int> SelectedVertexChain(const TMeshObj& mesh, bool uv) {
    std::vector<int> chain;
    const TDynamicVecPoint& list = mesh.PointList(uv);
    for (int i = 0; i < list.Count(); ++i)
        if (Editable(list[i].Flags) && Selected(list[i].Flags)) chain.push_back(i);
    return chain;
}

int MergeVertices(TMeshObj& mesh, int a, int b, IHistorySaver* history) {
    TDynamicVecPoint& verts = mesh.Vertices();
    if (a == b || !verts.InRange(a) || !verts.InRange(b) || IsSkipped(verts[a].Flags) || IsSkipped(verts[b].Flags))
        return -1;
    TMeshEdit edit(mesh, history);
    MergeInto(edit, {{a, b}});
    edit.Finish();
    return b;
}

TWeldResult WeldVertices(TMeshObj& mesh, IHistorySaver* history, float distance) {
    TWeldResult result;
    const std::vector<int> chain = SelectedVertexChain(mesh, false);
    if (chain.size() < 2) return result;
    TDynamicVecPoint& verts = mesh.Vertices();

    // Groups, greedy in chain order: each point not yet grouped heads a group of the later points
    // within the distance of it (measured against the head only). A group is complete when its
    // head has looked at its candidates, so its sum is kept only while that runs.
    struct TSum {
        int Head;
        int n;
        double x, y, z;
    };
    std::vector<TSum> sums;
    std::vector<std::pair<int, int>> merges;
    merges.reserve(chain.size());
    std::vector<uint8_t> grouped(chain.size(), 0);
    auto gather = [&](size_t h, auto&& candidates) {
        const int head = chain[h];
        const TVec3 p = verts[head].Position;
        TSum sum{head, 1, p.x, p.y, p.z};
        candidates([&](size_t k) {
            const TVec3 q = verts[chain[k]].Position;
            merges.push_back({chain[k], head});
            grouped[k] = 1;
            sum.x += q.x, sum.y += q.y, sum.z += q.z, ++sum.n;
        });
        if (sum.n > 1) sums.push_back(sum);
    };
    if (distance < 0 || std::isnan(distance)) {
        gather(0, [&](auto&& take) {
            for (size_t k = 1; k < chain.size(); ++k) take(k);
        });
    } else {
        const double d = distance;
        const TWeldGrid grid(verts, chain, d);
        for (size_t h = 0; h < chain.size(); ++h) {
            if (grouped[h]) continue;
            const TVec3 head = verts[chain[h]].Position;
            gather(h, [&](auto&& take) {
                grid.ForCandidates(head, [&](int k) {
                    if (size_t(k) <= h || grouped[size_t(k)]) return;
                    const TVec3 q = verts[chain[size_t(k)]].Position;
                    const double dx = double(q.x) - head.x, dy = double(q.y) - head.y, dz = double(q.z) - head.z;
                    if (dx * dx + dy * dy + dz * dz <= d * d) take(size_t(k));
                });
            });
        }
    }
    if (merges.empty()) return result;

    TMeshEdit edit(mesh, history);
    MergeInto(edit, merges);
    // Each group becomes its head, placed at the mean of the group.
    for (const TSum& s : sums) {
        edit.SaveVertex(s.Head);
        verts[s.Head].Position = TVec3{float(s.x / s.n), float(s.y / s.n), float(s.z / s.n)};
    }
    mesh.InvalidatePointIndex();
    edit.Finish();
    result.Groups = int(sums.size());
    result.Removed = int(merges.size());
    return result;
}

int DeleteSelected(TMeshObj& mesh, IHistorySaver* history, bool uvMode) {
    TMeshEdit edit(mesh, history);
    TPolygnList& polys = mesh.Polygons();
    int count = 0;
    if (uvMode) {
        for (int p = 0; p < polys.Count(); ++p)
            if (Editable(polys[p].Flags) && Selected(polys[p].Flags)) {
                edit.ClearUVs(p);
                ++count;
            }
        return count;
    }

    TDynamicVecPoint& verts = mesh.Vertices();
    TDynamicEdge& edges = mesh.Edges();
    // The selection is taken before anything goes, since deleting frees slots that new records
    // could take.
    std::vector<int> points, lines, faces;
    for (int v = 0; v < verts.Count(); ++v)
        if (Editable(verts[v].Flags) && Selected(verts[v].Flags)) points.push_back(v);
    for (int e = 0; e < edges.Count(); ++e)
        if (!edges[e].UVEdge && Editable(edges[e].Flags) && Selected(edges[e].Flags)) lines.push_back(e);
    for (int p = 0; p < polys.Count(); ++p)
        if (Editable(polys[p].Flags) && Selected(polys[p].Flags)) faces.push_back(p);

    for (int p : faces)
        if (!IsSkipped(polys[p].Flags)) edit.DeletePolygon(p), ++count;
    for (int e : lines)
        if (!IsSkipped(edges[e].Flags)) edit.DeleteEdge(e, true), ++count;
    std::vector<int> ring;
    for (int v : points) {
        if (IsSkipped(verts[v].Flags)) continue;
        // Its edges go as selected edges do, taking along neighbours they leave without an edge.
        RingEdges(mesh, v, false, ring);
        for (int e : ring) edit.DeleteEdge(e, true);
        if (!IsSkipped(verts[v].Flags)) edit.DeletePoint(v);
        ++count;
    }

    // The second selection mark is cleared from what is left.
    auto clear = [&](auto& list, auto save) {
        for (int i = 0; i < list.Count(); ++i)
            if (!IsSkipped(list[i].Flags) && list[i].Flags.Has(efSelected2)) {
                save(i);
                list[i].Flags.Clear(efSelected2);
            }
    };
    clear(verts, [&](int i) { edit.SaveVertex(i); });
    clear(edges, [&](int i) { edit.SaveEdge(i); });
    clear(polys, [&](int i) { edit.SavePolygon(i); });
    edit.Finish();
    return count;
}
