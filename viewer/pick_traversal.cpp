/*
 * Finds the shapes in a culling hierarchy that a pick volume or a moving volume may touch, and
 * passes them to their own exact tests. Run clears the old results, builds cull records when a
 * render traversal is set and hands over to PickRoot; End drops the records. On the way down,
 * planeMask holds the planes still to be tested, so it is put back before each sibling. Shapes
 * report to RecordHit, and in the frustum pick the best distance so far then prunes boxes farther
 * away. The sweep pick can instead walk best first through a visitor.
 */
#include "viewer/pick_traversal.h"

#include <cmath>

#include "runtime/component.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/render_trav_cull.h"
#include "viewer/render_traversal.h"

namespace {

KxUComponent g_pick_traversal_component;
KxUComponent g_pick_frustum_traversal_component;

// The squared distance of p from the segment ab.
double PickTraversalSegmentDistance2(const KxLVec3f& p, const KxLVec3f& a, const KxLVec3f& b) {
    const KxLVec3f ab = {b.x - a.x, b.y - a.y, b.z - a.z};
    const KxLVec3f ap = {p.x - a.x, p.y - a.y, p.z - a.z};
    const double length2 = KxLVec3fDot(&ab, &ab);
    // A segment of no length would divide by zero, so t stays 0 and the distance is taken to a.
    double t = length2 > 0.0 ? KxLVec3fDot(&ap, &ab) / length2 : 0.0;
    // Clamping makes points past an end measure to that end. With a = (0,0,0), b = (4,0,0), p =
    // (6,1,0), t is 24/16 = 1.5, clamped to 1, and the result is 2*2 + 1*1 = 5.
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const KxLVec3f d = {ap.x - t * ab.x, ap.y - t * ab.y, ap.z - t * ab.z};
    return KxLVec3fDot(&d, &d);
}

}  // namespace

void KxOcPickTraversal::Init() {
    // The base is initialised only when the component call answers true, and Term mirrors this, so
    // the two must be called in pairs.
    if (KxUComponent::Init(&g_pick_traversal_component, "KxOcPickTraversal")) KxOcTraversal::Init();
}

void KxOcPickTraversal::Term() {
    if (KxUComponent::Term(&g_pick_traversal_component)) KxOcTraversal::Term();
}

int32_t KxOcPickTraversal::IsInitialised() {
    return g_pick_traversal_component.initCount;
}

KxOcPickTraversal::KxOcPickTraversal(KxOcContext* context) : KxOcTraversal(context) {}

KxOcPickTraversal::~KxOcPickTraversal() = default;

void KxOcPickTraversal::Run(KxOcTraversable* root) {
    // bestDistance keeps its old value, which does no harm because it is read only while bestHit
    // is set.
    bestHit = nullptr;
    hits.Resize(0);
    hitFlags = 0;
    hitKind = 0;
    if (renderTraversal) {
        m_frustumRecord.emplace(&renderTraversal->viewVolume, renderTraversal->context,
                                renderTraversal->detailScale);
        KxLAffine3f identity;
        KxLMatrix3fSetIdentity(&identity.linear);
        identity.translation = {0.0, 0.0, 0.0};
        m_transformRecord.emplace(&identity, renderTraversal->clipPlanes, renderTraversal->clipPlaneCount);
        // The cull record is built from pointers to the other two records, so they must exist
        // first. End resets it before them for the same reason.
        m_cullRecord.emplace(&*m_frustumRecord, &*m_transformRecord, 0.0);
        m_cullRecord->Setup();
    }
    PickRoot(root);
}

void KxOcPickTraversal::End(intptr_t, intptr_t, intptr_t) {
    m_cullRecord.reset();
    m_transformRecord.reset();
    m_frustumRecord.reset();
}

namespace {

bool PickTraversalHiddenOrUnpickable(uint32_t flags, uint32_t includeHidden) {
    // includeHidden lifts only the hidden flag; an unpickable node stays out either way.
    return (flags & KxOcBaseTraversable::eUnpickable) ||
           ((flags & KxOcBaseTraversable::eHidden) && !includeHidden);
}

}  // namespace

