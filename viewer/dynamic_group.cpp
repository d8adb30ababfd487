// The R-tree maintenance of dynamic groups. The scan directions, ties and swap-removals below
// decide the tree shapes, so they are kept exactly: pairs are picked from the front, removals
// swap the last child in, refits walk their children from the last to the first.
#include "viewer/dynamic_group.h"

#include <cfloat>
#include <map>
#include <vector>

#include "runtime/component.h"
#include "runtime/error.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/visitor.h"

namespace {

KxUComponent g_dynamic_group_component;

constexpr KxLBox3f kEmptyGroupBox = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};

// Leaves, and shapes found where leaves belong, end a walk down the first children.
bool IsBottom(const KxOcBaseTraversable* node) {
    return (node->flags & (KxOcBaseTraversable::eLeafLevel | KxOcBaseTraversable::eShapeNode)) != 0;
}

KxOcDynamicGroup* ParentGroup(const KxOcBaseTraversable* node) {
    return static_cast<KxOcDynamicGroup*>(node->GetSingleParent());
}

double SumOfExtents(const KxLBox3f& box) {
    return (box.max.x - box.min.x) + (box.max.y - box.min.y) + (box.max.z - box.min.z);
}

double Coordinate(const KxLVec3f& v, int32_t axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

bool SameBox(const KxLBox3f& a, const KxLBox3f& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

KxLBox3f UnionOfChildren(const KxOcDynamicGroup* group) {
    KxLBox3f box = kEmptyGroupBox;
    for (int32_t i = 0; i < group->childCount; ++i) KxLBox3fExtendByBox(&box, &group->GetChild(i)->bounds);
    return box;
}

// Steps from group up to root.
int32_t DistanceToRoot(const KxOcDynamicGroup* group, const KxOcDynamicGroup* root) {
    int32_t steps = 0;
    for (const KxOcDynamicGroup* g = group; g && g != root; g = ParentGroup(g)) ++steps;
    return steps;
}

// Grows the boxes from group up while they do not hold box; reaching root tells root's parents.
void ExtendBoxesUpward(KxOcDynamicGroup* group, const KxLBox3f* box, KxOcDynamicGroup* root) {
    for (KxOcDynamicGroup* g = group; g; g = ParentGroup(g)) {
        // Boxes nest, so once one group holds the box, the groups above hold it too and the climb
        // can stop.
        if (KxLBox3fContainsBox(&g->bounds, box)) return;
        KxLBox3fExtendByBox(&g->bounds, box);
        if (g == root) {
            root->NotifyParents(KxOcBaseTraversable::eBoundsDirty);
            return;
        }
    }
}

// Works from the bottom up: a child is cleared first, so one left empty by that goes as well. The
// scan runs backwards because RemoveEntry moves the last child into the freed slot, and that child
// has already been seen. The group passed in is not deleted, even when it ends up empty.
void RemoveEmptyGroupsBelow(KxOcDynamicGroup* group) {
    if (group->childCount == 0 || IsBottom(group->children[0])) return;
    for (int32_t i = group->childCount - 1; i >= 0; --i) {
        KxOcDynamicGroup* child = static_cast<KxOcDynamicGroup*>(group->children[i]);
        RemoveEmptyGroupsBelow(child);
        if (child->childCount == 0) {
            group->RemoveEntry(child, 254);
            delete child;
        }
    }
}

void CollectAtDistance(KxOcDynamicGroup* group, int32_t distance, std::vector<KxOcDynamicGroup*>* out) {
    if (distance == 0) {
        out->push_back(group);
        return;
    }
    if (group->childCount == 0 || IsBottom(group->children[0])) return;
    for (int32_t i = 0; i < group->childCount; ++i) {
        CollectAtDistance(static_cast<KxOcDynamicGroup*>(group->children[i]), distance - 1, out);
    }
}

// Refit results: a child whose box was clean is not refitted at all.
constexpr int32_t kClean = -1;

}  // namespace

// The groups one pass of Rebalance still has to visit. Drop blanks a group's slot instead of
// erasing it, so the positions of the others hold while the pass runs. Code that deletes a group
// during a pass must call Drop, or the pass would go on to use a freed pointer.
struct KxOcDynamicGroup::GroupTracker {
    std::vector<KxOcDynamicGroup*> groups;
    std::map<const KxOcDynamicGroup*, size_t> index;

    void Add(KxOcDynamicGroup* group) {
        index.emplace(group, groups.size());
        groups.push_back(group);
    }
    static void Drop(GroupTracker* tracker, const KxOcDynamicGroup* group) {
        if (!tracker) return;
        auto it = tracker->index.find(group);
        if (it == tracker->index.end()) return;
        tracker->groups[it->second] = nullptr;
        tracker->index.erase(it);
    }
};

// What a refit takes out of the tree to be put back elsewhere: whole subtrees, filed by their
// depth, and single leaves. With a root of depth 3, a child group taken from it is filed under 2,
// its own Depth. highestLevel stays -1 while no subtree is filed.
struct KxOcDynamicGroup::RefitCollector {
    std::vector<std::vector<KxOcDynamicGroup*>> subtrees;  // by level
    std::vector<KxOcTraversable*> leaves;
    int32_t highestLevel = -1;
    std::vector<uint8_t> moved;  // scratch of RefitLeaf

    void AddSubtree(KxOcDynamicGroup* group, int32_t level) {
        if (level < 0) level = 0;
        if (size_t(level) >= subtrees.size()) subtrees.resize(size_t(level) + 1);
        subtrees[size_t(level)].push_back(group);
        if (level > highestLevel) highestLevel = level;
    }
};

void KxOcDynamicGroup::Init() {
    if (!KxUComponent::Init(&g_dynamic_group_component, "KxOcDynamicGroup")) return;
    KxUError::Init();
    KxOcTraversable::Init();
    KxOcPrioritizedTraversal::Init();
}

void KxOcDynamicGroup::Term() {
    if (!KxUComponent::Term(&g_dynamic_group_component)) return;
    KxOcPrioritizedTraversal::Term();
    KxOcTraversable::Term();
    KxUError::Term();
}

int32_t KxOcDynamicGroup::IsInitialised() {
    return g_dynamic_group_component.initCount > 0;
}

KxOcDynamicGroup::KxOcDynamicGroup() : childCount(0), children{} {}

// The count and each slot are cleared before the child is released, so code reached from Release
// finds the group empty. Functions that hand their children on set childCount to 0 before deleting
// a group, which leaves nothing here to release.
KxOcDynamicGroup::~KxOcDynamicGroup() {
    const int32_t count = childCount;
    childCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        KxOcBaseTraversable* child = children[i];
        children[i] = nullptr;
        Release(child, this);
    }
}

