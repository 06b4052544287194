#pragma once
// 4 x 4 transform matrices and rotation quaternions.
//
// Conventions: a matrix is 16 floats in row-major order, m[r * 4 + c]. Points are column vectors,
// p' = M * p, so the translation is the fourth column (m[3], m[7], m[11]) and the fourth row is not
// used by point transforms. Composition multiplies on the right (M := M * A), so the transform added
// last acts first on points. Angles are degrees, converted with pi written as 3.141592. Products
// are computed in double and stored as float.

#include <cstdint>

#include "geometry/vec3.h"

class T3DMatrix {
public:
    // The matrix, row-major.
    float m[16];
    // Inverse of the upper-left 3 x 3 part, in rows of four (the fourth cell of each row is 0).
    // Refreshed by UpdateInverse, SetRotation and SetIdentity only; after Load, Multiply and the
    // transforms built on it, call UpdateInverse before TransformByInverse.
    float inv[12];
    // When set, GetColumnMajor and GetInverseColumnMajor return transposed (column-major) copies,
    // the layout the graphics library expects.
    bool transposed;
    // Euler order used by SetRotation: 0 or 1.
    uint8_t order;

    // The identity.
    explicit T3DMatrix(bool transposedSwitch = false, uint8_t eulerOrder = 0);

    // The identity; the inverse cells become the identity too.
    void SetIdentity();
    void Load(const float a[16]);
    // M := M * A.
    void Multiply(const float a[16]);
    void Multiply(const T3DMatrix& a) { Multiply(a.m); }

    // M := M * T, T being the translation by (x, y, z).
    void Translate(float x, float y, float z);
    // M := M * diag(x, y, z, 1).
    void ScaleBy(float x, float y, float z);
    // M := M * rotation about the axis by the angle in degrees (right-handed: RotateZ(90) turns the
    // x axis into the y axis).
    void RotateX(float degrees);
    void RotateY(float degrees);
    void RotateZ(float degrees);

    // Identity, then order 0: RotateZ(a), RotateY(-c), RotateX(b); order 1: RotateZ(a), RotateX(b),
    // RotateY(-c); then UpdateInverse. Any other order is taken as 0.
    void SetRotation(float a, float b, float c);

    // M := M * rotation by the angle in degrees about the axis through the origin (right-handed
    // about the axis direction; the axis need not be unit length). A zero axis leaves M unchanged.
    void RotateAboutAxis(const TVec3& axis, float degrees);

    // M * (x, y, z, 1).
    TVec3 Transform(float x, float y, float z) const;
    TVec3 Transform(const TVec3& p) const { return Transform(p.x, p.y, p.z); }
    // The inverse cells applied to (x, y, z): undoes the 3 x 3 part, no translation.
    TVec3 TransformByInverse(float x, float y, float z) const;
    TVec3 TransformByInverse(const TVec3& p) const { return TransformByInverse(p.x, p.y, p.z); }

    // Recomputes the inverse cells from the 3 x 3 part (adjugate divided by the determinant).
    void UpdateInverse();

    // Three angles in degrees (first, middle, third) = (x, y, z) that rebuild the rotation part:
    //   order 0: M = RotZ(z) * RotY(y) * RotX(x)  (RotateZ(z), RotateY(y), RotateX(x) on the
    //            identity);
    //   order 5: M = RotX(x) * RotY(y) * RotZ(z)  (RotateX(x), RotateY(y), RotateZ(z)).
    // The middle angle is in [-90, 90], the others in (-180, 180] except x of order 5, which is in
    // [-90, 270]. In gimbal lock (middle at +-90) order 0 gives z = 0 and
    // order 5 gives z = +-90. Other orders give three zeros.
    TVec3 ExtractAngles(int eulerOrder) const;

    // The matrix as 16 floats: m itself, or its column-major copy when the transposed switch is
    // set. The pointer stays valid until the next call on this matrix.
    const float* GetColumnMajor() const;
    // The inverse cells as a 4 x 4 matrix (no translation, fourth row 0, 0, 0, 1), row-major, or
    // column-major when the transposed switch is set. Valid until the next call on this matrix.
    const float* GetInverseColumnMajor() const;

private:
    mutable float colMajor_[16];
    mutable float invColMajor_[16];
};

// A rotation as a unit quaternion w + (x, y, z).
struct TQuaternion {
    float w = 1, x = 0, y = 0, z = 0;

    constexpr TQuaternion() = default;
    constexpr TQuaternion(float aw, float ax, float ay, float az) : w(aw), x(ax), y(ay), z(az) {}

    // The shortest rotation that turns direction a into direction b. Same directions give the
    // identity; opposite directions a half turn about an axis perpendicular to a; a zero-length
    // input gives the identity.
    static TQuaternion FromTwoVectors(const TVec3& a, const TVec3& b);

    // Writes the rotation into all 16 cells of the matrix (no translation, fourth row 0, 0, 0, 1).
    // The inverse cells are left as they were; call UpdateInverse when they are needed.
    void ToMatrix(T3DMatrix& matrix) const;
};
