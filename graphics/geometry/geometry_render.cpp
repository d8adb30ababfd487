// Drawing renderable geometry with an OpenGL context: the sink each draw uses, the vertex data's
// client arrays and immediate-mode vertices, and the vertex array's own draw that locks its
// arrays once for the whole emission.
#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "graphics/geometry/compiled_geometry.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/sinks.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/render_sinks.h"

namespace {

// The colour material mode Render asks for when the geometry has colours; without colours it
// passes 0.
constexpr uint32_t kAmbientAndDiffuse = 5634;
// The context's feature bit that lets geometry draw from client arrays.
constexpr int32_t kClientArrays = 2;

}  // namespace

// BindForRender, UnbindForRender and the choice of sink all ask this, so the arrays that are set
// and the sink that draws from them agree within one draw.
bool KxOglDrawsFromClientArrays(const KxOglContext* context) {
    return (context->featureBits & kClientArrays) != 0;
}

namespace {

// Units are walked from last to first, so the client active unit ends at 0, where later
// single-unit pointer calls expect it.
void DisableClientArrays(KxOglContext* context, int32_t texUnits) {
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    for (int32_t u = texUnits - 1; u >= 0; --u) {
        if (texUnits > 1) context->ClientActiveTexture(u);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The smaller of the two counts, so a loop over the result can index texUnits without passing its
// end, however many units the context reports.
int32_t ClientTexUnits(KxOglContext* context) {
    const int32_t units = context->GetTextureUnits();
    return units < KxOglVertexData::kTexUnits ? units : KxOglVertexData::kTexUnits;
}

}  // namespace

void KxOglVertexData::SetClientArrays(KxOglContext* context) const {
    // GL reads a pointer as an offset while an array buffer is bound, and the pointers below are
    // plain memory addresses, so the buffer arrays are ended first.
    context->EndBufferArrays();
    // One colour form is used, with float RGB first, then float RGBA, then bytes. An array the
    // record lacks is disabled, or GL would go on reading through the pointer of an earlier draw.
    if (rgbColours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, rgbColours);
    } else if (rgbaColours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, rgbaColours);
    } else if (byteColours) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, byteColours);
    } else {
        glDisableClientState(GL_COLOR_ARRAY);
    }
    if (floatNormals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, floatNormals);
    } else if (shortNormals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_SHORT, 0, shortNormals);
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    const int32_t units = ClientTexUnits(context);
    for (int32_t u = 0; u < units; ++u) {
        if (units > 1) context->ClientActiveTexture(u);
        if (texUnits[u].coords) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(texUnits[u].components, GL_FLOAT, 0, texUnits[u].coords);
        } else {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    // Later pointer calls of unit 0 must not land on the last unit.
    if (units > 1) context->ClientActiveTexture(0);
    if (positions) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, positions);
    } else {
        glDisableClientState(GL_VERTEX_ARRAY);
    }
}

// The immediate-mode counterpart of SetClientArrays, with the same precedence of forms, but it
// sends texture coordinates of unit 0 only.
void KxOglVertexData::EmitVertex(uint32_t index) const {
    const size_t i = index;
    if (const float* t = texUnits[0].coords) {
        const int32_t n = texUnits[0].components;
        // Coordinates are tightly packed: index 5 with two components starts at float 10.
        const float* c = t + i * size_t(n);
        if (n == 1) glTexCoord1fv(c);
        if (n == 2) glTexCoord2fv(c);
        if (n == 3) glTexCoord3fv(c);
        if (n == 4) glTexCoord4fv(c);
    }
    if (rgbColours) {
        glColor3fv(rgbColours + i * 3);
    } else if (rgbaColours) {
        glColor4fv(rgbaColours + i * 4);
    } else if (byteColours) {
        glColor4ubv(byteColours + i * 4);
    }
    if (floatNormals) {
        glNormal3fv(floatNormals + i * 3);
    } else if (shortNormals) {
        glNormal3sv(shortNormals + i * 3);
    }
    // The position goes last because glVertex issues the vertex with whatever colour, normal and
    // texture coordinate are current at that moment.
    if (positions) glVertex3fv(positions + i * 3);
}

