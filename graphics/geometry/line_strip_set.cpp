// Line strip sets: polylines through the vertices in order, stored with their lengths.
#include "graphics/geometry/line_strip_set.h"

#include <GL/gl.h>

#include "graphics/geometry/render_device.h"
#include "graphics/geometry/strip_streams.h"
#include "graphics/opengl/context.h"
#include "runtime/component.h"
#include "storage/object_stream.h"

// Zero until RegisterType assigns an id. The value is kept after Term, so a later registration can
// take the same slot while the table still exists.
int32_t KxOglLineStripSet::s_type = 0;

namespace {

KxUComponent g_line_strip_component;

}  // namespace

void KxOglLineStripSet::Init() {
    if (!KxUComponent::Init(&g_line_strip_component, "KxOglLineStripSet")) return;
    // The parent comes first because RegisterType looks up the parent's record at once and stores
    // what it finds.
    KxOglGeometry::Init();
    KxOglNode::RegisterType(&s_type, "KxOglLineStripSet4", KxOglVertexArray::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<KxOglLineStripSet>,
                            KxOglNode::ReadAdapter);
    // The legacy name is attached to the record just made for s_type, so this must follow
    // RegisterType; without a record the call does nothing.
    KxOglNode::RegisterLegacyStream(s_type, "KxOglLineStripSet", KxOglCreateLegacyGeomRef<KxOglLineStripSet>);
}

void KxOglLineStripSet::Term() {
    if (!KxUComponent::Term(&g_line_strip_component)) return;
    // Undone in the reverse order of Init, so this type goes before its parent.
    KxOglNode::UnregisterType(&s_type);
    KxOglGeometry::Term();
}

bool KxOglLineStripSet::IsEqualTo(const KxOglNode* other) const {
    // The cast relies on both nodes having the same type, which KxOglNode::IsEqual checks before
    // it calls this.
    return KxOglVertexArray::IsEqualTo(other) &&
           stripLengths.IsEqual(static_cast<const KxOglLineStripSet*>(other)->stripLengths);
}

uint64_t KxOglLineStripSet::GetContentsMemoryUsage(KxUDict* visited, int32_t filterType,
                                                   uint32_t flags) const {
    uint64_t bytes = KxOglVertexArray::GetContentsMemoryUsage(visited, filterType, flags);
    // A filter of 0 counts everything; otherwise the lengths count only if this type is, or
    // derives from, the filter type.
    if (filterType == 0 || KxOglNode::IsTypeDerivedFrom(s_type, filterType))
        bytes += uint64_t(stripLengths.GetByteSize());
    return bytes;
}

void KxOglLineStripSet::Write(KxUWriteStream* stream) {
    KxOglVertexArray::Write(stream);
    // The lengths follow the vertex array data, and Read must take them in the same order.
    KxOglWriteStripLengths(stream, stripLengths);
}

void KxOglLineStripSet::Read(KxUReadStream* stream) {
    KxOglVertexArray::Read(stream);
    KxOglReadStripLengths(stream, &stripLengths);
    // Comes last because it works on the vertex data and the lengths together, so both must
    // already be in the set.
    KxOglFinishReadVertexArray(stream, this, &stripLengths, nullptr);
}

// True does not promise a segment: a set whose only length is 1 passes and then emits nothing.
bool KxOglLineStripSet::HasDrawableLines() const {
    return GetStripCount() > 0 && GetPositions() != nullptr;
}

void KxOglLineStripSet::EmitPrimitives(KxOglSimplePrimitives* sink) {
    if (!HasDrawableLines()) return;
    KxOglVertexData data;
    data.FillFrom(this, sink->attributeFlags);
    sink->Begin(eKxOglLines, &data, 0, uint32_t(data.vertexCount));
    // A false answer keeps the walk going, so the sink gets every segment.
    ForEachSegment([sink](uint32_t a, uint32_t b) {
        sink->LineByIndex(a, b);
        return false;
    });
    sink->End();
}

