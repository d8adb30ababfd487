#pragma once
#include "runtime/api.h"

class KxOaNode;

// One occurrence of a node in a partition's instance tree. The partition allocates and frees the
// links; the node is not counted.
class KX_API KxOaInstanceLink {
public:
    KxOaInstanceLink(KxOaNode* node, KxOaInstanceLink* parent) : node(node), parent(parent) {}

    KxOaNode* node;
    KxOaInstanceLink* parent;                  // null for the partition's root link
    KxOaInstanceLink* nextInstance = nullptr;  // the next link of the same node
    KxOaInstanceLink* firstChild = nullptr;
    KxOaInstanceLink* nextSibling = nullptr;
};
