#include "render/lumargl.h"
#include "render/tests/gltest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "geometry/meshobj.h"
#include "geometry/material.h"
#include "render/displaymodel.h"
#include "render/eglcontext.h"
#include "render/modeldraw.h"
#include "render/png.h"
#include "modeling/patches.h"
#include "modeling/topology.h"
#include "testsupport/fixtures.h"

namespace {

// Colours 0x00BBGGRR.
constexpr int32_t kWhite = 0xFFFFFF, kRed = 0x0000FF, kYellow = 0x00FFFF, kGreen = 0x00FF00;
constexpr int32_t kBackground = 0x402010; // r 16, g 32, b 64

struct TRGB {
    int r = 0, g = 0, b = 0;
};

TRGB FromColour(int32_t c) { return {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF}; }

int Distance(TRGB a, TRGB b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// A renderer without GL, for the state rules.
class TStateRenderer : public TLumarGLbase {
public:
    bool RenderModels(int32_t) override { return true; }
};

class RendererTest : public TGLRendererTest {
protected:
    void SetUp() override {
        TGLRendererTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        mesh = MakeCube(2.0f);
        Settle();
    }

    // Writes the mesh into a fresh display model with distinct colours.
    void Settle() {
        model = std::make_unique<T3DModel>();
        model->UpdateDisplayModel(*mesh);
        TDisplaySettings& s = model->Settings;
        s.ObjectColour = kWhite;
        s.SelectColour = kRed;
        s.HoverColour = kYellow;
        s.SharpColour = kGreen;
        s.BackColour = kBackground;
        s.PointSize = 6;
        renderer->ClearModels();
        renderer->AddModel(model.get());
    }

    // A viewport over the whole target: orthographic at 40 pixels per unit, or perspective with a
    // 30 degree field of view, looking at the origin from the given angles (roll, pitch, heading).
    TLGLViewPort& View(TLumarGLbase& r, bool orthographic, TVec3 angles, double distance, TLGLDrawModeSet modes) {
        r.ClearViewPorts();
        TLGLViewPort& v = r.AddViewPort();
        v.SetPane({0, 0, kSize, kSize});
        v.SetCameraPlacement(TVec3{}, 1, angles, distance);
        v.SetScaleNumerator(40);
        v.SetOrthographic(orthographic);
        v.SetFieldOfView(30);
        v.SetClipRange(100, 0.1);
        v.SetBackground(kBackground);
        v.SetDrawModes(modes);
        return v;
    }

    std::vector<uint8_t> Draw(TLumarGLbase& r) {
        EXPECT_TRUE(r.Redraw()) << r.LastError();
        std::vector<uint8_t> px = provider->Target()->ReadPixels();
        // LUMARIND_DUMP=<prefix> keeps every picture for a look when a probe fails.
        if (const char* dump = std::getenv("LUMARIND_DUMP"))
            WritePNG(std::string(dump) + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                         std::to_string(dumps_++) + ".png",
                     kSize, kSize, px.data());
        return px;
    }

    static TRGB At(const std::vector<uint8_t>& px, float x, float y) {
        const int ix = std::clamp(int(std::floor(x)), 0, kSize - 1), iy = std::clamp(int(std::floor(y)), 0, kSize - 1);
        const uint8_t* p = px.data() + (size_t(iy) * kSize + ix) * 4;
        return {p[0], p[1], p[2]};
    }
    // The largest distance from the colour within the square of the given radius.
    static int Nearest(const std::vector<uint8_t>& px, TVec3 at, TRGB colour, int radius = 1) {
        int best = 1000;
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) best = std::min(best, Distance(At(px, at.x + dx, at.y + dy), colour));
        return best;
    }
    TVec3 Project(const TVec3& modelPoint) const { return renderer->ProjectDisplayPoint(ToDisplayAxes(modelPoint)); }

    std::unique_ptr<TMeshObj> mesh;
    std::unique_ptr<T3DModel> model;
    int dumps_ = 0;
};

const TVec3 kCornerView{0, -15, 22};

} // namespace

