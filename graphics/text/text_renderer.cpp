// Model-text renderers: the lazily built glyph records, drawing a laid-out text glyph by glyph,
// and the process-wide factory.
#include "graphics/text/text_renderer.h"

#include <GL/gl.h>

#include <cstdint>
#include <new>

#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/render_device.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/text/text_style.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "runtime/memory.h"

namespace {

// Null while no factory is installed. Destroying a factory does not clear this pointer, so whoever
// installed one must uninstall it first.
KxOglTextRendererFactory* g_text_renderer_factory = nullptr;

// Angles are kept in radians, while glRotated takes degrees.
constexpr double kTextDegreesPerRadian = 57.29577951308232;

// Null when the allocation fails. The record is value-initialised, so both geometry pointers start
// null and a half-built record can be freed by FreeTextGlyph, which must be given the same size
// and alignment.
KxOglTextGlyph* NewTextGlyph() {
    void* block = KxUMemory::Alloc(sizeof(KxOglTextGlyph), alignof(KxOglTextGlyph), 0);
    if (!block) return nullptr;
    return new (block) KxOglTextGlyph{};
}

// Null is accepted because the glyph vector has gaps. The block is freed without running a
// destructor, so the geometry has to be released by hand first.
void FreeTextGlyph(KxOglTextGlyph* glyph) {
    if (!glyph) return;
    glyph->ReleaseGeometry();
    KxUMemory::Free(glyph, sizeof(KxOglTextGlyph), alignof(KxOglTextGlyph));
}

}  // namespace

// Nulling the pointers makes a second call do nothing.
void KxOglTextGlyph::ReleaseGeometry() {
    if (filled) KxOglNode::Release(filled);
    if (outlined) KxOglNode::Release(outlined);
    filled = nullptr;
    outlined = nullptr;
}

// FreeGlyphs is not virtual and touches only this class's vector, so it still works here, after
// the derived part is gone.
KxOglTextRenderer::~KxOglTextRenderer() {
    FreeGlyphs();
}

const KxOglTextGlyph* KxOglTextRenderer::GetGlyph(int32_t glyphIndex) {
    // The vector's length is 32-bit: the last index could never be stored.
    if (glyphIndex < 0 || glyphIndex == INT32_MAX) return nullptr;
    // A kept record is returned as it is, whatever the style's mode is now.
    if (glyphIndex < m_glyphs.GetLength() && m_glyphs[glyphIndex]) return m_glyphs[glyphIndex];
    // Index 300 in an empty vector makes its length 301. The other new entries have to be null, as
    // null is what marks a glyph as not built.
    if (glyphIndex >= m_glyphs.GetLength()) m_glyphs.Resize(glyphIndex + 1);
    KxOglTextGlyph* glyph = NewTextGlyph();
    if (!glyph) return nullptr;
    // A filled style asks for both forms (1 | 2 = 3), another mode for the outline alone (2). The
    // choice is fixed in the record, so after a change from outlined to filled FreeGlyphs must run
    // before the filled forms can appear.
    const int32_t flags =
        m_style->GetMode() == KxOglTextStyle::kFilled ? kBuildFilled | kBuildOutlined : kBuildOutlined;
    // A failed record is not stored, so the entry stays null and the next request builds again.
    if (!BuildGlyph(glyphIndex, glyph, flags)) {
        FreeTextGlyph(glyph);
        return nullptr;
    }
    m_glyphs[glyphIndex] = glyph;
    return glyph;
}

void KxOglTextRenderer::EmitText(const char16_t* text, const KxLAffine3f* transform, uint32_t attributeBits,
                                 KxOglSimplePrimitives* sink) {
    // The three drawing methods share this list, so none may run inside another on the same
    // renderer: the inner call would overwrite the glyphs the outer one is walking.
    KxUIntVector& glyphs = m_layout;
    glyphs.Resize(0);
    if (!Layout(text, &glyphs)) return;
    const bool filled = m_style->GetMode() == KxOglTextStyle::kFilled;
    // The proxy lives for this one text, with its pen starting at (0, 0, 0).
    KxOglTextSimplePrimitivesProxy proxy(sink);
    proxy.attributeFlags = attributeBits;
    proxy.viewParameters = sink->viewParameters;
    if (transform) {
        proxy.transform = *transform;
        proxy.transformed = true;
    }
    for (int32_t i = 0; i < glyphs.GetLength(); ++i) {
        const KxOglTextGlyph* glyph = GetGlyph(glyphs[i]);
        // Without a record there is no advance to add, so the next glyph takes this one's place.
        if (!glyph) continue;
        KxOglGeometry* geometry = filled ? static_cast<KxOglGeometry*>(glyph->filled) : glyph->outlined;
        // A glyph that lacks this form emits nothing but still moves the pen.
        if (geometry) geometry->EmitPrimitives(&proxy);
        // The pen is in unscaled glyph units, because the proxy adds it before the transform;
        // scale and rotation therefore act on the advances as well.
        proxy.pen[0] += float(glyph->advanceX);
        proxy.pen[1] += float(glyph->advanceY);
    }
}

