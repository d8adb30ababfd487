#include "viewer/pick_traversal.h"

#include <cmath>

#include "viewer/culling_hierarchy.h"

namespace {

// The squared distance of p from the segment ab.
double PickTraversalSegmentDistance2(const KxLVec3f& p, const KxLVec3f& a, const KxLVec3f& b) {
    const KxLVec3f ab = {b.x - a.x, b.y - a.y, b.z - a.z};
    const KxLVec3f ap = {p.x - a.x, p.y - a.y, p.z - a.z};
    const double length2 = KxLVec3fDot(&ab, &ab);
    double t = length2 > 0.0 ? KxLVec3fDot(&ap, &ab) / length2 : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const KxLVec3f d = {ap.x - t * ab.x, ap.y - t * ab.y, ap.z - t * ab.z};
    return KxLVec3fDot(&d, &d);
}

}  // namespace

KxOcPickTraversal::KxOcPickTraversal(KxOcContext* context) : KxOcTraversal(context) {}

KxOcPickTraversal::~KxOcPickTraversal() = default;

void KxOcPickTraversal::Run(KxOcTraversable* root) {
    bestHit = nullptr;
    hits.Resize(0);
    hitFlags = 0;
    hitKind = 0;
    PickRoot(root);
}

void KxOcPickTraversal::End(intptr_t, intptr_t, intptr_t) {}

uint32_t KxOcPickTraversal::RecordHit(KxOcShape* shape, const KxLVec3f* point, double distance, uint32_t kind,
                                      uint32_t detail, const KxLVec3f* corners) {
    if (bestHit && !(distance < bestDistance)) return 0;
    bestHit = shape;
    hitPoint = *point;
    bestDistance = distance;
    hitKind = kind;
    hitDetail = detail;
    hitFlags = 0;
    if (!(pickOptions & eEdge) || !corners || kind != 0) return 1;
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

KxOcPickFrustumTraversal::KxOcPickFrustumTraversal(KxOcContext* context) : KxOcPickTraversal(context) {}

void KxOcPickFrustumTraversal::PickRoot(KxOcTraversable* root) {
    planeMask = 63;
    if (!root || !AcceptBox(&root->bounds)) return;
    // Shapes may wait this long for their geometry.
    loadTimer.Start(200000, 10000);
    root->PickFrustum(this);
}

bool KxOcPickFrustumTraversal::AcceptBox(const KxLBox3f* box) {
    const KxLPickFrustum* volume = GetVolume();
    if (volume->count > 0 && KxLPickFrustumTestBox(volume, box, &planeMask)) return false;
    // A box wholly beyond the nearest hit cannot hold a nearer one.
    if (bestHit && !CollectsShapes() && volume->count > 4 &&
        bestDistance < KxLPickFrustumBoxMinDepth(volume, box))
        return false;
    return true;
}

double KxOcPickFrustumTraversal::DepthOf(const KxLVec3f* point) const {
    return KxLVec3fDot(point, &viewDirection) - viewOffset;
}

KxOcPickSweepTraversal::KxOcPickSweepTraversal(KxOcContext* context) : KxOcPickTraversal(context) {}

void KxOcPickSweepTraversal::PickRoot(KxOcTraversable* root) {
    planeMask = 63;
    if (!root || !AcceptBox(root->GetKindBits(), &root->bounds)) return;
    root->PickSweep(this);
}

bool KxOcPickFrustumTraversal::AcceptNode(const KxOcBaseTraversable*, const KxLBox3f* box) {
    return AcceptBox(box);
}

bool KxOcPickSweepTraversal::AcceptNode(const KxOcBaseTraversable* node, const KxLBox3f* box) {
    return AcceptBox(node->GetKindBits(), box);
}

bool KxOcPickSweepTraversal::AcceptBox(uint32_t kindBits, const KxLBox3f* box) {
    if (!(kindBits & 1)) return false;
    return KxLPickSweep::TestBox(&sweep, box, &planeMask) == 0;
}

namespace {

// Each child whose box the traversal accepts gets the pick; the plane mask is restored after each.
template <typename Traversal>
void PickTraversalDescend(KxOcTraversable* node, Traversal* traversal,
                          void (KxOcBaseTraversable::*pick)(Traversal*)) {
    KxOcBaseTraversable** nodes = nullptr;
    const int32_t count = node->GetChildren(&nodes);
    const uint32_t mask = traversal->planeMask;
    for (int32_t i = 0; i < count; ++i) {
        KxOcBaseTraversable* child = nodes[i];
        if (!child) continue;
        KxLBox3f box;
        child->GetNodeBounds(&box);
        if (traversal->AcceptNode(child, &box)) (child->*pick)(traversal);
        traversal->planeMask = mask;
    }
}

}  // namespace

void KxOcTraversable::PickFrustum(KxOcPickFrustumTraversal* traversal) {
    PickTraversalDescend(this, traversal, &KxOcBaseTraversable::PickFrustum);
}

void KxOcTraversable::PickSweep(KxOcPickSweepTraversal* traversal) {
    PickTraversalDescend(this, traversal, &KxOcBaseTraversable::PickSweep);
}
