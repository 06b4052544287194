/*
 * Checks the tag pool, the element tree of mesh objects, bounding boxes, mesh attribute switches
 * and delegate defaults through their public behaviour. Each tree test builds its own TTree, a
 * root with one sub-mesh folder holding a and b. These tests check how hide, lock, delete and
 * inherit marks spread from a parent while each child keeps its own state, how the root's table
 * numbers every member, and how Detach and CopyTree relink elements. Bounds tests trace Extend and
 * ExtendBox with concrete coordinates, and the attribute tests round-trip switch values through
 * the TSavableData store.
 */
#include <gtest/gtest.h>

#include "geometry/delegate.h"
#include "geometry/errors.h"
#include "geometry/matrix.h"
#include "geometry/meshobj.h"
#include "geometry/tagmanager.h"

TEST(TagManager, HandsOutThePoolInOrderAndFailsOnTheNinth) {
    TTagManager tags;
    const int expected[8] = {28, 26, 27, 23, 22, 38, 35, 36};
    // The list follows the pool's try order; the ninth request must throw because the pool holds
    // eight bits.
    for (int b : expected) EXPECT_EQ(tags.AcquireTag(), TElementFlags::Bit(b));
    try {
        tags.AcquireTag();
        FAIL() << "ninth tag handed out";
    } catch (const ETagField& e) {
        EXPECT_STREQ(e.what(), "Can't get TagField!");
    }
    // A released tag is the next one handed out; releasing twice is an error.
    tags.ReleaseTag(TElementFlags::Bit(27));
    EXPECT_THROW(tags.ReleaseTag(TElementFlags::Bit(27)), ETagField);
    EXPECT_FALSE(tags.TryReleaseTag(TElementFlags::Bit(27)));
    // 28 and 26 are still held, so 27 is the first free bit in pool order and comes back next.
    EXPECT_EQ(tags.AcquireTag(), TElementFlags::Bit(27));
    // KeepTags intersects the in-use set with the mask: of the eight held bits only 28 and 36
    // remain.
    tags.KeepTags(TElementFlags::Bit(28) | TElementFlags::Bit(36));
    EXPECT_EQ(tags.InUse(), TElementFlags::Bit(28) | TElementFlags::Bit(36));
}

TEST(TagManager, ScopedTagIsGivenBackWhenAnOperationThrows) {
    TTagManager tags;
    try {
        // Bit 28 is the first pool bit; the destructor returns it during unwinding, so the pool is
        // empty after the catch.
        TScopedTag tag(tags);
        EXPECT_EQ(tag.Bit(), 28);
        throw EMethodError("operation failed");
    } catch (const EMethodError&) {
    }
    EXPECT_TRUE(tags.InUse().Empty());
}

namespace {
// root -> folder -> (a, b), a sub-mesh tree like an object window shows it.
struct TTree {
    TMeshObj root;
    // Members initialise in declaration order, so folder exists before a and b are added under it;
    // the quoted name exercises quote stripping.
    TMeshObj* folder = root.AddSubMesh("\"folder\"");
    TMeshObj* a = folder->AddSubMesh("a");
    TMeshObj* b = folder->AddSubMesh("b");
};
} // namespace

TEST(ElementTree, AddChildStripsQuotesAndNumbersEveryMemberInTheRootTable) {
    TTree t;
    EXPECT_EQ(t.folder->Name, "folder");
    EXPECT_EQ(t.folder->Parent(), &t.root);
    EXPECT_EQ(t.a->Root(), &t.root);
    ASSERT_EQ(t.root.ElementTable().size(), 4u);
    EXPECT_EQ(t.root.TableEntry(-1), &t.root);
    EXPECT_EQ(t.root.TableEntry(t.a->TablePosition()), t.a);
    EXPECT_EQ(t.b->TableEntry(t.b->TablePosition()), t.b); // any member answers from the root's table
    EXPECT_EQ(t.root.TableEntry(99), nullptr);
    // Position -2 enters the table but not the children list; a large position appends.
    auto* hidden = new TMeshObj();
    int pos = -1;
    // Position -2 registers hidden in the table and reports its place 4 through pos, but does not
    // add it to the root's children.
    t.root.AddChild("x", -2, hidden, &pos);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(t.root.ChildCount(), 1);
    delete hidden; // gives up its table place
    EXPECT_EQ(t.root.TableEntry(4), nullptr);
}