int32_t KxOcDynamicGroup::GetChildren(KxOcBaseTraversable*** out) {
    if (childCount > 0) *out = children;
    return childCount;
}

// With a region, the children's stored boxes leave out what misses it (see KxOcVisitor).
int32_t KxOcDynamicGroup::Accept(KxOcVisitor* visitor, uint32_t flags, void* data) {
    if (visitor->Enter(this, flags, data) == 0) {
        const KxOcRegion* region = visitor->GetRegion();
        if (region && region->none) return visitor->Leave(this);
        // The children's boxes are fetched together before the first is tested.
        if (region) {
            for (int32_t i = 0; i < childCount; ++i) __builtin_prefetch(&GetChild(i)->bounds);
        }
        for (int32_t i = 0; i < childCount; ++i) {
            KxOcTraversable* child = GetChild(i);
            if (region && !KxOcBoxMayMeet(child->bounds, *region)) continue;
            child->Accept(visitor, flags, data);
        }
    }
    return visitor->Leave(this);
}

void KxOcDynamicGroup::Aggregate() {
    AggregateOver(children, childCount, [](KxOcBaseTraversable* child) {
        if (IsBottom(child)) {
            child->Update(child->flags);
        } else {
            // Groups below are aggregated, not updated: Update would treat each one as a root and
            // refit it on its own.
            static_cast<KxOcDynamicGroup*>(child)->Aggregate();
        }
    });
}

// Leaves bounds alone, so the caller has to grow or recompute the box. A full group throws before
// anything has changed.
void KxOcDynamicGroup::AddChild(KxOcTraversable* node, uint32_t mask) {
    if (childCount >= kMaxChildren) throw PreconditionException();
    children[childCount++] = node;
    node->AddParent(this);
    MarkDirty(mask);
}

void KxOcDynamicGroup::RecomputeBox() {
    bounds = UnionOfChildren(this);
}

// Overwrites the slots without letting go of what they held, so the group must be new or already
// emptied, and the nodes detached from their former parent.
void KxOcDynamicGroup::TakeChildren(KxOcTraversable* const* nodes, int32_t n) {
    for (int32_t i = 0; i < n; ++i) children[i] = nodes[i];
    SetChildCount(n);
}

void KxOcDynamicGroup::SetChildCount(int32_t n) {
    childCount = n;
    RecomputeBox();
    for (int32_t i = 0; i < n; ++i) {
        if (children[i]->GetSingleParent() != this) children[i]->AddParent(this);
    }
    MarkDirty(254);
}

// The last child fills the gap, which is why callers that remove while scanning go from the back.
// The box is not recomputed and the node is not deleted; both are left to the caller.
bool KxOcDynamicGroup::RemoveEntry(KxOcTraversable* node, uint32_t mask) {
    for (int32_t i = 0; i < childCount; ++i) {
        if (children[i] != node) continue;
        children[i] = children[childCount - 1];
        children[--childCount] = nullptr;
        node->RemoveParent(this);
        MarkDirty(mask);
        return true;
    }
    return false;
}

