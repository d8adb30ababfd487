#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOaVertexArrayGenerator;

namespace quenlith::windows {

// Receives a glyph's outline as closed contours of points. The base does nothing at the glyph's
// start and end.
class KX_API TextGeometryBuilder {
public:
    TextGeometryBuilder() = default;
    TextGeometryBuilder(const TextGeometryBuilder&) = delete;
    TextGeometryBuilder& operator=(const TextGeometryBuilder&) = delete;

    virtual ~TextGeometryBuilder();
    virtual void BeginGlyph() {}
    virtual void BeginContour() = 0;
    virtual void AddPoint(double x, double y, double z) = 0;
    virtual void EndContour() = 0;
    virtual void EndGlyph() {}
};

// The outline as line segments between a contour's successive points, into the generator's line
// mesh.
class KX_API TextLineBuilder : public TextGeometryBuilder {
public:
    explicit TextLineBuilder(KxOaVertexArrayGenerator* generator) : m_generator(generator) {}

    void BeginContour() override {}
    void AddPoint(double x, double y, double z) override;
    void EndContour() override;

private:
    KxOaVertexArrayGenerator* m_generator;
    int32_t m_points = 0;  // of the contour
};

// The glyph as one tessellated polygon facing +z, its contours the polygon's.
class KX_API TextPolygonBuilder : public TextGeometryBuilder {
public:
    explicit TextPolygonBuilder(KxOaVertexArrayGenerator* generator) : m_generator(generator) {}

    void BeginGlyph() override;
    void BeginContour() override;
    void AddPoint(double x, double y, double z) override;
    void EndContour() override;
    void EndGlyph() override;

private:
    KxOaVertexArrayGenerator* m_generator;
};

// Forwards each call to the polygon builder, then to the line builder; either may be null.
class KX_API TextCompositeBuilder : public TextGeometryBuilder {
public:
    TextCompositeBuilder(TextPolygonBuilder* polygons, TextLineBuilder* lines)
        : m_polygons(polygons), m_lines(lines) {}

    void BeginGlyph() override;
    void BeginContour() override;
    void AddPoint(double x, double y, double z) override;
    void EndContour() override;
    void EndGlyph() override;

private:
    TextPolygonBuilder* m_polygons;
    TextLineBuilder* m_lines;
};

}  // namespace quenlith::windows
