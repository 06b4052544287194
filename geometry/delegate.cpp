#include "geometry/delegate.h"

TDelegateElement::TDelegateElement(uint8_t kind) { Kind = kind; }

// A bone's bounds are always the unit box around its origin: an unscaled bone is one unit long
// along its x axis.
TDeformElement::TDeformElement() : TDelegateElement(ekBone) {
    Bounds[0].Extend(TVec3{-0.5f, -0.5f, -0.5f});
    Bounds[0].Extend(TVec3{0.5f, 0.5f, 0.5f});
}