TEST(RendererState, DrawModesAreSixteenBitsClipAndPointSizeHaveFloors) {
    const TLGLDrawModeSet modes{ldmFlat, ldmTexture};
    EXPECT_EQ(modes.Bits(), 0x201);
    EXPECT_TRUE((modes + ldmWire).Has(ldmWire));
    EXPECT_EQ((modes - ldmFlat).Bits(), 0x200);
    EXPECT_EQ(sizeof(TLGLDrawModeSet), 2u);

    TStateRenderer r;
    TLGLViewPort& v = r.AddViewPort();
    for (auto [nearClip, want] : {std::pair{0.05, 0.1}, {0.0, 0.1}, {-3.0, 0.1}, {0.5, 0.5}}) {
        v.SetClipRange(1000, nearClip);
        EXPECT_DOUBLE_EQ(v.NearClip(), want) << nearClip;
    }
    r.ViewPortSetting(100, 100, 1000, 0.01, 30);
    EXPECT_DOUBLE_EQ(r.NearClip(), 0.1);
    for (auto [size, want] : {std::pair{0.5f, 1.0f}, {1.0f, 1.0f}, {3.0f, 3.0f}}) {
        r.SetCurrentPointSize(size);
        EXPECT_FLOAT_EQ(r.PointSize(), want);
    }
    r.SetBackground(0x804020);
    EXPECT_FLOAT_EQ(r.BackgroundColour()[0], 32.0f / 255);
    EXPECT_FLOAT_EQ(r.DimmedBackgroundColour()[2], 128.0f / 400);
    EXPECT_FALSE(TLGLViewPort(r).CameraSet()) << "a viewport is not drawn before its camera is placed";
}

TEST(RendererState, PreviewStylesGiveTheirDrawModes) {
    struct Case {
        TPreviewStyle preview;
        TLGLDrawModeSet want;
    } cases[] = {
        {{.Style = 0}, {ldmWire}},
        {{.Style = 1}, {ldmWire, ldmHidden}},
        {{.Style = 2}, {ldmFlat, ldmWire, ldmNoPatchWire}},
        {{.Style = 3}, {ldmFlat, ldmNoPatchWire}},
        {{.Style = 3, .Smooth = true, .Texture = true}, {ldmSmooth, ldmNoPatchWire, ldmTexture}},
        {{.Style = 0, .Smooth = true, .Texture = true, .Highlight = true}, {ldmWire}},
        {{.Style = 1, .Highlight = true}, {ldmWire, ldmHidden, ldmMirrorView}},
        {{.Style = 2, .UVSpace = true}, {ldmFlat, ldmWire, ldmNoPatchWire, ldmUV, ldmNoPatch}},
        {{.Style = 2, .Orthographic = true, .HideSurfaceInOrthographic = true, .HideMirrorInOrthographic = true},
         {ldmFlat, ldmWire, ldmNoPatchWire, ldmNoPatch, ldmNoMirror}},
        {{.Style = 2, .HideSurfaceInOrthographic = true, .HideMirrorInOrthographic = true}, {ldmFlat, ldmWire, ldmNoPatchWire}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewDrawModes(c.preview).Bits(), c.want.Bits()) << "style " << c.preview.Style;
}

TEST_F(RendererTest, ModelPointAppearsWhereItsDisplayPositionProjects) {
    struct Case {
        bool orthographic;
        TVec3 point;
    };
    const Case cases[] = {
        {true, {1, 0, 0.5f}}, {true, {-1.2f, 3, -1}}, {true, {0.3f, -2, 1.25f}},
        {false, {1, -2, 0}}, {false, {1, 0, 0}}, {false, {1, 2, 0.5f}},
    };
    renderer->ClearModels();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.point.x) + " " + std::to_string(c.point.y) + " " + std::to_string(c.point.z));
        View(*renderer, c.orthographic, TVec3{}, 10, {ldmFlat})
            .SetDrawCallbacks(
                [](TLumarGLbase& r, void* data) {
                    const TVec3& p = *static_cast<const TVec3*>(data);
                    r.SetCurrentColor(kRed);
                    r.PlotPoint(p.x, p.y, p.z, 3);
                },
                const_cast<TVec3*>(&c.point), nullptr, nullptr);
        const std::vector<uint8_t> px = Draw(*renderer);
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (Distance(At(px, float(x), float(y)), FromColour(kRed)) < 8) sx += x + 0.5, sy += y + 0.5, ++n;
        ASSERT_GT(n, 0);
        // Worked out by hand: the screen shows model x to the right and model z up; model y goes
        // into the screen (display z = -y), so in perspective a point farther back lies nearer the
        // centre.
        double wantX, wantY;
        if (c.orthographic) {
            wantX = 64 + c.point.x * 40;
            wantY = 64 - c.point.z * 40;
        } else {
            const double focal = 64 / std::tan(3.141592 / 12);
            const double depth = 10 + c.point.y;
            wantX = 64 + focal * c.point.x / depth;
            wantY = 64 - focal * c.point.z / depth;
        }
        EXPECT_NEAR(sx / n, wantX, 1.0);
        EXPECT_NEAR(sy / n, wantY, 1.0);
        const TVec3 projected = Project(c.point);
        EXPECT_NEAR(projected.x, wantX, 0.5);
        EXPECT_NEAR(projected.y, wantY, 0.5);
    }
}

