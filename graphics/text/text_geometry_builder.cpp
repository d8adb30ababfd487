// Glyph outlines into the geometry builder of a vertex-array generator: segments for outlined
// glyphs, tessellated polygons for filled ones.
#include "graphics/text/text_geometry_builder.h"

#include "geometry/vertex_array_generator.h"

namespace quenlith::windows {

TextGeometryBuilder::~TextGeometryBuilder() = default;

void TextLineBuilder::AddPoint(double x, double y, double z) {
    KxOaGeometryImpl& builder = m_generator->GetBuilder();
    // The builder's three vertex slots are taken in turn from the contour's first point on; the
    // tessellator, which ends its polygons by emptying them, uses no slot before the glyph ends.
    if (m_points == 0) builder.EndStrip();
    builder.AddVertex({float(x), float(y), float(z)});
    const int32_t slot = m_points % 3;
    if (m_points > 0) builder.EmitLine((slot + 2) % 3, slot);
    ++m_points;
}

void TextLineBuilder::EndContour() {
    m_points = 0;
}

void TextPolygonBuilder::BeginGlyph() {
    KxOaGeometryImpl& builder = m_generator->GetBuilder();
    builder.BeginPolygon();
    builder.SetTessNormal({0, 0, 1});
}

void TextPolygonBuilder::BeginContour() {
    m_generator->GetBuilder().BeginContour();
}

void TextPolygonBuilder::AddPoint(double x, double y, double z) {
    KxOaGeometryImpl& builder = m_generator->GetBuilder();
    builder.SetNormal({0, 0, 1});
    builder.AddTessVertex({float(x), float(y), float(z)});
}

void TextPolygonBuilder::EndContour() {
    m_generator->GetBuilder().EndContour();
}

void TextPolygonBuilder::EndGlyph() {
    m_generator->GetBuilder().EndPolygon();
}

void TextCompositeBuilder::BeginGlyph() {
    if (m_polygons) m_polygons->BeginGlyph();
    if (m_lines) m_lines->BeginGlyph();
}

void TextCompositeBuilder::BeginContour() {
    if (m_polygons) m_polygons->BeginContour();
    if (m_lines) m_lines->BeginContour();
}

void TextCompositeBuilder::AddPoint(double x, double y, double z) {
    if (m_polygons) m_polygons->AddPoint(x, y, z);
    if (m_lines) m_lines->AddPoint(x, y, z);
}

void TextCompositeBuilder::EndContour() {
    if (m_polygons) m_polygons->EndContour();
    if (m_lines) m_lines->EndContour();
}

void TextCompositeBuilder::EndGlyph() {
    if (m_polygons) m_polygons->EndGlyph();
    if (m_lines) m_lines->EndGlyph();
}

}  // namespace quenlith::windows
