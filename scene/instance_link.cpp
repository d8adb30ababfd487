/*
 * Walks, searches and sorts instance trees over the raw parent, child and sibling pointers of
 * their links. KxOaLinkIterator keeps the parents it descended through on a stack; the first-leaf
 * search runs on it, the leaf iterator repeats that search, and the node leaf iterator and the
 * bounding box step through the leaf iterator. The path functions climb instead: they count the
 * links first, then fill the result from its end so that it reads from the top down. The iterators
 * hold plain pointers, so a tree must keep its shape while one is in use.
 */
#include "scene/instance_link.h"

#include <algorithm>

#include "math/transform.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/guid_store.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/pointer_map.h"
#include "scene/transform_attribute.h"

// The shapes are held elsewhere and can outlive this link, so their back pointers are cleared
// here; otherwise they would point at freed memory.
KxOaGeometryLink::~KxOaGeometryLink() {
    for (int32_t i = 0; i < shapes.GetLength(); ++i) shapes.GetAt(i)->link = nullptr;
}

// The node alone decides the cast, with no runtime check of the link. Whoever creates links must
// therefore make a KxOaGeometryLink for every node that is no group, plain nodes included.
KxOaGeometryLink* KxOaLinkAsGeometry(KxOaInstanceLink* link) {
    return link->node->IsGroup() ? nullptr : static_cast<KxOaGeometryLink*>(link);
}

const KxOaGeometryLink* KxOaLinkAsGeometry(const KxOaInstanceLink* link) {
    return link->node->IsGroup() ? nullptr : static_cast<const KxOaGeometryLink*>(link);
}

KxOaInstanceLink* KxOaLinkGetRoot(KxOaInstanceLink* link) {
    while (link->parent) link = link->parent;
    return link;
}

// The link itself counts, so null gives 0; the path sort relies on that for its empty keys.
int32_t KxOaLinkGetDepth(const KxOaInstanceLink* link) {
    int32_t depth = 0;
    for (; link; link = link->parent) ++depth;
    return depth;
}

// For a link of depth 3, n = 2 gives the root and n = 3 gives null; n = 0 gives the link back.
KxOaInstanceLink* KxOaLinkGetAncestor(KxOaInstanceLink* link, int32_t n) {
    for (; link && n > 0; --n) link = link->parent;
    return link;
}

bool KxOaLinkIsAncestorOrSelf(const KxOaInstanceLink* a, const KxOaInstanceLink* b) {
    for (; b; b = b->parent)
        if (b == a) return true;
    return false;
}

KxOaInstanceLink* KxOaLinkFindAncestorOfNode(KxOaInstanceLink* link, const KxOaNode* node) {
    for (; link; link = link->parent)
        if (link->node == node) return link;
    return nullptr;
}

KxOaInstanceLink* KxOaLinkFindChild(KxOaInstanceLink* link, const KxOaNode* node) {
    for (KxOaInstanceLink* child = link->firstChild; child; child = child->nextSibling)
        if (child->node == node) return child;
    return nullptr;
}

KxOaInstanceLink* KxOaLinkFindFirstLeaf(KxOaInstanceLink* link) {
    // Most starts are leaves themselves: they need no walk, nor its stack.
    if (link && !link->firstChild) return link->node->IsGeometry() ? link : nullptr;
    for (KxOaLinkIterator it(link); it.current; it.Next())
        if (!it.current->firstChild && it.current->node->IsGeometry()) return it.current;
    return nullptr;
}

// The stack holds the links from the start down to the parent of current, so it is empty exactly
// while current is the start.
void KxOaLinkIterator::Advance(bool descend) {
    if (!current) return;
    if (descend && current->firstChild) {
        m_stack.PushBack(current);
        current = current->firstChild;
        return;
    }
    // A sibling is looked for only while the stack holds something. Back at the start link it is
    // empty, and the walk ends without touching the start's own siblings.
    while (!m_stack.IsEmpty()) {
        if (current->nextSibling) {
            current = current->nextSibling;
            return;
        }
        current = m_stack.GetAt(m_stack.GetLength() - 1);
        m_stack.EraseAt(m_stack.GetLength() - 1);
    }
    current = nullptr;
}