uint32_t KxOglLineStripSet::GetPrimitiveCount() {
    uint32_t count = 0;
    // Counts by the same walk that emits, so lengths {2, 3} give 3. Positions are not consulted:
    // lengths without coordinates still count.
    ForEachSegment([&count](uint32_t, uint32_t) {
        ++count;
        return false;
    });
    return count;
}

void KxOglLineStripSet::Render(KxOglContext* context) {
    if (!(uint32_t(context->primitiveMask) & eKxOglLines) || !HasDrawableLines()) return;
    KxOglVertexArray::Render(context);
}

void KxOglLineStripSet::RenderArray(KxOglContext* context, KxOglVertexData* data) {
    if (!(uint32_t(context->primitiveMask) & eKxOglLines) || !HasDrawableLines()) return;
    const uint16_t* lengths = stripLengths.UShorts();
    // Tried first when arrays live in buffers; if it declines, the loop below draws the polylines
    // one by one.
    if (context->bufferArrays && context->DrawStrips(GL_LINE_STRIP, lengths, GetStripCount(), nullptr))
        return;
    const bool client = KxOglDrawsFromClientArrays(context);
    // First vertex of the current polyline. Lengths {2, 3} draw from 0 for 2 vertices, then from 2
    // for 3.
    GLint p = 0;
    for (int32_t s = 0; s < GetStripCount(); ++s) {
        if (client) {
            glDrawArrays(GL_LINE_STRIP, p, lengths[s]);
        } else {
            glBegin(GL_LINE_STRIP);
            // Without client arrays each vertex is sent singly through data, over the same range p
            // to p + length - 1.
            for (GLint q = p; q < p + lengths[s]; ++q) data->EmitVertex(uint32_t(q));
            glEnd();
        }
        p += lengths[s];
    }
}

void KxOglLineStripSet::RenderOnDevice(KxOglOGSDevice* device) {
    if (!(device->passMask & eKxOglLines) || !HasDrawableLines()) return;
    const uint32_t flags = device->GetEffectiveAttributes(GetAttributeFlags());
    device->PrepareDraw();
    device->positions = GetPositions();
    // Normals and colours are bound only when the effective attributes include them; texture
    // coordinates are not bound here at all.
    if (flags & eKxOglNormals) BindNormalsToDevice(device);
    if (flags & eKxOglColours) BindColoursToDevice(device);
    // The device is told the number of segments, while the draw call gets the number of polylines.
    device->primitiveCount = int32_t(GetPrimitiveCount());
    device->stripLengths = stripLengths.UShorts();
    device->Draw(eKxOglDrawLineStrips, GetPositionCount(), 0, GetStripCount());
}

void KxOglLineStripSet::PickFrustum(KxOglPickFrustumContext* context) {
    if (!HasDrawableLines()) return;
    KxOglPickFrustumSimplePrimitives sink(context);
    KxOglVertexData data;
    // No attributes are requested, since the pick needs positions alone.
    data.FillFrom(this, 0);
    sink.Begin(eKxOglLines, &data, 0, uint32_t(data.vertexCount));
    ForEachSegment([&sink](uint32_t a, uint32_t b) {
        sink.LineByIndex(a, b);
        // Once the sink asks to stop, the remaining segments are skipped, but End still runs.
        return sink.stop != 0;
    });
    sink.End();
}

bool KxOglLineStripSet::CanMergeWith(KxOglGeometry* other) {
    // Only polylines join polylines: the lengths must describe every merged vertex.
    return other && other->GetType() == s_type && KxOglVertexArray::CanMergeWith(other);
}

void KxOglLineStripSet::MergeFrom(KxOglGeometry* other, const float offset[3]) {
    // A refused merge leaves this set untouched.
    if (!CanMergeWith(other)) return;
    KxOglVertexArray::MergeFrom(other, offset);
    // The other's vertices were appended after this set's, so its lengths must be appended in the
    // same order. CanMergeWith has already established the type the cast needs.
    stripLengths.Append(KxOglElement::kUInt16, static_cast<KxOglLineStripSet*>(other)->stripLengths);
}

void KxOglLineStripSet::ReleaseSets() {
    KxOglVertexArray::ReleaseSets();
    // Lengths left behind would describe vertices that are gone.
    stripLengths.FreeData();
}
