// Point sets: every vertex a point or, with the snap flag, a snap point.
#include "graphics/geometry/point_set.h"

#include <GL/gl.h>

#include "graphics/geometry/render_device.h"
#include "graphics/geometry/strip_streams.h"
#include "graphics/opengl/context.h"
#include "runtime/component.h"
#include "storage/object_stream.h"

int32_t KxOglPointSet::s_type = 0;

namespace {

KxUComponent g_point_set_component;

// The first format version that stores the snap flag.
constexpr int32_t kPointSetSnapVersion = 14;

}  // namespace

// The geometry layer comes up first and the type is registered on top of it, since registration
// reads the parent's type number. Term undoes this in reverse. Both stop at once when the
// component reports that there is nothing to do.
void KxOglPointSet::Init() {
    if (!KxUComponent::Init(&g_point_set_component, "KxOglPointSet")) return;
    KxOglGeometry::Init();
    KxOglNode::RegisterType(&s_type, "KxOglPointSet4", KxOglVertexArray::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<KxOglPointSet>, KxOglNode::ReadAdapter);
    // The type answers to two stream names. This one has its own creator, which goes through a
    // geometry reference.
    KxOglNode::RegisterLegacyStream(s_type, "KxOglPointSet", KxOglCreateLegacyGeomRef<KxOglPointSet>);
}

void KxOglPointSet::Term() {
    if (!KxUComponent::Term(&g_point_set_component)) return;
    KxOglNode::UnregisterType(&s_type);
    KxOglGeometry::Term();
}

// The cast runs after the base comparison has succeeded, so that comparison must reject nodes of
// other types.
bool KxOglPointSet::IsEqualTo(const KxOglNode* other) const {
    return KxOglVertexArray::IsEqualTo(other) && snap == static_cast<const KxOglPointSet*>(other)->snap;
}

void KxOglPointSet::Write(KxUWriteStream* stream) {
    KxOglVertexArray::Write(stream);
    // Read must use the same version test, or the words after the flag would be read out of step.
    if (stream->schemaVersion >= kPointSetSnapVersion) stream->WriteBoolWord(snap);
}

void KxOglPointSet::Read(KxUReadStream* stream) {
    KxOglVertexArray::Read(stream);
    // Older data has no flag and gives ordinary points. Any non-zero word becomes 1, so flags can
    // be compared directly in IsEqualTo and CanMergeWith.
    snap = stream->dataVersion >= kPointSetSnapVersion ? (stream->ReadBoolWord() ? 1u : 0u) : 0u;
    KxOglFinishReadVertexArray(stream, this, nullptr, nullptr);
}

void KxOglPointSet::EmitPrimitives(KxOglSimplePrimitives* sink) {
    // An empty set leaves before Begin, so the sink sees no empty batch.
    if (GetPositionCount() == 0) return;
    KxOglVertexData data;
    InitArray(&data, sink->attributeFlags);
    sink->Begin(GetPrimitiveBits(), &data, 0, uint32_t(data.vertexCount));
    for (uint32_t i = 0; i < uint32_t(data.vertexCount); ++i) {
        if (snap) {
            sink->SnapPointByIndex(i);
        } else {
            sink->PointByIndex(i);
        }
    }
    sink->End();
}

void KxOglPointSet::Render(KxOglContext* context) {
    if (!(uint32_t(context->primitiveMask) & GetPrimitiveBits()) || GetPositionCount() == 0) return;
    // Before the draw, which a display list may take: the size is state, not a draw call.
    context->SetPointSize(snap ? context->snapPointSize : context->pointSize);
    KxOglVertexArray::Render(context);
}

// Repeats the mask test and the point size so that it does not depend on Render having run first.
// The size has to be set before glBegin, because OpenGL does not allow that change between glBegin
// and glEnd.
void KxOglPointSet::RenderArray(KxOglContext* context, KxOglVertexData* data) {
    if (!(uint32_t(context->primitiveMask) & GetPrimitiveBits()) || GetPositionCount() == 0) return;
    context->SetPointSize(snap ? context->snapPointSize : context->pointSize);
    const GLsizei n = GetPositionCount();
    if (KxOglDrawsFromClientArrays(context)) {
        glDrawArrays(GL_POINTS, 0, n);
        return;
    }
    glBegin(GL_POINTS);
    for (GLsizei i = 0; i < n; ++i) data->EmitVertex(uint32_t(i));
    glEnd();
}

void KxOglPointSet::RenderOnDevice(KxOglOGSDevice* device) {
    if (!(device->passMask & GetPrimitiveBits()) || GetPositionCount() == 0) return;
    device->SetPointSize(snap ? device->snapPointSize : device->pointSize);
    // The device can narrow the set's attributes, and only those left are bound.
    const uint32_t flags = device->GetEffectiveAttributes(GetAttributeFlags());
    device->PrepareDraw();
    device->positions = GetPositions();
    if (flags & eKxOglNormals) BindNormalsToDevice(device);
    if (flags & eKxOglColours) BindColoursToDevice(device);
    device->primitiveCount = int32_t(GetPrimitiveCount());
    device->Draw(eKxOglDrawPoints, GetPositionCount(), 0, 0);
}

void KxOglPointSet::PickFrustum(KxOglPickFrustumContext* context) {
    if (GetPositionCount() == 0) return;
    KxOglPickFrustumSimplePrimitives sink(context);
    KxOglVertexData data;
    // Picking asks for no extra attributes. Snap points are tested here as ordinary points.
    data.FillFrom(this, 0);
    sink.Begin(GetPrimitiveBits(), &data, 0, uint32_t(data.vertexCount));
    // Stops as soon as the sink has its answer; End still runs, so Begin is matched.
    for (uint32_t i = 0; i < uint32_t(data.vertexCount) && !sink.stop; ++i) sink.PointByIndex(i);
    sink.End();
}

// A merged set has one flag for all its points, so sets with different flags stay apart. Null and
// type are tested before the cast.
bool KxOglPointSet::CanMergeWith(KxOglGeometry* other) {
    return other && other->GetType() == s_type && static_cast<KxOglPointSet*>(other)->snap == snap &&
           KxOglVertexArray::CanMergeWith(other);
}