void KxOglTextRenderer::RenderText(const char16_t* text, float angle, const float axis[3],
                                   const float scale[2], KxOglContext* context) {
    KxUIntVector& glyphs = m_layout;
    glyphs.Resize(0);
    if (!Layout(text, &glyphs)) return;
    const bool filled = m_style->GetMode() == KxOglTextStyle::kFilled;
    // Pushed only after the layout has succeeded, so the early return above leaves the matrix
    // stack balanced.
    glPushMatrix();
    // OpenGL applies the last matrix call first: a vertex is moved by the advances, then scaled,
    // then rotated. With x scale 2 and an advance of 3, the second glyph starts 6 along the turned
    // line.
    glRotated(double(angle) * kTextDegreesPerRadian, axis[0], axis[1], axis[2]);
    glScaled(scale[0], scale[1], 1.0);
    for (int32_t i = 0; i < glyphs.GetLength(); ++i) {
        const KxOglTextGlyph* glyph = GetGlyph(glyphs[i]);
        if (!glyph) continue;
        KxOglGeometry* geometry = filled ? static_cast<KxOglGeometry*>(glyph->filled) : glyph->outlined;
        if (geometry) geometry->Render(context);
        // The steps add up in the current matrix until the pop drops them. Each is rounded to
        // float first, as the pen steps in EmitText are.
        glTranslated(double(float(glyph->advanceX)), double(float(glyph->advanceY)), 0.0);
    }
    glPopMatrix();
}

void KxOglTextRenderer::RenderTextOnDevice(const char16_t* text, float angle, const float axis[3],
                                           const float scale[2], KxOglOGSDevice* device) {
    KxUIntVector& glyphs = m_layout;
    glyphs.Resize(0);
    if (!Layout(text, &glyphs)) return;
    const bool filled = m_style->GetMode() == KxOglTextStyle::kFilled;
    device->PushTransform();
    KxLMatrix3f linear;
    // For the identity the matrix is left unset and must not be used, so the device keeps its
    // transform and its uniform scale.
    if (KxOglTextRotationScale(angle, axis, scale, &linear)) {
        KxLTransform3f::PreMultiplyLinear(&device->modelTransform, &linear, eKxLTraitsGeneralLinear);
        // Cleared for pure rotations too, since nothing here tests whether the scale is still
        // uniform.
        device->uniformScale = 0;
    }
    for (int32_t i = 0; i < glyphs.GetLength(); ++i) {
        const KxOglTextGlyph* glyph = GetGlyph(glyphs[i]);
        if (!glyph) continue;
        KxOglGeometry* geometry = filled ? static_cast<KxOglGeometry*>(glyph->filled) : glyph->outlined;
        if (geometry) geometry->RenderOnDevice(device);
        const KxLVec3f advance{float(glyph->advanceX), float(glyph->advanceY), 0.0f};
        // Applied ahead of the existing transform, so the advance is stretched and turned along
        // with the glyphs.
        KxLTransform3f::PreTranslate(&device->modelTransform, &advance);
    }
    device->PopTransform();
}

// Pointers handed out by GetGlyph are invalid after this call; the next request builds a new
// record.
bool KxOglTextRenderer::FreeGlyphs() {
    bool freed = false;
    for (int32_t i = 0; i < m_glyphs.GetLength(); ++i) {
        freed = freed || m_glyphs[i] != nullptr;
        FreeTextGlyph(m_glyphs[i]);
    }
    // Swapping with an empty vector removes the freed pointers, and the old storage goes with the
    // local.
    KxUPtrVector<KxOglTextGlyph> none;
    m_glyphs.Swap(none);
    return freed;
}

// Counts built entries and not the length: after GetGlyph(300) alone the length is 301 and the
// count 1.
int32_t KxOglTextRenderer::GetGlyphCount() const {
    int32_t count = 0;
    for (int32_t i = 0; i < m_glyphs.GetLength(); ++i) count += m_glyphs[i] ? 1 : 0;
    return count;
}

// The source is kept for the ByIndex calls that follow. The outer sink is told BeginPrimitives and
// not Begin, because it will receive finished vertices instead of indices.
void KxOglTextSimplePrimitivesProxy::Begin(uint32_t kind, KxOglVertexData* source, uint32_t first,
                                           uint32_t end) {
    vertexSource = source;
    outer->BeginPrimitives(kind, source, first, end);
}

void KxOglTextSimplePrimitivesProxy::End() {
    outer->EndPrimitives();
}

void KxOglTextSimplePrimitivesProxy::BeginPrimitives(uint32_t kind, KxOglVertexData* source, uint32_t first,
                                                     uint32_t end) {
    outer->BeginPrimitives(kind, source, first, end);
}

void KxOglTextSimplePrimitivesProxy::EndPrimitives() {
    outer->EndPrimitives();
}

