// Reading what the writer wrote, and reading files of the older formats: geometry, flags,
// partners, UVs, materials, pictures, the sub-mesh tree, bones and parts come back; deleted
// records are gone and the rest is numbered densely; a second save gives the same bytes.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/documentstore.h"
#include "document/lmx.h"
#include "document/tests/lmx_testscene.h"
#include "document/tests/tempfiles.h"
#include "geometry/matrix.h"
#include "testsupport/fixtures.h"
#include "testsupport/invariants.h"

namespace {

using lmxtest::ReadFile;
using lmxtest::TTestContext;
using lmxtest::TTestScene;

// Line ends written as "\n" in the fixtures become CR LF.
std::string CrLf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The element of the object's tree with that name, or null.
TElement* FindByName(TElement& root, std::string_view name) {
    if (root.Name == name) return &root;
    for (TElement* c : root.Children())
        if (TElement* found = c ? FindByName(*c, name) : nullptr) return found;
    return nullptr;
}

TEST(LmxRoundTrip, EverythingWrittenComesBackAndSavesToTheSameBytes) {
    TTempDir dir;
    TTestScene t(dir.Path().string());
    TSavableData settings("Document");
    DefineDocumentStore(settings, 0.25, 7, true);
    const std::string first = dir.File("first.lmx"), second = dir.File("second.lmx");
    WriteLMXDocument(first, t.scene, &settings);

    TObject3DList scene;
    TSavableData loaded("Document");
    DefineDocumentStore(loaded);
    TTestContext context(&loaded);
    lmxtest::Load(first, scene, &context);
    WriteLMXDocument(second, scene, &loaded);
    EXPECT_EQ(ReadFile(second), ReadFile(first));

    // Settings and root attributes.
    EXPECT_EQ(DocumentGridWidth(loaded), 0.25);
    EXPECT_EQ(DocumentLargeGrid(loaded), 7);
    EXPECT_TRUE(loaded.GetBool("GridSnap"));
    EXPECT_EQ(scene.AttributeLines, std::vector<std::string>{"author=tester"});
    EXPECT_EQ(context.statuses.front(), "restrLMXreadNow");
    for (const char* key : {"restrMap", "restrVertex", "restrEdge", "restrPolygon", "restrFinish"})
        EXPECT_NE(std::find(context.statuses.begin(), context.statuses.end(), key), context.statuses.end())
            << key;

    // Elements in scene order: the object, the bone, its child bone, the part.
    ASSERT_EQ(scene.ElementCount(), 4);
    ASSERT_EQ(scene.ObjectCount(), 1);
    TMeshObj& body = *scene.Object(0);
    auto* spine = dynamic_cast<TDeformElement*>(scene.Element(1));
    auto* tip = dynamic_cast<TDeformElement*>(scene.Element(2));
    auto* prop = dynamic_cast<TDelegateElement*>(scene.Element(3));
    ASSERT_TRUE(spine && tip && prop);
    EXPECT_EQ(prop->Kind, ekPart);

    // Pictures and materials.
    ASSERT_EQ(scene.PictureCount(), 1);
    EXPECT_EQ(scene.Picture(0)->pixels, t.picture->pixels);
    EXPECT_EQ(scene.Picture(0)->fileName, "skin.bmp");
    ASSERT_EQ(scene.MaterialCount(), 1);
    TMaterial& skin = *scene.Material(0);
    EXPECT_EQ(skin.name, "Skin");
    EXPECT_EQ(skin.attributes, std::vector<std::string>{"shader=plain"});
    EXPECT_EQ(skin.colour, t.skin->colour);
    EXPECT_EQ(skin.diffusePicture, scene.Picture(0));
    ASSERT_EQ(skin.ChildCount(), 6);
    const TMaterial* gloss = skin.FindChild(std::string_view("Gloss"));
    const TMaterial* rim = skin.FindChild(std::string_view("Rim"));
    ASSERT_TRUE(gloss && rim);
    EXPECT_EQ(gloss->valueType, mvVec4);
    EXPECT_EQ(gloss->value.f, t.skin->FindChild(std::string_view("Gloss"))->value.f);
    EXPECT_EQ(rim->valueType, mvVal255);
    EXPECT_EQ(rim->value.i, 77);
    EXPECT_EQ(skin.FindChild(int(mkSpecular))->value.f[0], 0.25f);

    // The object: tree, switches, attribute lines.
    EXPECT_EQ(body.Name, "Body");
    EXPECT_TRUE(body.HaveMirror);
    EXPECT_TRUE(body.BoneDeformed);
    EXPECT_EQ(body.AttributeLines, std::vector<std::string>{"smooth=45"});
    EXPECT_EQ(body.SmoothAngle, 45.0f);
    TElement* limbs = FindByName(body, "Limbs");
    TElement* arm = FindByName(body, "Arm");
    ASSERT_TRUE(limbs && arm);
    EXPECT_EQ(arm->Parent(), limbs);
    EXPECT_EQ(limbs->Parent(), &body);
    EXPECT_MESH_VALID(body);

    // Records.
    TDynamicVecPoint& v = body.Vertices();
    ASSERT_EQ(v.Count(), 5);
    ASSERT_EQ(body.UVVertices().Count(), 4);
    ASSERT_EQ(body.Edges().Count(), 10);
    ASSERT_EQ(body.Polygons().Count(), 2);
    EXPECT_EQ(v[0].Weight, 1.0f);
    EXPECT_EQ(v[1].Weight, 0.3333f);
    EXPECT_TRUE(v[0].Flags.Has(efSharp));
    EXPECT_TRUE(v[2].Flags.Has(31));
    EXPECT_TRUE(v[3].Flags.Has(efSelected));
    EXPECT_FALSE(v[3].Flags.Has(efControlPoint)); // points keep only their low 32 bits
    EXPECT_FALSE(v[3].Flags.Has(efNew));
    EXPECT_EQ(v[1].Partner, 2);
    EXPECT_EQ(v[2].Partner, 1);
    EXPECT_EQ(v[0].Partner, -1);
    EXPECT_EQ(v[4].ElementIndex, arm->TablePosition());
    EXPECT_EQ(body.UVVertices()[3].Position, (TVec3{0, 1, 0.1f}));
    EXPECT_TRUE(body.Edges()[0].Flags.Has(efCrease));
    EXPECT_TRUE(body.Edges()[2].Flags.Has(40));
    const TPolygon& quad = body.Polygons()[0];
    const TPolygon& tri = body.Polygons()[1];
    EXPECT_EQ(quad.Material, &skin);
    EXPECT_EQ(tri.Material, nullptr);
    EXPECT_TRUE(quad.Flags.Has(efSelected));
    EXPECT_TRUE(tri.Flags.Has(63));
    EXPECT_EQ(tri.ElementIndex, arm->TablePosition());
    const int quadUV[4] = {0, 1, 3, 2};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(quad.Corners[c].Vertex, c);
        EXPECT_EQ(quad.Corners[c].UV, quadUV[c]);
    }
    EXPECT_EQ(tri.Corners[1].Vertex, 4);
    EXPECT_EQ(tri.Corners[0].UV, -1);

