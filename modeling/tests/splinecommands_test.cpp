/*
 * Tests for the spline commands: toggling the surface on a cube, stepping, sharpening and
 * smoothing vertex weights, copying to mirror partners, and sharpening edges. Each test builds a
 * small fixture mesh, runs a command, often through a TSwapHistory, and checks flags, weights and
 * the number of saved records. It then checks the surface, either one control point against a
 * worked position or whole nets against a mesh built from scratch.
 */
#include <gtest/gtest.h>

#include <vector>

#include "geometry/meshobj.h"
#include "modeling/patches.h"
#include "modeling/splinecommands.h"
#include "modeling/tests/patchtest.h"
#include "testsupport/fixtures.h"
#include "testsupport/swaphistory.h"

TEST(SplineToggle, TogglesFollowTheirTable) {
    struct TCase {
        bool haveBefore;
        uint8_t typeBefore;
        uint8_t command; // 0: "SplineMesh1", 1: "SplineMesh2"
        bool haveAfter;
        uint8_t typeAfter;
    };
    // Running the command for the type already shown removes the surface; otherwise the surface is
    // built with the command's type. For example, type 1 shown plus command 0 rebuilds as type 0,
    // while type 0 shown plus command 0 leaves no surface.
    const TCase cases[] = {
        {false, 0, 0, true, 0}, {true, 1, 0, true, 0}, {true, 0, 0, false, 0},
        {false, 0, 1, true, 1}, {true, 0, 1, true, 1}, {true, 1, 1, false, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "before " << c.haveBefore << "/" << int(c.typeBefore)
                                          << ", command " << int(c.command));
        auto m = MakeCube(2.0f);
        m->SplineType = c.typeBefore;
        if (c.haveBefore) BuildPatches(*m);
        TMeshObj* meshes[] = {m.get()};
        ToggleSpline(meshes, c.command);
        EXPECT_EQ(m->HaveSpline, c.haveAfter);
        EXPECT_EQ(m->SplineType, c.typeAfter);
        // The cube has six polygons, so a present surface has one patch each.
        EXPECT_EQ(m->BezPatches().Count(), c.haveAfter ? 6 : 0);
        if (c.haveAfter) {
            // The surface is the one of the new type: interpolating corners sit on the cage.
            const TBezEdge& curve = m->BezEdges()[0];
            const TVec3 corner = m->ControlPoints()[curve.Points[0]].Position;
            const TVec3 vertex = m->Vertices()[m->Edges()[curve.CageEdge].P1()].Position;
            // Only type 1 puts the curve's first control point exactly on the cage vertex.
            EXPECT_EQ(corner == vertex, c.typeAfter == 1);
        }
    }
}

