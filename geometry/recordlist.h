#pragma once
// Record lists with stable indices and deleted-slot reuse.
//
// Records live in chunks that never move (see TChunkGeometry). A record's address is stable for
// the life of the list, and Clear keeps the chunks for reuse instead of giving the memory back and
// faulting it in again.
//
// Reuse order: Delete marks the record deleted, counts the slot as free and lowers the search
// start; Add takes the first deleted record at or after the search start (the lowest free slot)
// and moves the search start past it. Free slots are kept in a three-level bit set, so finding the
// lowest one costs a few word scans instead of a walk over the list.

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "geometry/errors.h"
#include "geometry/records.h"

namespace recordlist_detail {

// Chunk geometry of a list of records of the given size. The first chunks grow geometrically
// (64, 128, ... 16384 records) so that small objects stay small; after them every chunk is one
// 2 MiB block, asked to be backed by a huge page: first touch of fresh memory is the main cost
// of building a big mesh, and huge pages fault it in far fewer steps.
inline constexpr int kFirstShift = 6;
inline constexpr int kGrowingChunks = 9; // 64 .. 16384 records
inline constexpr int kGrowingTotal = ((1 << kGrowingChunks) - 1) << kFirstShift;
inline constexpr size_t kHugeBytes = size_t(1) << 21;

template <size_t RecordSize>
struct TChunkGeometry {
    static constexpr int kFixed = int(kHugeBytes / RecordSize); // records in each 2 MiB chunk
    static_assert(kFixed >= (1 << (kFirstShift + kGrowingChunks - 1)), "record too large for the chunk scheme");

    struct TPos {
        int chunk;
        int offset;
    };
    static TPos Locate(int i) {
        if (i < kGrowingTotal) {
            unsigned q = (unsigned(i) >> kFirstShift) + 1;
            int k = std::bit_width(q) - 1;
            return {k, i - (((1 << k) - 1) << kFirstShift)};
        }
        unsigned j = unsigned(i - kGrowingTotal);
        return {kGrowingChunks + int(j / kFixed), int(j % kFixed)};
    }
    static int Capacity(int chunk) { return chunk < kGrowingChunks ? (1 << (kFirstShift + chunk)) : kFixed; }
    static bool Huge(int chunk) { return chunk >= kGrowingChunks; }
};

// Memory for chunks: huge blocks are 2 MiB, 2 MiB aligned and advised for huge pages; others
// come from malloc. Fresh huge blocks read as zero.
void* Allocate(size_t bytes, bool huge);
void Free(void* p, size_t bytes, bool huge);

} // namespace recordlist_detail

// A set of slot numbers with "lowest member at or after n" in O(log n).
class TFreeSlotSet {
public:
    void Insert(int i);
    void Erase(int i);
    bool Contains(int i) const;
    // Lowest member >= start, or -1.
    int FindFrom(int start) const;
    void Clear();
    size_t MemoryBytes() const { return (l0_.capacity() + l1_.capacity() + l2_.capacity()) * 8; }

private:
    std::vector<uint64_t> l0_, l1_, l2_;
};

// Storage parallel to a record list (same chunk geometry as the list of Geometry), allocated
// chunk by chunk on first use.
template <class T, class Geometry>
class TSideTable {
public:
    TSideTable() = default;
    TSideTable(const TSideTable&) = delete;
    TSideTable& operator=(const TSideTable&) = delete;
    ~TSideTable() { Release(); }

    // The entry, allocating (default-initialised) storage for its chunk when needed.
    T& At(int i) {
        auto [c, o] = Geometry::Locate(i);
        if (c >= int(chunks_.size())) chunks_.resize(c + 1, nullptr);
        if (!chunks_[c]) {
            int cap = Geometry::Capacity(c);
            chunks_[c] = static_cast<T*>(recordlist_detail::Allocate(sizeof(T) * cap, false));
            for (int k = 0; k < cap; ++k) new (&chunks_[c][k]) T();
        }
        return chunks_[c][o];
    }
    // The entry when its chunk exists, otherwise null (nothing is allocated).
    T* Find(int i) const {
        auto [c, o] = Geometry::Locate(i);
        if (c >= int(chunks_.size()) || !chunks_[c]) return nullptr;
        return &chunks_[c][o];
    }
    // Puts the entry back to its default when storage exists.
    void Reset(int i) {
        if (T* p = Find(i)) *p = T();
    }
    void Release() {
        for (size_t c = 0; c < chunks_.size(); ++c)
            if (chunks_[c]) recordlist_detail::Free(chunks_[c], sizeof(T) * Geometry::Capacity(int(c)), false);
        chunks_.clear();
    }
    size_t MemoryBytes() const {
        size_t n = chunks_.capacity() * sizeof(T*);
        for (size_t c = 0; c < chunks_.size(); ++c)
            if (chunks_[c]) n += sizeof(T) * Geometry::Capacity(int(c));
        return n;
    }

private:
    std::vector<T*> chunks_;
};

template <class R>
class TRecordList {
    static_assert(std::is_trivially_copyable_v<R>, "records are exchanged by copying bytes");

public:
    using Geometry = recordlist_detail::TChunkGeometry<sizeof(R)>;

    // fromStart: search free slots from index 0 every time instead of from the search start.
    explicit TRecordList(bool fromStart = false) : fromStart_(fromStart) {}
    TRecordList(const TRecordList&) = delete;
    TRecordList& operator=(const TRecordList&) = delete;
    virtual ~TRecordList() {
        for (size_t c = 0; c < chunks_.size(); ++c)
            recordlist_detail::Free(chunks_[c], ChunkBytes(int(c)), Geometry::Huge(int(c)));
    }