    // Bones: weights, rest positions (the posed point comes back at its rest position).
    EXPECT_EQ(body.AttachedDeformers, (std::vector<TDeformElement*>{spine, tip}));
    ASSERT_EQ(v[4].DeformerCount, 2);
    EXPECT_EQ(v.Skin(4).Deformers[0], spine);
    EXPECT_EQ(v.Skin(4).Deformers[1], tip);
    EXPECT_EQ(v.Skin(4).DeformerWeights[0], 128);
    EXPECT_EQ(v.Skin(4).DeformerWeights[1], 127);
    EXPECT_EQ(v[1].DeformerCount, 1);
    EXPECT_EQ(v.Skin(1).DeformerWeights[0], 255);
    EXPECT_EQ(v[0].DeformerCount, 0);
    EXPECT_EQ(v[4].Position, (TVec3{2, 0.5f, -1.25f}));
    for (int i = 0; i < v.Count(); ++i) EXPECT_EQ(v.Skin(i).RestPosition, v[i].Position);
    EXPECT_EQ(spine->Name, "Spine");
    EXPECT_EQ(spine->Rest.Rot, (TVec3{0, 90, -45.5f}));
    EXPECT_EQ(spine->Current.Scale, (TVec3{2, 1, 1}));
    EXPECT_EQ(spine->Rest.Pos.z, 0.333333f);
    EXPECT_TRUE(spine->PoseStored);
    EXPECT_EQ(spine->StoredPose.Pos, (TVec3{1, 2, 3}));
    EXPECT_EQ(spine->StoredPose.Rot, (TVec3{10, 20, 30}));
    EXPECT_EQ(spine->DrivenObjects, std::vector<TMeshObj*>{&body});
    EXPECT_EQ(tip->Parent(), spine);
    EXPECT_EQ(tip->MirrorElement, spine);
    EXPECT_TRUE(tip->MirrorFlag);
    EXPECT_EQ(tip->TreeMark, 3);
    EXPECT_FALSE(tip->PoseStored);

