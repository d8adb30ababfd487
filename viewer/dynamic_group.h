#pragma once
#include "viewer/culling_hierarchy.h"

// A self-balancing inner node, an R-tree over moving shapes: at most 7 children held inline, all
// groups or all leaves (single or static leaves), every leaf at one depth. Shapes go where they
// enlarge the tree least, an eighth child splits a group, a group below 4 children is dissolved
// and its children reinserted. Moved shapes are refitted on the next Update, which tolerates a
// growth of 0.1 % before relocating a subtree. Broken invariants throw PreconditionException.
class KX_API KxOcDynamicGroup : public KxOcTraversable {
public:
    class PreconditionException {};
    // The pending groups of a rebalance; groups deleted meanwhile are dropped from it.
    struct GroupTracker;
    // What a refit detached: subtrees by level and single leaves, to be inserted again.
    struct RefitCollector;

    static constexpr int32_t kMaxChildren = 7;
    static constexpr int32_t kAllLevels = -1;  // ChooseGroup without a level limit

    // Component "KxOcDynamicGroup" (initialises "KxUError", "KxOcTraversable" and
    // "KxOcPrioritizedTraversal").
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOcDynamicGroup();
    ~KxOcDynamicGroup() override;

    void Update(uint32_t flags) override;  // the refit of a root
    int32_t GetChildren(KxOcBaseTraversable*** children) override;
    void InsertChild(KxOcShape* shape) override;
    void RemoveChild(KxOcShape* shape) override;
    int32_t Accept(KxOcVisitor* visitor, uint32_t flags, void* data) override;
    void RenderAll(KxOcRenderTraversal* traversal) override;
    int32_t TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry) override;
    int32_t VisitPrioritised(KxOcPrioritizedVisitor* visitor, KxOcQueueEntry* entry) override;

    // Static aggregation over the tree: leaves with a dirty word are updated, groups aggregated.
    void Aggregate();
    // Adds the root tree other, which must be no taller; other is consumed.
    void Merge(KxOcDynamicGroup* other);
    void AddChild(KxOcTraversable* node, uint32_t mask);
    // The count becomes n; the box comes from the first n children, which are linked; MarkDirty (254).
    void SetChildCount(int32_t n);
    // Swaps the last child into node's place, unlinks node, MarkDirty (mask); false when absent.
    bool RemoveEntry(KxOcTraversable* node, uint32_t mask);
    // 1 without children, else the group levels down to the leaves along the first children.
    int32_t Depth() const;
    KxOcTraversable* GetChild(int32_t index) const { return static_cast<KxOcTraversable*>(children[index]); }
    bool HoldsLeaves() const { return childCount > 0 && children[0]->IsLeafLevel(); }

    // Whether a tree (from a stored file, say) keeps the invariants the maintenance relies on:
    // groups below root hold 1-7 children, all groups or all leaves; leaves are static or single
    // leaves; every leaf lies at one depth.
    static bool IsWellFormed(const KxOcDynamicGroup* root);

    // Growth of the summed extents when b joins a; half the largest double with an empty box.
    static double EnlargementCost(const KxLBox3f* a, const KxLBox3f* b);
    static KxOcDynamicGroup* ChooseGroup(KxOcDynamicGroup* root, const KxOcTraversable* node, int32_t levels);
    // Takes the two seeds out of nodes[0, n): the first n - 2 entries then hold the rest.
    static void PickSeeds(KxOcTraversable** nodes, int32_t n, KxOcTraversable** first,
                          KxOcTraversable** second);
    // Distributes nodes[0, n) into a (n / 2 of them) and b (the rest); both are filled, not linked.
    static void SplitPairs(KxOcTraversable** nodes, int32_t n, KxOcTraversable** a, KxLBox3f* boxA,
                           KxOcTraversable** b, KxLBox3f* boxB);
    // 1 when root split and the tree grew a level, else 0.
    static int32_t InsertAt(KxOcDynamicGroup* group, KxOcTraversable* node, KxOcDynamicGroup* root,
                            GroupTracker* tracker);
    static void RemoveLeaf(KxOcDynamicGroup* root, KxOcTraversable* leaf);
    static void RecomputeBoundsUpward(KxOcDynamicGroup* from, KxOcDynamicGroup* root);
    static void ShrinkRoot(KxOcDynamicGroup* root, GroupTracker* tracker);
    static void RemoveEmptyAncestors(KxOcDynamicGroup* root, KxOcDynamicGroup* group, GroupTracker* tracker);
    static void CondenseAfterRemoval(KxOcDynamicGroup* root, KxOcTraversable* leaf);
    static void CondenseGroup(KxOcDynamicGroup* root, KxOcDynamicGroup* group, bool once,
                              GroupTracker* tracker);
    static void Rebalance(KxOcDynamicGroup* root);
    // 0 the group is empty, 1 refitted in place, 2 intact and movable as a whole.
    static int32_t Refit(KxOcDynamicGroup* root, KxOcDynamicGroup* group, RefitCollector* collector,
                         int32_t levels);
    static int32_t RefitLeaf(KxOcTraversable* leaf, RefitCollector* collector);

    int32_t childCount;
    KxOcBaseTraversable* children[kMaxChildren];

private:
    // Reinserts the children of group, which has been unlinked from its parent, at level; adds
    // the growth of the tree to level and deletes group.
    static void Dissolve(KxOcDynamicGroup* root, KxOcDynamicGroup* group, int32_t* level,
                         GroupTracker* tracker);
    void RecomputeBox();
    // Dissolves group and, on the way up, every ancestor left with fewer than 4 children; group
    // lies level steps below root. With once, only group.
    static void CondenseUpward(KxOcDynamicGroup* root, KxOcDynamicGroup* group, int32_t level, bool once,
                               GroupTracker* tracker);
    // Exchanges the children with other's (parents relinked, both boxes recomputed).
    void SwapChildren(KxOcDynamicGroup* other);
    // Copies n detached nodes into the array, then SetChildCount (n).
    void TakeChildren(KxOcTraversable* const* nodes, int32_t n);
};
