// The drawing protocol of representations: whether the attached renderer is current under the
// installed render cache manager, and the geometry slots that delegate to it or answer the
// manager's statistics.
#include <algorithm>

#include "geometry/plot_brushes.h"
#include "geometry/plot_cache.h"
#include "geometry/plot_model.h"
#include "geometry/plot_path_style.h"
#include "geometry/plot_renderer.h"
#include "geometry/plot_styles.h"
#include "graphics/geometry/render_device.h"
#include "graphics/opengl/context.h"
#include "math/matrix.h"

namespace {

// The path style of a path-figure appearance, else null.
KxPlPathStyle* FigurePathStyle(KxPlAppearance* appearance) {
    // Text appearances are turned away before the cast, which takes every other appearance to be a
    // path-figure one.
    if (!appearance || appearance->IsText()) return nullptr;
    return static_cast<KxPlPathFigureAppearance*>(appearance)->GetPathStyle();
}

bool BrushKindIs(const KxPlBrush* brush, int32_t kind) {
    // A missing brush is of no kind, so callers need no null check of their own.
    return brush && brush->GetKind() == kind;
}

}  // namespace

void KxPlCoreShapeRepresentation::SetRenderer(KxPlRenderer* renderer) {
    // Setting the renderer already attached must do nothing. Otherwise it would be deleted and its
    // dangling pointer stored again.
    if (renderer == m_renderer) return;
    delete m_renderer;
    m_renderer = renderer;
}

bool KxPlCoreShapeRepresentation::IsRendererCurrent(KxOglGraphicsContext* context) {
    // More than a query: when the data are out of date, this call releases them. IsDrawn, the
    // statistics and the bounds all come through here and can have that effect.
    if (!m_renderer || !m_renderer->IsValidFor(context)) return false;
    KxPlCacheManager* manager = KxPlCacheManager::Get();
    if (!manager) return true;
    const int32_t generation = m_renderer->GetGeneration();
    // With a matching stamp, or a generation other than 1, the manager's generation for this
    // representation decides. With manager generation 5, stamp 4 and renderer generation 1 the
    // test fails: the data are released, the stamp becomes 5 and the answer is false. The next
    // call then reaches the comparison.
    if (manager->generation == m_renderer->stamp || generation != 1) {
        if (manager->GetGeneration(this) == generation) return true;
        m_renderer->Release();
        return false;
    }
    m_renderer->Release();
    m_renderer->stamp = manager->generation;
    return false;
}

bool KxPlCoreShapeRepresentation::IsDrawn() {
    if (IsRendererCurrent(nullptr)) return true;
    KxPlCacheManager* manager = KxPlCacheManager::Get();
    return manager && manager->Renders(this);
}

bool KxPlCoreShapeRepresentation::GetRenderStats(KxOglRenderValues* stats) {
    // The three getters each repeat this check and then answer from KxOglGeometry. If the renderer
    // is not current and no manager is installed, stats stays untouched and the result is false.
    if (IsRendererCurrent(nullptr)) {
        stats->bits = int32_t(GetPrimitiveBits());
        GetBoundingBox(stats->box);
        stats->count = int32_t(GetPrimitiveCount());
        return true;
    }
    KxPlCacheManager* manager = KxPlCacheManager::Get();
    return manager && manager->GetRenderStats(this, stats);
}

KxOglRenderValues KxPlCoreShapeRepresentation::GetStatsOrEmpty() {
    KxOglRenderValues stats;
    KxPlCacheManager* manager = KxPlCacheManager::Get();
    // The manager's result is ignored: without a manager, the caller gets the values as
    // constructed.
    if (manager) manager->GetRenderStats(this, &stats);
    return stats;
}

void KxPlCoreShapeRepresentation::GetMatrix(KxLMatrix3f* matrix) {
    if (!matrix) return;
    // Identity is set first, so a missing appearance, viewport or matrix still leaves a usable
    // result.
    KxLMatrix3fSetIdentity(matrix);
    KxPlViewportStyle* viewport = m_appearance ? m_appearance->GetViewport() : nullptr;
    if (viewport && viewport->matrix.present) *matrix = viewport->matrix.values;
}