void KxOaLinkIterator::Next() {
    Advance(true);
}

void KxOaLinkIterator::SkipChildren() {
    Advance(false);
}

// The start link is not stored: climbing one parent per stack entry finds it again, so the target
// is tested against the whole subtree, not just what lies below current.
bool KxOaLinkIterator::MoveTo(KxOaInstanceLink* target) {
    for (int32_t i = m_stack.GetLength(); i > 0 && current; --i) current = current->parent;
    m_stack.Resize(0);
    if (!current || !KxOaLinkIsAncestorOrSelf(current, target)) {
        current = nullptr;
        return false;
    }
    // The stack gets one entry per level between start and target, filled from the deepest up. For
    // a target two levels down, slot 1 takes its parent and slot 0 the start link.
    const int32_t levels = KxOaLinkGetDepth(target) - KxOaLinkGetDepth(current);
    m_stack.Resize(levels);
    KxOaInstanceLink* up = target->parent;
    for (int32_t i = levels - 1; i >= 0; --i, up = up->parent) m_stack[i] = up;
    current = target;
    return true;
}

void KxOaLinkGetLinkPath(KxOaInstanceLink* link, KxUPtrVector<KxOaInstanceLink>* out, const KxOaNode* stop) {
    out->Resize(0);
    KxOaInstanceLink* top = link;
    int32_t count = 1;
    // The test top != link keeps a link whose own node is stop from ending the climb at once. If
    // stop is never met, the path starts at the root.
    while (top->parent && !(stop && top != link && top->node == stop)) {
        top = top->parent;
        ++count;
    }
    out->Resize(count);
    for (KxOaInstanceLink* at = link; count > 0; at = at->parent) (*out)[--count] = at;
}

// The box starts inverted, minimum 1 above maximum 0, which marks it as empty until a leaf extends
// it.
void KxOaLinkComputeBoundingBox(KxOaInstanceLink* link, KxLBox3f* out, uint32_t flags) {
    *out = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    for (KxOaLeafIterator leaves(link); leaves.current; leaves.Next()) {
        KxLBox3f shapes;
        KxOaLinkShapesBox(leaves.current, &shapes, flags != 0);
        KxLBox3fExtendByBox(out, &shapes);
    }
}

void KxOaLinkGetWorldTransform(KxOaInstanceLink* link, KxLTransform3f* out, bool* reversed) {
    *out = KxLTransform3f();
    *reversed = false;
    for (; link; link = link->parent) {
        auto* attribute =
            static_cast<KxOaTransform*>(link->node->FindAttribute(KxOaTransform::GetClassType()));
        if (!attribute) continue;
        KxLTransform3f own;
        // Each mirroring transform flips the flag, so two of them on the way up cancel out.
        if (KxOaTransform::GetTransform3f(attribute, &own)) *reversed = !*reversed;
        // Parents are multiplied on the right, after what is nearer to the link; swapping the
        // operands would change the result as soon as rotations or scales are involved.
        KxLTransform3f::Multiply(out, &own);
    }
}

KxOaLeafIterator::KxOaLeafIterator(KxOaInstanceLink* root)
    : current(KxOaLinkFindFirstLeaf(root)), root(root) {}

// Needs no stack: it climbs from the current leaf and searches each following sibling's subtree. A
// sibling without a leaf becomes the new position, so the search goes on from there.
void KxOaLeafIterator::Next() {
    KxOaInstanceLink* at = current;
    // Testing for root before looking at siblings keeps the walk inside the subtree, also when
    // root is itself the leaf.
    while (at && at != root) {
        if (at->nextSibling) {
            at = at->nextSibling;
            if (KxOaInstanceLink* leaf = KxOaLinkFindFirstLeaf(at)) {
                current = leaf;
                return;
            }
        } else {
            at = at->parent;
        }
    }
    current = nullptr;
}

