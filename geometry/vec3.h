#pragma once
// The three-float position used by every record and by the vector math.

struct TVec3 {
    float x = 0, y = 0, z = 0;

    constexpr TVec3() = default;
    constexpr TVec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    constexpr float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    constexpr bool operator==(const TVec3&) const = default;
};
static_assert(sizeof(TVec3) == 12);

// Integer view coordinates of a point (screen x, screen y, depth), written by the view transform.
struct TViewCoord {
    int x = 0, y = 0, z = 0;
    constexpr bool operator==(const TViewCoord&) const = default;
};

// A point as the math and the bounds see it: position, view coordinates and flags.
#include "geometry/flags.h"
struct TPoint {
    TVec3 pos;
    TViewCoord view;
    TElementFlags flags;
};