// Counts groups, not leaves: an empty group or one holding leaves has depth 1, one holding such
// groups 2. Following the first child is enough because leaves lie at one common distance from the
// root, which IsWellFormed checks.
int32_t KxOcDynamicGroup::Depth() const {
    int32_t depth = 1;
    const KxOcDynamicGroup* group = this;
    while (group->childCount > 0 && !IsBottom(group->children[0])) {
        group = static_cast<const KxOcDynamicGroup*>(group->children[0]);
        ++depth;
    }
    return depth;
}

// How far the sum of extents of the joint box exceeds the two boxes' own sums; lower is better.
// Unit cubes at x = 0 and x = 2 join to 3 by 1 by 1, so 5 - 3 - 3 = -1, while two equal cubes give
// -3. An empty box costs half of DBL_MAX, so that two such costs added in SplitPairs stay finite.
double KxOcDynamicGroup::EnlargementCost(const KxLBox3f* a, const KxLBox3f* b) {
    if (KxLBox3fIsEmpty(a) || KxLBox3fIsEmpty(b)) return DBL_MAX / 2;
    KxLBox3f both = *a;
    KxLBox3fExtendByBox(&both, b);
    return SumOfExtents(both) - SumOfExtents(*a) - SumOfExtents(*b);
}

// Walks down from root, taking at each step the child with the lowest cost, the earlier one on a
// tie. A negative levels leads down to a group that holds leaves; otherwise the walk takes that
// many steps or stops early at such a group. An empty root is returned at once, but an empty group
// further down throws.
KxOcDynamicGroup* KxOcDynamicGroup::ChooseGroup(KxOcDynamicGroup* root, const KxOcTraversable* node,
                                                int32_t levels) {
    KxOcDynamicGroup* group = root;
    if (group->childCount == 0) return group;
    for (int32_t step = 0; levels < 0 || step < levels; ++step) {
        if (group->childCount == 0) throw PreconditionException();
        if (IsBottom(group->children[0])) break;
        int32_t best = 0;
        double bestCost = EnlargementCost(&group->GetChild(0)->bounds, &node->bounds);
        for (int32_t i = 1; i < group->childCount; ++i) {
            const double cost = EnlargementCost(&group->GetChild(i)->bounds, &node->bounds);
            if (cost < bestCost) {
                bestCost = cost;
                best = i;
            }
        }
        group = static_cast<KxOcDynamicGroup*>(group->children[best]);
    }
    return group;
}

// Takes two nodes that lie far apart out of the first n, which must be at least 2. On each axis
// the box with the smallest max is paired with the one with the largest min, and the axis with the
// widest gap decides, the earlier on a tie. On x, the spans 0 to 1, 5 to 6 and 2 to 3 pair the
// first two, with a gap of 5 - 1 = 4.
void KxOcDynamicGroup::PickSeeds(KxOcTraversable** nodes, int32_t n, KxOcTraversable** first,
                                 KxOcTraversable** second) {
    if (n == 2) {
        *first = nodes[0];
        *second = nodes[1];
        return;
    }
    int32_t smallestMax[3];
    int32_t largestMin[3];
    double separation[3];
    for (int32_t axis = 0; axis < 3; ++axis) {
        int32_t lo = 0;
        int32_t hi = 0;
        for (int32_t i = 1; i < n; ++i) {
            if (Coordinate(nodes[i]->bounds.max, axis) < Coordinate(nodes[lo]->bounds.max, axis)) lo = i;
            if (Coordinate(nodes[i]->bounds.min, axis) > Coordinate(nodes[hi]->bounds.min, axis)) hi = i;
        }
        smallestMax[axis] = lo;
        largestMin[axis] = hi;
        separation[axis] = Coordinate(nodes[hi]->bounds.min, axis) - Coordinate(nodes[lo]->bounds.max, axis);
    }
    int32_t axis = 0;
    if (separation[1] > separation[0]) axis = 1;
    if (separation[2] > (separation[0] > separation[1] ? separation[0] : separation[1])) axis = 2;
    int32_t a = largestMin[axis];
    int32_t b = smallestMax[axis];
    // One box can have both the smallest max and the largest min, as a small one inside larger
    // ones does; the first other node then becomes its partner.
    if (a == b) b = (a == 0) ? 1 : 0;
    const int32_t high = a > b ? a : b;
    const int32_t low = a > b ? b : a;
    *first = nodes[high];
    *second = nodes[low];
    // The higher slot must be filled first. If it is the last but one, it then already holds the
    // last node when the lower slot copies from it; in the other order the picked node would be
    // copied back. The n - 2 nodes left over end up at the front.
    nodes[high] = nodes[n - 1];
    nodes[low] = nodes[n - 2];
}