TEST(ElementTree, HidingAParentKeepsEachChildsOwnVisibility) {
    TTree t;
    t.b->SetVisible(false);
    t.folder->SetVisible(false);
    EXPECT_TRUE(t.a->Flags.Has(efHidden));
    EXPECT_TRUE(t.b->Flags.Has(efHidden));
    EXPECT_TRUE(t.a->Visible()) << "hiding the parent must not change the child's own state";
    // efHidden set through the parent makes IsShown false while Visible, the child's own switch,
    // stays true.
    EXPECT_FALSE(t.a->IsShown());
    t.folder->SetVisible(true);
    EXPECT_FALSE(t.a->Flags.Has(efHidden));
    EXPECT_TRUE(t.a->IsShown());
    EXPECT_TRUE(t.b->Flags.Has(efHidden)) << "b was hidden on its own and stays hidden";
    EXPECT_FALSE(t.b->IsShown());
}

TEST(ElementTree, LockAndDeleteAreInherited) {
    TTree t;
    t.b->SetLocked(true);
    t.folder->SetLocked(true);
    EXPECT_TRUE(t.a->Flags.Has(efLocked));
    EXPECT_FALSE(t.a->IsEditable());
    t.folder->SetLocked(false);
    EXPECT_FALSE(t.a->Flags.Has(efLocked));
    EXPECT_TRUE(t.b->Flags.Has(efLocked));
    EXPECT_TRUE(t.a->IsEditable());

    t.a->SetDeleted(true);
    EXPECT_FALSE(t.a->Visible());
    EXPECT_TRUE(t.a->Flags.Has(efDeleted));
    // Deleting makes the entry unpickable even with the second argument true, which otherwise
    // accepts an unselected entry.
    EXPECT_FALSE(t.root.IsPickable(t.a->TablePosition(), true));
    t.a->SetDeleted(false);
    EXPECT_TRUE(t.a->Visible());
    EXPECT_FALSE(t.a->Flags.Has(efDeleted));
}

TEST(ElementTree, SelectionStateAndPickability) {
    TTree t;
    const int pa = t.a->TablePosition();
    // With false an entry is pickable only once selected, which sets efElementState; with true it
    // is pickable unselected.
    EXPECT_FALSE(t.root.IsPickable(pa, false));
    EXPECT_TRUE(t.root.IsPickable(pa, true));
    t.a->SetSelected(true);
    EXPECT_TRUE(t.a->Flags.Has(efElementState));
    EXPECT_TRUE(t.root.IsPickable(pa, false));
    t.folder->SetVisible(false);
    EXPECT_FALSE(t.root.IsPickable(pa, false)) << "hidden entries are not picked";
    t.folder->SetInheritMark(true);
    EXPECT_TRUE(t.b->Flags.Has(efInherit));
    t.folder->SetInheritMark(false);
    EXPECT_FALSE(t.b->Flags.Has(efInherit));
}

TEST(ElementTree, DetachMovesAChildAndMakesALoneElementItsOwnRoot) {
    TTree t;
    // Detach moves b under root at child index 0 and answers b's old index in its previous parent.
    EXPECT_EQ(t.root.Detach(t.b, 0), 1); // b was the folder's second child
    EXPECT_EQ(t.b->Parent(), &t.root);
    EXPECT_EQ(t.root.Child(0), t.b);
    EXPECT_EQ(t.folder->ChildCount(), 1);

    t.a->SetVisible(true);
    t.folder->SetVisible(false);
    // A null target makes a its own root; the answer 0 is a's index in folder, its only child
    // after b left.
    EXPECT_EQ(t.a->Detach(nullptr, 0), 0);
    EXPECT_EQ(t.a->Parent(), nullptr);
    EXPECT_EQ(t.a->Root(), t.a);
    EXPECT_FALSE(t.a->Flags.Has(efHidden)) << "no longer hidden through the folder";
    delete t.a;
}

TEST(ElementTree, CopyTreeRebuildsSubMeshesAndVisibility) {
    TTree t;
    t.b->SetVisible(false);
    TMeshObj target;
    t.root.CopyTree(&target);
    ASSERT_EQ(target.ChildCount(), 1);
    auto* folder = dynamic_cast<TMeshObj*>(target.Child(0));
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->IsSubMesh());
    EXPECT_EQ(folder->Name, "folder");
    ASSERT_EQ(folder->ChildCount(), 2);
    EXPECT_EQ(folder->Child(1)->Name, "b");
    EXPECT_FALSE(folder->Child(1)->Visible());
    // The copy keeps b's table position rather than receiving a new number.
    EXPECT_EQ(folder->Child(1)->TablePosition(), t.b->TablePosition());
}

