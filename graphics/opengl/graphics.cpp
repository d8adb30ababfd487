// The bodies the graphics interface owns: image uploads by store index, the winding rule, pixel to
// view-space conversion, screen rectangles and the request level; and the context's clip planes.
#include "graphics/opengl/graphics.h"

#include <algorithm>
#include <cmath>

#include "graphics/appearance/image.h"
#include "math/matrix_inverse.h"

// The value is stored before the hook runs, so an override that calls GetRenderState already reads
// the new setting.
void KxOglGraphicsContext::SetRenderState(RenderState which, bool value) {
    if (m_renderState[which] == value) return;
    m_renderState[which] = value;
    OnRenderStateChanged(which);
}

void KxOglGraphicsContext::SetClipPlanes(const KxLPlane3f* planes, int32_t count) {
    // A count of 8 keeps 6 planes. At 0 or below the copy range is empty, and planes left from an
    // earlier call stay in the array, so readers must go by clipPlaneCount.
    const int32_t kept = std::clamp(count, 0, kMaxClipPlanes);
    std::copy(planes, planes + kept, clipPlanes);
    clipPlaneCount = kept;
}

KxOglGraphics::~KxOglGraphics() = default;

bool KxOglGraphics::UploadTextureByIndex(int32_t imageIndex) {
    const KxOglImageStore* store = KxOglImageStore::Instance();
    return UploadTexture(store->GetHeader(imageIndex), store->GetPixels(imageIndex));
}

bool KxOglGraphics::IsImageIndexSupported(int32_t imageIndex) {
    const KxOglImageHeader* header = KxOglImageStore::Instance()->GetHeader(imageIndex);
    return header && IsImageFormatSupported(header->format);
}

int32_t KxOglGraphics::GetWindingRule() {
    const double rule = GetTessProperty(kTessWindingRule);
    // The rules are small GLU constants; anything else is no rule.
    return std::fabs(rule) < 2147483647.0 ? int32_t(rule) : 0;
}

void KxOglGraphics::SetWindingRule(int32_t rule) {
    SetTessProperty(kTessWindingRule, rule);
}

double KxOglGraphics::PixelsToNearPlane(double pixels) const {
    if (viewportWidth <= 0) return 0.0;
    // Works on a copy, so the frame's camera keeps its own near and far distances.
    KxNvCamera unit = camera;
    unit.near = 1.0;
    unit.far = 2.0;
    KxLMatrix4f projection, inverse;
    if (!unit.GetProjectionMatrix(&projection, 0.0)) return 0.0;
    KxLMatrix4fInverse(&projection, &inverse);
    // Two points on the near plane's lower edge, pixels apart. For 200 pixels in a viewport 800
    // wide, x is 2 * 0.25 - 1 = -0.5 against -1, a quarter of the plane's width; the inverse
    // projection turns that into a view-space length.
    const KxLVec3f ndcA = {2.0 * (pixels / viewportWidth) - 1.0, -1.0, -1.0}, ndcB = {-1.0, -1.0, -1.0};
    KxLVec3f a, b;
    KxLMatrix4fTransformPoint(&a, &ndcA, &inverse);
    KxLMatrix4fTransformPoint(&b, &ndcB, &inverse);
    const double distance = std::hypot(a.x - b.x, a.y - b.y);
    // An inverse that yields infinities or NaN ends as 0 here instead of reaching the caller.
    return std::isfinite(distance) ? distance : 0.0;
}

void KxOglGraphics::GetScreenRect(const KxLBox3f& box, KxLBox2f* rect) const {
    if (!rect) return;
    const KxLBox2f unit = camera.GetScreenRect(box, 0.0);
    // The camera answers in fractions of the viewport: 0.25 at a width of 800 becomes 200 pixels.
    rect->min = {unit.min.x * viewportWidth, unit.min.y * viewportHeight};
    rect->max = {unit.max.x * viewportWidth, unit.max.y * viewportHeight};
}

void KxOglGraphics::RaiseLevel(int32_t level) {
    requestLevel = std::max(requestLevel, level);
}
