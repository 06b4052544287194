/*
 * Tests that freezing turns a mesh's patches into a plain polygon mesh. FreezeSplineObjects adds
 * one new scene object per patched mesh and leaves the source as it was, while FreezeSplines fills
 * a target mesh at a given division count. The cases check vertex and polygon counts against the
 * division arithmetic, closed surfaces, agreement with the tessellation samples, carried UVs,
 * creases and materials, finite output from broken input, and refusal of too many divisions. The
 * helpers count live polygons, test that every shape edge has two polygons, and snapshot control
 * point positions.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <set>

#include "geometry/errors.h"
#include "geometry/objectlist.h"
#include "modeling/freeze.h"
#include "modeling/patches.h"
#include "modeling/patchsampling.h"
#include "modeling/tests/patchtest.h"
#include "testsupport/fixtures.h"
#include "testsupport/invariants.h"
#include "testsupport/meshcompare.h"

namespace {

// Counts polygons not marked skipped; with corners 0 every size counts, otherwise only polygons
// with exactly that many corners, so LivePolygons(f, 4) counts quads.
int LivePolygons(TMeshObj& m, int corners = 0) {
    int n = 0;
    for (int p = 0; p < m.Polygons().Count(); ++p)
        if (!IsSkipped(m.Polygons()[p].Flags) && (!corners || m.Polygons()[p].CornerCount == corners)) ++n;
    return n;
}

// Every edge carries two polygons.
bool Closed(TMeshObj& m) {
    // UV edges are passed over; any other edge with a side index below 0 makes the mesh open.
    for (int e = 0; e < m.Edges().Count(); ++e) {
        const TEdge& ed = m.Edges()[e];
        if (!ed.UVEdge && (ed.Polygons[0] < 0 || ed.Polygons[1] < 0)) return false;
    }
    return true;
}

// Copies the positions so the test can later check that freezing did not move the source's control
// net.
std::vector<TVec3> ControlPositions(TMeshObj& m) {
    std::vector<TVec3> out;
    for (int i = 0; i < m.ControlPoints().Count(); ++i) out.push_back(m.ControlPoints()[i].Position);
    return out;
}

} // namespace

TEST(Freeze, OneQuadAtFourDivisionsMakesANewObjectAndLeavesTheSourceAlone) {
    TObject3DList scene;
    // Run on both the scene object and a separate reference, so the reference is an equal copy
    // built the same way for EXPECT_MESHES_EQUAL.
    auto fill = [](TMeshObj& m) {
        // i % 2 gives x and i / 2 gives y, scaled by 2: corners (0,0), (2,0), (0,2), (2,2); the
        // order 0, 1, 3, 2 runs around the square.
        for (int i = 0; i < 4; ++i) m.AddVertex(TVec3{float(i % 2) * 2, float(i / 2) * 2, 0});
        const int q[4] = {0, 1, 3, 2};
        m.AddPolygon(nullptr, q, false, false, 0, nullptr);
        m.AttributeLines.push_back("smooth=45");
        BuildPatches(m);
    };
    TMeshObj* source = scene.NewObject("plate");
    fill(*source);
    TMeshObj reference;
    fill(reference);
    const std::vector<TVec3> controlBefore = ControlPositions(*source);

    TMeshObj* meshes[] = {source};
    const std::vector<TMeshObj*> made = FreezeSplineObjects(scene, meshes, 4);
    ASSERT_EQ(made.size(), 1u);
    TMeshObj& f = *made[0];
    EXPECT_EQ(f.Name, "plate(freeze)");
    EXPECT_EQ(scene.ObjectCount(), 2);
    // 4 divisions per side give 5 x 5 = 25 vertices and 4 x 4 = 16 quads.
    EXPECT_EQ(f.Vertices().Count(), 25);
    EXPECT_EQ(LivePolygons(f), 16);
    EXPECT_EQ(LivePolygons(f, 4), 16);
    EXPECT_MESH_VALID(f);
    EXPECT_FALSE(f.HaveSpline);
    EXPECT_EQ(f.BezPatches().Count(), 0);
    EXPECT_EQ(f.AttributeLines, source->AttributeLines);
    // A flat regular quad freezes to an even 4 x 4 grid over the same square.
    std::set<std::pair<float, float>> positions;
    for (int v = 0; v < 25; ++v) {
        const TVec3 p = f.Vertices()[v].Position;
        EXPECT_EQ(p.z, 0.0f);
        // Rounding to thousandths absorbs float error so the set can be matched against the exact
        // grid values, spaced 2 / 4 = 0.5 apart.
        positions.insert({std::round(p.x * 1000) / 1000, std::round(p.y * 1000) / 1000});
    }
    EXPECT_EQ(positions.size(), 25u);
    for (float x : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f})
        for (float y : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f}) EXPECT_TRUE(positions.count({x, y})) << x << ", " << y;

    // The source is untouched, its derived records included.
    EXPECT_MESHES_EQUAL(*source, reference);
    EXPECT_TRUE(source->HaveSpline);
    EXPECT_EQ(ControlPositions(*source), controlBefore);
    EXPECT_EQ(source->BezPatches().Count(), 1);
    // -1 shows that the freeze left no working value in the source's patch edges.
    EXPECT_EQ(source->BezEdges()[0].Scratch, -1);
    EXPECT_EQ(source->Polygons().Count(), 1);
    EXPECT_EQ(source->Vertices().Count(), 4);

    // Meshes without patches are passed over.
    TMeshObj* plain = scene.NewObject("plain");
    TMeshObj* both[] = {plain};
    EXPECT_TRUE(FreezeSplineObjects(scene, both, 4).empty());
}

TEST(Freeze, DivisionCountsAreTakenAsGivenFromOneUp) {
    struct TCase {
        int divisions, vertices, polygons;
    };
    // 0 and 1 both give the quad's own 4 corners and 1 polygon; 2 gives 3 x 3 = 9 vertices and 4
    // quads; 40 gives 41 x 41 vertices and 40 x 40 = 1600 quads.
    const TCase cases[] = {{0, 4, 1}, {1, 4, 1}, {2, 9, 4}, {40, 41 * 41, 1600}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.divisions);
        auto m = MakePlaneGrid(1, 1);
        BuildPatches(*m);
        TMeshObj f;
        FreezeSplines(*m, f, c.divisions);
        EXPECT_EQ(f.Vertices().Count(), c.vertices);
        EXPECT_EQ(LivePolygons(f), c.polygons);
        EXPECT_MESH_VALID(f);
    }
}

TEST(Freeze, ClosedSurfacesStayClosedAndMatchTheDrawnSamples) {
    struct TCase {
        const char* name;
        std::unique_ptr<TMeshObj> (*make)();
        int divisions, vertices, triangles, quads;
    };
    const TCase cases[] = {
        // 4 corners, 6 curves x 2, 4 triangles x 1 inner sample; 4 x 9 triangles.
        {"tetrahedron", [] { return MakeTetrahedron(); }, 3, 20, 36, 0},
        // 8 corners, 12 curves x 3, 6 quads x 9 inner samples; 6 x 16 quads.
        {"cube", [] { return MakeCube(2.0f); }, 4, 98, 0, 96},
    };
    for (const TCase& c : cases)
        for (uint8_t type : {uint8_t(0), uint8_t(1)}) {
            SCOPED_TRACE(std::string(c.name) + (type ? ", interpolating" : ", approximating"));
            auto m = c.make();
            m->SplineType = type;
            BuildPatches(*m);
            TMeshObj f;
            FreezeSplines(*m, f, c.divisions);
            EXPECT_EQ(f.Vertices().Count(), c.vertices);
            EXPECT_EQ(LivePolygons(f, 3), c.triangles);
            EXPECT_EQ(LivePolygons(f, 4), c.quads);
            EXPECT_MESH_VALID(f);
            EXPECT_TRUE(Closed(f));
            // Every frozen vertex is one of the samples the views draw.
            const TPatchTessellation& t = TessellatePatches(*m, c.divisions);
            std::vector<TVec3> drawn;
            for (int k = 0; k < t.PatchCount(); ++k)
                for (const TVec3& s : t.Samples(k)) drawn.push_back(s);
            for (int v = 0; v < f.Vertices().Count(); ++v) {
                float best = FLT_MAX;
                // Brute-force nearest drawn sample; 1e-5 allows only rounding differences.
                for (const TVec3& s : drawn) best = std::min(best, Distance(s, f.Vertices()[v].Position));
                EXPECT_LT(best, 1e-5f) << "vertex " << v;
            }
        }
}

TEST(Freeze, UVsCreasesAndMaterialsCarryOver) {
    auto m = MakePlaneGrid(1, 1, 1.0f, true);
    const int e = m->FindEdge(0, 1, false);
    m->Edges()[e].Flags.Set(efSharp);
    m->Vertices()[0].Flags.Set(efSharp);
    TObject3DList scene;
    TMaterial* material = scene.NewMaterial();
    m->Polygons()[0].Material = material;
    BuildPatches(*m);
    TMeshObj f;
    FreezeSplines(*m, f, 2);
    // 4 copied UV points, one more on each UV edge, one inside.
    EXPECT_EQ(f.UVVertices().Count(), 9);
    EXPECT_EQ(LivePolygons(f), 4);
    EXPECT_MESH_VALID(f);
    std::set<std::pair<float, float>> uvs;
    for (int p = 0; p < 4; ++p) {
        const TPolygon& poly = f.Polygons()[p];
        EXPECT_EQ(poly.Material, material);
        for (int i = 0; i < 4; ++i) {
            ASSERT_GE(poly.Corners[i].UV, 0);
            const TVec3 uv = f.UVVertices()[poly.Corners[i].UV].Position;
            uvs.insert({uv.y, uv.z});
            // The UV of a corner follows its position on the flat, evenly spaced grid.
            const TVec3 pos = f.Vertices()[poly.Corners[i].Vertex].Position;
            // The plate is the unit square, so each UV should equal the corner's x and y; the UV
            // sits in the y and z of its Position.
            EXPECT_NEAR(uv.y, pos.x, 1e-6f);
            EXPECT_NEAR(uv.z, pos.y, 1e-6f);
        }
    }
    EXPECT_EQ(uvs.size(), 9u);
    EXPECT_TRUE(uvs.count({0.5f, 0.5f}));
    // The crease's two halves keep their mark; the sharp vertex keeps its own.
    int sharpEdges = 0;
    for (int k = 0; k < f.Edges().Count(); ++k)
        if (f.Edges()[k].Flags.Has(efSharp)) {
            ++sharpEdges;
            // The sharp edge 0-1 lies on y = 0; at 2 divisions it becomes two frozen edges, both
            // with their ends on that line.
            EXPECT_EQ(f.Vertices()[f.Edges()[k].P1()].Position.y, 0.0f);
            EXPECT_EQ(f.Vertices()[f.Edges()[k].P2()].Position.y, 0.0f);
        }
    EXPECT_EQ(sharpEdges, 2);
    int sharpVertices = 0;
    for (int v = 0; v < f.Vertices().Count(); ++v) sharpVertices += f.Vertices()[v].Flags.Has(efSharp);
    EXPECT_EQ(sharpVertices, 1);
}

TEST(Freeze, DegenerateSurfacesFreezeToFiniteMeshes) {
    auto m = MakeCube();
    // A zero-length edge, a NaN coordinate, extreme coordinates and an infinite weight together
    // stress both spline types.
    m->Vertices()[0].Position = m->Vertices()[1].Position; // a zero-length edge
    m->Vertices()[2].Position.x = std::numeric_limits<float>::quiet_NaN();
    m->Vertices()[7].Position = {FLT_MAX, FLT_MAX, -FLT_MAX};
    m->Vertices()[3].Weight = std::numeric_limits<float>::infinity();
    for (uint8_t type : {uint8_t(0), uint8_t(1)}) {
        m->SplineType = type;
        BuildPatches(*m);
        TMeshObj f;
        FreezeSplines(*m, f, 3);
        // 6 faces at 3 x 3 quads each give 54 polygons even with the broken input.
        EXPECT_EQ(LivePolygons(f), 54);
        for (int v = 0; v < f.Vertices().Count(); ++v) EXPECT_TRUE(Finite(f.Vertices()[v].Position)) << v;
    }
}

TEST(Freeze, RefusesMoreDivisionsThanAMeshCanIndex) {
    auto m = MakePlaneGrid(1, 1);
    BuildPatches(*m);
    TMeshObj f;
    // The call throws EMethodError and the target still has no vertices, so the refusal comes
    // before anything is added.
    EXPECT_THROW(FreezeSplines(*m, f, 1 << 20), EMethodError);
    EXPECT_EQ(f.Vertices().Count(), 0);
}
