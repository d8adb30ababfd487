#include "scene/partition_hierarchy.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <set>
#include <vector>

#include "scene/graph_testing.h"
#include "scene/partition_testing.h"
#include "scene/sensor.h"
#include "testing/recording_progress.h"

namespace partition_hierarchy_test {

using scene_test::GraphPassTest;
using scene_test::PreOrder;

// Counts the graph passes of a build: every pass reports a count of 0 when it starts.
bool CountPasses(int32_t count, void* data) {
    if (count == 0) ++*static_cast<int32_t*>(data);
    return true;
}

void CountSensorCall(KxOaSensor*, uint32_t flags, void* context) {
    static_cast<std::vector<uint32_t>*>(context)->push_back(flags);
}

class PartitionHierarchyTest : public GraphPassTest {
protected:
    static std::vector<KxOcShape*> ShapesOf(KxOcTraversable* hierarchy) {
        scene_test::ShapeCounter counter;
        hierarchy->Accept(&counter, 0, nullptr);
        return counter.shapes;
    }
    static std::set<KxOcShape*> ShapeSet(KxOcTraversable* hierarchy) {
        const std::vector<KxOcShape*> shapes = ShapesOf(hierarchy);
        return {shapes.begin(), shapes.end()};
    }
    // The nodes of the tree in pre-order, with the links themselves.
    static std::vector<std::pair<KxOaInstanceLink*, KxOaNode*>> Tree(KxOaPartition* partition) {
        std::vector<std::pair<KxOaInstanceLink*, KxOaNode*>> tree;
        for (KxOaInstanceLink* link : PreOrder(partition->GetFirstLink())) tree.emplace_back(link, link->node);
        return tree;
    }
    static bool HasParent(const KxOcBaseTraversable* node, const KxOcTraversable* parent) {
        for (int32_t i = 0; i < node->GetParentCount(); ++i)
            if (node->GetParentAt(i) == parent) return true;
        return false;
    }
    KxOaPartition* Unlinked(uint32_t kind) {
        MakeModel();
        P->SetKind(kind);
        P->InvalidateHierarchy();
        return P;
    }
};

TEST_F(PartitionHierarchyTest, FullBuildMakesEveryShapeOfEveryOccurrenceUnderAPinnedSensedRoot) {
    struct Case {
        uint32_t kind;
        bool dynamic;
    };
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.kind);
        KxOaPartition* partition = Unlinked(c.kind);
        ASSERT_EQ(partition->BuildHierarchy(0, nullptr, nullptr), 1);
        KxOcTraversable* root = partition->GetHierarchy();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(dynamic_cast<KxOcDynamicGroup*>(root) != nullptr, c.dynamic);
        EXPECT_NE(root->flags & KxOcBaseTraversable::ePinned, 0u);
        EXPECT_EQ(root->GetDirtyWord(), 0u);
        EXPECT_TRUE(HasParent(root, partition->GetTravSensor()));
        // Three pieces at each of the two occurrences of G, each listed by its occurrence.
        EXPECT_EQ(ShapesOf(root).size(), 6u);
        EXPECT_EQ(OccurrenceUnder(A1)->shapes.GetLength(), 3);
        EXPECT_EQ(OccurrenceUnder(A2)->shapes.GetLength(), 3);
        EXPECT_EQ(partition->GetChangeWord(), 0u);
        EXPECT_FALSE(partition->NeedsHierarchyUpdate());
        KxOaBase::Release(m_held.back());
        m_held.pop_back();
    }
}

TEST_F(PartitionHierarchyTest, UpdateOfAnUnchangedBuildKeepsTheRootAndRunsNoPass) {
    MakeModel();
    ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
    KxOcTraversable* root = P->GetHierarchy();
    int32_t passes = 0;
    EXPECT_EQ(P->BuildHierarchy(1, CountPasses, &passes), 1);
    EXPECT_EQ(P->GetHierarchy(), root);
    EXPECT_EQ(passes, 0);
    // A rebuild from scratch runs its pass and makes a new root.
    EXPECT_EQ(P->BuildHierarchy(0, CountPasses, &passes), 1);
    EXPECT_EQ(passes, 1);
}

