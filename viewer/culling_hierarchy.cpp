// The node classes of the culling hierarchy: parent links, dirty propagation, the aggregation of
// static nodes and their child arrays. Every child array is exactly as long as its count and is
// reallocated on each change; boxes stay as they are until eBoundsDirty asks for a rebuild.
#include "viewer/culling_hierarchy.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/vector.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/visitor.h"

namespace {

// One start count for each class, used by its Init, Term and IsInitialised. They are separate
// because starting the static nodes also starts the traversables.
KxUComponent g_traversableComponent;
KxUComponent g_staticComponent;

// The minimum lies above the maximum on every axis, so the box holds nothing. AggregateOver starts
// its union from it, and a node without children ends up with it.
constexpr KxLBox3f kEmptyBox = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};

// The list is built in place in a KxUMemory block, so it must end in DeleteParentList and not in a
// plain delete.
KxUVoidPtrVector* NewParentList() {
    void* block = KxUMemory::Alloc(sizeof(KxUVoidPtrVector), 8, 0);
    return new (block) KxUVoidPtrVector();
}

void DeleteParentList(KxUVoidPtrVector* list) {
    list->~KxUVoidPtrVector();
    KxUMemory::Free(list, sizeof(KxUVoidPtrVector), 8);
}

// One block per child array: the child pointers, then, in nodes that keep boxes, a kept box per
// child and a byte of marks per child.
static_assert(sizeof(void*) % alignof(KxOcKeptBox) == 0, "the kept boxes follow the pointers aligned");

// With 8-byte pointers and 24-byte kept boxes a child takes 33 bytes. Three children then take 99:
// pointers from 0, boxes from 24, marks from 96.
size_t ChildBytes(bool keepsBoxes) {
    return sizeof(void*) + (keepsBoxes ? sizeof(KxOcKeptBox) + 1 : 0);
}

// The slots come back unfilled, and a count of zero gives null, which FreeChildArray accepts.
KxOcBaseTraversable** AllocChildArray(int32_t count, bool keepsBoxes) {
    if (count <= 0) return nullptr;
    return static_cast<KxOcBaseTraversable**>(KxUMemory::Alloc(size_t(count) * ChildBytes(keepsBoxes), 8, 0));
}

// The block size is worked out again here, so count and keepsBoxes must be the ones the array was
// allocated with.
void FreeChildArray(KxOcBaseTraversable** array, int32_t count, bool keepsBoxes) {
    if (array) KxUMemory::Free(array, size_t(count) * ChildBytes(keepsBoxes), 8);
}

// The largest float not above v and the smallest not below it (an infinity or the largest float
// beyond the float range); NaN stays NaN. *exact is cleared unless v is itself a float.
float FloatBelow(double v, bool* exact) {
    // Values beyond the float range are settled before the cast, which is not defined for them:
    // 1e39 gives FLT_MAX, while infinity stays infinity. NaN fails both range tests and clears
    // *exact further down, because it compares unequal to itself.
    if (v > FLT_MAX) {
        if (v != HUGE_VAL) *exact = false;
        return v == HUGE_VAL ? HUGE_VALF : FLT_MAX;
    }
    if (v < -FLT_MAX) {
        if (v != -HUGE_VAL) *exact = false;
        return -HUGE_VALF;
    }
    const float f = float(v);
    if (double(f) != v) *exact = false;
    // The cast rounds to nearest, which may go up: 0.1 becomes about 0.1000000015, so the result
    // steps down to about 0.0999999940.
    return double(f) > v ? std::nextafter(f, -HUGE_VALF) : f;
}

// Mirrors FloatBelow: 1e39 gives infinity and -1e39 gives -FLT_MAX.
float FloatAbove(double v, bool* exact) {
    if (v < -FLT_MAX) {
        if (v != -HUGE_VAL) *exact = false;
        return v == -HUGE_VAL ? -HUGE_VALF : -FLT_MAX;
    }
    if (v > FLT_MAX) {
        if (v != HUGE_VAL) *exact = false;
        return HUGE_VALF;
    }
    const float f = float(v);
    if (double(f) != v) *exact = false;
    // 0.7 casts to about 0.69999999, which is too low, so the result steps up to about 0.70000005.
    return double(f) < v ? std::nextafter(f, HUGE_VALF) : f;
}

bool HasParent(const KxOcBaseTraversable* node, const KxOcTraversable* parent) {
    const int32_t n = node->GetParentCount();
    for (int32_t i = 0; i < n; ++i) {
        if (node->GetParentAt(i) == parent) return true;
    }
    return false;
}

