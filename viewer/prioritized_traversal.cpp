// The prioritised walk over a culling hierarchy, shared by the drawing traversal and the visitor:
// both run one walk template and differ in how they evaluate, expand, stop and mark nodes.
#include "viewer/prioritized_traversal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/page_out.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/render_trav_cull.h"

namespace {

// Visits a node hierarchy in order of priority, lowest value first, and leaves a branch once an
// alternative elsewhere on the path ranks better. WalkFrom runs the loop and Expand turns one
// entry into a child list; groups being visited hand their children back through PushChild or
// OfferChild, which link new entries under the entry being expanded. Records and entries come from
// pools, so a drawing walk needs TraverseRoot and then FinishTraversal to empty them, while the
// visitor's Walk does both. The eOnStack flag and, when drawing, the drawnFrame stamp keep nodes
// from being queued again.
KxUComponent g_prioritized_traversal_component;

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr uint32_t kReservedPairs = 50;

int64_t Microseconds(double seconds) {
    // Written as a negated comparison so that NaN gives 0 along with zero and negative times.
    if (!(seconds > 0.0)) return 0;
    // Beyond about 9.22e12 seconds the product no longer fits in int64_t and the conversion would
    // be undefined, so larger values, infinity included, get a fixed huge duration.
    if (seconds >= 9.2e12) return std::numeric_limits<int64_t>::max() / 2;
    return int64_t(seconds * 1e6);
}

void StartTimer(KxUTimer* timer, double seconds) {
    // The second timer argument is one hundredth of the duration: 0.5 seconds gives 500000 and
    // 5000.
    const int64_t duration = Microseconds(seconds);
    timer->Start(duration, duration / 100);
}

KxOcQueueEntry* NewEntry(KxUFixedAllocator* pool, KxOcTraversable* node, KxOcTravCull* cull) {
    void* memory = pool->Alloc();
    if (!memory) return nullptr;
    return new (memory)
        KxOcQueueEntry{nullptr, node, nullptr, cull, {7, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, nullptr};
}

void Offer(KxUFixedAllocator* pool, KxOcQueueEntry* parent, KxOcTraversable* child, KxOcTravCull* cull) {
    KxOcQueueEntry* entry = NewEntry(pool, child, cull);
    if (!entry) return;
    // Prepending makes the list run in reverse order of offering, so among children of equal
    // priority Expand picks the one offered last.
    entry->next = parent->children;
    parent->children = entry;
}

// The records of one walk: the view from the traversal's volume and detail scale, an identity
// transform carrying the traversal's clip planes, and the cull record over both.
KxOcTravCull* MakeRecords(KxOcWalkPools* pools, KxOcRenderTraversal* t, KxOcContext* context) {
    void* f = pools->frustums.Alloc();
    void* tr = pools->transforms.Alloc();
    void* c = pools->culls.Alloc();
    // Both callers skip the walk on null; blocks already taken go back when the pools are reset.
    if (!f || !tr || !c) return nullptr;
    KxOcTravFrustum* frustum = new (f) KxOcTravFrustum(&t->viewVolume, context, t->detailScale);
    KxLAffine3f identity;
    KxLMatrix3fSetIdentity(&identity.linear);
    identity.translation = {0.0, 0.0, 0.0};
    KxOcTravTransform* transform = new (tr) KxOcTravTransform(&identity, t->clipPlanes, t->clipPlaneCount);
    KxOcTravCull* cull = new (c) KxOcTravCull(frustum, transform, 0.0);
    cull->Setup();
    return cull;
}

// The box is outside when even its farthest point along a plane's normal is on the negative side.
// Distances from -3 to -1 reject it, while -3 to 1 means it crosses the plane and stays. With no
// planes the answer is false.
bool OutsideAClipPlane(const KxOcTravTransform* transform, const KxLBox3f& box) {
    for (uint32_t i = 0; i < transform->clipPlaneCount; ++i)
        if (KxLPlane3fBoxMaxDistance(&transform->clipPlanes[i], &box) < 0.0) return true;
    return false;
}

// How the drawing traversal evaluates, expands, stops and marks.
struct DrawWalk {
    KxOcPrioritizedTraversal* t;

    KxOcRenderTraversal* Traversal() const { return t; }
    KxUFixedAllocator* Entries() const { return &t->pools.entries; }
    KxOcPathStack* Path() const { return &t->path; }
    bool Stopped() const { return t->interrupted != 0; }
    // Used for a child whose frustum record differs from its parent's, since the parent's
    // resulting mask was computed against another frustum.
    uint32_t ForeignMask() const { return 7; }
    int32_t Evaluate(KxOcQueueEntry* e, uint32_t mask) const {
        return KxOcRenderTravCull::EvaluateNode(e->cull, t, 1, e->node, mask, &e->evaluation);
    }
    int32_t Visit(KxOcQueueEntry* e) const {
        e->node->visitedFrame = int32_t(t->frameNumber);
        // Set only for the duration of the call, so currentEntry is null whenever no node is being
        // visited.
        t->currentEntry = e;
        const int32_t result = e->node->TraversePrioritised(t, e);
        t->currentEntry = nullptr;
        return result;
    }
    void MarkDrawn(KxOcTraversable* node) const { node->drawnFrame = t->frameNumber; }
    void AfterLeaf(const KxOcQueueEntry* e) const {
        // A leaf evaluated at exactly -2.0 never triggers the interrupt check.
        if (e->evaluation.priority == -2.0 || t->interrupted) return;
        // A frame that is never interrupted stops only for a page-out: the timer is read only then.
        if (t->progressiveMode == 0 && !KxUPageOut::IsBusy()) return;
        if (t->primitivesDrawn > t->primitiveBudget || t->frameTimer.HasExpired()) t->CheckInterrupt();
    }
    void StartQuery(KxOcQueueEntry* e) const {
        // An entry that already has children was expanded earlier, so a query could no longer save
        // that work; one with a pending query must not start a second.
        if (!t->occlusionQueries || e->children || e->query) return;
        if (!(e->evaluation.distance > e->cull->nearLimit)) return;
        if (OutsideAClipPlane(e->cull->transform, e->node->bounds)) return;
        e->query = t->context->BeginOcclusionQuery(&e->node->bounds, e->node->primitiveCount);
    }
    // Reads the entry's query; true when it found the node hidden.
    bool Occluded(KxOcQueueEntry* e) const {
        void* query = e->query;
        if (!query) return false;
        // Cleared first, so each query is consumed once whichever way the test ends.
        e->query = nullptr;
        KxOcContext* context = t->context;
        // The walk does not wait for a late result: the query is given up and the node is treated
        // as visible.
        if (!context->IsQueryReady(query)) {
            context->ReleaseQuery(query);
            return false;
        }
        // In 64 bits: a 32-bit square wraps to 0 for multiples of 65536 samples.
        const uint64_t v = context->GetQueryResult(query);
        // A zero count hides the node whatever the limit. Otherwise the squared count is compared:
        // with minScreenArea at 100, 10 samples hide the node and 11 (121) keep it.
        if (v != 0 && double(v * v) > t->minScreenArea) return false;
        t->primitivesOccluded += e->node->primitiveCount;
        return true;
    }
};

// How the visitor does the same: no marks, budgets or queries.
struct VisitWalk {
    KxOcPrioritizedVisitor* v;

    KxOcRenderTraversal* Traversal() const { return &v->traversal; }
    KxUFixedAllocator* Entries() const { return &v->pools.entries; }
    KxOcPathStack* Path() const { return &v->traversal.path; }
    bool Stopped() const { return v->stopRequested != 0; }
    uint32_t ForeignMask() const { return v->initialMask; }
    int32_t Evaluate(KxOcQueueEntry* e, uint32_t mask) const {
        return v->Evaluate(e->cull, e->node, mask, &e->evaluation);
    }
    int32_t Visit(KxOcQueueEntry* e) const {
        v->currentEntry = e;
        const int32_t result = e->node->VisitPrioritised(v, e);
        v->currentEntry = nullptr;
        return result;
    }
    void MarkDrawn(KxOcTraversable*) const {}
    void AfterLeaf(const KxOcQueueEntry*) const {}
    void StartQuery(KxOcQueueEntry*) const {}
    bool Occluded(KxOcQueueEntry*) const { return false; }
};

// Expands one entry: 1 when it is finished (a leaf drawn, or nothing left below it), 0 when it
// holds a ranked child list.
template <class Walk>
int32_t Expand(const Walk& w, KxOcQueueEntry* e) {
    for (;;) {
        if (w.Visit(e) != 1) break;
        KxOcQueueEntry* child = e->children;
        if (!child) break;
        if (!child->next && child->cull == e->cull) {
            // A single child under the same record needs no cull test of its own.
            e->node = child->node;
            // The next Visit prepends to this list, so the child about to be freed must be
            // unlinked first.
            e->children = nullptr;
            w.Entries()->Free(child);
            continue;
        }
        e->children = nullptr;
        KxOcQueueEntry *head = nullptr, *tail = nullptr, *best = nullptr, *beforeBest = nullptr;
        while (child) {
            // Read before the evaluation, because the entry is then either relinked or returned to
            // the pool.
            KxOcQueueEntry* next = child->next;
            const uint32_t mask =
                child->cull->frustum == e->cull->frustum ? e->evaluation.mask : w.ForeignMask();
            if (w.Evaluate(child, mask)) {
                child->next = nullptr;
                // The strict comparison keeps the first of equal entries; tail is at this point
                // the predecessor of child, which the move to the front needs.
                if (!best || child->evaluation.priority < best->evaluation.priority) {
                    best = child;
                    beforeBest = tail;
                }
                (tail ? tail->next : head) = child;
                tail = child;
            } else {
                w.Entries()->Free(child);
            }
            child = next;
        }
        if (!head) {
            // Every child was culled, so the node counts as done and is not queued again this
            // frame.
            w.MarkDrawn(e->node);
            return 1;
        }
        // Only the best entry is moved to the front; the others stay unsorted. Priorities 5, 3, 8
        // become 3, 5, 8. A null beforeBest means the best entry already leads.
        if (beforeBest) {
            beforeBest->next = best->next;
            best->next = head;
            head = best;
        }
        e->children = head;
        return 0;
    }
    // The leaf has been visited by now, so it is marked drawn even if this check interrupts the
    // walk.
    w.AfterLeaf(e);
    w.MarkDrawn(e->node);
    return 1;
}

// Each step down takes the best child and carries a bound, the lowest priority among the
// alternatives passed on the path. With children at 5 and 7 under a bound of 10, the walk enters 5
// with bound 7. When the best entry left below it is 8, the branch takes priority 8, backs up and
// changes places with 7. This example assumes the bound is not above prioritySlackThreshold.
template <class Walk>
void WalkFrom(const Walk& w, KxOcTraversable* root, KxOcTravCull* cull, uint32_t rootMask) {
    KxOcRenderTraversal* t = w.Traversal();
    KxOcQueueEntry* rootEntry = NewEntry(w.Entries(), root, cull);
    if (!rootEntry || !w.Evaluate(rootEntry, rootMask)) return;
    if (Expand(w, rootEntry) == 1) return;

    KxOcPathStack* path = w.Path();
    path->count = 0;
    // The top of the path lives in this variable and only older pairs are on the stack. The null
    // entry marks the root level and ends the unwinding.
    KxOcPathStack::Pair saved{kLargest, nullptr};
    double bound = kLargest;
    KxOcQueueEntry* current = rootEntry;
    for (;;) {
        // While set, PushChild and OfferChild refuse this node, so a node cannot be queued beneath
        // itself.
        current->node->flags |= KxOcBaseTraversable::eOnStack;
        while (!w.Stopped()) {
            // Never null: an entry becomes current here only with a non-empty child list.
            KxOcQueueEntry* c = current->children;
            // Slack makes the walk stay longer in a branch before switching. It is added on every
            // pass, so it accumulates as the walk descends.
            if (bound > t->prioritySlackThreshold) bound += t->prioritySlack;
            if (bound < c->evaluation.priority) {
                // The branch takes the priority of its best remaining descendant, so its siblings
                // are compared with what is actually left in it.
                current->evaluation.priority = c->evaluation.priority;
                break;
            }
            if (c->next) {
                KxOcQueueEntry *second = c->next, *beforeSecond = c;
                for (KxOcQueueEntry *p = c->next->next, *before = c->next; p; before = p, p = p->next)
                    if (p->evaluation.priority < second->evaluation.priority) {
                        second = p;
                        beforeSecond = before;
                    }
                // Moves the runner-up directly behind the best child, which lets the unwinding
                // compare with just one neighbour. Priorities 2, 9, 6, 4 become 2, 4, 9, 6.
                if (beforeSecond != c) {
                    beforeSecond->next = second->next;
                    second->next = c->next;
                    c->next = second;
                }
                if (second->evaluation.priority < bound) bound = second->evaluation.priority;
                // Started for the runner-up while the best child is processed, giving the result
                // time to arrive before that entry's turn.
                w.StartQuery(second);
            }
            if (!path->Push(saved)) {
                // Out of memory: the walk ends here, leaving no node marked as on the path.
                current->node->flags &= ~uint32_t(KxOcBaseTraversable::eOnStack);
                if (saved.entry) saved.entry->node->flags &= ~uint32_t(KxOcBaseTraversable::eOnStack);
                for (uint32_t i = 0; i < path->count; ++i)
                    if (path->pairs[i].entry)
                        path->pairs[i].entry->node->flags &= ~uint32_t(KxOcBaseTraversable::eOnStack);
                return;
            }
            saved = {bound, current};
            // A child that still has a list was left earlier and is resumed without another visit.
            // For a new one the query is read first, since a hidden node needs no expansion.
            if (!c->children && (w.Occluded(c) || Expand(w, c) == 1)) {
                current = c;
                break;
            }
            c->node->flags |= KxOcBaseTraversable::eOnStack;
            current = c;
        }
        // Climbs until a parent with remaining children is found. After a stop the inner loop
        // above no longer runs, so each level passes through here and loses its path flag up to
        // the root.
        for (;;) {
            current->node->flags &= ~uint32_t(KxOcBaseTraversable::eOnStack);
            if (!saved.entry) return;
            KxOcQueueEntry* parent = saved.entry;
            // Must follow the read of the parent: afterwards saved describes the level above it,
            // including the bound that applied when the parent was entered.
            saved = path->Pop();
            KxOcQueueEntry* next = current->next;
            // Nothing is left below, so the entry is retired. This also marks occluded nodes as
            // drawn, which keeps them from being queued again this frame.
            if (!current->children) {
                w.MarkDrawn(current->node);
                parent->children = next;
                w.Entries()->Free(current);
            } else if (next && next->evaluation.priority < current->evaluation.priority) {
                current->next = next->next;
                next->next = current;
                parent->children = next;
            }
            current = parent;
            if (current->children) {
                // Drops the tighter limit set by the parent's children; the next pass derives it
                // again from those still in the list.
                bound = saved.bound;
                break;
            }
        }
    }
}

}  // namespace

KxOcPathStack::KxOcPathStack() : capacity(kReservedPairs) {
    pairs = static_cast<Pair*>(KxUMemory::Alloc(capacity * sizeof(Pair), alignof(Pair), 0));
    if (!pairs) capacity = 0;
}

KxOcPathStack::~KxOcPathStack() {
    KxUMemory::Free(pairs, capacity * sizeof(Pair), alignof(Pair));
}

bool KxOcPathStack::Push(const Pair& pair) {
    if (count == capacity) {
        // Grows by half, 50 to 75 to 112; the minimum covers a capacity of 0 after a failed
        // allocation in the constructor.
        const uint32_t grown = std::max(capacity + capacity / 2, kReservedPairs);
        void* moved = KxUMemory::Realloc(pairs, capacity * sizeof(Pair), grown * sizeof(Pair), alignof(Pair));
        if (!moved) return false;
        // Pointer and capacity change only after success, so they keep describing the same block,
        // whose size the destructor passes to Free.
        pairs = static_cast<Pair*>(moved);
        capacity = grown;
    }
    pairs[count++] = pair;
    return true;
}

KxOcWalkPools::KxOcWalkPools()
    : transforms(sizeof(KxOcTravTransform), alignof(KxOcTravTransform)),
      frustums(sizeof(KxOcTravFrustum), alignof(KxOcTravFrustum)),
      culls(sizeof(KxOcTravCull), alignof(KxOcTravCull)),
      entries(sizeof(KxOcQueueEntry), alignof(KxOcQueueEntry)) {}

void KxOcWalkPools::Reset() {
    transforms.Reset();
    frustums.Reset();
    culls.Reset();
    entries.Reset();
}

void KxOcPrioritizedTraversal::Init() {
    // The base parts are set up only when this call returns non-zero; Term tears them down in
    // reverse order under the same kind of test.
    if (!KxUComponent::Init(&g_prioritized_traversal_component, "KxOcPrioritizedTraversal")) return;
    KxOcRenderTraversal::Init();
    KxOcRenderTravCull::Init();
}

void KxOcPrioritizedTraversal::Term() {
    if (!KxUComponent::Term(&g_prioritized_traversal_component)) return;
    KxOcRenderTravCull::Term();
    KxOcRenderTraversal::Term();
}

int32_t KxOcPrioritizedTraversal::IsInitialised() {
    return g_prioritized_traversal_component.initCount;
}

KxOcPrioritizedTraversal::KxOcPrioritizedTraversal(KxOcContext* context) : KxOcRenderTraversal(context) {}

KxOcPrioritizedTraversal::~KxOcPrioritizedTraversal() = default;

void KxOcPrioritizedTraversal::PushChild(KxOcQueueEntry* parent, KxOcPrioritizedTraversal* t,
                                         KxOcTraversable* child, KxOcTravCull* cull) {
    const uint32_t flags = child->flags;
    // Checked before the filters, so a node on the path or drawn earlier in the frame counts as
    // already drawn even if it is also hidden. This is how a continuation pass skips finished
    // work.
    if ((flags & KxOcBaseTraversable::eOnStack) || child->drawnFrame == t->frameNumber)
        t->primitivesAlreadyDrawn += child->primitiveCount;
    else if (!(flags & KxOcBaseTraversable::eHidden) &&
             KxOcRenderTraversal::MeetsKindMask(flags, t->kindMask))
        Offer(&t->pools.entries, parent, child, cull);
    else
        t->primitivesFiltered += child->primitiveCount;
}

int32_t KxOcPrioritizedTraversal::ExpandEntry(KxOcQueueEntry* entry) {
    return Expand(DrawWalk{this}, entry);
}

void KxOcPrioritizedTraversal::TraverseRoot(KxOcTraversable* root) {
    // Started before the early return, so the timer and interrupt state are fresh even for a null
    // or empty root.
    StartTimer(&frameTimer, hardLimit);
    budgetNoticeSent = 0;
    interrupted = 0;
    lateInterrupted = 0;
    currentEntry = nullptr;
    if (!root || KxLBox3fIsEmpty(&root->bounds)) return;
    KxOcTravCull* cull = MakeRecords(&pools, this, context);
    if (cull) WalkFrom(DrawWalk{this}, root, cull, 7);
}

int32_t KxOcPrioritizedTraversal::FinishTraversal() {
    pools.Reset();
    if (progressiveMode >= 1 && progressiveMode <= 3) {
        // What remains of the frame goes to the late checks: a budget of 40 ms, a reserve of 5 and
        // 25 elapsed leave 10 ms. With nothing left they start out interrupted.
        const double left = frameBudget - idleReserve - ReadStopwatch();
        if (left > 0.0) {
            StartTimer(&lateTimer, left);
            lateInterrupted = 0;
        } else {
            lateInterrupted = 1;
        }
    }
    // Returns 1 when the walk ran to its end and 0 when it was interrupted.
    return interrupted == 0;
}

void KxOcPrioritizedTraversal::SendBudgetNotice(double seconds, uint32_t primitives) {
    if (budgetNoticeSent || !notifyBudgetReached) return;
    // Set before the callback, so a check made from inside it cannot send the notice again. Both
    // interrupt checks share the flag, giving at most one notice per TraverseRoot.
    budgetNoticeSent = 1;
    context->OnBudgetReached(seconds, primitives);
}

void KxOcPrioritizedTraversal::CheckInterrupt() {
    // Comes before the mode tests, so a page-out stops the walk in every mode, including 0.
    if (KxUPageOut::IsBusy()) {
        interrupted = 1;
        return;
    }
    if (progressiveMode == 0) return;
    if (progressiveMode == 4) {
        interrupted = context->ShouldInterrupt() != 0;
        return;
    }
    const double x = ReadStopwatch();
    const uint32_t n = primitivesDrawn;
    RecordSample(x, n);
    // Below the primitive budget only the hard limit stops the walk; at or above it, the soft
    // limit decides. With limits of 10 and 20 ms and a budget of 1000, 800 primitives at 15 ms
    // continue, 1200 at 8 ms raise the budget and 1200 at 12 ms stop.
    if (progressive) {
        if (n < primitiveBudget) {
            if (x > hardLimit) interrupted = 1;
        } else if (x <= softLimit) {
            RaisePrimitiveBudget(n);
        } else {
            interrupted = 1;
        }
        return;
    }
    if (x <= hardLimit) return;
    SendBudgetNotice(x, n);
    // Mode 1 sends the notice but never stops here. Mode 3 asks the context only when no
    // progressive frames are left.
    if ((progressiveMode == 2 && progressiveFramesLeft > 0) ||
        (progressiveMode == 3 && (progressiveFramesLeft > 0 || context->ShouldInterrupt())))
        interrupted = 1;
}

void KxOcPrioritizedTraversal::CheckLateInterrupt() {
    if (lateInterrupted || progressiveMode == 0) return;
    if (progressiveMode == 4) {
        lateInterrupted = context->ShouldInterrupt() != 0;
        return;
    }
    // Relies on FinishTraversal having started this timer with the time left in the frame.
    if (!lateTimer.HasExpired()) return;
    if (progressive) {
        lateInterrupted = 1;
        return;
    }
    SendBudgetNotice(ReadStopwatch(), primitivesDrawn);
    if ((progressiveMode == 2 && progressiveFramesLeft > 0) ||
        (progressiveMode == 3 && (progressiveFramesLeft > 0 || context->ShouldInterrupt())))
        lateInterrupted = 1;
}

// The visitor passes itself as the traversal's context, so in mode 4 the interrupt checks call its
// own ShouldInterrupt.
KxOcPrioritizedVisitor::KxOcPrioritizedVisitor() : traversal(this) {
    traversal.progressiveMode = 4;
}

KxOcPrioritizedVisitor::~KxOcPrioritizedVisitor() = default;

int32_t KxOcPrioritizedVisitor::Evaluate(const KxOcTravCull* cull, KxOcTraversable* node, uint32_t mask,
                                         KxOcEvaluation* out) {
    return KxOcRenderTravCull::EvaluateNode(cull, &traversal, 0, node, mask, out);
}

void KxOcPrioritizedVisitor::OfferChild(KxOcQueueEntry* parent, KxOcTraversable* child, KxOcTravCull* cull) {
    const uint32_t flags = child->flags;
    // There is no drawnFrame test as in PushChild, so a node reachable through two parents can be
    // visited once under each.
    if (flags & (KxOcBaseTraversable::eOnStack | KxOcBaseTraversable::eHidden)) return;
    if (KxOcRenderTraversal::MeetsKindMask(flags, traversal.kindMask))
        Offer(&pools.entries, parent, child, cull);
}

void KxOcPrioritizedVisitor::Walk(KxOcTraversable* root) {
    // Comes first because MakeRecords reads the view volume, detail scale and clip planes from the
    // traversal. The root must not be null, as it is dereferenced without a test.
    traversal.SetupFrame();
    currentEntry = nullptr;
    if (!KxLBox3fIsEmpty(&root->bounds)) {
        KxOcTravCull* cull = MakeRecords(&pools, &traversal, traversal.context);
        if (cull) WalkFrom(VisitWalk{this}, root, cull, initialMask);
    }
    pools.Reset();
}
