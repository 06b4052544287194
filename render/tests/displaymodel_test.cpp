#include "render/displaymodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/delegate.h"
#include "geometry/material.h"
#include "geometry/meshobj.h"
#include "modeling/normals.h"
#include "testsupport/fixtures.h"

namespace {

void ExpectVec(const TVec3& got, const TVec3& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

bool Covers(const std::vector<TIndexRange>& ranges, int i) {
    for (const TIndexRange& r : ranges)
        if (i >= r.Begin && i < r.End) return true;
    return false;
}

int Total(const std::vector<TIndexRange>& ranges) {
    int n = 0;
    for (const TIndexRange& r : ranges) n += r.End - r.Begin;
    return n;
}

// Every normal and record of two models over the same mesh is the same.
void ExpectSameDisplayData(const T3DModel& a, const T3DModel& b) {
    ASSERT_EQ(a.Vertices3D().Count(), b.Vertices3D().Count());
    for (int i = 0; i < a.Vertices3D().Count(); ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        ExpectVec(a.Vertices3D()[i].Position, b.Vertices3D()[i].Position);
        ExpectVec(a.Vertices3D()[i].Normal, b.Vertices3D()[i].Normal);
        EXPECT_EQ(a.Vertices3D()[i].AdjacentFaces, b.Vertices3D()[i].AdjacentFaces);
        EXPECT_EQ(a.Vertices3D()[i].TangentColour, b.Vertices3D()[i].TangentColour);
    }
    ASSERT_EQ(a.FaceCount(), b.FaceCount());
    for (int f = 0; f < a.FaceCount(); ++f) {
        SCOPED_TRACE("face " + std::to_string(f));
        EXPECT_EQ(a.Face(f).Flags, b.Face(f).Flags);
        ExpectVec(a.FaceNormal(f), b.FaceNormal(f));
        for (int c = 0; c < 4; ++c) ExpectVec(a.CornerNormal(f, c), b.CornerNormal(f, c));
    }
}

// Two triangles meeting at the given angle; vertex 4 has no polygon.
std::unique_ptr<TMeshObj> Fold(float degrees) { return MakeFoldedTriangles(degrees); }

} // namespace

TEST(VertexArray, GrowsTo64ThenByAQuarter) {
    TVertexArray a;
    std::vector<int> capacities;
    for (int i = 0; i < 200; ++i) {
        TDisplayVertex v;
        v.Position = TVec3{float(i), 0, 0};
        ASSERT_EQ(a.Append(v), i);
        if (capacities.empty() || capacities.back() != a.Capacity()) capacities.push_back(a.Capacity());
        if (i == 63) {
            EXPECT_EQ(a.Capacity(), 64) << "the 64th element still fits";
        }
    }
    EXPECT_EQ(capacities, (std::vector<int>{64, 80, 100, 125, 156, 195, 243}));
    // Growing keeps what was there.
    EXPECT_EQ(a[0].Position.x, 0.0f);
    EXPECT_EQ(a[199].Position.x, 199.0f);

    // Writing vertex 10 of an empty model creates ten zeroed records before it.
    T3DModel model;
    TVec3 n{0, 1, 0};
    model.SetVertex(10, TVec3{1, 2, 3});
    ASSERT_EQ(model.Vertices3D().Count(), 11);
    EXPECT_EQ(model.Vertices3D().Capacity(), 64);
    for (int i = 0; i < 10; ++i) {
        const TDisplayVertex& z = model.Vertices3D()[i];
        EXPECT_EQ(z.Position, TVec3{});
        EXPECT_EQ(z.Normal, TVec3{});
        EXPECT_EQ(z.TangentColour, 0);
    }
    // Rewriting the position keeps the normal in the slot.
    model.SetVertexNormal(10, n);
    model.SetVertex(10, TVec3{4, 5, 6});
    EXPECT_EQ(model.Vertices3D()[10].Normal, n);
    EXPECT_EQ(model.Vertices3D()[10].Position, (TVec3{4, 5, 6}));
}

TEST(DisplayFaces, NewRecordsAreDeletedAndCornersWithoutUVGetDefaults) {
    EXPECT_TRUE(TFaceRecord{}.Deleted());
    EXPECT_TRUE(TPatchSlot{}.Deleted());

    auto mesh = std::make_unique<TMeshObj>();
    for (const TVec3& p : {TVec3{0, 0, 0}, TVec3{1, 0, 0}, TVec3{1, 1, 0}, TVec3{0, 1, 0}}) mesh->AddVertex(p);
    const int quad[] = {0, 1, 2, 3};
    mesh->AddPolygon(nullptr, quad, false, false, 0, nullptr);
    // A triangle whose corner 1 has a UV point at u 0.25, v 0.75 and whose other corners have none.
    const int uv = mesh->AddUVVertex(0.25f, 0.75f);
    const int tri[] = {0, 1, 2};
    const int triUVs[] = {-1, uv, -1};
    const int t = mesh->AddPolygon(nullptr, tri, false, false, 0, nullptr);
    mesh->Polygon(t).Corners[1].UV = triUVs[1];

    T3DModel model;
    model.UpdateDisplayModel(*mesh);
    ASSERT_EQ(model.FaceCount(), 2);
    const TFaceRecord& q = model.Face(0);
    EXPECT_FALSE(q.Deleted());
    EXPECT_EQ(q.CornerCount, 4);
    EXPECT_EQ(q.Material, -1);
    const float record[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const float sent[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(q.Vertices[c], c);
        EXPECT_EQ(q.UVs[c], -1);
        EXPECT_EQ(q.U[c], record[c][0]);
        EXPECT_EQ(q.V[c], record[c][1]);
        // GL gets (u, 1 - v).
        EXPECT_EQ(CornerTexCoord(q, c).S, sent[c][0]);
        EXPECT_EQ(CornerTexCoord(q, c).T, sent[c][1]);
    }
    const TFaceRecord& tr = model.Face(1);
    EXPECT_EQ(tr.UVs[1], uv);
    EXPECT_EQ(tr.U[1], 0.25f);
    EXPECT_EQ(tr.V[1], 0.75f);
    EXPECT_EQ(CornerTexCoord(tr, 1).T, 0.25f);
    EXPECT_EQ(tr.U[2], 1.0f); // default of corner 2
    EXPECT_EQ(tr.V[2], 1.0f);

    // Moving the UV point rewrites the face's u and v, and only that face is dirty.
    model.TakeDirtyRanges();
    mesh->UVVertex(uv).Position = TVec3{0, 0.5f, 0.5f};
    const int changed[] = {uv};
    model.UpdateDisplayModelAt(*mesh, TDisplayChanges{.UVVertices = changed});
    EXPECT_EQ(model.Face(1).U[1], 0.5f);
    const TDirtyRanges dirty = model.TakeDirtyRanges();
    EXPECT_EQ(dirty.Faces, (std::vector<TIndexRange>{{1, 2}}));
    EXPECT_EQ(dirty.UVVertices, (std::vector<TIndexRange>{{uv, uv + 1}}));
}

TEST(DisplayNormals, AxesAndFaceNormalSignFollowTheWinding) {
    EXPECT_EQ(ToDisplayAxes(TVec3{1, 2, 3}), (TVec3{1, 3, -2}));
    // Front faces run clockwise seen from outside: a quad in z = 0 wound clockwise seen from +z
    // faces +z, which is display +y; the other winding faces display -y.
    for (const auto& [clockwise, wantY] : std::vector<std::tuple<bool, float>>{{true, 1.0f}, {false, -1.0f}}) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        auto mesh = std::make_unique<TMeshObj>();
        for (const TVec3& p : {TVec3{0, 0, 0}, TVec3{1, 0, 0}, TVec3{1, 1, 0}, TVec3{0, 1, 0}}) mesh->AddVertex(p);
        const int ccw[] = {0, 1, 2, 3};
        const int cw[] = {0, 3, 2, 1};
        mesh->AddPolygon(nullptr, clockwise ? cw : ccw, false, false, 0, nullptr);
        T3DModel model;
        model.UpdateDisplayModel(*mesh);
        ExpectVec(model.FaceNormal(0), TVec3{0, wantY, 0});
        ExpectVec(model.Vertices3D()[2].Normal, TVec3{0, wantY, 0});
        ExpectVec(model.Vertices3D()[2].Position, TVec3{1, 0, -1});
        // Bounds are in display axes too.
        ExpectVec(model.BoundsMin(), TVec3{0, 0, -1});
        ExpectVec(model.BoundsMax(), TVec3{1, 0, 0});
        EXPECT_NEAR(model.GetSize(), std::sqrt(2.0f), 1e-6f);
    }
}

TEST(DisplayNormals, CornersBlendOnlyBelowTheSmoothingAngle) {
    // (angle between the two faces, smoothing angle, shared corner normal)
    for (const auto& [degrees, smoothing, shared] : std::vector<std::tuple<float, float, bool>>{
             {45, 30, false}, {45, 60, true}, {30, 45, true}, {60, 45, false}}) {
        SCOPED_TRACE(std::to_string(degrees) + " at " + std::to_string(smoothing));
        auto mesh = Fold(degrees);
        mesh->SmoothAngle = smoothing;
        T3DModel model;
        model.UpdateDisplayModel(*mesh);
        const TVec3 a = model.FaceNormal(0), b = model.FaceNormal(1);
        EXPECT_NEAR(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z,
                    std::cos(degrees * 3.141592653589793 / 180.0), 1e-5);
        // Corner 0 of the first face and corner 1 of the second sit on vertex 0 of the fold;
        // corner 2 of the first face is off the fold and keeps the face normal.
        const TVec3 mean{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
        ExpectVec(model.CornerNormal(0, 0), shared ? mean : a);
        ExpectVec(model.CornerNormal(1, 1), shared ? mean : b);
        ExpectVec(model.CornerNormal(0, 2), a);
        // The vertex normal on the fold is the plain average whatever the angle.
        ExpectVec(model.Vertices3D()[0].Normal, mean);
        EXPECT_EQ(model.Vertices3D()[0].AdjacentFaces, 2);
    }
}

TEST(DisplayNormals, VertexWithoutPolygonHasZeroNormal) {
    auto mesh = Fold(30);
    T3DModel model;
    model.UpdateDisplayModel(*mesh);
    const TDisplayVertex& lone = model.Vertices3D()[4];
    EXPECT_EQ(lone.AdjacentFaces, 0);
    EXPECT_EQ(lone.Normal, TVec3{});

    // Deleting the second triangle leaves vertex 3 without polygons: its normal goes back to zero
    // and the first triangle's corners stop blending with it.
    mesh->Polygon(1).Flags.Set(efDeleted);
    const int polygons[] = {1};
    model.UpdateDisplayModelAt(*mesh, TDisplayChanges{.Polygons = polygons});
    EXPECT_TRUE(model.Face(1).Deleted());
    EXPECT_EQ(model.Vertices3D()[3].Normal, TVec3{});
    EXPECT_EQ(model.Vertices3D()[3].AdjacentFaces, 0);
    ExpectVec(model.CornerNormal(0, 0), model.FaceNormal(0));
    ExpectVec(model.Vertices3D()[0].Normal, model.FaceNormal(0));
}

TEST(DisplayNormals, AgreeWithTheSharedNormalsTurnedToDisplayAxes) {
    auto mesh = MakeCube(2.0f);
    mesh->AddVertex(TVec3{5, 5, 5}); // no polygon
    mesh->SmoothAngle = 100;         // the cube's faces meet at 90 degrees: all blended
    T3DModel model;
    model.UpdateDisplayModel(*mesh);
    TMeshNormals want;
    ComputeNormals(*mesh, mesh->SmoothAngle, want, true);
    for (int v = 0; v < mesh->Vertices().Count(); ++v) ExpectVec(model.Vertices3D()[v].Normal, ToDisplayAxes(want.Vertex[v]));
    for (int f = 0; f < mesh->Polygons().Count(); ++f) {
        ExpectVec(model.FaceNormal(f), ToDisplayAxes(want.Face[f]));
        for (int c = 0; c < 4; ++c) ExpectVec(model.CornerNormal(f, c), ToDisplayAxes(want.Corner[f][c]));
    }
}

TEST(DisplayTangents, PackedIntoThreeBytes) {
    for (const auto& [v, packed] : std::vector<std::tuple<TVec3, int32_t>>{
             {TVec3{1, 0, 0}, 0xFF8080},
             {TVec3{0, -1, 0}, 0x800080},
             {TVec3{0, 0, 1}, 0x8080FF},
             {TVec3{-1, 0, 0}, 0x008080},
             {TVec3{0.6f, 0.8f, 0}, 0xCCE680}, // 0.8 * 127.5 + 127.5 = 229.5 -> 230
             {TVec3{2, -3, 0}, 0xFF0080},      // clamped
         }) {
        EXPECT_EQ(PackUnitVector(v), packed) << v.x << " " << v.y << " " << v.z;
    }

    // A flat grid whose u grows with x and v with y: the tangent runs along display +x and the
    // binormal along the sent t = 1 - v, which falls with model y, i.e. display +z.
    auto mesh = MakePlaneGrid(2, 2, 1.0f, true);
    T3DModel model;
    model.SetTangentsEnabled(true);
    model.UpdateDisplayModel(*mesh);
    for (int v = 0; v < model.Vertices3D().Count(); ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(model.Vertices3D()[v].TangentColour, 0xFF8080);
        EXPECT_EQ(model.Vertices3D()[v].BinormalColour, 0x8080FF);
    }
    // Without shader drawing no tangents are computed.
    T3DModel plain;
    plain.UpdateDisplayModel(*mesh);
    EXPECT_EQ(plain.Vertices3D()[0].TangentColour, 0);
}

TEST(DisplayUpdate, OneVertexEditTouchesOnlyItsNeighbourhood) {
    const int n = 8; // 81 vertices, 64 quads
    auto mesh = MakePlaneGrid(n, n, 1.0f, true);
    mesh->SmoothAngle = 45;
    T3DModel model;
    model.SetTangentsEnabled(true);
    model.UpdateDisplayModel(*mesh);
    TDirtyRanges first = model.TakeDirtyRanges();
    EXPECT_EQ(first.Vertices, (std::vector<TIndexRange>{{0, (n + 1) * (n + 1)}}));
    EXPECT_EQ(first.Faces, (std::vector<TIndexRange>{{0, n * n}}));
    EXPECT_TRUE(model.TakeDirtyRanges().Empty());

    const int moved = 4 * (n + 1) + 4; // vertex (4, 4)
    const std::vector<int> facesAround = {3 * n + 3, 3 * n + 4, 4 * n + 3, 4 * n + 4};
    auto check = [&](const TDirtyRanges& d) {
        EXPECT_FALSE(d.Cleared);
        EXPECT_TRUE(Covers(d.Vertices, moved));
        for (int f : facesAround) EXPECT_TRUE(Covers(d.Faces, f)) << f;
        // The vertex and the eight around it change their normals; the corner normals of the
        // faces at those nine vertices change: at most 16 faces.
        EXPECT_LE(Total(d.Vertices), 9);
        EXPECT_LE(Total(d.Faces), 16);
        EXPECT_FALSE(Covers(d.Vertices, 0));
        EXPECT_FALSE(Covers(d.Faces, 0));
    };

    // By index.
    mesh->Vertex(moved).Position.z = 0.7f;
    const int changed[] = {moved};
    model.UpdateDisplayModelAt(*mesh, TDisplayChanges{.Vertices = changed});
    check(model.TakeDirtyRanges());
    ExpectVec(model.Vertices3D()[moved].Position, TVec3{4, 0.7f, -4});

    // By flag mask.
    mesh->Vertex(moved).Position.z = -0.4f;
    mesh->Vertex(moved).Flags.Set(efSelected);
    model.UpdateDisplayModel(*mesh, true, 1u << efSelected, 0);
    check(model.TakeDirtyRanges());

    // The cache holds what a full update of the edited mesh gives.
    T3DModel fresh;
    fresh.SetTangentsEnabled(true);
    fresh.UpdateDisplayModel(*mesh);
    ExpectSameDisplayData(model, fresh);
}

TEST(DisplayUpdate, MirrorPartnersAreWrittenWithTheirOriginals) {
    // A quad at x > 0 and its mirror copy at x < 0, linked as partners.
    auto mesh = std::make_unique<TMeshObj>();
    const TVec3 half[4] = {TVec3{1, 0, 0}, TVec3{2, 0, 0}, TVec3{2, 1, 0}, TVec3{1, 1, 0}};
    for (const TVec3& p : half) mesh->AddVertex(p);
    for (const TVec3& p : half) mesh->AddVertex(TVec3{-p.x, p.y, p.z});
    for (int i = 0; i < 4; ++i) {
        mesh->Vertex(i).Partner = i + 4;
        mesh->Vertex(i + 4).Partner = i;
        mesh->Vertex(i + 4).Flags.Set(efMirrorImage);
    }
    const int original[] = {0, 3, 2, 1};
    const int copy[] = {4, 5, 6, 7};
    const int a = mesh->AddPolygon(nullptr, original, false, false, 0, nullptr);
    const int b = mesh->AddPolygon(nullptr, copy, false, false, 0, nullptr);
    mesh->Polygon(a).Partner = b;
    mesh->Polygon(b).Partner = a;
    mesh->Polygon(b).Flags.Set(efMirrorImage);
    mesh->HaveMirror = true;
    T3DModel model;
    model.UpdateDisplayModel(*mesh);
    model.TakeDirtyRanges();

    // The edit marks only the originals; the copies follow.
    mesh->Vertex(0).Position.z = 0.5f;
    mesh->Vertex(4).Position.z = 0.5f;
    mesh->Vertex(0).Flags.Set(efSelected);
    mesh->Polygon(a).Flags.Set(efSelected);
    mesh->Polygon(b).Flags.Set(efHidden);
    model.UpdateDisplayModel(*mesh, true, 1u << efSelected, 0);
    ExpectVec(model.Vertices3D()[4].Position, TVec3{-1, 0.5f, 0});
    EXPECT_TRUE((model.Face(a).Flags >> efSelected) & 1);
    EXPECT_TRUE((model.Face(b).Flags >> efHidden) & 1);
    EXPECT_FALSE(model.FaceShown(b));
    // The hidden copy no longer counts in the normals of its corners.
    EXPECT_EQ(model.Vertices3D()[5].AdjacentFaces, 0);
    const TDirtyRanges dirty = model.TakeDirtyRanges();
    EXPECT_TRUE(Covers(dirty.Vertices, 4));
    EXPECT_TRUE(Covers(dirty.Faces, b));
}

TEST(DisplayUpdate, FirstUseIsFullAndClearStartsOver) {
    auto mesh = MakeCube();
    T3DModel model;
    EXPECT_TRUE(model.UpdatePending);
    const int changed[] = {0};
    model.UpdateDisplayModelAt(*mesh, TDisplayChanges{.Vertices = changed});
    EXPECT_FALSE(model.UpdatePending);
    EXPECT_EQ(model.Vertices3D().Count(), 8);
    EXPECT_EQ(model.FaceCount(), 6);
    ExpectVec(model.GetCentre(), TVec3{});

    model.Clear();
    EXPECT_EQ(model.Vertices3D().Count(), 0);
    EXPECT_EQ(model.Vertices3D().Capacity(), 0);
    EXPECT_EQ(model.FaceCount(), 0);
    EXPECT_TRUE(model.TakeDirtyRanges().Cleared);
}

TEST(DisplayPatches, SlotsFilledThroughThePatchSink) {
    auto mesh = MakeCube();
    BuildPatches(*mesh);
    ASSERT_TRUE(mesh->HaveSpline);
    T3DModel model;
    model.UpdateDisplayModel(*mesh);
    EXPECT_TRUE(model.HasSplines());
    ASSERT_EQ(model.PatchCount(), mesh->BezPatches().Count());
    ASSERT_GT(model.PatchCount(), 0);
    for (int i = 0; i < model.PatchCount(); ++i) {
        SCOPED_TRACE(i);
        const TPatchSlot& s = model.Patch(i);
        const TPatchNet net = GatherPatchNet(*mesh, i);
        EXPECT_FALSE(s.Deleted());
        EXPECT_EQ(s.Sides, 4);
        EXPECT_EQ(s.Polygon, net.Polygon);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(s.Points[k], net.Points[k]);
    }
    // The model is the sink only while it updates.
    EXPECT_EQ(SetPatchSink(*mesh, nullptr), nullptr);

    model.SetSegments(50);
    EXPECT_EQ(model.DrawSegments(), 32);
    model.SetSegments(4);
    EXPECT_EQ(model.DrawSegments(), 4);
}

TEST(DisplayHitTest, NamesMapToFaceGroups) {
    auto mesh = MakePlaneGrid(10, 10);
    T3DModel model;
    model.UpdateDisplayModel(*mesh);
    model.DrawForHitTest(10, 19); // 100 faces under 10 names
    EXPECT_EQ(model.HitGroupSize(), 10);
    for (const auto& [name, face] : std::vector<std::tuple<int, int>>{{10, 0}, {12, 20}, {19, 90}, {9, -1}, {20, -1}})
        EXPECT_EQ(model.HitFace(name), face) << name;
    model.DrawForHitTest(0, 999); // more names than faces: one face per name
    EXPECT_EQ(model.HitGroupSize(), 1);
}

TEST(DisplayMaterials, BuiltInColoursAndSpecularOnZeroToOne) {
    struct TCase {
        TBuiltInMaterial Which;
        std::string_view Name;
        int Colour[3];
        int Render[3];
        int Specular;
    };
    const TCase cases[] = {
        {bmDefault, "_DefaultMat_", {146, 238, 186}, {146, 238, 186}, 0},
        {bmMirror, "_MirrorMat_", {96, 96, 64}, {112, 96, 80}, 0},
        {bmHalfMirror, "_HalfMirrorMat_", {144, 144, 128}, {144, 144, 192}, 0},
        {bmActive, "_ActiveMat_", {0, 255, 255}, {0, 255, 255}, 0},
        {bmSelect, "_SelectMat_", {239, 0, 0}, {239, 0, 0}, 128},
        {bmTempSelect, "_TempSelectMat_", {239, 128, 0}, {239, 128, 0}, 128},
        {bmDynamicMesh, "_DynamicMeshMat_", {128, 240, 0}, {128, 240, 0}, 128},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name));
        const TMaterial& m = BuiltInMaterial(c.Which);
        EXPECT_EQ(m.name, c.Name);
        EXPECT_EQ(m.colour, c.Colour[0] | (c.Colour[1] << 8) | (c.Colour[2] << 16));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.renderData[size_t(k)], float(c.Render[k]));
        const TGLMaterialValues values = MaterialValues(&m, false);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(values.Specular[size_t(k)], c.Specular / 255.0f, 1e-6f);
            EXPECT_LE(values.Specular[size_t(k)], 1.0f);
            EXPECT_NEAR(values.Diffuse[size_t(k)], c.Render[k] / 255.0f, 1e-6f);
        }
        EXPECT_EQ(values.Specular[3], 1.0f);
    }
    EXPECT_EQ(BuiltInMaterial(bmDefault).colour, kDefaultPolygonColour);
    // No material: drawn as "_DefaultMat_", halved when dimmed.
    const TGLMaterialValues none = MaterialValues(nullptr, true);
    EXPECT_NEAR(none.Diffuse[1], 238 / 255.0f / 2, 1e-6f);
    EXPECT_EQ(none.Shininess, 1.0f);

    // Mirror view: the first matching flag chooses.
    auto flags = [](std::initializer_list<int> bits) {
        TElementFlags f;
        for (int b : bits) f.Set(b);
        return f;
    };
    EXPECT_EQ(MirrorViewMaterial(flags({0, 17}), flags({2})), bmActive);
    EXPECT_EQ(MirrorViewMaterial(flags({0, 20}), {}), bmSelect);
    EXPECT_EQ(MirrorViewMaterial(flags({20, 15}), {}), bmTempSelect);
    EXPECT_EQ(MirrorViewMaterial(flags({15, 17}), {}), bmHalfMirror);
    EXPECT_EQ(MirrorViewMaterial(flags({17}), {}), bmMirror);
    EXPECT_EQ(MirrorViewMaterial({}, {}), bmDefault);
}

