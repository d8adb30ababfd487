/*
 * Tests the link functions and iterators on small trees that real partitions build, so the links
 * have the shape they get in use. Each test makes its nodes, hands them to Build, which adds them
 * to a new partition and creates the links, and only then asks nodes for their links. Placing one
 * group twice under a partition gives its nodes two occurrences each, which the tests of
 * notifications and node leaves depend on. The fixture keeps a reference to each partition until
 * the test is over, so links stay valid throughout a test.
 */
#include "scene/instance_link.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "math/transform.h"
#include "scene/geometry.h"
#include "scene/name_stream.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/transform_attribute.h"

namespace instance_link_test {

namespace {

// A scene class that records the notifications it receives.
template <typename Base>
class Recording : public Base {
public:
    using Base::Base;
    // The call is recorded before it is forwarded, so it counts even when the base class finds
    // nothing new to do and stops there.
    void SetFlags(uint32_t flags) override {
        calls.push_back(flags);
        Base::SetFlags(flags);
    }
    std::vector<uint32_t> calls;
};

using Group = Recording<KxOaExGroup>;
using Leaf = Recording<KxOaExGeometry>;
using Plain = Recording<KxOaNode>;
using Partition = Recording<KxOaPartition>;

// Trees as partitions build them: nodes made by the test, linked by BuildInstanceLinks; the
// partitions are released at the end, and their trees with them.
class KxOaInstanceLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOaTransform::Initialise();
    }
    void TearDown() override {
        // The partitions go before the classes are terminated, since releasing them still destroys
        // nodes and attributes of those classes. Termination then runs in the reverse order of
        // SetUp.
        for (Partition* partition : m_partitions) KxOaBase::Release(partition);
        m_partitions.clear();
        KxOaTransform::Terminate();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    // The children are bare new objects; once added, they live and die with the group, so tests
    // don't release them.
    static Group* MakeGroup(std::initializer_list<KxOaNode*> children) {
        auto* group = new Group;
        for (KxOaNode* child : children) group->AddChild(child);
        return group;
    }
    // The root link of a new partition over the children.
    KxOaInstanceLink* Build(std::initializer_list<KxOaNode*> children) {
        auto* partition = new Partition(2u);
        // This is the fixture's own reference, given back in TearDown.
        partition->AddRef();
        m_partitions.push_back(partition);
        for (KxOaNode* child : children) partition->AddChild(child);
        // Links exist only after this call, so children have to be added before it, and
        // GetFirstLink is of use only afterwards.
        partition->BuildInstanceLinks(nullptr, partition, false);
        return partition->GetFirstLink();
    }
    // There is no bounds check: index must be below the number of children.
    static KxOaInstanceLink* Child(const KxOaInstanceLink* link, int32_t index) {
        KxOaInstanceLink* child = link->firstChild;
        for (; index > 0; --index) child = child->nextSibling;
        return child;
    }
    static std::vector<KxOaInstanceLink*> Visit(KxOaInstanceLink* start) {
        std::vector<KxOaInstanceLink*> order;
        for (KxOaLinkIterator it(start); it.current; it.Next()) order.push_back(it.current);
        return order;
    }

    std::vector<Partition*> m_partitions;
};

// The tree is a single chain, partition, group, leaf, with depths 1, 2 and 3.
TEST_F(KxOaInstanceLinkTest, AncestorsAndChildren) {
    auto* leaf = new Leaf;
    Group* group = MakeGroup({leaf});
    KxOaInstanceLink* root = Build({group});
    KxOaInstanceLink* mid = group->GetFirstLink();
    KxOaInstanceLink* bottom = leaf->GetFirstLink();
    KxOaNode* rootNode = root->node;
    EXPECT_EQ(KxOaLinkGetDepth(root), 1);
    EXPECT_EQ(KxOaLinkGetDepth(bottom), 3);
    EXPECT_EQ(KxOaLinkGetRoot(bottom), root);
    EXPECT_EQ(KxOaLinkGetRoot(root), root);
    EXPECT_EQ(KxOaLinkGetAncestor(bottom, 0), bottom);
    EXPECT_EQ(KxOaLinkGetAncestor(bottom, 2), root);
    // Three steps from depth 3 lead one past the root.
    EXPECT_EQ(KxOaLinkGetAncestor(bottom, 3), nullptr);
    EXPECT_TRUE(KxOaLinkIsAncestorOrSelf(root, bottom));
    EXPECT_TRUE(KxOaLinkIsAncestorOrSelf(bottom, bottom));
    EXPECT_FALSE(KxOaLinkIsAncestorOrSelf(bottom, mid));
    EXPECT_EQ(KxOaLinkFindAncestorOfNode(bottom, group), mid);
    EXPECT_EQ(KxOaLinkFindAncestorOfNode(bottom, leaf), bottom);
    EXPECT_EQ(KxOaLinkFindAncestorOfNode(bottom, rootNode), root);
    // The search only goes up, so a node below the link is not found.
    EXPECT_EQ(KxOaLinkFindAncestorOfNode(mid, leaf), nullptr);
    EXPECT_EQ(KxOaLinkFindChild(root, group), mid);
    // Only direct children count; the leaf is a grandchild of the root.
    EXPECT_EQ(KxOaLinkFindChild(root, leaf), nullptr);
}

TEST_F(KxOaInstanceLinkTest, FirstLeafIsAChildlessGeometry) {
    Group* empty = MakeGroup({});
    KxOaInstanceLink* onlyEmpty = Build({empty});
    // An empty group is childless and takes the shortcut without a walk; the root above it has a
    // child and takes the full walk. Both must reject the group.
    EXPECT_EQ(KxOaLinkFindFirstLeaf(empty->GetFirstLink()), nullptr);
    EXPECT_EQ(KxOaLinkFindFirstLeaf(onlyEmpty), nullptr);

    auto* shape = new Leaf;
    // The plain node stands before the geometry, so a search that took the first childless link
    // would return the wrong one.
    Group* outer = MakeGroup({new Plain, shape});
    Group* otherEmpty = MakeGroup({});
    // The last leaf is a decoy: it lies higher in the tree than shape but comes later in
    // pre-order.
    KxOaInstanceLink* root = Build({otherEmpty, outer, new Leaf});
    // A plain node is no leaf; the first geometry in pre-order is.
    EXPECT_EQ(KxOaLinkFindFirstLeaf(root), shape->GetFirstLink());
    EXPECT_EQ(KxOaLinkFindFirstLeaf(otherEmpty->GetFirstLink()), nullptr);
    EXPECT_EQ(KxOaLinkFindFirstLeaf(shape->GetFirstLink()), shape->GetFirstLink());
}

TEST_F(KxOaInstanceLinkTest, IteratorStaysInItsSubtree) {
    Group* b1Node = MakeGroup({new Plain});
    Group* aNode = MakeGroup({new Plain});
    Group* bNode = MakeGroup({b1Node, new Plain});
    KxOaInstanceLink* root = Build({aNode, bNode, new Plain});
    KxOaInstanceLink* a = Child(root, 0);
    KxOaInstanceLink* b = Child(root, 1);
    KxOaInstanceLink* c = Child(root, 2);
    KxOaInstanceLink* a1 = Child(a, 0);
    KxOaInstanceLink* b1 = Child(b, 0);
    KxOaInstanceLink* b11 = Child(b1, 0);
    KxOaInstanceLink* b2 = Child(b, 1);
    // Starting at b must leave out its sibling c, although c follows b2 in the order of the whole
    // tree.
    EXPECT_EQ(Visit(b), (std::vector<KxOaInstanceLink*>{b, b1, b11, b2}));
    EXPECT_EQ(Visit(root), (std::vector<KxOaInstanceLink*>{root, a, a1, b, b1, b11, b2, c}));
    EXPECT_EQ(Visit(b11), (std::vector<KxOaInstanceLink*>{b11}));

    KxOaLinkIterator it(root);
    it.Next();  // a
    // Skipping a's children passes over a1, which a plain Next would have visited.
    it.SkipChildren();
    EXPECT_EQ(it.current, b);
    it.Next();
    EXPECT_EQ(it.current, b1);
    // The stack holds the root and b, the links above b1.
    EXPECT_EQ(it.GetDepth(), 2);
    // From b1 across to a1: the stack is rebuilt from the root.
    EXPECT_TRUE(it.MoveTo(a1));
    EXPECT_EQ(it.current, a1);
    EXPECT_EQ(it.GetDepth(), 2);
    // a1 has no sibling, so this step has to pop a from the rebuilt stack to reach b; a wrong
    // entry there would show up here.
    it.Next();
    EXPECT_EQ(it.current, b);

    // Outside the start link's subtree the iteration ends.
    KxOaLinkIterator inside(b);
    inside.Next();
    // The iterator stands on b1 and climbs back to its start b; c is b's sibling and so lies
    // outside.
    EXPECT_FALSE(inside.MoveTo(c));
    EXPECT_EQ(inside.current, nullptr);
}

TEST_F(KxOaInstanceLinkTest, ChangesReachParentsOnceAndStop) {
    auto* leaf = new Leaf;
    Group* shared = MakeGroup({leaf});
    KxOaInstanceLink* root = Build({shared, shared});
    // Build always makes the root node a Partition of the recording kind, so the cast holds.
    auto* rootNode = static_cast<Partition*>(root->node);
    // As after a graph pass: nothing pending, nothing heard.
    for (KxOaNode* node :
         {static_cast<KxOaNode*>(leaf), static_cast<KxOaNode*>(shared), static_cast<KxOaNode*>(rootNode)})
        node->ClearFlags();
    leaf->calls.clear();
    shared->calls.clear();
    rootNode->calls.clear();
    // The group hears it through both of the leaf's occurrences; the first call reaches the root
    // through both of the group's occurrences, the second finds the bit there and stops.
    leaf->SetFlags(2);
    EXPECT_EQ(shared->calls, (std::vector<uint32_t>{2u, 2u}));
    EXPECT_EQ(rootNode->calls, (std::vector<uint32_t>{2u, 2u}));
    EXPECT_EQ(leaf->GetDescendantChanges(), 2);
    EXPECT_EQ(rootNode->GetDescendantChanges(), 2);

    // A node that already carries the bit reaches no parent.
    shared->calls.clear();
    rootNode->calls.clear();
    leaf->SetFlags(2);
    EXPECT_TRUE(shared->calls.empty());
    leaf->SetFlags(4);
    // The parents hear 6, which is 2 | 4: the earlier change is still pending and goes up together
    // with the new one.
    EXPECT_EQ(shared->calls, (std::vector<uint32_t>{6u, 6u}));
    EXPECT_EQ(rootNode->calls, (std::vector<uint32_t>{6u, 6u}));

    // Transform, priority and display codes concern the node alone.
    shared->calls.clear();
    leaf->SetFlags(1);
    leaf->SetFlags(0x80);
    EXPECT_TRUE(shared->calls.empty());
    // NotifyParents addresses the parents directly, without setting flags on the leaf first; the
    // group again hears it once per occurrence.
    leaf->NotifyParents(8);
    EXPECT_EQ(shared->calls, (std::vector<uint32_t>{8u, 8u}));
}

TEST_F(KxOaInstanceLinkTest, LeavesInPreOrderBelowTheRoot) {
    auto* a1Node = new Leaf;
    Group* aNode = MakeGroup({a1Node, new Plain});  // a plain node is no leaf
    Group* bNode = MakeGroup({MakeGroup({})});      // an empty group neither
    auto* cNode = new Leaf;
    auto* d1Node = new Leaf;
    // From a1 the walk has to pass the plain sibling, climb to a and get through b, which has no
    // leaf, before it reaches c; d1 then lies two groups deep.
    KxOaInstanceLink* root = Build({aNode, bNode, cNode, MakeGroup({MakeGroup({d1Node})})});
    KxOaInstanceLink* a = aNode->GetFirstLink();
    KxOaInstanceLink* a1 = a1Node->GetFirstLink();
    KxOaInstanceLink* c = cNode->GetFirstLink();
    KxOaInstanceLink* d1 = d1Node->GetFirstLink();
    std::vector<KxOaInstanceLink*> leaves;
    for (KxOaLeafIterator it(root); it.current; it.Next()) leaves.push_back(it.current);
    EXPECT_EQ(leaves, (std::vector<KxOaInstanceLink*>{a1, c, d1}));
    // Below an inner root the walk ends at that root, not at its siblings' leaves.
    leaves.clear();
    for (KxOaLeafIterator it(a); it.current; it.Next()) leaves.push_back(it.current);
    EXPECT_EQ(leaves, (std::vector<KxOaInstanceLink*>{a1}));
    // Here the root is itself the leaf: it is returned once, and Next ends the walk although c has
    // a following sibling.
    KxOaLeafIterator single(c);
    EXPECT_EQ(single.current, c);
    single.Next();
    EXPECT_EQ(single.current, nullptr);
}

TEST_F(KxOaInstanceLinkTest, NodeLeavesCoverEveryOccurrence) {
    auto* aNode = new Leaf;
    auto* bNode = new Leaf;
    Group* shared = MakeGroup({aNode, bNode});
    auto* lonely = new Plain;
    // The group stands on both sides of the plain node, so its occurrences are not neighbours and
    // can only be joined through nextInstance.
    Build({shared, lonely, shared});
    KxOaInstanceLink* first = shared->GetFirstLink();
    KxOaInstanceLink* second = first->nextInstance;
    // The expected order follows the chain of instances, whichever occurrence comes first in it,
    // and child order within each.
    const std::vector<KxOaInstanceLink*> expected = {Child(first, 0), Child(first, 1), Child(second, 0),
                                                     Child(second, 1)};
    std::vector<KxOaInstanceLink*> leaves;
    KxOaNodeLeafIterator it;
    for (it.Next(shared); it.GetLeaf(); it.Next(nullptr)) leaves.push_back(it.GetLeaf());
    EXPECT_EQ(leaves, expected);
    EXPECT_EQ(it.instance, nullptr);

    KxOaNodeLeafIterator copy;
    // The iterator has run out by now; passing a node starts it afresh.
    it.Next(shared);
    it.Next(nullptr);
    copy.CopyFrom(it);
    // The copy is taken on the last leaf of the first occurrence, so its next step succeeds only
    // if the instance was copied along with the leaf position.
    EXPECT_EQ(copy.GetLeaf(), expected[1]);
    copy.Next(nullptr);
    EXPECT_EQ(copy.GetLeaf(), expected[2]);

    // A node without geometry below and one in no tree give nothing.
    it.Next(lonely);
    EXPECT_EQ(it.GetLeaf(), nullptr);
    auto* outside = new Plain;
    // This node belongs to no partition, so the test holds and releases it itself.
    outside->AddRef();
    it.Next(outside);
    EXPECT_EQ(it.GetLeaf(), nullptr);
    KxOaBase::Release(outside);
}

TEST_F(KxOaInstanceLinkTest, LinkPathsStartAtTheStopNode) {
    auto* leaf = new Leaf;
    Group* group = MakeGroup({leaf});
    KxOaInstanceLink* root = Build({group});
    KxOaNode* top = root->node;
    KxOaInstanceLink* mid = group->GetFirstLink();
    KxOaInstanceLink* bottom = leaf->GetFirstLink();
    KxUPtrVector<KxOaInstanceLink> path;
    const KxOaInstanceLink* full[] = {root, mid, bottom};
    const KxOaInstanceLink* fromMid[] = {mid, bottom};
    KxOaLinkGetLinkPath(bottom, &path, nullptr);
    ASSERT_EQ(path.GetLength(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(path.GetAt(i), full[i]);
    KxOaLinkGetLinkPath(bottom, &path, group);
    ASSERT_EQ(path.GetLength(), 2);
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(path.GetAt(i), fromMid[i]);
    // The link's own node is not the stop; a stop that is no parent gives the path from the root.
    KxOaLinkGetLinkPath(bottom, &path, leaf);
    EXPECT_EQ(path.GetLength(), 3);
    // The root has no parent, so the path is the root alone, whatever the stop.
    KxOaLinkGetLinkPath(root, &path, top);
    ASSERT_EQ(path.GetLength(), 1);
    EXPECT_EQ(path.GetAt(0), root);
}

TEST_F(KxOaInstanceLinkTest, WorldTransformAddsTheGroupsTranslations) {
    auto* leaf = new Leaf;
    Group* inner = MakeGroup({leaf});
    Group* outer = MakeGroup({inner});
    // The digits keep the two translations apart: a lost one would leave 1 or 10 in x instead of
    // 11.
    outer->AddAttribute(new KxOaExTrans({1, 2, 3}));
    inner->AddAttribute(new KxOaExTrans({10, 20, 30}));
    Build({outer});
    KxLTransform3f world;
    // Starts as true, so the check for false also proves that the function writes it.
    bool reversed = true;
    KxOaLinkGetWorldTransform(leaf->GetFirstLink(), &world, &reversed);
    EXPECT_FALSE(reversed);
    // Moving the origin shows the summed translation directly, and such small whole numbers add up
    // exactly, so EXPECT_EQ is enough.
    const KxLVec3f origin = {0, 0, 0};
    KxLVec3f moved;
    KxLTransform3f::TransformPoint(&moved, &origin, &world);
    EXPECT_EQ(moved.x, 11.0);
    EXPECT_EQ(moved.y, 22.0);
    EXPECT_EQ(moved.z, 33.0);

    auto* bare = new Leaf;
    Build({bare});
    KxOaLinkGetWorldTransform(bare->GetFirstLink(), &world, &reversed);
    EXPECT_FALSE(reversed);
    // Traits of 0 mark the identity; this also shows that world was reset and kept nothing from
    // the call before.
    EXPECT_EQ(world.traits, 0u);
}

}  // namespace

}  // namespace instance_link_test
