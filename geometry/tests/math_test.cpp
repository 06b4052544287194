// Vector, matrix and quaternion math.
#include <algorithm>
#include <climits>
#include <cmath>

#include <gtest/gtest.h>

#include "geometry/matrix.h"
#include "geometry/vecmath.h"

namespace {

void ExpectVecNear(const TVec3& actual, const TVec3& expected, float tol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

// Upper-left 3 x 3 parts compared cell by cell.
void ExpectRotationNear(const T3DMatrix& actual, const T3DMatrix& expected, float tol) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(actual.m[r * 4 + c], expected.m[r * 4 + c], tol) << "cell " << r << "," << c;
}

bool IsIdentity(const T3DMatrix& a) {
    for (int i = 0; i < 16; ++i)
        if (a.m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
    return true;
}

double Det3(const T3DMatrix& a) {
    const float* m = a.m;
    return double(m[0]) * (double(m[5]) * m[10] - double(m[6]) * m[9]) -
           double(m[1]) * (double(m[4]) * m[10] - double(m[6]) * m[8]) +
           double(m[2]) * (double(m[4]) * m[9] - double(m[5]) * m[8]);
}

} // namespace

TEST(VecMath, LengthNormalizeAndNormals) {
    EXPECT_EQ(Length(TVec3(3, 4, 0)), 5.0f);
    EXPECT_EQ(Normalize(TVec3(0, 0, 0)), TVec3(0, 0, 0));
    ExpectVecNear(Normalize(TVec3(0, -3, 4)), TVec3(0, -0.6f, 0.8f), 1e-7f);
    // Components whose squares overflow a float still give the right length and direction.
    EXPECT_FLOAT_EQ(Length(TVec3(3e20f, 4e20f, 0)), 5e20f);
    ExpectVecNear(Normalize(TVec3(3e20f, 4e20f, 0)), TVec3(0.6f, 0.8f, 0), 1e-7f);

    // Right-handed: x cross y is z, and a counter-clockwise triangle seen from +z faces +z.
    EXPECT_EQ(Cross(TVec3(1, 0, 0), TVec3(0, 1, 0)), TVec3(0, 0, 1));
    ExpectVecNear(FaceNormal(TVec3(0, 0, 0), TVec3(2, 0, 0), TVec3(0, 3, 0)), TVec3(0, 0, 1), 1e-7f);
    EXPECT_EQ(FaceNormal(TVec3(1, 1, 1), TVec3(2, 2, 2), TVec3(3, 3, 3)), TVec3(0, 0, 0));

    // The clamped dot product is safe for acos even when rounding pushes it past 1.
    const TVec3 n = Normalize(TVec3(0.1f, 0.7f, 0.3f));
    EXPECT_LE(ClampedDot(n, n), 1.0f);
    EXPECT_EQ(ClampedDot(TVec3(2, 0, 0), TVec3(-3, 0, 0)), -1.0f);
}

TEST(VecMath, MidpointAveragesViewCoordinatesTowardZero) {
    struct Case {
        int a, b, expected;
    };
    const Case cases[] = {
        {3, 4, 3},
        {-3, -4, -3},
        {-3, 0, -1},
        {5, -8, -1},
        {7, -7, 0},
        {-1, 0, 0},
        {INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN, INT_MIN},
        {INT_MAX, INT_MIN, 0},
    };
    for (const Case& c : cases) {
        TPoint a = MakePoint(1, 2, 3), b = MakePoint(3, -2, 4);
        a.view = {c.a, c.b, c.a};
        b.view = {c.b, c.a, c.b};
        a.flags.Set(efSelected);
        const TPoint mid = Midpoint(a, b);
        EXPECT_EQ(mid.view, (TViewCoord{c.expected, c.expected, c.expected})) << c.a << " " << c.b;
        EXPECT_EQ(mid.pos, TVec3(2, 0, 3.5f));
        EXPECT_TRUE(mid.flags.Empty());
    }
}

TEST(VecMath, ThirdsAndCentroid) {
    TVec3 first, second;
    Thirds(TVec3(0, 3, -3), TVec3(3, 9, 6), &first, &second);
    ExpectVecNear(first, TVec3(1, 5, 0), 1e-6f);
    ExpectVecNear(second, TVec3(2, 7, 3), 1e-6f);
    Thirds(TVec3(0, 0, 0), TVec3(3, 3, 3), nullptr, &second); // the first may be skipped
    ExpectVecNear(second, TVec3(2, 2, 2), 1e-6f);

    const TVec3 quad[4] = {{0, 0, 0}, {4, 0, 0}, {4, 8, 0}, {0, 8, 4}};
    EXPECT_EQ(Centroid(quad, 2), TVec3(2, 0, 0));
    ExpectVecNear(Centroid(quad, 3), TVec3(8.0f / 3, 8.0f / 3, 0), 1e-6f);
    EXPECT_EQ(Centroid(quad, 4), TVec3(2, 4, 1));
}

TEST(VecMath, LinePlane) {
    struct Case {
        float a, b, c, d;
        TVec3 p, v, expected;
    };
    const Case cases[] = {
        {0, 0, 1, 0, {1, 2, 5}, {0, 0, -1}, {1, 2, 0}}, // straight down onto z = 0
        {0, 0, 2, -4, {1, 2, 5}, {0, 0, 3}, {1, 2, 2}}, // z = 2, direction not unit
        {1, 1, 0, -2, {0, 0, 7}, {1, 0, 0}, {2, 0, 7}}, // oblique plane x + y = 2
        // Parallel to the plane: the denominator 0 is replaced by 0.001, t = -5 / 0.001.
        {0, 0, 1, -5, {0, 0, 10}, {1, 0, 0}, {-5000, 0, 10}},
    };
    for (const Case& c : cases) ExpectVecNear(LinePlane(c.a, c.b, c.c, c.d, c.p, c.v), c.expected, 1e-4f);
}

TEST(VecMath, Mirror) {
    const TVec3 p(1.1f, -2.3f, 3.7f);
    // The x = 0 and y = 0 planes negate exactly, whatever the sign or length of the normal.
    EXPECT_EQ(Mirror(p, 1, 0, 0, 0), TVec3(-1.1f, -2.3f, 3.7f));
    EXPECT_EQ(Mirror(p, 0, -1, 0, 0), TVec3(1.1f, 2.3f, 3.7f));
    EXPECT_EQ(Mirror(p, 0, 2, 0, 0), TVec3(1.1f, 2.3f, 3.7f));

    // Other planes reflect: x + y = 2 (normal not unit) sends the origin to (2, 2, 0).
    ExpectVecNear(Mirror(TVec3(0, 0, 5), 1, 1, 0, -2), TVec3(2, 2, 5), 1e-6f);
    ExpectVecNear(Mirror(TVec3(0, 0, 5), 0, 0, 3, -6), TVec3(0, 0, -1), 1e-6f); // z = 2
    ExpectVecNear(Mirror(Mirror(p, 1, 2, 3, 4), 1, 2, 3, 4), p, 1e-5f);
    ExpectVecNear(Mirror(TVec3(2, 0, 1), 1, 1, 0, -2), TVec3(2, 0, 1), 1e-6f); // on the plane
}

TEST(VecMath, BlendColour) {
    struct Case {
        uint32_t c1, c2;
        double k;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x123456, 0xABCDEF, 0, 0x123456},       // all of c1
        {0x123456, 0xABCDEF, 256, 0xABCDEF},     // all of c2
        {0x000000, 0xFFFFFF, 128, 0x808080},     // 127.5 rounds up
        {0x0000FF, 0xFF0000, 128, 0x800080},     // red to blue, channels apart
        {0x0000FF, 0x000000, 64, 0x0000BF},      // 255 - 63.75 = 191.25
        {0xFF204060, 0x00204060, 100, 0x204060}, // the unused top byte stays clear
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlendColour(c.c1, c.c2, c.k), c.expected) << std::hex << c.c1 << " " << c.c2 << " " << c.k;
}

