#include "scene/instance_link.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "math/transform.h"
#include "scene/name_stream.h"
#include "scene/node.h"
#include "scene/transform_attribute.h"

namespace {

// A node that records the notifications it receives; geometry when asked.
class TreeNode : public KxOaNode {
public:
    explicit TreeNode(bool geometry) {
        if (geometry) m_flags |= kGeometryBit;
    }
    void SetFlags(uint32_t flags) override {
        calls.push_back(flags);
        KxOaNode::SetFlags(flags);
    }
    std::vector<uint32_t> calls;
};

// Links owned by the test, threaded as an instance tree: children in the order added, and each
// node's occurrences in its list.
class KxOaInstanceLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOaName::Initialise();
        KxOaNode::Initialise();
        KxOaTransform::Initialise();
    }
    void TearDown() override {
        for (TreeNode* node : m_nodes) {
            node->SetFirstLink(nullptr);
            KxOaBase::Release(node);
        }
        m_links.clear();
        KxOaTransform::Terminate();
        KxOaNode::Terminate();
        KxOaName::Terminate();
    }

    TreeNode* Node(bool geometry = false) {
        auto* node = new TreeNode(geometry);
        node->AddRef();
        m_nodes.push_back(node);
        return node;
    }
    KxOaInstanceLink* Link(TreeNode* node, KxOaInstanceLink* parent) {
        m_links.push_back(std::make_unique<KxOaInstanceLink>(node, parent));
        KxOaInstanceLink* link = m_links.back().get();
        if (parent) {
            KxOaInstanceLink** slot = &parent->firstChild;
            while (*slot) slot = &(*slot)->nextSibling;
            *slot = link;
        }
        KxOaInstanceLink** instance = &m_firstLinks[node];
        while (*instance) instance = &(*instance)->nextInstance;
        *instance = link;
        node->SetFirstLink(m_firstLinks[node]);
        return link;
    }
    static std::vector<KxOaInstanceLink*> Visit(KxOaInstanceLink* start) {
        std::vector<KxOaInstanceLink*> order;
        for (KxOaLinkIterator it(start); it.current; it.Next()) order.push_back(it.current);
        return order;
    }

    std::vector<TreeNode*> m_nodes;
    std::vector<std::unique_ptr<KxOaInstanceLink>> m_links;
    std::map<TreeNode*, KxOaInstanceLink*> m_firstLinks;
};

TEST_F(KxOaInstanceLinkTest, AncestorsAndChildren) {
    TreeNode* rootNode = Node();
    TreeNode* group = Node();
    TreeNode* leaf = Node(true);
    KxOaInstanceLink* root = Link(rootNode, nullptr);
    KxOaInstanceLink* mid = Link(group, root);
    KxOaInstanceLink* bottom = Link(leaf, mid);
    EXPECT_EQ(KxOaLinkGetDepth(root), 1);
    EXPECT_EQ(KxOaLinkGetDepth(bottom), 3);
    EXPECT_EQ(KxOaLinkGetRoot(bottom), root);
    EXPECT_EQ(KxOaLinkGetRoot(root), root);
    EXPECT_EQ(KxOaLinkGetAncestor(bottom, 0), bottom);
    EXPECT_EQ(KxOaLinkGetAncestor(bottom, 2), root);
    EXPECT_EQ(KxOaLinkGetAncestor(bottom, 3), nullptr);
    EXPECT_TRUE(KxOaLinkIsAncestorOrSelf(root, bottom));
    EXPECT_TRUE(KxOaLinkIsAncestorOrSelf(bottom, bottom));
    EXPECT_FALSE(KxOaLinkIsAncestorOrSelf(bottom, mid));
    EXPECT_EQ(KxOaLinkFindAncestorOfNode(bottom, group), mid);
    EXPECT_EQ(KxOaLinkFindAncestorOfNode(bottom, leaf), bottom);
    EXPECT_EQ(KxOaLinkFindAncestorOfNode(mid, leaf), nullptr);
    EXPECT_EQ(KxOaLinkFindChild(root, group), mid);
    EXPECT_EQ(KxOaLinkFindChild(root, leaf), nullptr);
}