TEST(Bounds, ExtendCornersCentreAndTransformedBox) {
    TProperty b;
    EXPECT_TRUE(b.IsEmpty());
    TPoint p{{1, 2, 3}, {10, 20, 30}, {}};
    b.Extend(p);
    EXPECT_TRUE(b.IsEmpty()) << "one point: both corners equal";
    TPoint q{{-1, 4, 0}, {-10, 40, 0}, {}};
    b.Extend(q);
    // This point widens the position box (z up to 9), but its flag keeps its large view values
    // out, so Max.view stays 10, 40, 30.
    TPoint behind{{0, 3, 9}, {9999, 9999, 9999}, TElementFlags::Bit(efBehindCamera)};
    b.Extend(behind); // its position counts, its view coordinates do not
    EXPECT_EQ(b.Min.pos, (TVec3{-1, 2, 0}));
    EXPECT_EQ(b.Max.pos, (TVec3{1, 4, 9}));
    EXPECT_EQ(b.Max.view, (TViewCoord{10, 40, 30}));
    // Each corner mixes Min and Max coordinates per axis; corner 0 is Max on every axis.
    EXPECT_EQ(b.Corner(0), (TVec3{1, 4, 9}));
    EXPECT_EQ(b.Corner(3), (TVec3{1, 4, 0}));
    EXPECT_EQ(b.Corner(7), (TVec3{-1, 2, 9}));
    // The centre is the midpoint of the corners: z is (0 + 9) / 2 = 4.5 and view x is (-10 + 10) /
    // 2 = 0.
    EXPECT_EQ(b.Centre().pos, (TVec3{0, 3, 4.5f}));
    EXPECT_EQ(b.Centre().view.x, 0);

    TProperty moved;
    T3DMatrix m;
    m.Translate(10, 0, 0);
    // ExtendBox grows moved by b's corners transformed through m, so a translation of 10 in x
    // shifts both x bounds by 10.
    moved.ExtendBox(b, m);
    EXPECT_EQ(moved.Min.pos, (TVec3{9, 2, 0}));
    EXPECT_EQ(moved.Max.pos, (TVec3{11, 4, 9}));
}

TEST(MeshAttributes, SwitchesRoundTripThroughTheStoreAndSmoothLineIsRead) {
    TMeshObj m;
    EXPECT_EQ(m.Attributes.Lines(),
              (std::vector<std::string>{"HaveSpline=False", "SplineType=0", "HaveMirror=False", "AllMirror=False"}));
    m.HaveMirror = true;
    m.SplineType = 1;
    m.StoreAttributes();
    TMeshObj n;
    n.Attributes.Assign(m.Attributes.Lines());
    n.LoadAttributes();
    EXPECT_TRUE(n.HaveMirror);
    EXPECT_EQ(n.SplineType, 1);
    EXPECT_FALSE(n.HaveSpline);

    struct Case {
        std::vector<std::string> lines;
        float angle;
    } cases[] = {{{"colour=red", "smooth=45.5"}, 45.5f}, {{}, 0.0f}, {{"smooth=abc"}, 0.0f}};
    for (const auto& c : cases) {
        m.AttributeLines = c.lines;
        m.AttributesChanged();
        EXPECT_EQ(m.SmoothAngle, c.angle);
    }
}

TEST(MeshAttributes, LoadingASplineMeshAsksForItsSurface) {
    struct TServices : IMeshServices {
        int rebuilt = 0;
        void RebuildPatches(TMeshObj&) override { ++rebuilt; }
    } services;
    // The services hook is global, so the previous one is restored before any expectation can
    // fail.
    IMeshServices* previous = SetMeshServices(&services);
    TMeshObj m;
    m.Attributes.Set("HaveSpline", TVariant(true));
    m.LoadAttributes();
    SetMeshServices(previous);
    EXPECT_TRUE(m.HaveSpline);
    EXPECT_EQ(services.rebuilt, 1);
}

TEST(Delegates, KindsAndBoneBounds) {
    TDelegateElement part;
    TDeformElement bone;
    EXPECT_EQ(part.Kind, ekPart);
    EXPECT_EQ(bone.Kind, ekBone);
    EXPECT_EQ(bone.Bounds[0].Min.pos, (TVec3{-0.5f, -0.5f, -0.5f}));
    EXPECT_EQ(bone.Bounds[0].Max.pos, (TVec3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(bone.Current.Scale, (TVec3{1, 1, 1}));
}
