/*
 * Builds hierarchies over a small shared graph, changes the graph or the partition, and checks
 * what was kept, moved or made anew. BuildHierarchy runs through it all: with 0 it starts from
 * scratch, with 1 it brings the present state up to date. SyncHierarchy takes a built partition
 * apart again, either into fragments with the link tree set aside, or back into attributes on the
 * geometry nodes. The tests take pointers, boxes and links before a step and compare them after
 * it, so they can tell a kept object from an equal new one. The later fixture does the same for
 * containers, whose hierarchy only refers to those of their children.
 */
#include "scene/partition_hierarchy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <set>
#include <tuple>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "scene/graph_testing.h"
#include "scene/guid_attribute.h"
#include "scene/guid_store.h"
#include "scene/partition_testing.h"
#include "scene/sensor.h"
#include "testing/recording_progress.h"

namespace partition_hierarchy_test {

using scene_test::GraphPassTest;
using scene_test::PreOrder;

// Counts the graph passes of a build: every pass reports a count of 0 when it starts.
bool CountPasses(int32_t count, void* data) {
    // The counter belongs to the caller and is not reset here, so a test that passes it to two
    // builds reads a running total.
    if (count == 0) ++*static_cast<int32_t*>(data);
    return true;
}

// Appends the flag word of each call, so a test can check how many calls came, in which order and
// what they carried. The context must point to a std::vector<uint32_t>.
void CountSensorCall(KxOaSensor*, uint32_t flags, void* context) {
    static_cast<std::vector<uint32_t>*>(context)->push_back(flags);
}

// Helpers that turn a hierarchy or a link tree into plain containers, which can be compared with
// == before and after a step. They store raw pointers and take no references, so the results are
// good only for comparing once the objects may have gone.
class PartitionHierarchyTest : public GraphPassTest {
protected:
    // Collects by walking the hierarchy with a visitor, so the result holds what a traversal
    // reaches. The hierarchy must not be null.
    static std::vector<KxOcShape*> ShapesOf(KxOcTraversable* hierarchy) {
        scene_test::ShapeCounter counter;
        hierarchy->Accept(&counter, 0, nullptr);
        return counter.shapes;
    }
    // Compares shapes by identity and without regard to order. A set drops repeats, so tests that
    // care about the number of visits use ShapesOf and its size.
    static std::set<KxOcShape*> ShapeSet(KxOcTraversable* hierarchy) {
        const std::vector<KxOcShape*> shapes = ShapesOf(hierarchy);
        return {shapes.begin(), shapes.end()};
    }
    // The nodes of the tree in pre-order, with the links themselves.
    static std::vector<std::pair<KxOaInstanceLink*, KxOaNode*>> Tree(KxOaPartition* partition) {
        // Equality of two such lists means the same link objects with the same nodes in the same
        // order; a rebuilt tree of equal form would differ.
        std::vector<std::pair<KxOaInstanceLink*, KxOaNode*>> tree;
        for (KxOaInstanceLink* link : PreOrder(partition->GetFirstLink()))
            tree.emplace_back(link, link->node);
        return tree;
    }
    // A traversable can have several parents at once, for example a partition's sensor and a
    // container's delegate, so the whole parent list is searched.
    static bool HasParent(const KxOcBaseTraversable* node, const KxOcTraversable* parent) {
        for (int32_t i = 0; i < node->GetParentCount(); ++i)
            if (node->GetParentAt(i) == parent) return true;
        return false;
    }
    // SetKind can itself leave a hierarchy behind, as it does on a built partition, so the
    // invalidation comes second and the caller starts without one.
    KxOaPartition* Unlinked(uint32_t kind) {
        MakeModel();
        P->SetKind(kind, nullptr);
        P->InvalidateHierarchy();
        return P;
    }
};

TEST_F(PartitionHierarchyTest, FullBuildMakesEveryShapeOfEveryOccurrenceUnderAPinnedSensedRoot) {
    struct Case {
        uint32_t kind;
        bool dynamic;
    };
    // Kinds 0 and 1 both expect a static root; only kind 2 expects a dynamic one.
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.kind);
        KxOaPartition* partition = Unlinked(c.kind);
        ASSERT_EQ(partition->BuildHierarchy(0, nullptr, nullptr), 1);
        KxOcTraversable* root = partition->GetHierarchy();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(dynamic_cast<KxOcDynamicGroup*>(root) != nullptr, c.dynamic);
        EXPECT_NE(root->flags & KxOcBaseTraversable::ePinned, 0u);
        // A dirty word of 0 means that the new root has already been committed when the build
        // returns, so its bounds can be read without a further step.
        EXPECT_EQ(root->GetDirtyWord(), 0u);
        // The partition's sensor is a parent of the root, which is how changes below the root
        // reach the partition.
        EXPECT_TRUE(HasParent(root, partition->GetTravSensor()));
        // Three pieces at each of the two occurrences of G, each listed by its occurrence.
        EXPECT_EQ(ShapesOf(root).size(), 6u);
        // Two occurrences of three pieces give the six shapes. Each occurrence has shapes of its
        // own, since each places the same pieces differently.
        EXPECT_EQ(OccurrenceUnder(A1)->shapes.GetLength(), 3);
        EXPECT_EQ(OccurrenceUnder(A2)->shapes.GetLength(), 3);
        EXPECT_EQ(partition->GetChangeWord(), 0u);
        EXPECT_FALSE(partition->NeedsHierarchyUpdate());
        // The release gives up this round's partition and the pop takes it off the list, so it
        // cannot be released from there again. The next round then makes a fresh model.
        KxOaBase::Release(m_held.back());
        m_held.pop_back();
    }
}

TEST_F(PartitionHierarchyTest, UpdateOfAnUnchangedBuildKeepsTheRootAndRunsNoPass) {
    MakeModel();
    ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
    KxOcTraversable* root = P->GetHierarchy();
    int32_t passes = 0;
    // An update with nothing changed still reports 1: the result tells that there is an up-to-date
    // hierarchy, not that work was done.
    EXPECT_EQ(P->BuildHierarchy(1, CountPasses, &passes), 1);
    EXPECT_EQ(P->GetHierarchy(), root);
    EXPECT_EQ(passes, 0);
    // A rebuild from scratch runs its pass and makes a new root.
    EXPECT_EQ(P->BuildHierarchy(0, CountPasses, &passes), 1);
    // The counter was still 0 after the update, so this 1 comes from the rebuild alone.
    EXPECT_EQ(passes, 1);
}

TEST_F(PartitionHierarchyTest, EmptyModelGetsAnEmptyGroupOfTheLargestWeight) {
    KxOaPartition* partition = Hold(new KxOaPartition(0));
    ASSERT_EQ(partition->BuildHierarchy(0, nullptr, nullptr), 1);
    auto* root = dynamic_cast<KxOcStaticGroup*>(partition->GetHierarchy());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->childCount, 0);
    // With no shapes to derive a scale from, the empty group ends up with the largest double.
    EXPECT_EQ(root->priorityScale, DBL_MAX);
    EXPECT_EQ(root->GetDirtyWord(), 0u);  // committed when attached
}

