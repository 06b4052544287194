#include "geometry/matrix.h"

#include <algorithm>
#include <cmath>

namespace {

// Pi to six decimals, as every angle conversion of the program uses it; kept in double here so the
// matrix code rounds only once, when it stores a cell.
constexpr double kPi6 = 3.141592;
constexpr double kDegToRadD = kPi6 / 180.0;
constexpr double kRadToDegD = 180.0 / kPi6;

// Below this magnitude the determinant counts as zero (singular 3 x 3 part).
constexpr double kSingularDet = 1e-12;

// Both sines of the Euler extraction are taken as +-1 (gimbal lock) within this distance.
constexpr double kGimbalEps = 1e-6;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

double Asin(double s) {
    return std::asin(std::clamp(s, -1.0, 1.0));
}

float Deg(double radians) {
    return float(radians * kRadToDegD);
}

} // namespace

T3DMatrix::T3DMatrix(bool transposedSwitch, uint8_t eulerOrder)
    : m{}, inv{}, transposed(transposedSwitch), order(eulerOrder), colMajor_{}, invColMajor_{} {
    SetIdentity();
}

void T3DMatrix::SetIdentity() {
    std::copy(kIdentity, kIdentity + 16, m);
    std::copy(kIdentity, kIdentity + 12, inv);
}

void T3DMatrix::Load(const float a[16]) {
    std::copy(a, a + 16, m);
}

void T3DMatrix::Multiply(const float a[16]) {
    float r[16]; // a may be m itself
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += double(m[row * 4 + k]) * a[k * 4 + col];
            r[row * 4 + col] = float(sum);
        }
    }
    std::copy(r, r + 16, m);
}

void T3DMatrix::Translate(float x, float y, float z) {
    const float t[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
    Multiply(t);
}

void T3DMatrix::ScaleBy(float x, float y, float z) {
    const float s[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
    Multiply(s);
}

void T3DMatrix::RotateX(float degrees) {
    const double a = degrees * kDegToRadD;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    const float r[16] = {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1};
    Multiply(r);
}

void T3DMatrix::RotateY(float degrees) {
    const double a = degrees * kDegToRadD;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    const float r[16] = {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
    Multiply(r);
}

void T3DMatrix::RotateZ(float degrees) {
    const double a = degrees * kDegToRadD;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    const float r[16] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Multiply(r);
}

void T3DMatrix::SetRotation(float a, float b, float c) {
    SetIdentity();
    RotateZ(a);
    if (order == 1) {
        RotateX(b);
        RotateY(-c);
    } else {
        RotateY(-c);
        RotateX(b);
    }
    UpdateInverse();
}

void T3DMatrix::RotateAboutAxis(const TVec3& axis, float degrees) {
    const double len = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    if (len == 0) return;
    // Aligning the axis with z, rotating about z and undoing the alignment gives this closed form
    // (Rodrigues' rotation formula): R = c*I + s*[k]x + (1 - c)*k*k^T.
    const double kx = axis.x / len, ky = axis.y / len, kz = axis.z / len;
    const double a = degrees * kDegToRadD;
    const double c = std::cos(a), s = std::sin(a), t = 1 - c;
    // clang-format off
    const float r[16] = {
        float(c + kx * kx * t),      float(kx * ky * t - kz * s), float(kx * kz * t + ky * s), 0,
        float(ky * kx * t + kz * s), float(c + ky * ky * t),      float(ky * kz * t - kx * s), 0,
        float(kz * kx * t - ky * s), float(kz * ky * t + kx * s), float(c + kz * kz * t),      0,
        0,                           0,                           0,                           1};
    // clang-format on
    Multiply(r);
}

TVec3 T3DMatrix::Transform(float x, float y, float z) const {
    return TVec3(float(double(m[0]) * x + double(m[1]) * y + double(m[2]) * z + m[3]),
                 float(double(m[4]) * x + double(m[5]) * y + double(m[6]) * z + m[7]),
                 float(double(m[8]) * x + double(m[9]) * y + double(m[10]) * z + m[11]));
}

TVec3 T3DMatrix::TransformByInverse(float x, float y, float z) const {
    return TVec3(float(double(inv[0]) * x + double(inv[1]) * y + double(inv[2]) * z),
                 float(double(inv[4]) * x + double(inv[5]) * y + double(inv[6]) * z),
                 float(double(inv[8]) * x + double(inv[9]) * y + double(inv[10]) * z));
}

void T3DMatrix::UpdateInverse() {
    auto a = [this](int r, int c) { return double(m[r * 4 + c]); };
    // Cofactors C(r, c) of the 3 x 3 part, written transposed (the adjugate).
    double adj[3][3];
    for (int r = 0; r < 3; ++r) {
        const int r1 = (r + 1) % 3, r2 = (r + 2) % 3;
        for (int c = 0; c < 3; ++c) {
            const int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            adj[c][r] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
        }
    }
    // Determinant: the first column dotted with its cofactors.
    const double det = a(0, 0) * adj[0][0] + a(1, 0) * adj[0][1] + a(2, 0) * adj[0][2];
    // A mirroring matrix has a negative determinant and is inverted like any other. A singular
    // 3 x 3 part has no inverse; the cells then keep the undivided cofactors (the adjugate), which
    // still map onto the right directions and never hold infinities or NaN.
    const double scale = std::abs(det) > kSingularDet ? 1.0 / det : 1.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) inv[r * 4 + c] = float(adj[r][c] * scale);
        inv[r * 4 + 3] = 0;
    }
}

TVec3 T3DMatrix::ExtractAngles(int eulerOrder) const {
    if (eulerOrder == 0) {
        // M = RotZ(z) * RotY(y) * RotX(x): m8 = -sin y, m9 / m10 = tan x, m4 / m0 = tan z.
        const double s = m[8];
        const double middle = Asin(-s);
        if (std::abs(1 - std::abs(s)) <= kGimbalEps) {
            // Only x - z (at y = +90) or x + z (at y = -90) is defined; put it all into x.
            const double first = s < 0 ? std::atan2(m[1], m[5]) : std::atan2(-m[1], m[5]);
            return TVec3(Deg(first), Deg(middle), 0);
        }
        return TVec3(Deg(std::atan2(m[9], m[10])), Deg(middle), Deg(std::atan2(m[4], m[0])));
    }
    if (eulerOrder == 5) {
        // M = RotX(x) * RotY(y) * RotZ(z): m2 = sin y, -m1 / m0 = tan z, m6 = -sin x * cos y.
        const double s = m[2];
        const double middle = Asin(s);
        if (std::abs(1 - std::abs(s)) <= kGimbalEps) {
            // Only x + z (at y = +90) or x - z (at y = -90) is defined; z is taken as +-90 and x
            // carries the rest. (z has the sign of m2; sin x then has the sign of m8 or its
            // opposite, so deciding by m2 also holds where m8 or sin x is zero.)
            const double first = s >= 0 ? std::atan2(m[8], m[9]) : std::atan2(-m[8], m[9]);
            const double third = s >= 0 ? kPi6 / 2 : -kPi6 / 2;
            return TVec3(Deg(first), Deg(middle), Deg(third));
        }
        const double third = std::atan2(-m[1], m[0]);
        const double cy = std::cos(middle);
        double first = Asin(-m[6] / cy);
        // asin gives x in [-90, 90]; cos x has the sign of m10 / cos y, so flip to the other half.
        if ((cy > 0) != (m[10] > 0)) first = kPi6 - first;
        return TVec3(Deg(first), Deg(middle), Deg(third));
    }
    return TVec3();
}

const float* T3DMatrix::GetColumnMajor() const {
    if (!transposed) return m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) colMajor_[c * 4 + r] = m[r * 4 + c];
    return colMajor_;
}

