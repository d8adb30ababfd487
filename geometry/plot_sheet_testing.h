/*
 * Builds object trees that tests write to a stream and read back. Small helpers make the segments,
 * figures, brushes and strokes; SheetShapes wires them into styles, appearances and
 * representations and hangs each representation on a shape through a geometry reference.
 * SheetTextShape does the same for text with styles of its own. Objects come from plain new and go
 * to the setter or list of an owner, so one brush, viewport, canvas or figure style can sit under
 * several parents. The returned shapes are left for the caller to attach to an owner.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "geometry/plot_brushes.h"
#include "geometry/plot_embedded_font.h"
#include "geometry/plot_figure_shape.h"
#include "geometry/plot_image_brush.h"
#include "geometry/plot_model.h"
#include "geometry/plot_path.h"
#include "geometry/plot_path_style.h"
#include "geometry/plot_segments.h"
#include "geometry/plot_styles.h"
#include "geometry/plot_text.h"
#include "graphics/appearance/image.h"
#include "graphics/geometry/geom_ref.h"

// A sheet of figures that uses every part of the 2D drawing model: all eight segment kinds with
// per-point colours, figure styles, every brush as fill and in strokes (an image brush with
// pixels, a geometry brush over a resource), viewport and canvas styles with matrices and clip
// figures, and a path style two shapes share.
namespace plot_test {

// Reads xy as x, y pairs, so eight floats give four points. The one switch sets both stroked and
// the presence of colours.
template <typename Segment>
Segment* SheetPoints(std::vector<float> xy, bool colours) {
    auto* segment = new Segment;
    segment->SetPoints(xy.data(), int32_t(xy.size() / 2));
    segment->stroked = colours;
    // Alpha stays at 0xFF and the lower bytes step with the index, so a lost or swapped colour
    // shows: point 0 gets 0xFF000000, point 1 gets 0xFF010203 and point 3 gets 0xFF030609.
    if (colours)
        for (size_t i = 0; i < xy.size() / 2; ++i)
            segment->AddColour(KxPlColor(0xFF000000u | uint32_t(i * 0x10203)));
    return segment;
}

// A figure of every segment kind, moved by offset.
inline KxPlPathFigure* SheetFigure(float offset, KxPlPathFigureStyle* style) {
    auto* figure = new KxPlPathFigure;
    // Some callers pass null, which puts figures without a style beside figures that share one.
    figure->SetStyle(style);
    const float o = offset;
    // The five segments made from points alternate between coloured with stroked set and plain
    // with stroked clear, so both forms occur in each figure.
    figure->AddSegment(SheetPoints<KxPlPointListSegment>({o, o, o + 1, o}, true));
    figure->AddSegment(SheetPoints<KxPlPolyLineSegment>({o, o, o + 2, o + 1, o + 3, o - 1}, false));
    figure->AddSegment(SheetPoints<KxPlPolyBezierSegment>({o, o, o, o + 1, o + 1, o + 1, o + 1, o}, true));
    figure->AddSegment(SheetPoints<KxPlPolyQuadraticBezierSegment>({o, o, o + 1, o + 2, o + 2, o}, false));
    figure->AddSegment(SheetPoints<KxPlPolyTriangle>({o, o, o + 1, o, o, o + 1}, true));
    auto* circle = new KxPlCircleSegment;
    circle->centre = {o + 5.0, o};
    circle->radius = 0.5;
    figure->AddSegment(circle);
    auto* ellipse = new KxPlEllipseSegment;
    ellipse->centre = {o, o + 5.0};
    ellipse->radius = {2.0, 1.0};
    ellipse->rotation = 0.3;
    ellipse->stroked = false;
    figure->AddSegment(ellipse);
    auto* arc = new KxPlArcSegment;
    arc->centre = {o - 3.0, o};
    arc->radius = {1.0, 0.5};
    arc->startAngle = 0.25;
    arc->endAngle = 2.5;
    arc->direction = 0;
    figure->AddSegment(arc);
    return figure;
}

// Nine values in threes: scale 2.0 gives 2, 0, 0, then 0, 2, 0, then 1, 2, 1. Because of the fixed
// 1 and 2, scale 1.0 is still not the identity.
inline KxLMatrix3f SheetMatrix(double scale) {
    return {{scale, 0.0, 0.0, 0.0, scale, 0.0, 1.0, 2.0, 1.0}};
}

// The seven brushes, kinds 0 to 6; the geometry brush draws a resource of one shape.
inline std::vector<KxPlBrush*> SheetBrushes() {
    // The order of the returned list matters: SheetShapes takes the canvas brush from index 2, the
    // solid colour, and picks fills, strokes and second brushes by index.
    auto* geometry = new KxPlGeometryBrush;
    geometry->matrix.Set(SheetMatrix(2.0));
    geometry->opacity = 0.75;
    geometry->points[3] = 4.0;
    geometry->word = 3;
    auto* drawing = new KxPlResource;
    drawing->realValue = 1.5;
    drawing->points.Resize(KxOglElement::kFloat2, 1);
    drawing->points.SetFloat2(0, 3.0f, 4.0f);
    // This inner shape has no geometry set, so the nesting of brush, resource and shape ends here.
    drawing->AddShape(new KxPlCoreShape);
    geometry->SetDrawing(drawing);
    auto* image = new KxPlImageBrush;
    image->integers[2] = 3;
    image->integers[3] = 2;
    image->reals[1] = 0.5;
    image->SetHeader(new KxOglImageHeader(2, 3, kRGBA));
    // Two by three RGBA pixels at four bytes each make 24 bytes, so the header size and this array
    // must change together. The largest value is 23 * 11 = 253, so nothing wraps and the bytes all
    // differ.
    uint8_t pixels[24];
    for (int32_t i = 0; i < 24; ++i) pixels[i] = uint8_t(i * 11);
    image->SetPixels(pixels);
    auto* solid = new KxPlSolidColorBrush;
    solid->colour = KxPlColor(0x80336699u);
    auto* linear = new KxPlLinearGradientBrush;
    linear->reals[2] = 10.0;
    linear->stops.Add(0.0, KxPlColor(0xFF0000FFu));
    linear->stops.Add(1.0, KxPlColor(0xFFFF0000u));
    auto* radial = new KxPlRadialGradientBrush;
    radial->matrix.Set(SheetMatrix(0.5));
    radial->reals[5] = 3.0;
    radial->stops.Add(0.5, KxPlColor(0x7F00FF00u));
    radial->word = 1;
    auto* hatch = new KxPlHatchBrush;
    hatch->reals[0] = 0.25;
    auto* pattern = new KxPlHatchPattern;
    pattern->reals[2] = 45.0;
    pattern->values.Resize(KxOglElement::kFloat, 2);
    pattern->values.SetFloat(0, 1.0f);
    pattern->values.SetFloat(1, 0.5f);
    hatch->patterns.Append(pattern);
    hatch->values.PushBack(2.0);
    return {geometry, image, solid, linear, radial, hatch, new KxPlVertexColorBrush};
}

// Makes a new stroke on each call, while the brush may already serve as a fill elsewhere.
inline KxPlStroke* SheetStroke(KxPlBrush* brush) {
    auto* stroke = new KxPlStroke;
    stroke->SetBrush(brush);
    stroke->codes[1] = 2;
    stroke->reals[0] = 0.35;
    stroke->arrays[0].Resize(KxOglElement::kFloat, 2);
    stroke->arrays[0].SetFloat(0, 4.0f);
    stroke->arrays[0].SetFloat(1, 2.0f);
    stroke->flag = true;
    return stroke;
}

// Shapes (count 0 each) over path-figure representations, one per brush kind as fill; the last
// two share one path style. Shapes after the first are moved by their transforms.
inline std::vector<KxPlCoreShape*> SheetShapes() {
    std::vector<KxPlBrush*> brushes = SheetBrushes();
    auto* figureStyle = new KxPlPathFigureStyle;
    figureStyle->flags[1] = true;
    figureStyle->word = 7;
    auto* viewport = new KxPlViewportStyle;
    viewport->matrix.Set(SheetMatrix(1.0));
    viewport->clipFigures.Append(SheetFigure(-10.0f, figureStyle));
    auto* canvas = new KxPlCanvasStyle;
    canvas->flag = true;
    canvas->matrix.Set(SheetMatrix(3.0));
    canvas->realValue = 0.5;
    // The canvas shares this brush with the path styles below that use index 2.
    canvas->SetBrush(brushes[2]);
    canvas->clipFigures.Append(SheetFigure(20.0f, nullptr));
    std::vector<KxPlCoreShape*> shapes;
    KxPlPathStyle* shared = nullptr;
    // Goes one step past the brushes: with seven of them i runs from 0 to 7 and gives eight
    // shapes. Steps 0 to 6 each build a style; step 7 finds shared set and reuses the style of
    // step 6.
    for (size_t i = 0; i <= brushes.size(); ++i) {
        auto* style = shared;
        if (!style) {
            style = new KxPlPathStyle;
            style->SetFill(brushes[i % brushes.size()]);
            // The remainders rotate the list, so each brush serves once as fill, once in a stroke
            // and once as second brush. Step 6 has fill 6, stroke 0 and second brush 2.
            style->SetStroke(SheetStroke(brushes[(i + 1) % brushes.size()]));
            style->SetSecondBrush(brushes[(i + 3) % brushes.size()]);
            style->realValue = 0.5 + double(i);
            // Matrix and clip figures follow different remainders, so the mixes differ: step 0 has
            // clips only, step 1 a matrix only, step 2 neither and step 3 both.
            if (i % 2) style->matrix.Set(SheetMatrix(double(i)));
            if (i % 3 == 0) style->clipFigures.Append(SheetFigure(float(i), figureStyle));
            if (i + 1 == brushes.size()) shared = style;
        }
        auto* appearance = new KxPlPathFigureAppearance;
        appearance->SetViewport(viewport);
        // Even steps have no canvas, which covers the null field as well as the shared object.
        appearance->SetCanvas(i % 2 ? canvas : nullptr);
        appearance->SetPathStyle(style);
        appearance->word = uint32_t(i);
        auto* representation = new KxPlCoreShapePathFigure;
        representation->SetAppearance(appearance);
        representation->AddFigure(SheetFigure(float(i) * 4.0f, figureStyle));
        // Odd steps get a second, unstyled figure on the other side of the origin: step 3 has
        // figures at 12 and -12.
        if (i % 2) representation->AddFigure(SheetFigure(float(i) * -4.0f, nullptr));
        auto* reference = new KxOglGeomRef;
        reference->SetGeometry(representation);
        auto* shape = new KxPlCoreShape;
        shape->SetGeometry(reference);
        // The first shape keeps no transform; step 3 gets a unit matrix with the offset 3, -3.
        if (i > 0) shape->SetTransform(new KxPlTransform({{{1.0, 0.0, 0.0, 1.0}}, {double(i), -double(i)}}));
        shapes.push_back(shape);
    }
    return shapes;
}

// A shape over a text representation: two lines (one with a quad) under a text appearance whose
// font style carries an "OpenType" embedded font of fontBytes under face (no font without bytes).
inline KxPlCoreShape* SheetTextShape(const std::vector<uint8_t>& fontBytes, const char16_t* face) {
    auto* style = new KxPlTextStyle;
    style->size = 2.0;
    style->angle = 0.5;
    style->flags[2] = true;
    style->SetBrush(new KxPlSolidColorBrush);
    style->clipFigures.Append(SheetFigure(3.0f, nullptr));
    auto* font = new KxPlFontStyle;
    font->faceName.Assign(face);
    if (!fontBytes.empty()) {
        auto* embedded = new KxPlEmbeddedFont;
        embedded->data.SetBytes(fontBytes.data(), fontBytes.size());
        embedded->format.Assign("OpenType");
        // The format is a field of the embedded font and also of its data, so it is set on both.
        embedded->data.format.Assign("OpenType");
        embedded->faceName.Assign(face);
        font->SetEmbeddedFont(embedded);
    }
    auto* appearance = new KxPlTextAppearance;
    appearance->SetTextStyle(style);
    appearance->SetFontStyle(font);
    auto* text = new KxPlCoreShapeText;
    text->SetAppearance(appearance);
    auto* line = new KxPlTextLine;
    line->origin = {1.0, 1.0};
    line->text.Assign(u"Hamburgefonstiv");
    text->AddLine(line);
    auto* quad = new KxPlTextLine;
    // Four x, y corners taken in order round a rectangle 4 wide and 2 high. This line is placed by
    // its quad, the one before by its origin.
    const double corners[8] = {0, 0, 4, 0, 4, 2, 0, 2};
    quad->SetQuad(corners);
    quad->text.Assign(u"quad");
    text->AddLine(quad);
    auto* reference = new KxOglGeomRef;
    reference->SetGeometry(text);
    auto* shape = new KxPlCoreShape;
    shape->SetGeometry(reference);
    return shape;
}

}  // namespace plot_test