// With position x = 1, pen x = 3 and an x scale of 2, the result is (1 + 3) * 2 = 8.
void KxOglTextSimplePrimitivesProxy::Place(const float position[3], KxOglVertex* v) const {
    v->position[0] = position[0] + pen[0];
    v->position[1] = position[1] + pen[1];
    v->position[2] = position[2] + pen[2];
    if (transformed) {
        const KxLVec3f p{v->position[0], v->position[1], v->position[2]};
        KxLVec3f q;
        KxLAffine3fTransformPoint(&q, &p, &transform);
        v->position[0] = float(q.x);
        v->position[1] = float(q.y);
        v->position[2] = float(q.z);
    }
}

// The reference points into m_scratch and holds until the same slot is filled again, so the
// corners of one primitive need different slots.
const KxOglVertex& KxOglTextSimplePrimitivesProxy::Placed(const KxOglVertex& in, int32_t slot) {
    KxOglVertex& out = m_scratch[slot];
    out = in;
    Place(in.position, &out);
    return out;
}

const KxOglVertex& KxOglTextSimplePrimitivesProxy::Fetched(uint32_t index, int32_t slot) {
    KxOglVertex& v = m_scratch[slot];
    // Cleared so that an attribute the source lacks does not keep the value of an earlier vertex.
    v = {};
    if (vertexSource) KxOglFetchVertex(*vertexSource, index, &v);
    // The position from the source, not read back from the record just written field by field,
    // which would wait for those stores.
    const float* source =
        vertexSource && vertexSource->positions ? vertexSource->positions + size_t(index) * 3 : nullptr;
    const float none[3] = {0, 0, 0};
    // Replaces the position the fetch wrote. Without source positions the vertex lands at the pen.
    Place(source ? source : none, &v);
    return v;
}

void KxOglTextSimplePrimitivesProxy::TriangleByIndex(uint32_t a, uint32_t b, uint32_t c) {
    // The order in which the arguments are evaluated does not matter, as each corner has its own
    // slot.
    outer->Triangle(Fetched(a, 0), Fetched(b, 1), Fetched(c, 2));
}

void KxOglTextSimplePrimitivesProxy::LineByIndex(uint32_t a, uint32_t b) {
    outer->Line(Fetched(a, 0), Fetched(b, 1));
}

void KxOglTextSimplePrimitivesProxy::PointByIndex(uint32_t a) {
    outer->Point(Fetched(a, 0));
}

void KxOglTextSimplePrimitivesProxy::SnapPointByIndex(uint32_t a) {
    outer->SnapPoint(Fetched(a, 0));
}

void KxOglTextSimplePrimitivesProxy::Triangle(const KxOglVertex& a, const KxOglVertex& b,
                                              const KxOglVertex& c) {
    outer->Triangle(Placed(a, 0), Placed(b, 1), Placed(c, 2));
}

void KxOglTextSimplePrimitivesProxy::Line(const KxOglVertex& a, const KxOglVertex& b) {
    outer->Line(Placed(a, 0), Placed(b, 1));
}

void KxOglTextSimplePrimitivesProxy::Point(const KxOglVertex& v) {
    outer->Point(Placed(v, 0));
}

void KxOglTextSimplePrimitivesProxy::SnapPoint(const KxOglVertex& v) {
    outer->SnapPoint(Placed(v, 0));
}

bool KxOglTextRotationScale(float angle, const float axis[3], const float scale[2], KxLMatrix3f* linear) {
    // An exact comparison: a full turn of 2π is not taken for the identity and still gets a
    // matrix.
    if (angle == 0 && scale[0] == 1 && scale[1] == 1) return false;
    // Row vectors: the scale's rows stretch the rotation's, so the scale applies first.
    KxLRotation rotation;
    const KxLVec3f axisVector{axis[0], axis[1], axis[2]};
    KxLRotationSetAxisAngle(&rotation, &axisVector, angle);
    KxLMatrix3fSetRotation(linear, &rotation);
    // Row 0 takes the x scale, row 1 the y scale, and row 2 stays as it is. For a quarter turn
    // about z and x scale 2, row 0 goes from (0, 1, 0) to (0, 2, 0), so (4, 0, 0) maps to (0, 8,
    // 0).
    for (int32_t k = 0; k < 3; ++k) {
        linear->m[k] *= scale[0];
        linear->m[3 + k] *= scale[1];
    }
    return true;
}

KxOglTextRendererFactory::~KxOglTextRendererFactory() = default;

bool KxOglSetTextRendererFactory(KxOglTextRendererFactory* factory) {
    // Installing the current factory again is refused too; a replacement needs a null call first.
    // Null succeeds even when nothing is installed.
    if (g_text_renderer_factory && factory) return false;
    g_text_renderer_factory = factory;
    return true;
}

KxOglTextRendererFactory* KxOglGetTextRendererFactory() {
    return g_text_renderer_factory;
}