// Shares out n nodes by count: a gets n / 2 and b the rest, so 5 nodes split as 2 and 3. The first
// pair picked seeds the two parts, and each later pair is divided between them in the cheaper of
// the two ways. The nodes array is used up on the way.
void KxOcDynamicGroup::SplitPairs(KxOcTraversable** nodes, int32_t n, KxOcTraversable** a, KxLBox3f* boxA,
                                  KxOcTraversable** b, KxLBox3f* boxB) {
    KxOcTraversable* seedA;
    KxOcTraversable* seedB;
    PickSeeds(nodes, n, &seedA, &seedB);
    int32_t remaining = n - 2;
    int32_t countA = 0;
    int32_t countB = 0;
    a[countA++] = seedA;
    b[countB++] = seedB;
    *boxA = seedA->bounds;
    *boxB = seedB->bounds;
    for (int32_t k = 1; k < n / 2; ++k) {
        KxOcTraversable* p;
        KxOcTraversable* q;
        PickSeeds(nodes, remaining, &p, &q);
        remaining -= 2;
        const double keep = EnlargementCost(boxA, &q->bounds) + EnlargementCost(boxB, &p->bounds);
        const double swap = EnlargementCost(boxB, &q->bounds) + EnlargementCost(boxA, &p->bounds);
        if (!(keep <= swap)) std::swap(p, q);
        a[countA++] = q;
        b[countB++] = p;
        KxLBox3fExtendByBox(boxA, &q->bounds);
        KxLBox3fExtendByBox(boxB, &p->bounds);
    }
    if (remaining == 1) {
        b[countB++] = nodes[0];
        KxLBox3fExtendByBox(boxB, &nodes[0]->bounds);
    }
}

// Adds node to group and splits upward while groups are full. Boxes are grown along the path
// first, so a group higher up already covers the half that reaches it. Returns 1 when root itself
// was split and the tree became one level deeper, else 0; callers that keep a distance from root
// add the result to it.
int32_t KxOcDynamicGroup::InsertAt(KxOcDynamicGroup* group, KxOcTraversable* node, KxOcDynamicGroup* root,
                                   GroupTracker* tracker) {
    ExtendBoxesUpward(group, &node->bounds, root);
    for (;;) {
        if (group->childCount > 0 && !IsBottom(group->children[0])) {
            for (int32_t i = group->childCount - 1; i >= 0; --i) {
                KxOcDynamicGroup* child = static_cast<KxOcDynamicGroup*>(group->children[i]);
                if (child->childCount != 0) continue;
                group->RemoveEntry(child, 254);
                GroupTracker::Drop(tracker, child);
                delete child;
            }
        }
        if (group->childCount < kMaxChildren) {
            group->AddChild(node, 254);
            return 0;
        }
        KxOcTraversable* all[kMaxChildren + 1];
        for (int32_t i = 0; i < kMaxChildren; ++i) {
            all[i] = group->GetChild(i);
            group->children[i] = nullptr;
            all[i]->RemoveParent(group);
        }
        group->childCount = 0;
        all[kMaxChildren] = node;
        KxOcTraversable* partA[kMaxChildren + 1];
        KxOcTraversable* partB[kMaxChildren + 1];
        KxLBox3f boxA;
        KxLBox3f boxB;
        SplitPairs(all, kMaxChildren + 1, partA, &boxA, partB, &boxB);
        constexpr int32_t half = (kMaxChildren + 1) / 2;
        // Root stays the same object, since callers and parents hold pointers to it: both halves
        // go into new groups below it. Elsewhere the full group keeps the first half, and a new
        // group with the second half is inserted one level up on the next turn.
        if (group == root) {
            KxOcDynamicGroup* a = new KxOcDynamicGroup();
            KxOcDynamicGroup* b = new KxOcDynamicGroup();
            a->TakeChildren(partA, half);
            b->TakeChildren(partB, kMaxChildren + 1 - half);
            root->AddChild(a, 254);
            root->AddChild(b, 254);
            root->bounds = a->bounds;
            KxLBox3fExtendByBox(&root->bounds, &b->bounds);
            return 1;
        }
        KxOcDynamicGroup* b = new KxOcDynamicGroup();
        group->TakeChildren(partA, half);
        b->TakeChildren(partB, kMaxChildren + 1 - half);
        node = b;
        group = ParentGroup(group);
        if (!group) throw PreconditionException();
    }
}

void KxOcDynamicGroup::RemoveLeaf(KxOcDynamicGroup* root, KxOcTraversable* leaf) {
    if (root->flags & eBoundsDirty) root->Update(root->flags);
    CondenseAfterRemoval(root, leaf);
    if (leaf->IsDisposable()) delete leaf;
}

// Unlike ExtendBoxesUpward this can also shrink boxes. An unchanged box ends the climb, because
// nothing above it can change on its account; root's parents are told only if root's box changed.
void KxOcDynamicGroup::RecomputeBoundsUpward(KxOcDynamicGroup* from, KxOcDynamicGroup* root) {
    for (KxOcDynamicGroup* group = from; group; group = ParentGroup(group)) {
        const KxLBox3f box = UnionOfChildren(group);
        if (SameBox(box, group->bounds)) return;
        group->bounds = box;
        if (group == root) {
            root->NotifyParents(eBoundsDirty);
            return;
        }
    }
}

