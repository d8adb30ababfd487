#pragma once
#include <memory>
#include <vector>

#include "scene/instance_link.h"
#include "scene/node.h"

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

}  // namespace selection_testing