TEST(Matrix, RotationsAreRightHanded) {
    struct Case {
        char axis;
        TVec3 from, to;
    };
    const Case cases[] = {
        {'z', {1, 0, 0}, {0, 1, 0}},
        {'x', {0, 1, 0}, {0, 0, 1}},
        {'y', {0, 0, 1}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        T3DMatrix m;
        if (c.axis == 'x') m.RotateX(90);
        if (c.axis == 'y') m.RotateY(90);
        if (c.axis == 'z') m.RotateZ(90);
        // 3.141592 falls short of pi, so 90 degrees is a hair less than a quarter turn.
        ExpectVecNear(m.Transform(c.from), c.to, 1e-6f);
    }
}

TEST(Matrix, CompositionActsLastAddedFirst) {
    T3DMatrix m;
    m.Translate(10, 0, 0);
    m.RotateZ(90);
    ExpectVecNear(m.Transform(1, 0, 0), TVec3(10, 1, 0), 1e-5f); // rotated, then moved

    T3DMatrix n;
    n.RotateZ(90);
    n.Translate(10, 0, 0);
    ExpectVecNear(n.Transform(1, 0, 0), TVec3(0, 11, 0), 1e-5f); // moved, then rotated

    T3DMatrix s;
    s.Translate(1, 2, 3);
    s.ScaleBy(2, 3, 4);
    ExpectVecNear(s.Transform(1, 1, 1), TVec3(3, 5, 7), 0);
}

TEST(Matrix, SetRotation) {
    for (uint8_t order : {0, 1}) {
        T3DMatrix m(false, order);
        m.Translate(1, 2, 3);
        m.SetRotation(0, 0, 0);
        EXPECT_TRUE(IsIdentity(m)) << int(order);
        EXPECT_TRUE(std::equal(m.inv, m.inv + 12, T3DMatrix().inv));
    }
    // Order 0 composes as RotZ(a) * RotY(-c) * RotX(b): the angle extraction for that composition
    // returns (b, -c, a), and the inverse is refreshed.
    T3DMatrix m(false, 0);
    m.SetRotation(40, -25, 15);
    ExpectVecNear(m.ExtractAngles(0), TVec3(-25, -15, 40), 1e-4f);
    ExpectVecNear(m.TransformByInverse(m.Transform(1, 2, 3)), TVec3(1, 2, 3), 1e-5f);

    // Order 1 composes as RotZ(a) * RotX(b) * RotY(-c).
    T3DMatrix o1(false, 1), ref;
    o1.SetRotation(40, -25, 15);
    ref.RotateZ(40);
    ref.RotateX(-25);
    ref.RotateY(-15);
    ExpectRotationNear(o1, ref, 1e-6f);
}

TEST(Matrix, InverseUndoesTheThreeByThreePart) {
    struct Case {
        const char* name;
        bool mirrors;
        void (*build)(T3DMatrix&);
    };
    const Case cases[] = {
        {"rotation, scale and translation", false,
         [](T3DMatrix& m) {
             m.Translate(5, -6, 7);
             m.RotateX(33);
             m.RotateZ(-70);
             m.ScaleBy(2, 0.5f, 3);
         }},
        {"mirror in x with rotation and non-uniform scale", true,
         [](T3DMatrix& m) {
             m.ScaleBy(-1, 1, 1);
             m.RotateY(25);
             m.RotateZ(110);
             m.ScaleBy(3, 0.25f, 1.5f);
         }},
        {"mirror through negative scale in z", true,
         [](T3DMatrix& m) {
             m.RotateAboutAxis(TVec3(1, 2, 3), 47);
             m.ScaleBy(0.5f, 2, -4);
         }},
    };
    for (const Case& c : cases) {
        T3DMatrix m;
        c.build(m);
        m.UpdateInverse();
        EXPECT_EQ(Det3(m) < 0, c.mirrors) << c.name;
        // M's 3 x 3 part times the inverse cells is the identity.
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                double sum = 0;
                for (int k = 0; k < 3; ++k) sum += double(m.m[r * 4 + k]) * m.inv[k * 4 + col];
                EXPECT_NEAR(sum, r == col ? 1.0 : 0.0, 1e-5) << c.name << " cell " << r << "," << col;
            }
        }
        const TVec3 p(0.3f, -1.7f, 2.2f);
        const TVec3 moved = Subtract(m.Transform(p), TVec3(m.m[3], m.m[7], m.m[11]));
        ExpectVecNear(m.TransformByInverse(moved), p, 1e-5f);
    }

    // A singular part has no inverse: the cells keep the adjugate (here diag(0, 0, 2)), never
    // infinities or NaN.
    T3DMatrix flat;
    flat.ScaleBy(2, 1, 0);
    flat.UpdateInverse();
    const float adjugate[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    EXPECT_TRUE(std::equal(flat.inv, flat.inv + 12, adjugate));
}

