/*
 * Turns measurements into redlines: world points are projected to the window through the viewer
 * and handed to the redline creator. Lines and anchors go through AddLine, arcs through a
 * short-lived RedlineArcRenderer, and both paths end in AddRedlineLine. Colours are mapped in the
 * Draw methods, since the helpers below them pass on the colour they get. The creator and viewer
 * are held as plain pointers, so both must stay valid while the renderer draws.
 */
#include "tools/measure_redline_renderer.h"

#include "kernel/global_props.h"
#include "kernel/kernel_viewer.h"
#include "tools/redline_creator.h"

namespace {

constexpr uint16_t kRedlineSolid = 0xFFFF;
constexpr int32_t kRedlineThickness = 1;

// A free function, because the arc renderer has its own viewer and creator pointers and no outer
// renderer to call AddLine on.
void AddRedlineLine(KxOpRedlineCreator* creator, KxOpKernelViewer* viewer, const KxLVec2f& a,
                    const KxLVec2f& b, const KxLVec3f& colour, uint16_t pattern) {
    const double rgb[3] = {colour.x, colour.y, colour.z};
    creator->AddLine(*viewer, a, b, rgb, kRedlineThickness, pattern);
}

}  // namespace

KxLVec3f KxOpMeasureRedlineRenderer::MapColour(const KxLVec3f& colour) {
    return KxOpGlobalProps::GetMeasureToRedlineColour() == 0 ? KxOpGlobalProps::GetRedlineColour() : colour;
}

void KxOpMeasureRedlineRenderer::AddLine(const KxLVec2f& a, const KxLVec2f& b, const KxLVec3f& colour,
                                         uint16_t pattern) {
    AddRedlineLine(m_creator, m_viewer, a, b, colour, pattern);
}

void KxOpMeasureRedlineRenderer::RedlineArcRenderer::DrawSegment(const KxLVec2f& a, const KxLVec2f& b) {
    AddRedlineLine(m_creator, m_viewer, a, b, m_colour, kRedlineSolid);
}

void KxOpMeasureRedlineRenderer::DrawLine(const KxLVec3f& p, const KxLVec3f& q, const KxLVec3f& colour, bool,
                                          uint16_t pattern) {
    KxLVec3f a;
    KxLVec3f b;
    // If either end fails to project, the whole line is dropped rather than shortened.
    if (!m_viewer->WorldToWindow(p, &a, false, false) || !m_viewer->WorldToWindow(q, &b, false, false))
        return;
    AddLine({a.x, a.y}, {b.x, b.y}, MapColour(colour), pattern);
}

void KxOpMeasureRedlineRenderer::DrawArc(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end,
                                         const KxLVec3f& axis, const KxLVec3f& colour) {
    RedlineArcRenderer arc(m_viewer, m_creator, MapColour(colour));
    KxOglPrim::GenerateArcPoints(centre, start, end, axis, &arc);
}

void KxOpMeasureRedlineRenderer::DrawAnchor(const KxLVec3f& point, double size, const KxLVec3f& colour,
                                            int32_t) {
    KxLVec3f w;
    if (!m_viewer->WorldToWindow(point, &w, false, false)) return;
    const KxLVec3f mapped = MapColour(colour);
    // The size is applied after projection, so it counts in window pixels: size 4 at (100, 50)
    // gives (96, 50)-(104, 50) and (100, 46)-(100, 54).
    AddLine({w.x - size, w.y}, {w.x + size, w.y}, mapped, kRedlineSolid);
    AddLine({w.x, w.y - size}, {w.x, w.y + size}, mapped, kRedlineSolid);
}

void KxOpMeasureRedlineRenderer::DrawLabel(const KxOpMeasureLabelRef& label) {
    // A null label gives null text as well, so the one test below covers both cases for the later
    // uses of label.
    const char16_t* text = label ? label->GetText() : nullptr;
    if (!text) return;
    const KxLVec3f colour = MapColour(label->GetBackground());
    const double rgb[3] = {colour.x, colour.y, colour.z};
    m_creator->AddText(*m_viewer, label->GetTextOrigin(), text, rgb, false);
}
