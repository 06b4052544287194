/*
 * Implements the vector, point and colour helpers declared in the header. Components are widened
 * to double before any arithmetic and pass through Store once, so each call rounds to float only
 * at the end. Functions built from others, such as FaceNormal and Normalize, round once at each
 * inner step. The point Midpoint pairs the float midpoint with a 64-bit average of the integer
 * view coordinates.
 */
#include "geometry/vecmath.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Rounds a vector computed in double to the stored single precision.
TVec3 Store(double x, double y, double z) {
    return TVec3(float(x), float(y), float(z));
}

} // namespace

// Only pos is set; view and flags keep TPoint's member defaults.
TPoint MakePoint(float x, float y, float z) {
    TPoint p;
    p.pos = TVec3(x, y, z);
    return p;
}

TVec3 Add(const TVec3& a, const TVec3& b) {
    return Store(double(a.x) + b.x, double(a.y) + b.y, double(a.z) + b.z);
}

TVec3 Subtract(const TVec3& a, const TVec3& b) {
    return Store(double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z);
}

TVec3 ScaleVector(const TVec3& a, float s) {
    return Store(double(a.x) * s, double(a.y) * s, double(a.z) * s);
}

TVec3 Divide(const TVec3& a, float s) {
    return Store(double(a.x) / s, double(a.y) / s, double(a.z) / s);
}

TVec3 Lerp(const TVec3& a, const TVec3& b, float t) {
    // With t outside 0..1 the point lies on the line beyond a or b.
    return Store(a.x + (double(b.x) - a.x) * t, a.y + (double(b.y) - a.y) * t, a.z + (double(b.z) - a.z) * t);
}

float Length(const TVec3& a) {
    // The zero vector returns exactly 0 without calling sqrt, which lets Normalize test for it
    // with ==.
    if (a.x == 0 && a.y == 0 && a.z == 0) return 0;
    return float(std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z));
}

TVec3 Normalize(const TVec3& a) {
    const float len = Length(a);
    // A zero length gives the zero vector instead of dividing by zero.
    if (len == 0) return TVec3();
    return Store(a.x / double(len), a.y / double(len), a.z / double(len));
}

float Dot(const TVec3& a, const TVec3& b) {
    return float(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z);
}

float ClampedDot(const TVec3& a, const TVec3& b) {
    // Rounding can push the dot of two unit vectors just past 1, which acos would reject.
    return std::clamp(Dot(a, b), -1.0f, 1.0f);
}

TVec3 Cross(const TVec3& a, const TVec3& b) {
    return Store(double(a.y) * b.z - double(a.z) * b.y, double(a.z) * b.x - double(a.x) * b.z,
                 double(a.x) * b.y - double(a.y) * b.x);
}

TVec3 FaceNormal(const TVec3& a, const TVec3& b, const TVec3& c) {
    // The edges b - a and c - b are crossed, so the normal follows the winding a, b, c: a=(0,0,0),
    // b=(1,0,0), c=(1,1,0) gives (1,0,0) x (0,1,0) = (0,0,1).
    return Normalize(Cross(Subtract(b, a), Subtract(c, b)));
}

TVec3 Midpoint(const TVec3& a, const TVec3& b) {
    return Store((double(a.x) + b.x) * 0.5, (double(a.y) + b.y) * 0.5, (double(a.z) + b.z) * 0.5);
}

TPoint Midpoint(const TPoint& a, const TPoint& b) {
    // Summed in 64 bits so that coordinates near the int limits cannot overflow; integer division
    // rounds toward zero and the halved sum always fits an int again.
    auto half = [](int u, int v) { return int((int64_t(u) + int64_t(v)) / 2); };
    TPoint r;
    r.pos = Midpoint(a.pos, b.pos);
    // half(-3, 0) gives -1, because integer division rounds toward zero.
    r.view.x = half(a.view.x, b.view.x);
    r.view.y = half(a.view.y, b.view.y);
    r.view.z = half(a.view.z, b.view.z);
    return r;
}

void Thirds(const TVec3& a, const TVec3& b, TVec3* first, TVec3* second) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
    // Both points are measured from a, so a=0 and b=3 give 1 and 2.
    if (first) *first = Store(a.x + dx / 3, a.y + dy / 3, a.z + dz / 3);
    if (second) *second = Store(a.x + dx * 2 / 3, a.y + dy * 2 / 3, a.z + dz * 2 / 3);
}

TVec3 Centroid(const TVec3* corners, int count) {
    // Sums are kept in double and divided once; a count of 0 or less returns early instead of
    // dividing by zero.
    if (count <= 0) return TVec3();
    double x = 0, y = 0, z = 0;
    for (int i = 0; i < count; ++i) {
        x += corners[i].x;
        y += corners[i].y;
        z += corners[i].z;
    }
    return Store(x / count, y / count, z / count);
}

TVec3 LinePlane(float a, float b, float c, float d, const TVec3& p, const TVec3& v) {
    double den = double(a) * v.x + double(b) * v.y + double(c) * v.z;
    // Example: plane z = 1 (c=1, d=-1), p=(0,0,0), v=(1,0,0). den is 0 and becomes 0.001, so t =
    // 1/0.001 = 1000, giving (1000,0,0).
    if (den == 0) den = 0.001;
    // t solves a(p.x+v.x t) + b(p.y+v.y t) + c(p.z+v.z t) + d = 0.
    const double t = -(double(a) * p.x + double(b) * p.y + double(c) * p.z + d) / den;
    return Store(p.x + v.x * t, p.y + v.y * t, p.z + v.z * t);
}

TVec3 Mirror(const TVec3& point, float a, float b, float c, float d) {
    // The two planes that mirror modelling uses are handled exactly, so that mirroring twice
    // gives back the very same coordinates.
    if (b == 0 && c == 0 && d == 0 && a != 0) return TVec3(-point.x, point.y, point.z);
    if (a == 0 && c == 0 && d == 0 && b != 0) return TVec3(point.x, -point.y, point.z);
    // General case: k = 2(n·p + d)/|n|² and the result is p - k n. For the plane z = 1 (c=1, d=-1)
    // and p=(0,0,3), k = 4 and the result is (0,0,-1).
    const double nn = double(a) * a + double(b) * b + double(c) * c;
    if (nn == 0) return point;
    const double k = 2 * (double(a) * point.x + double(b) * point.y + double(c) * point.z + d) / nn;
    return Store(point.x - k * a, point.y - k * b, point.z - k * c);
}

void Swap(TPoint& a, TPoint& b) {
    std::swap(a, b);
}

void Swap(TVec3& a, TVec3& b) {
    std::swap(a, b);
}

// low is tested first, so when low > high the result is low: Clamp(5, 10, 0) is 10.
int Clamp(int v, int low, int high) {
    if (v < low) return low;
    if (v > high) return high;
    return v;
}

uint32_t BlendColour(uint32_t c1, uint32_t c2, double k) {
    uint32_t result = 0;
    // Only the three low bytes are blended; the top byte of the result stays 0. Example: channel 0
    // to 0xFF with k=128 gives 255/256*128 = 127.5, rounded to 128.
    for (int shift = 0; shift <= 16; shift += 8) {
        const double from = (c1 >> shift) & 0xFF;
        const double to = (c2 >> shift) & 0xFF;
        // fmax/fmin also turn a NaN factor into a valid channel instead of an undefined conversion.
        const double channel = std::fmin(std::fmax(std::round(from + (to - from) / 256 * k), 0.0), 255.0);
        result |= uint32_t(channel) << shift;
    }
    return result;
}
