/*
 * Exercises a scene graph partition and the tree of instance links built from it, with one link
 * for each path from the partition down to a node. A typical test makes a small graph with the
 * fixture's helpers, calls Build to lay links over it, changes or discards the tree, and then
 * compares the nodes' link lists, the tree pointers and what observers recorded. GUID lookup,
 * sensors, bounding boxes and dirty flags are tested on the same kind of graph. One test runs
 * without the fixture because it needs the component to be stopped at its start.
 */
#include "scene/partition.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "runtime/memory.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/guid_attribute.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/partition_testing.h"
#include "scene/path.h"
#include "scene/semantic_priority.h"
#include "scene/sensor.h"
#include "scene/type_registry.h"
#include "viewer/render_traversal.h"

namespace partition_test {

namespace {

using scene_test::ChildLinks;
using scene_test::ChildNodes;
using scene_test::LinksOf;
using scene_test::RecordingObserver;
using KxOaPartitionTest = scene_test::PartitionTest;

// The last byte is fixed at 1, so no result is all zeros, not even MakeGuid(0), and two results
// differ only by the first byte. Small arguments can thus stand for distinct GUIDs.
KxUGuid MakeGuid(uint8_t first) {
    KxUGuid guid;
    const uint8_t bytes[16] = {first, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    guid.FromBytes(bytes);
    return guid;
}

TEST_F(KxOaPartitionTest, IsAGroupWithItsOwnClassBitAndKind) {
    // Kind 1 gives an ordinary partition, so IsContainer must be false here and turn true only
    // after SetKind below.
    KxOaPartition* partition = Partition({}, 1);
    EXPECT_TRUE(partition->IsPartition());
    EXPECT_TRUE(partition->IsGroup());
    EXPECT_FALSE(partition->IsGeometry());
    EXPECT_EQ(partition->GetKind(), 1u);
    EXPECT_FALSE(partition->IsContainer());
    EXPECT_STREQ(partition->GetTypeName(), "KxOaPartition");
    EXPECT_EQ(KxOaGetParentType(KxOaPartition::s_type), KxOaGroup::s_type);
    EXPECT_TRUE(KxOaTypeIsKindOf(partition->GetType(), KxOaGroup::s_type));
    // Streams create partitions.
    EXPECT_FALSE(KxOaIsAbstractType(KxOaPartition::s_type));
    EXPECT_EQ(partition->GetGuidStore(), nullptr);
    EXPECT_EQ(partition->GetFirstLink(), nullptr);
    // A new kind takes effect with a hierarchy of that kind.
    partition->SetKind(KxOaPartition::kContainer, nullptr);
    EXPECT_TRUE(partition->IsContainer());
}

// A container passes the mode down to every partition below it, through nested containers, and
// reads it back from its last one; other children keep theirs.
TEST_F(KxOaPartitionTest, ApplyPlotModeReachesEveryPartitionBelowAContainer) {
    auto* first = new KxOaPartition(1);
    auto* second = new KxOaPartition(1);
    auto* inner = new KxOaPartition(KxOaPartition::kContainer);
    inner->AddChild(second);
    KxOaExGroup* group = Group({});
    // The order of children matters: inner has to come last, because the container's own mode is
    // read back from its last partition. The plain group in the middle gives the walk a child that
    // is no partition.
    KxOaPartition* outer = Partition({first, group, inner}, KxOaPartition::kContainer);
    // Starting from 5, a value unlike the one applied next, shows that the mode is overwritten and
    // not merely left at a default.
    first->SetPlotMode(5);
    KxOaPartition::ApplyPlotMode(outer, 1);
    EXPECT_EQ(first->GetPlotMode(), 1u);
    EXPECT_EQ(second->GetPlotMode(), 1u);
    EXPECT_EQ(outer->GetPlotMode(), 1u);
    // Only second changes to 0. Reading outer goes to its last partition, inner, and from there to
    // second, which gives 0, while first still has the 1 applied through outer.
    KxOaPartition::ApplyPlotMode(second, 0);
    EXPECT_EQ(outer->GetPlotMode(), 0u);
    EXPECT_EQ(first->GetPlotMode(), 1u);
    // A null partition is accepted; the check is simply that the call returns.
    KxOaPartition::ApplyPlotMode(nullptr, 1);
}

TEST_F(KxOaPartitionTest, StartingTheComponentStartsGroupsGeometryAndSensors) {
    EXPECT_EQ(KxOaPartition::IsInitialised(), 1);
    // The fixture has started the partition component exactly once, but the components below it
    // may be started by several users, so only a lower bound holds for their counts.
    EXPECT_GE(KxOaGroup::IsInitialised(), 1);
    EXPECT_GE(KxOaExGeometry::IsInitialised(), 1);
    EXPECT_GE(KxOaSensor::IsInitialised(), 1);
    // Starts are counted: the second one only raises the count to 2, and its matching Terminate
    // brings it back to 1 with the types still registered. The pair must balance, or the component
    // would not stop with the fixture.
    KxOaPartition::Initialise();
    EXPECT_EQ(KxOaPartition::IsInitialised(), 2);
    KxOaPartition::Terminate();
    EXPECT_EQ(KxOaPartition::IsInitialised(), 1);
    EXPECT_TRUE(KxOaIsRegisteredType(KxOaPartition::s_type));
    EXPECT_TRUE(KxOaIsRegisteredType(KxOaSensor::s_type));
}

// One start runs the whole scene graph, the traversal modules included; the last stop ends it.
TEST(KxOaPartitionComponent, StartsAndStopsTheWholeSceneGraph) {
    // An ASSERT, because the zero checks at the end mean something only if nobody else has the
    // component started. That is also why this test is a plain TEST: the fixture would already
    // hold one start.
    ASSERT_EQ(KxOaPartition::IsInitialised(), 0);
    KxOaPartition::Initialise();
    EXPECT_NE(KxOaBasePath::GetStreamType(), 0);
    EXPECT_GE(KxOaSemanticPriority::IsInitialised(), 1);
    EXPECT_TRUE(KxOaIsRegisteredType(KxOaExSemanticPriority::GetClassType()));
    EXPECT_GE(KxOcRenderTraversal::IsInitialised(), 1);
    KxOaPartition::Terminate();
    EXPECT_EQ(KxOaBasePath::GetStreamType(), 0);
    EXPECT_EQ(KxOaSemanticPriority::IsInitialised(), 0);
    EXPECT_EQ(KxOcRenderTraversal::IsInitialised(), 0);
    EXPECT_EQ(KxOaGroup::IsInitialised(), 0);
}

TEST_F(KxOaPartitionTest, LinksEveryOccurrenceInChildOrder) {
    auto* twice = new KxOaExGeometry;
    auto* last = new KxOaNode;
    KxOaExGroup* group = Group({twice, twice, last});
    auto* plain = new KxOaNode;
    KxOaPartition* partition = Partition({group, plain});
    KxOaInstanceLink* root = Build(partition);

    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->node, partition);
    // The partition is the root and is held by nobody else in the tree, so it has a single link
    // with no parent.
    EXPECT_EQ(LinksOf(partition).size(), 1u);
    EXPECT_EQ(ChildNodes(root), (std::vector<KxOaNode*>{group, plain}));
    KxOaInstanceLink* groupLink = root->firstChild;
    EXPECT_EQ(ChildNodes(groupLink), (std::vector<KxOaNode*>{twice, twice, last}));
    // A node held twice has two links, its list in the order of the tree.
    const std::vector<KxOaInstanceLink*> children = ChildLinks(groupLink);
    EXPECT_EQ(LinksOf(twice), (std::vector<KxOaInstanceLink*>{children[0], children[1]}));
    for (KxOaInstanceLink* child : children) EXPECT_EQ(child->parent, groupLink);
    // Every node that is no group has a geometry link, groups and partitions a plain one.
    EXPECT_NE(KxOaLinkAsGeometry(children[0]), nullptr);
    EXPECT_NE(KxOaLinkAsGeometry(children[2]), nullptr);
    EXPECT_NE(KxOaLinkAsGeometry(root->firstChild->nextSibling), nullptr);
    EXPECT_EQ(KxOaLinkAsGeometry(groupLink), nullptr);
    EXPECT_EQ(KxOaLinkAsGeometry(root), nullptr);
    EXPECT_TRUE(KxOaLinkAsGeometry(children[0])->shapes.IsEmpty());
    // Depth counts the links from the root down, the root being 1: partition 1, group 2, leaf 3.
    EXPECT_EQ(KxOaLinkGetDepth(children[1]), 3);
}

TEST_F(KxOaPartitionTest, SharedGroupsGetOneLinkPerPath) {
    auto* leaf = new KxOaExGeometry;
    KxOaExGroup* shared = Group({leaf});
    KxOaExGroup* left = Group({shared});
    KxOaExGroup* right = Group({shared, shared});
    KxOaPartition* partition = Partition({left, right});
    KxOaInstanceLink* root = Build(partition);
    // One path leads through left and two through right, which holds shared twice, so shared has 1
    // + 2 = 3 links. The leaf sits once in shared and so has 3 as well.
    EXPECT_EQ(LinksOf(shared).size(), 3u);
    EXPECT_EQ(LinksOf(leaf).size(), 3u);
    // The leaf's list follows the tree in pre-order: under left first, then twice under right.
    const std::vector<KxOaInstanceLink*> leaves = LinksOf(leaf);
    EXPECT_EQ(leaves[0]->parent->parent->node, left);
    EXPECT_EQ(leaves[1]->parent->parent->node, right);
    EXPECT_EQ(leaves[2]->parent->parent->node, right);
    EXPECT_EQ(leaves[1]->parent, root->firstChild->nextSibling->firstChild);
    std::vector<KxOaInstanceLink*> visited;
    // The tree walk and the node's own list are two separate routes to the same links and must
    // agree in both content and order.
    for (KxOaLeafIterator it(root); it.current; it.Next()) visited.push_back(it.current);
    EXPECT_EQ(visited, leaves);
}

TEST_F(KxOaPartitionTest, DeepChainsLinkWithoutRecursion) {
    // Each group is held by the test too, so that releasing them outermost first frees one at
    // a time.
    KxOaNode* below = new KxOaExGeometry;
    // Hold keeps a reference of the test's own on each group. Without it, releasing the outermost
    // group would release the next one inside that release, nesting 100000 calls deep.
    for (int32_t i = 0; i < 100000; ++i) below = Hold(Group({below}));
    KxOaPartition* partition = Partition({below});
    KxOaInstanceLink* root = Build(partition);
    EXPECT_NE(KxOaLinkFindFirstLeaf(root), nullptr);
    // One link for the partition, 100000 for the groups and one for the geometry add up to 100002.
    EXPECT_EQ(KxOaLinkGetDepth(KxOaLinkFindFirstLeaf(root)), 100002);
    RecordingObserver observer(partition);
    partition->InvalidateHierarchy();
    // The recorded root is compared as an address only; the tree is already gone here, so the
    // pointer must not be followed.
    EXPECT_EQ(observer.roots, (std::vector<KxOaInstanceLink*>{root}));
    EXPECT_EQ(below->GetFirstLink(), nullptr);
}

TEST_F(KxOaPartitionTest, RemovingAChildTellsEveryObserverOncePerOccurrence) {
    auto* leaf = new KxOaExGeometry;
    KxOaExGroup* child = Group({leaf});
    auto* sibling = new KxOaNode;
    KxOaExGroup* parent = Group({sibling, child});
    auto* elsewhere = new KxOaExGeometry;
    KxOaExGroup* other = Group({child, elsewhere});
    // Holding parent twice gives child three occurrences: one under each link of parent and one
    // under other. Only the first two are affected by a removal from parent.
    KxOaPartition* partition = Partition({parent, parent, other});
    Build(partition);
    RecordingObserver first(partition);
    RecordingObserver second(partition);
    const std::vector<KxOaInstanceLink*> parentLinks = LinksOf(parent);
    ASSERT_EQ(parentLinks.size(), 2u);
    // The links are collected before the removal, since afterwards they can no longer be reached
    // from the parents. In each parent, child follows sibling, hence firstChild->nextSibling.
    const std::vector<KxOaInstanceLink*> occurrences = {parentLinks[0]->firstChild->nextSibling,
                                                        parentLinks[1]->firstChild->nextSibling};

    // The notification is called directly, so parent still holds child as a node and only the
    // links change. The 1 is the position of child in parent, after sibling.
    partition->OnChildRemoved(parent, child, 1);
    for (RecordingObserver* observer : {&first, &second}) {
        EXPECT_EQ(observer->roots, occurrences);
        EXPECT_EQ(observer->nodes, (std::vector<KxOaNode*>{child, child}));
    }
    // Both occurrences are gone from the parents' child lists and from the nodes' lists; the
    // occurrence under the other group stays whole.
    for (KxOaInstanceLink* link : parentLinks) EXPECT_EQ(ChildNodes(link), (std::vector<KxOaNode*>{sibling}));
    ASSERT_EQ(LinksOf(child).size(), 1u);
    EXPECT_EQ(LinksOf(child)[0]->parent->node, other);
    ASSERT_EQ(LinksOf(leaf).size(), 1u);
    EXPECT_EQ(LinksOf(leaf)[0]->parent, LinksOf(child)[0]);
    EXPECT_EQ(LinksOf(elsewhere).size(), 1u);
    // A child that has no occurrence under the group tells nobody.
    partition->OnChildRemoved(parent, elsewhere, 1);
    // The count stays at the two occurrences recorded by the first removal.
    EXPECT_EQ(first.roots.size(), 2u);
}

TEST_F(KxOaPartitionTest, RemovingFromAGroupOutsideAnyTreeDoesNothing) {
    auto* leaf = new KxOaNode;
    KxOaExGroup* group = Group({leaf});
    KxOaPartition* partition = Partition({group});
    // Build is not called in this test, so group has no links and there is no occurrence to
    // report.
    RecordingObserver observer(partition);
    partition->OnChildRemoved(group, leaf, 0);
    EXPECT_TRUE(observer.roots.empty());
}

TEST_F(KxOaPartitionTest, ClearingLinksTellsTheObserversOnceWithTheRoot) {
    auto* leaf = new KxOaExGeometry;
    KxOaExGroup* group = Group({leaf, leaf});
    KxOaPartition* partition = Partition({group});
    KxOaInstanceLink* root = Build(partition);
    RecordingObserver observer(partition);
    // With true the tree is thrown away and the observers are told. They hear one call carrying
    // the root, not one for each of the four links.
    partition->ClearInstanceLinks(true);
    EXPECT_EQ(observer.roots, (std::vector<KxOaInstanceLink*>{root}));
    EXPECT_EQ(observer.nodes, (std::vector<KxOaNode*>{partition}));
    for (const KxOaNode* node :
         {static_cast<KxOaNode*>(partition), static_cast<KxOaNode*>(group), static_cast<KxOaNode*>(leaf)})
        EXPECT_EQ(node->GetFirstLink(), nullptr);
    // Built again, the tree is whole; a second clear without a tree tells nobody.
    root = Build(partition);
    EXPECT_EQ(LinksOf(leaf).size(), 2u);
    partition->InvalidateHierarchy();
    // The first call discards the rebuilt tree and the second finds none, so the observer gains
    // one entry from the pair.
    partition->InvalidateHierarchy();
    // The variable root now names the second tree, so the first entry is matched against itself.
    // What the check establishes is that there are exactly two entries and that the later one is
    // the new root.
    EXPECT_EQ(observer.roots, (std::vector<KxOaInstanceLink*>{observer.roots[0], root}));
}

TEST_F(KxOaPartitionTest, ClearingWithoutFreeingKeepsTheTreeWhole) {
    auto* leaf = new KxOaExGeometry;
    KxOaPartition* partition = Partition({Group({leaf})});
    KxOaInstanceLink* root = Build(partition);
    RecordingObserver observer(partition);
    // With false the nodes forget their links but the links stay joined by parent and child
    // pointers, and nobody is told. The caller then owns the tree and can reach it only through
    // the root it kept.
    partition->ClearInstanceLinks(false);
    EXPECT_TRUE(observer.roots.empty());
    EXPECT_EQ(partition->GetFirstLink(), nullptr);
    EXPECT_EQ(leaf->GetFirstLink(), nullptr);
    // The links still stand for the caller that keeps them: put back, they are freed with the tree.
    ASSERT_NE(root->firstChild, nullptr);
    EXPECT_EQ(root->firstChild->firstChild->node, leaf);
    // Each link goes back to the head of its node's list. The old head must be stored in
    // nextInstance before SetFirstLink replaces it, or the link would point to itself. Inserting
    // at the head would reverse the order for a node with several links, but here each node occurs
    // once.
    for (KxOaLinkIterator it(root); it.current; it.Next()) {
        it.current->nextInstance = it.current->node->GetFirstLink();
        it.current->node->SetFirstLink(it.current);
    }
    partition->InvalidateHierarchy();
    EXPECT_EQ(observer.roots, (std::vector<KxOaInstanceLink*>{root}));
}

TEST_F(KxOaPartitionTest, APartitionInAContainerHasTheContainersTreeThrownAway) {
    // The names bind by position to the fields of the helper's result, so their order must follow
    // that type.
    const auto [leafA, leafB, a, b, container, root, aLink, bLink] = LinkedContainerOfTwo();
    ASSERT_EQ(aLink->parent, root);
    // Links below a child partition belong to it, up to the container.
    EXPECT_EQ(KxOaLinkGetTopPartition(leafA->GetFirstLink()), a);
    EXPECT_EQ(KxOaLinkGetTopPartition(aLink), a);
    EXPECT_EQ(KxOaLinkGetTopPartition(root), container);

    RecordingObserver onContainer(container);
    RecordingObserver onA(a);
    // The call is made on the child, yet the container's tree goes first, since it includes the
    // child's links. Separate observers on container and a show which partition reported which
    // root.
    a->InvalidateHierarchy();
    // The container let its children go as trees of their own; then a threw its own away.
    EXPECT_EQ(onContainer.roots, (std::vector<KxOaInstanceLink*>{root}));
    EXPECT_EQ(onA.roots, (std::vector<KxOaInstanceLink*>{aLink}));
    EXPECT_EQ(container->GetFirstLink(), nullptr);
    EXPECT_EQ(a->GetFirstLink(), nullptr);
    EXPECT_EQ(leafA->GetFirstLink(), nullptr);
    // Only a was invalidated, so b keeps its links and its former link becomes a root, with
    // neither parent nor sibling. The ASSERT guards the reads through bLink that follow.
    ASSERT_EQ(b->GetFirstLink(), bLink);
    EXPECT_EQ(bLink->parent, nullptr);
    EXPECT_EQ(bLink->nextSibling, nullptr);
    EXPECT_EQ(KxOaLinkGetTopPartition(leafB->GetFirstLink()), b);
}

TEST_F(KxOaPartitionTest, TopPartitionClimbsThroughPlainPartitions) {
    auto* leaf = new KxOaNode;
    KxOaPartition* inner = Partition({leaf});
    KxOaPartition* outer = Partition({Group({inner})});
    Build(outer);
    // Neither partition is a container, so the climb does not stop at inner and goes on to the
    // outermost partition. In a container the child partition would be the answer instead.
    EXPECT_EQ(KxOaLinkGetTopPartition(leaf->GetFirstLink()), outer);
    // The inner partition's links belong to the outer tree, which it leaves alone.
    RecordingObserver observer(outer);
    inner->InvalidateHierarchy();
    EXPECT_TRUE(observer.roots.empty());
    EXPECT_NE(leaf->GetFirstLink(), nullptr);
    // A tree built from a plain group has no partition at its top.
    auto* loose = new KxOaNode;
    KxOaExGroup* group = Hold(Group({loose}));
    // This tree has no partition that could clear it later, so the test has to take it apart by
    // hand below.
    outer->BuildInstanceLinks(nullptr, group, false);
    EXPECT_EQ(KxOaLinkGetTopPartition(loose->GetFirstLink()), nullptr);
    // The root is fetched first, because clearing the group's list drops the only way to it. Both
    // nodes must then forget their links before these are deleted, or they would keep pointers to
    // freed memory.
    KxOaInstanceLink* groupRoot = group->GetFirstLink();
    loose->SetFirstLink(nullptr);
    group->SetFirstLink(nullptr);
    // The child goes first, as it is reached through groupRoot. It is deleted as a geometry link
    // because that is the type built for a node that is no group; the group has a plain link.
    delete static_cast<KxOaGeometryLink*>(groupRoot->firstChild);
    delete groupRoot;
}

TEST_F(KxOaPartitionTest, GoingAwayLeavesObserversAndSensorsWithNobody) {
    // Made by hand instead of with the Partition helper, so that the test's single reference is
    // the last one and the Release below really destroys the partition.
    auto* partition = new KxOaPartition(2);
    partition->AddRef();
    partition->AddChild(new KxOaExGeometry);
    KxOaInstanceLink* root = Build(partition);
    RecordingObserver observer(partition);
    // One observer is attached by its constructor and the other through SetTarget, so both ways of
    // joining are covered.
    RecordingObserver moved(nullptr);
    moved.SetTarget(partition);
    auto* sensor = Hold(new KxOaSensor);
    sensor->Attach(partition);
    // Neither observers nor sensors keep the partition alive. On the last release the observers
    // still hear the root of the tree, and then all three lose their pointer to the partition.
    KxOaBase::Release(partition);
    EXPECT_EQ(observer.roots, (std::vector<KxOaInstanceLink*>{root}));
    EXPECT_EQ(moved.roots, (std::vector<KxOaInstanceLink*>{root}));
    EXPECT_EQ(observer.GetPartition(), nullptr);
    EXPECT_EQ(moved.GetPartition(), nullptr);
    EXPECT_EQ(sensor->GetPartition(), nullptr);
    // Nothing refers to the freed partition any more.
    sensor->Attach(nullptr);
}

TEST_F(KxOaPartitionTest, ObserversJoinAndLeaveTheirPartitions) {
    KxOaPartition* a = Partition({});
    KxOaPartition* b = Partition({});
    {
        RecordingObserver first(a);
        RecordingObserver second(a);
        EXPECT_EQ(a->Observers().GetLength(), 2);
        second.SetTarget(b);
        // Moving to the partition it already watches must not add the observer a second time; b's
        // length of 1 checks this.
        second.SetTarget(b);
        EXPECT_EQ(a->Observers().GetLength(), 1);
        ASSERT_EQ(b->Observers().GetLength(), 1);
        EXPECT_EQ(b->Observers().GetAt(0), &second);
        a->RemoveObserver(&second);  // not there: nothing
        EXPECT_EQ(a->Observers().GetAt(0), &first);
        // Forgetting clears the pointer held by each observer and returns how many there were, but
        // leaves the partition's list as it is, as the length of 1 shows two lines on.
        EXPECT_EQ(a->ForgetObservers(), 1);
        EXPECT_EQ(first.GetPartition(), nullptr);
        EXPECT_EQ(a->Observers().GetLength(), 1);
        // Because first no longer knows its partition, it is taken off the list explicitly before
        // it goes out of scope. The entry of second in b's list disappears with second itself.
        a->RemoveObserver(&first);
    }
    EXPECT_EQ(a->Observers().GetLength(), 0);
    EXPECT_EQ(b->Observers().GetLength(), 0);
}

// An observer that leaves its partition when told: the next one must still hear.
class LeavingObserver : public RecordingObserver {
public:
    using RecordingObserver::RecordingObserver;
    // Records the root before leaving, so the test can tell that this observer was reached.
    // SetTarget(nullptr) then shortens the partition's list while the partition is still going
    // through it.
    void OnLinksDestroyed(KxOaInstanceLink* root) override {
        RecordingObserver::OnLinksDestroyed(root);
        SetTarget(nullptr);
    }
};

TEST_F(KxOaPartitionTest, AnObserverLeavingWhileToldSkipsNobody) {
    KxOaPartition* partition = Partition({new KxOaNode});
    Build(partition);
    // The leaving observer must join first: when it drops out, staying moves up into the slot just
    // handled, and a walk that simply stepped to the next index would miss it.
    LeavingObserver leaving(partition);
    RecordingObserver staying(partition);
    partition->InvalidateHierarchy();
    EXPECT_EQ(leaving.roots.size(), 1u);
    EXPECT_EQ(staying.roots.size(), 1u);
}

TEST_F(KxOaPartitionTest, LostSlotsOfPlacedNodesTakeTheStandInForGood) {
    auto* node = new KxOaNode;
    node->AddAttribute(new KxOaGuidAttribute);
    KxOaPartition* partition = Partition({Group({node})});
    Build(partition);
    // Emptying the slot of a node that is placed in a tree marks it as paged out, not as absent.
    // The GetAttribute call below is what turns that state into the placeholder.
    node->SetAttributeEntry(0, nullptr);
    EXPECT_TRUE(node->IsPagedOutAt(0));
    // No partition above pages properties, so the slot cannot come back.
    KxOaAttribute* first = node->GetAttribute(0);
    EXPECT_EQ(first, KxOaNode::GetStandInAttribute());
    EXPECT_TRUE(node->IsPlaceholderAt(0));
    EXPECT_EQ(node->GetAttribute(0), first);
}

TEST_F(KxOaPartitionTest, GuidStoreIsCountedAndAnswersByIndex) {
    KxOaPartition* partition = Partition({});
    EXPECT_EQ(partition->GetGuidAt(1), nullptr);
    auto* store = new KxOaGuidStore;
    // The test takes a reference of its own, so the count reads 2 with the partition's. Setting
    // the same store twice must not raise it to 3.
    store->AddRef();
    store->Add(MakeGuid(3));
    store->Add(MakeGuid(1));
    store->Sort();
    partition->SetGuidStore(store);
    partition->SetGuidStore(store);
    EXPECT_EQ(store->GetReferences(), 2u);
    // Indices start at 1 and follow the sorted order: MakeGuid(1) is at 1 and MakeGuid(3) at 2,
    // although they were added the other way round. Both 0 and 3 lie outside and give null.
    ASSERT_NE(partition->GetGuidAt(1), nullptr);
    EXPECT_TRUE(partition->GetGuidAt(1)->Equals(MakeGuid(1)));
    EXPECT_TRUE(partition->GetGuidAt(2)->Equals(MakeGuid(3)));
    EXPECT_EQ(partition->GetGuidAt(0), nullptr);
    EXPECT_EQ(partition->GetGuidAt(3), nullptr);
    // Another store replaces it; the test's reference keeps the first alive.
    auto* other = new KxOaGuidStore;
    partition->SetGuidStore(other);
    EXPECT_EQ(store->GetReferences(), 1u);
    EXPECT_EQ(other->GetReferences(), 1u);
    store->Release();
    partition->SetGuidStore(nullptr);
    EXPECT_EQ(partition->GetGuidStore(), nullptr);
}

TEST_F(KxOaPartitionTest, PlacedNodesNameTheirGuidThroughTheStore) {
    auto* placed = new KxOaNode;
    auto* attribute = new KxOaGuidAttribute;
    attribute->SetGuid(MakeGuid(9));
    placed->AddAttribute(attribute);
    // The index will point to the store's second entry, MakeGuid(5), while the attribute says
    // MakeGuid(9), so the test can tell which source answered.
    placed->SetStoreIndex(2);
    auto* loose = Hold(new KxOaNode);
    auto* own = new KxOaGuidAttribute;
    own->SetGuid(MakeGuid(7));
    loose->AddAttribute(own);
    auto* unindexed = new KxOaNode;
    unindexed->AddAttribute(new KxOaGuidAttribute);
    KxOaPartition* partition = Partition({Group({placed, unindexed})});

    // Not placed yet: no partition answers, and an index without one names nothing.
    EXPECT_EQ(placed->GetGuid(), nullptr);
    // A node with no store index and no place in a tree falls back to the GUID in its own
    // attribute.
    ASSERT_NE(loose->GetGuid(), nullptr);
    EXPECT_TRUE(loose->GetGuid()->Equals(MakeGuid(7)));

    Build(partition);
    EXPECT_EQ(placed->GetGuid(), nullptr);  // the partition has no store yet
    auto* store = new KxOaGuidStore;
    store->Add(MakeGuid(1));
    store->Add(MakeGuid(5));
    partition->SetGuidStore(store);
    ASSERT_NE(placed->GetGuid(), nullptr);
    EXPECT_TRUE(placed->GetGuid()->Equals(MakeGuid(5)));
    // Placed without an index: no GUID, whatever its attribute says.
    EXPECT_EQ(unindexed->GetGuid(), nullptr);
    // The store has two entries, so index 3 is past its end. The result is null and not a fallback
    // to the attribute's MakeGuid(9).
    placed->SetStoreIndex(3);
    EXPECT_EQ(placed->GetGuid(), nullptr);
}

TEST_F(KxOaPartitionTest, GuidIteratorVisitsEveryOccurrenceInPreOrder) {
    auto* target = new KxOaExGeometry;
    target->SetStoreIndex(2);
    auto* other = new KxOaExGeometry;
    other->SetStoreIndex(1);
    KxOaExGroup* shared = Group({other, target});
    // The shared group hangs directly below the partition and again inside a second group, so
    // target has two links, met in this order by a pre-order walk.
    KxOaPartition* partition = Partition({shared, Group({shared})});
    KxOaInstanceLink* root = Build(partition);
    auto* store = new KxOaGuidStore;
    store->Add(MakeGuid(1));
    store->Add(MakeGuid(2));
    store->Add(MakeGuid(3));
    partition->SetGuidStore(store);

    const auto visit = [](KxOaInstanceLink* start, const KxUGuid& guid) {
        std::vector<KxOaInstanceLink*> found;
        for (KxOaGuidLinkIterator it(start, guid); it.GetCurrent(); it.Next())
            found.push_back(it.GetCurrent());
        return found;
    };
    EXPECT_EQ(visit(root, MakeGuid(2)), LinksOf(target));
    EXPECT_EQ(LinksOf(target).size(), 2u);
    // From below the partition the store above still decides; the start itself counts.
    KxOaInstanceLink* second = LinksOf(target)[1];
    EXPECT_EQ(visit(second, MakeGuid(2)), (std::vector<KxOaInstanceLink*>{second}));
    EXPECT_EQ(visit(second->parent, MakeGuid(2)), (std::vector<KxOaInstanceLink*>{second}));
    // A GUID the store lacks, and one no node carries, give nothing.
    EXPECT_TRUE(visit(root, MakeGuid(4)).empty());
    // MakeGuid(3) is in the store at index 3, but the nodes carry only indices 1 and 2, so finding
    // the GUID in the store is not enough.
    EXPECT_TRUE(visit(root, MakeGuid(3)).empty());
    // Copies continue where the original stands.
    KxOaGuidLinkIterator it(root, MakeGuid(2));
    // The copy begins with a GUID the store lacks and so stands on nothing. CopyFrom must bring
    // over both the GUID sought and the position, or the Next below could not reach the second
    // occurrence.
    KxOaGuidLinkIterator copy(root, MakeGuid(4));
    copy.CopyFrom(it);
    copy.Next();
    EXPECT_EQ(copy.GetCurrent(), LinksOf(target)[1]);
}

TEST_F(KxOaPartitionTest, GuidIteratorSkipsPartitionsWhoseStoreLacksTheGuid) {
    auto* outerNode = new KxOaNode;
    outerNode->SetStoreIndex(1);
    auto* innerNode = new KxOaNode;
    // Both nodes carry index 1, so the index alone cannot tell them apart. Which GUID it stands
    // for depends on the store of the partition the node lies in.
    innerNode->SetStoreIndex(1);
    KxOaPartition* inner = Partition({innerNode});
    KxOaPartition* outer = Partition({Group({inner}), outerNode});
    KxOaInstanceLink* root = Build(outer);
    auto* outerStore = new KxOaGuidStore;
    outerStore->Add(MakeGuid(1));
    outer->SetGuidStore(outerStore);
    auto* innerStore = new KxOaGuidStore;
    innerStore->Add(MakeGuid(2));
    inner->SetGuidStore(innerStore);

    std::vector<KxOaInstanceLink*> found;
    for (KxOaGuidLinkIterator it(root, MakeGuid(1)); it.GetCurrent(); it.Next())
        found.push_back(it.GetCurrent());
    // The index of innerNode matches too, but its partition's store has no MakeGuid(1), so that
    // whole part of the tree is passed over.
    EXPECT_EQ(found, (std::vector<KxOaInstanceLink*>{outerNode->GetFirstLink()}));
    // Inside the inner partition its own store decides.
    found.clear();
    for (KxOaGuidLinkIterator it(root, MakeGuid(2)); it.GetCurrent(); it.Next())
        found.push_back(it.GetCurrent());
    EXPECT_TRUE(found.empty());  // the outer store lacks it: nothing at all
    for (KxOaGuidLinkIterator it(inner->GetFirstLink(), MakeGuid(2)); it.GetCurrent(); it.Next())
        found.push_back(it.GetCurrent());
    EXPECT_TRUE(found.empty());  // the outermost store above the start decides
    innerNode->SetStoreIndex(1);
    // Now the outer store has the GUID, at index 2, and the search goes ahead. The inner store has
    // it at index 1, which matches innerNode; outerNode also has index 1 but would need 2 in its
    // own partition.
    outerStore->Add(MakeGuid(2));
    for (KxOaGuidLinkIterator it(root, MakeGuid(2)); it.GetCurrent(); it.Next())
        found.push_back(it.GetCurrent());
    EXPECT_EQ(found, (std::vector<KxOaInstanceLink*>{innerNode->GetFirstLink()}));
}

TEST_F(KxOaPartitionTest, SensorsHearTheFlagsAfterTheNodeInListOrder) {
    KxOaPartition* partition = Partition({});
    struct Heard {
        KxOaSensor* sensor;
        uint32_t flags;
        uint32_t descendantChanges;
    };
    std::vector<Heard> heard;
    // Captures nothing and gets its log through context. It reads the partition's descendant
    // changes during the call, which shows whether the node had already been updated when the
    // sensor was told.
    const auto record = [](KxOaSensor* sensor, uint32_t flags, void* context) {
        auto* log = static_cast<std::vector<Heard>*>(context);
        log->push_back({sensor, flags, uint32_t(sensor->GetPartition()->GetDescendantChanges())});
    };
    KxOaSensor* first = Hold(new KxOaSensor);
    KxOaSensor* second = Hold(new KxOaSensor);
    // Attached in the reverse of their creation order, so hearing second before first shows that
    // the order of attachment decides.
    for (KxOaSensor* sensor : {second, first}) {
        sensor->callback = record;
        sensor->context = &heard;
        sensor->Attach(partition);
    }
    partition->SetFlags(8);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].sensor, second);
    EXPECT_EQ(heard[1].sensor, first);
    EXPECT_EQ(heard[0].flags, 8u);
    EXPECT_EQ(heard[0].descendantChanges, 8u);
    // Even a change the node already carries is told.
    partition->SetFlags(8);
    // Two sensors told for each of two SetFlags calls make four entries.
    EXPECT_EQ(heard.size(), 4u);
}