TEST_F(RendererTest, PenStylesStippleLines) {
    renderer->ClearModels();
    struct Case {
        int style;
        double litFraction;
    };
    const Case cases[] = {{0, 1.0}, {1, 0.5}, {2, 0.25}, {3, 0.5}, {4, 0.125}};
    for (const Case& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        int style = c.style;
        View(*renderer, true, TVec3{}, 10, {ldmWire})
            .SetDrawCallbacks(
                [](TLumarGLbase& r, void* data) {
                    r.SetCurrentColor(kRed);
                    r.SetCurrentPenStyle(*static_cast<int*>(data));
                    // Half a pixel above the centre row boundary, 120 pixels long.
                    r.MoveTo(-1.5f, 0, 0.0125f);
                    r.LineTo(1.5f, 0, 0.0125f);
                    r.SetCurrentPenStyle(0);
                },
                &style, nullptr, nullptr);
        const std::vector<uint8_t> px = Draw(*renderer);
        int lit = 0, changes = 0;
        bool previous = false;
        for (int x = 8; x < 120; ++x) {
            const bool on = Distance(At(px, float(x), 63), FromColour(kRed)) < 8;
            lit += on;
            if (x > 8 && on != previous) ++changes;
            previous = on;
        }
        EXPECT_NEAR(lit / 112.0, c.litFraction, 0.05);
        if (c.style == 1) {
            EXPECT_GT(changes, 100) << "every other pixel";
        }
        EXPECT_EQ(Nearest(px, TVec3{64, 30, 0}, FromColour(kBackground), 0), 0) << "nothing off the line";
    }
}

TEST_F(RendererTest, FlatShadesFacesApartSmoothBlendsThemAboveTheSmoothingAngle) {
    mesh->SmoothAngle = 100;
    Settle();
    View(*renderer, false, kCornerView, 8, {ldmFlat});
    renderer->Redraw(); // sets the camera the projections below use
    // The eye, in display axes: the view rotation's third row at the camera distance.
    const float* m = renderer->ViewRotation().m;
    const TVec3 eye{8 * m[8], 8 * m[9], 8 * m[10]};
    // Faces of the cube facing the eye (their centres are their outward normals).
    std::vector<TVec3> visible;
    for (const TVec3& c : {TVec3{1, 0, 0}, TVec3{-1, 0, 0}, TVec3{0, 1, 0}, TVec3{0, -1, 0}, TVec3{0, 0, 1}, TVec3{0, 0, -1}}) {
        const TVec3 d = ToDisplayAxes(c);
        if (d.x * (eye.x - d.x) + d.y * (eye.y - d.y) + d.z * (eye.z - d.z) > 0) visible.push_back(c);
    }
    ASSERT_EQ(visible.size(), 3u);

    std::vector<uint8_t> flat = Draw(*renderer);
    std::vector<TRGB> shades;
    for (const TVec3& c : visible) shades.push_back(At(flat, Project(c).x, Project(c).y));
    for (size_t i = 0; i < shades.size(); ++i) {
        EXPECT_GT(Distance(shades[i], FromColour(kBackground)), 20) << "face " << i << " is drawn";
        for (size_t j = i + 1; j < shades.size(); ++j) EXPECT_GT(Distance(shades[i], shades[j]), 6) << i << " and " << j;
    }
    // Just either side of the edge between two visible faces.
    const TVec3 a = visible[0], b = visible[1];
    const TVec3 edge{a.x + b.x, a.y + b.y, a.z + b.z};
    auto beside = [&](const TVec3& face) {
        return Project(TVec3{edge.x - 0.08f * (edge.x - face.x), edge.y - 0.08f * (edge.y - face.y),
                             edge.z - 0.08f * (edge.z - face.z)});
    };
    EXPECT_GT(Distance(At(flat, beside(a).x, beside(a).y), At(flat, beside(b).x, beside(b).y)), 6);

    View(*renderer, false, kCornerView, 8, {ldmSmooth});
    std::vector<uint8_t> smooth = Draw(*renderer);
    EXPECT_LE(Distance(At(smooth, beside(a).x, beside(a).y), At(smooth, beside(b).x, beside(b).y)), 6);
    EXPECT_GT(Distance(At(smooth, Project(a).x, Project(a).y), FromColour(kBackground)), 20);

    // Below the cube's 90 degrees the corners keep their face normals: as sharp as flat.
    mesh->SmoothAngle = 60;
    Settle();
    View(*renderer, false, kCornerView, 8, {ldmSmooth});
    smooth = Draw(*renderer);
    EXPECT_GT(Distance(At(smooth, beside(a).x, beside(a).y), At(smooth, beside(b).x, beside(b).y)), 6);
}

