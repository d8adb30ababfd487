// The render cull test. The box is taken through the local-to-clip matrix M (element (r, c) at
// 4c + r): x_i = sum_k M[i + 4k] p_k + M[i + 12] and w alike with row 3. The slab tests work on
// interval bounds of x and w, so the common case needs no division.
#include "viewer/render_trav_cull.h"

#include <algorithm>
#include <limits>

#include "runtime/component.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/render_traversal.h"

namespace {

KxUComponent g_render_trav_cull_component;

constexpr uint32_t kOutsideAbove = 2;  // x > w
constexpr uint32_t kOutsideBelow = 1;  // x < -w

struct Range {
    double low;
    double high;
};

// One row of M over the box: its terms c_k min_k and c_k max_k per axis, whose sums give the row's
// bounds (choosing per axis) and its value at any corner (bit k of the corner index picks max_k).
struct RowTerms {
    double atMin[3];
    double atMax[3];
    double constant;

    RowTerms(const double* m, int row, const KxLBox3f& b)
        : atMin{m[row] * b.min.x, m[row + 4] * b.min.y, m[row + 8] * b.min.z},
          atMax{m[row] * b.max.x, m[row + 4] * b.max.y, m[row + 8] * b.max.z},
          constant(m[row + 12]) {}
    Range Bounds() const {
        Range r{constant, constant};
        for (int k = 0; k < 3; ++k) {
            r.low += std::min(atMin[k], atMax[k]);
            r.high += std::max(atMin[k], atMax[k]);
        }
        return r;
    }
    void Corners(double* out) const {
        for (int c = 0; c < 8; ++c)
            out[c] = constant + ((c & 1) ? atMax[0] : atMin[0]) + ((c & 2) ? atMax[1] : atMin[1]) +
                     ((c & 4) ? atMax[2] : atMin[2]);
    }
};

uint32_t Code(double x, double w) {
    return (x > w ? kOutsideAbove : 0u) | (x < -w ? kOutsideBelow : 0u);
}

// The value of the plane at the box corner that maximises (or minimises) it.
double PlaneExtreme(const KxLPlane3f& p, const KxLBox3f& b, bool maximum) {
    const bool useMaxX = (p.normal.x > 0.0) == maximum, useMaxY = (p.normal.y > 0.0) == maximum,
               useMaxZ = (p.normal.z > 0.0) == maximum;
    return p.normal.x * (useMaxX ? b.max.x : b.min.x) + p.normal.y * (useMaxY ? b.max.y : b.min.y) +
           p.normal.z * (useMaxZ ? b.max.z : b.min.z) - p.distance;
}

int32_t Culled(KxOcRenderTraversal* t, KxOcTraversable* node, bool mark, uint32_t mask, KxOcEvaluation* out) {
    t->primitivesCulled += node->primitiveCount;
    if (mark) node->drawnFrame = t->frameNumber;
    out->mask = mask;
    return 0;
}

// The factor of the first band whose threshold exceeds value; 1 when none does.
double BandFactor(const double* thresholds, const double* factors, uint32_t count, double value) {
    for (uint32_t i = 0; i < count; ++i)
        if (thresholds[i] > value) return factors[i];
    return 1.0;
}

// The bounds of one row of M over the box, choosing per axis the bound that lowers or raises it.
inline Range RowBounds(const double* m, int row, const KxLBox3f& b) {
    const double x0 = m[row] * b.min.x, x1 = m[row] * b.max.x;
    const double y0 = m[row + 4] * b.min.y, y1 = m[row + 4] * b.max.y;
    const double z0 = m[row + 8] * b.min.z, z1 = m[row + 8] * b.max.z;
    return {m[row + 12] + std::min(x0, x1) + std::min(y0, y1) + std::min(z0, z1),
            m[row + 12] + std::max(x0, x1) + std::max(y0, y1) + std::max(z0, z1)};
}

// The screen range of one axis from the eight corners: exact when the box lies within the slab,
// else clipped to the screen where corners lie outside; false when every corner is outside.
bool AxisRange(const double* cornerX, const double* cornerW, const double* inverseW, bool crossing,
               uint32_t bit, uint32_t* mask, double* lowOut, double* highOut) {
    if (!crossing) {
        double low = cornerX[0] * inverseW[0], high = low;
        for (int k = 1; k < 8; ++k) {
            const double v = cornerX[k] * inverseW[k];
            low = std::min(low, v);
            high = std::max(high, v);
        }
        *lowOut = low;
        *highOut = high;
        return true;
    }
    // The bounds as fractions n / d with d >= 0, so corners are compared by multiplication and the
    // division comes once, when a bound is stored; 1 / 0 stands for no bound yet.
    double lowN = 1.0, lowD = 0.0, highN = -1.0, highD = 0.0;
    uint32_t all = kOutsideAbove | kOutsideBelow, any = 0;
    int aside[8], asideCount = 0;
    for (int k = 0; k < 8; ++k) {
        const double x = cornerX[k], cw = cornerW[k];
        const uint32_t code = Code(x, cw);
        all &= code;
        any |= code;
        if (code == 0) {
            if (x * lowD < lowN * cw) lowN = x, lowD = cw;
            if (x * highD > highN * cw) highN = x, highD = cw;
        } else if (code == kOutsideBelow) {
            lowN = -1.0, lowD = 1.0;
        } else if (code == kOutsideAbove) {
            highN = 1.0, highD = 1.0;
        } else {
            aside[asideCount++] = k;
        }
    }
    if (all) return false;
    if (asideCount > 0 && !(lowN == -lowD && highN == highD && lowD > 0.0 && highD > 0.0)) {
        for (int j = 0; j < asideCount; ++j) {
            const double x = cornerX[aside[j]], cw = cornerW[aside[j]];
            if (x * highD > highN * cw) highN = 1.0, highD = 1.0;
            if (x * lowD < lowN * cw) lowN = -1.0, lowD = 1.0;
        }
    }
    const double infinity = std::numeric_limits<double>::infinity();
    const double low = lowD > 0.0 ? lowN / lowD : infinity, high = highD > 0.0 ? highN / highD : -infinity;
    if (any == 0) *mask &= ~bit;
    *lowOut = low;
    *highOut = high;
    return true;
}

// Everything after the slab tests: the screen rectangle, the size test, the depth and the priority.
// Kept apart so that rejecting a box needs none of its state.
__attribute__((noinline)) int32_t Measure(const KxOcTravCull* cull, KxOcRenderTraversal* t,
                                          KxOcTraversable* node, uint32_t mask, const bool* crossing,
                                          KxOcEvaluation* out) {
    const KxLBox3f& b = node->bounds;
    const double* m = cull->clipMatrix.m;
    double cornerW[8], inverseW[8], cornerX[8];
    RowTerms(m, 3, b).Corners(cornerW);
    if (!crossing[0] || !crossing[1])
        for (int k = 0; k < 8; ++k) inverseW[k] = 1.0 / cornerW[k];
    double screen[2][2];
    for (int i = 0; i < 2; ++i) {
        RowTerms(m, i, b).Corners(cornerX);
        if (!AxisRange(cornerX, cornerW, inverseW, crossing[i], 1u << i, &mask, &screen[i][0],
                       &screen[i][1])) {
            t->primitivesCulled += node->primitiveCount;
            out->mask = mask;
            return 0;
        }
    }
    out->screenMinX = screen[0][0];
    out->screenMaxX = screen[0][1];
    out->screenMinY = screen[1][0];
    out->screenMaxY = screen[1][1];
    out->mask = mask;
    const KxOcTravFrustum* f = cull->frustum;
    const double width = out->screenMaxX - out->screenMinX, height = out->screenMaxY - out->screenMinY;
    const double area = width * height * f->pixelArea;
    const uint32_t flags = node->flags;
    const uint32_t kind = (flags >> 16) & 0x1Fu;
    if ((kind & 0xEu) == 0) {
        if (area < t->minScreenArea) {
            t->primitivesTooSmall += node->primitiveCount;
            return 0;
        }
    } else if ((kind & 0xEu) == 0x2u) {
        if (t->minScreenSize > width * f->pixelScaleX && t->minScreenSize > height * f->pixelScaleY) {
            t->primitivesTooSmall += node->primitiveCount;
            return 0;
        }
    }

    const double d = PlaneExtreme(cull->nearPlane, b, false);
    if (d > t->maxDistance) return 0;
    double q = 1.0;
    if (d < cull->nearLimit) {
        if (PlaneExtreme(cull->nearPlane, b, true) < cull->nearLimit) return 0;
        q = t->priorityMode == 1 ? 1e-10 : 1.0;
    }

    if (flags & KxOcBaseTraversable::eDrawFirst) {
        out->priority = -2.0;
    } else {
        const double product = width * height;
        double p = t->priorityMode == 1 ? d : (product > 0.0 ? 1.0 / product : f->pixelArea);
        p *= q;
        const uint32_t options = t->priorityOptions;
        if (options & 1u) p *= BandFactor(t->distanceThresholds, t->distanceFactors, t->distanceBandCount, d);
        out->distance = d;
        if (options & 2u) p *= BandFactor(t->areaThresholds, t->areaFactors, t->areaBandCount, area);
        if (options & 4u) p *= node->priorityScale;
        if (options & 8u) {
            const int64_t age = int64_t(t->frameNumber) - int64_t(node->visitedFrame) - 1;
            if (age < int64_t(t->ageFactorCount)) p *= t->ageFactors[std::max<int64_t>(age, 0)];
        }
        out->priority = p;
    }
    return t->priorityCallback ? t->priorityCallback(node, out, t->priorityCallbackData) : 1;
}

}  // namespace

