/*
 * Draws measurements straight into the window, projecting world points to pixels first. For an
 * arc, GenerateArcPoints is given a renderer whose AddPoint projects the points and calls
 * DrawSegment for pairs of them, so a new target has to supply only the segment drawing. Colour is
 * set on the graphics object before the lines that use it.
 */
#include "tools/measure_renderer.h"

#include "graphics/opengl/graphics.h"
#include "viewer/viewer.h"

void KxOpMeasure2DArcRenderer::AddPoint(const KxLVec3f& p) {
    KxLVec3f w;
    if (!m_viewer->WorldToWindow(p, &w, false, false)) return;
    const KxLVec2f point = {w.x, w.y};
    // The first point is only stored, so n projected points give n - 1 segments. The count is
    // never reset, so each arc needs a renderer of its own, or its start would be joined to the
    // end of the arc before.
    if (m_count++ > 0) DrawSegment(m_previous, point);
    m_previous = point;
}

void KxOpMeasureWindowRenderer::WindowArcRenderer::DrawSegment(const KxLVec2f& a, const KxLVec2f& b) {
    m_graphics->DrawLine2D(a, b);
}

void KxOpMeasureWindowRenderer::DrawLine(const KxLVec3f& p, const KxLVec3f& q, const KxLVec3f& colour,
                                         bool dashed, uint16_t pattern) {
    KxLVec3f a;
    KxLVec3f b;
    if (!m_viewer->WorldToWindow(p, &a, false, false) || !m_viewer->WorldToWindow(q, &b, false, false))
        return;
    if (dashed) m_graphics->SetLineStipple(1, pattern);
    m_graphics->SetColour(colour, 1.0);
    m_graphics->DrawLine2D({a.x, a.y}, {b.x, b.y});
    // Puts the solid pattern back so that the dashes don't carry over to later lines.
    if (dashed) m_graphics->SetLineStipple(1, 0xFFFF);
}

void KxOpMeasureWindowRenderer::DrawArc(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end,
                                        const KxLVec3f& axis, const KxLVec3f& colour) {
    // DrawSegment sets no colour itself, so this has to come before the points are generated.
    m_graphics->SetColour(colour, 1.0);
    WindowArcRenderer arc(m_viewer, m_graphics);
    KxOglPrim::GenerateArcPoints(centre, start, end, axis, &arc);
}

void KxOpMeasureWindowRenderer::DrawAnchor(const KxLVec3f& point, double size, const KxLVec3f& colour,
                                           int32_t style) {
    KxLVec3f w;
    if ((style != 0 && style != 1) || !m_viewer->WorldToWindow(point, &w, false, false)) return;
    m_graphics->SetColour(colour, 1.0);
    if (style == 0) {
        m_graphics->DrawCircle2D({w.x, w.y}, size, true);
        return;
    }
    m_graphics->DrawLine2D({w.x - size, w.y}, {w.x + size, w.y});
    m_graphics->DrawLine2D({w.x, w.y - size}, {w.x, w.y + size});
}

void KxOpMeasureWindowRenderer::DrawLabel(const KxOpMeasureLabelRef& label) {
    if (label) label->Draw(m_graphics);
}