TEST_F(PartitionHierarchyTest, OneLeafModelGetsAGroupOverTheLeaf) {
    KxOglGeomRef* reference = Reference({0, 0, 0}, {1, 1, 1});
    auto* node = new KxOaExGeometry;
    SetPieces(node, {reference});
    KxOaPartition* partition = Hold(new KxOaPartition(0));
    partition->AddChild(node);
    ASSERT_EQ(partition->BuildHierarchy(0, nullptr, nullptr), 1);
    auto* root = dynamic_cast<KxOcStaticGroup*>(partition->GetHierarchy());
    ASSERT_NE(root, nullptr);
    // The single leaf is wrapped, so the root is a group even here and the leaf sits one level
    // below it.
    EXPECT_FALSE(root->IsLeafLevel());
    ASSERT_EQ(root->childCount, 1);
    EXPECT_TRUE(root->children[0]->IsLeafLevel());
    EXPECT_EQ(ShapesOf(root).size(), 1u);
}

// Takes down everything that has to come back unchanged: the shapes, the links, the shape list of
// each link and the transform of each shape. It then dismantles, updates and compares by pointer.
TEST_F(PartitionHierarchyTest, DismantledPartitionBuildsBackFromItsFragmentsAndTree) {
    for (uint32_t kind : {0u, 2u}) {
        SCOPED_TRACE(kind);
        KxOaPartition* partition = Unlinked(kind);
        ASSERT_EQ(partition->BuildHierarchy(0, nullptr, nullptr), 1);
        const std::set<KxOcShape*> shapes = ShapeSet(partition->GetHierarchy());
        const auto tree = Tree(partition);
        std::vector<std::vector<KxOaCoreShape*>> listed;
        for (const auto& [link, node] : tree) {
            std::vector<KxOaCoreShape*> own;
            if (const KxOaGeometryLink* geometry = KxOaLinkAsGeometry(link))
                for (int32_t i = 0; i < geometry->shapes.GetLength(); ++i)
                    own.push_back(geometry->shapes.GetAt(i));
            // Links that are not geometry links add an empty list, which keeps listed[i] in step
            // with tree[i] for the comparison after the rebuild.
            listed.push_back(own);
        }
        std::vector<KxOaRunTransform*> transforms;
        // The transforms follow the order of the set. The check after the rebuild walks the same
        // set, so a running index is enough to pair them.
        for (KxOcShape* shape : shapes)
            transforms.push_back(static_cast<KxOaCoreShape*>(shape)->runTransform);

        // The first argument keeps the shapes as fragments, the second says that the fragments are
        // complete. A complete set can later be used as it is, without making shapes from the
        // pieces.
        partition->SyncHierarchy(1, 1);
        EXPECT_EQ(partition->GetHierarchy(), nullptr);
        EXPECT_EQ(partition->GetFirstLink(), nullptr);
        // All six shapes, three for each of the two occurrences, have moved from the hierarchy to
        // the fragment list.
        EXPECT_EQ(partition->Fragments().GetLength(), 6);
        EXPECT_TRUE(partition->AreFragmentsComplete());

        int32_t passes = 0;
        ASSERT_EQ(partition->BuildHierarchy(1, CountPasses, &passes), 1);
        // No pass ran: the shapes come from the fragments and the links from the tree that was set
        // aside, so the graph need not be walked for new ones.
        EXPECT_EQ(passes, 0);
        EXPECT_EQ(ShapeSet(partition->GetHierarchy()), shapes);
        EXPECT_EQ(Tree(partition), tree);
        for (size_t i = 0; i < tree.size(); ++i) {
            std::vector<KxOaCoreShape*> own;
            if (const KxOaGeometryLink* geometry = KxOaLinkAsGeometry(tree[i].first))
                for (int32_t k = 0; k < geometry->shapes.GetLength(); ++k)
                    own.push_back(geometry->shapes.GetAt(k));
            // Each occurrence must list the same shapes in the same order as before, not just the
            // same number of them.
            EXPECT_EQ(own, listed[i]);
        }
        size_t index = 0;
        for (KxOcShape* shape : shapes) {
            EXPECT_EQ(static_cast<KxOaCoreShape*>(shape)->runTransform, transforms[index++]);
            // Shapes do not stay pinned after going back into a hierarchy, in contrast to the
            // root.
            EXPECT_EQ(shape->flags & KxOcBaseTraversable::ePinned, 0u);
        }
        // The rebuild uses up both stores: the tree set aside is the partition's tree again and
        // the fragments belong to the hierarchy. Left in place, either would be used a second
        // time.
        EXPECT_EQ(partition->GetPendingRootLink(), nullptr);
        EXPECT_EQ(partition->Fragments().GetLength(), 0);
        KxOaBase::Release(m_held.back());
        m_held.pop_back();
    }
}

TEST_F(PartitionHierarchyTest, SyncIntoAttributesKeepsThePiecesOnTheGeometryNodes) {
    MakeModel();
    ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
    // The carrier of p3 loses its piece: p3's shapes come back in a new attribute.
    auto* emptied = static_cast<KxOaExGeometryAttribute*>(G->GetAttribute(0));
    // The attribute order on G decides which piece is lost, so the test stops here if index 0 is
    // not the carrier of p3.
    ASSERT_EQ(emptied->GetItem()->geometryRef, p3);
    // TakeItem hands the item over to the caller, so the test deletes it. The attribute stays on G
    // with no item.
    delete emptied->TakeItem();
    // The byte 7 is a mark for telling afterwards which attributes were left alone.
    for (int32_t i = 0; i < G->GetAttributeCount(); ++i) G->GetAttribute(i)->SetExtraByte(7);

    // With 0 as the first argument nothing is kept as a fragment: the shapes go back into
    // attributes, and both the hierarchy and the links disappear.
    P->SyncHierarchy(0, 0);
    EXPECT_EQ(P->GetHierarchy(), nullptr);
    EXPECT_EQ(P->GetFirstLink(), nullptr);
    EXPECT_EQ(G->GetFirstLink(), nullptr);
    EXPECT_EQ(P->GetPendingRootLink(), nullptr);
    EXPECT_EQ(P->Fragments().GetLength(), 0);
    // Both occurrences of p3 share the one new attribute.
    ASSERT_EQ(G->GetAttributeCount(), 4);
    std::vector<const KxOglGeomRef*> carried;
    for (int32_t i = 0; i < G->GetAttributeCount(); ++i) {
        auto* attribute = static_cast<KxOaExGeometryAttribute*>(G->GetAttribute(i));
        carried.push_back(attribute->GetItem() ? attribute->GetItem()->geometryRef : nullptr);
        // Only the emptied attribute still has the mark. The attributes that carry a piece read 0,
        // including the two that were marked with 7 before.
        EXPECT_EQ(attribute->GetExtraByte(), i == 0 ? 7 : 0);
    }
    // The emptied attribute keeps its place, p2 and p1 keep theirs, and p3 comes back at the end.
    // Two occurrences with three shapes each thus give three carriers, not six.
    EXPECT_EQ(carried, (std::vector<const KxOglGeomRef*>{nullptr, p2, p1, p3}));
    EXPECT_EQ(static_cast<KxOaExGeometryAttribute*>(G->GetAttribute(3))->GetItem()->primitiveCount, 12);
}

