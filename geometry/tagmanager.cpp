/*
 * Hands out single-bit tags from the fixed pool in kPool order and takes them back; inUse_ is the
 * only state, and a release succeeds only when every bit of the mask is held.
 */
#include "geometry/tagmanager.h"

#include "geometry/errors.h"

TElementFlags TTagManager::AcquireTag() {
    for (int b : kPool) {
        if (!inUse_.Has(b)) {
            inUse_.Set(b);
            return TElementFlags::Bit(b);
        }
    }
    throw ETagField("Can't get TagField!");
}

bool TTagManager::TryReleaseTag(TElementFlags mask) {
    if (mask.Empty() || !inUse_.All(mask)) return false;
    inUse_.Exclude(mask);
    return true;
}

void TTagManager::ReleaseTag(TElementFlags mask) {
    if (!TryReleaseTag(mask)) throw ETagField("Can't release TagField!");
}

void TTagManager::KeepTags(TElementFlags mask) { inUse_ &= mask; }