    // The part: its source was asked for by the path next to the document.
    EXPECT_EQ(prop->Name, "Prop");
    EXPECT_FALSE(prop->Visible());
    EXPECT_EQ(prop->Current.Pos, (TVec3{-1, 0, 0}));
    ASSERT_EQ(context.partPaths.size(), 1u);
    EXPECT_EQ(context.partPaths[0], dir.File("parts/prop.lmx"));
    EXPECT_EQ(prop->ReferencedScene, context.partScene.get());
}

// Deleted and transient records, records of a deleted sub-mesh and a polygon over a point that is
// not written are left out; what remains is numbered densely, including the sub-mesh numbers.
TEST(LmxRoundTrip, DeletedRecordsAndSubMeshesAreGoneAndNumberingIsDense) {
    TTempDir dir;
    TObject3DList scene;
    TMeshObj* mesh = scene.NewObject("Grid");
    {
        std::unique_ptr<TMeshObj> grid = MakePlaneGrid(2, 2, 1.0f, true);
        for (int i = 0; i < grid->Vertices().Count(); ++i) mesh->AddVertex(grid->Vertices()[i].Position);
        for (int i = 0; i < grid->UVVertices().Count(); ++i) {
            const TVec3& p = grid->UVVertices()[i].Position;
            mesh->AddUVVertex(p.y, p.z);
        }
        for (int i = 0; i < grid->Polygons().Count(); ++i) {
            const TPolygon& p = grid->Polygons()[i];
            int c[4], u[4];
            for (int k = 0; k < 4; ++k) c[k] = p.Corners[k].Vertex, u[k] = p.Corners[k].UV;
            mesh->AddPolygon(nullptr, c, false, false, 0, nullptr, u);
        }
    }
    TMeshObj* gone = mesh->AddSubMesh("Gone");
    TMeshObj* kept = mesh->AddSubMesh("Kept");
    const int base = mesh->Vertices().Count();
    for (TMeshObj* sub : {gone, kept}) {
        const int a = mesh->AddVertex(TVec3{5, 0, 0}, nullptr, sub->TablePosition());
        const int b = mesh->AddVertex(TVec3{6, 0, 0}, nullptr, sub->TablePosition());
        const int c = mesh->AddVertex(TVec3{6, 1, 0}, nullptr, sub->TablePosition());
        const int tri[3] = {a, b, c};
        mesh->AddPolygon(nullptr, tri, false, false, sub->TablePosition(), nullptr);
    }
    gone->SetDeleted(true);
    // A loose point that is deleted, and one that is transient.
    mesh->Vertices().Delete(mesh->AddVertex(TVec3{9, 9, 9}));
    mesh->Vertices()[mesh->AddVertex(TVec3{8, 8, 8})].Flags.Set(efTransient);
    // A deleted polygon with its free edge, and partners between the surviving ones.
    mesh->Polygons().Delete(1);
    mesh->Polygons()[0].Partner = 2;
    mesh->Polygons()[2].Partner = 0;
    mesh->Vertices()[base + 3].Partner = base + 5; // in "Kept"
    mesh->Vertices()[base + 5].Partner = base + 3;

    const std::string first = dir.File("first.lmx"), second = dir.File("second.lmx");
    WriteLMXDocument(first, scene, nullptr);
    TObject3DList back;
    lmxtest::Load(first, back);
    WriteLMXDocument(second, back, nullptr);
    EXPECT_EQ(ReadFile(second), ReadFile(first));

    ASSERT_EQ(back.ObjectCount(), 1);
    TMeshObj& m = *back.Object(0);
    EXPECT_MESH_VALID(m);
    EXPECT_EQ(m.Vertices().Count(), base + 3);
    EXPECT_EQ(m.Polygons().Count(), 3 + 1);
    for (int i = 0; i < m.Polygons().Count(); ++i) EXPECT_FALSE(::IsSkipped(m.Polygons()[i].Flags)) << i;
    for (int i = 0; i < m.Vertices().Count(); ++i) EXPECT_FALSE(::IsSkipped(m.Vertices()[i].Flags)) << i;
    EXPECT_EQ(m.Polygons()[0].Partner, 1);
    EXPECT_EQ(m.Polygons()[1].Partner, 0);
    EXPECT_EQ(m.Vertices()[base].Partner, base + 2);
    EXPECT_EQ(m.Vertices()[base + 2].Partner, base);
    EXPECT_EQ(FindByName(m, "Gone"), nullptr);
    TElement* keptBack = FindByName(m, "Kept");
    ASSERT_NE(keptBack, nullptr);
    EXPECT_EQ(keptBack->TablePosition(), 1);
    EXPECT_EQ(m.Polygons()[3].ElementIndex, 1);
    EXPECT_EQ(m.Vertices()[base].Position, (TVec3{5, 0, 0}));
    for (int i = 0; i < m.Edges().Count(); ++i) EXPECT_FALSE(::IsSkipped(m.Edges()[i].Flags)) << i;
}