    int Count() const { return count_; }
    bool InRange(int i) const { return i >= 0 && i < count_; }

    // Unchecked access for the hot paths.
    R& operator[](int i) {
        auto [c, o] = Geometry::Locate(i);
        return chunks_[c][o];
    }
    const R& operator[](int i) const {
        auto [c, o] = Geometry::Locate(i);
        return chunks_[c][o];
    }
    // Checked access: an index outside the list is an error of the list.
    R& Items(int i) {
        Check(i);
        return (*this)[i];
    }
    const R& Items(int i) const {
        Check(i);
        return (*this)[i];
    }

    // Stores a copy of the template in the lowest free slot, or at the end.
    int Add(const R& tmpl) {
        if (freeCount_ > 0) {
            int i = free_.FindFrom(fromStart_ ? 0 : searchStart_);
            while (i >= 0 && !RecordDeleted((*this)[i])) { // revived since (undo); no longer free
                free_.Erase(i);
                i = free_.FindFrom(i + 1);
            }
            if (i >= 0) {
                free_.Erase(i);
                (*this)[i] = tmpl;
                --freeCount_;
                searchStart_ = i + 1;
                SlotReused(i);
                return i;
            }
            freeCount_ = 0;
            searchStart_ = 0;
        }
        auto [c, o] = Geometry::Locate(count_);
        if (c >= int(chunks_.size()))
            chunks_.push_back(static_cast<R*>(recordlist_detail::Allocate(ChunkBytes(c), Geometry::Huge(c))));
        chunks_[c][o] = tmpl;
        SlotReused(count_);
        return count_++;
    }

    // Marks the record deleted and counts its slot as free.
    void Delete(int i) {
        Check(i);
        ++freeCount_;
        if (i < searchStart_) searchStart_ = i;
        MarkRecordDeleted((*this)[i]);
        free_.Insert(i);
    }

    // Tells the list that the record at i was replaced wholesale (an undo exchange): a record that
    // arrives deleted becomes a reuse candidate like one deleted through Delete.
    void RecordReplaced(int i) {
        if (InRange(i) && RecordDeleted((*this)[i])) free_.Insert(i);
    }

    // Empties the list, keeping the chunks for the next records.
    void Clear() {
        count_ = 0;
        freeCount_ = 0;
        searchStart_ = 0;
        free_.Clear();
    }

    int FreeCount() const { return freeCount_; }
    int SearchStart() const { return searchStart_; }
    // Bytes held by the list (chunks, free-slot set), side tables of derived lists included.
    virtual size_t MemoryBytes() const {
        size_t n = free_.MemoryBytes() + chunks_.capacity() * sizeof(R*);
        for (size_t c = 0; c < chunks_.size(); ++c) n += ChunkBytes(int(c));
        return n;
    }

protected:
    // A slot got a new record (appended or reused); derived lists reset their side tables.
    virtual void SlotReused(int) {}

private:
    static size_t ChunkBytes(int c) {
        return Geometry::Huge(c) ? recordlist_detail::kHugeBytes : sizeof(R) * Geometry::Capacity(c);
    }
    void Check(int i) const {
        if (!InRange(i))
            throw EMethodError("List index out of bounds (" + std::to_string(i) + ")");
    }

    std::vector<R*> chunks_;
    int count_ = 0;
    int freeCount_ = 0;
    int searchStart_ = 0;
    bool fromStart_;
    TFreeSlotSet free_;
};

// Cage vertices, UV vertices and control points.
class TDynamicVecPoint : public TRecordList<TVertex> {
public:
    // Skin data: part of the vertex's value (undo exchanges it with the record).
    TVertexSkin& Skin(int i) { return skin_.At(i); }
    const TVertexSkin* FindSkin(int i) const { return skin_.Find(i); }
    // Working data of the slot.
    TVertexWork& Work(int i) { return work_.At(i); }
    const TVertexWork* FindWork(int i) const { return work_.Find(i); }
    size_t MemoryBytes() const override {
        return TRecordList::MemoryBytes() + skin_.MemoryBytes() + work_.MemoryBytes();
    }

protected:
    void SlotReused(int i) override {
        skin_.Reset(i);
        work_.Reset(i);
    }

private:
    TSideTable<TVertexSkin, Geometry> skin_;
    TSideTable<TVertexWork, Geometry> work_;
};

class TDynamicEdge : public TRecordList<TEdge> {};

class TPolygnList : public TRecordList<TPolygon> {
public:
    TPolygonWork& Work(int i) { return work_.At(i); }
    const TPolygonWork* FindWork(int i) const { return work_.Find(i); }
    size_t MemoryBytes() const override { return TRecordList::MemoryBytes() + work_.MemoryBytes(); }

protected:
    void SlotReused(int i) override { work_.Reset(i); }

private:
    TSideTable<TPolygonWork, Geometry> work_;
};

class TBezEdgeList : public TRecordList<TBezEdge> {};

// Patches always look for a free slot from the first record.
class TBezPatchList : public TRecordList<TBezPatch> {
public:
    TBezPatchList() : TRecordList(true) {}
};

// Working records of the modeling passes; Clear frees every record.
class TCrusterList {
public:
    int Add(const TCruster& r) {
        items_.push_back(r);
        return int(items_.size()) - 1;
    }
    TCruster& operator[](int i) { return items_[i]; }
    int Count() const { return int(items_.size()); }
    void Clear() { std::vector<TCruster>().swap(items_); }

private:
    std::vector<TCruster> items_;
};