void KxOcRenderTravCull::Init() {
    if (!KxUComponent::Init(&g_render_trav_cull_component, "KxOcRenderTravCull")) return;
    KxOcTravCull::Init();
    KxOcRenderTraversal::Init();
}

void KxOcRenderTravCull::Term() {
    if (!KxUComponent::Term(&g_render_trav_cull_component)) return;
    KxOcRenderTraversal::Term();
    KxOcTravCull::Term();
}

int32_t KxOcRenderTravCull::IsInitialised() {
    return g_render_trav_cull_component.initCount;
}

int32_t KxOcRenderTravCull::EvaluateNode(const KxOcTravCull* cull, KxOcRenderTraversal* t, int32_t markCulled,
                                         KxOcTraversable* node, uint32_t mask, KxOcEvaluation* out) {
    const KxLBox3f& b = node->bounds;
    const double* m = cull->clipMatrix.m;
    ++t->cullTests;

    if (!(node->flags & KxOcBaseTraversable::eIgnoreClip)) {
        const KxOcTravTransform* tr = cull->transform;
        for (uint32_t i = 0; i < tr->clipPlaneCount; ++i)
            if (PlaneExtreme(tr->clipPlanes[i], b, true) < 0.0) return Culled(t, node, markCulled, mask, out);
    }

    const Range w = RowBounds(m, 3, b);
    if (w.high < 0.0) return Culled(t, node, markCulled, mask, out);
    ++t->boxesAccepted;
    if (w.low > 0.0) mask &= ~uint32_t(KxOcEvaluation::eEyePlane);

    // The slab tests of both axes come before either extent: a box outside one costs no corners.
    // Outside: every pairing beyond one side (x_low > w_high or x_high < -w_high); inside: every
    // pairing within (x_high <= w_low and x_low >= -w_low).
    bool crossing[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        const uint32_t bit = 1u << i;
        if (!(mask & bit)) continue;
        const Range x = RowBounds(m, i, b);
        const uint32_t c0 = Code(x.low, w.low), c1 = Code(x.low, w.high), c2 = Code(x.high, w.low),
                       c3 = Code(x.high, w.high);
        if (c0 & c1 & c2 & c3) {
            t->primitivesCulled += node->primitiveCount;
            out->mask = mask;
            return 0;
        }
        if ((c0 | c1 | c2 | c3) == 0)
            mask &= ~bit;
        else
            crossing[i] = true;
    }
    return Measure(cull, t, node, mask, crossing, out);
}
