// View mappings: orthographic view types, the perspective camera, cached projections, rounding
// and the failure path for values that do not fit the integer view coordinates.
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "geometry/projection.h"
#include "geometry/property.h"
#include "geometry/recordlist.h"
#include "geometry/vecmath.h"

namespace {

// kTan15 is tan of 15 degrees, half of the default 30-degree field of view.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const double kTan15 = std::tan(std::numbers::pi / 12);

TPoint At(float x, float y, float z) {
    return MakePoint(x, y, z);
}

// An orthographic view with the given scale in pixels per model unit.
void MakeOrthographic(TProjection& p, uint8_t type, int handedness, float scale) {
    p.SetHandedness(handedness);
    p.SetViewType(type);
    p.SetPixelWidth(100);
    p.SetModelWidth(100 / scale);
}

// Compares each component on its own against the same tolerance.
void ExpectVecNear(const TVec3& actual, const TVec3& expected, float tol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

} // namespace

// On failure out must keep the sentinel 12345, which shows that RoundNearestEven writes only when
// it succeeds.
TEST(ProjectionRounding, NearestIntegerTiesToEvenAndRangeChecked) {
    struct Case {
        double v;
        bool ok;
        int expected;
    };
    const Case cases[] = {
        {0.5, true, 0},
        {1.5, true, 2},
        {2.5, true, 2},
        {-0.5, true, 0},
        {-1.5, true, -2},
        {-2.5, true, -2},
        {0.49999999999999994, true, 0}, // floor(v + 0.5) would give 1
        {2.5000000000000004, true, 3},
        {-7.25, true, -7},
        {2147483647.4, true, INT_MAX},
        {-2147483648.5, true, INT_MIN}, // tie, the even neighbour is INT_MIN
        {2147483647.5, false, 0},       // tie rounds up to 2^31
        {-2147483649.0, false, 0},
        {1e300, false, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
        {-std::numeric_limits<double>::infinity(), false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const Case& c : cases) {
        int out = 12345;
        EXPECT_EQ(RoundNearestEven(c.v, &out), c.ok) << c.v;
        EXPECT_EQ(out, c.ok ? c.expected : 12345) << c.v;
    }
}

// Type 1 with handedness 1: x = 100 + 2 * 3 = 106 and y = 100 + 2 * 4 = 108; depth is -z = -5,
// unscaled.
TEST(OrthographicProjection, XYViewScaleTwo) {
    TProjection p;
    MakeOrthographic(p, 1, 1, 2);
    ASSERT_EQ(p.Scale(), 2);
    const TProjectedPoint r = p.Project(At(3, 4, 5), {100, 100});
    EXPECT_EQ(r.status, psOk);
    EXPECT_EQ(r.x, 106);
    EXPECT_EQ(r.y, 108);
    EXPECT_EQ(r.depth, -5);

    TPoint out;
    // ProjectInto writes the same coordinates into out.view and returns only the status.
    EXPECT_EQ(p.ProjectInto(At(3, 4, 5), out, {100, 100}), psOk);
    EXPECT_EQ(out.view, (TViewCoord{106, 108, -5}));
}

// For every orthographic type: which model axes feed screen x, screen y and depth, the signs with
// either handedness (set before or after the type), and the view plane.
TEST(OrthographicProjection, AxesSignsAndPlanePerViewType) {
    // Worked case, type 1 with handedness 1: x = 1000 + 20, y = 2000 + 60, and depth is -53, the
    // negated raw coordinate rather than the offset from the centre. Type 2 maps model y to screen
    // x (1000 + 60), model z to screen y upward (2000 - 100) and x to depth.
    struct Case {
        uint8_t type;
        int handedness;
        int x, y;
        double depth;
        TVec3 normal;
    };
    // Centre (1, 2, 3), point (11, 32, 53): d = (10, 30, 50), scaled by 2 to (20, 60, 100).
    const Case cases[] = {
        {1, 1, 1020, 2060, -53, {0, 0, 1}},  {1, -1, 980, 2060, 53, {0, 0, 1}},
        {2, 1, 1060, 1900, -11, {-1, 0, 0}}, {2, -1, 940, 1900, 11, {-1, 0, 0}},
        {3, 1, 980, 1900, -32, {0, -1, 0}},  {3, -1, 1020, 1900, 32, {0, -1, 0}},
        {4, 1, 1060, 2020, -53, {0, 0, 1}},  {4, -1, 940, 2020, 53, {0, 0, 1}},
        {5, 1, 1100, 1940, -11, {-1, 0, 0}}, {5, -1, 900, 1940, 11, {-1, 0, 0}},
        {6, 1, 900, 1980, -32, {0, -1, 0}},  {6, -1, 1100, 1980, 32, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        // Types 8 to 13 must behave exactly like 1 to 6.
        for (uint8_t type : {c.type, uint8_t(c.type + 7)}) {
            for (bool handednessFirst : {true, false}) {
                SCOPED_TRACE(testing::Message() << "type " << int(type) << " handedness " << c.handedness
                                                << (handednessFirst ? " set first" : " set last"));
                TProjection p;
                p.Centre = At(1, 2, 3);
                if (handednessFirst) {
                    MakeOrthographic(p, type, c.handedness, 2);
                } else {
                    // Handedness set after the view type must give the same signs as when it is
                    // set first.
                    MakeOrthographic(p, type, 1, 2);
                    p.SetHandedness(c.handedness);
                }
                const TProjectedPoint r = p.Project(At(11, 32, 53), {1000, 2000});
                EXPECT_EQ(r.status, psOk);
                EXPECT_EQ(r.x, c.x);
                EXPECT_EQ(r.y, c.y);
                EXPECT_EQ(r.depth, c.depth);
                EXPECT_EQ(p.ViewPlane().Normal, c.normal);
                EXPECT_EQ(p.ViewPlane().D, 0);
            }
        }
    }
    // The perspective types take no handedness.
    for (uint8_t type : {0, 7}) {
        TProjection p;
        // Type 3 with handedness -1 flips some signs; switching to perspective must reset all
        // three signs to +1, so they sum to 3.
        p.SetViewType(3);
        p.SetHandedness(-1);
        p.SetViewType(type);
        EXPECT_TRUE(p.IsPerspective());
        EXPECT_EQ(p.Sign(0) + p.Sign(1) + p.Sign(2), 3) << int(type);
        EXPECT_EQ(p.ViewPlane().Normal, TVec3(0, 0, 1));
    }
}

TEST(OrthographicProjection, HalfPixelsAndDepthsRoundToEven) {
    TProjection p;
    // At scale 1 the half values round to even: 0.5 to 0, 1.5 to 2, 2.5 to 2. Depth is -z, so z
    // 2.5 gives -2.5 and rounds to -2, and z 3.5 gives -4.
    MakeOrthographic(p, 1, 1, 1);
    struct Case {
        float x, z;
        int screenX, depth;
    };
    const Case cases[] = {
        {0.5f, 2.5f, 0, -2}, {1.5f, 3.5f, 2, -4}, {2.5f, -0.5f, 2, 0}, {-1.5f, -1.5f, -2, 2}};
    for (const Case& c : cases) {
        TPoint out;
        EXPECT_EQ(p.ProjectInto(At(c.x, 0, c.z), out, {0, 0}), psOk);
        EXPECT_EQ(out.view.x, c.screenX) << c.x;
        EXPECT_EQ(out.view.z, c.depth) << c.z;
    }
}

// A model width of 0 is stored as 1, so the scale is 300 / 1; afterwards 600 / 150 gives 4.
TEST(OrthographicProjection, ZeroModelWidthCountsAsOne) {
    TProjection p;
    p.SetPixelWidth(300);
    p.SetModelWidth(0);
    EXPECT_EQ(p.ModelWidth(), 1);
    EXPECT_EQ(p.Scale(), 300);
    p.SetModelWidth(150);
    p.SetPixelWidth(600);
    EXPECT_EQ(p.Scale(), 4);
}

// The argument 100 is the pixel height, so at scale 2 the view spans 100 by 50 model units. Type 1
// around (10, 20): x 10 ± 50 gives -40..60 and y 20 ± 25 gives -5..45. Type 4 puts y across
// (-30..70) and x down (-15..35).
TEST(OrthographicProjection, VisibleRectangleCoversTheView) {
    struct Case {
        uint8_t type;
        int handedness;
        TViewRect expected;
    };
    // Centre (10, 20, 30); 200 x 100 pixels at scale 2 show 100 x 50 model units.
    const Case cases[] = {
        {1, 1, {-40, -5, 60, 45}}, {1, -1, {-40, -5, 60, 45}}, {2, 1, {-30, 5, 70, 55}},
        {3, 1, {-40, 5, 60, 55}},  {3, -1, {-40, 5, 60, 55}},  {4, 1, {-30, -15, 70, 35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " handedness " << c.handedness);
        TProjection p;
        p.Centre = At(10, 20, 30);
        p.SetHandedness(c.handedness);
        p.SetViewType(c.type);
        p.SetPixelWidth(200);
        p.SetModelWidth(100);
        const TViewRect r = p.VisibleRectangle(100);
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(p.LastVisibleRectangle(), c.expected);
        // The rectangle's corners land on the corners of the 200 x 100 pixel view.
        for (int a : {r.left, r.right}) {
            for (int b : {r.top, r.bottom}) {
                TVec3 pos = p.Centre.pos;
                // axisA and axisB are the model axes that feed screen x and screen y for each type
                // in the table.
                const int axisA = c.type == 2 || c.type == 4 ? 1 : 0;
                const int axisB = c.type == 1 ? 1 : c.type == 4 ? 0 : 2;
                pos[axisA] = float(a);
                pos[axisB] = float(b);
                // Screen centre (100, 50) is the middle of the 200 by 100 view, so each corner
                // must land on 0 or 200 and 0 or 100.
                const TProjectedPoint s = p.Project(TPoint{pos, {}, {}}, {100, 50});
                EXPECT_TRUE(s.x == 0 || s.x == 200) << s.x;
                EXPECT_TRUE(s.y == 0 || s.y == 100) << s.y;
            }
        }
    }

    TProjection p;
    p.Centre = At(10.4f, 20.6f, 0);
    p.SetViewType(1);
    p.SetModelWidth(100);
    // No pixel width is set, so the rectangle shrinks to the rounded centre: 10.4 to 10 and 20.6
    // to 21.
    EXPECT_EQ(p.VisibleRectangle(100), (TViewRect{10, 21, 10, 21})) << "scale 0: nothing but the centre";
    p.SetPixelWidth(100);
    p.SetModelWidth(1e30f);
    // A scale of 100 / 1e30 makes the half extents about 5e29, which are clamped to the int
    // limits.
    EXPECT_EQ(p.VisibleRectangle(100), (TViewRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX})) << "limited to int";
    p.SetViewType(0);
    EXPECT_EQ(p.VisibleRectangle(100), TViewRect{}) << "perspective";
}

TEST(ProjectBox, InvalidBoundsAreEmptyAndValidOnesGrowByFour) {
    TProjection p;
    MakeOrthographic(p, 1, 1, 2);
    TProperty bounds;
    // An empty TProperty has no valid bounds and gives an empty rectangle.
    EXPECT_EQ(p.ProjectBox(bounds, {100, 100}), TViewRect{});

    bounds.Extend(TVec3(1, 2, 3));
    bounds.Extend(TVec3(4, 6, 8));
    // Corners span x 102..108 and y 104..112 on screen.
    EXPECT_EQ(p.ProjectBox(bounds, {100, 100}), (TViewRect{98, 100, 112, 116}));
    p.ScreenCentre = {100, 100};
    // Without an explicit centre ProjectBox uses ScreenCentre.
    EXPECT_EQ(p.ProjectBox(bounds), (TViewRect{98, 100, 112, 116}));

    // Perspective: a box around the target encloses the centre pixel.
    TProjection q;
    // A default TProjection is perspective; only the pixel width is needed for the box around the
    // target to project.
    q.Camera.SetPixelWidth(200);
    TProperty around;
    around.Extend(TVec3(-5, -5, -5));
    around.Extend(TVec3(5, 5, 5));
    const TViewRect r = q.ProjectBox(around, {100, 100});
    EXPECT_TRUE(r.left < 96 && r.right > 104 && r.top < 96 && r.bottom > 104);
}

// With the angles (0, 0, 0) the eye is at +y; model -x is right and +z up on the screen. Whatever
// the field of view and zoom, the target plane shows 2 tan(15 degrees) * distance / zoom model
// units across the viewport.
TEST(PerspectiveCamera, FramingAtTheTargetIsIndependentOfTheFieldOfView) {
    for (float fov : {5.0f, 30.0f, 90.0f}) {
        for (float zoom : {1.0f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << "fov " << fov << " zoom " << zoom);
            TVector camera;
            // Place takes the three angles, the distance and the target.
            camera.Place(0, 0, 0, 100, TVec3(5, 6, 7));
            camera.SetFieldOfView(fov);
            camera.SetPixelWidth(400);
            camera.SetZoom(zoom);
            // The eye distance shrinks as AngleRatio grows, so every field of view frames the
            // target plane alike.
            EXPECT_NEAR(camera.EyeDistance() * camera.AngleRatio(), 100, 1e-3);
            // Half the visible width at the target; with 400 pixels across it should project 200
            // pixels from the centre.
            const float half = float(kTan15 * 100 / zoom);
            const TScreenPoint centre{500, 300};

            TPoint target = At(5, 6, 7);
            float r = 0;
            EXPECT_EQ(camera.ProjectPoint(target, centre, &r), psOk);
            // Perspective depth is r in 16.16 fixed point, rounded: r * 65536.
            EXPECT_EQ(target.view, (TViewCoord{500, 300, int(std::nearbyint(r * 65536.0))}));
            EXPECT_FLOAT_EQ(r, camera.EyeDistance());

            TPoint right = At(5 - half, 6, 7), up = At(5, 6, 7 + half);
            camera.ProjectPoint(right, centre);
            camera.ProjectPoint(up, centre);
            // Model -x is screen right, so right lands at 500 + 200; screen y grows downward, so
            // +z half lands at 300 - 200.
            EXPECT_EQ(right.view.x, 700);
            EXPECT_EQ(right.view.y, 300);
            EXPECT_EQ(up.view.x, 500);
            EXPECT_EQ(up.view.y, 100);
        }
    }
}

TEST(PerspectiveCamera, FieldOfViewAndDistanceLimits) {
    TVector camera;
    EXPECT_EQ(camera.FieldOfView(), 30);
    EXPECT_EQ(camera.AngleRatio(), 1);
    camera.SetFieldOfView(90);
    EXPECT_EQ(camera.FieldOfViewRadians(), float(std::numbers::pi / 2)) << "full-precision pi";
    // Zero, negative and NaN angles clamp to the 0.1-degree minimum.
    for (float f : {0.0f, -5.0f, kNaN}) {
        camera.SetFieldOfView(f);
        EXPECT_EQ(camera.FieldOfView(), 0.1f) << f;
    }
    // An infinite angle leaves the earlier 0.1 in place.
    camera.SetFieldOfView(kInf);
    EXPECT_EQ(camera.FieldOfView(), 0.1f) << "an infinite angle is ignored";

    camera.SetDistance(50);
    // Invalid distances are ignored, so the earlier 50 stays.
    for (float d : {0.0f, -1.0f, kNaN, kInf}) {
        camera.SetDistance(d);
        EXPECT_EQ(camera.ViewDistance(), 50) << d;
    }
}

TEST(PerspectiveCamera, DepthIsFixedPointLimitedTo32767) {
    TVector camera; // eye at (0, 200, 0)
    camera.SetPixelWidth(200);
    // 0 and -1 are the empty depth range before anything is projected.
    EXPECT_EQ(camera.NearestDepth(), 0);
    EXPECT_EQ(camera.FarthestDepth(), -1);
    struct Case {
        float r;
        int depth;
    };
    // The depth is clamped to 32767 * 65536: r = 40000 clamps, while r = 0.5 gives 0.5 * 65536 =
    // 32768.
    const Case cases[] = {{200, 200 * 65536}, {0.5f, 32768}, {40000, 32767 * 65536}, {32767, 32767 * 65536}};
    for (const Case& c : cases) {
        // The eye is at y = 200 looking toward -y, so this point lies on the line of sight r units
        // away.
        TPoint p = At(0, 200 - c.r, 0);
        float r = 0;
        EXPECT_EQ(camera.ProjectPoint(p, {0, 0}, &r), psOk);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(p.view.z, c.depth) << c.r;
    }
    // The range records the raw r values, so 40000 shows up unclamped.
    EXPECT_EQ(camera.NearestDepth(), 0.5f);
    EXPECT_EQ(camera.FarthestDepth(), 40000);
    // After a reset, one point at distance 100 sets both ends of the range.
    camera.ResetDepthRange();
    TPoint p = At(0, 100, 0);
    camera.ProjectPoint(p, {0, 0});
    EXPECT_EQ(camera.NearestDepth(), 100);
    EXPECT_EQ(camera.FarthestDepth(), 100);
}

TEST(PerspectiveCamera, PointsAtOrBehindTheEye) {
    TProjection view; // perspective, eye at (0, 200, 0)
    view.Camera.SetPixelWidth(200);
    // y = 200 is the eye itself and 300 lies behind it; r comes back as 200 - y, so it is 0 or
    // negative.
    for (float y : {200.0f, 300.0f}) {
        SCOPED_TRACE(y);
        TPoint p = At(5, y, 5);
        p.flags.Set(efProjected); // left over from an earlier placement
        float r = 1;
        EXPECT_EQ(view.Camera.ProjectPoint(p, {100, 100}, &r), psBehindCamera);
        EXPECT_TRUE(p.flags.Has(efBehindCamera));
        // A point behind the eye gets the screen centre with depth 0.
        EXPECT_EQ(p.view, (TViewCoord{100, 100, 0}));
        EXPECT_EQ(r, 200 - y);

        // Project reports behind points as (-1, -1), both when it computes them afresh and when it
        // reuses a point already flagged behind.
        const TProjectedPoint fresh = view.Project(At(5, y, 5), {100, 100});
        EXPECT_EQ(fresh.status, psBehindCamera);
        EXPECT_EQ(fresh.x, -1);
        EXPECT_EQ(fresh.y, -1);
        const TProjectedPoint cached = view.Project(p, {100, 100});
        EXPECT_EQ(cached.x, -1);
        EXPECT_EQ(cached.y, -1);

        p.pos = TVec3(5, 0, 5);
        EXPECT_EQ(view.Camera.ProjectPoint(p, {100, 100}), psOk);
        EXPECT_FALSE(p.flags.Has(efBehindCamera));
        EXPECT_TRUE(p.flags.Has(efProjected));
    }
}

TEST(PerspectiveProjection, CachedCoordinatesAreReusedUnlessForced) {
    TProjection view;
    view.Camera.SetPixelWidth(200);
    const TScreenPoint centre{100, 100};
    const TViewCoord atTarget{100, 100, 200 * 65536};

    TPoint p = At(0, 0, 0);
    p.flags.Set(efProjected);
    p.view = {7, 8, 9};
    // With efProjected set and Force off, the stored view coordinates are returned as they are.
    TProjectedPoint r = view.Project(p, centre);
    EXPECT_EQ(r.x, 7);
    EXPECT_EQ(r.y, 8);
    EXPECT_EQ(r.depth, 9);
    view.Force = true;
    r = view.Project(p, centre);
    EXPECT_EQ((TViewCoord{r.x, r.y, int(r.depth)}), atTarget);
    EXPECT_EQ(p.view, (TViewCoord{7, 8, 9})) << "Project works on a copy";
    // ProjectInto may take the same point as input and output.
    EXPECT_TRUE(view.ProjectInto(p, p, centre) == psOk && p.view == atTarget);
    view.Force = false;

    // Mesh vertices are projected in place and keep their coordinates until forced.
    TDynamicVecPoint list;
    list.Add(TVertex{});
    // A vertex at the origin sits on the target, 200 units from the eye.
    EXPECT_EQ(view.ProjectVertex(list, 0, centre), psOk);
    EXPECT_EQ(list.Work(0).View, atTarget);
    EXPECT_EQ(list.Work(0).PerspectiveDistance, 200);
    EXPECT_TRUE(list[0].Flags.Has(efProjected));
    view.Centre = At(0, 0, 50);
    // PlaceCamera is needed for the camera to follow the new Centre.
    view.PlaceCamera(); // the target moves 50 units up
    EXPECT_EQ(view.ProjectVertex(list, 0, centre), psOk);
    EXPECT_EQ(list.Work(0).View, atTarget) << "cached";
    view.Force = true;
    EXPECT_EQ(view.ProjectVertex(list, 0, centre), psOk);
    // The vertex is now 50 units below the target, so it lands lower on the screen.
    EXPECT_GT(list.Work(0).View.y, 100) << "below the new target";
    view.Force = false;

    // An orthographic view writes its own coordinates, which are not the camera's.
    TProjection ortho;
    MakeOrthographic(ortho, 1, 1, 1);
    // The orthographic view at scale 1 puts the origin on the centre with depth 0. It clears
    // efProjected, so the perspective view projects the vertex again instead of reusing these
    // coordinates.
    EXPECT_EQ(ortho.ProjectVertex(list, 0, centre), psOk);
    EXPECT_EQ(list.Work(0).View, (TViewCoord{100, 100, 0}));
    EXPECT_FALSE(list[0].Flags.Has(efProjected));
    EXPECT_EQ(view.ProjectVertex(list, 0, centre), psOk);
    EXPECT_GT(list.Work(0).View.y, 100) << "projected again after the orthographic view";
    // Index 1 is past the one-vertex list and throws EMethodError.
    EXPECT_THROW(view.ProjectVertex(list, 1, centre), EMethodError);
}

// Unproject at the projected distance gives back a point that projects onto the same pixel and
// lies within a pixel of the original; ViewDirection points from the eye towards it.
TEST(PerspectiveCamera, UnprojectInvertsProjectPoint) {
    struct Placement {
        float a, b, c, distance;
        TVec3 target;
        float fov;
    };
    // Each placement is horizontal, vertical and roll angles, distance, target and field of view.
    const Placement placements[] = {
        {0, 0, 0, 200, {0, 0, 0}, 30},
        {15, -30, 120, 75, {10, -20, 5}, 50},
        {-40, 70, -200, 1000, {-300, 40, 2}, 12},
    };
    // Offsets in eye distances, all well in front of the eye.
    const TVec3 offsets[] = {{0, 0, 0}, {0.03f, -0.07f, 0.11f}, {-0.4f, 0.25f, -0.18f}, {0.3f, 0.3f, 0.3f}};
    const TScreenPoint centre{320, 240};
    for (const Placement& pl : placements) {
        TVector camera;
        camera.SetFieldOfView(pl.fov);
        camera.SetPixelWidth(640);
        camera.SetPixelHeight(480);
        camera.Place(pl.a, pl.b, pl.c, pl.distance, pl.target);
        const TVec3 eye = camera.EyePosition();
        EXPECT_NEAR(Length(Subtract(eye, pl.target)), camera.EyeDistance(), 1e-3 * camera.EyeDistance());
        for (const TVec3& off : offsets) {
            SCOPED_TRACE(testing::Message() << "placement " << pl.a << " offset " << off.x);
            TPoint p{Add(pl.target, ScaleVector(off, camera.EyeDistance())), {}, {}};
            float r = 0;
            ASSERT_EQ(camera.ProjectPoint(p, centre, &r), psOk);
            const TScreenPoint pixel{p.view.x, p.view.y};
            const TVec3 q = camera.Unproject(pixel, r, centre);
            TPoint back{q, {}, {}};
            float rBack = 0;
            ASSERT_EQ(camera.ProjectPoint(back, centre, &rBack), psOk);
            EXPECT_EQ(back.view.x, p.view.x);
            EXPECT_EQ(back.view.y, p.view.y);
            EXPECT_NEAR(rBack, r, 1e-3 * r);
            // This is the model size of one pixel at distance r. Rounding to a pixel moves the
            // point at most about 0.71 pixel along the diagonal, hence the 0.75 bound plus a
            // relative slack.
            const double pixelSize = r / (double(camera.EyeDistance()) * camera.FocalScale());
            EXPECT_LE(Length(Subtract(q, p.pos)), 0.75 * pixelSize + 1e-4 * r);

            const TVec3 dir = camera.ViewDirection(pixel, centre);
            EXPECT_NEAR(Length(dir), 1, 1e-6);
            // Walking from the eye along dir by the distance to q must reach q.
            ExpectVecNear(Add(eye, ScaleVector(dir, Length(Subtract(q, eye)))), q, 1e-3f * r);
        }
        // Distance 0 is the eye itself.
        ExpectVecNear(camera.Unproject({0, 0}, 0, centre), eye, 1e-3f);
    }
}

TEST(PerspectiveCamera, ViewAnglesPlaceTheEye) {
    struct Case {
        float horizontal, vertical;
        TVec3 eyeOffset;
    };
    // At the default distance of 200, horizontal 90 moves the eye to +x and vertical 90 to +z.
    const Case cases[] = {{0, 0, {0, 200, 0}}, {90, 0, {200, 0, 0}}, {0, 90, {0, 0, 200}}};
    for (const Case& c : cases) {
        TProjection view;
        view.Centre = At(1, 2, 3);
        view.HorizontalAngle = c.horizontal;
        view.VerticalAngle = c.vertical;
        view.PlaceCamera();
        ExpectVecNear(view.Camera.EyePosition(), Add(TVec3(1, 2, 3), c.eyeOffset), 1e-3f);
        view.Camera.SetPixelWidth(100);
        // Whatever the angles, the target must project onto the screen centre.
        const TProjectedPoint r = view.Project(view.Centre, {50, 50});
        EXPECT_EQ(r.x, 50);
        EXPECT_EQ(r.y, 50);
    }
}

// Values that are not finite or do not fit an int clear the coordinates instead of converting.
TEST(ProjectionFailure, OrthographicOverflowAndNonFiniteValues) {
    struct Case {
        const char* name;
        float modelWidth; // pixel width is 100
        TScreenPoint centre;
        TVec3 point;
        bool projectFails; // otherwise only the rounded depth does not fit
    };
    // "huge scale" is 100 / 1e-30; "infinite scale" is 100 / 1e-45f, which overflows float. The
    // int-limit centre overflows once the 10-unit offset is added.
    const Case cases[] = {
        {"NaN coordinate", 50, {0, 0}, {kNaN, 0, 0}, true},
        {"infinite depth", 50, {0, 0}, {0, 0, kInf}, true},
        {"offset beyond int", 50, {0, 0}, {1e30f, 0, 0}, true},
        {"huge scale", 1e-30f, {0, 0}, {1, 0, 0}, true},
        {"infinite scale", 1e-45f, {0, 0}, {0, 0, 0}, true},
        {"screen centre at the int limit", 50, {INT_MAX, 0}, {10, 0, 0}, true},
        {"depth beyond int", 50, {0, 0}, {0, 0, 1e20f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProjection p;
        p.SetViewType(1);
        p.SetPixelWidth(100);
        p.SetModelWidth(c.modelWidth);
        const TProjectedPoint r = p.Project(TPoint{c.point, {}, {}}, c.centre);
        // Project keeps depth as a double, so only the "depth beyond int" case still succeeds.
        EXPECT_EQ(r.status, c.projectFails ? psFailed : psOk);
        if (c.projectFails) {
            EXPECT_TRUE(r.x == 0 && r.y == 0 && r.depth == 0);
        }
        TPoint out;
        out.view = {1, 2, 3};
        // ProjectInto needs an int depth and fails in every case, zeroing the view coordinates.
        EXPECT_EQ(p.ProjectInto(TPoint{c.point, {}, {}}, out, c.centre), psFailed);
        EXPECT_EQ(out.view, TViewCoord{});

        TDynamicVecPoint list;
        TVertex v;
        v.Position = c.point;
        v.Flags.Set(efBehindCamera);
        list.Add(v);
        list.Work(0).View = {1, 2, 3};
        // ProjectVertex fails the same way and also clears the stale efBehindCamera flag set
        // above.
        EXPECT_EQ(p.ProjectVertex(list, 0, c.centre), psFailed);
        EXPECT_EQ(list.Work(0).View, TViewCoord{});
        EXPECT_FALSE(list[0].Flags.Has(efBehindCamera));
    }
}

TEST(ProjectionFailure, PerspectiveOverflowAndNonFiniteValues) {
    struct Case {
        const char* name;
        TVec3 target;
        TVec3 point;
    };
    const Case cases[] = {
        {"NaN coordinate", {0, 0, 0}, {kNaN, 0, 0}},
        {"infinite coordinate", {0, 0, 0}, {kInf, 0, 0}},
        {"just in front of the eye, far to the side", {0, 0, 0}, {-1e4f, 199.99998f, 0}},
        {"NaN target", {kNaN, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProjection view;
        view.Centre.pos = c.target;
        view.PlaceCamera();
        view.Camera.SetPixelWidth(200);

        // The view is prefilled and both flags set so the test can see failure clear them.
        TPoint p{c.point, {5, 5, 5}, {}};
        p.flags.Set(efProjected);
        p.flags.Set(efBehindCamera);
        EXPECT_EQ(view.Camera.ProjectPoint(p, {100, 100}), psFailed);
        EXPECT_EQ(p.view, TViewCoord{});
        EXPECT_FALSE(p.flags.Has(efBehindCamera));
        EXPECT_FALSE(p.flags.Has(efProjected)) << "not cached: projected again next time";

        const TProjectedPoint r = view.Project(TPoint{c.point, {}, {}}, {100, 100});
        EXPECT_EQ(r.status, psFailed);
        EXPECT_TRUE(r.x == 0 && r.y == 0);

        TDynamicVecPoint list;
        TVertex v;
        v.Position = c.point;
        list.Add(v);
        list.Work(0).View = {5, 5, 5};
        EXPECT_EQ(view.ProjectVertex(list, 0, {100, 100}), psFailed);
        EXPECT_EQ(list.Work(0).View, TViewCoord{});
        // The stored perspective distance stays finite even when projection fails.
        EXPECT_TRUE(std::isfinite(list.Work(0).PerspectiveDistance));
        EXPECT_FALSE(list[0].Flags.Has(efProjected));
    }
}

TEST(ViewPlane, ThroughThreePointsAndMoved) {
    // The normal is (b - a) x (c - a) = (2, 0, 0) x (0, 1, 0) = (0, 0, 2), made unit (0, 0, 1). D
    // = -n·a = -1, and AxisU runs along b - a.
    TViewPlane plane = TViewPlane::Through({1, 1, 1}, {3, 1, 1}, {1, 2, 1});
    EXPECT_EQ(plane.Normal, TVec3(0, 0, 1));
    EXPECT_EQ(plane.D, -1);
    EXPECT_EQ(plane.AxisU, TVec3(1, 0, 0));
    EXPECT_EQ(plane.AxisV, TVec3(0, 1, 0));
    // MoveThrough keeps the normal and sets D = -n·p = -5; ClosestPoint then drops the point onto
    // z = 5.
    plane.MoveThrough({0, 0, 5});
    EXPECT_EQ(plane.D, -5);
    EXPECT_EQ(plane.ClosestPoint({3, 4, 9}), TVec3(3, 4, 5));

    // Nearly collinear points give a short normal, collinear ones none; never NaN.
    const TViewPlane small = TViewPlane::Through({0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0});
    // The cross product is 1e-4 along z; as expected here, the normal is not stretched to unit
    // length and stays short.
    EXPECT_NEAR(small.Normal.z, 1e-4 / std::sqrt(0.001), 1e-7);
    const TViewPlane line = TViewPlane::Through({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    // Collinear points give a zero cross product, and both the normal and D stay zero instead of
    // NaN.
    EXPECT_EQ(line.Normal, TVec3(0, 0, 0));
    EXPECT_EQ(line.D, 0);

    TProjection view;
    view.SetViewType(2);
    view.SetViewPlaneThrough({7, 8, 9});
    // Type 2 has normal (-1, 0, 0); through (7, 8, 9), D = -(-7) = 7 and the closest point takes x
    // = 7.
    EXPECT_EQ(view.ViewPlane().D, 7);
    EXPECT_EQ(view.ViewPlane().ClosestPoint({1, 2, 3}), TVec3(7, 2, 3));
}