// Importing (mode 1) adds to what the scene holds: the file's pictures and materials are numbered
// after the existing ones, and the document's settings and root attributes are left alone.
TEST(LmxRoundTrip, ImportingTwiceShiftsPicturesAndMaterials) {
    TTempDir dir;
    TTestScene t(dir.Path().string());
    const std::string path = dir.File("import.lmx");
    WriteLMXDocument(path, t.scene, nullptr);

    TObject3DList scene;
    TSavableData settings("Document");
    DefineDocumentStore(settings);
    TTestContext context(&settings);
    lmxtest::Load(path, scene, &context, lmxImport);
    lmxtest::Load(path, scene, &context, lmxImport);
    EXPECT_TRUE(scene.AttributeLines.empty());
    ASSERT_EQ(scene.PictureCount(), 2);
    ASSERT_EQ(scene.MaterialCount(), 2);
    ASSERT_EQ(scene.ObjectCount(), 2);
    for (int k = 0; k < 2; ++k) {
        TMeshObj& body = *scene.Object(k);
        EXPECT_EQ(body.Polygons()[0].Material, scene.Material(k)) << k;
        EXPECT_EQ(scene.Material(k)->FindChild(int(mkDiffuseMap))->value.picture, scene.Picture(k)) << k;
        EXPECT_EQ(body.Vertices().Skin(4).Deformers[0]->Name, "Spine");
        EXPECT_MESH_VALID(body);
    }
    // Each import brings its own bones.
    EXPECT_NE(scene.Object(0)->AttachedDeformers[0], scene.Object(1)->AttachedDeformers[0]);
    EXPECT_EQ(scene.ElementCount(), 8);

    // Mode 2 reads only the settings and the root attributes.
    TSavableData adopted("Document");
    DefineDocumentStore(adopted);
    TTestContext settingsOnly(&adopted);
    TObject3DList part;
    const std::string withSettings = dir.File("settings.lmx");
    TSavableData written("Document");
    DefineDocumentStore(written, 3.5);
    WriteLMXDocument(withSettings, t.scene, &written);
    lmxtest::Load(withSettings, part, &settingsOnly, lmxSettingsOnly);
    EXPECT_EQ(part.ElementCount(), 0);
    EXPECT_EQ(part.MaterialCount(), 0);
    EXPECT_EQ(part.PictureCount(), 0);
    EXPECT_EQ(DocumentGridWidth(adopted), 3.5);
    EXPECT_EQ(part.AttributeLines, std::vector<std::string>{"author=tester"});

    // Without settings (a part source) neither is applied.
    TObject3DList source;
    lmxtest::Load(withSettings, source);
    EXPECT_TRUE(source.AttributeLines.empty());
    EXPECT_EQ(source.ObjectCount(), 1);
}

