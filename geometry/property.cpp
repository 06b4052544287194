/*
 * Grows an axis-aligned box over float positions and, separately, over integer view coordinates,
 * taking the per-axis min and max. Valid gates the position box and viewValid_ gates the view box,
 * because points flagged behind the camera widen only the positions. Every position change
 * recomputes Diagonal.
 */
#include "geometry/property.h"

#include <algorithm>
#include <cmath>

#include "geometry/matrix.h"

void TProperty::Clear() {
    Valid = false;
    viewValid_ = false;
    Min = TPoint{};
    Max = TPoint{};
    Diagonal = 0;
}

void TProperty::UpdateDiagonal() {
    // The differences are taken in double before the root; for example, Min (0,0,0) and Max
    // (3,4,12) give a Diagonal of 13.
    double dx = double(Max.pos.x) - Min.pos.x, dy = double(Max.pos.y) - Min.pos.y,
           dz = double(Max.pos.z) - Min.pos.z;
    Diagonal = float(std::sqrt(dx * dx + dy * dy + dz * dz));
}

void TProperty::Extend(const TVec3& pos) {
    if (!Valid) {
        Valid = true;
        Min.pos = Max.pos = pos;
    } else {
        for (int i = 0; i < 3; ++i) {
            Min.pos[i] = std::min(Min.pos[i], pos[i]);
            Max.pos[i] = std::max(Max.pos[i], pos[i]);
        }
    }
    UpdateDiagonal();
}

void TProperty::Extend(const TPoint& p) {
    Extend(p.pos);
    // A behind-camera point has no usable view coordinates, so the view box skips it.
    if (p.flags.Has(efBehindCamera)) return;
    if (!viewValid_) {
        viewValid_ = true;
        Min.view = Max.view = p.view;
        return;
    }
    Min.view.x = std::min(Min.view.x, p.view.x);
    Min.view.y = std::min(Min.view.y, p.view.y);
    Min.view.z = std::min(Min.view.z, p.view.z);
    Max.view.x = std::max(Max.view.x, p.view.x);
    Max.view.y = std::max(Max.view.y, p.view.y);
    Max.view.z = std::max(Max.view.z, p.view.z);
}

void TProperty::ExtendBox(const TProperty& other, const T3DMatrix& transform) {
    if (!other.Valid) return;
    for (int i = 0; i < 8; ++i) {
        TVec3 c = other.Corner(i);
        Extend(transform.Transform(c));
    }
}

TPoint TProperty::Centre() const {
    TPoint c;
    for (int i = 0; i < 3; ++i) c.pos[i] = float((double(Min.pos[i]) + Max.pos[i]) / 2);
    // The sums are done in int64_t so large view values cannot overflow, and the division
    // truncates toward zero; for example, -3 and 0 give -1.
    c.view.x = int((int64_t(Min.view.x) + Max.view.x) / 2);
    c.view.y = int((int64_t(Min.view.y) + Max.view.y) / 2);
    c.view.z = int((int64_t(Min.view.z) + Max.view.z) / 2);
    return c;
}

TVec3 TProperty::Corner(int i) const {
    const TVec3 &a = Min.pos, &b = Max.pos;
    switch (i) {
    case 0: return {b.x, b.y, b.z};
    case 1: return {a.x, b.y, b.z};
    case 2: return {b.x, a.y, b.z};
    case 3: return {b.x, b.y, a.z};
    case 4: return {a.x, a.y, a.z};
    case 5: return {b.x, a.y, a.z};
    case 6: return {a.x, b.y, a.z};
    // Any index outside 0..6, negative ones included, yields corner 7.
    default: return {a.x, a.y, b.z};
    }
}

bool TProperty::IsEmpty() const {
    if (!Valid) return true;
    // A box built from a single point, or from repeats of it, counts as empty.
    return Min.pos == Max.pos && Min.view == Max.view;
}