// Whether parent links lead from node up to group (node itself included).
bool LiesBelow(const KxOcBaseTraversable* node, const KxOcTraversable* group) {
    // The search climbs every parent path and stops at nodes without parents, so it relies on the
    // links holding no cycle. A node reached over two paths is climbed twice.
    if (node == group) return true;
    const int32_t n = node->GetParentCount();
    for (int32_t i = 0; i < n; ++i) {
        if (LiesBelow(node->GetParentAt(i), group)) return true;
    }
    return false;
}

// Groups hand traversables to Accept and leaves hand shapes to VisitShape; deciding by the node
// kind keeps a misplaced node from being cast to what it is not.
void HandOn(KxOcBaseTraversable* node, KxOcVisitor* visitor, uint32_t flags, void* data) {
    if (node->IsShape()) {
        visitor->VisitShape(static_cast<KxOcShape*>(node));
    } else {
        static_cast<KxOcTraversable*>(node)->Accept(visitor, flags, data);
    }
}

// A shape's own box decides: for shapes without a trusted kept box, and kept boxes that are not exact.
bool ShapeMeets(const KxOcBaseTraversable* shape, const KxOcRegion& region) {
    KxLBox3f box;
    static_cast<const KxOcShape*>(shape)->GetBounds(&box);
    return KxLBox3fOverlaps(&box, &region.box);
}

// A child without a trusted kept box, under a region.
void HandOnWithin(KxOcBaseTraversable* node, const KxOcRegion& region, KxOcVisitor* visitor, uint32_t flags,
                  void* data) {
    // A shape is asked for its box now, while a traversable is judged by the bounds it has stored.
    if (node->IsShape() ? !ShapeMeets(node, region)
                        : !KxOcBoxMayMeet(static_cast<KxOcTraversable*>(node)->bounds, region)) {
        return;
    }
    HandOn(node, visitor, flags, data);
}

// The walk over a static node's children (see KxOcVisitor::SetRegion). With a region and trusted
// kept boxes, a child whose kept box misses the region is never loaded, and a shape whose kept box
// is exact is handed on without being loaded by the walk. The others that pass are fetched in
// batches before any is handed on, so that their loads overlap instead of following one another.
void AcceptAll(const KxOcStaticBase* holder, KxOcVisitor* visitor, uint32_t flags, void* data) {
    // The array and count are read once for the whole walk. The visitor must therefore not add or
    // remove children of this holder meanwhile, since each such change frees the array.
    KxOcBaseTraversable* const* nodes = holder->children;
    const int32_t count = holder->childCount;
    const KxOcRegion* region = visitor->GetRegion();
    if (!region) {
        for (int32_t i = 0; i < count; ++i) {
            if (nodes[i]) HandOn(nodes[i], visitor, flags, data);
        }
        return;
    }
    if (region->none) return;
    const KxOcKeptBox* kept = holder->GetKeptBoxes();
    if (!kept) {
        // The first pass only requests the nodes' memory; the second reads them, so the loads
        // overlap.
        for (int32_t i = 0; i < count; ++i) {
            if (nodes[i]) __builtin_prefetch(nodes[i]);
        }
        for (int32_t i = 0; i < count; ++i) {
            if (nodes[i]) HandOnWithin(nodes[i], *region, visitor, flags, data);
        }
        return;
    }
    const uint8_t* marks = holder->GetKeptMarks();
    // Both bits together mean a shape whose double box converts to floats without rounding, so its
    // kept box can settle the test alone.
    constexpr uint8_t kExactShape = KxOcStaticBase::eKeptShape | KxOcStaticBase::eKeptExact;
    constexpr int32_t kBatch = 16;
    KxOcBaseTraversable* passed[kBatch];
    uint8_t passedMarks[kBatch];
    for (int32_t i = 0; i < count;) {
        int32_t n = 0;
        // This loop advances the outer index too. Children that miss take no place in the batch:
        // of 40 children with 20 passing, the batches hold 16 and 4.
        for (; i < count && n < kBatch; ++i) {
            KxOcBaseTraversable* node = nodes[i];
            // The outer region and the kept box are both rounded outwards, so a miss here is a
            // miss for the real boxes as well.
            if (!node || !KxOcKeptBoxesOverlap(kept[i], region->outer)) continue;
            if ((marks[i] & kExactShape) == kExactShape) {
                const KxOcKeptBox& box = kept[i];
                // Against an exact box the inner region gives the same answer as the doubles. With
                // a region maximum of 0.7, a shape starting at the float 0.70000005 passes the
                // outer test, whose limit is that same float, but fails the inner limit of
                // 0.69999999. The first condition drops boxes that are empty by x, as
                // KxLBox3fOverlaps would.
                if (box.min[0] > box.max[0] || !KxOcKeptBoxesOverlap(box, region->inner)) continue;
            } else {
                __builtin_prefetch(node);
            }
            passed[n] = node;
            passedMarks[n++] = marks[i];
        }
        for (int32_t j = 0; j < n; ++j) {
            KxOcBaseTraversable* node = passed[j];
            // Exact shapes were settled while the batch was filled, and other shapes still have to
            // ask their own box. A traversable has passed only the coarse test and decides the
            // rest in Accept.
            if (passedMarks[j] & KxOcStaticBase::eKeptShape) {
                if ((passedMarks[j] & KxOcStaticBase::eKeptExact) || ShapeMeets(node, *region))
                    visitor->VisitShape(static_cast<KxOcShape*>(node));
            } else {
                static_cast<KxOcTraversable*>(node)->Accept(visitor, flags, data);
            }
        }
    }
}

}  // namespace