// A bone that drives three objects lists them joined by ","; reading attaches the same three.
TEST(LmxRoundTrip, BoneDrivingThreeObjects) {
    TTempDir dir;
    TObject3DList scene;
    auto* bone = new TDeformElement();
    scene.AddElement(bone);
    for (const char* name : {"A", "B", "C"}) {
        TMeshObj* m = scene.NewObject(name);
        m->AddVertex(TVec3{1, 2, 3});
        bone->DrivenObjects.push_back(m);
    }
    const std::string path = dir.File("bone.lmx");
    WriteLMXDocument(path, scene, nullptr);
    EXPECT_NE(ReadFile(path).find("  AttachedMesh 3 1,2,3\r\n"), std::string::npos);

    TObject3DList back;
    lmxtest::Load(path, back);
    ASSERT_EQ(back.ElementCount(), 4);
    auto* b = dynamic_cast<TDeformElement*>(back.Element(0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->DrivenObjects, (std::vector<TMeshObj*>{back.Object(0), back.Object(1), back.Object(2)}));
    EXPECT_EQ(back.Object(2)->Name, "C");
    EXPECT_EQ(back.Object(2)->Vertices().Count(), 1);
}

// Older files: no Format line or formats 1 and 2 drop bit 13 from flags; polygons name their
// material only by colour; maps are called "Maps" and carry their pictures inline; "Rot" lines
// have no order (order 5); point lines have no weight.
TEST(LmxRoundTrip, OlderFormatsLoadAsDescribed) {
    TTempDir dir;
    const std::string body =
        std::string("PrepareInfo {\n  MeshObjectCount 1\n  DeformerCount 1\n}\n"
                    "Object {\n  ID 0\n"
                    "  Structure {\n    Name \"Old\"\n    Map \"Proj\" 4 1 0 2 7 1\n  }\n"
                    "  Vertexs {\n"
                    "    0 0,0,0 73728 -1\n" // efSharp and bit 13, no weight: 1.0
                    "    0 1,0,0 8192\n"     // bit 13 only, no partner, no weight: 1/3
                    "    0 1,1\n"            // z missing: kept from the previous line
                    "    0 0,1,0\n"
                    "  }\n"
                    "  Maps {\n    4 -5,-5,-5 10,10,10 1,2 8,4\n    bin $8\n") +
        std::string("ABCDabcd") +
        "  }\n"
        "  Polygons {\n"
        "    0 0,1,2,3 255\n" // red: a new material
        "    0 0,1,2 65280\n" // green: another
        "    0 1,2,3 255\n"   // red again: the first one
        "  }\n"
        "}\n"
        "Deformer {\n  ID 1\n  Rot 10 20 30\n  Name \"Old bone\"\n}\n";

    struct TCase {
        const char* header;
        bool keepsBit13;
    };
    const TCase cases[] = {
        {"Header {\n  Format 1\n}\n", false}, {"Header {\n  Format 2\n}\n", false}, {"Header {\n}\n", false},
        {"Header {\n  Format x\n}\n", false}, {"Header {\n  Format 3\n}\n", true},  {"", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.header);
        const std::string path = dir.Write("old.lmx", CrLf(std::string(c.header) + body));
        TObject3DList scene;
        lmxtest::Load(path, scene);
        ASSERT_EQ(scene.ObjectCount(), 1);
        TMeshObj& m = *scene.Object(0);
        EXPECT_MESH_VALID(m);
        EXPECT_EQ(m.Name, "Old");
        TDynamicVecPoint& v = m.Vertices();
        ASSERT_EQ(v.Count(), 4);
        EXPECT_EQ(v[0].Weight, 1.0f);
        EXPECT_EQ(v[1].Weight, 1.0f / 3.0f);
        EXPECT_EQ(v[1].Flags.Has(13), c.keepsBit13);
        EXPECT_EQ(v[0].Flags.Has(13), c.keepsBit13);
        EXPECT_EQ(v[2].Position, (TVec3{1, 1, 0}));

        ASSERT_EQ(scene.MaterialCount(), 2);
        EXPECT_EQ(scene.Material(0)->colour, 255);
        EXPECT_EQ(scene.Material(0)->FindChild(int(mkDiffuse))->value.f[0], 255.0f);
        EXPECT_EQ(scene.Material(1)->colour, 65280);
        ASSERT_EQ(m.Polygons().Count(), 3);
        EXPECT_EQ(m.Polygons()[0].Material, scene.Material(0));
        EXPECT_EQ(m.Polygons()[1].Material, scene.Material(1));
        EXPECT_EQ(m.Polygons()[2].Material, scene.Material(0));

        // The inline map picture and its setting.
        auto* map = dynamic_cast<TMapObj*>(FindByName(m, "Proj"));
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->Kind, 2);
        EXPECT_EQ(map->MapByte, 7);
        EXPECT_EQ(map->TreeMark, 1);
        ASSERT_EQ(scene.PictureCount(), 1);
        ASSERT_EQ(map->Picture, scene.Picture(0));
        EXPECT_EQ(map->Picture->Width(), 1);
        EXPECT_EQ(map->Picture->Height(), 2);
        EXPECT_EQ(std::string(map->Picture->pixels.begin(), map->Picture->pixels.end()), "ABCDabcd");
        EXPECT_EQ(map->Picture->uMax - map->Picture->uMin, 8.0f);
        EXPECT_EQ(map->Picture->vMax - map->Picture->vMin, 4.0f);
        EXPECT_EQ(map->Bounds[1].Min.pos, (TVec3{-5, -5, -5}));
        EXPECT_EQ(map->Bounds[1].Max.pos, (TVec3{5, 5, 5}));

        // "Rot" without an order is taken in order 5: RotateX(10) RotateY(20) RotateZ(30).
        ASSERT_EQ(scene.ElementCount(), 2);
        auto* bone = dynamic_cast<TDeformElement*>(scene.Element(1));
        ASSERT_NE(bone, nullptr);
        EXPECT_EQ(bone->Name, "Old bone");
        T3DMatrix want, got;
        want.RotateX(10), want.RotateY(20), want.RotateZ(30);
        got.RotateZ(bone->Rest.Rot.z), got.RotateY(bone->Rest.Rot.y), got.RotateX(bone->Rest.Rot.x);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(got.m[k], want.m[k], 1e-5) << k;
    }
}