bool KxOcPickTraversal::IsExcluded(KxOcTraversable* node) {
    if (PickTraversalHiddenOrUnpickable(node->flags, includeHidden)) return true;
    if (!renderTraversal) return false;
    // The frame stamp alone decides here, without the kind mask or a cull test. If the node was
    // visited in frame 3 and frameNumber is now 4, it is excluded.
    if (visibleOnly || renderTraversal->progressive)
        return node->visitedFrame != int32_t(renderTraversal->frameNumber);
    if (!KxOcRenderTraversal::MeetsKindMask(node->flags, renderTraversal->kindMask)) return true;
    // A walk run without Run (no records) has nothing to cull against.
    if (!m_cullRecord) return false;
    // Only the zero or non-zero answer is used; the evaluation itself is dropped. The test starts
    // from all planes because planeMask belongs to the pick volume, not to the render view.
    KxOcEvaluation evaluation;
    return KxOcRenderTravCull::EvaluateNode(&*m_cullRecord, renderTraversal, 0, node,
                                            KxOcEvaluation::eAllPlanes, &evaluation) == 0;
}

bool KxOcPickTraversal::IsShapeExcluded(const KxOcBaseTraversable* shape) const {
    if (PickTraversalHiddenOrUnpickable(shape->flags, includeHidden)) return true;
    // Neither the visited frame nor the cull test is applied to a shape; those are checked on the
    // nodes above it.
    return renderTraversal && !KxOcRenderTraversal::MeetsKindMask(shape->flags, renderTraversal->kindMask);
}

bool KxOcPickTraversal::IsChildExcluded(KxOcBaseTraversable* child) {
    // The cast relies on every child that is not a shape being a KxOcTraversable.
    return child->IsShape() ? IsShapeExcluded(child) : IsExcluded(static_cast<KxOcTraversable*>(child));
}

uint32_t KxOcPickTraversal::RecordHit(KxOcShape* shape, const KxLVec3f* point, double distance, uint32_t kind,
                                      uint32_t detail, const KxLVec3f* corners) {
    // Written as a negated less-than, so a tie or a NaN distance is refused once a hit exists.
    // After a hit at 5, another at 5 answers 0 and one at 4 replaces it.
    if (bestHit && !(distance < bestDistance)) return 0;
    bestHit = shape;
    hitPoint = *point;
    bestDistance = distance;
    hitKind = kind;
    hitDetail = detail;
    // Valid bits set before this call are lost, so a caller fills in the normal or edge and its
    // flag afterwards.
    hitFlags = 0;
    if (!(pickOptions & eEdge) || !corners || kind != 0) return 1;
    // Strict comparisons leave a tie with the earlier edge. For corners (0,0,0), (4,0,0), (0,4,0)
    // and point (1.9,1.9,0) the squared distances are 3.61, 0.02 and 3.61, so the answer is 2.
    uint32_t nearest = 1;
    double best = PickTraversalSegmentDistance2(*point, corners[0], corners[1]);
    const double d12 = PickTraversalSegmentDistance2(*point, corners[1], corners[2]);
    const double d20 = PickTraversalSegmentDistance2(*point, corners[2], corners[0]);
    if (d12 < best) {
        best = d12;
        nearest = 2;
    }
    if (d20 < best) nearest = 4;
    return nearest;
}

void KxOcPickFrustumTraversal::Init() {
    if (KxUComponent::Init(&g_pick_frustum_traversal_component, "KxOcPickFrustumTraversal"))
        KxOcPickTraversal::Init();
}

void KxOcPickFrustumTraversal::Term() {
    if (KxUComponent::Term(&g_pick_frustum_traversal_component)) KxOcPickTraversal::Term();
}

int32_t KxOcPickFrustumTraversal::IsInitialised() {
    return g_pick_frustum_traversal_component.initCount;
}

KxOcPickFrustumTraversal::KxOcPickFrustumTraversal(KxOcContext* context) : KxOcPickTraversal(context) {}

void KxOcPickFrustumTraversal::PickRoot(KxOcTraversable* root) {
    planeMask = 63;
    // A refused root returns before the load timer starts. An accepted one has already narrowed
    // planeMask for the descent below.
    if (!root || !AcceptNode(root, &root->bounds)) return;
    // Shapes may wait this long for their geometry.
    loadTimer.Start(200000, 10000);
    root->PickFrustum(this);
}

bool KxOcPickFrustumTraversal::AcceptBox(const KxLBox3f* box) {
    const KxLPickFrustum* volume = GetVolume();
    // A volume without planes refuses nothing at this step. The depth check that follows needs
    // plane 4, hence the count above 4, and is skipped when collecting, where farther shapes count
    // too. A box at exactly the best distance still passes.
    if (volume->count > 0 && KxLPickFrustumTestBox(volume, box, &planeMask)) return false;
    // A box wholly beyond the nearest hit cannot hold a nearer one.
    if (bestHit && !CollectsShapes() && volume->count > 4 &&
        bestDistance < KxLPickFrustumBoxMinDepth(volume, box))
        return false;
    return true;
}

