// Triangle strip sets: the stream form by format version, and every consumer of the triangles
// driven by the one strip decomposition.
#include "graphics/geometry/tri_strip_set.h"

#include <GL/gl.h>

#include <utility>

#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/compress.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/render_device.h"
#include "graphics/geometry/strip_streams.h"
#include "graphics/occlusion/software_depth_buffer.h"
#include "graphics/opengl/context.h"
#include "math/pick_sweep.h"
#include "runtime/component.h"
#include "storage/object_stream.h"

// Zero until Init registers the type. Zero is also the filter value that means no filter in the
// memory count.
int32_t KxOglTriStripSet::s_type = 0;

namespace {

KxUComponent g_tri_strip_component;

// The most vertices 16-bit indices address, and the most an unindexed device draw takes.
constexpr int64_t kTriStripMaxVertices = 65536;

}  // namespace

void KxOglTriStripSet::Init() {
    if (!KxUComponent::Init(&g_tri_strip_component, "KxOglTriStripSet")) return;
    // The base classes come first because the registration below passes the vertex array's type as
    // the parent. Term goes the opposite way and removes this type before it lets go of the base.
    KxOglGeometry::Init();
    KxOglNode::RegisterType(&s_type, "KxOglTriStripSet4", KxOglVertexArray::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<KxOglTriStripSet>,
                            KxOglNode::ReadAdapter);
    KxOglNode::RegisterLegacyStream(s_type, "KxOglTriStripSet", KxOglCreateLegacyGeomRef<KxOglTriStripSet>);
}

void KxOglTriStripSet::Term() {
    if (!KxUComponent::Term(&g_tri_strip_component)) return;
    KxOglNode::UnregisterType(&s_type);
    KxOglGeometry::Term();
}

bool KxOglTriStripSet::IsEqualTo(const KxOglNode* other) const {
    const auto* o = static_cast<const KxOglTriStripSet*>(other);
    // The base comparison runs first and ends the test when it fails, so the other set's strip
    // arrays are read only after it has answered true.
    return KxOglVertexArray::IsEqualTo(other) && indices.IsEqual(o->indices) &&
           stripLengths.IsEqual(o->stripLengths);
}

uint64_t KxOglTriStripSet::GetContentsMemoryUsage(KxUDict* visited, int32_t filterType,
                                                  uint32_t flags) const {
    uint64_t bytes = KxOglVertexArray::GetContentsMemoryUsage(visited, filterType, flags);
    // The base applies the filter to its own share. The two strip arrays count when there is no
    // filter, or when this class is the filter type or derives from it.
    if (filterType == 0 || KxOglNode::IsTypeDerivedFrom(s_type, filterType))
        bytes += uint64_t(indices.GetByteSize()) + uint64_t(stripLengths.GetByteSize());
    return bytes;
}

// The order is base data, lengths, then indices, and Read has to follow it step by step. From
// version 75 both arrays are 16-bit, from 20 to 74 both are widened, and below 20 only the lengths
// are written.
void KxOglTriStripSet::Write(KxUWriteStream* stream) {
    KxOglVertexArray::Write(stream);
    KxOglWriteStripLengths(stream, stripLengths);
    if (stream->schemaVersion >= kKxOglShortStripsVersion) {
        KxOglGetStreamCompressSettings(*stream).WriteShortIndices(stream, indices);
    } else if (stream->schemaVersion >= kKxOglStripIndicesVersion) {
        KxOglWriteWideIndices(stream, indices);
    }
}

void KxOglTriStripSet::Read(KxUReadStream* stream) {
    KxOglVertexArray::Read(stream);
    KxOglReadStripLengths(stream, &stripLengths);
    if (stream->dataVersion >= kKxOglShortStripsVersion) {
        KxOglGetStreamCompressSettings(*stream).ReadShortIndices(stream, &indices);
    } else if (stream->dataVersion >= kKxOglStripIndicesVersion) {
        KxOglReadWideIndices(stream, &indices);
    } else {
        // Streams this old carry no indices. Emptying the array makes the strips run in vertex
        // order and removes whatever the set held before the read.
        indices.FreeData();
    }
    // Comes last because the check compares the lengths and indices with each other and with the
    // vertices, so all of them must have been read.
    KxOglFinishReadVertexArray(stream, this, &stripLengths, &indices);
}

bool KxOglTriStripSet::HasDrawableStrips() const {
    return GetStripCount() > 0 && GetPositions() != nullptr;
}

void KxOglTriStripSet::EmitPrimitives(KxOglSimplePrimitives* sink) {
    if (!HasDrawableStrips()) return;
    KxOglVertexData data;
    // The sink's attributeFlags choose which arrays are made available, so a caller has to set
    // them before it starts the emission.
    data.FillFrom(this, sink->attributeFlags);
    sink->Begin(eKxOglTriangles, &data, 0, uint32_t(data.vertexCount));
    ForEachOwnTriangle([sink](uint32_t a, uint32_t b, uint32_t c) {
        sink->TriangleByIndex(a, b, c);
        return false;
    });
    sink->End();
}

