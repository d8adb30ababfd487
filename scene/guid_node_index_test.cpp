/*
 * Builds a small instance tree with a shared group and a nested partition, indexes it by GUID
 * store index and checks the lists. The links are built once the tree is complete, because Build
 * walks the links and not the child lists. A partition without a store then checks the empty
 * result, both on a fresh index and on one that held lists.
 */
#include "scene/guid_node_index.h"

#include <gtest/gtest.h>

#include <vector>

#include "scene/group.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/model_holder_testing.h"
#include "scene/name_stream.h"
#include "scene/partition.h"

namespace guid_node_index_test {

KxUGuid MakeGuid(uint8_t first) {
    KxUGuid guid;
    const uint8_t bytes[16] = {first, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    guid.FromBytes(bytes);
    return guid;
}

// The store comes back with no reference counted, ready to be handed to a partition.
KxOaGuidStore* MakeStore(int32_t count) {
    auto* store = new KxOaGuidStore;
    for (int32_t i = 0; i < count; ++i) store->Add(MakeGuid(uint8_t(i + 1)));
    return store;
}

class KxOaGuidNodeIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
    }
    // The nodes go before the classes they belong to are terminated.
    void TearDown() override {
        m_model.Drop();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }
    template <typename Node>
    Node* Hold(Node* node) {
        return m_model.Hold(node);
    }
    KxOaExGroup* Group(KxOaGroup* parent, uint32_t index) {
        auto* group = Hold(new KxOaExGroup);
        group->SetStoreIndex(index);
        if (parent) parent->AddChild(group);
        return group;
    }
    std::vector<KxOaNode*> List(const KxOaGuidNodeIndex& index, uint32_t number) {
        int32_t count = -1;
        // GetList gives a null pointer for an index outside the store, so the pointer is used only
        // when count is positive.
        KxOaNode* const* nodes = index.GetList(number, &count);
        return count > 0 ? std::vector<KxOaNode*>(nodes, nodes + count) : std::vector<KxOaNode*>{};
    }

    KxOaTestModelHolder m_model;
};

TEST_F(KxOaGuidNodeIndexTest, ListsEachNodeOnceInWalkOrder) {
    auto* partition = m_model.HoldPartition(new KxOaPartition(1));
    KxOaGuidStore* store = MakeStore(4);
    partition->SetGuidStore(store);
    KxOaExGroup* a = Group(partition, 1);
    KxOaExGroup* shared = Group(a, 2);
    KxOaExGroup* b = Group(partition, 2);
    b->AddChild(shared);
    Group(b, 0);  // no GUID
    Group(b, 9);  // beyond the store
    // A partition below with a store of its own numbers its nodes in that store.
    auto* inner = Hold(new KxOaPartition(1));
    inner->SetGuidStore(MakeStore(1));
    b->AddChild(inner);
    Group(inner, 1);
    partition->BuildInstanceLinks(nullptr, partition, false);

    KxOaGuidNodeIndex index;
    // The walk keeps a, shared and b in that order, so list 1 is the slice [0, 1) of the array,
    // list 2 is [1, 3), and lists 3 and 4 are empty at offset 3.
    index.Build(partition);
    EXPECT_EQ(index.GetListCount(), 4u);
    EXPECT_EQ(List(index, 1), (std::vector<KxOaNode*>{a}));
    // The shared group is listed where the walk first meets it, below A.
    EXPECT_EQ(List(index, 2), (std::vector<KxOaNode*>{shared, b}));
    EXPECT_TRUE(List(index, 3).empty());
    EXPECT_TRUE(List(index, 0).empty());
    EXPECT_TRUE(List(index, 5).empty());

    KxOaGuidNodeIndex none;
    auto* plain = Hold(new KxOaPartition(1));
    none.Build(plain);
    EXPECT_EQ(none.GetListCount(), 0u);
    EXPECT_TRUE(List(none, 1).empty());
    index.Build(plain);  // rebuilt from nothing
    EXPECT_TRUE(List(index, 1).empty());
}

}  // namespace guid_node_index_test
