#pragma once
#include <memory>
#include <vector>

#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "selection/selection.h"

// A small instance tree of plain nodes built by hand: root with children a (children a1, a2) and
// b, linked as a partition links them. The links are owned here; the nodes are counted.
namespace selection_testing {

class LinkTree {
public:
    LinkTree() {
        root = Add(nullptr);
        a = Add(root);
        a1 = Add(a);
        a2 = Add(a);
        b = Add(root);
    }
    ~LinkTree() {
        for (KxOaNode* node : m_nodes) KxOaBase::Release(node);
    }
    LinkTree(const LinkTree&) = delete;
    LinkTree& operator=(const LinkTree&) = delete;

    KxOaInstanceLink* Add(KxOaInstanceLink* parent) {
        auto* node = new KxOaNode;
        node->AddRef();
        m_nodes.push_back(node);
        m_links.push_back(std::make_unique<KxOaInstanceLink>(node, parent));
        KxOaInstanceLink* link = m_links.back().get();
        if (parent) {
            KxOaInstanceLink** slot = &parent->firstChild;
            while (*slot) slot = &(*slot)->nextSibling;
            *slot = link;
        }
        return link;
    }

    KxOaInstanceLink* root;
    KxOaInstanceLink* a;
    KxOaInstanceLink* a1;
    KxOaInstanceLink* a2;
    KxOaInstanceLink* b;

private:
    std::vector<KxOaNode*> m_nodes;
    std::vector<std::unique_ptr<KxOaInstanceLink>> m_links;
};

// A partition over group G (children c1, c2, c3, each named as its member; c1 over the geometry leaf with two
// fragments, c2 over x, y, z) and groups A and B, which both hold the shared group S over one leaf.
class GroupModel {
public:
    GroupModel() {
        KxOpSelection::Init();
        KxOaGroup::Initialise();
        partition = new KxOaPartition(2);
        partition->AddRef();
        auto* g = Group(partition, u"G");
        Group(g, u"c1")->AddChild(new KxOaExGeometry);
        auto* c2 = Group(g, u"c2");
        Group(g, u"c3");
        for (const char16_t* name : {u"x", u"y", u"z"}) {
            auto* node = new KxOaNode;
            node->SetUserName(name);
            c2->AddChild(node);
        }
        auto* a = Group(partition, u"A");
        auto* b = Group(partition, u"B");
        shared = new KxOaExGroup;
        shared->SetUserName(u"S");
        a->AddChild(shared);
        b->AddChild(shared);
        shared->AddChild(new KxOaNode);
        partition->BuildInstanceLinks(nullptr, partition, false);
        root = partition->GetFirstLink();
        G = Child(root, 0);
        c1 = Child(G, 0);
        c2Link = Child(G, 1);
        c3 = Child(G, 2);
        x = Child(c2Link, 0);
        y = Child(c2Link, 1);
        z = Child(c2Link, 2);
        A = Child(root, 1);
        B = Child(root, 2);
        sA = Child(A, 0);
        sB = Child(B, 0);
        leaf = Child(c1, 0);
        for (auto& fragment : fragments) {
            fragment = std::make_unique<KxOaCoreShape>();
            KxOaCoreShape::AddToLink(leaf, fragment.get(), false);
        }
    }
    ~GroupModel() {
        for (auto& fragment : fragments) fragment.reset();
        KxOaBase::Release(partition);
        KxOaGroup::Terminate();
        KxOpSelection::Term();
    }
    GroupModel(const GroupModel&) = delete;
    GroupModel& operator=(const GroupModel&) = delete;

    static KxOaInstanceLink* Child(KxOaInstanceLink* parent, int index) {
        KxOaInstanceLink* child = parent->firstChild;
        while (child && index-- > 0) child = child->nextSibling;
        return child;
    }

    KxOaPartition* partition;
    KxOaExGroup* shared;
    KxOaInstanceLink *root, *G, *c1, *c2Link, *c3, *x, *y, *z, *A, *B, *sA, *sB, *leaf;
    std::unique_ptr<KxOaCoreShape> fragments[2];

private:
    static KxOaExGroup* Group(KxOaGroup* parent, const char16_t* name) {
        auto* group = new KxOaExGroup;
        group->SetUserName(name);
        parent->AddChild(group);
        return group;
    }
};

}  // namespace selection_testing
