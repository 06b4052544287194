#include "render/picking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "geometry/meshobj.h"
#include "render/displaymodel.h"
#include "render/lumargl.h"
#include "testsupport/fixtures.h"

namespace {

// The camera mathematics without GL.
class TStateRenderer : public TLumarGLbase {
public:
    bool RenderModels(int32_t) override { return true; }
};

constexpr int kWidth = 160, kHeight = 120;

struct TView {
    const char* name;
    bool orthographic;
    TVec3 angles; // roll, pitch, heading
};
const TView kFrontViews[] = {{"orthographic", true, {}}, {"perspective", false, {}}};
const TView kCornerViews[] = {{"orthographic corner", true, {0, -25, 35}}, {"perspective corner", false, {0, -25, 35}}};

class PickingTest : public ::testing::Test {
protected:
    void SetUp() override {
        mesh = MakeCube(2.0f);
        model.UpdateDisplayModel(*mesh);
    }

    // Looks at the origin from 10 units away: 30 pixels per unit when orthographic, a 30 degree
    // field of view when not. Seen from the front, display +z (model -y) faces the eye.
    void Look(const TView& view) {
        renderer.ClearViewPorts();
        TLGLViewPort& v = renderer.AddViewPort();
        v.SetPane({0, 0, kWidth, kHeight});
        v.SetCameraPlacement(TVec3{}, 1, view.angles, 10);
        v.SetScaleNumerator(30);
        v.SetOrthographic(view.orthographic);
        v.SetFieldOfView(30);
        v.SetClipRange(100, 0.5);
        renderer.SetClientSize(kWidth, kHeight);
        ASSERT_TRUE(renderer.DrawScene(v));
    }

    TVec3 Position(int v) const { return model.Vertices3D()[v].Position; }
    TVec3 Project(int v) const { return renderer.ProjectDisplayPoint(Position(v)); }

    // The face whose corners all lie at display z = +1.
    int FrontFace() const {
        for (int f = 0; f < model.FaceCount(); ++f) {
            const TFaceRecord& face = model.Face(f);
            bool front = true;
            for (int c = 0; c < face.CornerCount; ++c) front = front && Position(face.Vertices[c]).z > 0;
            if (front) return f;
        }
        return -1;
    }

    std::unique_ptr<TMeshObj> mesh;
    T3DModel model;
    TStateRenderer renderer;
};

} // namespace

TEST_F(PickingTest, CentreHitsTheFrontFaceAndOutsideHitsNothing) {
    const int front = FrontFace();
    ASSERT_GE(front, 0);
    for (const TView& view : kFrontViews) {
        SCOPED_TRACE(view.name);
        Look(view);
        const TFaceHit hit = PickFace(renderer, model, kWidth / 2.0, kHeight / 2.0);
        ASSERT_TRUE(hit.Hit());
        EXPECT_EQ(hit.Face, front);
        EXPECT_NEAR(hit.Point.x, 0, 1e-4);
        EXPECT_NEAR(hit.Point.y, 0, 1e-4);
        EXPECT_NEAR(hit.Point.z, 1, 1e-4);
        EXPECT_NEAR(hit.Depth, 9, 1e-3);
        // Off the cube: the top left corner of the target.
        EXPECT_FALSE(PickFace(renderer, model, 2.5, 2.5).Hit());
        EXPECT_FALSE(PickVertex(renderer, model, 2.5, 2.5, 6).Hit());
        EXPECT_FALSE(PickEdge(renderer, model, 2.5, 2.5, 6).Hit());
    }
}

TEST_F(PickingTest, PixelNearACornerPicksThatVertexNotTheOneBehindIt) {
    const int front = FrontFace();
    ASSERT_GE(front, 0);
    for (const TView& view : kFrontViews) {
        SCOPED_TRACE(view.name);
        Look(view);
        for (int c = 0; c < 4; ++c) {
            const int v = model.Face(front).Vertices[c];
            SCOPED_TRACE("corner " + std::to_string(c));
            const TVec3 p = Project(v);
            // Orthographic, the back corner projects to the same pixel: the nearer one wins.
            const TVertexHit hit = PickVertex(renderer, model, p.x + 1.5, p.y - 1.0, 4);
            ASSERT_TRUE(hit.Hit());
            EXPECT_EQ(hit.Vertex, v);
            EXPECT_NEAR(hit.PixelDistance, std::hypot(1.5, 1.0), 1e-3);
            EXPECT_NEAR(hit.Depth, 9, 1e-3);
            // Out of range.
            EXPECT_NE(PickVertex(renderer, model, p.x + 3, p.y - 3, 4).Vertex, v);
        }
    }
}