TEST_F(RendererTest, WireShowsTheEdgesAndLeavesTheInsideEmpty) {
    View(*renderer, true, TVec3{}, 10, {ldmWire});
    const std::vector<uint8_t> px = Draw(*renderer);
    const TRGB background = FromColour(kBackground);
    EXPECT_EQ(Distance(At(px, 64, 64), background), 0);
    EXPECT_EQ(Distance(At(px, 50, 75), background), 0);
    // The square's sides 40 pixels from the centre, drawn in the object colour (a little fogged).
    for (const TVec3& side : {TVec3{24, 64, 0}, TVec3{104, 64, 0}, TVec3{64, 24, 0}, TVec3{64, 104, 0}})
        EXPECT_LT(Nearest(px, side, FromColour(kWhite)), 40) << side.x << ", " << side.y;
    int drawn = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) drawn += Distance(At(px, float(x), float(y)), background) > 30;
    EXPECT_GT(drawn, 4 * 70);
    EXPECT_LT(drawn, 4 * 100) << "only the outline";
}

TEST_F(RendererTest, HiddenLineHidesTheBackEdges) {
    View(*renderer, false, kCornerView, 8, {ldmWire});
    const std::vector<uint8_t> wire = Draw(*renderer);
    // The corner farthest from the eye and the nearest one.
    int far = 0, near = 0;
    for (int v = 1; v < 8; ++v) {
        if (Project(mesh->Vertices()[v].Position).z > Project(mesh->Vertices()[far].Position).z) far = v;
        if (Project(mesh->Vertices()[v].Position).z < Project(mesh->Vertices()[near].Position).z) near = v;
    }
    // Points a third of the way along the three edges from a corner.
    auto alongEdges = [&](int corner) {
        std::vector<TVec3> out;
        const TVec3 c = mesh->Vertices()[corner].Position;
        for (int axis = 0; axis < 3; ++axis) {
            TVec3 p = c;
            float& coordinate = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
            coordinate -= coordinate * 2 / 3; // towards the neighbour across that axis
            out.push_back(Project(p));
        }
        return out;
    };
    for (const TVec3& p : alongEdges(far)) EXPECT_LT(Nearest(wire, p, FromColour(kWhite)), 80) << "back edge in wire";
    View(*renderer, false, kCornerView, 8, {ldmWire, ldmHidden});
    const std::vector<uint8_t> hidden = Draw(*renderer);
    for (const TVec3& p : alongEdges(far)) EXPECT_GT(Nearest(hidden, p, FromColour(kWhite)), 150) << "back edge hidden " << far << " " << p.x << "," << p.y;
    for (const TVec3& p : alongEdges(near)) EXPECT_LT(Nearest(hidden, p, FromColour(kWhite)), 80) << "front edge shown";
    // The faces are filled in the dimmed background, darker than the background itself.
    const TVec3 centre = Project(TVec3{0, 0, 0});
    EXPECT_LE(Distance(At(hidden, centre.x, centre.y), TRGB{16 * 255 / 400, 32 * 255 / 400, 64 * 255 / 400}), 2);
}