TEST_F(PartitionHierarchyTest, ChangedTransformMovesExactlyThatGroupsShapes) {
    MakeModel();
    ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
    KxOcTraversable* root = P->GetHierarchy();
    std::vector<KxOaCoreShape*> moved, kept;
    std::vector<KxLBox3f> movedBoxes, keptBoxes;
    // Both occurrences show the same node G, so the shapes under A2 are the control group: a
    // change at A1 must not touch them.
    for (KxOaGeometryLink* link : {OccurrenceUnder(A1), OccurrenceUnder(A2)})
        for (int32_t i = 0; i < link->shapes.GetLength(); ++i) {
            (link == OccurrenceUnder(A1) ? moved : kept).push_back(link->shapes.GetAt(i));
            (link == OccurrenceUnder(A1) ? movedBoxes : keptBoxes).push_back(BoxOf(link->shapes.GetAt(i)));
        }
    // A1 stood at x = 10, so moving it to 15 shifts its shapes by 5, the amount checked below.
    KxOaExTrans* further = Translation(15, 0, 0);
    // Without a dependents list the transform could not tell the partition of the change, and
    // NeedsHierarchyUpdate would stay false.
    further->EnableDependents(true);
    A1->ReplaceAttributeAt(0, further);
    EXPECT_TRUE(P->NeedsHierarchyUpdate());
    ASSERT_EQ(P->BuildHierarchy(1, nullptr, nullptr), 1);
    // An update moves shapes inside the existing hierarchy, so the root and every shape pointer
    // stay valid for whoever holds them.
    EXPECT_EQ(P->GetHierarchy(), root);
    EXPECT_EQ(ShapesOf(root).size(), 6u);
    for (size_t i = 0; i < moved.size(); ++i) {
        EXPECT_EQ(OccurrenceUnder(A1)->shapes.GetAt(int32_t(i)), moved[i]);
        scene_test::ExpectBox(BoxOf(moved[i]),
                              {movedBoxes[i].min.x + 5, movedBoxes[i].min.y, movedBoxes[i].min.z},
                              {movedBoxes[i].max.x + 5, movedBoxes[i].max.y, movedBoxes[i].max.z});
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(OccurrenceUnder(A2)->shapes.GetAt(int32_t(i)), kept[i]);
        scene_test::ExpectBox(BoxOf(kept[i]), keptBoxes[i].min, keptBoxes[i].max);
    }
    EXPECT_FALSE(P->NeedsHierarchyUpdate());
}

TEST_F(PartitionHierarchyTest, ProgressCountsAGeometryNodeOnceAndACancelLeavesNoHierarchy) {
    MakeModel();
    // Three occurrences of three pieces make nine shapes, but progress counts geometry nodes, and
    // G is the only one.
    P->AddChild(Group(Translation(0, 0, 10), S));  // G occurs three times
    KxTestRecordingProgress progress;
    ASSERT_EQ(P->UpdateHierarchy(0, &progress), 1);
    // One node made of one: done at the first step.
    ASSERT_GE(progress.fractions.size(), 2u);
    // With a single node the fraction has just two values: 0 of 1 before it and 1 of 1 from then
    // on. Counting occurrences would give thirds.
    EXPECT_EQ(progress.fractions[0], 0.0);
    for (size_t i = 1; i < progress.fractions.size(); ++i) EXPECT_EQ(progress.fractions[i], 1.0);
    EXPECT_EQ(ShapesOf(P->GetHierarchy()).size(), 9u);

    KxTestRecordingProgress cancelling;
    cancelling.cancelAt = 1;
    // The partition already has a complete hierarchy at this point. A cancelled rebuild does not
    // go back to it: hierarchy and links are both gone, and 0 is returned.
    EXPECT_EQ(P->UpdateHierarchy(0, &cancelling), 0);
    EXPECT_EQ(P->GetHierarchy(), nullptr);
    EXPECT_EQ(P->GetFirstLink(), nullptr);
    EXPECT_EQ(G->GetFirstLink(), nullptr);
}

// The boxes of the shapes listed by an occurrence, in list order.
std::vector<KxLBox3f> ListedBoxes(const KxOaGeometryLink* link) {
    // The boxes are copied out, so they still show the old placement after the shapes have moved.
    std::vector<KxLBox3f> boxes;
    for (int32_t i = 0; i < link->shapes.GetLength(); ++i) {
        KxLBox3f box;
        link->shapes.GetAt(i)->GetBounds(&box);
        boxes.push_back(box);
    }
    return boxes;
}

KxLBox3f Shifted(const KxLBox3f& box, KxLVec3f by) {
    return {{box.min.x + by.x, box.min.y + by.y, box.min.z + by.z},
            {box.max.x + by.x, box.max.y + by.y, box.max.z + by.z}};
}

// Pairs the boxes by index, so both lists must be in the same order; a shift of zero checks that
// nothing moved. A wrong count ends this helper early, but not the test that called it.
void ExpectShiftedBoxes(const std::vector<KxLBox3f>& now, const std::vector<KxLBox3f>& before, KxLVec3f by) {
    ASSERT_EQ(now.size(), before.size());
    for (size_t i = 0; i < now.size(); ++i) {
        const KxLBox3f expected = Shifted(before[i], by);
        scene_test::ExpectBox(now[i], expected.min, expected.max);
    }
}

KxLTransform3f Translated(double x, double y, double z) {
    KxLTransform3f transform;
    const KxLVec3f by = {x, y, z};
    // Translate writes into the default-constructed transform, which the tests also use as the
    // identity.
    KxLTransform3f::Translate(&transform, &by);
    return transform;
}

