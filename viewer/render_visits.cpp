// The render and prioritised visit operations of the hierarchy nodes: the plain render walk,
// the prioritised drawing walk's queueing and drawing, and the prioritised visitor's steps.
#include "viewer/culling_hierarchy.h"
#include "viewer/dynamic_group.h"
#include "viewer/prioritized_traversal.h"

namespace {

// True for a hidden node and for one whose kind bits do not meet the mask.
bool Skipped(const KxOcBaseTraversable* node, uint32_t kindMask) {
    return (node->flags & KxOcBaseTraversable::eHidden) ||
           !KxOcRenderTraversal::MeetsKindMask(node->flags, kindMask);
}

// Draws every shown child; a dynamic group (stamp) takes the visit mark itself before each child.
void RenderChildren(KxOcBaseTraversable* const* nodes, int32_t count, KxOcRenderTraversal* t,
                    KxOcTraversable* stamp) {
    for (int32_t i = 0; i < count; ++i) {
        KxOcBaseTraversable* node = nodes[i];
        if (!node || Skipped(node, t->kindMask)) continue;
        if (node->IsShape()) {
            // Shapes get neither the visit mark nor the drawn mark here. Both are written only
            // around the inner nodes below.
            node->RenderAll(t);
            continue;
        }
        // The cast relies on the shape test above: a node that is not a shape is a
        // KxOcTraversable. The visit mark is written before the child renders and the drawn mark
        // after it returns, so code inside the child's RenderAll sees the child's previous
        // drawnFrame.
        KxOcTraversable* child = static_cast<KxOcTraversable*>(node);
        (stamp ? stamp : child)->visitedFrame = int32_t(t->frameNumber);
        child->RenderAll(t);
        child->drawnFrame = t->frameNumber;
    }
}

// Queues the inner children for the prioritised walk and draws nothing. The traversal passed in
// must really be a KxOcPrioritizedTraversal, since the cast is unchecked. Children go to PushChild
// without the hidden and kind tests, along with the parent entry's cull state. The result is 1
// even when no child was queued.
int32_t QueueChildren(KxOcBaseTraversable* const* nodes, int32_t count, KxOcRenderTraversal* t,
                      KxOcQueueEntry* entry) {
    KxOcPrioritizedTraversal* walk = static_cast<KxOcPrioritizedTraversal*>(t);
    for (int32_t i = 0; i < count; ++i) {
        KxOcBaseTraversable* node = nodes[i];
        if (node && !node->IsShape())
            KxOcPrioritizedTraversal::PushChild(entry, walk, static_cast<KxOcTraversable*>(node),
                                                entry->cull);
    }
    return 1;
}

// The hidden and kind tests run first, so the user's filter does not see shapes they already
// reject. A non-zero answer from the filter drops the shape. Callers must have checked IsShape,
// because the node is cast to KxOcShape.
bool Filtered(KxOcBaseTraversable* shape, const KxOcRenderTraversal* t) {
    return Skipped(shape, t->kindMask) ||
           (t->shapeFilter && t->shapeFilter(static_cast<KxOcShape*>(shape), t->shapeFilterData));
}

int32_t DrawShapes(KxOcBaseTraversable* const* nodes, int32_t count, KxOcRenderTraversal* t,
                   KxOcQueueEntry* entry) {
    // Counted before the loop, so a leaf that is empty or has everything filtered out still counts
    // as visited.
    ++t->leavesVisited;
    for (int32_t i = 0; i < count; ++i) {
        KxOcBaseTraversable* shape = nodes[i];
        if (!shape || !shape->IsShape() || Filtered(shape, t)) continue;
        shape->TraversePrioritised(t, entry);
        shape->drawnFrame = t->frameNumber;
    }
    return 0;
}

// The visitor's counterpart of QueueChildren. When Enter answers 1 the subtree is cut off: no
// child is offered and the result is 0. Otherwise the result is 1, whether or not there were inner
// children to offer.
int32_t OfferChildren(KxOcTraversable* group, KxOcBaseTraversable* const* nodes, int32_t count,
                      KxOcPrioritizedVisitor* visitor, KxOcQueueEntry* entry) {
    if (visitor->Enter(group, 0, entry) == 1) return 0;
    for (int32_t i = 0; i < count; ++i) {
        KxOcBaseTraversable* node = nodes[i];
        if (node && !node->IsShape())
            visitor->OfferChild(entry, static_cast<KxOcTraversable*>(node), entry->cull);
    }
    return 1;
}

int32_t VisitShapes(KxOcTraversable* leaf, KxOcBaseTraversable* const* nodes, int32_t count,
                    KxOcPrioritizedVisitor* visitor, KxOcQueueEntry* entry) {
    if (visitor->Enter(leaf, 0, entry) == 1) return 0;
    for (int32_t i = 0; i < count; ++i) {
        KxOcBaseTraversable* shape = nodes[i];
        // The kind mask and shape filter come from the visitor's own traversal, so a visit passes
        // over the same shapes as DrawShapes would with those settings.
        if (!shape || !shape->IsShape() || Filtered(shape, &visitor->traversal)) continue;
        static_cast<KxOcShape*>(shape)->Accept(visitor);
    }
    return 0;
}

}  // namespace

// Fallback for a node with no children to offer. What Enter answers makes no difference here:
// Leave follows in either case, and 0 says that nothing was queued.
int32_t KxOcTraversable::VisitPrioritised(KxOcPrioritizedVisitor* visitor, KxOcQueueEntry* entry) {
    visitor->Enter(this, 0, entry);
    visitor->Leave(this);
    return 0;
}

void KxOcStaticBase::RenderAll(KxOcRenderTraversal* traversal) {
    // Without a stamp each inner child gets the visit mark on itself.
    RenderChildren(children, childCount, traversal, nullptr);
}

int32_t KxOcStaticGroup::TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry) {
    return QueueChildren(children, childCount, traversal, entry);
}

int32_t KxOcStaticGroup::VisitPrioritised(KxOcPrioritizedVisitor* visitor, KxOcQueueEntry* entry) {
    return OfferChildren(this, children, childCount, visitor, entry);
}

int32_t KxOcStaticLeaf::TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry) {
    return DrawShapes(children, childCount, traversal, entry);
}

int32_t KxOcStaticLeaf::VisitPrioritised(KxOcPrioritizedVisitor* visitor, KxOcQueueEntry* entry) {
    return VisitShapes(this, children, childCount, visitor, entry);
}

int32_t KxOcSingleLeaf::TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry) {
    // The address of the single child pointer serves as an array of one. A missing child gives a
    // count of 0, so the leaf still counts as visited but nothing is drawn.
    return DrawShapes(&child, child ? 1 : 0, traversal, entry);
}

int32_t KxOcSingleLeaf::VisitPrioritised(KxOcPrioritizedVisitor* visitor, KxOcQueueEntry* entry) {
    return VisitShapes(this, &child, child ? 1 : 0, visitor, entry);
}

void KxOcDynamicGroup::RenderAll(KxOcRenderTraversal* traversal) {
    // Passing this puts the visit mark on the group instead of the children, and it is renewed
    // before each inner child that is drawn.
    RenderChildren(children, childCount, traversal, this);
}

int32_t KxOcDynamicGroup::TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry) {
    return QueueChildren(children, childCount, traversal, entry);
}

int32_t KxOcDynamicGroup::VisitPrioritised(KxOcPrioritizedVisitor* visitor, KxOcQueueEntry* entry) {
    return OfferChildren(this, children, childCount, visitor, entry);
}
