// Drawing renderable geometry with an OpenGL context: the sink each draw uses, the vertex data's
// client arrays and immediate-mode vertices, and the vertex array's own draw that locks its
// arrays once for the whole emission.
#include <GL/gl.h>

#include "graphics/geometry/geometry.h"
#include "graphics/geometry/sinks.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/render_sinks.h"

namespace {

constexpr uint32_t kAmbientAndDiffuse = 5634;
// The context's feature bit that lets geometry draw from client arrays.
constexpr int32_t kClientArrays = 2;

}  // namespace

bool KxOglDrawsFromClientArrays(const KxOglContext* context) {
    return (context->featureBits & kClientArrays) != 0;
}

namespace {

void DisableClientArrays(KxOglContext* context, int32_t texUnits) {
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    for (int32_t u = texUnits - 1; u >= 0; --u) {
        if (texUnits > 1) context->ClientActiveTexture(u);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

int32_t ClientTexUnits(KxOglContext* context) {
    const int32_t units = context->GetTextureUnits();
    return units < KxOglVertexData::kTexUnits ? units : KxOglVertexData::kTexUnits;
}

}  // namespace

void KxOglVertexData::SetClientArrays(KxOglContext* context) const {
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

void KxOglVertexData::EmitVertex(uint32_t index) const {
    const size_t i = index;
    if (const float* t = texUnits[0].coords) {
        const int32_t n = texUnits[0].components;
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
    if (positions) glVertex3fv(positions + i * 3);
}

void KxOglVertexData::BindForRender(KxOglContext* context) {
    const uint32_t flags =
        uint32_t(context->ApplyAppearanceFeatures(int32_t(attributeFlags), int32_t(colourMaterialMode)));
    Mask(flags, &m_saved);
    m_bound = true;
    if (KxOglDrawsFromClientArrays(context)) {
        SetClientArrays(context);
        context->LockArrays(0, vertexCount);
    }
}

void KxOglVertexData::UnbindForRender(KxOglContext* context) {
    if (!m_bound) return;
    if (KxOglDrawsFromClientArrays(context)) {
        DisableClientArrays(context, ClientTexUnits(context));
        context->UnlockArrays();
    }
    Restore(m_saved);
    m_bound = false;
}

void KxOglGeometry::Render(KxOglContext* context) {
    const uint32_t kinds = GetPrimitiveBits();
    if (!(uint32_t(context->primitiveMask) & kinds)) return;
    if (kinds & eKxOglPoints) {
        context->SetPointSize(context->pointSize);
    } else if (kinds & eKxOglSnapPoints) {
        context->SetPointSize(context->snapPointSize);
    }
    const uint32_t wanted = GetAttributeFlags();
    const uint32_t flags = uint32_t(context->ApplyAppearanceFeatures(
        int32_t(wanted), (wanted & eKxOglColours) ? int32_t(kAmbientAndDiffuse) : 0));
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
    data.BindForRender(context);
    RenderArray(context, &data);
    data.UnbindForRender(context);
}