using KxOaGeometryLinkTest = scene_test::PartitionTest;

TEST_F(KxOaGeometryLinkTest, BoxesUniteTheShapesOfEveryOccurrenceBelow) {
    auto* a = new KxOaExGeometry;
    auto* b = new KxOaExGeometry;
    KxOaExGroup* empty = Group({});
    KxOaExGroup* group = Group({a, b, empty});
    KxOaPartition* partition = Partition({group});
    KxOaInstanceLink* root = Build(partition);
    KxLBox3f box;
    // The box is not initialised before the call; a tree without shapes must still set it to
    // empty.
    KxOaLinkComputeBoundingBox(root, &box, 0);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));

    Shape(a->GetFirstLink(), 0, 1);
    Shape(a->GetFirstLink(), -2, -1);
    KxOaCoreShape* hidden = Shape(b->GetFirstLink(), 5, 9);
    hidden->flags |= KxOcBaseTraversable::eHidden;
    KxOaLinkShapesBox(a->GetFirstLink(), &box, true);
    EXPECT_EQ(box.min.x, -2.0);
    EXPECT_EQ(box.max.x, 1.0);
    // The shapes of a span -2 to 1 and the hidden one of b spans 5 to 9. With no flag the hidden
    // shape counts, so the union runs from -2 to 9.
    KxOaLinkComputeBoundingBox(root, &box, 0);
    EXPECT_EQ(box.min.y, -2.0);
    EXPECT_EQ(box.max.y, 9.0);
    // With the skip flag hidden shapes are left out.
    KxOaLinkComputeBoundingBox(root, &box, 1);
    // The maximum falls from 9 back to 1, which also shows that the box is computed afresh and not
    // added to its earlier contents.
    EXPECT_EQ(box.max.z, 1.0);
    KxOaLinkShapesBox(b->GetFirstLink(), &box, true);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
    // A group link has no shapes of its own.
    KxOaLinkShapesBox(group->GetFirstLink(), &box, false);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
    KxOaLinkComputeBoundingBox(empty->GetFirstLink(), &box, 0);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
}