// Minimums round down and maximums up, so the kept box never loses part of the real one. The six
// calls share one flag that they can only clear, so it stays true only if all six values are
// floats. A null exact is allowed.
KxOcKeptBox KxOcKeepBox(const KxLBox3f& box, bool* exact) {
    bool all = true;
    const KxOcKeptBox kept = {
        {FloatBelow(box.min.x, &all), FloatBelow(box.min.y, &all), FloatBelow(box.min.z, &all)},
        {FloatAbove(box.max.x, &all), FloatAbove(box.max.y, &all), FloatAbove(box.max.z, &all)}};
    if (exact) *exact = all;
    return kept;
}

// For a range of 0.1 to 0.7, outer runs from about 0.09999999 to 0.70000005 and inner from about
// 0.10000000 to 0.69999999. Outer can reject any kept box, while inner serves the exact ones.
KxOcRegion KxOcMakeRegion(const KxLBox3f& box) {
    bool exact = true;
    KxOcRegion region;
    region.box = box;
    region.outer = KxOcKeepBox(box);
    region.inner = {
        {FloatAbove(box.min.x, &exact), FloatAbove(box.min.y, &exact), FloatAbove(box.min.z, &exact)},
        {FloatBelow(box.max.x, &exact), FloatBelow(box.max.y, &exact), FloatBelow(box.max.z, &exact)}};
    // KxLBox3fOverlaps takes nothing for an empty box (by x) or one with a NaN corner; a box
    // inverted along y or z alone still overlaps boxes that reach across it.
    region.none = KxLBox3fIsEmpty(&box) ||
                  std::isnan(box.min.x + box.min.y + box.min.z + box.max.x + box.max.y + box.max.z);
    return region;
}

// KxOcBaseTraversable

KxOcBaseTraversable::KxOcBaseTraversable()
    : priorityScale(1.0), primitiveCount(0), parent(nullptr), flags(0), drawnFrame(0) {
    // ResetLinks reads flags and parent before it clears them, so the initialisers above must
    // already have zeroed both.
    ResetLinks(0);
}

KxOcBaseTraversable::~KxOcBaseTraversable() {
    // Only the list belongs to the node; the parents in it are left untouched.
    if (flags & eSharedParents) DeleteParentList(static_cast<KxUVoidPtrVector*>(parent));
}

void KxOcBaseTraversable::RenderAll(KxOcRenderTraversal*) {}

int32_t KxOcBaseTraversable::TraversePrioritised(KxOcRenderTraversal*, KxOcQueueEntry*) {
    return 0;
}

void KxOcBaseTraversable::PickFrustum(KxOcPickFrustumTraversal*) {}

void KxOcBaseTraversable::PickSweep(KxOcPickSweepTraversal*) {}

// The notice climbs only when it adds a bit, so marking a node that is already dirty costs no
// walk. That works because Update clears a node's dirty bits only after it has brought its
// children up to date. Parents receive the whole dirty set and not just the new bits.
void KxOcBaseTraversable::MarkDirty(uint32_t mask) {
    const uint32_t old = flags & eDirtyMask;
    const uint32_t now = old | (mask & eDirtyMask);
    if (now == old) return;
    flags = (flags & ~eDirtyMask) | now;
    NotifyParents(now);
}

