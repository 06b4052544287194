/*
 * Checks that ApplySurfaceCamera places a renderer viewport so it projects model points to the
 * same pixels as the document view's own Project. Each case builds a view from its kind, angles,
 * flip and zoom, and applies the camera to a renderer that draws no models. It then compares
 * random points from a fixed-seed stream, skipping those the view cannot project.
 */
#include "app/viewcamera.h"

#include <gtest/gtest.h>

#include <random>

#include "geometry/vecmath.h"

namespace {

// A renderer without GL: only the camera mathematics run.
class TMathRenderer : public TLumarGLbase {
public:
    bool RenderModels(int32_t) override { return true; }
};

struct TViewCase {
    const char* name;
    TSurfaceKind kind;
    float horizontal, vertical, roll;
    bool flipped, perspective;
};

} // namespace

// For every kind of view, the renderer puts each model point on the pixel the view's own projection
// gives it (which the tools use for picking and read-outs), within rounding.
TEST(ViewCamera, RendererAndViewProjectEveryPointToTheSamePixel) {
    const TViewCase cases[] = {
        {"perspective", skPerspective, 45, 20, 0, false, false},
        {"perspective from below, rolled", skPerspective, -130, -60, 25, false, false},
        {"perspective straight down", skPerspective, 0, 90, 0, false, false},
        {"XY", skXY, 0, 0, 0, false, false},
        {"YZ", skYZ, 0, 0, 0, false, false},
        {"XZ", skXZ, 0, 0, 0, false, false},
        {"XY flipped", skXY, 0, 0, 0, true, false},
        {"XZ flipped", skXZ, 0, 0, 0, true, false},
        {"YZ as perspective", skYZ, 30, 10, 0, false, true},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-3, 3);
    for (const TViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSurface view(c.kind, ssXYZ);
        // The pane starts at (100, 50) in the 800 by 600 client area, so the renderer's pixel is
        // moved back by 100 and 50 before it is compared with the view's.
        view.SetPane({100, 50, 420, 290});
        if (c.perspective) view.SetPerspective(true);
        view.SetFlipped(c.flipped);
        view.HorizontalAngle = c.horizontal;
        view.VerticalAngle = c.vertical;
        view.Roll = c.roll;
        view.Centre.pos = TVec3{0.5f, -0.25f, 0.75f};
        view.SetZoom(c.kind == skPerspective || c.perspective ? 12.0f : 9.0f);

        TMathRenderer renderer;
        renderer.SetClientSize(800, 600);
        TLGLViewPort& viewport = renderer.AddViewPort();
        // The extent is centred at the origin with radius 6. Sampled coordinates lie within ±3, so
        // they reach at most about 5.2 from the origin (the square root of 27) and stay between
        // the clip planes.
        ApplySurfaceCamera(view, TSceneExtent{TVec3{}, 6}, viewport);
        ASSERT_TRUE(renderer.DrawScene(viewport));
        int compared = 0;
        for (int i = 0; i < 50; ++i) {
            const TVec3 p{coordinate(random), coordinate(random), coordinate(random)};
            const TProjectedPoint want = view.Project(MakePoint(p.x, p.y, p.z));
            if (want.status != psOk) continue;
            ++compared;
            // The renderer takes display axes: model (x, y, z) becomes (x, z, -y).
            const TVec3 got = renderer.ProjectDisplayPoint(TVec3{p.x, p.z, -p.y});
            EXPECT_NEAR(got.x - 100, want.x, 1.0) << p.x << ", " << p.y << ", " << p.z;
            EXPECT_NEAR(got.y - 50, want.y, 1.0) << p.x << ", " << p.y << ", " << p.z;
        }
        // At least 41 of the 50 points must project, so a case cannot pass by skipping most of
        // them.
        EXPECT_GT(compared, 40);
    }
}
