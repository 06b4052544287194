#pragma once
// Double-precision helpers for the surface passes. Control points are computed in double from the
// float cage and stored back through FiniteVec, so that sums of large coordinates cannot overflow
// and nothing that is not a finite number reaches a control point or a frozen mesh.

#include <cfloat>
#include <cmath>

#include "geometry/vec3.h"

struct TDVec3 {
    double x = 0, y = 0, z = 0;
};

inline TDVec3 ToDouble(const TVec3& v) {
    return {v.x, v.y, v.z};
}
inline TDVec3 operator+(const TDVec3& a, const TDVec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline TDVec3 operator-(const TDVec3& a, const TDVec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline TDVec3 operator*(const TDVec3& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline TDVec3& operator+=(TDVec3& a, const TDVec3& b) {
    return a = a + b;
}

// A coordinate that is not a number becomes 0; one beyond the float range is held at its limit.
inline float FiniteFloat(double v) {
    if (std::isnan(v)) return 0.0f;
    if (v > double(FLT_MAX)) return FLT_MAX;
    if (v < -double(FLT_MAX)) return -FLT_MAX;
    return float(v);
}
inline float FiniteFloat(float v) {
    if (std::isnan(v)) return 0.0f;
    return v > FLT_MAX ? FLT_MAX : v < -FLT_MAX ? -FLT_MAX : v;
}
inline TVec3 FiniteVec(const TDVec3& v) {
    return {FiniteFloat(v.x), FiniteFloat(v.y), FiniteFloat(v.z)};
}
inline TVec3 FiniteVec(const TVec3& v) {
    return {FiniteFloat(v.x), FiniteFloat(v.y), FiniteFloat(v.z)};
}