TEST_F(PartitionHierarchyTest, EmptyModelGetsAnEmptyGroupOfTheLargestWeight) {
    KxOaPartition* partition = Hold(new KxOaPartition(0));
    ASSERT_EQ(partition->BuildHierarchy(0, nullptr, nullptr), 1);
    auto* root = dynamic_cast<KxOcStaticGroup*>(partition->GetHierarchy());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->childCount, 0);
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
    EXPECT_FALSE(root->IsLeafLevel());
    ASSERT_EQ(root->childCount, 1);
    EXPECT_TRUE(root->children[0]->IsLeafLevel());
    EXPECT_EQ(ShapesOf(root).size(), 1u);
}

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
                for (int32_t i = 0; i < geometry->shapes.GetLength(); ++i) own.push_back(geometry->shapes.GetAt(i));
            listed.push_back(own);
        }
        std::vector<KxOaRunTransform*> transforms;
        for (KxOcShape* shape : shapes) transforms.push_back(static_cast<KxOaCoreShape*>(shape)->runTransform);

        partition->SyncHierarchy(1, 1);
        EXPECT_EQ(partition->GetHierarchy(), nullptr);
        EXPECT_EQ(partition->GetFirstLink(), nullptr);
        EXPECT_EQ(partition->Fragments().GetLength(), 6);
        EXPECT_TRUE(partition->AreFragmentsComplete());

        int32_t passes = 0;
        ASSERT_EQ(partition->BuildHierarchy(1, CountPasses, &passes), 1);
        EXPECT_EQ(passes, 0);
        EXPECT_EQ(ShapeSet(partition->GetHierarchy()), shapes);
        EXPECT_EQ(Tree(partition), tree);
        for (size_t i = 0; i < tree.size(); ++i) {
            std::vector<KxOaCoreShape*> own;
            if (const KxOaGeometryLink* geometry = KxOaLinkAsGeometry(tree[i].first))
                for (int32_t k = 0; k < geometry->shapes.GetLength(); ++k) own.push_back(geometry->shapes.GetAt(k));
            EXPECT_EQ(own, listed[i]);
        }
        size_t index = 0;
        for (KxOcShape* shape : shapes) {
            EXPECT_EQ(static_cast<KxOaCoreShape*>(shape)->runTransform, transforms[index++]);
            EXPECT_EQ(shape->flags & KxOcBaseTraversable::ePinned, 0u);
        }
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
    ASSERT_EQ(emptied->GetItem()->geometryRef, p3);
    delete emptied->TakeItem();
    for (int32_t i = 0; i < G->GetAttributeCount(); ++i) G->GetAttribute(i)->SetExtraByte(7);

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
        EXPECT_EQ(attribute->GetExtraByte(), i == 0 ? 7 : 0);
    }
    EXPECT_EQ(carried, (std::vector<const KxOglGeomRef*>{nullptr, p2, p1, p3}));
    EXPECT_EQ(static_cast<KxOaExGeometryAttribute*>(G->GetAttribute(3))->GetItem()->primitiveCount, 12);
}

