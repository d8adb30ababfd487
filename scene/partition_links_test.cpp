/*
 * Builds small partitions and checks how their instance links, one for each place where a node
 * occurs, follow every kind of change. Each test creates the nodes, links them, saves the link
 * pointers and then changes, sets aside or discards the tree. The saved pointers show whether a
 * link was reused or replaced, which comparing nodes alone could not tell. Weak references report
 * when a link handle dies, and recording observers collect the root of each subtree thrown away,
 * in order. A tree set aside is out of its nodes' lists until it is taken back, so the order of
 * calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "scene/geometry.h"
#include "scene/partition_link_handle.h"
#include "scene/partition_testing.h"
#include "scene/type_registry.h"
#include "viewer/camera.h"
#include "viewer/culling_hierarchy.h"

namespace partition_links_test {

namespace {

using scene_test::ChildLinks;
using scene_test::ChildNodes;
using scene_test::LinksOf;
using scene_test::PreOrder;
using scene_test::RecordingObserver;
using PartitionLinks = scene_test::PartitionTest;

// The links of a node at the places of the tree where it occurs, in pre-order.
std::vector<KxOaInstanceLink*> OccurrencesInPreOrder(KxOaInstanceLink* root, const KxOaNode* node) {
    std::vector<KxOaInstanceLink*> found;
    for (KxOaInstanceLink* link : PreOrder(root))
        if (link->node == node) found.push_back(link);
    return found;
}

// Settles every change flag of the nodes given, as after a finished build.
void Settle(std::initializer_list<KxOaNode*> nodes) {
    // Nodes created or inserted after this call are then the only ones whose flags mark them as
    // changed.
    for (KxOaNode* node : nodes) node->ClearFlags();
}

// The group {c, x, c} sits twice under the partition, so it has two links with three child links
// each, and c has four links in all. Removing one slot must take exactly one link of c under each
// of the group's links.
TEST_F(PartitionLinks, RemovingALaterOccurrenceTakesThatOccurrence) {
    auto* c = Hold(new KxOaExGeometry);  // outlives its last removal
    auto* x = new KxOaExGeometry;
    KxOaExGroup* group = Group({c, x, c});
    KxOaPartition* partition = Partition({group, group});
    Build(partition);
    for (KxOaInstanceLink* link : LinksOf(group))
        EXPECT_EQ(ChildNodes(link), (std::vector<KxOaNode*>{c, x, c}));
    // The pointers are saved before the removal. Afterwards the removed ones are only compared as
    // addresses and must not be followed.
    std::vector<KxOaInstanceLink*> firsts, thirds;
    for (KxOaInstanceLink* link : LinksOf(group)) {
        firsts.push_back(ChildLinks(link)[0]);
        thirds.push_back(ChildLinks(link)[2]);
    }
    // With two observers the test also sees that a removal is reported to each of them and not
    // only to the first.
    RecordingObserver first(partition);
    RecordingObserver second(partition);
    // Slot 2 holds the second c. Removing by node instead of by slot would take the link of slot
    // 0, and the comparison with thirds would fail.
    group->RemoveChild(2);
    for (RecordingObserver* observer : {&first, &second}) EXPECT_EQ(observer->roots, thirds);
    // The survivors keep child order: the first occurrence stays where it was.
    for (size_t i = 0; i < 2; ++i) {
        KxOaInstanceLink* link = LinksOf(group)[i];
        EXPECT_EQ(ChildNodes(link), (std::vector<KxOaNode*>{c, x}));
        EXPECT_EQ(ChildLinks(link)[0], firsts[i]);
    }
    // Four links less the two thirds leave the two firsts, still in their order.
    EXPECT_EQ(LinksOf(c), firsts);
    // The first occurrence goes with its own slot.
    group->RemoveChild(0);
    // Two roots from the first removal and two from this one make four, so index 2 is the first
    // report of the second removal.
    EXPECT_EQ(first.roots.size(), 4u);
    EXPECT_EQ(first.roots[2], firsts[0]);
    // The group no longer refers to c, which can still be asked here only because the test holds
    // it.
    EXPECT_TRUE(LinksOf(c).empty());
}

// The tree goes through three states: live under inner, pending in inner, and live again as a
// subtree of outer. The link objects must be the same throughout, since shapes, handles and
// callers keep pointers to them.
TEST_F(PartitionLinks, ATreeKeptAsideComesBackWithItsHandlesAndObservers) {
    auto* leaf = new KxOaExGeometry;
    auto* other = new KxOaExGeometry;
    KxOaPartition* inner = Partition({Group({leaf, other, leaf})});
    KxOaInstanceLink* root = Build(inner);
    const std::vector<KxOaInstanceLink*> tree = PreOrder(root);
    // The leaf occurs twice, and the shape and the handle are put on the second occurrence, so
    // attaching them to the first link found would show up.
    const std::vector<KxOaInstanceLink*> leafLinks = LinksOf(leaf);
    KxOaCoreShape* shape = Shape(leafLinks[1], 0, 1, false);
    // A weak reference sees the handle die without keeping it alive.
    KxUWeakRef handle(KxOaPartition::GetLinkHandle(leafLinks[1]));
    RecordingObserver observer(inner);

    inner->KeepTreeAside(1);
    // The root moves from the live slot to the pending one, and the nodes' own link lists are
    // emptied, so the partition looks unbuilt from outside.
    EXPECT_EQ(inner->GetPendingRootLink(), root);
    EXPECT_EQ(inner->GetFirstLink(), nullptr);
    EXPECT_EQ(leaf->GetFirstLink(), nullptr);
    EXPECT_EQ(inner->Fragments().GetLength(), 1);
    EXPECT_EQ(inner->Fragments().GetAt(0), shape);
    EXPECT_NE(shape->flags & KxOcBaseTraversable::ePinned, 0u);
    EXPECT_TRUE(inner->AreFragmentsComplete());
    // Setting a tree aside is not an invalidation, so observers hear nothing yet.
    EXPECT_TRUE(observer.roots.empty());

    KxOaExGroup* holder = Group({inner});
    KxOaPartition* outer = Partition({holder});
    // The last argument permits reuse. Together with the complete fragments it lets inner's
    // pending root be hung under the new link of holder instead of being built again.
    outer->BuildInstanceLinks(nullptr, outer, true);
    EXPECT_EQ(inner->GetPendingRootLink(), nullptr);
    EXPECT_EQ(inner->GetFirstLink(), root);
    EXPECT_EQ(root->parent, holder->GetFirstLink());
    EXPECT_EQ(ChildLinks(holder->GetFirstLink()), (std::vector<KxOaInstanceLink*>{root}));
    // Equal pointers in equal order show that no link below the root was replaced.
    EXPECT_EQ(PreOrder(root), tree);
    EXPECT_EQ(LinksOf(leaf), leafLinks);
    EXPECT_EQ(shape->link, leafLinks[1]);
    // The handles and observers follow the partition that now owns the tree.
    EXPECT_EQ(outer->FirstLinkHandle(), handle.GetTarget());
    EXPECT_EQ(inner->FirstLinkHandle(), nullptr);
    EXPECT_EQ(observer.GetPartition(), outer);
    EXPECT_EQ(inner->Observers().GetLength(), 0);
    EXPECT_EQ(outer->Observers().GetLength(), 1);
    KxOaInstanceLink* outerRoot = outer->GetFirstLink();
    outer->InvalidateHierarchy();
    // A single report is expected, for the root of outer. The reused subtree goes with it and is
    // not reported separately.
    EXPECT_EQ(observer.roots, (std::vector<KxOaInstanceLink*>{outerRoot}));
    EXPECT_EQ(handle.GetTarget(), nullptr);
}

// Reuse needs both permission and complete fragments, and each round withholds one. With reuse
// false the fragments are complete (1) but reuse is not allowed. With reuse true it is allowed but
// the fragments are incomplete (0).
TEST_F(PartitionLinks, WithoutReuseOrUnfinishedFragmentsTheTreeIsBuiltAfresh) {
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse);
        auto* leaf = new KxOaExGeometry;
        KxOaPartition* inner = Partition({leaf});
        KxOaInstanceLink* root = Build(inner);
        inner->KeepTreeAside(reuse ? 0 : 1);
        KxOaPartition* outer = Partition({Group({inner})});
        outer->BuildInstanceLinks(nullptr, outer, reuse);
        // The refused tree stays pending in inner while a second, live tree exists beside it.
        EXPECT_EQ(inner->GetPendingRootLink(), root);
        // A null link would also differ from root and pass the next check, hence the assertion
        // first.
        ASSERT_NE(inner->GetFirstLink(), nullptr);
        EXPECT_NE(inner->GetFirstLink(), root);
        EXPECT_NE(leaf->GetFirstLink(), nullptr);
    }
}

// The order in a node's link list can drift from the order of the tree. The leaf occurs four
// times: once in b and twice in a, both under top, and once more in the b directly under the
// partition.
TEST_F(PartitionLinks, RefreshingPutsEveryListBackInPreOrder) {
    auto* leaf = new KxOaExGeometry;
    KxOaExGroup* b = Group({leaf});
    b->SetUserName(u"b");
    KxOaExGroup* a = Group({leaf, leaf});
    a->SetUserName(u"a");
    KxOaExGroup* top = Group({b, a});
    KxOaPartition* partition = Partition({top, b});
    KxOaInstanceLink* root = Build(partition);
    EXPECT_EQ(LinksOf(leaf), OccurrencesInPreOrder(root, leaf));
    // Sorting turns {b, a} into {a, b} by moving the child links. The leaf's list still starts
    // with the occurrence in b, although the two in a now come first in the tree.
    top->SortChildren(false);
    EXPECT_EQ(ChildNodes(top->GetFirstLink()), (std::vector<KxOaNode*>{a, b}));
    // This makes sure that the lists really are out of order, since otherwise the refresh would
    // have nothing to prove.
    EXPECT_NE(LinksOf(leaf), OccurrencesInPreOrder(root, leaf));
    const std::vector<KxOaInstanceLink*> tree = PreOrder(root);
    partition->RefreshLinkLists();
    // The refresh may reorder only the lists of the nodes, and the tree itself must come out as it
    // went in.
    EXPECT_EQ(PreOrder(root), tree);
    for (const KxOaNode* node :
         {static_cast<KxOaNode*>(leaf), static_cast<KxOaNode*>(a), static_cast<KxOaNode*>(b)})
        EXPECT_EQ(LinksOf(node), OccurrencesInPreOrder(root, node));
    EXPECT_EQ(LinksOf(partition), (std::vector<KxOaInstanceLink*>{root}));
}

// Linking happens in two steps: first the nodes that were there before, then the new ones in their
// proper slots between them. Links made in the first step must survive the second.
TEST_F(PartitionLinks, LinkingExceptNewThenRelinkingPutsNewNodesInChildOrder) {
    auto* kept = new KxOaExGeometry;
    KxOaExGroup* group = Group({kept});
    auto* unchanged = new KxOaExGeometry;
    KxOaExGroup* quiet = Group({unchanged});
    KxOaPartition* partition = Partition({group, quiet});
    // Settling must come before the insertions, or kept and unchanged would count as new as well.
    Settle({kept, group, unchanged, quiet, partition});
    auto* front = new KxOaExGeometry;
    auto* back = new KxOaExGeometry;
    group->InsertChild(0, front);
    group->AddChild(back);
    partition->SetFlags(KxOaGroup::kChildAdded);
    // Both steps go by the change flags, so the test stops here if the insertions did not leave
    // them set.
    ASSERT_NE(group->GetFlagWord() & 0x400, 0u);
    ASSERT_NE(front->GetFlagWord() & 0x4, 0u);

    // The group has the children {front, kept, back} by now, but only kept gets a link. The quiet
    // group, which has nothing new, is linked completely.
    partition->BuildInstanceLinksExceptNew(nullptr, partition);
    KxOaInstanceLink* root = partition->GetFirstLink();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ChildNodes(root), (std::vector<KxOaNode*>{group, quiet}));
    EXPECT_EQ(ChildNodes(group->GetFirstLink()), (std::vector<KxOaNode*>{kept}));
    EXPECT_EQ(ChildNodes(quiet->GetFirstLink()), (std::vector<KxOaNode*>{unchanged}));
    EXPECT_EQ(front->GetFirstLink(), nullptr);
    EXPECT_EQ(back->GetFirstLink(), nullptr);

    KxOaInstanceLink* keptLink = kept->GetFirstLink();
    // The new links go before and after the existing one: {kept} becomes {front, kept, back}.
    // Appending them would give {kept, front, back}.
    partition->RelinkNewNodes(nullptr, 0, partition);
    EXPECT_EQ(ChildNodes(group->GetFirstLink()), (std::vector<KxOaNode*>{front, kept, back}));
    EXPECT_EQ(kept->GetFirstLink(), keptLink);
    EXPECT_EQ(front->GetFirstLink()->parent, group->GetFirstLink());
    EXPECT_EQ(LinksOf(back).size(), 1u);
    EXPECT_EQ(partition->GetFirstLink(), root);
}

// The same new node is put into slots 0 and 2. Once the first slot is filled the node has a link,
// so a check of whether it is linked at all would leave slot 2 empty.
TEST_F(PartitionLinks, RelinkingARepeatedNewNodeFillsEachSlot) {
    auto* x = new KxOaExGeometry;
    KxOaExGroup* group = Group({x});
    KxOaPartition* partition = Partition({group});
    Settle({x, group, partition});
    // Building comes before the insertions, so that x has its link and only the two slots of c are
    // open.
    Build(partition);
    auto* c = new KxOaExGeometry;
    group->InsertChild(0, c);
    group->AddChild(c);
    ASSERT_NE(group->GetFlagWord() & 0x400, 0u);
    partition->RelinkNewNodes(nullptr, 0, partition);
    EXPECT_EQ(ChildNodes(group->GetFirstLink()), (std::vector<KxOaNode*>{c, x, c}));
    EXPECT_EQ(LinksOf(c).size(), 2u);
}

// Observers are told when the kept tree is discarded and not when it is set aside. The fragments
// and handles that waited with the tree go at the same moment.
TEST_F(PartitionLinks, DiscardingThePendingStateFreesTheKeptTree) {
    auto* leaf = new KxOaExGeometry;
    KxOaPartition* partition = Partition({Group({leaf})});
    KxOaInstanceLink* root = Build(partition);
    // Both shapes hang on one link, so the fragments are counted by shape and not by link.
    Shape(leaf->GetFirstLink(), 0, 1, false);
    Shape(leaf->GetFirstLink(), 1, 2, false);
    KxUWeakRef handle(KxOaPartition::GetLinkHandle(leaf->GetFirstLink()));
    RecordingObserver observer(partition);
    partition->KeepTreeAside(1);
    EXPECT_EQ(partition->Fragments().GetLength(), 2);
    partition->DiscardPending();
    EXPECT_EQ(observer.roots, (std::vector<KxOaInstanceLink*>{root}));
    EXPECT_EQ(partition->GetPendingRootLink(), nullptr);
    EXPECT_TRUE(partition->Fragments().IsEmpty());
    EXPECT_EQ(handle.GetTarget(), nullptr);
    // Nothing is left to discard.
    partition->DiscardPending();
    // The second call finds no pending root and must not report the old one again.
    EXPECT_EQ(observer.roots.size(), 1u);
}

// The container's single pending tree is split: its root is freed, and the link of each child
// becomes that child's own pending root, with the fragments and handles that belong below it.
TEST_F(PartitionLinks, AContainerHandsItsPendingStateToItsChildren) {
    const auto [leafA, leafB, a, b, container, root, aLink, bLink] = LinkedContainerOfTwo();
    KxOaCoreShape* shapeA = Shape(leafA->GetFirstLink(), 0, 1, false);
    KxOaCoreShape* shapeB = Shape(leafB->GetFirstLink(), 0, 1, false);
    KxUWeakRef handleA(KxOaPartition::GetLinkHandle(leafA->GetFirstLink()));
    KxUWeakRef handleB(KxOaPartition::GetLinkHandle(leafB->GetFirstLink()));
    // This handle is on the container's own root, which no child can take over, so it must die in
    // the split.
    KxUWeakRef rootHandle(KxOaPartition::GetLinkHandle(root));
    RecordingObserver observer(container);
    container->KeepTreeAside(1);
    EXPECT_EQ(container->Fragments().GetLength(), 2);

    container->DistributePendingToChildren();
    EXPECT_EQ(observer.roots, (std::vector<KxOaInstanceLink*>{root}));
    EXPECT_EQ(container->GetPendingRootLink(), nullptr);
    EXPECT_TRUE(container->Fragments().IsEmpty());
    for (auto [child, link, shape] : {std::tuple{a, aLink, shapeA}, std::tuple{b, bLink, shapeB}}) {
        EXPECT_EQ(child->GetPendingRootLink(), link);
        // The two links were siblings under the container's root. As roots of their own they may
        // keep neither a parent nor a sibling, or a walk would run on into the other child's tree.
        EXPECT_EQ(link->parent, nullptr);
        EXPECT_EQ(link->nextSibling, nullptr);
        ASSERT_EQ(child->Fragments().GetLength(), 1);
        EXPECT_EQ(child->Fragments().GetAt(0), shape);
        // The container was set aside with complete fragments, and each child takes that state
        // over.
        EXPECT_TRUE(child->AreFragmentsComplete());
    }
    // Each handle goes to the partition of its link; the container's own root had its freed.
    EXPECT_EQ(a->FirstLinkHandle(), handleA.GetTarget());
    EXPECT_EQ(b->FirstLinkHandle(), handleB.GetTarget());
    EXPECT_EQ(rootHandle.GetTarget(), nullptr);
    EXPECT_EQ(container->FirstLinkHandle(), nullptr);
    // Two children: the observers watch nobody, and the container forgets them.
    EXPECT_EQ(observer.GetPartition(), nullptr);
    EXPECT_EQ(container->Observers().GetLength(), 0);
}

// Handles travel up when a container takes its children's trees and down again when it loses its
// own. Invalidating one child takes the container's root away, yet the other child's tree must
// survive it.
TEST_F(PartitionLinks, ThrowingAContainersTreeAwayHandsTheHandlesBackToItsChildren) {
    auto* leafA = new KxOaExGeometry;
    auto* leafB = new KxOaExGeometry;
    // The two children differ in depth: a has a group above its leaf, while b holds its leaf
    // directly.
    KxOaPartition* a = Partition({Group({leafA})});
    KxOaPartition* b = Partition({leafB});
    Build(a);
    KxOaInstanceLink* bLink = Build(b);
    KxUWeakRef onA(KxOaPartition::GetLinkHandle(leafA->GetFirstLink()));
    KxUWeakRef onB(KxOaPartition::GetLinkHandle(leafB->GetFirstLink()));
    a->KeepTreeAside(1);
    b->KeepTreeAside(1);
    // Taken back into a container, the children's handles go to the container's list.
    KxOaPartition* container = Partition({a, b}, KxOaPartition::kContainer);
    container->BuildInstanceLinks(nullptr, container, true);
    KxOaInstanceLink* root = container->GetFirstLink();
    // The old link of b now hangs under the container's root, so the tree was taken back and not
    // rebuilt.
    EXPECT_EQ(bLink->parent, root);
    EXPECT_EQ(a->FirstLinkHandle(), nullptr);
    EXPECT_EQ(b->FirstLinkHandle(), nullptr);
    KxUWeakRef onRoot(KxOaPartition::GetLinkHandle(root));
    EXPECT_EQ(container->FirstLinkHandle(), onRoot.GetTarget());

    a->InvalidateHierarchy();
    // The container's root went with its handle; each child got its own back, and a then threw
    // its tree away.
    EXPECT_EQ(onRoot.GetTarget(), nullptr);
    EXPECT_EQ(onA.GetTarget(), nullptr);
    // If this handle were null, the comparison after it could pass with two nulls.
    ASSERT_NE(onB.GetTarget(), nullptr);
    EXPECT_EQ(b->FirstLinkHandle(), onB.GetTarget());
    EXPECT_EQ(container->FirstLinkHandle(), nullptr);
    EXPECT_EQ(b->GetFirstLink(), bLink);
    EXPECT_EQ(bLink->parent, nullptr);
    // Only now does the handle of b die, which shows that it belonged to b's own tree by then.
    b->InvalidateHierarchy();
    EXPECT_EQ(onB.GetTarget(), nullptr);
}

// With a single child there is no doubt about who inherits the observers, so they move on to it
// instead of being left without a partition.
TEST_F(PartitionLinks, AContainerOfOneChildHandsItItsObservers) {
    auto* leaf = new KxOaExGeometry;
    KxOaPartition* only = Partition({leaf});
    KxOaPartition* container = Partition({only}, KxOaPartition::kContainer);
    Build(container);
    RecordingObserver observer(container);
    // Zero marks the fragments as incomplete, and the child must take over that state too.
    container->KeepTreeAside(0);
    container->DistributePendingToChildren();
    EXPECT_EQ(observer.GetPartition(), only);
    EXPECT_EQ(only->Observers().GetLength(), 1);
    EXPECT_FALSE(only->AreFragmentsComplete());
}

// Cloning exchanges nodes while the link tree stands. The plain group is replaced by a
// KxOaExGroup, and its existing link must point to the copy, while the leaf below and the
// partition itself stay the same nodes.
TEST_F(PartitionLinks, CloneAllRepointsTheLinksAtTheCopies) {
    auto* leaf = new KxOaExGeometry;
    auto* plain = new KxOaGroup;
    plain->AddChild(leaf);
    KxOaPartition* partition = Partition({plain});
    // Built first: the copy then brings nothing up to date and the links stay.
    ASSERT_EQ(partition->BuildHierarchy(0, nullptr, nullptr), 1);
    KxOaInstanceLink* root = partition->GetFirstLink();
    KxOaInstanceLink* groupLink = plain->GetFirstLink();
    partition->CloneAll();
    KxOaNode* copy = partition->GetChild(0);
    EXPECT_NE(copy, static_cast<KxOaNode*>(plain));
    EXPECT_EQ(copy->GetType(), KxOaExGroup::GetClassType());
    EXPECT_EQ(root->firstChild, groupLink);
    EXPECT_EQ(groupLink->node, copy);
    // The copy must also have the link in its own list, because links and nodes refer to each
    // other.
    EXPECT_EQ(copy->GetFirstLink(), groupLink);
    EXPECT_EQ(groupLink->firstChild->node, leaf);
    EXPECT_EQ(root->node, partition);
}

// While a tree is set aside its nodes list no links, so the links to be repointed can be reached
// only through the pending root.
TEST_F(PartitionLinks, CloneAllRepointsATreeKeptAside) {
    auto* plain = new KxOaGroup;
    plain->AddChild(new KxOaExGeometry);
    KxOaPartition* partition = Partition({plain});
    KxOaInstanceLink* root = Build(partition);
    partition->KeepTreeAside(1);
    partition->CloneAll();
    EXPECT_EQ(root->firstChild->node, partition->GetChild(0));
    EXPECT_EQ(partition->GetChild(0)->GetType(), KxOaExGroup::GetClassType());
}

// A static hierarchy over the shapes given, one leaf holding them all.
KxOcTraversable* HierarchyOver(std::vector<KxOaCoreShape*> shapes) {
    std::vector<KxOcBaseTraversable*> nodes(shapes.begin(), shapes.end());
    // The variable has the base type because the group takes an array of base pointers, and its
    // address serves as an array of one.
    KxOcBaseTraversable* leaf = new KxOcStaticLeaf(nodes.data(), int32_t(nodes.size()));
    return new KxOcStaticGroup(&leaf, 1);
}

// Removing a child must also take its shapes out of the finished hierarchy. Otherwise the leaf
// would still list a shape whose link is gone.
TEST_F(PartitionLinks, RemovedOccurrencesTakeTheirShapesOutOfTheHierarchy) {
    auto* gone = new KxOaExGeometry;
    auto* stays = new KxOaExGeometry;
    KxOaExGroup* group = Group({gone});
    KxOaPartition* partition = Partition({group, stays});
    Build(partition);
    KxOaCoreShape* removed = Shape(gone->GetFirstLink(), 0, 1, false);
    KxOaCoreShape* kept = Shape(stays->GetFirstLink(), 2, 3, false);
    KxOcTraversable* hierarchy = HierarchyOver({removed, kept});
    partition->SetHierarchy(hierarchy);
    EXPECT_EQ(partition->GetHierarchy(), hierarchy);
    EXPECT_NE(hierarchy->flags & KxOcBaseTraversable::ePinned, 0u);
    EXPECT_EQ(hierarchy->GetDirtyWord(), 0u);
    // This removes the whole group, and the shape to go belongs to a leaf one level below it.
    partition->RemoveChild(0);
    // The removed shape left its leaf and was deleted (the allocator check at the end); the other stays.
    KxOcBaseTraversable** leaves = nullptr;
    ASSERT_EQ(hierarchy->GetChildren(&leaves), 1);
    KxOcBaseTraversable** shapes = nullptr;
    ASSERT_EQ(static_cast<KxOcTraversable*>(leaves[0])->GetChildren(&shapes), 1);
    EXPECT_EQ(shapes[0], kept);
    EXPECT_EQ(kept->link, stays->GetFirstLink());
    partition->DiscardHierarchy();
    EXPECT_EQ(partition->GetHierarchy(), nullptr);
}

// The extents are chosen so that each shape decides one end of the box: low spans 0 to 1, high 4
// to 5 and apart -3 to -2. A shape left out therefore shows in min or max.
TEST_F(PartitionLinks, TheBoxLeavesHiddenObjectsOutWhenAsked) {
    auto* leaf = new KxOaExGeometry;
    KxOaPartition* partition = Partition({leaf});
    Build(partition);
    KxOaCoreShape* low = Shape(leaf->GetFirstLink(), 0, 1, false);
    KxOaCoreShape* high = Shape(leaf->GetFirstLink(), 4, 5, false);
    // This shape has no link, and the box must count it all the same.
    KxOaCoreShape* apart = Shape(nullptr, -3, -2, false);
    high->flags |= KxOcBaseTraversable::eHidden;
    std::vector<KxOcBaseTraversable*> pair = {low, high};
    std::vector<KxOcBaseTraversable*> single = {apart};
    KxOcBaseTraversable* leaves[2] = {new KxOcStaticLeaf(pair.data(), 2),
                                      new KxOcStaticLeaf(single.data(), 1)};
    partition->SetHierarchy(new KxOcStaticGroup(leaves, 2));
    KxLBox3f box;
    partition->ComputeBoundingBox(false, &box);
    EXPECT_EQ(box.min.x, -3.0);
    EXPECT_EQ(box.max.x, 5.0);
    // Without the hidden shape at 4 to 5 the largest value left is 1, from low.
    partition->ComputeBoundingBox(true, &box);
    EXPECT_EQ(box.min.x, -3.0);
    EXPECT_EQ(box.max.x, 1.0);
    // A hidden leaf ends its branch.
    leaves[1]->flags |= KxOcBaseTraversable::eHidden;
    // The second leaf is skipped with the visible shape in it, so -3 drops out and the minimum
    // becomes 0.
    partition->ComputeBoundingBox(true, &box);
    EXPECT_EQ(box.min.x, 0.0);
    // Without a hierarchy the fragments answer, hidden ones left out when asked.
    partition->SetHierarchy(nullptr);
    auto* fragment = new KxOaExGeometry;
    KxOaPartition* dismantled = Partition({fragment});
    Build(dismantled);
    Shape(fragment->GetFirstLink(), 1, 2, false);
    Shape(fragment->GetFirstLink(), 7, 8, false)->flags |= KxOcBaseTraversable::eHidden;
    dismantled->KeepTreeAside(1);
    // The two fragments span 1 to 2 and 7 to 8, the latter hidden. The maximum is 8 with it and 2
    // without it.
    dismantled->ComputeBoundingBox(false, &box);
    EXPECT_EQ(box.max.x, 8.0);
    dismantled->ComputeBoundingBox(true, &box);
    EXPECT_EQ(box.max.x, 2.0);
}

// A partition can have a live tree and a kept one at once, and invalidating must clear both.
TEST_F(PartitionLinks, InvalidatingThrowsTheHierarchyAndThePendingStateAway) {
    auto* leaf = new KxOaExGeometry;
    KxOaPartition* partition = Partition({leaf});
    KxOaInstanceLink* root = Build(partition);
    KxOaCoreShape* kept = Shape(leaf->GetFirstLink(), 0, 1, false);
    partition->KeepTreeAside(1);
    // Building again while the first tree is pending gives the partition new links and leaves the
    // old root where it is.
    Build(partition);
    KxOaCoreShape* drawn = Shape(leaf->GetFirstLink(), 2, 3, false);
    partition->SetHierarchy(HierarchyOver({drawn}));
    KxOcTraversable* sensor = partition->GetTravSensor();
    EXPECT_EQ(partition->GetHierarchy()->GetSingleParent(), sensor);
    RecordingObserver observer(partition);
    KxOaInstanceLink* current = partition->GetFirstLink();
    // Only the shape of the first tree is a fragment. The one drawn later belongs to the
    // hierarchy.
    ASSERT_EQ(partition->Fragments().GetLength(), 1);
    EXPECT_EQ(partition->Fragments().GetAt(0), kept);
    partition->InvalidateHierarchy();
    // The live tree first, then the kept one; the hierarchy took its shape with it.
    EXPECT_EQ(observer.roots, (std::vector<KxOaInstanceLink*>{current, root}));
    EXPECT_EQ(partition->GetHierarchy(), nullptr);
    EXPECT_EQ(partition->GetPendingRootLink(), nullptr);
    EXPECT_TRUE(partition->Fragments().IsEmpty());
}

// The visible cube spans -1 to 1. Had the hidden shape at 50 to 60 been counted, the box would
// reach from -1 to 60 and its centre would lie at 29.5 instead of 0.
TEST_F(PartitionLinks, ZoomingTheCameraToTheModelLooksAlongTheStandardView) {
    auto* leaf = new KxOaExGeometry;
    KxOaPartition* partition = Partition({leaf});
    Build(partition);
    KxOaCoreShape* cube = Shape(leaf->GetFirstLink(), -1, 1, false);
    KxOaCoreShape* hidden = Shape(leaf->GetFirstLink(), 50, 60, false);
    hidden->flags |= KxOcBaseTraversable::eHidden;
    partition->SetHierarchy(HierarchyOver({cube, hidden}));
    // Both directions are set here so that the expected view does not depend on any defaults.
    partition->upDirection = {0, 0, 1};
    partition->frontDirection = {0, 1, 0};
    KxNvCamera camera;
    partition->ZoomCameraToModel(2, &camera);  // from above, front up
    const KxLVec3f view = camera.GetViewDir();
    const KxLVec3f up = camera.GetUpDir();
    EXPECT_NEAR(view.z, -1.0, 1e-12);
    EXPECT_NEAR(up.y, 1.0, 1e-12);
    // Framed on the visible cube only: above its centre, at the distance that fits its top face.
    EXPECT_NEAR(camera.position.x, 0.0, 1e-9);
    EXPECT_NEAR(camera.position.y, 0.0, 1e-9);
    // The top face lies at z = 1 and reaches 1 to each side of the centre. With the margin factor
    // 1.01 the distance is 1.01 / 0.4142, about 2.438, so the camera stands at about 3.438.
    EXPECT_NEAR(camera.position.z, 1 + 1.01 / std::tan(0.785398 / 2), 1e-9);
}

// A chain of 100,000 groups: every walk over its links and nodes keeps its own stack.
TEST_F(PartitionLinks, DeepChainsAreKeptAsideTakenBackRefreshedAndThrownAway) {
    auto* bottom = new KxOaExGeometry;
    KxOaNode* below = bottom;
    // Each group is held by the test too, so that releasing them outermost first frees one at a time.
    for (int32_t i = 0; i < 100000; ++i) below = Hold(Group({below}));
    KxOaPartition* inner = Partition({below});
    KxOaInstanceLink* root = Build(inner);
    KxOaInstanceLink* deepest = bottom->GetFirstLink();
    // The partition, the 100,000 groups and the bottom leaf make 100,002, so the root itself
    // counts as depth 1.
    EXPECT_EQ(KxOaLinkGetDepth(deepest), 100002);
    Shape(deepest, 0, 1, false);
    KxUWeakRef handle(KxOaPartition::GetLinkHandle(deepest));
    RecordingObserver observer(inner);
    inner->KeepTreeAside(1);
    EXPECT_EQ(bottom->GetFirstLink(), nullptr);
    KxOaPartition* outer = Partition({Group({inner})});
    outer->BuildInstanceLinks(nullptr, outer, true);
    EXPECT_EQ(inner->GetFirstLink(), root);
    EXPECT_EQ(bottom->GetFirstLink(), deepest);
    outer->RefreshLinkLists();
    EXPECT_EQ(bottom->GetFirstLink(), deepest);
    // The outermost group of the chain still occurs exactly once, so taking the tree back and
    // refreshing added no second link.
    EXPECT_EQ(LinksOf(below).size(), 1u);
    // One call on outer must bring down the whole chain: a single report, the handle gone and the
    // bottom leaf without a link.
    outer->InvalidateHierarchy();
    EXPECT_EQ(observer.roots.size(), 1u);
    EXPECT_EQ(handle.GetTarget(), nullptr);
    EXPECT_EQ(bottom->GetFirstLink(), nullptr);
}

}  // namespace

}  // namespace partition_links_test