TEST_F(KxOaGeometryLinkTest, OwnStateChangesReachTheShapesOfEveryOccurrenceBelow) {
    auto* leaf = new KxOaExGeometry;
    auto* other = new KxOaExGeometry;
    KxOaExGroup* shared = Group({leaf});
    KxOaExGroup* top = Group({shared, shared, other});
    KxOaPartition* partition = Partition({top});
    Build(partition);
    const std::vector<KxOaInstanceLink*> leaves = LinksOf(leaf);
    ASSERT_EQ(leaves.size(), 2u);
    KxOaCoreShape* first = Shape(leaves[0], 0, 1);
    KxOaCoreShape* second = Shape(leaves[1], 0, 1);
    KxOaCoreShape* outside = Shape(other->GetFirstLink(), 0, 1);

    struct Case {
        uint32_t flags;
        uint32_t dirty;
    };
    // In each row the flags reappear in the high byte, with further bits in the low byte: 0x20
    // gives 0x2000 plus 0x02. Flags combine by union, so 0x21 gives 0x0101 | 0x2002 = 0x2103.
    const Case cases[] = {{0x01, 0x0101}, {0x20, 0x2002}, {0x80, 0x8018}, {0x21, 0x2103}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Dirty bits accumulate, so they are cleared before each case. Otherwise 0x20 after 0x01
        // would read 0x2103 instead of 0x2002.
        for (KxOaCoreShape* shape : {first, second, outside})
            shape->flags &= ~KxOcBaseTraversable::eDirtyMask;
        // Both occurrences of the leaf lie below shared and change together, while other is its
        // sibling under top and must stay untouched.
        shared->SetFlags(c.flags);
        EXPECT_EQ(first->GetDirtyWord(), c.dirty);
        EXPECT_EQ(second->GetDirtyWord(), c.dirty);
        EXPECT_EQ(outside->GetDirtyWord(), 0u);
    }
    // A change notification travels up to the parents, not down to the shapes.
    for (KxOaCoreShape* shape : {first, second, outside}) shape->flags &= ~KxOcBaseTraversable::eDirtyMask;
    shared->SetFlags(2);
    EXPECT_EQ(first->GetDirtyWord(), 0u);
    EXPECT_EQ(top->GetDescendantChanges() & 2, 2);
    // This works on the shapes of a single link, so the leaf's second occurrence keeps a zero
    // word. The value is taken as given: 0x40 yields 0x40, with nothing added in the high byte as
    // SetFlags does.
    KxOaLinkShapesInvalidate(leaves[0], 0x40);
    EXPECT_EQ(first->GetDirtyWord(), 0x40u);
    EXPECT_EQ(second->GetDirtyWord(), 0u);
}

}  // namespace

}  // namespace partition_test