TEST_F(KxOaInstanceLinkTest, FirstLeafIsAChildlessGeometry) {
    KxOaInstanceLink* root = Link(Node(), nullptr);
    KxOaInstanceLink* empty = Link(Node(), root);
    EXPECT_EQ(KxOaLinkFindFirstLeaf(empty), nullptr);
    EXPECT_EQ(KxOaLinkFindFirstLeaf(root), nullptr);
    KxOaInstanceLink* plain = Link(Node(), root);
    KxOaInstanceLink* shape = Link(Node(true), plain);
    Link(Node(true), root);
    EXPECT_EQ(KxOaLinkFindFirstLeaf(root), shape);
    EXPECT_EQ(KxOaLinkFindFirstLeaf(empty), nullptr);
}

TEST_F(KxOaInstanceLinkTest, IteratorStaysInItsSubtree) {
    KxOaInstanceLink* root = Link(Node(), nullptr);
    KxOaInstanceLink* a = Link(Node(), root);
    KxOaInstanceLink* b = Link(Node(), root);
    KxOaInstanceLink* c = Link(Node(), root);
    KxOaInstanceLink* b1 = Link(Node(), b);
    KxOaInstanceLink* b11 = Link(Node(), b1);
    KxOaInstanceLink* b2 = Link(Node(), b);
    KxOaInstanceLink* a1 = Link(Node(), a);
    EXPECT_EQ(Visit(b), (std::vector<KxOaInstanceLink*>{b, b1, b11, b2}));
    EXPECT_EQ(Visit(root), (std::vector<KxOaInstanceLink*>{root, a, a1, b, b1, b11, b2, c}));
    EXPECT_EQ(Visit(b11), (std::vector<KxOaInstanceLink*>{b11}));

    KxOaLinkIterator it(root);
    it.Next();  // a
    it.SkipChildren();
    EXPECT_EQ(it.current, b);
    it.Next();
    EXPECT_EQ(it.current, b1);
    EXPECT_EQ(it.GetDepth(), 2);
    // From b1 across to a1: the stack is rebuilt from the root.
    EXPECT_TRUE(it.MoveTo(a1));
    EXPECT_EQ(it.current, a1);
    EXPECT_EQ(it.GetDepth(), 2);
    it.Next();
    EXPECT_EQ(it.current, b);

    // Outside the start link's subtree the iteration ends.
    KxOaLinkIterator inside(b);
    inside.Next();
    EXPECT_FALSE(inside.MoveTo(c));
    EXPECT_EQ(inside.current, nullptr);
}

TEST_F(KxOaInstanceLinkTest, ChangesReachParentsOnceAndStop) {
    TreeNode* rootNode = Node();
    TreeNode* shared = Node();
    TreeNode* leaf = Node(true);
    KxOaInstanceLink* root = Link(rootNode, nullptr);
    Link(leaf, Link(shared, root));
    Link(leaf, Link(shared, root));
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
    EXPECT_EQ(shared->calls, (std::vector<uint32_t>{6u, 6u}));
    EXPECT_EQ(rootNode->calls, (std::vector<uint32_t>{6u, 6u}));

    // Transform, priority and display codes concern the node alone.
    shared->calls.clear();
    leaf->SetFlags(1);
    leaf->SetFlags(0x80);
    EXPECT_TRUE(shared->calls.empty());
    leaf->NotifyParents(8);
    EXPECT_EQ(shared->calls, (std::vector<uint32_t>{8u, 8u}));
}