void* KxOcBaseTraversable::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 8, 0);
    // A throwing operator new may not return null, so a failed allocation becomes an exception
    // before a constructor can run on it.
    if (!block) throw std::bad_alloc();
    return block;
}

// KxUMemory::Free needs the block's size, hence the sized form of delete; the alignment of 8
// matches operator new.
void KxOcBaseTraversable::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 8);
}

// The parents are not told, so a node that one of them still holds loses its link upwards. Of the
// old flags only the reserved bits survive, and kind is cut to the bits of eKindMask.
void KxOcBaseTraversable::ResetLinks(uint32_t kind) {
    if (flags & eSharedParents) DeleteParentList(static_cast<KxUVoidPtrVector*>(parent));
    parent = nullptr;
    flags = (flags & eReservedMask) | ((kind << eKindShift) & eKindMask);
    drawnFrame = 0;
}

// The parent field is null, a direct pointer or, under eSharedParents, a list. Adding A stores A
// itself, adding B makes the list [A, B], and later parents are pushed onto it. Repeats are not
// filtered out, so a child placed in two slots of one holder gets two links, one for each Release.
void KxOcBaseTraversable::AddParent(KxOcTraversable* node) {
    if (!parent) {
        parent = node;
        return;
    }
    if (!(flags & eSharedParents)) {
        KxUVoidPtrVector* list = NewParentList();
        list->PushBack(parent);
        list->PushBack(node);
        parent = list;
        flags |= eSharedParents;
        return;
    }
    static_cast<KxUVoidPtrVector*>(parent)->PushBack(node);
}

void KxOcBaseTraversable::RemoveParent(KxOcTraversable* node) {
    // Without a list the argument is not compared with the link, so callers must pass the parent
    // that really holds the node.
    if (!(flags & eSharedParents)) {
        parent = nullptr;
        return;
    }
    KxUVoidPtrVector* list = static_cast<KxUVoidPtrVector*>(parent);
    const int32_t present = list->GetLength();
    const int32_t index = list->IndexOf(node);
    if (index >= 0) list->EraseAt(index);
    // This is the length before the removal: from three or more at least two remain and the list
    // stays. Removing A from [A, B] goes on to store B directly and drop the list.
    if (present >= 3) return;
    // The remaining parent has to be read before the list is destroyed.
    parent = list->IsEmpty() ? nullptr : list->GetAt(0);
    DeleteParentList(list);
    flags &= ~eSharedParents;
}

void KxOcBaseTraversable::NotifyParents(uint32_t mask) {
    if (!parent) return;
    if (!(flags & eSharedParents)) {
        static_cast<KxOcTraversable*>(parent)->MarkDirty(mask);
        return;
    }
    // A parent's MarkDirty may reach this node's list again only through a cycle, which the
    // hierarchy never holds; the length is read on every step all the same.
    KxUVoidPtrVector* list = static_cast<KxUVoidPtrVector*>(parent);
    for (int32_t i = 0; i < list->GetLength(); ++i)
        static_cast<KxOcTraversable*>(list->GetAt(i))->MarkDirty(mask);
}

int32_t KxOcBaseTraversable::GetParentCount() const {
    if (!parent) return 0;
    if (!(flags & eSharedParents)) return 1;
    return static_cast<const KxUVoidPtrVector*>(parent)->GetLength();
}

KxOcTraversable* KxOcBaseTraversable::GetParentAt(int32_t index) const {
    // A direct link answers only index 0, and gives null there when the node has no parent. In a
    // list the index must lie below GetParentCount.
    if (!(flags & eSharedParents)) return index == 0 ? static_cast<KxOcTraversable*>(parent) : nullptr;
    return static_cast<KxOcTraversable*>(static_cast<const KxUVoidPtrVector*>(parent)->GetAt(index));
}

KxOcTraversable* KxOcBaseTraversable::GetSingleParent() const {
    // Null means either no parent or several; eSharedParents tells the two apart.
    return (flags & eSharedParents) ? nullptr : static_cast<KxOcTraversable*>(parent);
}

// A traversable's box is the one from its last update, so callers that need a current one must
// update the node first, as AggregateOver does.
void KxOcBaseTraversable::GetNodeBounds(KxLBox3f* box) const {
    if (IsShape()) {
        static_cast<const KxOcShape*>(this)->GetBounds(box);
    } else {
        *box = static_cast<const KxOcTraversable*>(this)->bounds;
    }
}