// Counts by running the decomposition itself, so it cannot disagree with what is drawn. A strip of
// n vertices gives n - 2 triangles and one shorter than 3 gives none; lengths 6, 2 and 5 make 4 +
// 0 + 3 = 7.
uint32_t KxOglTriStripSet::GetPrimitiveCount() {
    uint32_t count = 0;
    ForEachOwnTriangle([&count](uint32_t, uint32_t, uint32_t) {
        ++count;
        return false;
    });
    return count;
}

void KxOglTriStripSet::Render(KxOglContext* context) {
    // Tested before the base class takes over, so that a pass without triangles does not even set
    // up vertex arrays.
    if (!(uint32_t(context->primitiveMask) & eKxOglTriangles) || !HasDrawableStrips()) return;
    KxOglVertexArray::Render(context);
}

// Tries three ways in turn: the buffer object through DrawStrips, client arrays with one call per
// strip, and vertex by vertex between glBegin and glEnd. A false answer from DrawStrips means
// nothing was drawn and falls through to the others.
void KxOglTriStripSet::RenderArray(KxOglContext* context, KxOglVertexData* data) {
    if (!(uint32_t(context->primitiveMask) & eKxOglTriangles) || !HasDrawableStrips()) return;
    const uint16_t* lengths = stripLengths.UShorts();
    const int32_t strips = GetStripCount();
    const uint16_t* index = IsIndexed() ? indices.UShorts() : nullptr;
    // Arrays in a buffer object are drawn with no more calls than a strip needs of the driver.
    if (context->bufferArrays && context->DrawStrips(GL_TRIANGLE_STRIP, lengths, strips, index)) return;
    // Running start of the current strip, counted in indices for an indexed set and in vertices
    // otherwise. With lengths 6 and 5 the second strip starts at 6, so p has to advance after
    // every strip, however short.
    GLint p = 0;
    if (KxOglDrawsFromClientArrays(context)) {
        for (int32_t s = 0; s < strips; ++s) {
            if (index) {
                glDrawElements(GL_TRIANGLE_STRIP, lengths[s], GL_UNSIGNED_SHORT, index + p);
            } else {
                glDrawArrays(GL_TRIANGLE_STRIP, p, lengths[s]);
            }
            p += lengths[s];
        }
        return;
    }
    for (int32_t s = 0; s < strips; ++s) {
        glBegin(GL_TRIANGLE_STRIP);
        for (GLint q = p; q < p + lengths[s]; ++q) data->EmitVertex(index ? index[q] : uint32_t(q));
        glEnd();
        p += lengths[s];
    }
}

void KxOglTriStripSet::RenderOnDevice(KxOglOGSDevice* device) {
    if (!(device->passMask & eKxOglTriangles) || !HasDrawableStrips()) return;
    const uint32_t flags = device->GetEffectiveAttributes(GetAttributeFlags());
    // The fields below are filled between PrepareDraw and Draw. An attribute missing from flags
    // stays as PrepareDraw left it.
    device->PrepareDraw();
    device->positions = GetPositions();
    if (flags & eKxOglTexCoords) device->texCoords = GetTexCoords();
    if (flags & eKxOglNormals) BindNormalsToDevice(device);
    if (flags & eKxOglColours) BindColoursToDevice(device);
    int32_t n = GetPositionCount();
    int32_t strips = GetStripCount();
    const uint16_t* lengths = stripLengths.UShorts();
    int32_t triangles = 0;
    if (n > kTriStripMaxVertices && !IsIndexed()) {
        // Unindexed strips past the device's 16-bit reach: the leading ones that fit.
        int64_t taken = 0;
        int32_t s = 0;
        // Stops at the first strip that does not fit, even if a shorter one follows, because the
        // strips must stay a leading run of the vertices. Lengths 40000 and 30000 keep only the
        // first: 40000 vertices, one strip, 39998 triangles. One length is at most 65535, so the
        // first strip fits in any case.
        for (; s < strips && taken + lengths[s] <= kTriStripMaxVertices; ++s) {
            taken += lengths[s];
            if (lengths[s] >= 3) triangles += lengths[s] - 2;
        }
        n = int32_t(taken);
        strips = s;
        device->indices = nullptr;
    } else {
        // An indexed set comes here whatever its vertex count, since its 16-bit indices cannot
        // address a vertex past 65535.
        triangles = int32_t(GetPrimitiveCount());
        device->indices = IsIndexed() ? indices.UShorts() : nullptr;
    }
    device->stripLengths = lengths;
    device->primitiveCount = triangles;
    if (device->stripsAllowed) {
        const int32_t indexCount = IsIndexed() ? indices.GetCount(KxOglElement::kUInt16) : 0;
        device->Draw(eKxOglDrawTriangleStrips, n, indexCount, strips);
        return;
    }
    // Only the strip count is passed, so the lengths and indices must already be on the device.
    // The winding step works on the resulting list and therefore follows the conversion. The list
    // is then drawn with its own index count and no strips.
    const int32_t count = device->StripsToTriangles(strips);
    device->SwapTriangleWinding();
    device->Draw(eKxOglDrawTriangleList, n, count, 0);
}