TEST_F(KxOaInstanceLinkTest, LeavesInPreOrderBelowTheRoot) {
    KxOaInstanceLink* root = Link(Node(), nullptr);
    KxOaInstanceLink* a = Link(Node(), root);
    KxOaInstanceLink* a1 = Link(Node(true), a);
    Link(Node(), a);  // a plain node is no leaf
    KxOaInstanceLink* b = Link(Node(), root);
    Link(Node(), b);  // an empty group
    KxOaInstanceLink* c = Link(Node(true), root);
    KxOaInstanceLink* d = Link(Node(), root);
    KxOaInstanceLink* d1 = Link(Node(true), Link(Node(), d));
    std::vector<KxOaInstanceLink*> leaves;
    for (KxOaLeafIterator it(root); it.current; it.Next()) leaves.push_back(it.current);
    EXPECT_EQ(leaves, (std::vector<KxOaInstanceLink*>{a1, c, d1}));
    // Below an inner root the walk ends at that root, not at its siblings' leaves.
    leaves.clear();
    for (KxOaLeafIterator it(a); it.current; it.Next()) leaves.push_back(it.current);
    EXPECT_EQ(leaves, (std::vector<KxOaInstanceLink*>{a1}));
    KxOaLeafIterator single(c);
    EXPECT_EQ(single.current, c);
    single.Next();
    EXPECT_EQ(single.current, nullptr);
}

TEST_F(KxOaInstanceLinkTest, NodeLeavesCoverEveryOccurrence) {
    KxOaInstanceLink* root = Link(Node(), nullptr);
    TreeNode* shared = Node();
    TreeNode* lonely = Node();
    KxOaInstanceLink* first = Link(shared, root);
    KxOaInstanceLink* a = Link(Node(true), first);
    KxOaInstanceLink* b = Link(Node(true), first);
    Link(lonely, root);
    KxOaInstanceLink* second = Link(shared, root);
    KxOaInstanceLink* c = Link(Node(true), second);
    std::vector<KxOaInstanceLink*> leaves;
    KxOaNodeLeafIterator it;
    for (it.Next(shared); it.GetLeaf(); it.Next(nullptr)) leaves.push_back(it.GetLeaf());
    EXPECT_EQ(leaves, (std::vector<KxOaInstanceLink*>{a, b, c}));
    EXPECT_EQ(it.instance, nullptr);

    KxOaNodeLeafIterator copy;
    it.Next(shared);
    it.Next(nullptr);
    copy.CopyFrom(it);
    EXPECT_EQ(copy.GetLeaf(), b);
    copy.Next(nullptr);
    EXPECT_EQ(copy.GetLeaf(), c);

    // A node without geometry below and one in no tree give nothing.
    it.Next(lonely);
    EXPECT_EQ(it.GetLeaf(), nullptr);
    TreeNode* outside = Node();
    it.Next(outside);
    EXPECT_EQ(it.GetLeaf(), nullptr);
}

TEST_F(KxOaInstanceLinkTest, LinkPathsStartAtTheStopNode) {
    TreeNode* top = Node();
    TreeNode* group = Node();
    TreeNode* leaf = Node(true);
    KxOaInstanceLink* root = Link(top, nullptr);
    KxOaInstanceLink* mid = Link(group, root);
    KxOaInstanceLink* bottom = Link(leaf, mid);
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
    KxOaLinkGetLinkPath(root, &path, top);
    ASSERT_EQ(path.GetLength(), 1);
    EXPECT_EQ(path.GetAt(0), root);
}

TEST_F(KxOaInstanceLinkTest, WorldTransformAddsTheGroupsTranslations) {
    TreeNode* top = Node();
    TreeNode* outer = Node();
    TreeNode* inner = Node();
    TreeNode* leaf = Node(true);
    outer->AddAttribute(new KxOaExTrans({1, 2, 3}));
    inner->AddAttribute(new KxOaExTrans({10, 20, 30}));
    KxOaInstanceLink* bottom = Link(leaf, Link(inner, Link(outer, Link(top, nullptr))));
    KxLTransform3f world;
    bool reversed = true;
    KxOaLinkGetWorldTransform(bottom, &world, &reversed);
    EXPECT_FALSE(reversed);
    const KxLVec3f origin = {0, 0, 0};
    KxLVec3f moved;
    KxLTransform3f::TransformPoint(&moved, &origin, &world);
    EXPECT_EQ(moved.x, 11.0);
    EXPECT_EQ(moved.y, 22.0);
    EXPECT_EQ(moved.z, 33.0);

    KxOaInstanceLink* bare = Link(Node(true), nullptr);
    KxOaLinkGetWorldTransform(bare, &world, &reversed);
    EXPECT_FALSE(reversed);
    EXPECT_EQ(world.traits, 0u);
}

}  // namespace