// A map written from memory comes back with its box, picture and picture range.
TEST(LmxRoundTrip, MapElementsKeepBoxAndPicture) {
    TTempDir dir;
    TObject3DList scene;
    TMemoryBMP* picture = scene.NewPicture();
    picture->Resize(2, 2);
    picture->SetRange(0, 0, 12.5f, 3);
    TMeshObj* mesh = scene.NewObject("Mapped");
    auto* map = new TMapObj(mesh);
    mesh->AddChild("Box map", -1, map);
    map->Kind = 3;
    map->MapByte = 9;
    map->Picture = picture;
    map->Bounds[1].Extend(TVec3{-1, -2, -3});
    map->Bounds[1].Extend(TVec3{4, 5, 6});
    const std::string path = dir.File("map.lmx");
    WriteLMXDocument(path, scene, nullptr);
    EXPECT_NE(ReadFile(path).find("    1 -1.000000,-2.000000,-3.000000 5.000000,7.000000,9.000000 2,2 "
                                  "12.500000,3.000000\r\n    map 0\r\n"),
              std::string::npos);

    TObject3DList back;
    lmxtest::Load(path, back);
    auto* m = dynamic_cast<TMapObj*>(FindByName(*back.Object(0), "Box map"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Kind, 3);
    EXPECT_EQ(m->MapByte, 9);
    EXPECT_EQ(m->Picture, back.Picture(0));
    EXPECT_EQ(m->Bounds[1].Min.pos, (TVec3{-1, -2, -3}));
    EXPECT_EQ(m->Bounds[1].Max.pos, (TVec3{4, 5, 6}));
    EXPECT_EQ(back.Picture(0)->uMax, 12.5f);
    EXPECT_EQ(back.Picture(0)->vMax, 3.0f);
}

// Settings: values replace those of keys the store has, other keys are ignored, and a value that
// is neither a number nor a boolean keeps the one the store had. A large grid of 0 reads as 1.
TEST(LmxRoundTrip, DocumentSettingsAreTakenWhereTheStoreKnowsThem) {
    TTempDir dir;
    const std::string path = dir.Write(
        "settings.lmx", CrLf(" Document {\n   GridWidth abc\n   LargeGrid 0\n   Rev 1\n   Unknown 5\n"
                             "   ViewStock.2 True\n   ViewAngle1 12.5\n }\n"));
    TSavableData settings("Document");
    DefineDocumentStore(settings, 2.0);
    TTestContext context(&settings);
    TObject3DList scene;
    lmxtest::Load(path, scene, &context);
    EXPECT_EQ(DocumentGridWidth(settings), 2.0);
    EXPECT_EQ(DocumentLargeGrid(settings), 1);
    EXPECT_EQ(settings.GetInt("Rev"), 1);
    EXPECT_FALSE(settings.Has("Unknown"));
    EXPECT_TRUE(settings.GetBool("ViewStock.2"));
    EXPECT_EQ(settings.GetFloat("ViewAngle1"), 12.5);
}

// Part sources: a relative path (either separator) is taken beside the file being read; absolute
// paths and paths with a drive are used as they are.
TEST(LmxRoundTrip, PartSourcePathsAreResolvedAgainstTheReadingFile) {
    TTempDir dir;
    struct TCase {
        const char* stored;
        std::string expected;
    };
    const TCase cases[] = {
        {"prop.lmx", dir.File("prop.lmx")},
        {"sub\\deep\\prop.lmx", dir.File("sub/deep/prop.lmx")},
        {"../up.lmx", (dir.Path().parent_path() / "up.lmx").string()},
        {"/abs/prop.lmx", "/abs/prop.lmx"},
        {"C:\\parts\\prop.lmx", "C:\\parts\\prop.lmx"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string path = dir.Write(
            "parts.lmx", CrLf(std::string("Part {\n  FileName \"") + c.stored + "\"\n  Name \"P\"\n}\n"));
        TTestContext context;
        TObject3DList scene;
        lmxtest::Load(path, scene, &context);
        ASSERT_EQ(context.partPaths.size(), 1u);
        EXPECT_EQ(context.partPaths[0], c.expected);
        ASSERT_EQ(scene.ElementCount(), 1);
        EXPECT_EQ(dynamic_cast<TDelegateElement*>(scene.Element(0))->ReferencedScene,
                  context.partScene.get());
    }
}

// Names may come in CP932 (files of the original platform) or UTF-8; in memory they are UTF-8.
TEST(LmxRoundTrip, NamesInCp932OrUtf8ArriveAsUtf8) {
    TTempDir dir;
    const std::string utf8 = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"; // "テスト"
    const std::string cp932 = "\x83\x65\x83\x58\x83\x67";
    for (const std::string& encoded : {utf8, cp932}) {
        const std::string path = dir.Write(
            "names.lmx",
            CrLf("Object {\n  Structure {\n    Name \"" + encoded + "\"\n    Mesh \"" + encoded +
                 "2\" 1 1 0 0\n  }\n}\nMaterials {\n  Material {\n    name \"" + encoded + "\"\n  }\n}\n"));
        TObject3DList scene;
        lmxtest::Load(path, scene);
        ASSERT_EQ(scene.ObjectCount(), 1);
        EXPECT_EQ(scene.Object(0)->Name, utf8);
        EXPECT_NE(FindByName(*scene.Object(0), utf8 + "2"), nullptr);
        ASSERT_EQ(scene.MaterialCount(), 1);
        EXPECT_EQ(scene.Material(0)->name, utf8);
    }
}

// Blocks the reader does not expect, payloads included, are skipped without disturbing what
// follows, at every level.
TEST(LmxRoundTrip, UnexpectedBlocksAreSkippedWhole) {
    TTempDir dir;
    const std::string junk = "Junk {\n  Inner {\n    data $6\n}}}}}\n  }\n  x 1\n}\n";
    const std::string text = junk + "Header {\n" + junk + "  Format 3\n}\nMaterials {\n" + junk +
                             "  Material {\n" + junk +
                             "    name \"M\"\n    Material {\n      name Diffuse\n" + junk +
                             "      col3 1 2 3\n    }\n  }\n}\nObject {\n" + junk + "  Vertexs {\n" + junk +
                             "    0 1,2,3 0 -1 0.5\n  }\n" + junk + "  Polygons {\n" + junk + "  }\n}\n" +
                             junk + "Deformer {\n  ID 0\n" + junk + "  Name \"B\"\n}\n";
    const std::string path = dir.Write("junk.lmx", CrLf(text));
    TObject3DList scene;
    lmxtest::Load(path, scene);
    ASSERT_EQ(scene.MaterialCount(), 1);
    EXPECT_EQ(scene.Material(0)->name, "M");
    EXPECT_EQ(scene.Material(0)->FindChild(int(mkDiffuse))->value.f[2], 3.0f);
    ASSERT_EQ(scene.ObjectCount(), 1);
    ASSERT_EQ(scene.Object(0)->Vertices().Count(), 1);
    EXPECT_EQ(scene.Object(0)->Vertices()[0].Weight, 0.5f);
    ASSERT_EQ(scene.ElementCount(), 2);
    EXPECT_EQ(scene.Element(1)->Name, "B");
}

// After reading, the mesh services are asked for what the loaded data needs: bone-deformed objects
// are deformed again (once the bones are read), an object with an edge that could not be added
// gets its edge links rebuilt, and one with a spline surface its patches.
TEST(LmxRoundTrip, MeshServicesAreCalledWhereLoadingNeedsThem) {
    struct TRecordingServices : IMeshServices {
        std::vector<std::string> calls;
        void RebuildPatches(TMeshObj& m) override { calls.push_back("patches " + m.Name); }
        void RebuildEdgeLinks(TMeshObj& m) override { calls.push_back("links " + m.Name); }
        void Redeform(TMeshObj& m) override {
            // The bones are there by now.
            calls.push_back("deform " + m.Name + " " + std::to_string(m.AttachedDeformers.size()));
        }
    } services;
    IMeshServices* previous = SetMeshServices(&services);
    TTempDir dir;
    TTestScene t(dir.Path().string());
    const std::string path = dir.File("services.lmx");
    WriteLMXDocument(path, t.scene, nullptr);
    TObject3DList scene;
    lmxtest::Load(path, scene);
    EXPECT_EQ(services.calls, std::vector<std::string>{"deform Body 2"});

    services.calls.clear();
    const std::string other = dir.Write(
        "other.lmx",
        CrLf("Object {\n  Structure {\n    Name \"S\"\n  }\n  Vertexs {\n    0 0,0,0\n    0 1,0,0\n  }\n"
             "  Edges {\n    0 0,5 0 -1 0\n  }\n     Attr {\n       HaveSpline True\n     }\n}\n"));
    TObject3DList second;
    lmxtest::Load(other, second);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"patches S", "links S"}));
    EXPECT_TRUE(second.Object(0)->HaveSpline);
    SetMeshServices(previous);
}