TEST_F(RendererTest, SelectedPointsAndEdgesShowInTheSelectionColour) {
    // Vertex 0 is the front bottom left corner (-1, -1, -1); edge 4-5 the front top edge.
    mesh->Vertices()[0].Flags.Set(efSelected);
    for (int e = 0; e < mesh->Edges().Count(); ++e) {
        const TEdge& edge = mesh->Edges()[e];
        if (edge.P1() == 4 && edge.P2() == 5) mesh->Edges()[e].Flags.Set(efSelected);
    }
    Settle();
    for (TLGLDrawModeSet modes : {TLGLDrawModeSet{ldmWire}, TLGLDrawModeSet{ldmFlat}}) {
        SCOPED_TRACE(modes.Bits());
        View(*renderer, true, TVec3{}, 10, modes);
        const std::vector<uint8_t> px = Draw(*renderer);
        EXPECT_EQ(Distance(At(px, 64, 24), FromColour(kRed)), 0) << "selected edge";
        EXPECT_LE(Nearest(px, TVec3{26, 102, 0}, FromColour(kRed), 0), 2) << "selected point";
        EXPECT_GT(Distance(At(px, 24, 64), FromColour(kRed)), 100) << "unselected edge";
    }
}

TEST_F(RendererTest, TrippedErrorLatchKeepsThatRendererBlankWhileAnotherDraws) {
    View(*renderer, true, TVec3{}, 10, {ldmFlat})
        .SetDrawCallbacks(nullptr, nullptr, [](TLumarGLbase&, void*) { glEnable(0x7FFF); }, nullptr);
    EXPECT_FALSE(renderer->Redraw());
    EXPECT_TRUE(renderer->ErrorLatch());
    EXPECT_NE(renderer->LastError().find("invalid enumerant"), std::string::npos) << renderer->LastError();

    std::string error;
    auto other = TLumarGL::Create(*provider, &error);
    ASSERT_TRUE(other) << error;
    other->AddModel(model.get());
    View(*other, true, TVec3{}, 10, {ldmFlat});
    const std::vector<uint8_t> drawn = Draw(*other);
    EXPECT_GT(Distance(At(drawn, 64, 64), FromColour(kBackground)), 20) << "the other renderer draws";

    // The tripped one changes no pixel, not even by clearing, and stays tripped.
    View(*renderer, true, TVec3{}, 10, {ldmWire}).SetBackground(kGreen);
    EXPECT_FALSE(renderer->Redraw());
    EXPECT_EQ(provider->Target()->ReadPixels(), drawn);
    EXPECT_TRUE(renderer->ErrorLatch());
}

TEST_F(RendererTest, AnEditSendsOnlyTheChangedVerticesAndShows) {
    View(*renderer, true, TVec3{}, 10, {ldmFlat});
    EXPECT_EQ(renderer->LastUploadedVertices(*model), -1);
    std::vector<uint8_t> px = Draw(*renderer);
    EXPECT_EQ(renderer->LastUploadedVertices(*model), 8) << "the first draw sends the whole array";
    const TRGB face = At(px, 64, 64);
    EXPECT_GT(Distance(face, FromColour(kBackground)), 20);
    EXPECT_EQ(Distance(At(px, 64, 20), FromColour(kBackground)), 0);

    // The top front right corner (1, -1, 1) goes up by one unit: the front face now reaches above
    // the old top edge on the right.
    mesh->Vertices()[5].Position = TVec3{1, -1, 2};
    const int changed[] = {5};
    model->UpdateDisplayModelAt(*mesh, TDisplayChanges{changed, {}, {}, {}});
    px = Draw(*renderer);
    EXPECT_GE(renderer->LastUploadedVertices(*model), 1);
    EXPECT_LT(renderer->LastUploadedVertices(*model), 8) << "only the changed records";
    EXPECT_GT(Distance(At(px, 100, 20), FromColour(kBackground)), 20) << "the moved corner's face";
    EXPECT_EQ(Distance(At(px, 28, 20), FromColour(kBackground)), 0) << "the left side stays low";

    px = Draw(*renderer);
    EXPECT_EQ(renderer->LastUploadedVertices(*model), 0) << "nothing changed, nothing sent";
}