// Applies 3, 3 again, 5 and then the identity to a built partition. The boxes are compared with
// the first ones each time, which shows that a placement is absolute and does not add up.
TEST_F(PartitionHierarchyTest, AccumulateTransformMovesABuiltPartitionsShapesReplacingNone) {
    MakeModel();
    ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
    KxOcTraversable* root = P->GetHierarchy();
    const std::set<KxOcShape*> shapes = ShapeSet(root);
    const std::vector<KxLBox3f> under1 = ListedBoxes(OccurrenceUnder(A1));
    const std::vector<KxLBox3f> under2 = ListedBoxes(OccurrenceUnder(A2));

    const KxLTransform3f placement = Translated(3, 0, 0);
    // Returns 1 when the placement changed something and 0 when it was in force already.
    EXPECT_EQ(KxOaNode::AccumulateTransform(P, &placement, 0, P), 1);
    EXPECT_EQ(P->GetHierarchy(), root);
    EXPECT_EQ(ShapeSet(root), shapes);
    ExpectShiftedBoxes(ListedBoxes(OccurrenceUnder(A1)), under1, {3, 0, 0});
    ExpectShiftedBoxes(ListedBoxes(OccurrenceUnder(A2)), under2, {3, 0, 0});
    // No change is left pending: the shapes have moved and been committed within the call, so no
    // update is needed either.
    EXPECT_EQ(P->GetPlacementChange(), nullptr);
    EXPECT_FALSE(P->NeedsHierarchyUpdate());
    // The placement is the partition's transform attribute now, and it hears changes.
    auto* held = static_cast<KxOaTransform*>(P->FindAttribute(KxOaTransform::GetClassType()));
    ASSERT_NE(held, nullptr);
    // With a dependents list, later changes to this attribute reach the partition.
    EXPECT_NE(held->GetDependents(), nullptr);
    KxLTransform3f evaluated;
    EXPECT_EQ(KxOaTransform::GetTransform3f(held, &evaluated), 0);
    EXPECT_TRUE(KxLTransform3f::Near(&evaluated, const_cast<KxLTransform3f*>(&placement), 1e-12));

    // The same placement again changes nothing.
    EXPECT_EQ(KxOaNode::AccumulateTransform(P, &placement, 0, P), 0);
    EXPECT_EQ(P->FindAttribute(KxOaTransform::GetClassType()), held);
    // A further one moves by the difference and replaces the attribute; the identity removes it.
    const KxLTransform3f further = Translated(5, 0, 0);
    // The shapes stand at 3 and the new placement is 5, so they move by 2. Measured from the start
    // that is 5, not 8.
    EXPECT_EQ(KxOaNode::AccumulateTransform(P, &further, 0, P), 1);
    ExpectShiftedBoxes(ListedBoxes(OccurrenceUnder(A1)), under1, {5, 0, 0});
    // Still one attribute: the second placement took the place of the first instead of stacking on
    // it.
    EXPECT_EQ(P->GetAttributeCount(), 1);
    const KxLTransform3f identity;
    EXPECT_EQ(KxOaNode::AccumulateTransform(P, &identity, 0, P), 1);
    ExpectShiftedBoxes(ListedBoxes(OccurrenceUnder(A2)), under2, {0, 0, 0});
    EXPECT_EQ(P->GetAttributeCount(), 0);
    EXPECT_EQ(ShapeSet(root), shapes);
    KxLBox3f box;
    P->ComputeBoundingBox(false, &box);
    // A box whose minimum lies above its maximum stands for an empty one, so the result is made up
    // of the shapes' boxes alone.
    KxLBox3f expected = {{1, 1, 1}, {0, 0, 0}};
    for (const KxLBox3f& own : under1) KxLBox3fExtendByBox(&expected, &own);
    for (const KxLBox3f& own : under2) KxLBox3fExtendByBox(&expected, &own);
    scene_test::ExpectBox(box, expected.min, expected.max);
}

TEST_F(PartitionHierarchyTest, AccumulateTransformOnADismantledPartitionCommitsEveryFragment) {
    MakeModel();
    ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
    const std::vector<KxLBox3f> under1 = ListedBoxes(OccurrenceUnder(A1));
    P->SyncHierarchy(1, 1);
    // A copy of the list, to show afterwards that the same shapes are there in the same order. The
    // boxes in before can then be paired by index.
    std::vector<KxOaCoreShape*> fragments(P->Fragments().Begin(), P->Fragments().End());
    std::vector<KxLBox3f> before;
    for (KxOaCoreShape* fragment : fragments) before.push_back(BoxOf(fragment));

    const KxLTransform3f placement = Translated(0, 0, 7);
    EXPECT_EQ(KxOaNode::AccumulateTransform(P, &placement, 0, P), 1);
    EXPECT_EQ(P->GetHierarchy(), nullptr);
    ASSERT_EQ(std::vector<KxOaCoreShape*>(P->Fragments().Begin(), P->Fragments().End()), fragments);
    for (size_t i = 0; i < fragments.size(); ++i) {
        // There is no root to commit the fragments through, so each has to be committed on its
        // own. A dirty one would still give its old box.
        EXPECT_EQ(fragments[i]->GetDirtyWord(), 0u);
        const KxLBox3f expected = Shifted(before[i], {0, 0, 7});
        scene_test::ExpectBox(BoxOf(fragments[i]), expected.min, expected.max);
    }
    EXPECT_EQ(P->GetChangeWord(), 0u);
    // The placement is recorded as an attribute here too, although there is no hierarchy.
    EXPECT_NE(P->FindAttribute(KxOaTransform::GetClassType()), nullptr);

    // The build from the fragments keeps them where they went.
    ASSERT_EQ(P->BuildHierarchy(1, nullptr, nullptr), 1);
    EXPECT_EQ(ShapesOf(P->GetHierarchy()).size(), fragments.size());
    // The placement must not be applied twice: the fragments have moved by 7 already, and the
    // rebuild leaves them at 7, not 14.
    ExpectShiftedBoxes(ListedBoxes(OccurrenceUnder(A1)), under1, {0, 0, 7});
}

TEST_F(PartitionHierarchyTest, BoundingBoxLeavesHiddenShapesOutWithAndWithoutAHierarchy) {
    MakeModel();
    // Hidden shapes are still built and listed; only the bounding box leaves them out on request.
    A2->SetExtraBits(true, KxOaNode::kHiddenBit);
    ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
    KxLBox3f visible = {{1, 1, 1}, {0, 0, 0}};
    KxLBox3f all = visible;
    for (const KxLBox3f& own : ListedBoxes(OccurrenceUnder(A1))) {
        KxLBox3fExtendByBox(&visible, &own);
        KxLBox3fExtendByBox(&all, &own);
    }
    for (const KxLBox3f& own : ListedBoxes(OccurrenceUnder(A2))) KxLBox3fExtendByBox(&all, &own);
    // If both boxes were equal, the checks below would pass even if the flag did nothing.
    ASSERT_GT(all.max.y, visible.max.y);  // the hidden occurrence reaches further

    for (bool dismantled : {false, true}) {
        SCOPED_TRACE(dismantled);
        // The rounds share one partition, so the order counts: the first reads the box from the
        // hierarchy, the second from the fragments.
        if (dismantled) P->SyncHierarchy(1, 1);
        EXPECT_EQ(P->GetHierarchy() == nullptr, dismantled);
        KxLBox3f box;
        // True leaves hidden shapes out, false takes them in.
        P->ComputeBoundingBox(true, &box);
        scene_test::ExpectBox(box, visible.min, visible.max);
        P->ComputeBoundingBox(false, &box);
        scene_test::ExpectBox(box, all.min, all.max);
    }
}

