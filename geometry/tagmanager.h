#pragma once
// TTagManager: the pool of temporary flag bits an element hands out to algorithms that need a
// private mark on its records. A tag is taken, used, cleared and given back before the operation
// ends; TScopedTag gives it back on every exit path, exceptions included.

#include <cstdint>

#include "geometry/flags.h"

class TTagManager {
public:
    // The pool, in the order the bits are tried.
    static constexpr int kPool[8] = {28, 26, 27, 23, 22, 38, 35, 36};

    // A mask with one bit: the first pool bit not in use, now marked in use.
    // Raises ETagField "Can't get TagField!" when all eight are out.
    TElementFlags AcquireTag();
    // The mask must be entirely in use; raises ETagField "Can't release TagField!" otherwise.
    void ReleaseTag(TElementFlags mask);
    // Same as ReleaseTag but answers false instead of raising (the plug-in interface's form).
    bool TryReleaseTag(TElementFlags mask);
    // Keeps only the in-use bits that are in the mask.
    void KeepTags(TElementFlags mask);

    TElementFlags InUse() const { return inUse_; }

private:
    TElementFlags inUse_;
};

class TScopedTag {
public:
    explicit TScopedTag(TTagManager& manager) : manager_(manager), mask_(manager.AcquireTag()) {
        for (int b = 0; b < 64; ++b)
            if (mask_.Has(b)) bit_ = b;
    }
    ~TScopedTag() { manager_.TryReleaseTag(mask_); }
    TScopedTag(const TScopedTag&) = delete;
    TScopedTag& operator=(const TScopedTag&) = delete;

    TElementFlags Mask() const { return mask_; }
    int Bit() const { return bit_; }

private:
    TTagManager& manager_;
    TElementFlags mask_;
    int bit_ = -1;
};
