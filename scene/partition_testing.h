#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "graphics/geometry/geom_ref.h"
#include "runtime/memory.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/partition.h"

// Partitions for the partition tests: groups and partitions made by the test, trees linked by
// BuildInstanceLinks, an observer that records what it is told, and core shapes with given boxes.
namespace scene_test {

// Records every root it is told about, with the node the root still had then.
class RecordingObserver : public KxOaPathLinkObserver {
public:
    using KxOaPathLinkObserver::KxOaPathLinkObserver;
    void OnLinksDestroyed(KxOaInstanceLink* root) override {
        roots.push_back(root);
        nodes.push_back(root->node);
    }
    std::vector<KxOaInstanceLink*> roots;
    std::vector<KxOaNode*> nodes;
};

inline std::vector<KxOaInstanceLink*> LinksOf(const KxOaNode* node) {
    std::vector<KxOaInstanceLink*> links;
    for (KxOaInstanceLink* link = node->GetFirstLink(); link; link = link->nextInstance)
        links.push_back(link);
    return links;
}

inline std::vector<KxOaInstanceLink*> ChildLinks(const KxOaInstanceLink* link) {
    std::vector<KxOaInstanceLink*> links;
    for (KxOaInstanceLink* child = link->firstChild; child; child = child->nextSibling)
        links.push_back(child);
    return links;
}

inline std::vector<KxOaNode*> ChildNodes(const KxOaInstanceLink* link) {
    std::vector<KxOaNode*> nodes;
    for (KxOaInstanceLink* child = link->firstChild; child; child = child->nextSibling)
        nodes.push_back(child->node);
    return nodes;
}

// Every link of the tree at root in pre-order.
inline std::vector<KxOaInstanceLink*> PreOrder(KxOaInstanceLink* root) {
    std::vector<KxOaInstanceLink*> links;
    for (KxOaLinkIterator it(root); it.current; it.Next()) links.push_back(it.current);
    return links;
}

// Partitions held by the test are released at its end, after everything they hold was checked;
// nothing the test made may be left in the allocator then.
class PartitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOcTraversable::Init();
        m_allocated = KxUMemory::GetAllocatedBytes();
    }
    void TearDown() override {
        for (KxOaCoreShape* shape : m_shapes) delete shape;
        m_shapes.clear();
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) KxOaBase::Release(*it);
        m_held.clear();
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
        m_references.clear();
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), m_allocated);
        KxOcTraversable::Term();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    KxOaPartition* Partition(std::initializer_list<KxOaNode*> children, uint32_t kind = 2) {
        auto* partition = new KxOaPartition(kind);
        for (KxOaNode* child : children) partition->AddChild(child);
        return Hold(partition);
    }
    template <typename T>
    T* Hold(T* object) {
        object->AddRef();
        m_held.push_back(object);
        return object;
    }
    static KxOaExGroup* Group(std::initializer_list<KxOaNode*> children) {
        auto* group = new KxOaExGroup;
        for (KxOaNode* child : children) group->AddChild(child);
        return group;
    }
    static KxOaInstanceLink* Build(KxOaPartition* partition) {
        partition->BuildInstanceLinks(nullptr, partition, false);
        return partition->GetFirstLink();
    }
    // A container of two partitions, a holding a group over leafA and b holding leafB, linked
    // from the container.
    struct ContainerOfTwo {
        KxOaNode* leafA;
        KxOaNode* leafB;
        KxOaPartition* a;
        KxOaPartition* b;
        KxOaPartition* container;
        KxOaInstanceLink* root;
        KxOaInstanceLink* aLink;
        KxOaInstanceLink* bLink;
    };
    ContainerOfTwo LinkedContainerOfTwo() {
        ContainerOfTwo made;
        made.leafA = new KxOaExGeometry;
        made.leafB = new KxOaExGeometry;
        made.a = Partition({Group({made.leafA})});
        made.b = Partition({made.leafB});
        made.container = Partition({made.a, made.b}, KxOaPartition::kContainer);
        made.root = Build(made.container);
        made.aLink = made.a->GetFirstLink();
        made.bLink = made.b->GetFirstLink();
        return made;
    }
    // A shape over a reference with the box low..high on every axis, listed by link; owned by the
    // test unless owned is false (a hierarchy or a partition takes it).
    KxOaCoreShape* Shape(KxOaInstanceLink* link, float low, float high, bool owned = true) {
        auto* reference = new KxOglGeomRef;
        reference->AddRef();
        const float box[6] = {low, low, low, high, high, high};
        for (int32_t i = 0; i < 6; ++i) reference->box[i] = box[i];
        auto* shape = new KxOaCoreShape;
        shape->SetGeometryRef(reference);
        if (link) KxOaCoreShape::AddToLink(link, shape, false);
        m_references.push_back(reference);
        if (owned) m_shapes.push_back(shape);
        return shape;
    }

    std::vector<KxOaBase*> m_held;
    std::vector<KxOaCoreShape*> m_shapes;
    std::vector<KxOglGeomRef*> m_references;
    uint64_t m_allocated = 0;
};

}  // namespace scene_test