namespace {

// An 8 x 8 grid of quads two units across, centred on the origin.
void MakeCentredGrid(std::unique_ptr<TMeshObj>& mesh) {
    mesh = MakePlaneGrid(8, 8, 0.25f);
    for (int v = 0; v < mesh->Vertices().Count(); ++v) {
        TVec3& p = mesh->Vertices()[v].Position;
        p.x -= 1, p.y -= 1;
    }
}

// The largest colour distance between two pictures of the same size.
int PictureDistance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return a.size() == b.size() ? worst : 1000;
}

} // namespace

TEST_F(RendererTest, MovingOneVertexRewritesOnlyTheFacesAroundItAndDrawsAsAFreshBuild) {
    MakeCentredGrid(mesh);
    Settle();
    View(*renderer, false, TVec3{0, -40, 22}, 8, {ldmSmooth});
    // A drawer of our own on a second display model of the same mesh counts the corners.
    T3DModel twin;
    twin.UpdateDisplayModel(*mesh);
    TModelDrawer drawer(gl);
    drawer.Sync(twin);
    EXPECT_EQ(drawer.LastUploadedCorners(), 64 * 6) << "the first sync writes every face";
    const std::vector<uint8_t> before = Draw(*renderer);

    // The middle vertex goes up: its four faces move, and the corner normals of the faces around
    // its eight neighbours change with their vertex normals.
    const int middle = 4 * 9 + 4;
    mesh->Vertices()[middle].Position.z += 0.6f;
    const int changed[] = {middle};
    model->UpdateDisplayModelAt(*mesh, TDisplayChanges{changed, {}, {}, {}});
    twin.UpdateDisplayModelAt(*mesh, TDisplayChanges{changed, {}, {}, {}});
    drawer.Sync(twin);
    EXPECT_GE(drawer.LastUploadedCorners(), 4 * 6) << "at least the faces at the moved vertex";
    EXPECT_LE(drawer.LastUploadedCorners(), 16 * 6) << "no more than the faces around its neighbours";
    EXPECT_LE(drawer.LastUploadedVertices(), 9);
    drawer.Sync(twin);
    EXPECT_EQ(drawer.LastUploadedCorners(), 0) << "nothing changed, nothing written";

    const std::vector<uint8_t> edited = Draw(*renderer);
    EXPECT_GT(PictureDistance(before, edited), 20) << "the raised vertex shows";
    const TVec3 top = Project(TVec3{0, 0, 0.6f});
    EXPECT_GT(Distance(At(edited, top.x, top.y + 1), FromColour(kBackground)), 20) << "the peak is drawn";
    // The same picture as a drawer that builds everything from the edited model.
    Settle();
    EXPECT_EQ(PictureDistance(edited, Draw(*renderer)), 0);
}

TEST_F(RendererTest, AMaterialChangeOnOneFaceRebuildsTheCornersAndDrawsRight) {
    MakeCentredGrid(mesh);
    Settle();
    View(*renderer, true, TVec3{0, -60, 10}, 10, {ldmFlat});
    T3DModel twin;
    twin.UpdateDisplayModel(*mesh);
    TModelDrawer drawer(gl);
    drawer.Sync(twin);
    const std::vector<uint8_t> before = Draw(*renderer);

    // A red material on one face in the middle of the grid: its corners move to a run of their
    // own, so the whole buffer is built again.
    std::unique_ptr<TMaterial> red = TMaterial::FromTemplate();
    red->renderData.fill(0);
    red->renderData[rdColour] = 255;
    red->renderData[rdColour + 3] = 255;
    const int face = 3 * 8 + 5; // the quad from (0.25, -0.25) to (0.5, 0)
    mesh->Polygons()[face].Material = red.get();
    const int changed[] = {face};
    model->UpdateDisplayModelAt(*mesh, TDisplayChanges{{}, {}, changed, {}});
    twin.UpdateDisplayModelAt(*mesh, TDisplayChanges{{}, {}, changed, {}});
    drawer.Sync(twin);
    EXPECT_EQ(drawer.LastUploadedCorners(), 64 * 6);

    const std::vector<uint8_t> edited = Draw(*renderer);
    const TVec3 centre = Project(TVec3{0.375f, -0.125f, 0});
    const TRGB was = At(before, centre.x, centre.y), now = At(edited, centre.x, centre.y);
    EXPECT_GT(Distance(was, now), 20) << "the face turned red";
    EXPECT_GT(now.r, now.g + 20);
    const TVec3 other = Project(TVec3{-0.625f, -0.625f, 0});
    EXPECT_EQ(Distance(At(before, other.x, other.y), At(edited, other.x, other.y)), 0) << "the others stay";
    Settle();
    EXPECT_EQ(PictureDistance(edited, Draw(*renderer)), 0);
    // The display model and the mesh let go of the material before it goes.
    renderer->ClearModels();
    model.reset();
    mesh->Polygons()[face].Material = nullptr;
}