void KxOcBaseTraversable::Release(KxOcBaseTraversable* child, KxOcTraversable* holder) {
    if (!child) return;
    // The link goes first, so that IsDisposable judges the node as it stands without this holder.
    child->RemoveParent(holder);
    if (child->IsDisposable()) delete child;
}

// KxOcShape

KxOcShape::KxOcShape() {
    flags |= eShapeNode;
}

int32_t KxOcShape::RenderGL(KxOaGLContext*) {
    return 0;
}

void KxOcShape::Accept(KxOcVisitor* visitor) {
    visitor->VisitShape(this);
}

// KxOcTraversable

void KxOcTraversable::Init() {
    // The components below are started only when this call returns nonzero. Term follows the same
    // pattern and stops them in the opposite order.
    if (!KxUComponent::Init(&g_traversableComponent, "KxOcTraversable")) return;
    KxUError::Init();
    KxUVector::Init();
}

void KxOcTraversable::Term() {
    if (!KxUComponent::Term(&g_traversableComponent)) return;
    KxUVector::Term();
    KxUError::Term();
}

int32_t KxOcTraversable::IsInitialised() {
    return g_traversableComponent.initCount > 0;
}

KxOcTraversable::KxOcTraversable() : bounds(kEmptyBox), visitedFrame(0) {}

// The out pointer is not written, so callers must go by the returned count.
int32_t KxOcTraversable::GetChildren(KxOcBaseTraversable***) {
    return 0;
}

void KxOcTraversable::InsertChild(KxOcShape*) {}

void KxOcTraversable::RemoveChild(KxOcShape*) {}

int32_t KxOcTraversable::Accept(KxOcVisitor* visitor, uint32_t flags, void* data) {
    // There are no children to walk here, so the result of Enter is not needed; Leave still
    // follows to keep the calls paired.
    visitor->Enter(this, flags, data);
    return visitor->Leave(this);
}

// Derives this node's flags, primitive count and priority scale from the given nodes, and its box
// too if eBoundsDirty is set. Clearing the dirty bits at the end lets the next MarkDirty climb
// again. A caller that passes kept must pass marks of the same length.
void KxOcTraversable::AggregateOver(KxOcBaseTraversable* const* nodes, int32_t count,
                                    void (*update)(KxOcBaseTraversable*), KxOcKeptBox* kept, uint8_t* marks) {
    const bool rebuild = (flags & eBoundsDirty) != 0;
    if (rebuild) bounds = kEmptyBox;
    uint32_t kinds = 0;
    // Starting with both bits set lets one visible node clear eHidden for the whole. With no nodes
    // both bits remain, so an empty node counts as hidden and unpickable, and its scale stays at
    // DBL_MAX.
    uint32_t all = eHidden | eUnpickable;  // AND over the nodes
    uint32_t any = 0;                      // OR over the nodes
    uint32_t sum = 0;                      // u32 like the field, so it wraps like it
    double scale = DBL_MAX;
    for (int32_t i = 0; i < count; ++i) {
        KxOcBaseTraversable* node = nodes[i];
        // The kept box and mark of an empty slot are left unwritten; AcceptAll tests the pointer
        // before it reads them.
        if (!node) continue;
        // The node must be updated before its box, flags and counts are read below, or stale
        // values would move up.
        if (node->GetDirtyWord()) update(node);
        if (rebuild || kept) {
            KxLBox3f box;
            node->GetNodeBounds(&box);
            if (rebuild) KxLBox3fExtendByBox(&bounds, &box);
            if (kept) {
                bool exact = false;
                kept[i] = KxOcKeepBox(box, &exact);
                marks[i] = uint8_t((node->IsShape() ? KxOcStaticBase::eKeptShape : 0) |
                                   (exact ? KxOcStaticBase::eKeptExact : 0));
            }
        }
        kinds |= node->flags & eKindMask;
        all &= node->flags;
        any |= node->flags & (eDrawFirst | eIgnoreClip);
        sum += node->primitiveCount;
        if (node->priorityScale < scale) scale = node->priorityScale;
    }
    // Old aggregated bits are dropped before the new ones go in, so a property that no child has
    // any longer disappears. Bits outside the two masks are kept.
    flags = (flags & ~(eAggregatedMask | eDirtyMask)) | kinds | all | any;
    primitiveCount = sum;
    priorityScale = scale;
}

void KxOcTraversable::DetachAndDelete(KxOcShape* child) {
    // The child leaves the hierarchy before it may be deleted, so no array keeps a pointer to it.
    // The caller must not use the child afterwards.
    RemoveChild(child);
    if (child->IsDisposable()) delete child;
}

