/*
 * Checks the static side of the culling hierarchy and its walks on small hand-built trees, then
 * compares region queries on a large static and a large dynamic tree with a plain scan. The usual
 * path is to make shapes, hand them to leaves and the leaves to a group, call Update on the root,
 * and read flags, boxes or a visitor's findings. Ownership runs the same way: deleting the root
 * takes its leaves and the shapes nothing else holds, so a test deletes by hand only what has no
 * parent. The fixture's scope then checks that nothing leaked.
 */
#include "viewer/culling_hierarchy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "viewer/culling_testing.h"

namespace culling_hierarchy_test {

namespace {

using Node = KxOcBaseTraversable;

// Exact comparison without a tolerance, fit for boxes whose corners are copied or picked by
// minimum and maximum. Equal infinities compare equal; a box with a NaN corner differs even from
// itself.
bool SameBox(const KxLBox3f& a, const KxLBox3f& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

class KxOcCullingHierarchy : public ::testing::Test {
protected:
    // Runs after the test body has returned, so nodes and sensors on the body's stack are already
    // gone when the count is read. A forgotten delete therefore fails the test that caused it.
    void TearDown() override { EXPECT_EQ(scope.Leaked(), 0); }

    KxTestCullingScope scope;
};

TEST_F(KxOcCullingHierarchy, StaticLeafAggregatesItsShapes) {
    KxOaCoreShape* a = KxTestMakeShape(KxTestBox(0, 0, 0, 1, 1, 1), 10, 0x1);
    KxOaCoreShape* b = KxTestMakeShape(KxTestBox(2, -1, 0, 3, 1, 5), 20, 0x4);
    a->priorityScale = 0.5;
    b->priorityScale = 2.0;
    // Flags are written directly and no parent is told; that is enough here because no parent
    // exists yet and the leaf's constructor marks itself dirty.
    a->flags |= Node::eHidden;
    b->flags |= Node::eDrawFirst;
    Node* shapes[] = {a, b};
    KxOcStaticLeaf* leaf = new KxOcStaticLeaf(shapes, 2);
    EXPECT_TRUE(leaf->IsLeafLevel());
    // 255 includes bit 0, so the first Update computes the box as well as the attributes.
    EXPECT_EQ(leaf->GetDirtyWord(), 255u);
    leaf->Update(leaf->flags);
    EXPECT_EQ(leaf->GetDirtyWord(), 0u);
    // Each attribute has its own rule: the counts add, 10 + 20 = 30; the scale is the minimum of
    // 0.5 and 2.0; the kinds are ORed, 0x1 | 0x4 = 0x5. Draw-first needs one child, while hidden
    // needs both, so the hidden shape a alone does not hide the leaf.
    EXPECT_EQ(leaf->primitiveCount, 30u);
    EXPECT_EQ(leaf->priorityScale, 0.5);
    EXPECT_EQ(leaf->GetKindBits(), 0x5u);
    EXPECT_TRUE(leaf->flags & Node::eDrawFirst);
    EXPECT_FALSE(leaf->flags & Node::eHidden);
    // The union corner by corner: min y is -1 and max z is 5, both from b, while min x is 0 from
    // a.
    EXPECT_TRUE(SameBox(leaf->bounds, KxTestBox(0, -1, 0, 3, 1, 5)));

    b->flags |= Node::eHidden;
    // Setting b's flag told the leaf nothing, so it is marked by hand. The mark 2 lacks bit 0: the
    // attributes are aggregated again, and the box is not rebuilt. With both shapes hidden the AND
    // now holds.
    leaf->MarkDirty(2);
    leaf->Update(leaf->flags);
    EXPECT_TRUE(leaf->flags & Node::eHidden);
    delete leaf;
}

TEST_F(KxOcCullingHierarchy, EmptyGroupIsHiddenAndUnpickable) {
    KxOcStaticGroup group;
    // Bit 0 is among the 255, so the box really is rebuilt, from no children, and comes out empty.
    group.MarkDirty(255);
    group.Update(group.flags);
    // Aggregating nothing leaves the starting values: an AND over no children is true, which sets
    // hidden and unpickable, the sum is 0, and the minimum stays at the largest double.
    EXPECT_TRUE(group.flags & Node::eHidden);
    EXPECT_TRUE(group.flags & Node::eUnpickable);
    EXPECT_EQ(group.primitiveCount, 0u);
    EXPECT_EQ(group.priorityScale, 1.7976931348623157e308);
    EXPECT_TRUE(KxLBox3fIsEmpty(&group.bounds));
}

TEST_F(KxOcCullingHierarchy, GroupIsHiddenOnlyWhenEveryChildIs) {
    struct Case {
        const char* name;
        bool firstHidden;
        bool secondHidden;
        bool groupHidden;
    };
    const Case cases[] = {
        {"both visible", false, false, false},
        {"one hidden", true, false, false},
        {"both hidden", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaCoreShape* a = KxTestMakeShape(KxTestCubeAt(0, 0, 0));
        KxOaCoreShape* b = KxTestMakeShape(KxTestCubeAt(5, 0, 0));
        a->SetFlag(Node::eHidden, c.firstHidden);
        b->SetFlag(Node::eHidden, c.secondHidden);
        Node* second[] = {b};
        // One shape sits in a single leaf and the other in a static leaf, so both ways of passing
        // the flag upward are covered.
        Node* leaves[] = {new KxOcSingleLeaf(a), new KxOcStaticLeaf(second, 1)};
        KxOcStaticGroup* group = new KxOcStaticGroup(leaves, 2);
        // One call on the group is enough: both leaves are still dirty from their constructors,
        // and dirty children are updated before their attributes are read.
        group->Update(group->flags);
        EXPECT_EQ((leaves[0]->flags & Node::eHidden) != 0, c.firstHidden);
        EXPECT_EQ((group->flags & Node::eHidden) != 0, c.groupHidden);
        // Unit cubes at x = 0 and x = 5 span 0 to 6. The box is the same in all cases, since
        // hidden children still count towards it.
        EXPECT_TRUE(SameBox(group->bounds, KxTestBox(0, 0, 0, 6, 1, 1)));
        delete group;
    }
}

TEST_F(KxOcCullingHierarchy, SingleLeafCopiesItsShape) {
    KxOaCoreShape* shape = KxTestMakeShape(KxTestCubeAt(1, 2, 3), 7, 0x2);
    shape->priorityScale = 0.25;
    shape->flags |= Node::eHidden | Node::eIgnoreClip | Node::eUnpickable;
    KxOcSingleLeaf* leaf = new KxOcSingleLeaf(shape);
    EXPECT_EQ(shape->GetSingleParent(), leaf);
    leaf->Update(leaf->flags);
    EXPECT_EQ(leaf->primitiveCount, 7u);
    EXPECT_EQ(leaf->priorityScale, 0.25);
    EXPECT_EQ(leaf->GetKindBits(), 0x2u);
    EXPECT_TRUE(leaf->flags & Node::eHidden);
    EXPECT_TRUE(leaf->flags & Node::eIgnoreClip);
    EXPECT_TRUE(leaf->flags & Node::eUnpickable);
    // The shape never had draw-first, so this shows that the leaf copies the flags rather than
    // setting all of them.
    EXPECT_FALSE(leaf->flags & Node::eDrawFirst);
    EXPECT_TRUE(SameBox(leaf->bounds, KxTestCubeAt(1, 2, 3)));
    KxOcBaseTraversable** children = nullptr;
    // GetChildren leaves the pointer untouched when there are no children, so the count must be
    // checked before children[0] is read.
    ASSERT_EQ(leaf->GetChildren(&children), 1);
    EXPECT_EQ(children[0], shape);
    delete leaf;
}

TEST_F(KxOcCullingHierarchy, ChangesTravelUpOnceToASensor) {
    KxOaCoreShape* shape = KxTestMakeShape(KxTestCubeAt(0, 0, 0));
    Node* shapes[] = {shape};
    Node* leaves[] = {new KxOcStaticLeaf(shapes, 1)};
    KxOcStaticGroup* root = new KxOcStaticGroup(leaves, 1);
    // The constructors left dirty words of 255. Without this update the leaf would already carry
    // bit 0, and the shape's mark would stop there instead of reaching the sensor.
    root->Update(root->flags);
    KxTestSensor sensor;
    KxOcTraversable::AddSensor(root, &sensor);

    // The mark goes from the shape through the leaf and the root to the sensor, because each dirty
    // word on the way changes from 0 to 1.
    shape->MarkDirty(1);
    ASSERT_EQ(sensor.marks.size(), 1u);
    EXPECT_EQ(sensor.marks[0], 1u);
    // The shape already carries bit 0, so its word stays the same and no parent is told.
    shape->MarkDirty(1);
    EXPECT_EQ(sensor.marks.size(), 1u);
    // Parents get the whole new word and not just the added bits: 1 | 254 = 255, which is what the
    // sensor records.
    shape->MarkDirty(254);
    ASSERT_EQ(sensor.marks.size(), 2u);
    EXPECT_EQ(sensor.marks[1], 255u);
    EXPECT_EQ(leaves[0]->GetDirtyWord(), 255u);

    KxOcTraversable::RemoveSensor(root, &sensor);
    EXPECT_EQ(root->parent, nullptr);
    delete root;
}

TEST_F(KxOcCullingHierarchy, SecondParentMakesAListAndRemovalRestoresThePointer) {
    KxOaCoreShape* shape = KxTestMakeShape(KxTestCubeAt(0, 0, 0));
    KxTestSensor first;
    KxTestSensor second;
    KxTestSensor third;
    // The shape's parent field has two forms. One parent is stored as a plain pointer; the second
    // turns the field into a list and sets eSharedParents, so the field may be read as a pointer
    // only while that flag is clear.
    shape->AddParent(&first);
    EXPECT_EQ(shape->parent, &first);
    EXPECT_FALSE(shape->flags & Node::eSharedParents);
    shape->AddParent(&second);
    EXPECT_TRUE(shape->flags & Node::eSharedParents);
    EXPECT_EQ(shape->GetParentCount(), 2);
    EXPECT_EQ(shape->GetSingleParent(), nullptr);
    shape->AddParent(&third);
    EXPECT_EQ(shape->GetParentCount(), 3);
    // Every listed parent gets the notice once, which makes three marks over the three sensors.
    shape->MarkDirty(4);
    EXPECT_EQ(first.marks.size() + second.marks.size() + third.marks.size(), 3u);

    // Removal from the list keeps the order of the others: first, second, third becomes first,
    // third.
    shape->RemoveParent(&second);
    EXPECT_TRUE(shape->flags & Node::eSharedParents);
    EXPECT_EQ(shape->GetParentAt(0), &first);
    EXPECT_EQ(shape->GetParentAt(1), &third);
    // With one parent left the list is given up for the plain pointer and the flag is cleared, so
    // a list never holds a single parent here.
    shape->RemoveParent(&first);
    EXPECT_FALSE(shape->flags & Node::eSharedParents);
    EXPECT_EQ(shape->parent, &third);
    shape->RemoveParent(&third);
    EXPECT_EQ(shape->parent, nullptr);
    // No node ever owned the shape, as sensors are only parents by link, so the test deletes it.
    delete shape;
}

TEST_F(KxOcCullingHierarchy, ResetKeepsTheReservedBits) {
    KxOaCoreShape* shape = KxTestMakeShape(KxTestCubeAt(0, 0, 0));
    KxTestSensor sensor;
    shape->AddParent(&sensor);
    // Sets a mix that the reset must tell apart: the two reserved bits, two ordinary flags and
    // some dirty bits (0x33).
    shape->flags |= 0xC0000000u | Node::eHidden | Node::ePinned | 0x33;
    shape->drawnFrame = 9;
    shape->ResetLinks(0x1F);
    // Only the reserved bits outlive the reset. The kind 0x1F is shifted left by 16 to 0x001F0000,
    // and hidden, pinned and the dirty bits are gone.
    EXPECT_EQ(shape->flags, 0xC0000000u | 0x001F0000u);
    EXPECT_EQ(shape->parent, nullptr);
    EXPECT_EQ(shape->drawnFrame, 0u);
    delete shape;
}

TEST_F(KxOcCullingHierarchy, ReleaseKeepsPinnedAndSharedChildren) {
    // The test holds each shape's reference too: a count back at 1 means the shape is gone.
    KxOaCoreShape* plain = KxTestMakeShape(KxTestCubeAt(0, 0, 0));
    KxOaCoreShape* pinned = KxTestMakeShape(KxTestCubeAt(1, 0, 0));
    KxOaCoreShape* shared = KxTestMakeShape(KxTestCubeAt(2, 0, 0));
    KxOglGeomRef* references[3];
    int32_t i = 0;
    for (KxOaCoreShape* shape : {plain, pinned, shared}) {
        references[i] = shape->GetGeometryRef();
        references[i++]->AddRef();
    }
    // A live shape holds one reference to its geometry and the test another, so 2 means alive.
    // Reading the count through the geometry avoids touching a shape that may have been deleted.
    auto alive = [&](int32_t at) { return references[at]->GetRefCount() == 2; };
    pinned->flags |= Node::ePinned;
    Node* shapes[] = {plain, pinned, shared};
    Node* leaves[] = {new KxOcStaticLeaf(shapes, 3)};
    KxOcStaticGroup* group = new KxOcStaticGroup(leaves, 1);
    // A second parent for shared, outside the group, so that the group's deletion does not leave
    // it without one.
    KxOcSingleLeaf* other = new KxOcSingleLeaf(shared);
    EXPECT_TRUE(shared->flags & Node::eSharedParents);

    // The group deletes its leaf, which releases its three shapes. Only plain ends up unpinned and
    // without a parent, so only plain is deleted; the other two are just unlinked, and shared goes
    // back to a plain parent pointer.
    delete group;
    EXPECT_FALSE(alive(0));
    EXPECT_TRUE(alive(1));
    EXPECT_TRUE(alive(2));
    EXPECT_EQ(pinned->parent, nullptr);
    EXPECT_EQ(shared->parent, other);
    EXPECT_FALSE(shared->flags & Node::eSharedParents);
    delete other;  // now the only owner: the shape goes with it
    EXPECT_FALSE(alive(2));
    // A pinned shape is never deleted by a parent that lets go of it, so this is left to whoever
    // pinned it.
    delete pinned;
    EXPECT_FALSE(alive(1));
    for (KxOglGeomRef* reference : references) KxOglNode::Release(reference);
}

TEST_F(KxOcCullingHierarchy, StaticInsertGoesIntoTheContainingLeaf) {
    KxOaCoreShape* a = KxTestMakeShape(KxTestBox(0, 0, 0, 10, 10, 10));
    KxOaCoreShape* b = KxTestMakeShape(KxTestBox(20, 0, 0, 30, 10, 10));
    Node* first[] = {a};
    Node* second[] = {b};
    KxOcStaticLeaf* leafA = new KxOcStaticLeaf(first, 1);
    KxOcStaticLeaf* leafB = new KxOcStaticLeaf(second, 1);
    Node* leaves[] = {leafA, leafB};
    KxOcStaticGroup* root = new KxOcStaticGroup(leaves, 2);
    // InsertChild chooses a child by its box, and a node's stored box is empty until an update
    // computes it. Without this call no leaf would seem to hold the new shape.
    root->Update(root->flags);

    // Its x range 22 to 25 lies within leafB's 20 to 30 and outside leafA's 0 to 10, so it joins
    // leafB and the root keeps two children.
    KxOaCoreShape* inside = KxTestMakeShape(KxTestBox(22, 1, 1, 25, 2, 2));
    root->InsertChild(inside);
    EXPECT_EQ(inside->parent, leafB);
    EXPECT_EQ(leafB->childCount, 2);
    EXPECT_EQ(root->childCount, 2);
    EXPECT_TRUE(root->GetDirtyWord() & Node::eBoundsDirty);

    // At x = 40 to 41 no leaf's box holds the shape, so it gets a leaf of its own, appended as the
    // root's third child.
    KxOaCoreShape* outside = KxTestMakeShape(KxTestBox(40, 0, 0, 41, 1, 1));
    root->InsertChild(outside);
    ASSERT_EQ(root->childCount, 3);
    KxOcStaticBase* added = dynamic_cast<KxOcStaticLeaf*>(root->children[2]);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->childCount, 1);
    EXPECT_EQ(outside->parent, added);
    root->Update(root->flags);
    EXPECT_TRUE(SameBox(root->bounds, KxTestBox(0, 0, 0, 41, 10, 10)));

    KxTestCollectVisitor visitor;
    root->Accept(&visitor, 0, nullptr);
    EXPECT_EQ(visitor.shapes.size(), 4u);
    // Enter is called for nodes and not for shapes: the root and its three leaves make 4. The 4
    // shapes are a, b, inside and outside.
    EXPECT_EQ(visitor.entered, 4);
    delete root;
}

TEST_F(KxOcCullingHierarchy, StaticRemoveWorksOnTheShapesLeaf) {
    KxOaCoreShape* a = KxTestMakeShape(KxTestCubeAt(0, 0, 0));
    KxOaCoreShape* b = KxTestMakeShape(KxTestCubeAt(3, 0, 0));
    Node* shapes[] = {a, b};
    Node* leaves[] = {new KxOcStaticLeaf(shapes, 2)};
    KxOcStaticGroup* root = new KxOcStaticGroup(leaves, 1);
    root->Update(root->flags);

    KxOaCoreShape* stranger = KxTestMakeShape(KxTestCubeAt(9, 0, 0));
    root->RemoveChild(stranger);  // not in the hierarchy: nothing changes
    auto* leaf = static_cast<KxOcStaticLeaf*>(root->children[0]);
    EXPECT_EQ(leaf->childCount, 2);
    // Indices past the end and below zero are both ignored. The second matters because
    // IndexOfChild answers -1 for an absent child, and that may be passed straight on.
    leaf->RemoveChildAt(5);
    leaf->RemoveChildAt(-1);
    EXPECT_EQ(leaf->childCount, 2);
    // Still clean, so neither the refused removals nor the stranger marked anything on the way up.
    EXPECT_EQ(root->GetDirtyWord(), 0u);

    // RemoveChild only unlinks: the shape stays alive and is the caller's to delete, as happens at
    // the end of the test.
    root->RemoveChild(a);
    EXPECT_EQ(leaf->childCount, 1);
    EXPECT_EQ(a->parent, nullptr);
    root->Update(root->flags);
    // The box is rebuilt from the shapes that remain, so it can shrink, here from x = 0 to 4 down
    // to x = 3 to 4.
    EXPECT_TRUE(SameBox(root->bounds, KxTestCubeAt(3, 0, 0)));

    // Called on the root although b sits in the leaf below it; the removal finds the leaf through
    // the shape's parent link. The emptied leaf stays in the tree.
    root->DetachAndDelete(b);
    EXPECT_EQ(leaf->childCount, 0);
    delete a;
    delete stranger;
    delete root;
}

TEST_F(KxOcCullingHierarchy, StaticRemoveOfASharedShapeStaysInTheCalledRoot) {
    KxOaCoreShape* shape = KxTestMakeShape(KxTestCubeAt(0, 0, 0));
    Node* one[] = {shape};
    KxOcStaticLeaf* leafA = new KxOcStaticLeaf(one, 1);
    KxOcStaticLeaf* leafB = new KxOcStaticLeaf(one, 1);
    Node* first[] = {leafA};
    Node* second[] = {leafB};
    KxOcStaticGroup* rootA = new KxOcStaticGroup(first, 1);
    KxOcStaticGroup* rootB = new KxOcStaticGroup(second, 1);
    ASSERT_TRUE(shape->flags & Node::eSharedParents);

    // The shape lists leafA and leafB as parents. Only leafB's parent links lead up to rootB, so
    // the removal works on leafB and leaves the other tree alone.
    rootB->RemoveChild(shape);
    EXPECT_EQ(leafB->childCount, 0);
    EXPECT_EQ(leafA->childCount, 1);
    EXPECT_EQ(shape->parent, leafA);

    KxOcStaticGroup elsewhere;
    // Gives the shape two parents again, leafA and holder, so the search runs over a list in which
    // no entry leads up to elsewhere.
    KxOcSingleLeaf* holder = new KxOcSingleLeaf(shape);
    elsewhere.RemoveChild(shape);  // neither parent lies below: nothing changes
    EXPECT_EQ(shape->GetParentCount(), 2);
    // The shape outlives holder because leafA still holds it; leafB is empty by now, so the shape
    // finally goes with rootA.
    delete holder;
    delete rootB;
    delete rootA;
}

TEST_F(KxOcCullingHierarchy, VisitorSkipsWhatEnterRefuses) {
    class SkipSecond : public KxOcVisitor {
    public:
        // A nonzero answer skips the node's content. The flags and data given to the root's Accept
        // arrive unchanged at each node entered.
        int32_t Enter(KxOcTraversable* node, uint32_t flags, void* data) override {
            EXPECT_EQ(flags, 7u);
            EXPECT_EQ(data, this);
            return node == skipped ? 1 : 0;
        }
        int32_t Leave(KxOcTraversable*) override { return ++left; }
        void VisitShape(KxOcShape* shape) override { seen.push_back(shape); }

        KxOcTraversable* skipped = nullptr;
        int32_t left = 0;
        std::vector<KxOcShape*> seen;
    };
    KxOaCoreShape* a = KxTestMakeShape(KxTestCubeAt(0, 0, 0));
    KxOaCoreShape* b = KxTestMakeShape(KxTestCubeAt(2, 0, 0));
    Node* first[] = {a};
    Node* leaves[] = {new KxOcStaticLeaf(first, 1), new KxOcSingleLeaf(b)};
    KxOcStaticGroup* root = new KxOcStaticGroup(leaves, 2);
    SkipSecond visitor;
    visitor.skipped = static_cast<KxOcTraversable*>(leaves[1]);
    // Leave is called for a refused node too. It returns 1 and 2 for the two leaves and 3 for the
    // root, which is left last, and the root's answer is what Accept returns.
    EXPECT_EQ(root->Accept(&visitor, 7, &visitor), 3);
    ASSERT_EQ(visitor.seen.size(), 1u);
    EXPECT_EQ(visitor.seen[0], a);

    KxTestCollectVisitor collect;
    // A shape's own Accept goes straight to VisitShape with no Enter, so b is seen here although
    // the walk above passed over it.
    b->Accept(&collect);
    ASSERT_EQ(collect.shapes.size(), 1u);
    EXPECT_EQ(collect.shapes[0], b);
    delete root;
}

TEST_F(KxOcCullingHierarchy, ChildArraysStayExactlySized) {
    KxOcStaticGroup* group = new KxOcStaticGroup();
    group->ResizeChildren(3);
    EXPECT_EQ(group->childCount, 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(group->children[i], nullptr);
    Node* leaves[] = {new KxOcSingleLeaf(KxTestMakeShape(KxTestCubeAt(0, 0, 0))),
                      new KxOcSingleLeaf(KxTestMakeShape(KxTestCubeAt(1, 0, 0)))};
    group->ReplaceChildren(leaves, 2);
    EXPECT_EQ(group->childCount, 2);
    EXPECT_EQ(group->IndexOfChild(leaves[1]), 1);
    EXPECT_EQ(group->IndexOfChild(group), -1);
    EXPECT_EQ(leaves[0]->parent, group);
    // Cuts the link from the child's side only; the group's array still lists the leaf.
    // LinkChildren then restores it, and leaves[1], whose link was intact, must still end up with
    // one parent and not two.
    group->children[0]->RemoveParent(group);
    group->LinkChildren();
    EXPECT_EQ(leaves[0]->parent, group);
    EXPECT_EQ(leaves[1]->GetParentCount(), 1);
    // Deletes both leaves and their shapes, since the group was their only parent; the pointers in
    // leaves must not be used after this.
    group->ReleaseChildren();
    EXPECT_EQ(group->childCount, 0);
    EXPECT_EQ(group->children, nullptr);
    delete group;
}

// A query's shapes in the walk's order, with the query as the visitor's region or without.
std::vector<KxOcShape*> Found(KxOcTraversable* root, const KxLBox3f& box, bool asRegion) {
    KxTestBoxQueryVisitor visitor(box, asRegion);
    root->Accept(&visitor, 0, nullptr);
    return visitor.found;
}

TEST_F(KxOcCullingHierarchy, KeptBoxesHoldTheirBoxesAndSayWhenExactly) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        KxLBox3f box;
        bool exact;
    };
    // Exactness is about each corner being a float, not about the box being sensible: the empty
    // box and the infinite one are exact. 0.1 has no finite binary form, and 1e39 and 2e39 lie
    // above the largest float, about 3.4e38.
    const Case cases[] = {
        {"floats", KxTestBox(-1.5, 0, 2.25, 3, 4.125, 1e6), true},
        {"a tenth", KxTestBox(0.1, 0.1, 0.1, 0.1, 0.1, 0.1), false},
        {"beyond the float range", KxTestBox(-1e300, 1e39, 0, 1e300, 2e39, 1), false},
        {"infinities", KxTestBox(-inf, -inf, 0, inf, inf, 1), true},
        {"NaN", KxTestBox(nan, 0, 0, 1, 1, 1), false},
        {"empty", KxTestBox(1, 1, 1, 0, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so the check fails if KxOcKeepBox does
        // not write it.
        bool exact = !c.exact;
        const KxOcKeptBox kept = KxOcKeepBox(c.box, &exact);
        EXPECT_EQ(exact, c.exact);
        const double corners[6] = {c.box.min.x, c.box.min.y, c.box.min.z,
                                   c.box.max.x, c.box.max.y, c.box.max.z};
        for (int32_t i = 0; i < 3; ++i) {
            // Comparisons with NaN are false, so the checks below cannot apply to this axis; what
            // counts is that the NaN was kept, since it makes the kept box overlap nothing.
            if (std::isnan(corners[i])) {
                EXPECT_TRUE(std::isnan(kept.min[i]));
                continue;
            }
            // Outward rounding: the nearest float to 0.1 is about 0.1000000015, too high for a min
            // corner, so min must take the next float down while max may keep that one.
            EXPECT_LE(double(kept.min[i]), corners[i]);
            EXPECT_GE(double(kept.max[i]), corners[3 + i]);
            if (c.exact) {
                EXPECT_EQ(double(kept.min[i]), corners[i]);
                EXPECT_EQ(double(kept.max[i]), corners[3 + i]);
            }
        }
    }
}

// Shapes a float step inside and outside a region whose corners are no floats, shapes with
// infinite, NaN and empty boxes, and shapes whose boxes are no floats either: the walk under the
// region hands on exactly those that KxLBox3fOverlaps takes, from a leaf's kept boxes and from a
// single leaf, before and after the leaf is brought up to date.
TEST_F(KxOcCullingHierarchy, RegionWalkTakesExactlyWhatOverlaps) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double above = double(std::nextafter(1.0f, 2.0f));  // the float after 1
    const double below = double(std::nextafter(-1.0f, -2.0f));
    // The x corners lie 1e-12 beyond 1 and -1, far less than a float step (about 1.2e-7 just above
    // 1). The outer form rounds the max up to above, so it alone would accept the second box; the
    // inner form rounds it to 1 and refuses it.
    const KxLBox3f region = KxTestBox(-1 - 1e-12, -1, -1, 1 + 1e-12, 1, 1);
    const KxLBox3f boxes[] = {
        KxTestBox(1, 0, 0, 2, 1, 1),            // touches the region's max corner plane
        KxTestBox(above, 0, 0, 2, 1, 1),        // a float step beyond it
        KxTestBox(-2, 0, 0, below, 1, 1),       // a float step below its min
        KxTestBox(-2, 0, 0, -1, 1, 1),          // inside by 1e-12
        KxTestBox(1 + 2e-12, 0, 0, 2, 1, 1),    // no float, just beyond
        KxTestBox(1 + 0.5e-12, 0, 0, 2, 1, 1),  // no float, just inside
        KxTestBox(-inf, -inf, -inf, inf, inf, inf),
        KxTestBox(nan, 0, 0, 1, 1, 1),
        KxTestBox(0.5, 0, 0, 0.25, 1, 1),  // empty
        KxTestBox(0, 0, 0, 0.5, 0.5, 0.5),
    };
    std::vector<KxTestBoxShape*> shapes;
    std::vector<Node*> nodes;
    for (const KxLBox3f& box : boxes) {
        shapes.push_back(new KxTestBoxShape(box));
        nodes.push_back(shapes.back());
    }
    // The shapes whose boxes overlap a box, in leaf order.
    auto overlapping = [&shapes](const KxLBox3f& query) {
        std::vector<KxOcShape*> found;
        for (KxTestBoxShape* shape : shapes) {
            KxLBox3f box;
            // Asks the shape itself each time, so the expected result follows a Move at once,
            // whatever the nodes still store.
            shape->GetBounds(&box);
            if (KxLBox3fOverlaps(&box, &query)) found.push_back(shape);
        }
        return found;
    };
    // The first, fourth, sixth, seventh and last box. The empty one is refused, though plain
    // corner comparisons would take it: 0.5 <= 1 and 0.25 >= -1.
    ASSERT_EQ(overlapping(region).size(), 5u);

    KxOcStaticLeaf* leaf = new KxOcStaticLeaf(nodes.data(), int32_t(nodes.size()));
    Node* groupChildren[] = {leaf};
    KxOcStaticGroup* root = new KxOcStaticGroup(groupChildren, 1);
    root->Update(root->flags);
    // Makes sure that the queries below really use the kept boxes instead of asking the shapes.
    ASSERT_NE(leaf->GetKeptBoxes(), nullptr);
    // Regions that nothing overlaps, and one inverted along y that boxes reach across.
    const KxLBox3f others[] = {region, KxTestBox(1, 1, 1, 0, 0, 0), KxTestBox(nan, -1, -1, 1, 1, 1),
                               KxTestBox(-1, 0.5, -1, 1, 0.25, 1)};
    // Found is not sorted, so this checks the order of the shapes as well as the selection.
    for (const KxLBox3f& query : others) EXPECT_EQ(Found(root, query, true), overlapping(query));
    // A moved shape leaves the kept boxes untrusted until the next Update; the shapes decide meanwhile.
    shapes[1]->Move(KxTestBox(0.5, 0, 0, 0.75, 1, 1));
    EXPECT_EQ(leaf->GetKeptBoxes(), nullptr);
    EXPECT_EQ(Found(root, region, true), overlapping(region));
    root->Update(root->flags);
    EXPECT_NE(leaf->GetKeptBoxes(), nullptr);
    EXPECT_EQ(Found(root, region, true), overlapping(region));
    delete root;  // the shapes go with the leaf

    // Single leaves test their own boxes, which are their shapes' while no move has reached them.
    std::vector<KxOcSingleLeaf*> singles;
    for (const KxLBox3f& box : boxes) {
        singles.push_back(new KxOcSingleLeaf(new KxTestBoxShape(box)));
        singles.back()->Update(singles.back()->flags);
    }
    // One shape moves into the region and one out of it, so a stale stored box would be wrong in
    // both directions.
    static_cast<KxTestBoxShape*>(singles[1]->child)->Move(KxTestBox(0.5, 0, 0, 0.75, 1, 1));
    static_cast<KxTestBoxShape*>(singles[0]->child)->Move(KxTestBox(3, 0, 0, 4, 1, 1));
    for (int32_t pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "single leaves moved" : "single leaves brought up to date");
        for (KxOcSingleLeaf* single : singles) {
            KxLBox3f box;
            single->child->GetNodeBounds(&box);
            const size_t overlaps = KxLBox3fOverlaps(&box, &region) ? 1 : 0;
            const size_t walked = Found(single, region, false).size();
            // In the first pass the moved leaves still store old boxes, so the region must not
            // decide by them and the walk has to match the one without a region. The update at the
            // end of each turn makes the stored boxes current, and in the second pass the real
            // overlap decides.
            EXPECT_EQ(Found(single, region, true).size(), pass == 0 ? walked : overlaps);
            single->Update(single->flags);
        }
    }
    for (KxOcSingleLeaf* single : singles) delete single;
}

// A query's shapes, sorted.
std::vector<KxOcShape*> QueryOf(KxOcTraversable* root, const KxLBox3f& box, bool asRegion) {
    std::vector<KxOcShape*> found = Found(root, box, asRegion);
    // The static and the dynamic tree visit shapes in different orders; sorted pointers make
    // results comparable as sets.
    std::sort(found.begin(), found.end());
    return found;
}

// A million shapes, a tenth of them with boxes that are no floats, in a bulk dynamic tree and a
// static tree at once; random inserts, removals and moves. Before the trees are brought up to
// date the walk under the region finds what the walk without it finds; after it, what a scan of
// every shape's box finds.
TEST_F(KxOcCullingHierarchy, QueriesAtAMillionShapesFindWhatTheScanFinds) {
#if defined(KX_SANITIZE)
    constexpr int32_t kShapes = 200000;  // at the sanitizers' pace
#else
    constexpr int32_t kShapes = 1000000;
#endif
    constexpr double kSide = 1000.0;
    // A fixed seed, so that a failing run can be repeated.
    std::mt19937 random(66);
    std::uniform_real_distribution<double> position(0.0, kSide - 2.0);
    std::uniform_real_distribution<double> extent(0.05, 2.0);
    auto makeShape = [&]() -> KxOcShape* {
        if (random() % 10 == 0) {
            const double x = position(random);
            const double y = position(random);
            const double z = position(random);
            return new KxTestBoxShape(
                KxTestBox(x, y, z, x + extent(random), y + extent(random), z + extent(random)));
        }
        // Rounds down to a multiple of 1/64, for example 3.14159 to 201/64 = 3.140625. Below 1000
        // such a number needs at most 16 bits and fits a float's 24, so these cubes have exact
        // kept boxes.
        const double x = std::floor(position(random) * 64) / 64;
        const double y = std::floor(position(random) * 64) / 64;
        const double z = std::floor(position(random) * 64) / 64;
        return KxTestMakeShape(KxTestCubeAt(x, y, z, 1.0), 100);
    };
    auto move = [&](KxOcShape* shape) {
        const double x = position(random);
        const double y = position(random);
        const double z = position(random);
        const KxLBox3f box = KxTestCubeAt(x, y, z, extent(random));
        // makeShape produces just two kinds of shape, so whatever is no KxTestBoxShape is a
        // KxOaCoreShape and the static cast below holds.
        if (KxTestBoxShape* own = dynamic_cast<KxTestBoxShape*>(shape)) {
            own->Move(box);
        } else {
            KxTestMoveShape(static_cast<KxOaCoreShape*>(shape), box);
        }
    };
    std::vector<KxOcShape*> live;
    live.reserve(size_t(kShapes) + 20000);
    for (int32_t i = 0; i < kShapes; ++i) {
        live.push_back(makeShape());
        live.back()->primitiveCount = 100;
    }
    KxOcHierarchyBuilder builder(1000);
    for (KxOcShape* shape : live) builder.AddShape(shape);
    KxUVoidPtrVector leaves;
    builder.BuildLeaves(&leaves);
    KxOcDynamicGroup* dynamicRoot = KxOcHierarchyBuilder::BuildDynamicTree(&leaves, 7);
    // The same shapes go into the second tree, so each has a parent in both trees and carries
    // eSharedParents.
    for (KxOcShape* shape : live) builder.AddShape(shape);
    KxOcStaticBase* staticRoot = builder.BuildStatic();
    staticRoot->Update(staticRoot->flags);
    KxOcTraversable* roots[] = {dynamicRoot, staticRoot};

    std::uniform_real_distribution<double> corner(-50.0, kSide);
    std::uniform_real_distribution<double> side(0.0, 120.0);
    size_t found = 0;
    // A dynamic group brings itself up to date before an insert or removal, so each round moves
    // shapes only after its inserts and removals.
    for (int32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int32_t step = 0; step < 3000; ++step) {
            KxOcShape* shape = makeShape();
            shape->primitiveCount = 100;
            for (KxOcTraversable* root : roots) root->InsertChild(shape);
            live.push_back(shape);
        }
        for (int32_t step = 0; step < 3000; ++step) {
            const size_t at = random() % live.size();
            KxOcShape* shape = live[at];
            for (KxOcTraversable* root : roots) root->RemoveChild(shape);
            // Each root removed only its own link, so after both none may be left; deleting a
            // shape that a leaf still lists would leave a dangling child.
            ASSERT_EQ(shape->parent, nullptr);
            delete shape;
            // The last shape fills the gap, which avoids shifting a million entries; the order of
            // live does not matter.
            live[at] = live.back();
            live.pop_back();
        }
        for (int32_t step = 0; step < 3000; ++step) move(live[random() % live.size()]);

        std::vector<KxLBox3f> queries;
        for (int32_t i = 0; i < 8; ++i) {
            const double x = corner(random);
            const double y = corner(random);
            const double z = corner(random);
            queries.push_back(KxTestBox(x, y, z, x + side(random), y + side(random), z + side(random)));
        }
        for (const KxLBox3f& query : queries) {
            for (KxOcTraversable* root : roots)
                ASSERT_EQ(QueryOf(root, query, true), QueryOf(root, query, false));
        }
        for (KxOcTraversable* root : roots) root->Update(root->flags);
        // Read after the moves and once per round, as no shape moves while the queries run. The
        // scan uses these boxes alone and so does not depend on either tree.
        std::vector<KxLBox3f> boxes(live.size());
        for (size_t i = 0; i < live.size(); ++i) live[i]->GetBounds(&boxes[i]);
        for (const KxLBox3f& query : queries) {
            std::vector<KxOcShape*> scan;
            for (size_t i = 0; i < live.size(); ++i) {
                if (KxLBox3fOverlaps(&boxes[i], &query)) scan.push_back(live[i]);
            }
            std::sort(scan.begin(), scan.end());
            found += scan.size();
            for (KxOcTraversable* root : roots) ASSERT_EQ(QueryOf(root, query, true), scan);
        }
    }
    EXPECT_GT(found, size_t(kShapes) / 500);  // about a two-hundredth of the shapes per round
    // The shapes outlive the first tree because the static one still holds them, and they are
    // deleted with the second.
    delete dynamicRoot;
    delete staticRoot;
}

}  // namespace

}  // namespace culling_hierarchy_test
