#pragma once
// A minimal undo record for tests of the geometry layer: saves each record once (guarded by the
// history mark) and exchanges the saved copies with the live records, as undo does. Release
// deletes the records that were created inside the record and are transient again after an undo,
// as freeing an undone record does.

#include <utility>
#include <vector>

#include "geometry/meshobj.h"

class TSwapHistory : public IHistorySaver {
public:
    explicit TSwapHistory(TMeshObj& m) : m_(m) {}
    void SaveVertex(int i, bool uv, TElementFlags extra) override {
        TVertex& v = m_.PointList(uv)[i];
        if (v.Flags.Has(efHistory)) return;
        v.Flags.Set(efHistory);
        TVertex copy = v;
        copy.Flags.Include(extra);
        (uv ? uvs_ : verts_).push_back({i, copy});
    }
    void SaveEdge(int i, TElementFlags extra) override {
        TEdge& e = m_.Edges()[i];
        if (e.Flags.Has(efHistory)) return;
        e.Flags.Set(efHistory);
        TEdge copy = e;
        copy.Flags.Include(extra);
        edges_.push_back({i, copy});
    }
    void SavePolygon(int i, TElementFlags extra) override {
        TPolygon& p = m_.Polygons()[i];
        if (p.Flags.Has(efHistory)) return;
        p.Flags.Set(efHistory);
        TPolygon copy = p;
        copy.Flags.Include(extra);
        polys_.push_back({i, copy});
    }
    // Undo on the first call, redo on the next, and so on. Undo exchanges in reverse order of
    // saving, so that a slot saved twice (deleted and reused in one operation) comes back right.
    void Exchange() {
        undone_ = !undone_;
        ExchangeList(verts_, m_.Vertices());
        ExchangeList(uvs_, m_.UVVertices());
        ExchangeList(edges_, m_.Edges());
        ExchangeList(polys_, m_.Polygons());
    }
    void Release() {
        for (auto& [i, c] : verts_)
            if (IsTransientLive(m_.Vertices()[i])) m_.Vertices().Delete(i);
        for (auto& [i, c] : uvs_)
            if (IsTransientLive(m_.UVVertices()[i])) m_.UVVertices().Delete(i);
        for (auto& [i, c] : edges_)
            if (IsTransientLive(m_.Edges()[i])) m_.Edges().Delete(i);
        for (auto& [i, c] : polys_)
            if (IsTransientLive(m_.Polygons()[i])) m_.Polygons().Delete(i);
        verts_.clear(), uvs_.clear(), edges_.clear(), polys_.clear();
        undone_ = false;
    }
    // Clears the history marks, as the next operation does before saving into a new record.
    static void ClearMarks(TMeshObj& m) {
        for (int i = 0; i < m.Vertices().Count(); ++i) m.Vertices()[i].Flags.Clear(efHistory);
        for (int i = 0; i < m.UVVertices().Count(); ++i) m.UVVertices()[i].Flags.Clear(efHistory);
        for (int i = 0; i < m.Edges().Count(); ++i) m.Edges()[i].Flags.Clear(efHistory);
        for (int i = 0; i < m.Polygons().Count(); ++i) m.Polygons()[i].Flags.Clear(efHistory);
    }
    size_t Saved() const { return verts_.size() + uvs_.size() + edges_.size() + polys_.size(); }

private:
    template <class Copies, class List>
    void ExchangeList(Copies& copies, List& list) {
        auto one = [&](auto& entry) {
            std::swap(entry.second, list[entry.first]);
            list.RecordReplaced(entry.first);
        };
        if (undone_)
            for (auto it = copies.rbegin(); it != copies.rend(); ++it) one(*it);
        else
            for (auto& entry : copies) one(entry);
    }
    template <class R>
    static bool IsTransientLive(const R& r) {
        return r.Flags.Has(efTransient) && !r.Flags.Has(efDeleted);
    }
    TMeshObj& m_;
    std::vector<std::pair<int, TVertex>> verts_, uvs_;
    std::vector<std::pair<int, TEdge>> edges_;
    std::vector<std::pair<int, TPolygon>> polys_;
    bool undone_ = false;
};

