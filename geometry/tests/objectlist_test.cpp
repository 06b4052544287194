/*
 * Checks how TObject3DList keeps its contents: the order of elements in one combined list and in
 * separate object and other views, and the selection counts rebuilt from element flags. It also
 * covers finding or making materials by a packed colour, releasing pictures through installed
 * scene hooks, and reference-counted users. Each test builds a scene on the stack and changes it
 * through add, insert and remove calls. Anything removed from the scene stays with the test, which
 * deletes it.
 */
#include <gtest/gtest.h>

#include "geometry/delegate.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"

// Element indexes every entry, Object only the mesh objects and Other only the rest, each in scene
// order; an index out of range gives nullptr.
TEST(SceneList, KeepsElementsObjectsAndOthersInSceneOrder) {
    TObject3DList scene;
    auto* bone = new TDeformElement();
    scene.AddElement(bone);
    TMeshObj* obj = scene.NewObject("body");
    EXPECT_EQ(scene.Element(0), bone);
    EXPECT_EQ(scene.Element(1), obj);
    EXPECT_EQ(scene.ObjectCount(), 1);
    EXPECT_EQ(scene.Object(0), obj);
    EXPECT_EQ(scene.Other(0), bone);
    EXPECT_EQ(scene.Element(2), nullptr);
    EXPECT_EQ(scene.Object(-1), nullptr);

    auto* part = new TDelegateElement();
    scene.InsertElement(-3, part); // clamps to the front
    // The delegate now leads both the full list and the Other view, ahead of bone.
    EXPECT_EQ(scene.Element(0), part);
    EXPECT_EQ(scene.Other(0), part);
    EXPECT_EQ(scene.Other(1), bone);
    TMeshObj* late = scene.NewObject("late");
    // RemoveElement returns the index the element had: part, bone, obj, late puts late at 3.
    EXPECT_EQ(scene.RemoveElement(late), 3);
    scene.InsertElement(99, late); // past the end: appended
    EXPECT_EQ(scene.IndexOf(late), 3);

    obj->SetSelected(true);
    bone->SetSelected(true);
    // The selection counts change only in RebuildSelection, so they must be rebuilt after the
    // flags change.
    scene.RebuildSelection();
    EXPECT_EQ(scene.SelectedObjectCount(), 1);
    // obj counts as both an object and an element, bone only as an element, which gives 1 and 2.
    EXPECT_EQ(scene.SelectedElementCount(), 2);
    obj->SetVisible(false);
    scene.RebuildSelection();
    EXPECT_EQ(scene.SelectedObjectCount(), 0) << "hidden objects are not in the selection";

    // bone sits at 1 behind part; removing it also drops it from the selection, and a second
    // removal finds nothing and returns -1.
    EXPECT_EQ(scene.RemoveElement(bone), 1);
    EXPECT_EQ(scene.OtherCount(), 1);
    EXPECT_EQ(scene.SelectedElementCount(), 0);
    EXPECT_EQ(scene.RemoveElement(bone), -1);
    delete bone; // removed elements are not freed by the scene
}

TEST(SceneList, MaterialByColourFindsOrMakesAMaterial) {
    TObject3DList scene;
    TMaterial* made = scene.MaterialByColour(12250770, true);
    ASSERT_EQ(scene.MaterialCount(), 1);
    const TMaterial* diffuse = made->FindChild(int(mkDiffuse));
    ASSERT_NE(diffuse, nullptr);
    // 12250770 is 0xBAEE92; by these expectations the low byte 0x92 = 146 is the first component
    // and 0xBA = 186 the third.
    EXPECT_EQ(diffuse->value.f[0], 146);
    EXPECT_EQ(diffuse->value.f[1], 238);
    EXPECT_EQ(diffuse->value.f[2], 186);
    EXPECT_EQ(made->renderData[0], 146);
    EXPECT_EQ(made->colour, 12250770);
    EXPECT_EQ(scene.MaterialByColour(12250770, true), made);
    EXPECT_NE(scene.MaterialByColour(12250770, false), made) << "without search a new one is made";
    EXPECT_EQ(scene.MaterialCount(), 2);
    EXPECT_EQ(scene.MaterialBySerial(made->serial), made);
    EXPECT_EQ(scene.MaterialBySerial(-5), nullptr);
    TMaterial* second = scene.Material(1);
    // Index 1 is the material made without search; the test frees it once it is removed.
    EXPECT_EQ(scene.RemoveMaterial(second), 1);
    delete second;
}

TEST(SceneList, ReleasedPicturesAreExcludedOnlyWhenNoMaterialUsesThem) {
    // Counts calls that reach the hook; SetSceneHooks returns the hooks it replaces, and they are
    // put back at the end.
    struct THooks : ISceneHooks {
        int released = 0;
        void ReleasePictureTextures(TSurfaceManager*, TMemoryBMP*) override { ++released; }
    } hooks;
    ISceneHooks* previous = SetSceneHooks(&hooks);
    {
        TObject3DList scene;
        TMemoryBMP* used = scene.NewPicture();
        TMemoryBMP* unused = scene.NewPicture();
        TMaterial* m = scene.NewMaterial();
        m->FindChild(int(mkDiffuseMap))->value.picture = used;
        m->Recompute();
        used->Release();
        EXPECT_FALSE(used->excluded) << "still used by a material: stays savable";
        unused->Release();
        EXPECT_TRUE(unused->excluded);
        // Only the release of the unused picture reached the hook.
        EXPECT_EQ(hooks.released, 1);

        // RemovePicture hands the picture back and clears the material's references to it, so the
        // test owns it and deletes it.
        EXPECT_EQ(scene.RemovePicture(used), used);
        EXPECT_EQ(m->FindChild(int(mkDiffuseMap))->value.picture, nullptr);
        EXPECT_EQ(m->diffusePicture, nullptr);
        EXPECT_EQ(scene.PictureCount(), 1);
        delete used;
    }
    SetSceneHooks(previous);
}

TEST(SceneList, UsersAreCounted) {
    TObject3DList scene;
    // These addresses serve only as distinct keys and are never dereferenced here.
    auto* a = reinterpret_cast<TSurfaceManager*>(0x10);
    auto* b = reinterpret_cast<TSurfaceManager*>(0x20);
    scene.AddUser(a);
    scene.AddUser(a);
    scene.AddUser(b);
    scene.ReleaseUser(a);
    // Users are counted per pointer: a was added twice and released once.
    EXPECT_EQ(scene.UserCount(a), 1);
    scene.ReleaseUser(a);
    EXPECT_EQ(scene.UserCount(a), 0);
    // a has dropped to zero, leaving b as the only user document.
    EXPECT_EQ(scene.UserDocumentCount(), 1);
    scene.SetOwner(a);
    scene.SetOwner(b);
    // A second SetOwner replaces the first, so only b is listed.
    EXPECT_EQ(scene.ViewPanels(), (std::vector<TSurfaceManager*>{b}));
    EXPECT_EQ(scene.Attributes.Name(), "RootAttr");
}