// The result is the set of attributes the context grants for this draw, which the bind methods
// then use to mask the record.
uint32_t KxOglVertexData::ApplyAppearance(KxOglContext* context) const {
    return uint32_t(context->ApplyAppearanceFeatures(int32_t(attributeFlags), int32_t(colourMaterialMode)));
}

void KxOglVertexData::BindForRender(KxOglContext* context) {
    BindForRender(context, ApplyAppearance(context));
}

void KxOglVertexData::BindForRender(KxOglContext* context, uint32_t flags) {
    // Masking comes before the pointers are set, so SetClientArrays sees the record as the mask
    // leaves it; m_saved keeps what UnbindForRender needs to restore it.
    Mask(flags, &m_saved);
    // Set even when no client arrays are used, since the mask has to be undone in either case.
    m_bound = true;
    if (KxOglDrawsFromClientArrays(context)) {
        SetClientArrays(context);
        context->LockArrays(0, vertexCount);
    }
}

namespace {

// Where each array of a record sits in a buffer that holds them all; all 0 for a record whose
// arrays would pass a buffer's 32-bit size.
struct BufferLayout {
    // The members are byte offsets from the start of the record's data. An absent array gets the
    // offset at which the next one begins, which is harmless because its pointer is null and
    // nobody reads through it.
    uint32_t positions = 0;
    uint32_t normals = 0;
    uint32_t colours = 0;
    uint32_t texUnits[KxOglVertexData::kTexUnits] = {};
    uint32_t bytes = 0;
};

// The running total is 64-bit and compared with this at the end, so offsets cut to 32 bits on the
// way are discarded whenever they could have wrapped.
constexpr uint64_t kMaxBufferBytes = uint64_t(1) << 31;

// Places the arrays one after another. Five vertices with positions, short normals and byte
// colours give positions at 0, normals at 60, colours at 92 and 112 bytes in total.
BufferLayout LayoutOf(const KxOglVertexData& d) {
    BufferLayout layout;
    const uint64_t n = d.vertexCount > 0 ? uint64_t(d.vertexCount) : 0;
    uint64_t at = 0;
    auto place = [&](const void* array, uint64_t elementBytes) {
        const uint64_t here = at;
        // Sizes round up to a multiple of 4 so that the next array starts aligned: five short
        // normals take 30 bytes and advance by 32.
        if (array) at += (n * elementBytes + 3) & ~uint64_t(3);
        return uint32_t(here);
    };
    layout.positions = place(d.positions, 12);
    layout.normals = d.floatNormals ? place(d.floatNormals, 12) : place(d.shortNormals, 6);
    layout.colours = d.rgbColours    ? place(d.rgbColours, 12)
                     : d.rgbaColours ? place(d.rgbaColours, 16)
                                     : place(d.byteColours, 4);
    for (int32_t u = 0; u < KxOglVertexData::kTexUnits; ++u)
        layout.texUnits[u] = place(d.texUnits[u].coords, 4 * uint64_t(std::max(d.texUnits[u].components, 0)));
    if (at >= kMaxBufferBytes) return {};
    layout.bytes = uint32_t(at);
    return layout;
}

void CopyArray(uint8_t* out, uint32_t at, const void* array, size_t bytes) {
    if (array) std::memcpy(out + at, array, bytes);
}

}  // namespace

// 0 means that there is nothing to store or that the arrays are too large for one buffer.
uint32_t KxOglVertexData::GetBufferBytes() const {
    return LayoutOf(*this).bytes;
}

// The caller provides at least GetBufferBytes() bytes, and the record must be unchanged since that
// call because the layout is worked out again here. Padding bytes between arrays are not written.
void KxOglVertexData::CopyToBuffer(uint8_t* out) const {
    const BufferLayout layout = LayoutOf(*this);
    if (layout.bytes == 0) return;
    const size_t n = size_t(vertexCount);
    CopyArray(out, layout.positions, positions, 12 * n);
    CopyArray(out, layout.normals, floatNormals ? static_cast<const void*>(floatNormals) : shortNormals,
              (floatNormals ? 12 : 6) * n);
    const void* colours = rgbColours    ? static_cast<const void*>(rgbColours)
                          : rgbaColours ? static_cast<const void*>(rgbaColours)
                                        : static_cast<const void*>(byteColours);
    CopyArray(out, layout.colours, colours, (rgbColours ? 12 : rgbaColours ? 16 : 4) * n);
    for (int32_t u = 0; u < kTexUnits; ++u)
        CopyArray(out, layout.texUnits[u], texUnits[u].coords,
                  4 * size_t(std::max(texUnits[u].components, 0)) * n);
}