// A sensor is linked as a parent but has no child slot for the node, so it receives the node's
// dirty notices without holding it. A shape in one leaf with one sensor therefore already has a
// parent list.
void KxOcTraversable::AddSensor(KxOcBaseTraversable* node, KxOcTraversable* sensor) {
    node->AddParent(sensor);
}

void KxOcTraversable::RemoveSensor(KxOcBaseTraversable* node, KxOcTraversable* sensor) {
    node->RemoveParent(sensor);
}

// KxOcStaticBase

void KxOcStaticBase::Init() {
    if (!KxUComponent::Init(&g_staticComponent, "KxOcStaticBase")) return;
    KxUError::Init();
    KxOcTraversable::Init();
    KxOcPrioritizedTraversal::Init();
}

void KxOcStaticBase::Term() {
    if (!KxUComponent::Term(&g_staticComponent)) return;
    KxOcPrioritizedTraversal::Term();
    KxOcTraversable::Term();
    KxUError::Term();
}

int32_t KxOcStaticBase::IsInitialised() {
    return g_staticComponent.initCount > 0;
}

KxOcStaticBase::KxOcStaticBase() : KxOcStaticBase(false) {}

KxOcStaticBase::KxOcStaticBase(KxOcBaseTraversable* const* nodes, int32_t count)
    : KxOcStaticBase(nodes, count, false) {}

// m_keepsBoxes must not change while an array is held, because the size to free is worked out from
// it.
KxOcStaticBase::KxOcStaticBase(bool keepsBoxes)
    : children(nullptr), childCount(0), m_keepsBoxes(keepsBoxes), m_keptFresh(false) {}

KxOcStaticBase::KxOcStaticBase(KxOcBaseTraversable* const* nodes, int32_t count, bool keepsBoxes)
    : KxOcStaticBase(keepsBoxes) {
    // The delegated constructor has already set the array to null, so the release inside
    // SetChildren finds nothing to free.
    SetChildren(nodes, count);
    MarkDirty(255);
}

KxOcStaticBase::~KxOcStaticBase() {
    ReleaseChildren();
}

void KxOcStaticBase::Update(uint32_t) {
    // A child's box can change in its own Update without a notice, so the kept boxes are taken
    // afresh on every Update, after the children's.
    AggregateOver(
        children, childCount, [](KxOcBaseTraversable* child) { child->Update(child->flags); },
        m_keepsBoxes ? KeptBoxes() : nullptr, KeptMarks());
    // Set only after the aggregation has written every kept box; a bounds notice or a change of
    // children takes it back.
    m_keptFresh = true;
}

// The index must be in range and its slot filled. Whether the kept boxes as a whole are trusted
// does not change here.
void KxOcStaticBase::KeepChildBox(int32_t index, const KxLBox3f& box) {
    if (!m_keepsBoxes) return;
    bool exact = false;
    KeptBoxes()[index] = KxOcKeepBox(box, &exact);
    KeptMarks()[index] = uint8_t((children[index]->IsShape() ? eKeptShape : 0) | (exact ? eKeptExact : 0));
}

void KxOcStaticBase::MarkDirty(uint32_t mask) {
    // This comes before the base call, which returns early if the dirty bits are already set.
    if (mask & eBoundsDirty) m_keptFresh = false;
    KxOcBaseTraversable::MarkDirty(mask);
}

int32_t KxOcStaticBase::GetChildren(KxOcBaseTraversable*** out) {
    // The caller gets the live array, which is valid only until the children next change; without
    // children *out is not written.
    if (childCount > 0) *out = children;
    return childCount;
}

void KxOcStaticBase::SetChildren(KxOcBaseTraversable* const* nodes, int32_t count) {
    // The old children and their array go first, so nodes must not point into this node's own
    // array. A null nodes gives count empty slots. Dirty marking is left to the callers.
    ReleaseChildren();
    if (count <= 0) return;
    children = AllocChildArray(count, m_keepsBoxes);
    childCount = count;
    for (int32_t i = 0; i < count; ++i) {
        children[i] = nodes ? nodes[i] : nullptr;
        if (children[i]) children[i]->AddParent(this);
    }
}

// The old children are released and not carried over. The slots start out null for the caller to
// fill, after which LinkChildren adds the parent links.
void KxOcStaticBase::ResizeChildren(int32_t count) {
    ReleaseChildren();
    if (count <= 0) return;
    children = AllocChildArray(count, m_keepsBoxes);
    childCount = count;
    for (int32_t i = 0; i < count; ++i) children[i] = nullptr;
}

