#pragma once
// Scenes and helpers shared by the ".lmx" tests: a small document that uses every kind of data
// the format holds, a load context that records what the reader asks of it, and file helpers.

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/lmx.h"
#include "geometry/delegate.h"
#include "geometry/material.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "geometry/picture.h"

namespace lmxtest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A load context with optional settings; part sources are answered from a fixed scene and every
// asked path is recorded.
class TTestContext : public ILMXLoadContext {
public:
    explicit TTestContext(TSavableData* settings = nullptr) : settings_(settings) {}
    TSavableData* DocumentSettings() override { return settings_; }
    TObject3DList* LoadPartSource(const std::string& path) override {
        partPaths.push_back(path);
        if (!partScene) {
            partScene = std::make_unique<TObject3DList>();
            partScene->FileName = path;
        }
        return partScene.get();
    }
    void Status(std::string_view key) override { statuses.emplace_back(key); }

    std::vector<std::string> partPaths;
    std::vector<std::string> statuses;
    std::unique_ptr<TObject3DList> partScene;

private:
    TSavableData* settings_;
};

// Reads a file into the scene.
inline void Load(const std::string& path, TObject3DList& scene, ILMXLoadContext* context = nullptr,
                 int mode = lmxAll) {
    TLMXobject reader;
    reader.Open(path);
    reader.Load(context, scene, mode);
}

inline void SetPixels(TMemoryBMP& p, int w, int h, int seed) {
    p.Resize(w, h);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = std::uint8_t(i * 37 + seed);
}

// The document the golden and round-trip tests use:
//  - one picture (2 x 1 pixels) used by the material's DiffuseMap;
//  - material "Skin": Diffuse (200, 100, 50), the picture, Specular 0.25, plus a custom "Gloss"
//    component of type vec4 and a "Rim" component of type val255, and one attribute line;
//  - object "Body" (its own attribute line, HaveMirror on): a quad with UVs in the root, and a
//    triangle in the sub-mesh "Arm" inside the folder "Limbs"; point 0 is sharp, point 2 carries
//    bit 31 and point 3 bit 33, the quad's points 1 and 2 are mirror partners, edge 2 carries
//    bit 40 and polygon 1 bit 63; the object is bone-deformed by "Spine" and "Tip" (points 1
//    and 4), and point 4 is posed away from its rest position;
//  - bone "Spine" (a stored pose) with a child bone "Tip" mirrored to it;
//  - part "Prop" referring to a scene stored beside the document.
struct TTestScene {
    TObject3DList scene;
    TObject3DList partSource;
    TMeshObj* body = nullptr;
    TMeshObj* arm = nullptr;
    TMeshObj* limbs = nullptr;
    TDeformElement* spine = nullptr;
    TDeformElement* tip = nullptr;
    TDelegateElement* prop = nullptr;
    TMaterial* skin = nullptr;
    TMemoryBMP* picture = nullptr;

    explicit TTestScene(const std::string& folder) {
        scene.AttributeLines = {"author=tester"};
        picture = scene.NewPicture();
        picture->Resize(2, 1);
        picture->pixels = {'B', 'G', 'R', 'A', 'b', 'g', 'r', 'a'};
        picture->fileName = "skin.bmp";

        skin = scene.NewMaterial();
        skin->name = "Skin";
        TMaterial* diffuse = skin->FindChild(int(mkDiffuse));
        diffuse->value.f = {200, 100, 50, 0};
        skin->FindChild(int(mkDiffuseMap))->value.picture = picture;
        skin->FindChild(int(mkSpecular))->value.f[0] = 0.25f;
        TMaterial* gloss = skin->AddChild(mkCustom, mvVec4);
        gloss->name = "Gloss";
        gloss->value.f = {0.5f, 1.25f, -2, 1e-5f};
        TMaterial* rim = skin->AddChild(mkCustom, mvVal255);
        rim->name = "Rim";
        rim->value.i = 77;
        skin->attributes = {"shader=plain"};
        skin->Recompute();

        body = scene.NewObject("Body");
        body->AttributeLines = {"smooth=45"};
        body->HaveMirror = true;
        limbs = body->AddSubMesh("Limbs");
        arm = limbs->AddSubMesh("Arm");
        const TVec3 pts[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.5f}, {2, 0.5f, -1.25f}};
        for (int i = 0; i < 4; ++i) body->AddVertex(pts[i]);
        body->AddVertex(pts[4], nullptr, arm->TablePosition());
        for (int i = 0; i < 4; ++i) body->AddUVVertex(float(i % 2), float(i / 2) * 0.1f);
        TDynamicVecPoint& v = body->Vertices();
        v[0].Flags.Set(efSharp);
        v[0].Weight = 1.0f;
        v[3].Flags.Set(efControlPoint); // bit 33: only the low 32 bits of a point are written
        v[3].Flags.Set(efSelected);
        v[2].Flags.Set(31); // written unsigned
        v[1].Partner = 2;
        v[2].Partner = 1;
        const int quad[4] = {0, 1, 2, 3}, quadUV[4] = {0, 1, 3, 2}, tri[3] = {1, 4, 2};
        body->AddPolygon(skin, quad, false, false, 0, nullptr, quadUV);
        body->AddPolygon(nullptr, tri, false, false, arm->TablePosition(), nullptr);
        body->Edges()[0].Flags.Set(efCrease);
        body->Edges()[2].Flags.Set(40); // a high bit: edges keep all 64
        body->Polygons()[0].Flags.Set(efSelected);
        body->Polygons()[1].Flags.Set(63);

        spine = new TDeformElement();
        spine->Name = "Spine";
        spine->Rest.Pos = spine->Current.Pos = {0.5f, 0.25f, 1.0f / 3.0f};
        spine->Rest.Rot = spine->Current.Rot = {0, 90, -45.5f};
        spine->Rest.Scale = spine->Current.Scale = {2, 1, 1};
        spine->StoredPose.Pos = {1, 2, 3};
        spine->StoredPose.Rot = {10, 20, 30};
        spine->StoredPose.Scale = {1, 1, 1};
        spine->PoseStored = true;
        spine->DrivenObjects.push_back(body);
        scene.AddElement(spine);
        tip = new TDeformElement();
        scene.AddElement(tip);
        spine->AddChild("Tip", -1, tip);
        tip->Rest.Pos = tip->Current.Pos = {0, 0, 2};
        tip->MirrorElement = spine;
        tip->MirrorFlag = true;
        tip->TreeMark = 3;

        body->BoneDeformed = true;
        body->AttachedDeformers.push_back(spine);
        for (int i = 0; i < v.Count(); ++i) v.Skin(i).RestPosition = v[i].Position;
        v[1].DeformerCount = 1;
        v.Skin(1).Deformers[0] = spine;
        v.Skin(1).DeformerWeights[0] = 255;
        v[4].DeformerCount = 2;
        v.Skin(4).Deformers[0] = spine;
        v.Skin(4).DeformerWeights[0] = 128;
        v.Skin(4).Deformers[1] = tip;
        v.Skin(4).DeformerWeights[1] = 127;
        // Posed: the current position differs from the rest position that is written.
        v[4].Position = {9, 9, 9};

        prop = new TDelegateElement(ekPart);
        prop->Name = "Prop";
        prop->Rest.Pos = prop->Current.Pos = {-1, 0, 0};
        prop->SetVisible(false);
        partSource.FileName = folder + "/parts/prop.lmx";
        prop->ReferencedScene = &partSource;
        scene.AddElement(prop);
    }
};

} // namespace lmxtest
