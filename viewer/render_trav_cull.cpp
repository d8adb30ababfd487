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

KxUComponent g_component;

constexpr uint32_t kOutsideAbove = 2;  // x > w
constexpr uint32_t kOutsideBelow = 1;  // x < -w

struct Range {
    double low;
    double high;
};

// The bounds of the row c0 x + c1 y + c2 z + c3 over the box.
Range RowBounds(const double* m, int row, const KxLBox3f& b) {
    Range r{m[row + 12], m[row + 12]};
    const double lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
    for (int k = 0; k < 3; ++k) {
        const double c = m[row + 4 * k];
        const double a = c * lo[k], e = c * hi[k];
        if (a < e) {
            r.low += a;
            r.high += e;
        } else {
            r.low += e;
            r.high += a;
        }
    }
    return r;
}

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

}  // namespace

void KxOcRenderTravCull::Init() {
    if (!KxUComponent::Init(&g_component, "KxOcRenderTravCull")) return;
    KxOcTravCull::Init();
    KxOcRenderTraversal::Init();
}

void KxOcRenderTravCull::Term() {
    if (!KxUComponent::Term(&g_component)) return;
    KxOcRenderTraversal::Term();
    KxOcTravCull::Term();
}

int32_t KxOcRenderTravCull::IsInitialised() {
    return g_component.initCount;
}

int32_t KxOcRenderTravCull::EvaluateNode(const KxOcTravCull* cull, KxOcRenderTraversal* t, int32_t markCulled,
                                         KxOcTraversable* node, uint32_t mask, KxOcEvaluation* out) {
    const KxLBox3f& b = node->bounds;
    const double* m = cull->clipMatrix.m;
    const uint32_t flags = node->flags;
    ++t->cullTests;

    if (!(flags & KxOcBaseTraversable::eIgnoreClip)) {
        const KxOcTravTransform* tr = cull->transform;
        for (uint32_t i = 0; i < tr->clipPlaneCount; ++i)
            if (PlaneExtreme(tr->clipPlanes[i], b, true) < 0.0) return Culled(t, node, markCulled, mask, out);
    }

    const Range w = RowBounds(m, 3, b);
    if (w.high < 0.0) return Culled(t, node, markCulled, mask, out);
    ++t->boxesAccepted;
    if (w.low > 0.0) mask &= ~uint32_t(KxOcEvaluation::eEyePlane);

    double screen[2][2];  // [axis][0 min, 1 max]
    for (int i = 0; i < 2; ++i) {
        const uint32_t bit = 1u << i;
        bool exact = true;
        if (mask & bit) {
            const Range x = RowBounds(m, i, b);
            const uint32_t c0 = Code(x.low, w.low), c1 = Code(x.low, w.high), c2 = Code(x.high, w.low),
                           c3 = Code(x.high, w.high);
            if ((c0 | c1 | c2 | c3) == 0) {
                mask &= ~bit;
            } else {
                if (c0 & c1 & c2 & c3) {
                    t->primitivesCulled += node->primitiveCount;
                    out->mask = mask;
                    return 0;
                }
                exact = false;
            }
        }
        const double lo3[3] = {b.min.x, b.min.y, b.min.z}, hi3[3] = {b.max.x, b.max.y, b.max.z};
        double cornerX[8], cornerW[8];
        for (int k = 0; k < 8; ++k) {
            const double px = (k & 1) ? hi3[0] : lo3[0], py = (k & 2) ? hi3[1] : lo3[1],
                         pz = (k & 4) ? hi3[2] : lo3[2];
            cornerX[k] = m[i] * px + m[i + 4] * py + m[i + 8] * pz + m[i + 12];
            cornerW[k] = m[3] * px + m[7] * py + m[11] * pz + m[15];
        }
        if (exact) {
            double low = std::numeric_limits<double>::infinity(), high = -low;
            for (int k = 0; k < 8; ++k) {
                const double v = cornerX[k] / cornerW[k];
                low = std::min(low, v);
                high = std::max(high, v);
            }
            screen[i][0] = low;
            screen[i][1] = high;
            continue;
        }
        double low = std::numeric_limits<double>::infinity(), high = -low;
        uint32_t all = kOutsideAbove | kOutsideBelow, any = 0;
        int aside[8], asideCount = 0;
        for (int k = 0; k < 8; ++k) {
            const double x = cornerX[k], cw = cornerW[k];
            const uint32_t code = Code(x, cw);
            all &= code;
            any |= code;
            if (code == 0) {
                if (x < low * cw) low = x / cw;
                if (x > high * cw) high = x / cw;
            } else if (code == kOutsideBelow) {
                low = -1.0;
            } else if (code == kOutsideAbove) {
                high = 1.0;
            } else {
                aside[asideCount++] = k;
            }
        }
        if (all) {
            t->primitivesCulled += node->primitiveCount;
            out->mask = mask;
            return 0;
        }
        if (asideCount > 0 && !(low == -1.0 && high == 1.0)) {
            for (int j = 0; j < asideCount; ++j) {
                const double x = cornerX[aside[j]], cw = cornerW[aside[j]];
                if (x > high * cw) high = 1.0;
                if (x < low * cw) low = -1.0;
            }
        }
        if (any == 0) mask &= ~bit;
        screen[i][0] = low;
        screen[i][1] = high;
    }
    out->screenMinX = screen[0][0];
    out->screenMaxX = screen[0][1];
    out->screenMinY = screen[1][0];
    out->screenMaxY = screen[1][1];
    out->mask = mask;

    const KxOcTravFrustum* f = cull->frustum;
    const double width = out->screenMaxX - out->screenMinX, height = out->screenMaxY - out->screenMinY;
    const double area = width * height * f->pixelArea;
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