void KxPlCoreShapeRepresentation::ReleaseCaches() {
    if (m_renderer) m_renderer->Release();
    KxPlPathStyle* style = FigurePathStyle(m_appearance);
    KxPlBrush* fill = style ? style->GetFill() : nullptr;
    // The exact type match makes the cast valid. The fill may be shared, so dropping its cache
    // affects other styles that use the same brush.
    if (fill && fill->GetType() == KxPlGeometryBrush::GetClassType())
        static_cast<KxPlGeometryBrush*>(fill)->SetCache(nullptr);
}

void KxPlCoreShapeRepresentation::EmitPrimitives(KxOglSimplePrimitives* sink) {
    // IsDrawn can be true through the manager alone, so the renderer needs its own check.
    if (m_renderer && IsDrawn()) m_renderer->EmitPrimitives(sink);
}

void KxPlCoreShapeRepresentation::GetBoundingBox(float box[6]) {
    if (IsRendererCurrent(nullptr)) {
        KxOglGeometry::GetBoundingBox(box);
        return;
    }
    const KxOglRenderValues stats = GetStatsOrEmpty();
    std::copy(stats.box, stats.box + 6, box);
}

uint32_t KxPlCoreShapeRepresentation::GetPrimitiveCount() {
    if (IsRendererCurrent(nullptr)) return KxOglGeometry::GetPrimitiveCount();
    return uint32_t(GetStatsOrEmpty().count);
}

uint32_t KxPlCoreShapeRepresentation::GetPrimitiveBits() {
    if (IsRendererCurrent(nullptr)) return KxOglGeometry::GetPrimitiveBits();
    return uint32_t(GetStatsOrEmpty().bits);
}

void KxPlCoreShapeRepresentation::RenderInto(KxOglGraphicsContext* context) {
    const bool current = IsRendererCurrent(context);
    KxPlCacheManager* manager = KxPlCacheManager::Get();
    if (current || (manager && manager->Renders(this))) {
        context->SetRenderState(KxOglGraphicsContext::eDrawing2D, true);
        KxPlPathStyle* style = FigurePathStyle(m_appearance);
        if (style) {
            const KxPlStroke* stroke = style->GetStroke();
            context->SetRenderState(KxOglGraphicsContext::eVertexColourStroke,
                                    stroke && BrushKindIs(stroke->GetBrush(), 6));
        }
        // Set on every pass through this block, to false without a style, so the value from a
        // previously drawn representation does not carry over.
        context->SetRenderState(KxOglGraphicsContext::eImageFill, style && BrushKindIs(style->GetFill(), 1));
        context->ApplyRenderState();
    }
    if (IsText()) context->SetRenderState(KxOglGraphicsContext::eDrawing2D, true);
    // Draw runs whenever a renderer is attached, even if the check above found it out of date and
    // released its data.
    if (m_renderer) m_renderer->Draw(context);
}

void KxPlCoreShapeRepresentation::Render(KxOglContext* context) {
    RenderInto(context);
}

void KxPlCoreShapeRepresentation::RenderOnDevice(KxOglOGSDevice* device) {
    RenderInto(device);
}

bool KxPlCoreShapeRepresentation::Pick(KxOglPickFrustumContext* context) {
    if (!IsDrawn()) return false;
    // Without a renderer that handles the pick, the base class does it, and true is returned
    // whether or not anything was hit. PickFrustum drops the result in both cases.
    if (!m_renderer || !m_renderer->HandlesPick(context)) {
        KxOglGeometry::PickFrustum(context);
        return true;
    }
    return m_renderer->Pick(context);
}

void KxPlCoreShapeRepresentation::PickFrustum(KxOglPickFrustumContext* context) {
    Pick(context);
}