TEST(DisplayPoints, SelectedBoneWeightsSaturate) {
    auto mesh = MakeCube();
    TDeformElement a, b, unselected;
    a.Flags.Set(efSelected);
    b.Flags.Set(efSelected);
    TVertexSkin& heavy = mesh->Vertices().Skin(0);
    heavy.Deformers[0] = &a;
    heavy.Deformers[1] = &b;
    heavy.Deformers[2] = &unselected;
    heavy.DeformerWeights[0] = 200;
    heavy.DeformerWeights[1] = 100;
    heavy.DeformerWeights[2] = 255;
    TVertexSkin& light = mesh->Vertices().Skin(1);
    light.Deformers[0] = &a;
    light.DeformerWeights[0] = 100;

    EXPECT_EQ(SelectedBoneWeight(*mesh, 0), 255); // 300 would wrap to 44
    EXPECT_EQ(SelectedBoneWeight(*mesh, 1), 100);
    EXPECT_EQ(SelectedBoneWeight(*mesh, 2), 0);
    EXPECT_EQ(WeightColour(0), 0xFF0000);   // blue
    EXPECT_EQ(WeightColour(255), 0x00FF00); // green
    EXPECT_EQ(WeightColour(300), 0x00FF00);
    EXPECT_EQ(WeightColour(100), 16711680 - 100 * 65280);
}