void KxOcStaticBase::ReleaseChildren() {
    // The array is detached first, so that a child's destructor never sees a half-released one.
    KxOcBaseTraversable** array = children;
    const int32_t count = childCount;
    children = nullptr;
    childCount = 0;
    m_keptFresh = false;
    for (int32_t i = 0; i < count; ++i) Release(array[i], this);
    FreeChildArray(array, count, m_keepsBoxes);
}

void KxOcStaticBase::LinkChildren() {
    for (int32_t i = 0; i < childCount; ++i) {
        // The test makes repeated calls harmless, since children that are already linked gain no
        // second link.
        if (children[i] && !HasParent(children[i], this)) children[i]->AddParent(this);
    }
    MarkDirty(255);
}

int32_t KxOcStaticBase::IndexOfChild(const KxOcBaseTraversable* child) const {
    for (int32_t i = 0; i < childCount; ++i) {
        if (children[i] == child) return i;
    }
    return -1;
}

// The child must not be null. Kept boxes are not copied to the new array, so they stay untrusted
// until the next Update.
void KxOcStaticBase::AppendChild(KxOcBaseTraversable* child) {
    KxOcBaseTraversable** array = AllocChildArray(childCount + 1, m_keepsBoxes);
    for (int32_t i = 0; i < childCount; ++i) array[i] = children[i];
    array[childCount] = child;
    FreeChildArray(children, childCount, m_keepsBoxes);
    children = array;
    ++childCount;
    m_keptFresh = false;
    child->AddParent(this);
    MarkDirty(255);
}

void KxOcStaticBase::RemoveChildAt(int32_t index) {
    // An index of -1 from IndexOfChild ends here without a change.
    if (index < 0 || index >= childCount) return;
    KxOcBaseTraversable* child = children[index];
    KxOcBaseTraversable** array = AllocChildArray(childCount - 1, m_keepsBoxes);
    // Removing index 1 from [a, b, c] gives [a, c]; removing the only child leaves a null array.
    for (int32_t i = 0, j = 0; i < childCount; ++i) {
        if (i != index) array[j++] = children[i];
    }
    FreeChildArray(children, childCount, m_keepsBoxes);
    children = array;
    --childCount;
    m_keptFresh = false;
    // The child only loses its link and is not deleted, which leaves it to the caller, as
    // DetachAndDelete expects.
    if (child) child->RemoveParent(this);
    MarkDirty(255);
}

void KxOcStaticBase::ReplaceChildren(KxOcBaseTraversable* const* nodes, int32_t count) {
    SetChildren(nodes, count);
    MarkDirty(255);
}

// KxOcStaticGroup

KxOcStaticGroup::KxOcStaticGroup() = default;

KxOcStaticGroup::KxOcStaticGroup(KxOcBaseTraversable* const* nodes, int32_t count)
    : KxOcStaticBase(nodes, count) {}

void KxOcStaticGroup::InsertChild(KxOcShape* shape) {
    KxLBox3f box;
    shape->GetBounds(&box);
    // Descends from this group into the first static child whose stored box contains the shape's
    // box, until a leaf level takes the shape. If no child of a level contains it, that level gets
    // a new leaf holding just this shape. Boxes are not grown here: AppendChild marks the node
    // dirty and the next Update rebuilds them.
    KxOcStaticBase* current = this;
    for (;;) {
        if (current->IsLeafLevel()) {
            current->AppendChild(shape);
            return;
        }
        KxOcStaticBase* inside = nullptr;
        for (int32_t i = 0; i < current->childCount && !inside; ++i) {
            KxOcBaseTraversable* child = current->children[i];
            if (!child || child->IsShape()) continue;
            if (!KxLBox3fContainsBox(&static_cast<KxOcTraversable*>(child)->bounds, &box)) continue;
            // Only static nodes take shapes this way; another kind of node is passed over.
            inside = dynamic_cast<KxOcStaticBase*>(child);
        }
        if (!inside) {
            // The leaf's constructor takes an array of nodes, and this local serves as one of
            // length 1; its pointer is copied.
            KxOcBaseTraversable* only = shape;
            current->AppendChild(new KxOcStaticLeaf(&only, 1));
            return;
        }
        current = inside;
    }
}

