#include "scene/node_contains.h"

#include <gtest/gtest.h>

#include <vector>

#include "scene/group.h"
#include "scene/node.h"

namespace node_contains_test {

class KxOaNodeContainsNodeTest : public ::testing::Test {
protected:
    void SetUp() override { KxOaGroup::Initialise(); }
    void TearDown() override {
        for (KxOaNode* node : m_held) KxOaBase::Release(node);
        KxOaGroup::Terminate();
    }
    template <typename Node>
    Node* Hold(Node* node) {
        node->AddRef();
        m_held.push_back(node);
        return node;
    }

    std::vector<KxOaNode*> m_held;
};

TEST_F(KxOaNodeContainsNodeTest, SearchesChildListsBelowGroups) {
    KxOaExGroup* root = Hold(new KxOaExGroup);
    KxOaExGroup* a = Hold(new KxOaExGroup);
    KxOaExGroup* b = Hold(new KxOaExGroup);
    KxOaExGroup* shared = Hold(new KxOaExGroup);
    KxOaNode* leaf = Hold(new KxOaNode);
    KxOaNode* elsewhere = Hold(new KxOaNode);
    shared->AddChild(leaf);
    a->AddChild(shared);
    b->AddChild(shared);
    root->AddChild(a);
    root->AddChild(b);

    struct Case {
        const char* name;
        KxOaNode* a;
        const KxOaNode* b;
        bool contains;
    };
    const Case cases[] = {
        {"itself", root, root, true},
        {"a leaf itself", leaf, leaf, true},
        {"a child", root, a, true},
        {"deep below a shared group", root, leaf, true},
        {"below one parent of the shared group", b, leaf, true},
        {"not below", a, b, false},
        {"no group", leaf, root, false},
        {"a node nowhere", root, elsewhere, false},
        {"null", root, nullptr, false},
        {"from null", nullptr, root, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxOaNodeContainsNode(c.a, c.b), c.contains);
    }
}

// A chain far deeper than a recursive walk could follow, and a lattice of shared groups whose
// paths would be counted in the billions when every share were searched again.
TEST_F(KxOaNodeContainsNodeTest, DeepChainsAndHeavySharingStayCheap) {
    KxOaExGroup* top = Hold(new KxOaExGroup);
    KxOaExGroup* chain = top;
    // Every link of the chain is held here too, so that releasing them top down frees one level at
    // a time.
    for (int32_t i = 0; i < 100000; ++i) {
        auto* next = Hold(new KxOaExGroup);
        chain->AddChild(next);
        chain = next;
    }
    KxOaNode* bottom = Hold(new KxOaNode);
    chain->AddChild(bottom);
    EXPECT_TRUE(KxOaNodeContainsNode(top, bottom));

    KxOaExGroup* lattice = Hold(new KxOaExGroup);
    KxOaExGroup* level = lattice;
    for (int32_t i = 0; i < 40; ++i) {
        auto* next = new KxOaExGroup;
        level->AddChild(next);
        level->AddChild(next);
        level = next;
    }
    KxOaNode* absent = Hold(new KxOaNode);
    EXPECT_FALSE(KxOaNodeContainsNode(lattice, absent));
}

}  // namespace node_contains_test