void KxOcPickFrustumTraversal::SetPickRegion(const KxLViewVolume* volume, uint32_t width, uint32_t height,
                                             const KxLBox2f* rect) {
    // The planes come from the view volume alone; rect is stored and does not narrow them here.
    // While currentVolume is set, the walk tests against that instead of this volume.
    KxLPickFrustumInit(&pickVolume, volume);
    view = *volume;
    viewportWidth = width;
    viewportHeight = height;
    pickRect = *rect;
}

double KxOcPickFrustumTraversal::DepthOf(const KxLVec3f* point) const {
    // With direction (0,0,-1) and offset 0, a point at z = -5 has depth 5.
    return KxLVec3fDot(point, &viewDirection) - viewOffset;
}

KxOcPickSweepTraversal::KxOcPickSweepTraversal(KxOcContext* context, bool withVisitor)
    : KxOcPickTraversal(context) {
    if (withVisitor) sweepVisitor = std::make_unique<KxOcPickSweepVisitor>(this);
}

void KxOcPickSweepTraversal::PickRoot(KxOcTraversable* root) {
    if (!root) return;
    if (sweepVisitor) {
        // Direction and offset are derived anew on each run, so the sweep must be set before the
        // walk starts. planeMask is not set on this path because Evaluate takes it from the walk.
        KxLVec3fSetNormalised(&sweepVisitor->direction, sweep.worldVector.x, sweep.worldVector.y,
                              sweep.worldVector.z);
        sweepVisitor->offset = KxLVec3fDot(&sweepVisitor->direction, &sweep.start);
        sweepVisitor->Walk(root);
        return;
    }
    planeMask = 63;
    if (!AcceptNode(root, &root->bounds)) return;
    root->PickSweep(this);
}

bool KxOcPickFrustumTraversal::AcceptNode(KxOcBaseTraversable* node, const KxLBox3f* box) {
    // The box test may already have changed planeMask when the node is refused, so callers that go
    // on to siblings must restore it.
    return AcceptBox(box) && !IsChildExcluded(node);
}

bool KxOcPickSweepTraversal::AcceptNode(KxOcBaseTraversable* node, const KxLBox3f* box) {
    return AcceptBox(node->GetKindBits(), box) && !IsChildExcluded(node);
}

bool KxOcPickSweepTraversal::AcceptBox(uint32_t kindBits, const KxLBox3f* box) {
    if (!(kindBits & 1)) return false;
    return KxLPickSweep::TestBox(&sweep, box, &planeMask) == 0;
}

namespace {

KxLBox3f BoxOf(const KxOcKeptBox& kept) {
    return {{kept.min[0], kept.min[1], kept.min[2]}, {kept.max[0], kept.max[1], kept.max[2]}};
}

// Whether a child whose kept box is kept may pass the pick, which leaves the plane mask as it was.
// Every refusal is monotone in the box (a corner farther out, a nearest depth farther away), so
// it never refuses a child whose own box passes.
bool MayAccept(KxOcPickFrustumTraversal* traversal, const KxOcKeptBox& kept) {
    const KxLBox3f box = BoxOf(kept);
    const uint32_t mask = traversal->planeMask;
    const bool accepted = traversal->AcceptBox(&box);
    traversal->planeMask = mask;
    return accepted;
}

bool MayAccept(KxOcPickSweepTraversal* traversal, const KxOcKeptBox& kept) {
    const KxLBox3f box = BoxOf(kept);
    // The test works on a copy of the mask. The kind bits are not looked at here, since only the
    // box is at hand; AcceptNode checks them later.
    uint32_t mask = traversal->planeMask;
    return KxLPickSweep::TestBox(&traversal->sweep, &box, &mask) == 0;
}

// Whether the children's boxes can refuse any of them: a node inside every plane of the volume,
// with no nearest hit to prune by, passes every box below it. The sweep's far plane always moves.
bool TestsBoxes(const KxOcPickFrustumTraversal* traversal) {
    return traversal->planeMask != 0 || (traversal->bestHit && !traversal->CollectsShapes());
}

bool TestsBoxes(const KxOcPickSweepTraversal*) {
    // Answering false would skip AcceptNode in the descent, and with it the kind bit check.
    return true;
}

// Each child whose box the traversal accepts gets the pick; the plane mask is restored after each.
// With kept boxes, those the pick refuses spare their children the load.
template <typename Traversal>
void PickTraversalDescend(KxOcBaseTraversable* const* nodes, int32_t count, const KxOcKeptBox* kept,
                          Traversal* traversal, void (KxOcBaseTraversable::*pick)(Traversal*)) {
    const uint32_t mask = traversal->planeMask;
    for (int32_t i = 0; i < count; ++i) {
        KxOcBaseTraversable* child = nodes[i];
        if (!child) continue;
        // Asked again for each child, because a sibling's pick may just have recorded a hit that
        // makes the remaining boxes worth testing.
        if (!TestsBoxes(traversal)) {
            if (!traversal->IsChildExcluded(child)) (child->*pick)(traversal);
            traversal->planeMask = mask;
            continue;
        }
        // Passing the kept box is only provisional; the child's own bounds decide below. A refusal
        // needs no mask restore, as MayAccept leaves the mask unchanged.
        if (kept && !MayAccept(traversal, kept[i])) continue;
        KxLBox3f box;
        child->GetNodeBounds(&box);
        if (traversal->AcceptNode(child, &box)) (child->*pick)(traversal);
        traversal->planeMask = mask;
    }
}

template <typename Traversal>
void PickTraversalDescend(KxOcTraversable* node, Traversal* traversal,
                          void (KxOcBaseTraversable::*pick)(Traversal*)) {
    KxOcBaseTraversable** nodes = nullptr;
    const int32_t count = node->GetChildren(&nodes);
    PickTraversalDescend(nodes, count, nullptr, traversal, pick);
}

}  // namespace