// A root whose one child is a group takes over that group's children, which makes the tree one
// level shallower without replacing root. The emptied group has childCount 0 when deleted, so its
// destructor does not release the children that moved. The box is recomputed in either case.
void KxOcDynamicGroup::ShrinkRoot(KxOcDynamicGroup* root, GroupTracker* tracker) {
    if (root->childCount == 1 && !IsBottom(root->children[0])) {
        KxOcDynamicGroup* only = static_cast<KxOcDynamicGroup*>(root->children[0]);
        root->children[0] = nullptr;
        root->childCount = 0;
        only->RemoveParent(root);
        for (int32_t i = 0; i < only->childCount; ++i) {
            KxOcBaseTraversable* child = only->children[i];
            only->children[i] = nullptr;
            child->RemoveParent(only);
            root->children[root->childCount++] = child;
            child->AddParent(root);
        }
        only->childCount = 0;
        GroupTracker::Drop(tracker, only);
        delete only;
        root->MarkDirty(254);
    }
    RecomputeBoundsUpward(root, root);
}

void KxOcDynamicGroup::RemoveEmptyAncestors(KxOcDynamicGroup* root, KxOcDynamicGroup* group,
                                            GroupTracker* tracker) {
    while (group->childCount == 0 && group != root) {
        KxOcDynamicGroup* above = ParentGroup(group);
        if (!above) return;
        GroupTracker::Drop(tracker, group);
        above->RemoveEntry(group, 254);
        delete group;
        group = above;
    }
}

// Reinserts the children of an underfull group at the distance from root that the group had, so
// leaves stay level with one another. The group must already be out of the tree, or ChooseGroup
// could pick it again. When an insertion splits root the distance grows by one: children that were
// going into groups 2 steps down then go into groups 3 steps down.
void KxOcDynamicGroup::Dissolve(KxOcDynamicGroup* root, KxOcDynamicGroup* group, int32_t* level,
                                GroupTracker* tracker) {
    KxOcTraversable* held[kMaxChildren];
    const int32_t count = group->childCount;
    for (int32_t i = 0; i < count; ++i) {
        held[i] = group->GetChild(i);
        group->children[i] = nullptr;
        held[i]->RemoveParent(group);
    }
    group->childCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        *level += InsertAt(ChooseGroup(root, held[i], *level), held[i], root, tracker);
    }
    GroupTracker::Drop(tracker, group);
    delete group;
}

// Takes group out, spreads its children over the rest of the tree, and goes on with its parent
// while that has fewer than 4 children. level follows the group's distance from root. With once
// set only the one group is dissolved, which suits Rebalance, as its later passes deal with the
// levels above.
void KxOcDynamicGroup::CondenseUpward(KxOcDynamicGroup* root, KxOcDynamicGroup* group, int32_t level,
                                      bool once, GroupTracker* tracker) {
    for (;;) {
        KxOcDynamicGroup* above = ParentGroup(group);
        if (!above) return;
        above->RemoveEntry(group, 254);
        RecomputeBoundsUpward(above, root);
        // Decided before RemoveEmptyAncestors runs, because that may delete above.
        const bool survives = above == root || above->childCount > 0;
        RemoveEmptyAncestors(root, above, tracker);
        if (root->childCount == 0) level = 0;
        Dissolve(root, group, &level, tracker);
        if (once) return;
        group = survives ? above : root;
        if (group == root) {
            ShrinkRoot(root, tracker);
            return;
        }
        --level;
        if (group->childCount >= 4) return;
    }
}

void KxOcDynamicGroup::CondenseAfterRemoval(KxOcDynamicGroup* root, KxOcTraversable* leaf) {
    KxOcDynamicGroup* group = ParentGroup(leaf);
    if (!group) return;
    group->RemoveEntry(leaf, 254);
    if (group->childCount >= 4) {
        RecomputeBoundsUpward(group, root);
        return;
    }
    if (group == root) {
        ShrinkRoot(root, nullptr);
        return;
    }
    CondenseUpward(root, group, DistanceToRoot(group, root), false, nullptr);
}

void KxOcDynamicGroup::CondenseGroup(KxOcDynamicGroup* root, KxOcDynamicGroup* group, bool once,
                                     GroupTracker* tracker) {
    if (group->childCount > 3) {
        RecomputeBoundsUpward(group, root);
        return;
    }
    if (group == root) {
        ShrinkRoot(root, tracker);
        return;
    }
    CondenseUpward(root, group, DistanceToRoot(group, root), once, tracker);
}