TEST(Matrix, ColumnMajorCopies) {
    for (bool transposed : {false, true}) {
        T3DMatrix m(transposed);
        m.Translate(4, 5, 6);
        m.RotateZ(30);
        m.ScaleBy(2, 2, 2);
        m.UpdateInverse();
        const float* a = m.GetColumnMajor();
        const float* inv = m.GetInverseColumnMajor();
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                const int at = transposed ? c * 4 + r : r * 4 + c;
                EXPECT_EQ(a[at], m.m[r * 4 + c]);
                const float expectedInv =
                    r < 3 && c < 3 ? m.inv[r * 4 + c] : (r == 3 && c == 3 ? 1.0f : 0.0f);
                EXPECT_EQ(inv[at], expectedInv);
            }
        }
        // The translation sits where the graphics library expects it in column-major order.
        if (transposed) {
            EXPECT_EQ(TVec3(a[12], a[13], a[14]), TVec3(4, 5, 6));
        }
    }
}

TEST(Matrix, RotateAboutAxis) {
    // A non-unit z axis gives the same turn as RotateZ.
    T3DMatrix about, z;
    about.RotateAboutAxis(TVec3(0, 0, 5), 90);
    z.RotateZ(90);
    ExpectRotationNear(about, z, 1e-6f);

    // 120 degrees about (1, 1, 1) cycles the axes and leaves the axis itself in place; the turn is
    // applied on the right of what the matrix already holds.
    T3DMatrix m;
    m.Translate(1, 2, 3);
    m.RotateAboutAxis(TVec3(1, 1, 1), 120);
    ExpectVecNear(m.Transform(1, 0, 0), TVec3(1, 3, 3), 1e-5f);
    ExpectVecNear(m.Transform(0, 1, 0), TVec3(1, 2, 4), 1e-5f);
    ExpectVecNear(m.Transform(2, 2, 2), TVec3(3, 4, 5), 1e-5f);

    T3DMatrix none;
    none.RotateAboutAxis(TVec3(0, 0, 0), 45);
    EXPECT_TRUE(IsIdentity(none));
}