TEST_F(PartitionHierarchyTest, IncrementalBuildsAddANewNodesShapesAndKeepTheOthers) {
    // A built partition hears of a node added anywhere; a dismantled one, whose nodes have no
    // links to tell it, of a node added to itself.
    struct Case {
        bool dismantled;
        bool underA1;
        KxLBox3f box;
    };
    // A1 stands at x = 10, so a piece from 0 to 2 comes out at 10 to 12 there. Directly under the
    // partition it keeps its own coordinates.
    for (const Case& c :
         {Case{false, true, {{10, 0, 0}, {12, 2, 2}}}, Case{true, false, {{0, 0, 0}, {2, 2, 2}}}}) {
        SCOPED_TRACE(c.dismantled);
        MakeModel();
        ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
        KxOcTraversable* root = P->GetHierarchy();
        const std::set<KxOcShape*> before = ShapeSet(root);
        if (c.dismantled) P->SyncHierarchy(1, 1);
        auto* added = new KxOaExGeometry;
        SetPieces(added, {Reference({0, 0, 0}, {2, 2, 2})});
        KxOaGroup* parent = c.underA1 ? static_cast<KxOaGroup*>(A1) : P;
        parent->AddChild(added);
        // This word is how the next update knows that there is something to add, so it must be set
        // even while the partition has no hierarchy.
        EXPECT_NE(P->GetChangeWord(), 0u);

        ASSERT_EQ(P->BuildHierarchy(1, nullptr, nullptr), 1);
        // Only a built partition has a root to keep; the dismantled one gave up its root and gets
        // a new one.
        if (!c.dismantled) {
            EXPECT_EQ(P->GetHierarchy(), root);
        }
        std::set<KxOcShape*> after = ShapeSet(P->GetHierarchy());
        ASSERT_EQ(after.size(), before.size() + 1);
        for (KxOcShape* shape : before) EXPECT_EQ(after.count(shape), 1u);
        // The new node occurs once, last under its parent, with its shape placed there.
        ASSERT_NE(added->GetFirstLink(), nullptr);
        // No further instance follows, so the node was linked once even though the tree was
        // extended and not built anew.
        EXPECT_EQ(added->GetFirstLink()->nextInstance, nullptr);
        EXPECT_EQ(added->GetFirstLink()->parent->node, parent);
        EXPECT_EQ(scene_test::ChildNodes(parent->GetFirstLink()).back(), added);
        const KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(added->GetFirstLink());
        ASSERT_EQ(occurrence->shapes.GetLength(), 1);
        EXPECT_EQ(after.count(occurrence->shapes.GetAt(0)), 1u);
        scene_test::ExpectBox(BoxOf(occurrence->shapes.GetAt(0)), c.box.min, c.box.max);
        EXPECT_FALSE(P->NeedsHierarchyUpdate());
        KxOaBase::Release(m_held.back());
        m_held.pop_back();
    }
}

TEST_F(PartitionHierarchyTest, SetKindRebuildsFromTheFragmentsInTheNewKind) {
    MakeModel();
    ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
    // The model starts out dynamic, so the change to kind 0 below really changes the type of the
    // root.
    ASSERT_NE(dynamic_cast<KxOcDynamicGroup*>(P->GetHierarchy()), nullptr);
    const std::set<KxOcShape*> shapes = ShapeSet(P->GetHierarchy());
    const auto tree = Tree(P);
    int32_t passes = 0;
    P->SetKind(0, nullptr);
    EXPECT_EQ(P->GetKind(), 0u);
    ASSERT_NE(P->GetHierarchy(), nullptr);
    EXPECT_EQ(dynamic_cast<KxOcDynamicGroup*>(P->GetHierarchy()), nullptr);
    // Only the grouping above the shapes is made anew. The shapes and links are the old objects,
    // as when a dismantled partition is built back.
    EXPECT_EQ(ShapeSet(P->GetHierarchy()), shapes);
    EXPECT_EQ(Tree(P), tree);
    // The same kind again is no change at all.
    KxOcTraversable* root = P->GetHierarchy();
    // The early return matters to callers that hold the root: a rebuild in the same kind would
    // replace it.
    P->SetKind(0, nullptr);
    EXPECT_EQ(P->GetHierarchy(), root);
    EXPECT_EQ(passes, 0);

    // Under an ordinary node the partition is another's to build: nothing changes.
    KxOaPartition* inner = Hold(new KxOaPartition(0));
    inner->AddChild(new KxOaExGeometry);
    KxOaPartition* outer = Hold(new KxOaPartition(0));
    outer->AddChild(Group(nullptr, inner));
    // Only the links are built, which gives inner an occurrence below an ordinary group without
    // building a hierarchy.
    outer->BuildInstanceLinks(nullptr, outer, false);
    inner->SetKind(2, nullptr);
    // The kind itself stays as it was too, so the refusal is complete and leaves no half-made
    // change.
    EXPECT_EQ(inner->GetKind(), 0u);
    EXPECT_EQ(inner->GetHierarchy(), nullptr);
}

TEST_F(PartitionHierarchyTest, ShapePlacementsAreRecomputedAtOnceOrMarkedForTheNextCommit) {
    for (bool markOnly : {false, true}) {
        SCOPED_TRACE(markOnly);
        MakeModel();
        ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
        const std::vector<KxLBox3f> under1 = ListedBoxes(OccurrenceUnder(A1));
        const std::vector<KxLBox3f> under2 = ListedBoxes(OccurrenceUnder(A2));
        // A transform attribute without a dependents list changes without telling anybody.
        A1->ReplaceAttributeAt(0, Translation(15, 0, 0));
        EXPECT_FALSE(P->NeedsHierarchyUpdate());
        // Takes the place of the notice that the attribute could not send. In mark-only mode the
        // shapes are flagged and keep their old boxes until the next update.
        P->UpdateShapePlacements(A1, markOnly);
        EXPECT_TRUE(P->NeedsHierarchyUpdate());
        // Moving from 10 to 15 shows as 5 at once, or as 0 while the shapes are only marked.
        ExpectShiftedBoxes(ListedBoxes(OccurrenceUnder(A1)), under1, {markOnly ? 0.0 : 5.0, 0, 0});
        ASSERT_EQ(P->UpdateHierarchy(1, nullptr), 1);
        // Both ways end at 5. The shapes recomputed at once are not moved again by the update.
        ExpectShiftedBoxes(ListedBoxes(OccurrenceUnder(A1)), under1, {5, 0, 0});
        ExpectShiftedBoxes(ListedBoxes(OccurrenceUnder(A2)), under2, {0, 0, 0});
        KxLBox3f box;
        P->ComputeBoundingBox(false, &box);
        // The union takes the new boxes under A1 and the old ones under A2, so the partition's own
        // bounds must have followed the move.
        KxLBox3f expected = {{1, 1, 1}, {0, 0, 0}};
        for (const KxLBox3f& own : ListedBoxes(OccurrenceUnder(A1))) KxLBox3fExtendByBox(&expected, &own);
        for (const KxLBox3f& own : under2) KxLBox3fExtendByBox(&expected, &own);
        scene_test::ExpectBox(box, expected.min, expected.max);
        KxOaBase::Release(m_held.back());
        m_held.pop_back();
    }
}