TEST_F(PickingTest, PixelBesideAnEdgePicksThatEdge) {
    const int front = FrontFace();
    ASSERT_GE(front, 0);
    for (const TView& view : kFrontViews) {
        SCOPED_TRACE(view.name);
        Look(view);
        const TFaceRecord& face = model.Face(front);
        for (int side = 0; side < 4; ++side) {
            SCOPED_TRACE("side " + std::to_string(side));
            const int a = face.Vertices[side], b = face.Vertices[(side + 1) % 4];
            const TVec3 pa = Project(a), pb = Project(b);
            // Two pixels outward from the middle of the side (the centre of the target is inside).
            double mx = (pa.x + pb.x) / 2, my = (pa.y + pb.y) / 2;
            double ox = mx - kWidth / 2.0, oy = my - kHeight / 2.0;
            const double len = std::hypot(ox, oy);
            mx += 2 * ox / len, my += 2 * oy / len;
            const TEdgeHit hit = PickEdge(renderer, model, mx, my, 4);
            ASSERT_TRUE(hit.Hit());
            EXPECT_EQ(hit.Vertices[0], std::min(a, b));
            EXPECT_EQ(hit.Vertices[1], std::max(a, b));
            EXPECT_NEAR(hit.PixelDistance, 2, 1e-3);
            EXPECT_NEAR(hit.Depth, 9, 1e-3);
            const TFaceRecord& owner = model.Face(hit.Face);
            const int ea = owner.Vertices[hit.Side], eb = owner.Vertices[(hit.Side + 1) % owner.CornerCount];
            EXPECT_EQ(std::minmax(ea, eb), std::minmax(a, b));
            EXPECT_FALSE(PickEdge(renderer, model, mx + 3 * ox / len, my + 3 * oy / len, 4).Hit());
        }
    }
}

// On a closed convex body the nearest face under any pixel faces the eye, and the point hit
// projects back onto the pixel; pixels beyond the projected corners miss.
TEST_F(PickingTest, EveryHitFacesTheEyeAndProjectsBackOntoItsPixel) {
    for (const TView& view : kCornerViews) {
        SCOPED_TRACE(view.name);
        Look(view);
        float left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (int v = 0; v < model.Vertices3D().Count(); ++v) {
            const TVec3 p = Project(v);
            left = std::min(left, p.x), right = std::max(right, p.x);
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        }
        int hits = 0;
        std::vector<char> facesHit(size_t(model.FaceCount()), 0);
        for (int y = 0; y < kHeight; y += 3)
            for (int x = 0; x < kWidth; x += 3) {
                const double px = x + 0.5, py = y + 0.5;
                const TFaceHit hit = PickFace(renderer, model, px, py);
                if (px < left || px > right || py < top || py > bottom) {
                    EXPECT_FALSE(hit.Hit()) << px << " " << py;
                    continue;
                }
                if (!hit.Hit()) continue;
                ++hits;
                facesHit[size_t(hit.Face)] = 1;
                const TVec3 back = renderer.ProjectDisplayPoint(hit.Point);
                EXPECT_NEAR(back.x, px, 1e-2);
                EXPECT_NEAR(back.y, py, 1e-2);
                EXPECT_NEAR(back.z, hit.Depth, 1e-3);
                const TPickRay ray = PickRay(renderer, px, py);
                // The cube is centred on the origin: a face's centre is its outward direction.
                TVec3 n;
                const TFaceRecord& face = model.Face(hit.Face);
                for (int c = 0; c < face.CornerCount; ++c) {
                    const TVec3 p = Position(face.Vertices[c]);
                    n.x += p.x, n.y += p.y, n.z += p.z;
                }
                const double facing = n.x * (ray.Far.x - ray.Near.x) + n.y * (ray.Far.y - ray.Near.y) +
                                      n.z * (ray.Far.z - ray.Near.z);
                EXPECT_LT(facing, 0) << "face " << hit.Face << " at " << px << " " << py;
            }
        EXPECT_GT(hits, 100);
        // From above a corner three faces show.
        EXPECT_EQ(std::count(facesHit.begin(), facesHit.end(), 1), 3);
    }
}
