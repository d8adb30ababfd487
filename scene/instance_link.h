#pragma once
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "storage/guid.h"

class KxLTransform3f;
class KxOaCoreShape;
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

// The occurrence of a node that is no group: it also lists the core shapes made for it (held by
// the traversal hierarchy, not by the link).
class KX_API KxOaGeometryLink : public KxOaInstanceLink {
public:
    using KxOaInstanceLink::KxOaInstanceLink;
    ~KxOaGeometryLink();  // the listed shapes lose their link

    KxUPtrVector<KxOaCoreShape> shapes;
};

// The link as the occurrence of a node that is no group; null for a group's link.
KX_API KxOaGeometryLink* KxOaLinkAsGeometry(KxOaInstanceLink* link);
KX_API const KxOaGeometryLink* KxOaLinkAsGeometry(const KxOaInstanceLink* link);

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

// Sorts the links into the pre-order of their instance trees: a link before the links below it,
// siblings in child-link order, the trees in the order their first link had; repeats stay side by
// side and null entries go last. O(n log n) comparisons of position chains.
KX_API void KxOaLinkVectorSortByPath(KxUPtrVector<KxOaInstanceLink>* links);

// The links from the nearest parent link whose node is stop (or from the root, stop null) down to
// link itself; link's own node is not compared with stop.
KX_API void KxOaLinkGetLinkPath(KxOaInstanceLink* link, KxUPtrVector<KxOaInstanceLink>* out,
                                const KxOaNode* stop);
// The union of the core-shape boxes of every geometry occurrence at or below link; flags as the
// shapes' skip flag (hidden shapes left out). The empty box when there is none.
KX_API void KxOaLinkComputeBoundingBox(KxOaInstanceLink* link, KxLBox3f* out, uint32_t flags);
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

// The links at or below a start link whose node carries a GUID, in pre-order. Inside a partition
// with a GUID store, nodes are compared by their store index; a partition whose store lacks the
// GUID is skipped whole.
class KX_API KxOaGuidLinkIterator {
public:
    KxOaGuidLinkIterator(KxOaInstanceLink* start, const KxUGuid& guid);
    void Next();
    void CopyFrom(const KxOaGuidLinkIterator& other) { *this = other; }
    KxOaInstanceLink* GetCurrent() const { return m_links.current; }

private:
    KxUGuid m_guid;
    uint32_t m_index = 0;
    int32_t m_depth = -1;  // stack depth of the partition the index belongs to
    KxOaLinkIterator m_links;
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