TEST_F(RendererTest, ViewportsDrawOnlyInsideTheirPanesAndSkipUnplacedOnes) {
    renderer->ClearViewPorts();
    auto place = [&](TLGLRect pane, int32_t background, bool placed) -> TLGLViewPort& {
        TLGLViewPort& v = renderer->AddViewPort();
        v.SetPane(pane);
        if (placed) v.SetCameraPlacement(TVec3{}, 1, TVec3{}, 10);
        v.SetScaleNumerator(20);
        v.SetOrthographic(true);
        v.SetClipRange(100, 0.1);
        v.SetBackground(background);
        v.SetDrawModes({ldmFlat});
        return v;
    };
    // Left half red, right half reaching beyond the target green; one pane without a camera and
    // one hidden pane over both would paint them yellow.
    place({0, 0, 64, 128}, kRed, true);
    place({64, 0, 200, 128}, kGreen, true).SetInsets({0, 0, 0, 8});
    place({0, 0, 128, 128}, kYellow, false);
    place({0, 0, 128, 128}, kYellow, true).Visible = false;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const std::vector<uint8_t> px = Draw(*renderer);
    EXPECT_EQ(Distance(At(px, 2, 2), FromColour(kRed)), 0);
    EXPECT_EQ(Distance(At(px, 125, 2), FromColour(kGreen)), 0);
    EXPECT_EQ(Distance(At(px, 125, 124), TRGB{0, 0, 0}), 0) << "the inset at the bottom is left alone";
    EXPECT_EQ(renderer->GetViewPort(1).Rectangle(), (TLGLRect{64, 0, 128, 120})) << "clamped to the target";
    // Each pane shows the cube around its own middle: 20 pixels per unit, one unit each way.
    EXPECT_GT(Distance(At(px, 32, 64), FromColour(kRed)), 20);
    EXPECT_GT(Distance(At(px, 96, 60), FromColour(kGreen)), 20);
    EXPECT_EQ(Distance(At(px, 32, 90), FromColour(kRed)), 0);
}