// Goes through the tree from the groups that hold leaves up to root: at depth 3 the passes visit
// distances 2, 1 and 0. The depth is read anew for each pass, because dissolving groups can split
// or shrink root, while the pass number counts from the bottom and stays right.
void KxOcDynamicGroup::Rebalance(KxOcDynamicGroup* root) {
    root->Aggregate();
    RemoveEmptyGroupsBelow(root);
    for (int32_t pass = 1;; ++pass) {
        const int32_t distance = root->Depth() - pass;
        GroupTracker tracker;
        std::vector<KxOcDynamicGroup*> found;
        if (distance <= 0) {
            found.push_back(root);
        } else {
            CollectAtDistance(root, distance, &found);
        }
        for (KxOcDynamicGroup* group : found) tracker.Add(group);
        for (size_t i = 0; i < tracker.groups.size(); ++i) {
            if (tracker.groups[i]) CondenseGroup(root, tracker.groups[i], true, &tracker);
        }
        if (distance <= 0) return;
    }
}

// Recomputes the boxes of dirty branches and pulls out what has moved. The result is 0 when
// nothing is left and the caller is to delete the group, 1 when it stays, and 2 when every child
// can move and the box has grown by at most 0.1 percent, so that the group can travel as a whole.
// For an old sum of extents of 10 the limit is 10.01.
int32_t KxOcDynamicGroup::Refit(KxOcDynamicGroup* root, KxOcDynamicGroup* group, RefitCollector* collector,
                                int32_t levels) {
    const KxLBox3f old = group->bounds;
    KxLBox3f box = kEmptyGroupBox;
    int32_t results[kMaxChildren];
    bool clean = false;
    int32_t movable = 0;
    for (int32_t i = 0; i < group->childCount; ++i) {
        KxOcTraversable* child = group->GetChild(i);
        if (!(child->flags & eBoundsDirty)) {
            clean = true;
            results[i] = kClean;
            continue;
        }
        results[i] = IsBottom(child)
                         ? RefitLeaf(child, collector)
                         : Refit(root, static_cast<KxOcDynamicGroup*>(child), collector, levels - 1);
        if (results[i] != 0) KxLBox3fExtendByBox(&box, &child->bounds);
        if (results[i] == 2) ++movable;
    }
    group->bounds = box;
    // Cleared only after the children are done, since RefitLeaf calls MarkDirty on its leaf and
    // that may mark the groups above.
    group->flags &= ~eBoundsDirty;
    if (!clean && group->childCount > 0 && movable == group->childCount &&
        SumOfExtents(box) <= 1.001 * SumOfExtents(old)) {
        return 2;
    }
    KxLBox3f kept = kEmptyGroupBox;
    // Backwards, so that RemoveEntry's swap leaves the results of the children still to come
    // matched with their slots.
    for (int32_t i = group->childCount - 1; i >= 0; --i) {
        KxOcTraversable* child = group->GetChild(i);
        if (results[i] == kClean || results[i] == 1) {
            KxLBox3fExtendByBox(&kept, &child->bounds);
            continue;
        }
        group->RemoveEntry(child, 254);
        if (results[i] == 0) {
            delete child;
        } else if (IsBottom(child)) {
            collector->leaves.push_back(child);
        } else {
            collector->AddSubtree(static_cast<KxOcDynamicGroup*>(child), levels - 1);
        }
    }
    group->bounds = kept;
    return group->childCount > 0 ? 1 : 0;
}

// A static leaf keeps the shapes' boxes as they are computed here, and trusts them once its own
// box is stored.
int32_t KxOcDynamicGroup::RefitLeaf(KxOcTraversable* leaf, RefitCollector* collector) {
    // Gives the same results as Refit: 0 for an emptied leaf, 1 for one that stays, 2 for one that
    // moves as a whole.
    const KxLBox3f old = leaf->bounds;
    KxLBox3f box = kEmptyGroupBox;
    KxOcBaseTraversable** shapes = nullptr;
    const int32_t count = leaf->GetChildren(&shapes);
    KxOcStaticBase* holder = dynamic_cast<KxOcStaticBase*>(leaf);
    std::vector<uint8_t>& moved = collector->moved;
    moved.assign(size_t(count), 0);
    int32_t movedCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        KxOcBaseTraversable* shape = shapes[i];
        if (shape->flags & eBoundsDirty) {
            moved[size_t(i)] = 1;
            ++movedCount;
        }
        if (shape->GetDirtyWord()) shape->Update(shape->flags);
        KxLBox3f shapeBox;
        shape->GetNodeBounds(&shapeBox);
        KxLBox3fExtendByBox(&box, &shapeBox);
        if (holder) holder->KeepChildBox(i, shapeBox);
    }
    leaf->bounds = box;
    leaf->MarkDirty(eBoundsDirty);
    leaf->flags &= ~eBoundsDirty;
    if (holder) holder->ConfirmKeptBoxes();
    if (movedCount == 0) return 1;
    // The only shape has moved, so the leaf goes with it, however much its box has changed. A leaf
    // with more shapes goes whole only if all of them moved and the box hardly grew.
    if (count == 1) return 2;
    if (movedCount == count && SumOfExtents(box) <= 1.001 * SumOfExtents(old)) return 2;
    if (!holder) return 1;
    // Here the shapes moved apart or only some of them moved: each moved shape gets a single leaf
    // of its own, to be inserted anew, and the others stay behind.
    KxLBox3f kept = kEmptyGroupBox;
    for (int32_t i = count - 1; i >= 0; --i) {
        KxOcBaseTraversable* shape = holder->children[i];
        if (!moved[size_t(i)]) {
            KxLBox3f shapeBox;
            shape->GetNodeBounds(&shapeBox);
            KxLBox3fExtendByBox(&kept, &shapeBox);
            continue;
        }
        holder->RemoveChildAt(i);
        KxOcSingleLeaf* single = new KxOcSingleLeaf(shape);
        if (single->GetDirtyWord()) single->Update(single->flags);
        collector->leaves.push_back(single);
    }
    for (int32_t i = 0; i < holder->childCount; ++i) {
        KxLBox3f shapeBox;
        holder->children[i]->GetNodeBounds(&shapeBox);
        holder->KeepChildBox(i, shapeBox);
    }
    leaf->bounds = kept;
    leaf->MarkDirty(eBoundsDirty);
    leaf->flags &= ~eBoundsDirty;
    holder->ConfirmKeptBoxes();
    return holder->childCount > 0 ? 1 : 0;
}