void KxOglTriStripSet::DrawOccluder(KxOglSoftwareDepthBuffer* buffer) {
    if (!buffer || !buffer->impl || !HasDrawableStrips()) return;
    KxOglSoftwareDepthBufferImpl* raster = buffer->impl;
    // The triangles below name vertices by number only, so all positions are transformed before
    // the first one is drawn.
    raster->TransformVertices(GetPositions(), GetPositionCount());
    buffer->BeginShape();
    // BeginShape decides the winding for this shape.
    const bool swap = buffer->swapWinding;
    ForEachOwnTriangle([raster, swap](uint32_t a, uint32_t b, uint32_t c) {
        if (swap) std::swap(b, c);
        raster->DrawTriangle(int32_t(a), int32_t(b), int32_t(c));
        return false;
    });
    raster->Flush();
    // Flush comes before written is read. The buffer's empty flag is only ever cleared here, so a
    // shape that wrote nothing does not undo the mark of an earlier one.
    if (raster->written) buffer->empty = false;
}

// Repeats the emission loop instead of calling EmitPrimitives, because this one has to end as soon
// as the sink raises stop. Flags of 0 leave normals, colours and texture coordinates out, as a
// pick needs positions only.
void KxOglTriStripSet::PickFrustum(KxOglPickFrustumContext* context) {
    if (!HasDrawableStrips()) return;
    KxOglPickFrustumSimplePrimitives sink(context);
    KxOglVertexData data;
    data.FillFrom(this, 0);
    sink.Begin(eKxOglTriangles, &data, 0, uint32_t(data.vertexCount));
    ForEachOwnTriangle([&sink](uint32_t a, uint32_t b, uint32_t c) {
        sink.TriangleByIndex(a, b, c);
        return sink.stop != 0;
    });
    sink.End();
}

void KxOglTriStripSet::PickSweep(KxLPickSweep* sweep) {
    if (!HasDrawableStrips()) return;
    KxOglPickSweepSimplePrimitives sink(sweep);
    EmitPrimitives(&sink);
}

bool KxOglTriStripSet::CanMergeWith(KxOglGeometry* other) {
    // The type is compared before the cast below, which is valid only for another strip set.
    if (!other || other->GetType() != s_type || !KxOglVertexArray::CanMergeWith(other)) return false;
    const auto* o = static_cast<const KxOglTriStripSet*>(other);
    if (IsIndexed() != o->IsIndexed()) return false;
    // The sum is taken in 64 bits so that it cannot overflow. Sets of 40000 and 25536 vertices
    // just fit, as the highest index becomes 65535. Plain sets have no indices to outgrow and need
    // no limit.
    return !IsIndexed() ||
           int64_t(GetPositionCount()) + int64_t(o->GetPositionCount()) <= kTriStripMaxVertices;
}

void KxOglTriStripSet::MergeFrom(KxOglGeometry* other, const float offset[3]) {
    if (!CanMergeWith(other)) return;
    auto* o = static_cast<KxOglTriStripSet*>(other);
    // Taken before the base merge, which appends the other set's vertices and so changes the
    // count. It is the number of the first vertex taken over.
    const int32_t m = GetPositionCount();
    KxOglVertexArray::MergeFrom(other, offset);
    stripLengths.Append(KxOglElement::kUInt16, o->stripLengths);
    if (!IsIndexed()) return;
    const int32_t start = indices.GetCount(KxOglElement::kUInt16);
    if (!indices.Append(KxOglElement::kUInt16, o->indices)) return;
    uint16_t* index = indices.UShorts();
    const int32_t end = indices.GetCount(KxOglElement::kUInt16);
    // Only the appended indices are shifted: with m = 100 the other set's index 3 becomes 103.
    // CanMergeWith has kept the total within 65536, so the sum fits 16 bits.
    for (int32_t i = start; i < end; ++i) index[i] = uint16_t(index[i] + m);
}

// With both arrays freed the strip count is 0 and the set is no longer indexed, so every drawing
// and picking method returns at its first test.
void KxOglTriStripSet::ReleaseSets() {
    KxOglVertexArray::ReleaseSets();
    indices.FreeData();
    stripLengths.FreeData();
}
