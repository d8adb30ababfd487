#pragma once
#include "runtime/fixed_allocator.h"
#include "viewer/render_traversal.h"
#include "viewer/visitor.h"

// One node waiting on the prioritised walk's path: its remaining children (best first), the cull
// record that applies to it, its cull-test result and an outstanding occlusion query.
struct KxOcQueueEntry {
    KxOcQueueEntry* next;  // next sibling in the parent's child list
    KxOcTraversable* node;
    KxOcQueueEntry* children;  // none: not expanded yet, or every child done
    KxOcTravCull* cull;
    KxOcEvaluation evaluation;
    void* query;
};

// The walk's stack of (bound, parent entry) pairs, kept across walks so frames allocate nothing.
struct KxOcPathStack {
    struct Pair {
        double bound;
        KxOcQueueEntry* entry;
    };
    KxOcPathStack();
    ~KxOcPathStack();
    KxOcPathStack(const KxOcPathStack&) = delete;
    KxOcPathStack& operator=(const KxOcPathStack&) = delete;
    bool Push(const Pair& pair);  // false when it cannot grow
    Pair Pop() { return pairs[--count]; }

    Pair* pairs;
    uint32_t count = 0;
    uint32_t capacity;
};

// The four pools one walk takes its records and entries from; emptied as a whole after the walk.
struct KxOcWalkPools {
    KxOcWalkPools();
    void Reset();

    KxUFixedAllocator transforms;
    KxUFixedAllocator frustums;
    KxUFixedAllocator culls;
    KxUFixedAllocator entries;
};

// Draws a culling hierarchy best first: it descends into the best child while that child's best
// remaining descendant is no worse than the next-best sibling on the path, and backs up
// otherwise; occlusion queries run one sibling ahead. An interrupted walk unwinds at once and
// leaves the undrawn nodes for a continuation pass of the same frame.
class KX_API KxOcPrioritizedTraversal : public KxOcRenderTraversal {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOcPrioritizedTraversal(KxOcContext* context);
    ~KxOcPrioritizedTraversal() override;

    void TraverseRoot(KxOcTraversable* root) override;
    int32_t FinishTraversal() override;

    // Called by groups for each child while their entry is expanded.
    static void PushChild(KxOcQueueEntry* parent, KxOcPrioritizedTraversal* traversal, KxOcTraversable* child,
                          KxOcTravCull* cull);
    int32_t ExpandEntry(KxOcQueueEntry* entry);  // 1: finished; 0: has a child list to visit
    void CheckInterrupt();
    void CheckLateInterrupt();

    uint32_t budgetNoticeSent = 0;
    KxOcWalkPools pools;
    uint32_t interrupted = 0;
    uint32_t lateInterrupted = 0;
    KxUTimer frameTimer;
    KxUTimer lateTimer;
    KxOcQueueEntry* currentEntry = nullptr;
    KxOcPathStack path;

private:
    void SendBudgetNotice(double seconds, uint32_t primitives);
};

// A walk in the prioritised order that visits instead of drawing: no budgets, no queries, no
// drawn marks. A subclass overrides VisitShape (and Enter) and sets stopRequested to end the walk.
class KX_API KxOcPrioritizedVisitor : public KxOcVisitor, public KxOcContext {
public:
    KxOcPrioritizedVisitor();
    ~KxOcPrioritizedVisitor() override;

    // The cull test of the visitor's own traversal by default; non-zero keeps the node.
    virtual int32_t Evaluate(const KxOcTravCull* cull, KxOcTraversable* node, uint32_t mask,
                             KxOcEvaluation* out);
    void Walk(KxOcTraversable* root);
    // Called by groups while their entry is visited: queues the child unless it is on the path,
    // hidden or outside the traversal's kind mask.
    void OfferChild(KxOcQueueEntry* parent, KxOcTraversable* child, KxOcTravCull* cull);

    uint32_t initialMask = 7;
    KxOcPrioritizedTraversal traversal;
    uint32_t stopRequested = 0;
    KxOcQueueEntry* currentEntry = nullptr;
    KxOcWalkPools pools;
};