// Exchanges the contents while both group objects stay where they are, so pointers to this group
// remain valid. Update uses it to bring the deeper tree under the lasting root before Merge, which
// refuses an argument deeper than the receiver.
void KxOcDynamicGroup::SwapChildren(KxOcDynamicGroup* other) {
    KxOcBaseTraversable* mine[kMaxChildren];
    const int32_t myCount = childCount;
    for (int32_t i = 0; i < myCount; ++i) mine[i] = children[i];
    for (int32_t i = 0; i < kMaxChildren; ++i)
        children[i] = i < other->childCount ? other->children[i] : nullptr;
    childCount = other->childCount;
    for (int32_t i = 0; i < kMaxChildren; ++i) other->children[i] = i < myCount ? mine[i] : nullptr;
    other->childCount = myCount;
    for (int32_t i = 0; i < childCount; ++i) {
        children[i]->RemoveParent(other);
        children[i]->AddParent(this);
    }
    for (int32_t i = 0; i < other->childCount; ++i) {
        other->children[i]->RemoveParent(this);
        other->children[i]->AddParent(other);
    }
    RecomputeBox();
    other->RecomputeBox();
    MarkDirty(254);
}

void KxOcDynamicGroup::Update(uint32_t) {
    if (flags & eBoundsDirty) {
        RefitCollector collector;
        // A result of 2 means everything moved together, as when a whole scene is shifted: the
        // structure is kept and only the boxes have changed.
        if (Refit(this, this, &collector, Depth()) != 2) {
            Rebalance(this);
            KxOcDynamicGroup* gathered = nullptr;
            // Deepest subtrees first, because Merge throws when the receiving group is shallower
            // than the one it takes in.
            for (int32_t level = collector.highestLevel; level >= 0; --level) {
                for (KxOcDynamicGroup* subtree : collector.subtrees[size_t(level)]) {
                    if (gathered) {
                        gathered->Merge(subtree);
                    } else {
                        gathered = subtree;
                    }
                }
            }
            if (!gathered) gathered = new KxOcDynamicGroup();
            for (KxOcTraversable* leaf : collector.leaves) {
                if (gathered->flags & eBoundsDirty) gathered->Update(gathered->flags);
                if (leaf->GetDirtyWord()) leaf->Update(leaf->flags);
                InsertAt(ChooseGroup(gathered, leaf, kAllLevels), leaf, gathered, nullptr);
            }
            if (Depth() < gathered->Depth()) SwapChildren(gathered);
            Merge(gathered);
        }
    }
    Aggregate();
}