void KxOglVertexData::BindFromBuffer(KxOglContext* context, uint32_t flags, uint32_t buffer,
                                     uint32_t offset) {
    // The layout has to be taken before Mask: the buffer was filled from the whole record. With
    // the five vertices above and normals masked out, colours still lie at 92, whereas a layout
    // taken afterwards would say 60.
    const BufferLayout layout = LayoutOf(*this);
    Mask(flags, &m_saved);
    m_bound = true;
    // Tells UnbindForRender to leave the arrays enabled, so that the next draw from a buffer can
    // reuse them.
    m_fromBuffer = true;
    const void* colours = rgbColours    ? static_cast<const void*>(rgbColours)
                          : rgbaColours ? static_cast<const void*>(rgbaColours)
                                        : static_cast<const void*>(byteColours);
    const int32_t units = ClientTexUnits(context);
    // Describes the client state this draw needs, one bit for each enabled array. It is compared
    // with what the context recorded at the last buffer draw.
    uint32_t now = eKxOglBufferArraysSet;
    if (colours) now |= eKxOglBufferColours;
    if (floatNormals || shortNormals) now |= eKxOglBufferNormals;
    for (int32_t u = 0; u < units; ++u)
        if (texUnits[u].coords) now |= eKxOglBufferTexUnit0 << u;
    if (positions) now |= eKxOglBufferPositions;
    const bool known = (context->bufferArrays & eKxOglBufferArraysSet) != 0;
    // The same copy as the last draw from a buffer (an instance of the same geometry): as it is.
    if (known && context->arrayBuffer == buffer && context->bufferArraysOffset == offset &&
        context->bufferArrays == now) {
        // The lock is still needed here, since each UnbindForRender releases it.
        context->LockArrays(0, vertexCount);
        return;
    }
    // The buffer must be bound before the pointer calls, because GL ties each pointer to the
    // buffer bound when it is set.
    if (!known || context->arrayBuffer != buffer) {
        context->BindBuffer(GL_ARRAY_BUFFER_ARB, buffer);
        context->arrayBuffer = buffer;
    }
    // Arrays as another draw left them are all set; after a draw from this buffer only what differs.
    const uint32_t was = context->bufferArrays;
    // Switches an array only when its bit differs between the two draws, or when the earlier state
    // is unknown.
    auto state = [was, now](uint32_t bit, GLenum array) {
        const bool on = (now & bit) != 0;
        if ((was & eKxOglBufferArraysSet) && ((was & bit) != 0) == on) return;
        if (on) {
            glEnableClientState(array);
        } else {
            glDisableClientState(array);
        }
    };
    // With a buffer bound, GL takes the pointer argument as a byte offset, here the record's start
    // in the buffer plus the array's place.
    auto at = [offset](uint32_t place) { return reinterpret_cast<const void*>(uintptr_t(offset + place)); };
    state(eKxOglBufferColours, GL_COLOR_ARRAY);
    if (rgbColours) glColorPointer(3, GL_FLOAT, 0, at(layout.colours));
    if (rgbaColours) glColorPointer(4, GL_FLOAT, 0, at(layout.colours));
    if (byteColours) glColorPointer(4, GL_UNSIGNED_BYTE, 0, at(layout.colours));
    state(eKxOglBufferNormals, GL_NORMAL_ARRAY);
    if (floatNormals) glNormalPointer(GL_FLOAT, 0, at(layout.normals));
    if (shortNormals) glNormalPointer(GL_SHORT, 0, at(layout.normals));
    for (int32_t u = 0; u < units; ++u) {
        // The unit is selected even if its enable state stays the same, since the coordinate
        // pointer belongs to the selected unit too.
        if (units > 1) context->ClientActiveTexture(u);
        state(eKxOglBufferTexUnit0 << u, GL_TEXTURE_COORD_ARRAY);
        if (texUnits[u].coords)
            glTexCoordPointer(texUnits[u].components, GL_FLOAT, 0, at(layout.texUnits[u]));
    }
    if (units > 1) context->ClientActiveTexture(0);
    state(eKxOglBufferPositions, GL_VERTEX_ARRAY);
    if (positions) glVertexPointer(3, GL_FLOAT, 0, at(layout.positions));
    // Recorded for the next call to compare against; the lambda above works on the copy taken
    // earlier.
    context->bufferArrays = now;
    context->bufferArraysOffset = offset;
    context->LockArrays(0, vertexCount);
}