void KxOcStaticGroup::RemoveChild(KxOcShape* shape) {
    // The shape may have parents outside this group, so only one that lies below it is considered.
    // A null result or a holder that is not a static node leaves everything as it is. A leaf that
    // loses its last shape stays in the group.
    KxOcStaticBase* holder = dynamic_cast<KxOcStaticBase*>(KxOcFindParentBelow(shape, this));
    if (holder) holder->RemoveChildAt(holder->IndexOfChild(shape));
}

int32_t KxOcStaticGroup::Accept(KxOcVisitor* visitor, uint32_t flags, void* data) {
    // A nonzero result from Enter skips the children, but Leave is called either way.
    if (visitor->Enter(this, flags, data) == 0) AcceptAll(this, visitor, flags, data);
    return visitor->Leave(this);
}

// KxOcStaticLeaf

KxOcStaticLeaf::KxOcStaticLeaf() : KxOcStaticBase(true) {
    flags |= eLeafLevel;
}

KxOcStaticLeaf::KxOcStaticLeaf(KxOcBaseTraversable* const* shapes, int32_t count)
    : KxOcStaticBase(shapes, count, true) {
    flags |= eLeafLevel;
}

int32_t KxOcStaticLeaf::Accept(KxOcVisitor* visitor, uint32_t flags, void* data) {
    if (visitor->Enter(this, flags, data) == 0) AcceptAll(this, visitor, flags, data);
    return visitor->Leave(this);
}

// KxOcSingleLeaf

KxOcSingleLeaf::KxOcSingleLeaf(KxOcBaseTraversable* shape) : child(shape) {
    flags |= eLeafLevel;
    MarkDirty(255);
    if (child) child->AddParent(this);
}

KxOcSingleLeaf::~KxOcSingleLeaf() {
    // The member is cleared first, so the leaf no longer points to the shape while that may be
    // deleted.
    KxOcBaseTraversable* held = child;
    child = nullptr;
    Release(held, this);
}

void KxOcSingleLeaf::Update(uint32_t) {
    // Without a child only the dirty bits go; the box, count and scale keep their last values.
    if (!child) {
        flags &= ~eDirtyMask;
        return;
    }
    if (child->GetDirtyWord()) child->Update(child->flags);
    // With a single child no union is needed, so its box is copied, after the child's own update.
    if (flags & eBoundsDirty) child->GetNodeBounds(&bounds);
    primitiveCount = child->primitiveCount;
    priorityScale = child->priorityScale;
    flags = (flags & ~(eAggregatedMask | eDirtyMask)) | (child->flags & eAggregatedMask);
}

int32_t KxOcSingleLeaf::GetChildren(KxOcBaseTraversable*** out) {
    // The member itself serves as an array of length 1, so writes through *out change the leaf's
    // child directly.
    if (!child) return 0;
    *out = &child;
    return 1;
}

int32_t KxOcSingleLeaf::Accept(KxOcVisitor* visitor, uint32_t flags, void* data) {
    if (visitor->Enter(this, flags, data) != 0 || !child) return visitor->Leave(this);
    // Under a region the leaf's box is its shape's box, while no change has reached it since.
    const KxOcRegion* region = visitor->GetRegion();
    if (!region) {
        HandOn(child, visitor, flags, data);
    } else if ((this->flags & eBoundsDirty) || KxLBox3fOverlaps(&bounds, &region->box)) {
        // With a clean leaf box the overlap test above has already answered for the shape. A dirty
        // one may be out of date, so the child's own box decides. The parameter named flags hides
        // the member, hence this->flags.
        if (!(this->flags & eBoundsDirty) && child->IsShape()) {
            visitor->VisitShape(static_cast<KxOcShape*>(child));
        } else {
            HandOnWithin(child, *region, visitor, flags, data);
        }
    }
    return visitor->Leave(this);
}

// Returns the direct parent of the shape, which may be the group itself, and not the group's child
// on the way down. With several matching parents the first in the list wins.
KxOcTraversable* KxOcFindParentBelow(const KxOcBaseTraversable* shape, const KxOcTraversable* group) {
    // This check is needed because GetSingleParent also gives null for a shape with several
    // parents.
    if (!(shape->flags & KxOcBaseTraversable::eSharedParents)) {
        KxOcTraversable* only = shape->GetSingleParent();
        return only && LiesBelow(only, group) ? only : nullptr;
    }
    const int32_t n = shape->GetParentCount();
    for (int32_t i = 0; i < n; ++i) {
        KxOcTraversable* candidate = shape->GetParentAt(i);
        if (LiesBelow(candidate, group)) return candidate;
    }
    return nullptr;
}
