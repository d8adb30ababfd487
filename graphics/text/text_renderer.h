#pragma once
#include <cstdint>

#include "graphics/geometry/sinks.h"
#include "math/matrix.h"
#include "runtime/api.h"
#include "runtime/vector.h"

class KxOglContext;
class KxOglOGSDevice;
class KxOglLineStripSet;
class KxOglTriStripSet;
class KxOglTextStyle;

// One glyph of model text, in model units, with its filled and outlined geometry (each a counted
// reference, either may be null).
struct KxOglTextGlyph {
    double width;  // black box
    double height;
    double advanceX;
    double advanceY;
    KxOglTriStripSet* filled;     // triangles
    KxOglLineStripSet* outlined;  // lines

    // Lets go of both geometries and nulls them.
    void ReleaseGeometry();
};

// Model-space text of one style, built from glyph outlines by the platform. Glyph records are
// built on first use and kept until FreeGlyphs or destruction.
class KX_API KxOglTextRenderer {
public:
    // Flags of BuildGlyph.
    static constexpr int32_t kBuildFilled = 1;
    static constexpr int32_t kBuildOutlined = 2;

    explicit KxOglTextRenderer(KxOglTextStyle* style) : m_style(style) {}
    KxOglTextRenderer(const KxOglTextRenderer&) = delete;
    KxOglTextRenderer& operator=(const KxOglTextRenderer&) = delete;

    virtual ~KxOglTextRenderer();  // frees the glyph records, releasing their geometry
    // The extent of the text in model units.
    virtual void Measure(float* width, float* height, const char16_t* text) = 0;
    virtual bool Layout(const char16_t* text, KxUIntVector* glyphs) = 0;
    // Fills the zeroed record; flags kBuildFilled, kBuildOutlined. On false the caller releases
    // whatever geometry the record got.
    virtual bool BuildGlyph(int32_t glyphIndex, KxOglTextGlyph* glyph, int32_t flags) = 0;

    // The record of a glyph, built on first request (filled and outlined for a filled style,
    // outlined only otherwise); null when it cannot be built, tried again next time.
    const KxOglTextGlyph* GetGlyph(int32_t glyphIndex);
    // Each glyph found emits its style's form (triangles filled, lines outlined) into sink,
    // moved along the pen (which then advances past it) and then through transform when one is
    // given; the glyphs emit for attributeBits.
    // A text that does not lay out emits nothing.
    void EmitText(const char16_t* text, const KxLAffine3f* transform, uint32_t attributeBits,
                  KxOglSimplePrimitives* sink);
    // Under a pushed matrix: rotated by angle (radians) about axis, scaled by (scale[0],
    // scale[1], 1), each glyph found renders its style's form and the next starts an advance
    // further on. A text that does not lay out draws nothing.
    void RenderText(const char16_t* text, float angle, const float axis[3], const float scale[2],
                    KxOglContext* context);
    // The same on the device: its model transform pushed, the rotation-scale matrix applied first
    // (the transform then has no uniform scale) unless it is the identity, each glyph found
    // rendering on the device and the transform pre-translated by its advance; popped at the end.
    void RenderTextOnDevice(const char16_t* text, float angle, const float axis[3], const float scale[2],
                            KxOglOGSDevice* device);
    // Frees every glyph record; true when there was one.
    bool FreeGlyphs();

    KxOglTextStyle* GetStyle() const { return m_style; }
    int32_t GetGlyphCount() const;  // records built and kept

private:
    KxOglTextStyle* m_style;                // not counted: the style owns the renderer
    KxUPtrVector<KxOglTextGlyph> m_glyphs;  // by glyph index, null where not built
    // The glyphs of the text being drawn, kept from draw to draw so that a frame allocates none.
    KxUIntVector m_layout;
};

// Places the primitives of the glyphs of a text: each position moves by the pen offset, then,
// when a transform applies, through it in double precision, and the vertices go on to the outer
// sink. Normals, colours and texture coordinates pass unchanged.
class KX_API KxOglTextSimplePrimitivesProxy : public KxOglSimplePrimitives {
public:
    explicit KxOglTextSimplePrimitivesProxy(KxOglSimplePrimitives* outer) : outer(outer) {}

    // Begin keeps the source and begins the outer run; End and EndPrimitives end it.
    void Begin(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end) override;
    void End() override;
    void TriangleByIndex(uint32_t a, uint32_t b, uint32_t c) override;
    void LineByIndex(uint32_t a, uint32_t b) override;
    void PointByIndex(uint32_t a) override;
    void SnapPointByIndex(uint32_t a) override;
    void BeginPrimitives(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end) override;
    void EndPrimitives() override;
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override;
    void Line(const KxOglVertex& a, const KxOglVertex& b) override;
    void Point(const KxOglVertex& v) override;
    void SnapPoint(const KxOglVertex& v) override;

    KxOglSimplePrimitives* outer;
    float pen[3] = {0, 0, 0};
    KxLAffine3f transform = {};
    bool transformed = false;  // whether transform applies

private:
    // The vertex placed, in the scratch record of its slot.
    const KxOglVertex& Placed(const KxOglVertex& in, int32_t slot);
    const KxOglVertex& Fetched(uint32_t index, int32_t slot);
    // v's position: position moved by the pen, then through the transform when one applies.
    void Place(const float position[3], KxOglVertex* v) const;

    KxOglVertex m_scratch[3] = {};
};

// The linear part of scale (x, y, 1) then rotation by angle (radians) about axis, in row-vector
// form; false (linear untouched) when the angle is 0 and the scale (1, 1).
KX_API bool KxOglTextRotationScale(float angle, const float axis[3], const float scale[2],
                                   KxLMatrix3f* linear);

// Makes the model-text renderers of styles. One factory is installed process-wide.
class KX_API KxOglTextRendererFactory {
public:
    KxOglTextRendererFactory() = default;
    KxOglTextRendererFactory(const KxOglTextRendererFactory&) = delete;
    KxOglTextRendererFactory& operator=(const KxOglTextRendererFactory&) = delete;

    virtual ~KxOglTextRendererFactory();
    // A new renderer for the style, owned by the caller; null when none can be made.
    virtual KxOglTextRenderer* Create(KxOglTextStyle* style) = 0;
    virtual KxOglTextStyle* GetDefaultStyle() = 0;  // the factory's, the same on every call
};

// Installs the process-wide factory (not owned); refuses (false) while one is installed and the
// argument is not null. Null uninstalls.
KX_API bool KxOglSetTextRendererFactory(KxOglTextRendererFactory* factory);
KX_API KxOglTextRendererFactory* KxOglGetTextRendererFactory();  // null when none