void KxOaNodeLeafIterator::Next(const KxOaNode* node) {
    if (node) {
        instance = node->GetFirstLink();
        leaves = KxOaLeafIterator(instance);
    } else if (leaves.current) {
        leaves.Next();
    }
    // Occurrences without a leaf are passed over. At the end both the instance and the leaf are
    // null, and further calls with null change nothing.
    while (!leaves.current && instance) {
        instance = instance->nextInstance;
        leaves = KxOaLeafIterator(instance);
    }
}

namespace {

// The GUID store of a partition node, or null for any other node and a partition without one.
const KxOaGuidStore* StoreOf(const KxOaNode* node) {
    return node->IsPartition() ? static_cast<const KxOaPartition*>(node)->GetGuidStore() : nullptr;
}

}  // namespace

KxOaGuidLinkIterator::KxOaGuidLinkIterator(KxOaInstanceLink* start, const KxUGuid& guid)
    : m_guid(guid), m_links(start) {
    if (!start) return;
    // The outermost store above the start decides; a store without the GUID ends the walk.
    for (const KxOaInstanceLink* at = start; at; at = at->parent) {
        // The climb goes on after a hit, so a store higher up overwrites the index found lower
        // down.
        const KxOaGuidStore* store = StoreOf(at->node);
        if (!store) continue;
        m_index = store->IndexOf(guid);
        if (m_index == 0) {
            m_links.current = nullptr;
            return;
        }
    }
    // Next moves before it tests, so the start link has to be tested here. Without any store the
    // index is 0 and the start cannot match.
    if (m_index == 0 || start->node->GetStoreIndex() != m_index) Next();
}

void KxOaGuidLinkIterator::Next() {
    m_links.Next();
    while (KxOaInstanceLink* at = m_links.current) {
        // A depth no greater than the partition's own means that its subtree has been left. An
        // index taken over from above the start has depth -1 and is not dropped by this test.
        if (m_index != 0 && m_links.GetDepth() <= m_depth) m_index = 0;
        if (const KxOaGuidStore* store = StoreOf(at->node)) {
            const uint32_t index = store->IndexOf(m_guid);
            if (index == 0) {
                // SkipChildren already moves on to the next link, hence the continue; falling
                // through to Next would miss one.
                m_links.SkipChildren();
                continue;
            }
            m_index = index;
            m_depth = m_links.GetDepth();
            if (at->node->GetStoreIndex() == index) return;
        } else if (m_index != 0 && at->node->GetStoreIndex() == m_index) {
            return;
        }
        m_links.Next();
    }
}

void KxOaLinkGetNodePath(KxOaInstanceLink* link, KxOaPath* out, const KxOaNode* stop) {
    out->Clear();
    KxOaInstanceLink* top = link;
    int32_t count = 1;
    // Unlike the link path, the link's own node is compared too: if it is stop, the path has one
    // entry.
    while (top->parent && !(stop && top->node == stop)) {
        top = top->parent;
        ++count;
    }
    out->SetLength(count);
    for (KxOaInstanceLink* at = link; count > 0; at = at->parent) out->SetAt(--count, at->node);
}

namespace {

// Path entries last-1 down to 0 are the nodes of link's parents, and the root is reached at 0.
bool ParentsAre(const KxOaInstanceLink* link, const KxOaPath& path, int32_t last) {
    for (int32_t i = last - 1; i >= 0; --i) {
        link = link->parent;
        if (!link || link->node != path.GetAt(i)) return false;
    }
    return link->parent == nullptr;
}

}  // namespace

// An empty path matches nothing, since last is then -1.
bool KxOaLinkMatchesPath(const KxOaInstanceLink* link, const KxOaPath& path) {
    const int32_t last = path.GetLength() - 1;
    return last >= 0 && path.GetAt(last) == link->node && ParentsAre(link, path, last);
}