const float* T3DMatrix::GetInverseColumnMajor() const {
    float rows[16] = {};
    std::copy(inv, inv + 12, rows);
    rows[15] = 1;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) invColMajor_[transposed ? c * 4 + r : r * 4 + c] = rows[r * 4 + c];
    return invColMajor_;
}

TQuaternion TQuaternion::FromTwoVectors(const TVec3& a, const TVec3& b) {
    const double la = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
    const double lb = std::sqrt(double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z);
    if (!(la > 0) || !(lb > 0)) return TQuaternion();
    const double ax = a.x / la, ay = a.y / la, az = a.z / la;
    const double bx = b.x / lb, by = b.y / lb, bz = b.z / lb;
    const double k = std::clamp(ax * bx + ay * by + az * bz, -1.0, 1.0);
    double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    double cl = std::sqrt(cx * cx + cy * cy + cz * cz);
    if (cl <= 1e-12) {
        // Parallel: no turn when the directions agree.
        if (k >= 0) return TQuaternion();
        // Opposite: every axis perpendicular to a gives a half turn onto b. Cross a with the
        // principal axis it is least aligned with, which is never parallel to it.
        const double ex = std::abs(ax), ey = std::abs(ay), ez = std::abs(az);
        if (ex <= ey && ex <= ez) { // a x (1, 0, 0)
            cx = 0, cy = az, cz = -ay;
        } else if (ey <= ez) { // a x (0, 1, 0)
            cx = -az, cy = 0, cz = ax;
        } else { // a x (0, 0, 1)
            cx = ay, cy = -ax, cz = 0;
        }
        cl = std::sqrt(cx * cx + cy * cy + cz * cz);
    }
    const double w = std::sqrt((1 + k) / 2);
    const double sinHalf = std::sqrt((1 - k) / 2) / cl;
    return TQuaternion(float(w), float(cx * sinHalf), float(cy * sinHalf), float(cz * sinHalf));
}

void TQuaternion::ToMatrix(T3DMatrix& matrix) const {
    const double xx = double(x) * x, yy = double(y) * y, zz = double(z) * z;
    const double xy = double(x) * y, xz = double(x) * z, yz = double(y) * z;
    const double wx = double(w) * x, wy = double(w) * y, wz = double(w) * z;
    // clang-format off
    const float r[16] = {
        float(1 - 2 * (yy + zz)), float(2 * (xy - wz)),     float(2 * (xz + wy)),     0,
        float(2 * (xy + wz)),     float(1 - 2 * (xx + zz)), float(2 * (yz - wx)),     0,
        float(2 * (xz - wy)),     float(2 * (yz + wx)),     float(1 - 2 * (xx + yy)), 0,
        0,                        0,                        0,                        1};
    // clang-format on
    matrix.Load(r);
}