// A patch cube: the surface rounds the cage, so the cage's corners stay empty while the middle of
// each face is covered; with back faces culled the front cells still show, lit (through the
// corner normals of smooth drawing) like the cube's front face, which proves the cells keep their
// polygons' winding: turned round, the back patch would show, lit from behind.
TEST_F(RendererTest, SplineSurfaceIsDrawnInsteadOfTheCageFacesAndKeepsTheirWinding) {
    renderer->SetDisplayFace(ldfClockWise);
    View(*renderer, true, TVec3{}, 10, {ldmSmooth});
    const std::vector<uint8_t> cage = Draw(*renderer);
    const TRGB front = At(cage, 64, 64);
    ASSERT_GT(Distance(front, FromColour(kBackground)), 20);
    ASSERT_GT(Distance(At(cage, 26, 26), FromColour(kBackground)), 20) << "the cage fills its corner";

    // Four-sided patches, then three-sided ones over the triangulated cube.
    for (const bool triangles : {true, false}) {
        mesh = MakeCube(2.0f);
        if (triangles) {
            for (int p = 0; p < mesh->Polygons().Count(); ++p) mesh->Polygons()[p].Flags.Set(efSelected);
            ASSERT_EQ(TriangulateQuads(*mesh, nullptr), 6);
            for (int p = 0; p < mesh->Polygons().Count(); ++p) mesh->Polygons()[p].Flags.Clear(efSelected);
        }
        BuildPatches(*mesh);
        Settle();
        View(*renderer, true, TVec3{}, 10, {ldmSmooth});
        const std::vector<uint8_t> px = Draw(*renderer);
        const int n = model->DrawSegments();
        EXPECT_EQ(renderer->PatchCorners(*model), triangles ? 12 * n * n * 3 : 6 * n * n * 6);
        EXPECT_LE(Distance(At(px, 64, 64), front), 8) << "the front patch faces the eye; triangles " << triangles;
        EXPECT_EQ(Distance(At(px, 26, 26), FromColour(kBackground)), 0) << "the surface rounds the corner";
    }
    std::vector<uint8_t> px;

    // The cage comes back with ldmNoPatch.
    View(*renderer, true, TVec3{}, 10, {ldmFlat, ldmNoPatch});
    px = Draw(*renderer);
    EXPECT_GT(Distance(At(px, 26, 26), FromColour(kBackground)), 20);

    // Moving a cage point reshapes the surface at the next draw.
    mesh->Vertices()[5].Position = TVec3{3, -3, 3};
    const int changed[] = {5};
    UpdatePatchesAt(*mesh, TPatchChanges{changed, {}, {}});
    model->UpdateDisplayModelAt(*mesh, TDisplayChanges{changed, {}, {}, {}});
    View(*renderer, true, TVec3{}, 10, {ldmFlat});
    const std::vector<uint8_t> moved = Draw(*renderer);
    EXPECT_GT(PictureDistance(moved, px), 20);
}

// In wire drawing a spline mesh shows its cage outline and the surface's cells; ldmNoPatchWire
// leaves the cells out.
TEST_F(RendererTest, SplineMeshWireShowsTheCageAndTheSurfaceCells) {
    BuildPatches(*mesh);
    Settle();
    const TRGB background = FromColour(kBackground);
    auto countDrawn = [&](const std::vector<uint8_t>& px, int from, int to) {
        int drawn = 0;
        for (int y = from; y < to; ++y)
            for (int x = from; x < to; ++x) drawn += Distance(At(px, float(x), float(y)), background) > 30;
        return drawn;
    };
    View(*renderer, true, TVec3{}, 10, {ldmWire});
    const std::vector<uint8_t> withCells = Draw(*renderer);
    for (const TVec3& side : {TVec3{24, 64, 0}, TVec3{104, 64, 0}, TVec3{64, 24, 0}, TVec3{64, 104, 0}})
        EXPECT_LT(Nearest(withCells, side, FromColour(kWhite)), 60) << "cage side at " << side.x << ", " << side.y;
    EXPECT_GT(countDrawn(withCells, 30, 98), 100) << "the surface's cells inside the cage";

    View(*renderer, true, TVec3{}, 10, {ldmWire, ldmNoPatchWire});
    const std::vector<uint8_t> cageOnly = Draw(*renderer);
    EXPECT_LT(countDrawn(cageOnly, 30, 98), 10);
}

// In texture space (ldmUV) the wire is the UV layout: the UV edges over the UV points, wherever
// the shape's vertices are; a mesh without UV points shows nothing there.
TEST_F(RendererTest, TextureSpaceWireDrawsTheUVLayout) {
    const TRGB background = FromColour(kBackground);
    auto drawn = [&](const std::vector<uint8_t>& px) {
        int n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) n += Distance(At(px, float(x), float(y)), background) > 30;
        return n;
    };
    for (const bool uvs : {true, false}) {
        mesh = MakePlaneGrid(4, 4, 5.0f, uvs); // the shape is far bigger than the unit UV square
        Settle();
        // Looking along the display x axis: the UV square (display (0, v, -u)) faces the eye.
        View(*renderer, true, TVec3{0, 0, 90}, 10, {ldmWire, ldmUV});
        const std::vector<uint8_t> px = Draw(*renderer);
        if (uvs) {
            EXPECT_GT(drawn(px), 4 * 30) << "the UV square's lines";
            EXPECT_EQ(Distance(At(px, 2, 2), background), 0) << "nothing of the big shape";
        } else {
            EXPECT_EQ(drawn(px), 0);
        }
    }
}