// Every point, edge and polygon with a mirror partner makes the object all-mirrored unless its
// "Attr" block says otherwise; one record without a partner clears it.
TEST(LmxRoundTrip, AllMirroredWhenEveryRecordHasAPartner) {
    TTempDir dir;
    struct TCase {
        const char* points;
        const char* attr;
        bool expected;
    };
    const TCase cases[] = {
        {"    0 0,0,0 0 1\n    0 1,0,0 0 0\n", "", true},
        {"    0 0,0,0 0 1\n    0 1,0,0 0 0\n    0 2,0,0 0 -2\n", "", true},
        {"    0 0,0,0 0 1\n    0 1,0,0 0 0\n    0 2,0,0 0 -1\n", "", false},
        {"    0 0,0,0 0 1\n    0 1,0,0 0 0\n", "       AllMirror False\n", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.points);
        const std::string path =
            dir.Write("mirror.lmx", CrLf(std::string("Object {\n  Vertexs {\n") + c.points +
                                         "  }\n     Attr {\n" + c.attr + "     }\n}\n"));
        TObject3DList scene;
        lmxtest::Load(path, scene);
        ASSERT_EQ(scene.ObjectCount(), 1);
        EXPECT_EQ(scene.Object(0)->AllMirror, c.expected);
    }
}

} // namespace