void KxOcTraversable::PickFrustum(KxOcPickFrustumTraversal* traversal) {
    // The member pointer still dispatches virtually, so a group child recurses through its own
    // override and a shape runs its exact test.
    PickTraversalDescend(this, traversal, &KxOcBaseTraversable::PickFrustum);
}

void KxOcTraversable::PickSweep(KxOcPickSweepTraversal* traversal) {
    PickTraversalDescend(this, traversal, &KxOcBaseTraversable::PickSweep);
}

void KxOcStaticBase::PickFrustum(KxOcPickFrustumTraversal* traversal) {
    // Entry i of the kept boxes must describe children[i], as the descent indexes both together.
    PickTraversalDescend(children, childCount, GetKeptBoxes(), traversal, &KxOcBaseTraversable::PickFrustum);
}

void KxOcStaticBase::PickSweep(KxOcPickSweepTraversal* traversal) {
    PickTraversalDescend(children, childCount, GetKeptBoxes(), traversal, &KxOcBaseTraversable::PickSweep);
}

KxOcPickSweepVisitor::KxOcPickSweepVisitor(KxOcPickSweepTraversal* traversal) : sweepTraversal(traversal) {
    initialMask = 63;
}

int32_t KxOcPickSweepVisitor::Evaluate(const KxOcTravCull*, KxOcTraversable* node, uint32_t mask,
                                       KxOcEvaluation* out) {
    // The node is tested under the mask handed in by the walk. What AcceptNode leaves in planeMask
    // goes into the evaluation, so planes already cleared are not tested again further down.
    sweepTraversal->planeMask = mask;
    if (!sweepTraversal->AcceptNode(node, &node->bounds)) return 0;
    const KxLBox3f& box = node->bounds;
    // The corner the moving volume reaches first.
    const KxLVec3f corner = {direction.x >= 0.0 ? box.min.x : box.max.x,
                             direction.y >= 0.0 ? box.min.y : box.max.y,
                             direction.z >= 0.0 ? box.min.z : box.max.z};
    // Moving along +x from x = -1, offset is -1, and a box whose min.x is 2 gets 2 - (-1) = 3.
    // Nearer boxes get smaller values.
    const double along = KxLVec3fDot(&direction, &corner) - offset;
    *out = {sweepTraversal->planeMask, along, along, 0.0, 0.0, 0.0, 0.0};
    return 1;
}

int32_t KxOcPickSweepVisitor::Enter(KxOcTraversable* node, uint32_t, void*) {
    const KxLPickSweep* sweep = &sweepTraversal->sweep;
    // The contact may have been found after this node was evaluated, so it is checked again on
    // entry; 1 keeps the walk out.
    return sweep->hit && KxLPickSweep::IsBoxBeyondContact(sweep, &node->bounds) ? 1 : 0;
}

void KxOcPickSweepVisitor::VisitShape(KxOcShape* shape) {
    // planeMask may still hold what another node or shape left there, so it is reloaded from the
    // current entry before the shape's box is tested.
    if (currentEntry) sweepTraversal->planeMask = currentEntry->evaluation.mask;
    KxLBox3f box;
    shape->GetNodeBounds(&box);
    if (sweepTraversal->AcceptNode(shape, &box)) shape->PickSweep(sweepTraversal);
}