TEST_F(PartitionHierarchyTest, ChangedTransformMovesExactlyThatGroupsShapes) {
    MakeModel();
    ASSERT_EQ(P->BuildHierarchy(0, nullptr, nullptr), 1);
    KxOcTraversable* root = P->GetHierarchy();
    std::vector<KxOaCoreShape*> moved, kept;
    std::vector<KxLBox3f> movedBoxes, keptBoxes;
    for (KxOaGeometryLink* link : {OccurrenceUnder(A1), OccurrenceUnder(A2)})
        for (int32_t i = 0; i < link->shapes.GetLength(); ++i) {
            (link == OccurrenceUnder(A1) ? moved : kept).push_back(link->shapes.GetAt(i));
            (link == OccurrenceUnder(A1) ? movedBoxes : keptBoxes).push_back(BoxOf(link->shapes.GetAt(i)));
        }
    KxOaExTrans* further = Translation(15, 0, 0);
    further->EnableDependents(true);
    A1->ReplaceAttributeAt(0, further);
    EXPECT_TRUE(P->NeedsHierarchyUpdate());
    ASSERT_EQ(P->BuildHierarchy(1, nullptr, nullptr), 1);
    EXPECT_EQ(P->GetHierarchy(), root);
    EXPECT_EQ(ShapesOf(root).size(), 6u);
    for (size_t i = 0; i < moved.size(); ++i) {
        EXPECT_EQ(OccurrenceUnder(A1)->shapes.GetAt(int32_t(i)), moved[i]);
        scene_test::ExpectBox(BoxOf(moved[i]), {movedBoxes[i].min.x + 5, movedBoxes[i].min.y, movedBoxes[i].min.z},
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
    P->AddChild(Group(Translation(0, 0, 10), S));  // G occurs three times
    KxTestRecordingProgress progress;
    ASSERT_EQ(P->UpdateHierarchy(0, &progress), 1);
    // One node made of one: done at the first step.
    ASSERT_GE(progress.fractions.size(), 2u);
    EXPECT_EQ(progress.fractions[0], 0.0);
    for (size_t i = 1; i < progress.fractions.size(); ++i) EXPECT_EQ(progress.fractions[i], 1.0);
    EXPECT_EQ(ShapesOf(P->GetHierarchy()).size(), 9u);

    KxTestRecordingProgress cancelling;
    cancelling.cancelAt = 1;
    EXPECT_EQ(P->UpdateHierarchy(0, &cancelling), 0);
    EXPECT_EQ(P->GetHierarchy(), nullptr);
    EXPECT_EQ(P->GetFirstLink(), nullptr);
    EXPECT_EQ(G->GetFirstLink(), nullptr);
}

class PartitionHierarchyContainerTest : public PartitionHierarchyTest {
protected:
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
    sensor->Attach(container);

    ASSERT_EQ(container->BuildHierarchy(0, nullptr, nullptr), 1);
    EXPECT_TRUE(heard.empty());  // the children's notices came during the build
    auto* delegate = dynamic_cast<KxOaDelegateTraversable*>(container->GetHierarchy());
    ASSERT_NE(delegate, nullptr);
    ASSERT_EQ(delegate->childCount, 2);
    EXPECT_EQ(delegate->children[0], a->GetHierarchy());
    EXPECT_EQ(delegate->children[1], b->GetHierarchy());
    scene_test::ExpectBox(delegate->bounds, {0, 0, 0}, {6, 6, 6});
    EXPECT_EQ(container->GetChangeWord(), 0u);
    KxOaInstanceLink* root = container->GetFirstLink();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(scene_test::ChildLinks(root),
              (std::vector<KxOaInstanceLink*>{a->GetFirstLink(), b->GetFirstLink()}));
    EXPECT_EQ(a->GetFirstLink()->parent, root);
    EXPECT_EQ(a->UpdateHierarchy(1, nullptr), 1);

    // After the build the hierarchy's change notices reach the sensors, shifted by a byte.
    ShapesOf(a->GetHierarchy())[0]->MarkDirty(0x100);
    EXPECT_EQ(heard, (std::vector<uint32_t>{0x1}));
}

TEST_F(PartitionHierarchyContainerTest, ContainerWhoseSecondChildFailsHasNoHierarchy) {
    KxOaPartition* a = Child({0, 0, 0}, {1, 1, 1});
    KxOaPartition* b = Child({5, 5, 5}, {6, 6, 6});
    KxOaPartition* container = Container(a, b);
    b->SetBuildBlocked(1);
    EXPECT_EQ(container->BuildHierarchy(0, nullptr, nullptr), 0);
    EXPECT_EQ(container->GetHierarchy(), nullptr);
    ASSERT_NE(a->GetHierarchy(), nullptr);
    EXPECT_EQ(a->GetHierarchy()->GetParentCount(), 1);  // only its sensor: the delegate let go
    EXPECT_EQ(ShapesOf(a->GetHierarchy()).size(), 1u);
    EXPECT_EQ(b->GetHierarchy(), nullptr);
}

TEST_F(PartitionHierarchyContainerTest, RefusedBuildsAndPartitionsUnderOrdinaryNodes) {
    KxOaPartition* container = Container(Child({0, 0, 0}, {1, 1, 1}), Child({1, 1, 1}, {2, 2, 2}));
    container->AddAttribute(Translation(1, 0, 0));
    EXPECT_EQ(container->BuildHierarchy(0, nullptr, nullptr), 0);
    EXPECT_EQ(container->GetHierarchy(), nullptr);

    KxOaPartition* inner = Child({0, 0, 0}, {1, 1, 1});
    KxOaPartition* outer = Hold(new KxOaPartition(0));
    outer->AddChild(Group(nullptr, inner));
    outer->BuildInstanceLinks(nullptr, outer, false);
    EXPECT_EQ(inner->UpdateHierarchy(1, nullptr), 0);
    EXPECT_EQ(inner->GetHierarchy(), nullptr);

    outer->SetBuildBlocked(1);
    EXPECT_EQ(outer->BuildHierarchy(0, nullptr, nullptr), 0);
}

TEST_F(PartitionHierarchyTest, CloneAllBringsTheHierarchyUpToDateFirst) {
    MakeModel();
    P->CloneAll();
    ASSERT_NE(P->GetHierarchy(), nullptr);
    EXPECT_EQ(ShapesOf(P->GetHierarchy()).size(), 6u);
}

}  // namespace partition_hierarchy_test