// For the path root, group, leaf, other and a link of leaf, last stops at 2, and entries 1 and 0
// are compared with the parents. Earlier occurrences of the node are not tried.
bool KxOaLinkMatchesPathTail(const KxOaInstanceLink* link, const KxOaPath& path) {
    int32_t last = path.GetLength() - 1;
    while (last >= 0 && path.GetAt(last) != link->node) --last;
    return last >= 0 && ParentsAre(link, path, last);
}

void KxOaLinkVectorSortByPath(KxUPtrVector<KxOaInstanceLink>* links) {
    const int32_t count = links->GetLength();
    if (count < 2) return;
    // Every link on the chains gets its position: a root its order of first appearance, any other
    // link its index among its siblings, found by one walk over each parent's child list.
    KxOaPointerMap<int32_t> positions;
    positions.Reserve(count);
    KxUPtrVector<KxOaInstanceLink> parents;
    KxOaPointerMap<bool> parentSeen;
    int32_t roots = 0;
    int64_t keyLength = 0;
    for (int32_t i = 0; i < count; ++i) {
        for (KxOaInstanceLink* at = links->GetAt(i); at; at = at->parent) {
            ++keyLength;
            bool inserted = false;
            int32_t* position = positions.Insert(at, &inserted);
            // A known link skips the insertion but not the climb, because keyLength has to count
            // every chain in full.
            if (!inserted) continue;
            *position = at->parent ? -1 : roots++;
            if (at->parent) parentSeen.Insert(at->parent, &inserted);
            if (at->parent && inserted) parents.PushBack(at->parent);
        }
    }
    // Siblings outside the chains are not in the map but still advance the index, so positions are
    // true child indices. Each parent's list is walked once, however many of its children are
    // sorted.
    for (int32_t p = 0; p < parents.GetLength(); ++p) {
        int32_t index = 0;
        for (KxOaInstanceLink* child = parents.GetAt(p)->firstChild; child;
             child = child->nextSibling, ++index)
            if (int32_t* position = positions.Find(child)) *position = index;
    }
    // Each link's key is its chain of positions from the root down, kept in one array.
    KxUIntVector keys;
    keys.Reserve(int32_t(std::min<int64_t>(keyLength, INT32_MAX)));
    KxUIntVector starts;
    starts.Resize(count + 1);
    for (int32_t i = 0; i < count; ++i) {
        starts[i] = keys.GetLength();
        const KxOaInstanceLink* link = links->GetAt(i);
        const int32_t depth = link ? KxOaLinkGetDepth(link) : 0;
        // The key is written backwards because the climb starts at its last element. A null entry
        // gets a key of length 0.
        keys.Resize(starts[i] + depth);
        int32_t at = keys.GetLength();
        for (; link; link = link->parent) keys[--at] = *positions.Find(link);
    }
    starts[count] = keys.GetLength();
    KxUIntVector order;
    order.Resize(count);
    for (int32_t i = 0; i < count; ++i) order[i] = i;
    // If a root has children a and b, and b has child c, the keys are a {0,0}, b {0,1} and c
    // {0,1,0}: a prefix sorts first, so parents precede their children.
    std::stable_sort(order.Begin(), order.End(), [&](int32_t a, int32_t b) {
        const int32_t* first = keys.Begin() + starts[a];
        const int32_t* firstEnd = keys.Begin() + starts[a + 1];
        const int32_t* second = keys.Begin() + starts[b];
        const int32_t* secondEnd = keys.Begin() + starts[b + 1];
        // An empty key would sort first in lexicographical order; this sends it last. Two empty
        // keys compare as equal, as a strict ordering requires.
        if (first == firstEnd || second == secondEnd) return first != firstEnd && second == secondEnd;
        return std::lexicographical_compare(first, firstEnd, second, secondEnd);
    });
    KxUPtrVector<KxOaInstanceLink> sorted;
    sorted.Reserve(count);
    for (int32_t i = 0; i < count; ++i) sorted.PushBack(links->GetAt(order.GetAt(i)));
    links->Swap(sorted);
}