// Takes over other, which must be a parentless group no deeper than this one, with neither marked
// eBoundsDirty. Afterwards other is either part of this tree or deleted, so the caller no longer
// owns it.
void KxOcDynamicGroup::Merge(KxOcDynamicGroup* other) {
    if ((flags & eBoundsDirty) || (other->flags & eBoundsDirty)) throw PreconditionException();
    const int32_t depth = Depth();
    const int32_t otherDepth = other->Depth();
    if (depth < otherDepth || other->parent) throw PreconditionException();
    KxOcTraversable* held[2 * kMaxChildren];
    int32_t count = 0;
    if (otherDepth < depth && other->childCount > 3) {
        // A shallower tree with at least 4 children goes in whole, at the height where its leaves
        // line up. With depths 4 and 2 the walk takes 4 - 2 - 1 = 1 step, to a group whose own
        // children have depth 2 as well.
        InsertAt(ChooseGroup(this, other, depth - otherDepth - 1), other, this, nullptr);
        return;
    }
    // Equal depths, but too many children for one group: this group's own children join the pool,
    // so that all can be split between two groups below it, which adds a level.
    if (otherDepth == depth && childCount + other->childCount > kMaxChildren) {
        for (int32_t i = 0; i < childCount; ++i) {
            held[count] = GetChild(i);
            children[i] = nullptr;
            held[count++]->RemoveParent(this);
        }
        childCount = 0;
    }
    const int32_t fromOther = count;
    for (int32_t i = 0; i < other->childCount; ++i) {
        held[count] = other->GetChild(i);
        other->children[i] = nullptr;
        held[count++]->RemoveParent(other);
    }
    other->childCount = 0;
    if (otherDepth < depth) {
        // Too few children to stand as a group of their own, so they are inserted one by one into
        // groups of other's depth; level follows the splits of root.
        int32_t level = depth - otherDepth;
        for (int32_t i = 0; i < count; ++i)
            level += InsertAt(ChooseGroup(this, held[i], level), held[i], this, nullptr);
    } else if (fromOther > 0) {
        KxOcTraversable* partA[2 * kMaxChildren];
        KxOcTraversable* partB[2 * kMaxChildren];
        KxLBox3f boxA;
        KxLBox3f boxB;
        SplitPairs(held, count, partA, &boxA, partB, &boxB);
        KxOcDynamicGroup* second = new KxOcDynamicGroup();
        other->TakeChildren(partA, count / 2);
        second->TakeChildren(partB, count - count / 2);
        AddChild(other, 254);
        AddChild(second, 254);
        ExtendBoxesUpward(this, &other->bounds, this);
        ExtendBoxesUpward(this, &second->bounds, this);
        return;
    } else {
        for (int32_t i = 0; i < count; ++i) {
            AddChild(held[i], 254);
            ExtendBoxesUpward(this, &held[i]->bounds, this);
        }
    }
    other->MarkDirty(255);
    delete other;
}

// ChooseGroup compares stored boxes, so the shape, a pending refit of the tree and the new leaf
// are all brought up to date before the insertion.
void KxOcDynamicGroup::InsertChild(KxOcShape* shape) {
    if (shape->GetDirtyWord()) shape->Update(shape->flags);
    KxOcSingleLeaf* leaf = new KxOcSingleLeaf(shape);
    if (flags & eBoundsDirty) Update(flags);
    if (leaf->GetDirtyWord()) leaf->Update(leaf->flags);
    InsertAt(ChooseGroup(this, leaf, kAllLevels), leaf, this, nullptr);
}

void KxOcDynamicGroup::RemoveChild(KxOcShape* shape) {
    KxOcTraversable* holder = KxOcFindParentBelow(shape, this);
    if (!holder || holder->IsShape() || !holder->IsLeafLevel()) return;
    KxOcBaseTraversable** shapes = nullptr;
    // A leaf with several shapes just loses this one and the groups above keep their form; a leaf
    // with only this shape is removed as a whole.
    if (holder->GetChildren(&shapes) != 1) {
        KxOcStaticBase* leaf = dynamic_cast<KxOcStaticBase*>(holder);
        if (leaf) leaf->RemoveChildAt(leaf->IndexOfChild(shape));
        return;
    }
    const bool pinned = (shape->flags & ePinned) != 0;
    // The pin is set for the time in which the leaf may be deleted, and taken off only if the
    // shape did not have it before.
    shape->flags |= ePinned;
    RemoveLeaf(this, holder);
    if (!pinned) shape->flags &= ~ePinned;
}

// Checks structure only, not boxes: child counts in range, no empty group but root, siblings
// either all leaves or all groups, leaves at one depth, and parent links that match. A stack of
// pending groups takes the place of recursion.
bool KxOcDynamicGroup::IsWellFormed(const KxOcDynamicGroup* root) {
    if (!root || root->childCount < 0 || root->childCount > kMaxChildren) return false;
    struct Pending {
        const KxOcDynamicGroup* group;
        int32_t depth;
    };
    std::vector<Pending> pending{{root, 0}};
    int32_t leafDepth = -1;
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        const KxOcDynamicGroup* group = at.group;
        if (group->childCount < 0 || group->childCount > kMaxChildren) return false;
        if (group->childCount == 0) {
            if (group != root) return false;
            continue;
        }
        const bool leaves = group->children[0] && group->children[0]->IsLeafLevel();
        for (int32_t i = 0; i < group->childCount; ++i) {
            const KxOcBaseTraversable* child = group->children[i];
            if (!child || child->IsShape() || child->IsLeafLevel() != leaves) return false;
            if (leaves) {
                if (!dynamic_cast<const KxOcStaticLeaf*>(child) &&
                    !dynamic_cast<const KxOcSingleLeaf*>(child)) {
                    return false;
                }
                if (leafDepth < 0) leafDepth = at.depth + 1;
                if (leafDepth != at.depth + 1) return false;
                continue;
            }
            // A group listed under the group that is its parent, never the root again: no cycles.
            const KxOcDynamicGroup* below = dynamic_cast<const KxOcDynamicGroup*>(child);
            if (!below || below == root || below->GetSingleParent() != group) return false;
            pending.push_back({below, at.depth + 1});
        }
    }
    return true;
}