TEST_F(PartitionHierarchyTest, NestedPartitionHandsItsFragmentsToTheEnclosingBuild) {
    // Complete fragments go over themselves with the kept tree; incomplete ones stay the nested
    // partition's, and copies of them go to the enclosing tree.
    for (int32_t complete : {1, 0}) {
        SCOPED_TRACE(complete);
        MakeModel();
        ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
        // An override marks the shapes themselves: new shapes never carry one.
        auto* marker = new KxOglAppearance;
        // The test keeps its own reference, so the appearance outlives the shapes that use it. It
        // is given back at the end of the round.
        marker->AddRef();
        const std::vector<KxOcShape*> own = ShapesOf(P->GetHierarchy());
        // Works as a label: a shape that went over itself still has a saved appearance afterwards,
        // while a copy has none.
        for (KxOcShape* shape : own) static_cast<KxOaCoreShape*>(shape)->SetOverrideAppearance(marker);
        const std::vector<KxLBox3f> under1 = ListedBoxes(OccurrenceUnder(A1));
        P->SyncHierarchy(1, complete);
        KxOaPartition* outer = Hold(new KxOaPartition(0));
        outer->AddChild(Group(Translation(0, 0, 50), P));
        // As a reader assembles the graph: the partition arrives without change bits.
        P->ClearFlags();
        ASSERT_EQ(outer->BuildHierarchy(1, nullptr, nullptr), 1);

        const std::vector<KxOcShape*> emitted = ShapesOf(outer->GetHierarchy());
        ASSERT_EQ(emitted.size(), own.size());
        for (KxOcShape* shape : emitted) {
            EXPECT_EQ(static_cast<KxOaCoreShape*>(shape)->savedAppearance != nullptr, complete == 1);
            EXPECT_EQ(shape->flags & KxOcBaseTraversable::ePinned, 0u);
        }
        // Complete fragments are handed over and leave nothing behind; incomplete ones all stay,
        // as does the tree that was set aside for them.
        EXPECT_EQ(P->Fragments().GetLength(), complete ? 0 : 6);
        EXPECT_EQ(P->GetPendingRootLink() == nullptr, complete == 1);
        // Listed by the occurrences of the enclosing tree and placed by its group.
        const KxOaGeometryLink* occurrence = OccurrenceUnder(A1);
        ASSERT_NE(occurrence, nullptr);
        // Whichever way the shapes came, the links of G now lead up to the enclosing partition,
        // not to the nested one.
        EXPECT_EQ(KxOaLinkGetTopPartition(G->GetFirstLink()), outer);
        const std::set<KxOcShape*> emittedSet(emitted.begin(), emitted.end());
        ASSERT_EQ(occurrence->shapes.GetLength(), 3);
        for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i)
            EXPECT_EQ(emittedSet.count(occurrence->shapes.GetAt(i)), 1u);
        // The two ways may list the shapes in different orders, so both lists are sorted by
        // minimum corner before they are compared pair by pair.
        const auto byMinimum = [](const KxLBox3f& a, const KxLBox3f& b) {
            return std::make_tuple(a.min.x, a.min.y, a.min.z) < std::make_tuple(b.min.x, b.min.y, b.min.z);
        };
        std::vector<KxLBox3f> placed = ListedBoxes(occurrence);
        std::sort(placed.begin(), placed.end(), byMinimum);
        std::vector<KxLBox3f> expected = under1;
        std::sort(expected.begin(), expected.end(), byMinimum);
        ExpectShiftedBoxes(placed, expected, {0, 0, 50});
        // Two partitions were held this round, so two entries go, the enclosing one first.
        KxOaBase::Release(m_held.back());
        m_held.pop_back();
        KxOaBase::Release(m_held.back());
        m_held.pop_back();
        KxOglNode::Release(marker);
    }
}