void KxOglVertexData::UnbindForRender(KxOglContext* context) {
    // Without a bind there is nothing to undo, so a second call does nothing.
    if (!m_bound) return;
    if (m_fromBuffer) {
        context->UnlockArrays();
    } else if (KxOglDrawsFromClientArrays(context)) {
        DisableClientArrays(context, ClientTexUnits(context));
        context->UnlockArrays();
    }
    Restore(m_saved);
    m_bound = false;
    m_fromBuffer = false;
}

void KxOglGeometry::Render(KxOglContext* context) {
    const uint32_t kinds = GetPrimitiveBits();
    // A geometry with no primitive kind in the current pass leaves before it touches any state.
    if (!(uint32_t(context->primitiveMask) & kinds)) return;
    if (kinds & eKxOglPoints) {
        context->SetPointSize(context->pointSize);
    } else if (kinds & eKxOglSnapPoints) {
        context->SetPointSize(context->snapPointSize);
    }
    const uint32_t wanted = GetAttributeFlags();
    const uint32_t flags = uint32_t(context->ApplyAppearanceFeatures(
        int32_t(wanted), (wanted & eKxOglColours) ? int32_t(kAmbientAndDiffuse) : 0));
    // The compiled draw gets the granted flags, so they are settled first. If it replayed, the
    // geometry is already drawn; otherwise the object stays alive until the emission below ends.
    const KxOglCompiledDraw compiled(this, context, flags);
    if (compiled.Replayed()) return;
    const KxOglViewParameters* view = static_cast<const KxOglViewParameters*>(context->levelOfDetail);
    if (KxOglDrawsFromClientArrays(context)) {
        KxOglRenderIndexedSimplePrimitives sink(context);
        sink.attributeFlags = flags;
        sink.viewParameters = view;
        EmitPrimitives(&sink);
    } else {
        KxOglRenderSimplePrimitives sink(context);
        sink.attributeFlags = flags;
        sink.viewParameters = view;
        EmitPrimitives(&sink);
    }
}

// Expects the caller to have applied the appearance and bound the data. The sink's flags come from
// the record, and the sink takes its vertices from it as well.
void KxOglGeometry::RenderArray(KxOglContext* context, KxOglVertexData* data) {
    if (!(uint32_t(context->primitiveMask) & GetPrimitiveBits())) return;
    const KxOglViewParameters* view = static_cast<const KxOglViewParameters*>(context->levelOfDetail);
    if (KxOglDrawsFromClientArrays(context)) {
        KxOglRenderArrayIndexedSimplePrimitives sink(context);
        sink.attributeFlags = data->attributeFlags;
        sink.viewParameters = view;
        sink.vertexSource = data;
        EmitPrimitives(&sink);
    } else {
        KxOglRenderArraySimplePrimitives sink(context);
        sink.attributeFlags = data->attributeFlags;
        sink.viewParameters = view;
        sink.vertexSource = data;
        EmitPrimitives(&sink);
    }
}

void KxOglVertexArray::Render(KxOglContext* context) {
    KxOglVertexData data;
    data.FillFrom(this, eKxOglNormals | eKxOglColours | eKxOglTexCoords);
    const uint32_t flags = data.ApplyAppearance(context);
    const KxOglCompiledDraw compiled(this, context, flags, &data);
    if (compiled.Replayed()) return;
    // The flags already granted are passed on, so the appearance is not applied a second time.
    data.BindForRender(context, flags);
    RenderArray(context, &data);
    data.UnbindForRender(context);
}