TEST(Matrix, ExtractAnglesRebuildsTheRotation) {
    struct Case {
        int order;
        TVec3 angles;   // (x, y, z) in degrees
        bool canonical; // angles already in the extraction's range: they come back as given
    };
    const Case cases[] = {
        {0, {30, 20, 10}, true},      // plain
        {0, {-150, -60, 170}, true},  // beyond 90 in x and z
        {0, {0, 0, 0}, true},         // identity
        {0, {200, 100, -400}, false}, // outside the ranges: another triple, same rotation
        {0, {30, 90, 20}, false},     // gimbal lock, y = +90: only x - z is defined
        {0, {-40, -90, 25}, false},   // gimbal lock, y = -90: only x + z is defined
        {5, {30, 20, 10}, true},      // plain
        {5, {120, -45, -100}, true},  // cos x < 0: the other half of the arcsine
        {5, {190, 70, 160}, true},    // x comes back in [-90, 270]
        {5, {25, 90, 35}, false},     // gimbal lock, y = +90
        {5, {25, -90, -35}, false},   // gimbal lock, y = -90
        {5, {-30, 90, -60}, false},   // gimbal lock where m8 comes out as 0
    };
    auto build = [](int order, const TVec3& a) {
        T3DMatrix m;
        if (order == 0) {
            m.RotateZ(a.z);
            m.RotateY(a.y);
            m.RotateX(a.x);
        } else {
            m.RotateX(a.x);
            m.RotateY(a.y);
            m.RotateZ(a.z);
        }
        return m;
    };
    for (const Case& c : cases) {
        const T3DMatrix m = build(c.order, c.angles);
        const TVec3 got = m.ExtractAngles(c.order);
        ASSERT_TRUE(std::isfinite(got.x) && std::isfinite(got.y) && std::isfinite(got.z));
        SCOPED_TRACE(testing::Message() << "order " << c.order << " angles " << c.angles.x << ", "
                                        << c.angles.y << ", " << c.angles.z);
        ExpectRotationNear(build(c.order, got), m, 2e-5f);
        if (c.canonical) ExpectVecNear(got, c.angles, 1e-3f);
    }

    // An exact gimbal-lock matrix for order 5 (y = +90, x + z = -90) with m8 exactly 0.
    T3DMatrix exact;
    const float cells[16] = {0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    exact.Load(cells);
    ExpectRotationNear(build(5, exact.ExtractAngles(5)), exact, 1e-6f);

    EXPECT_EQ(build(0, TVec3(1, 2, 3)).ExtractAngles(2), TVec3(0, 0, 0));
}

TEST(Quaternion, IdentityWritesTheIdentityMatrix) {
    T3DMatrix m;
    m.Translate(5, 6, 7);
    m.RotateX(30);
    TQuaternion(1, 0, 0, 0).ToMatrix(m);
    EXPECT_TRUE(IsIdentity(m));
}

TEST(Quaternion, FromTwoVectorsTurnsAIntoB) {
    struct Case {
        TVec3 a, b;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}},
        {{1, 1, 0}, {0, 0, 3}},
        {{0.2f, -0.5f, 0.9f}, {-4, 1, 2}},
        {{0.1f, 0.7f, 0.3f}, {0.3f, 2.1f, 0.9f}}, // same direction, other length
        {{1, 0, 0}, {1, 0, 0}},
        {{1, 0, 0}, {-1, 0, 0}},                     // opposite
        {{0, 0, 2}, {0, 0, -5}},                     // opposite, not unit
        {{1, 2, 3}, {-1, -2, -3}},                   // opposite, off the axes
        {{0.1f, 0.7f, 0.3f}, {-0.3f, -2.1f, -0.9f}}, // opposite, rounding-prone
        {{1, 0, 0}, {-1, 1e-4f, 0}},                 // nearly opposite
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a.x << "," << c.a.y << "," << c.a.z << "  b " << c.b.x
                                        << "," << c.b.y << "," << c.b.z);
        const TQuaternion q = TQuaternion::FromTwoVectors(c.a, c.b);
        ASSERT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
        EXPECT_NEAR(double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z, 1.0, 1e-6);
        T3DMatrix m;
        q.ToMatrix(m);
        ExpectVecNear(m.Transform(Normalize(c.a)), Normalize(c.b), 1e-5f);
        EXPECT_NEAR(Det3(m), 1.0, 1e-5);
        // The shortest turn keeps the common normal of a and b in place (where there is one).
        const TVec3 normal = Cross(Normalize(c.a), Normalize(c.b));
        if (Length(normal) > 1e-3f) ExpectVecNear(m.Transform(Normalize(normal)), Normalize(normal), 1e-5f);
    }

    // Same direction: exactly no turn. Zero-length input: no turn and no NaN.
    for (const Case& c :
         {Case{{0, 3, 0}, {0, 1, 0}}, Case{{0, 0, 0}, {0, 1, 0}}, Case{{1, 2, 3}, {0, 0, 0}}}) {
        const TQuaternion q = TQuaternion::FromTwoVectors(c.a, c.b);
        EXPECT_EQ(q.w, 1.0f);
        EXPECT_EQ(TVec3(q.x, q.y, q.z), TVec3(0, 0, 0));
    }
}
