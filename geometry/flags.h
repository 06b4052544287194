#pragma once
// TElementFlags: the 64-bit flag set carried by every vertex, UV point, control point, edge,
// polygon, Bezier record and scene element. It is kept as a low and a high 32-bit word so that the
// records holding it need only 4-byte alignment (they pack tighter), and because several passes
// test masks against the low and the high word separately.

#include <cstdint>
#include <initializer_list>

class TElementFlags {
public:
    uint32_t lo = 0; // bits 0..31
    uint32_t hi = 0; // bits 32..63

    constexpr TElementFlags() = default;
    constexpr explicit TElementFlags(uint64_t v) : lo(uint32_t(v)), hi(uint32_t(v >> 32)) {}

    static constexpr TElementFlags Bit(int b) { return TElementFlags(uint64_t(1) << b); }

    constexpr uint64_t Value() const { return uint64_t(lo) | (uint64_t(hi) << 32); }
    constexpr bool Has(int b) const { return b < 32 ? (lo >> b) & 1u : (hi >> (b - 32)) & 1u; }
    // True when any bit of the mask is set.
    constexpr bool Any(TElementFlags m) const { return (lo & m.lo) || (hi & m.hi); }
    constexpr bool All(TElementFlags m) const { return (lo & m.lo) == m.lo && (hi & m.hi) == m.hi; }
    constexpr bool Empty() const { return !lo && !hi; }

    constexpr void Set(int b) {
        if (b < 32) lo |= 1u << b;
        else hi |= 1u << (b - 32);
    }
    constexpr void Clear(int b) {
        if (b < 32) lo &= ~(1u << b);
        else hi &= ~(1u << (b - 32));
    }
    constexpr void Assign(int b, bool on) { on ? Set(b) : Clear(b); }
    constexpr void Include(TElementFlags m) { lo |= m.lo, hi |= m.hi; }
    constexpr void Exclude(TElementFlags m) { lo &= ~m.lo, hi &= ~m.hi; }

    constexpr TElementFlags operator|(TElementFlags o) const { return Make(lo | o.lo, hi | o.hi); }
    constexpr TElementFlags operator&(TElementFlags o) const { return Make(lo & o.lo, hi & o.hi); }
    constexpr TElementFlags operator~() const { return Make(~lo, ~hi); }
    constexpr TElementFlags& operator|=(TElementFlags o) { return Include(o), *this; }
    constexpr TElementFlags& operator&=(TElementFlags o) { return lo &= o.lo, hi &= o.hi, *this; }
    constexpr bool operator==(const TElementFlags&) const = default;

private:
    static constexpr TElementFlags Make(uint32_t l, uint32_t h) {
        TElementFlags f;
        f.lo = l;
        f.hi = h;
        return f;
    }
};
static_assert(sizeof(TElementFlags) == 8 && alignof(TElementFlags) == 4);

// Bit numbers with a role shared across the program.
enum : int {
    efSelected = 0,      // selected
    efSelected2 = 1,     // second selection mark
    efInherit = 2,       // element-level mark passed on to descendants; cleared in undo copies
    efElementState = 4,  // element-level: selected or active
    efDeleted = 5,       // deleted, slot free for reuse
    efTransient = 6,     // created inside an undo record; also marks placeholder polygons
    efExcluded = 7,      // excluded from saving and most passes
    efLocked = 9,        // locked, own or inherited
    efHidden = 14,       // hidden, own or inherited
    efSharp = 16,        // vertex: sharp
    efCrease = 16,       // edge: crease
    efSharp16 = 16,      // third use of bit 16
    efMirrorImage = 17,  // generated mirror image; carried from UV points to their UV edges
    efProjected = 24,    // view coordinates valid for the current camera
    efNew = 25,          // set on every record at creation
    efWork = 28,         // general working mark (also the first tag of the tag pool)
    efHistory = 29,      // already saved in the current undo record
    efHistorySaved = 30, // extra flag given to undo copies of records created inside the record
    efBehindCamera = 31, // point behind the perspective camera; its view coordinates are not valid
    efControlPoint = 33, // set on every Bezier control point
};

// The fixed combinations.
inline constexpr TElementFlags efSkipSet =
    TElementFlags::Bit(efDeleted) | TElementFlags::Bit(efTransient) | TElementFlags::Bit(efExcluded);
inline constexpr TElementFlags efUnloadedSet = efSkipSet | TElementFlags::Bit(efHistory);
inline constexpr TElementFlags efRuntimeSet = [] {
    TElementFlags f;
    for (int b : {21, 22, 23, 25, 26, 27, 28, 35, 36, 37, 38, 39}) f.Set(b);
    return f;
}();
// Files of format 1 and 2 also carried a working mark in bit 13.
inline constexpr TElementFlags efRuntimeSetOldFormat = efRuntimeSet | TElementFlags::Bit(13);
inline constexpr TElementFlags efSelectionSet = TElementFlags::Bit(efSelected) | TElementFlags::Bit(efSelected2);

inline constexpr bool IsSkipped(TElementFlags f) { return f.Any(efSkipSet); }