// The tests vary only the first byte, so GUIDs made from 'A' to 'E' sort in the order of their
// letters.
KxUGuid GuidStartingWith(uint8_t first) {
    const uint8_t bytes[16] = {first, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    KxUGuid guid;
    guid.FromBytes(bytes);
    return guid;
}

KxOaGuidAttribute* GuidAttribute(uint8_t first) {
    auto* attribute = new KxOaGuidAttribute;
    attribute->SetGuid(GuidStartingWith(first));
    return attribute;
}

TEST_F(PartitionHierarchyTest, GuidStoreOfANestingPartitionIsOneSortedStoreOfEveryNode) {
    // outer (E) holds gOuter (C) twice, directly and in group (A), which holds nested, whose own
    // store {B, D} names nested (D) and gNested (B); gPlain has no GUID, only an index that names
    // nothing.
    auto* gOuter = new KxOaExGeometry;
    gOuter->AddAttribute(GuidAttribute('C'));
    auto* gNested = new KxOaExGeometry;
    auto* gPlain = new KxOaExGeometry;
    auto* nested = new KxOaPartition(0);
    nested->AddChild(gNested);
    nested->AddChild(gPlain);
    auto* nestedStore = new KxOaGuidStore;
    nestedStore->Add(GuidStartingWith('B'));
    nestedStore->Add(GuidStartingWith('D'));
    nestedStore->AddRef();  // the test's, to see the partition let go of its own
    nested->SetGuidStore(nestedStore);
    // Store indices start at 1, so 2 names the second entry, D, and the index 1 set below names B.
    nested->SetStoreIndex(2);
    gNested->SetStoreIndex(1);
    gPlain->SetStoreIndex(7);  // beyond the nested store: names nothing
    auto* group = Group(GuidAttribute('A'), nested);
    group->AddChild(gOuter);
    KxOaPartition* outer = Hold(new KxOaPartition(0));
    outer->AddAttribute(GuidAttribute('E'));
    outer->AddChild(gOuter);
    outer->AddChild(group);

    // Gathers the GUIDs from attributes (A, C, E) and from the nested store (B, D), sorts them and
    // gives every node its new index.
    ASSERT_EQ(outer->BuildHierarchy(0, nullptr, nullptr), 1);
    const KxOaGuidStore* store = outer->GetGuidStore();
    ASSERT_NE(store, nullptr);
    // Five entries, although gOuter occurs twice: a GUID goes in once for its node, not once for
    // each occurrence.
    ASSERT_EQ(store->GetCount(), 5u);
    for (uint32_t i = 1; i <= 5; ++i)
        EXPECT_TRUE(store->GetByIndex(i)->Equals(GuidStartingWith(uint8_t('A' + i - 1))));
    struct Indexed {
        KxOaNode* node;
        uint32_t index;
    };
    // The old indices are not carried over: nested goes from 2 to 4 and gNested from 1 to 2, since
    // the entries of both sources are now sorted together.
    for (const Indexed& c : {Indexed{group, 1}, Indexed{gNested, 2}, Indexed{gOuter, 3}, Indexed{nested, 4},
                             Indexed{outer, 5}}) {
        EXPECT_EQ(c.node->GetStoreIndex(), c.index);
        // The attribute is taken off once the store holds the GUID, and GetGuid finds it through
        // the index instead.
        EXPECT_EQ(c.node->FindAttribute(KxOaGuidAttribute::GetClassType()), nullptr);
        ASSERT_NE(c.node->GetGuid(), nullptr);
        EXPECT_TRUE(c.node->GetGuid()->Equals(GuidStartingWith(uint8_t('A' + c.index - 1))));
    }
    // An index that named nothing is set to 0. Kept as 7, it could name an unrelated entry once a
    // store had grown to that size.
    EXPECT_EQ(gPlain->GetStoreIndex(), 0u);
    EXPECT_EQ(gPlain->GetGuid(), nullptr);
    EXPECT_EQ(nested->GetGuidStore(), nullptr);
    // Only the test's reference is left, so the nested partition has released its own.
    EXPECT_EQ(nestedStore->GetReferences(), 1u);
    nestedStore->Release();

    // A later build keeps the store; a partition that wants none gets none and keeps its GUIDs.
    ASSERT_EQ(outer->BuildHierarchy(0, nullptr, nullptr), 1);
    EXPECT_EQ(outer->GetGuidStore(), store);
    auto* plain = new KxOaExGeometry;
    plain->AddAttribute(GuidAttribute('C'));
    KxOaPartition* unwanted = Hold(new KxOaPartition(0));
    unwanted->SetGuidStoreWanted(false);
    unwanted->AddChild(plain);
    ASSERT_EQ(unwanted->BuildHierarchy(0, nullptr, nullptr), 1);
    EXPECT_EQ(unwanted->GetGuidStore(), nullptr);
    EXPECT_NE(plain->FindAttribute(KxOaGuidAttribute::GetClassType()), nullptr);
}

class PartitionHierarchyContainerTest : public PartitionHierarchyTest {
protected:
    // The new partition is not put on the held list, so the caller has to add it to a parent or
    // hold it.
    KxOaPartition* Child(KxLVec3f low, KxLVec3f high) {
        auto* node = new KxOaExGeometry;
        SetPieces(node, {Reference(low, high)});
        auto* child = new KxOaPartition(0);
        child->AddChild(node);
        return child;
    }
    KxOaPartition* Container(KxOaPartition* a, KxOaPartition* b) {
        KxOaPartition* container = Hold(new KxOaPartition(KxOaPartition::kContainer));
        container->AddChild(a);
        container->AddChild(b);
        return container;
    }
};

TEST_F(PartitionHierarchyContainerTest, ContainerDelegatesToItsChildrensHierarchies) {
    KxOaPartition* a = Child({0, 0, 0}, {1, 1, 1});
    KxOaPartition* b = Child({5, 5, 5}, {6, 6, 6});
    KxOaPartition* container = Container(a, b);
    std::vector<uint32_t> heard;
    auto* sensor = Hold(new KxOaSensor);
    sensor->callback = CountSensorCall;
    sensor->context = &heard;
    // Attached before the build, so the check that nothing was heard covers the whole build.
    sensor->Attach(container);

    ASSERT_EQ(container->BuildHierarchy(0, nullptr, nullptr), 1);
    EXPECT_TRUE(heard.empty());  // the children's notices came during the build
    auto* delegate = dynamic_cast<KxOaDelegateTraversable*>(container->GetHierarchy());
    ASSERT_NE(delegate, nullptr);
    ASSERT_EQ(delegate->childCount, 2);
    // The slots hold the children's own roots in child order, not copies, so a change inside a
    // child is seen through the container straight away.
    EXPECT_EQ(delegate->children[0], a->GetHierarchy());
    EXPECT_EQ(delegate->children[1], b->GetHierarchy());
    // The union of 0 to 1 and 5 to 6 on each axis.
    scene_test::ExpectBox(delegate->bounds, {0, 0, 0}, {6, 6, 6});
    EXPECT_EQ(container->GetChangeWord(), 0u);
    KxOaInstanceLink* root = container->GetFirstLink();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parent, nullptr);
    // The tree is joined in the same way: the children's root links hang below the container's
    // root link and stay the children's first links.
    EXPECT_EQ(scene_test::ChildLinks(root),
              (std::vector<KxOaInstanceLink*>{a->GetFirstLink(), b->GetFirstLink()}));
    EXPECT_EQ(a->GetFirstLink()->parent, root);
    // A child of a container can still be updated on its own, whereas one below an ordinary group
    // is refused.
    EXPECT_EQ(a->UpdateHierarchy(1, nullptr), 1);

    // After the build the hierarchy's change notices reach the sensors, shifted by a byte.
    ShapesOf(a->GetHierarchy())[0]->MarkDirty(0x100);
    EXPECT_EQ(heard, (std::vector<uint32_t>{0x1}));
}

// A document's scene of several models under a root gets more models one at a time, each built
// and kept aside on its own first, the scene frozen and its tree kept aside meanwhile; the models
// then outlive the scene, and everything goes without stale links.
TEST_F(PartitionHierarchyContainerTest, ModelsAddedOneAtATimeUnderAFrozenContainerLeaveNoStaleLinks) {
    // Gives a model that was built once and then dismantled, so a container's update can build it
    // back from complete fragments.
    const auto loaded = [this](float x) {
        KxOaPartition* model = Hold(Child({x, 0, 0}, {x + 1, 1, 1}));
        model->UpdateHierarchy(1, nullptr);
        model->SyncHierarchy(1, 1);
        return model;
    };
    KxOaPartition* root = Hold(new KxOaPartition(KxOaPartition::kContainer));
    auto* scene = new KxOaPartition(KxOaPartition::kContainer);
    // The scene is not on the held list. This reference belongs to the test and lasts until the
    // final release, so the scene survives being removed from the root.
    scene->AddRef();
    scene->AddChild(loaded(0));
    scene->AddChild(loaded(1));
    root->AddChild(scene);
    ASSERT_EQ(root->UpdateHierarchy(1, nullptr), 1);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A second reference for the time of the load, given back once the model is finished.
        scene->AddRef();
        // The block comes before the dismantling, so no update can build the scene again while its
        // tree is set aside.
        scene->SetBuildBlocked(1);
        scene->SyncHierarchy(1, 1);
        KxOaPartition* model = loaded(float(i));
        scene->AddChild(model);
        // The loaded scene is built all the same, and frozen again until the models are done.
        scene->SetBuildBlocked(0);
        EXPECT_EQ(root->UpdateHierarchy(1, nullptr), 1);
        scene->SetBuildBlocked(1);
        model->FinishLoad();
        scene->SetBuildBlocked(0);
        KxOaBase::Release(scene);
        EXPECT_EQ(root->UpdateHierarchy(1, nullptr), 1);
        // Two models were there at the start and this round's is number i + 1, so 3 + i.
        ASSERT_EQ(scene->GetChildCount(), 3 + i);
        for (int32_t c = 0; c < scene->GetChildCount(); ++c) {
            auto* child = static_cast<KxOaPartition*>(scene->GetChild(c));
            ASSERT_NE(child->GetFirstLink(), nullptr);
            // Checks every model and not just the new one: a link to a scene root from an earlier
            // round would show here as a wrong parent.
            EXPECT_EQ(child->GetFirstLink()->parent, scene->GetFirstLink());
        }
    }
    // The document's reset: the scene goes first, the models after it.
    root->InvalidateHierarchy();
    root->RemoveAllChildren();
    KxOaBase::Release(scene);
}

