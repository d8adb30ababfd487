#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxLTransform3f;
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

KX_API KxOaInstanceLink* KxOaLinkGetRoot(KxOaInstanceLink* link);
KX_API int32_t KxOaLinkGetDepth(const KxOaInstanceLink* link);  // 1 for a root link
// n steps up; null past the root.
KX_API KxOaInstanceLink* KxOaLinkGetAncestor(KxOaInstanceLink* link, int32_t n);
// a is b or one of b's parents.
KX_API bool KxOaLinkIsAncestorOrSelf(const KxOaInstanceLink* a, const KxOaInstanceLink* b);
// The link itself or its nearest parent link whose node is node; null when none is.
KX_API KxOaInstanceLink* KxOaLinkFindAncestorOfNode(KxOaInstanceLink* link, const KxOaNode* node);
KX_API KxOaInstanceLink* KxOaLinkFindChild(KxOaInstanceLink* link, const KxOaNode* node);
// The first childless geometry link in pre-order at or below link; null when there is none.
KX_API KxOaInstanceLink* KxOaLinkFindFirstLeaf(KxOaInstanceLink* link);

// The links from the nearest parent link whose node is stop (or from the root, stop null) down to
// link itself; link's own node is not compared with stop.
KX_API void KxOaLinkGetLinkPath(KxOaInstanceLink* link, KxUPtrVector<KxOaInstanceLink>* out,
                                const KxOaNode* stop);
// The product of the transforms of the nodes from link up to the root, nearest first; reversed
// tells whether the product mirrors. No transform anywhere: the identity and false.
KX_API void KxOaLinkGetWorldTransform(KxOaInstanceLink* link, KxLTransform3f* out, bool* reversed);

// Pre-order over the subtree of the start link; the start link's siblings are never visited.
class KX_API KxOaLinkIterator {
public:
    explicit KxOaLinkIterator(KxOaInstanceLink* start) : current(start) {}

    void Next();
    void SkipChildren();  // as Next, without descending below the current link
    // Moves to target when it is the current link or below it (true); else the iteration ends.
    bool MoveTo(KxOaInstanceLink* target);
    int32_t GetDepth() const { return m_stack.GetLength(); }

    KxOaInstanceLink* current;

private:
    void Advance(bool descend);

    KxUPtrVector<KxOaInstanceLink> m_stack;
};

// The geometry instances at or below a root link, in pre-order.
class KX_API KxOaLeafIterator {
public:
    explicit KxOaLeafIterator(KxOaInstanceLink* root);
    void Next();

    KxOaInstanceLink* current;
    KxOaInstanceLink* root;
};

// The geometry instances below every occurrence of a node, occurrence by occurrence.
class KX_API KxOaNodeLeafIterator {
public:
    // Given a node, starts at its first occurrence; given null, advances.
    void Next(const KxOaNode* node);
    void CopyFrom(const KxOaNodeLeafIterator& other) { *this = other; }
    KxOaInstanceLink* GetLeaf() const { return leaves.current; }

    KxOaInstanceLink* instance = nullptr;
    KxOaLeafIterator leaves{nullptr};
};

class KxOaPath;

// The nodes from the nearest link at or above link whose node is stop (or from the root, stop
// null or not found) down to link's node.
KX_API void KxOaLinkGetNodePath(KxOaInstanceLink* link, KxOaPath* out, const KxOaNode* stop);
// The path's nodes, read from its end, are exactly those of link and its parents up to the root.
KX_API bool KxOaLinkMatchesPath(const KxOaInstanceLink* link, const KxOaPath& path);
// The path holds link's node, and the entries before its last occurrence are exactly the nodes
// of link's parents up to the root; what follows that occurrence is not looked at.
KX_API bool KxOaLinkMatchesPathTail(const KxOaInstanceLink* link, const KxOaPath& path);
