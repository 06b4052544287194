#pragma once
// Vector operations on positions (TVec3) and point records (TPoint).
//
// Every value is stored in single precision; each operation computes its intermediate results in
// double and rounds once when it stores the result. Angles are degrees at every interface and are
// converted with pi to six decimals (3.141592), so that an angle converted to radians and back
// comes out where it started and every part of the program agrees on the same rounding.

#include <cstdint>

#include "geometry/vec3.h"

// Degrees to radians and back, with pi written as 3.141592 on purpose (see above).
constexpr float kDegToRad = 3.141592f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.141592f;

// A point record at (x, y, z) with cleared view coordinates and flags.
TPoint MakePoint(float x, float y, float z);

TVec3 Add(const TVec3& a, const TVec3& b);
TVec3 Subtract(const TVec3& a, const TVec3& b);
TVec3 ScaleVector(const TVec3& a, float s);
// a / s per component; a divisor of 0 gives infinities as float division does.
TVec3 Divide(const TVec3& a, float s);
// a + (b - a) * t per component.
TVec3 Lerp(const TVec3& a, const TVec3& b, float t);

// Euclidean length; exactly 0 for the zero vector.
float Length(const TVec3& a);
// a / Length(a); the zero vector stays zero.
TVec3 Normalize(const TVec3& a);
float Dot(const TVec3& a, const TVec3& b);
// Dot product limited to [-1, 1], safe to pass to acos.
float ClampedDot(const TVec3& a, const TVec3& b);
TVec3 Cross(const TVec3& a, const TVec3& b);
// Unit normal of the triangle a, b, c: Normalize(Cross(b - a, c - b)); zero when degenerate.
TVec3 FaceNormal(const TVec3& a, const TVec3& b, const TVec3& c);

TVec3 Midpoint(const TVec3& a, const TVec3& b);
// Midpoint of the positions; the integer view coordinates are averaged too, the sum halved with
// rounding toward zero. The flags of the result are clear.
TPoint Midpoint(const TPoint& a, const TPoint& b);

// The points a third and two thirds of the way from a to b; either output may be null.
void Thirds(const TVec3& a, const TVec3& b, TVec3* first, TVec3* second);

// Average of count corners (the callers pass 2, 3 or 4); the origin when count <= 0.
TVec3 Centroid(const TVec3* corners, int count);

// Intersection of the line p + v*t with the plane a*x + b*y + c*z + d = 0. A line parallel to the
// plane (denominator exactly 0) divides by 0.001 instead, giving a far-away point, not a failure.
TVec3 LinePlane(float a, float b, float c, float d, const TVec3& p, const TVec3& v);

// The point mirrored in the plane a*x + b*y + c*z + d = 0. The planes x = 0 and y = 0 (only a, or
// only b, non-zero) negate x or y exactly; any other plane reflects through it. A plane without a
// normal leaves the point as it is.
TVec3 Mirror(const TVec3& point, float a, float b, float c, float d);

void Swap(TPoint& a, TPoint& b);
void Swap(TVec3& a, TVec3& b);

// low when v < low, high when v > high, otherwise v.
int Clamp(int v, int low, int high);

// A colour between two 0x00BBGGRR colours: each channel is c1 + (c2 - c1) / 256 * k, rounded to
// the nearest integer and kept in 0..255 (k = 0 gives c1, k = 256 gives c2).
uint32_t BlendColour(uint32_t c1, uint32_t c2, double k);