TEST_F(PartitionHierarchyContainerTest, ChildDiscardingItsHierarchyLeavesTheDelegateWithoutIt) {
    KxOaPartition* a = Child({0, 0, 0}, {1, 1, 1});
    KxOaPartition* b = Child({5, 5, 5}, {6, 6, 6});
    KxOaPartition* container = Container(a, b);
    ASSERT_EQ(container->BuildHierarchy(0, nullptr, nullptr), 1);
    auto* delegate = dynamic_cast<KxOaDelegateTraversable*>(container->GetHierarchy());
    ASSERT_NE(delegate, nullptr);
    a->DiscardHierarchy();
    // The slot is closed up and not left null, so the hierarchy of b moves from index 1 to index
    // 0.
    ASSERT_EQ(delegate->childCount, 1);
    EXPECT_EQ(delegate->children[0], b->GetHierarchy());
    KxLBox3f box;
    container->ComputeBoundingBox(true, &box);
    // The bounds shrink to b alone, so the delegate's old box from 0 to 6 is not used any more.
    scene_test::ExpectBox(box, {5, 5, 5}, {6, 6, 6});
}

// A child whose links were taken away while its hierarchy stayed joins the container's hierarchy
// but not its tree.
TEST_F(PartitionHierarchyContainerTest, ContainerBuildSkipsTheTreeOfAChildWithoutLinks) {
    KxOaPartition* a = Child({0, 0, 0}, {1, 1, 1});
    KxOaPartition* b = Child({5, 5, 5}, {6, 6, 6});
    KxOaPartition* container = Container(a, b);
    ASSERT_EQ(a->BuildHierarchy(0, nullptr, nullptr), 1);
    KxOaInstanceLink* kept = a->GetFirstLink();
    // Takes away only the links; the hierarchy of a stays and can still be delegated to.
    a->SetFirstLink(nullptr);
    ASSERT_EQ(container->BuildHierarchy(1, nullptr, nullptr), 1);
    EXPECT_EQ(scene_test::ChildLinks(container->GetFirstLink()),
              (std::vector<KxOaInstanceLink*>{b->GetFirstLink()}));
    // The container lets go first, then a gets its link back. The tree thus has an owner again
    // when the partitions are released.
    container->InvalidateHierarchy();
    a->SetFirstLink(kept);
}

TEST_F(PartitionHierarchyContainerTest, ContainerWhoseSecondChildFailsHasNoHierarchy) {
    KxOaPartition* a = Child({0, 0, 0}, {1, 1, 1});
    KxOaPartition* b = Child({5, 5, 5}, {6, 6, 6});
    KxOaPartition* container = Container(a, b);
    // A blocked partition refuses to build, which makes the second child fail after the first has
    // been built.
    b->SetBuildBlocked(1);
    EXPECT_EQ(container->BuildHierarchy(0, nullptr, nullptr), 0);
    EXPECT_EQ(container->GetHierarchy(), nullptr);
    // The failure costs only the container its hierarchy. The child that was built before it keeps
    // its own, ready for the next try.
    ASSERT_NE(a->GetHierarchy(), nullptr);
    EXPECT_EQ(a->GetHierarchy()->GetParentCount(), 1);  // only its sensor: the delegate let go
    EXPECT_EQ(ShapesOf(a->GetHierarchy()).size(), 1u);
    EXPECT_EQ(b->GetHierarchy(), nullptr);
}

TEST_F(PartitionHierarchyContainerTest, RefusedBuildsAndPartitionsUnderOrdinaryNodes) {
    KxOaPartition* container = Container(Child({0, 0, 0}, {1, 1, 1}), Child({1, 1, 1}, {2, 2, 2}));
    // A transform on the container itself makes it refuse, even though both children could be
    // built.
    container->AddAttribute(Translation(1, 0, 0));
    EXPECT_EQ(container->BuildHierarchy(0, nullptr, nullptr), 0);
    EXPECT_EQ(container->GetHierarchy(), nullptr);

    KxOaPartition* inner = Child({0, 0, 0}, {1, 1, 1});
    KxOaPartition* outer = Hold(new KxOaPartition(0));
    outer->AddChild(Group(nullptr, inner));
    outer->BuildInstanceLinks(nullptr, outer, false);
    // The partition occurs below an ordinary group, so its shapes belong to the build of outer.
    // Even an update asked for directly returns 0.
    EXPECT_EQ(inner->UpdateHierarchy(1, nullptr), 0);
    EXPECT_EQ(inner->GetHierarchy(), nullptr);

    outer->SetBuildBlocked(1);
    EXPECT_EQ(outer->BuildHierarchy(0, nullptr, nullptr), 0);
}

TEST_F(PartitionHierarchyTest, SettingTheSameHierarchyAgainChangesNothing) {
    MakeModel();
    ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
    KxOcTraversable* root = P->GetHierarchy();
    // Letting go of the old root before taking the new one could delete it here, as they are the
    // same object.
    P->SetHierarchy(root);
    ASSERT_EQ(P->GetHierarchy(), root);
    // Still one parent: the sensor was not attached a second time.
    EXPECT_EQ(root->GetParentCount(), 1);
    EXPECT_TRUE(HasParent(root, P->GetTravSensor()));
    EXPECT_EQ(ShapesOf(root).size(), 6u);
}

TEST_F(PartitionHierarchyTest, CloneAllBringsTheHierarchyUpToDateFirst) {
    MakeModel();
    // The partition has not been built before this call, so the hierarchy found afterwards was
    // made by it.
    P->CloneAll();
    ASSERT_NE(P->GetHierarchy(), nullptr);
    EXPECT_EQ(ShapesOf(P->GetHierarchy()).size(), 6u);
}

}  // namespace partition_hierarchy_test
