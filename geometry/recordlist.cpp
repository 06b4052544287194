/*
 * Supplies chunk memory for the record lists and implements the free-slot bit set they reuse slots
 * from. TFreeSlotSet keeps three levels of 64-bit words: bit b of l0_[w] marks slot w*64+b, and a
 * level-1 or level-2 bit stays set while the word below it is non-zero. This lets FindFrom skip
 * empty runs a whole word at a time.
 */
#include "geometry/recordlist.h"

#include <sys/mman.h>


namespace recordlist_detail {

void* Allocate(size_t bytes, bool huge) {
    if (!huge) {
        void* p = std::malloc(bytes);
        if (!p) throw std::bad_alloc();
        return p;
    }
    // Map twice the size and keep the 2 MiB-aligned middle, so that the block can be one huge page.
    const size_t span = bytes + kHugeBytes;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to the next 2 MiB boundary; the extra kHugeBytes in the mapping guarantees that
    // bytes still fit after it, and the head and tail around [aligned, aligned+bytes) are
    // unmapped.
    uintptr_t aligned = (start + kHugeBytes - 1) & ~(uintptr_t(kHugeBytes) - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + span, used = aligned + bytes;
    if (end > used) munmap(reinterpret_cast<void*>(used), end - used);
    void* p = reinterpret_cast<void*>(aligned);
    madvise(p, bytes, MADV_HUGEPAGE);
    return p;
}

void Free(void* p, size_t bytes, bool huge) {
    // Callers must pass the same size and huge flag they used with Allocate, because a huge block
    // is unmapped rather than freed.
    if (!p) return;
    if (huge) munmap(p, bytes);
    else std::free(p);
}

} // namespace recordlist_detail

void TFreeSlotSet::Insert(int i) {
    size_t w0 = size_t(i) >> 6, w1 = w0 >> 6, w2 = w1 >> 6;
    if (l0_.size() <= w0) l0_.resize(w0 + 1, 0);
    if (l1_.size() <= w1) l1_.resize(w1 + 1, 0);
    if (l2_.size() <= w2) l2_.resize(w2 + 1, 0);
    l0_[w0] |= uint64_t(1) << (i & 63);
    l1_[w1] |= uint64_t(1) << (w0 & 63);
    l2_[w2] |= uint64_t(1) << (w1 & 63);
}

void TFreeSlotSet::Erase(int i) {
    size_t w0 = size_t(i) >> 6, w1 = w0 >> 6, w2 = w1 >> 6;
    if (w0 >= l0_.size()) return;
    l0_[w0] &= ~(uint64_t(1) << (i & 63));
    // An upper-level bit is cleared only once the word below it has become empty.
    if (l0_[w0]) return;
    l1_[w1] &= ~(uint64_t(1) << (w0 & 63));
    if (l1_[w1]) return;
    l2_[w2] &= ~(uint64_t(1) << (w1 & 63));
}

bool TFreeSlotSet::Contains(int i) const {
    size_t w0 = size_t(i) >> 6;
    return i >= 0 && w0 < l0_.size() && (l0_[w0] >> (i & 63)) & 1;
}

int TFreeSlotSet::FindFrom(int start) const {
    if (start < 0) start = 0;
    size_t w0 = size_t(start) >> 6;
    if (w0 >= l0_.size()) return -1;
    // Within the starting word.
    uint64_t m = l0_[w0] & (~uint64_t(0) << (start & 63));
    if (m) return int((w0 << 6) + std::countr_zero(m));
    // Next non-empty level-0 word within the same level-1 word.
    size_t w1 = w0 >> 6;
    // Starts at the level-0 word after w0; at 64 the level-1 word is used up and the search moves
    // up a level.
    int b1 = int(w0 & 63) + 1;
    m = b1 < 64 ? l1_[w1] & (~uint64_t(0) << b1) : 0;
    if (!m) {
        // Next non-empty level-1 word.
        size_t w2 = w1 >> 6;
        int b2 = int(w1 & 63) + 1;
        uint64_t m2 = b2 < 64 ? l2_[w2] & (~uint64_t(0) << b2) : 0;
        // Later level-2 words are taken whole; running off the end means there is no member at or
        // after start.
        while (!m2) {
            if (++w2 >= l2_.size()) return -1;
            m2 = l2_[w2];
        }
        w1 = (w2 << 6) + std::countr_zero(m2);
        m = l1_[w1];
    }
    w0 = (w1 << 6) + std::countr_zero(m);
    return int((w0 << 6) + std::countr_zero(l0_[w0]));
}

void TFreeSlotSet::Clear() {
    l0_.clear();
    l1_.clear();
    l2_.clear();
}