TEST(SplineWeight, StepsAreHeldInRangeAndSetSharpness) {
    struct TCase {
        const char* name;
        float start;
        int command; // +1 up, -1 down, 2 sharpen, 3 smooth
        float weight;
        bool sharp;
    };
    // Steps are 0.05 and weights stay within 0.01 to 1.0. Reaching 1.0 marks the vertex sharp, so
    // 0.99 up gives 1.0 and sharp, and 0.03 down stops at 0.01.
    const TCase cases[] = {
        {"up from 0.99", 0.99f, +1, 1.0f, true},
        {"up from 1/3", kDefaultSplineWeight, +1, kDefaultSplineWeight + 0.05f, false},
        {"down from 0.03", 0.03f, -1, 0.01f, false},
        {"down from 1", 1.0f, -1, 0.95f, false},
        {"sharpen", 0.5f, 2, 1.0f, true},
        {"smooth", 1.0f, 3, 0.33333334f, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MakePlaneGrid(2, 2);
        BuildPatches(*m);
        TVertex& v = m->Vertices()[4];
        v.Weight = c.start;
        // The starting sharp flag matches the starting weight, so each case begins consistent.
        v.Flags.Assign(efSharp, c.start >= 1.0f);
        v.Flags.Set(efSelected);
        m->Vertices()[0].Flags.Set(efSelected2); // the second selection mark counts too
        m->Vertices()[0].Weight = c.start;
        TSwapHistory history(*m);
        switch (c.command) {
        case 2:
            SharpenVertices(*m, &history);
            break;
        case 3:
            SmoothVertices(*m, &history);
            break;
        default:
            StepSplineWeight(*m, &history, c.command);
        }
        for (int i : {0, 4}) {
            EXPECT_FLOAT_EQ(m->Vertices()[i].Weight, c.weight);
            EXPECT_EQ(m->Vertices()[i].Flags.Has(efSharp), c.sharp);
        }
        EXPECT_EQ(m->Vertices()[8].Weight, kDefaultSplineWeight); // not selected
        // Vertices 0 and 4 change, so two records are saved.
        EXPECT_EQ(history.Saved(), 2u);
        // The surface follows: the inner point at the centre of each polygon around it.
        const TPolygon& p = m->Polygons()[0];
        ASSERT_EQ(p.Corners[2].Vertex, 4);
        const TVec3 inner = m->ControlPoints()[m->BezPatches()[p.Patch].Inner[2]].Position;
        // The inner point at vertex 4, which sits at (1, 1, 0), lies between the polygon centre
        // (0.5, 0.5, 0) and that vertex by the weight. For example, a weight of 1/3 gives about
        // (0.667, 0.667, 0), and a weight of 1 puts it on the vertex.
        EXPECT_VEC_NEAR(inner, Mix(TVec3{0.5f, 0.5f, 0}, TVec3{1, 1, 0}, c.weight), 1e-6f);
        // Undo brings the weight back.
        history.Exchange();
        EXPECT_EQ(m->Vertices()[4].Weight, c.start);
    }
    // The drag form: no record, any step, the value held in range.
    auto m = MakePlaneGrid(1, 1);
    m->Vertices()[1].Flags.Set(efSelected);
    // Steps of -5 and +7.5 are clamped to 0.01 and 1.0, and no history is passed.
    SetSplineWeight(*m, nullptr, 0.0f, -5.0f, 1u << efSelected, 0);
    EXPECT_EQ(m->Vertices()[1].Weight, 0.01f);
    SetSplineWeight(*m, nullptr, 0.0f, 7.5f, 1u << efSelected, 0);
    EXPECT_EQ(m->Vertices()[1].Weight, 1.0f);
    EXPECT_TRUE(m->Vertices()[1].Flags.Has(efSharp));
}

TEST(SplineWeight, MirrorPartnersTakeTheSameWeightAndMark) {
    auto m = MakePlaneGrid(2, 1);
    m->Vertices()[0].Partner = 2;
    m->Vertices()[2].Partner = 0;
    m->Vertices()[0].Flags.Set(efSelected);
    TSwapHistory history(*m);
    SharpenVertices(*m, &history);
    EXPECT_EQ(m->Vertices()[2].Weight, 1.0f);
    EXPECT_TRUE(m->Vertices()[2].Flags.Has(efSharp));
    // The selected vertex and its partner each give one record.
    EXPECT_EQ(history.Saved(), 2u);
    // A deleted partner is left alone.
    m->Vertices()[2].Flags.Set(efDeleted);
    // No history is passed here, and the deleted partner keeps its weight of 1.0.
    SmoothVertices(*m, nullptr);
    EXPECT_EQ(m->Vertices()[2].Weight, 1.0f);
}

TEST(SplineEdges, SharpenAndSmoothSelectedEdgesAndTheirPartners) {
    auto m = MakePlaneGrid(2, 2);
    // Raising the centre vertex lets a crease through it change the surface.
    m->Vertices()[4].Position.z = 1.0f;
    m->HaveMirror = true;
    const int e = m->FindEdge(1, 4, false), partnerEdge = m->FindEdge(4, 7, false),
              other = m->FindEdge(3, 4, false);
    m->Edges()[e].Partner = partnerEdge;
    m->Edges()[partnerEdge].Partner = e;
    m->Edges()[e].Flags.Set(efSelected);
    // This edge should stay unsharpened even though it carries the second selection mark.
    m->Edges()[other].Flags.Set(efSelected2); // only the first selection mark counts here
    BuildPatches(*m);
    // The edge from 3 to 4 meets the crease line, so its control point at index 3 moves when the
    // crease is added.
    const TVec3 centreBefore =
        m->ControlPoints()[m->BezEdges()[m->Edges()[other].BezierEdge].Points[3]].Position;

    TSwapHistory history(*m);
    TMeshObj* meshes[] = {m.get()};
    SetEdgesSharp(meshes, &history, true);
    EXPECT_TRUE(m->Edges()[e].Flags.Has(efSharp));
    EXPECT_TRUE(m->Edges()[partnerEdge].Flags.Has(efSharp));
    EXPECT_FALSE(m->Edges()[other].Flags.Has(efSharp));
    EXPECT_EQ(history.Saved(), 2u);
    // The crease line 1-4-7 now carries the centre's corner.
    auto fresh = MakePlaneGrid(2, 2);
    fresh->Vertices()[4].Position.z = 1.0f;
    for (int f : {e, partnerEdge}) fresh->Edges()[f].Flags.Set(efSharp);
    BuildPatches(*fresh);
    // The nets must equal those of a mesh given the same sharp edges before building.
    EXPECT_EQ(NetsByPolygon(*m), NetsByPolygon(*fresh));
    const TVec3 centreAfter =
        m->ControlPoints()[m->BezEdges()[m->Edges()[other].BezierEdge].Points[3]].Position;
    EXPECT_FALSE(centreBefore == centreAfter);

    // Clearing both edges must return the nets to those of an unsharpened build.
    SetEdgesSharp(*m, nullptr, false);
    EXPECT_FALSE(m->Edges()[e].Flags.Has(efSharp));
    EXPECT_FALSE(m->Edges()[partnerEdge].Flags.Has(efSharp));
    auto plain = MakePlaneGrid(2, 2);
    plain->Vertices()[4].Position.z = 1.0f;
    BuildPatches(*plain);
    EXPECT_EQ(NetsByPolygon(*m), NetsByPolygon(*plain));
}
