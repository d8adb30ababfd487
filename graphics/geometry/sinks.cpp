// The sink interface's default bodies and the generic sinks. The by-index defaults fetch whole
// records, so by-record sinks work with indexed geometry; sinks that only need positions read them
// straight from the vertex source.
#include "graphics/geometry/sinks.h"

#include "graphics/geometry/array.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/render_device.h"
#include "math/pick_sweep.h"

namespace {

KxLVec3f ToDoubles(const float* p) {
    return {p[0], p[1], p[2]};
}

// The index is widened before the multiplication, so with a 64-bit size_t index 1,500,000,000
// gives offset 4,500,000,000 and does not wrap at 32 bits. The source must have positions.
const float* PositionOf(const KxOglVertexData& source, uint32_t index) {
    return source.positions + size_t(index) * 3;
}

}  // namespace

// The index is not compared with the vertex count, so the caller has to keep it in range.
void KxOglFetchVertex(const KxOglVertexData& source, uint32_t index, KxOglVertex* out) {
    const size_t i = index;
    if (source.positions) {
        const float* p = source.positions + i * 3;
        out->position[0] = p[0];
        out->position[1] = p[1];
        out->position[2] = p[2];
    }
    if (const float* t = source.texUnits[0].coords) {
        out->texCoord[0] = t[i * 2];
        out->texCoord[1] = t[i * 2 + 1];
    }
    if (source.floatNormals) {
        const float* n = source.floatNormals + i * 3;
        out->normal[0] = n[0];
        out->normal[1] = n[1];
        out->normal[2] = n[2];
    } else if (source.shortNormals) {
        const int16_t* n = source.shortNormals + i * 3;
        // Maps 32767 to 1 and 0 to 0. The vector is not brought back to unit length afterwards.
        out->normal[0] = n[0] / 32767.0f;
        out->normal[1] = n[1] / 32767.0f;
        out->normal[2] = n[2] / 32767.0f;
    }
    if (source.rgbColours) {
        const float* c = source.rgbColours + i * 3;
        out->colour[0] = c[0];
        out->colour[1] = c[1];
        out->colour[2] = c[2];
        out->colour[3] = 1.0f;
    } else if (source.byteColours) {
        const uint8_t* c = source.byteColours + i * 4;
        // Byte 255 becomes 1 and byte 51 becomes 0.2; alpha is scaled like the other channels.
        for (int k = 0; k < 4; ++k) out->colour[k] = c[k] / 255.0f;
    } else if (source.rgbaColours) {
        const float* c = source.rgbaColours + i * 4;
        for (int k = 0; k < 4; ++k) out->colour[k] = c[k];
    }
}

void KxOglSimplePrimitives::Begin(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end) {
    // Stored before the hook runs, because the by-index defaults dereference it. A sink that
    // overrides Begin has to store the source itself if it relies on them.
    vertexSource = source;
    BeginPrimitives(kind, source, first, end);
}

void KxOglSimplePrimitives::End() {
    EndPrimitives();
}

// Copies three whole records whatever attributeFlags says, then calls the virtual Triangle, where
// a derived sink receives them. Sinks that need only positions override this to avoid the copying.
void KxOglSimplePrimitives::TriangleByIndex(uint32_t a, uint32_t b, uint32_t c) {
    KxOglVertex v[3];
    KxOglFetchVertex(*vertexSource, a, &v[0]);
    KxOglFetchVertex(*vertexSource, b, &v[1]);
    KxOglFetchVertex(*vertexSource, c, &v[2]);
    Triangle(v[0], v[1], v[2]);
}

void KxOglSimplePrimitives::LineByIndex(uint32_t a, uint32_t b) {
    KxOglVertex v[2];
    KxOglFetchVertex(*vertexSource, a, &v[0]);
    KxOglFetchVertex(*vertexSource, b, &v[1]);
    Line(v[0], v[1]);
}

void KxOglSimplePrimitives::PointByIndex(uint32_t a) {
    KxOglVertex v;
    KxOglFetchVertex(*vertexSource, a, &v);
    Point(v);
}

void KxOglSimplePrimitives::SnapPointByIndex(uint32_t a) {
    KxOglVertex v;
    KxOglFetchVertex(*vertexSource, a, &v);
    SnapPoint(v);
}

// These bodies are empty and not pure, so a sink overrides only the primitives it consumes and the
// others are dropped without effect.
void KxOglSimplePrimitives::BeginPrimitives(uint32_t, KxOglVertexData*, uint32_t, uint32_t) {}
void KxOglSimplePrimitives::EndPrimitives() {}
void KxOglSimplePrimitives::Triangle(const KxOglVertex&, const KxOglVertex&, const KxOglVertex&) {}
void KxOglSimplePrimitives::Line(const KxOglVertex&, const KxOglVertex&) {}
void KxOglSimplePrimitives::Point(const KxOglVertex&) {}
void KxOglSimplePrimitives::SnapPoint(const KxOglVertex&) {}

KxOglPickFrustumContext::KxOglPickFrustumContext(const KxLPickFrustum* frustum) : frustum(frustum) {}

void KxOglBoundingBoxSimplePrimitives::Begin(uint32_t, KxOglVertexData* source, uint32_t first,
                                             uint32_t end) {
    vertexSource = source;
    // With no positions to measure, the box keeps what it held before.
    if (!source || !source->positions) return;
    // The range never reaches past the source's vertices.
    const uint32_t count = source->vertexCount > 0 ? uint32_t(source->vertexCount) : 0;
    // With 8 vertices and end 10 the loop covers 0 to 7. A negative vertex count was taken as 0
    // above, so it measures nothing.
    if (end > count) end = count;
    for (uint32_t i = first; i < end; ++i) KxOglBox3fExtend(box, PositionOf(*source, i));
}

// Reached for primitives sent as records. Indexed ones were already measured at Begin, which is
// why their by-index operations do nothing.
void KxOglBoundingBoxSimplePrimitives::Triangle(const KxOglVertex& a, const KxOglVertex& b,
                                                const KxOglVertex& c) {
    KxOglBox3fExtend(box, a.position);
    KxOglBox3fExtend(box, b.position);
    KxOglBox3fExtend(box, c.position);
}

void KxOglBoundingBoxSimplePrimitives::Line(const KxOglVertex& a, const KxOglVertex& b) {
    KxOglBox3fExtend(box, a.position);
    KxOglBox3fExtend(box, b.position);
}

void KxOglBoundingBoxSimplePrimitives::Point(const KxOglVertex& v) {
    KxOglBox3fExtend(box, v.position);
}

void KxOglBoundingBoxSimplePrimitives::SnapPoint(const KxOglVertex& v) {
    KxOglBox3fExtend(box, v.position);
}

KxOglPickFrustumSimplePrimitives::KxOglPickFrustumSimplePrimitives(KxOglPickFrustumContext* context)
    : context(context) {
    // Copied once, so the context's view parameters must be set before the sink is constructed.
    viewParameters = context->viewParameters;
    // The caller's cull flag decides for every triangle test of this pick.
    context->query.cullBackFaces = context->cullBackFaces ? 1u : 0u;
}

// Tests one primitive and records or refuses its hit.
void KxOglPickFrustumSimplePrimitives::Pick(uint32_t kind, const KxLVec3f* corners) {
    // The frustum tests write result, point and distance into the shared query. They are copied to
    // the context's hit fields only when the hit is kept, so a refused one leaves the earlier
    // record intact.
    KxOglPickFrustumContext& c = *context;
    KxLPickQuery& query = c.query;
    int32_t hit = 0;
    if (kind == 1) {
        hit = KxLPickFrustumTestTriangle(c.frustum, &query, &corners[0], &corners[1], &corners[2]);
    } else if (kind == 2) {
        hit = KxLPickFrustumTestSegment(c.frustum, &query, &corners[0], &corners[1]);
    } else {
        hit = KxLPickFrustumTestPoint(c.frustum, &query, &corners[0]);
    }
    // Every non-zero mode counts as enclose.
    const bool enclose = c.mode != 0;
    if (!hit) {
        // When enclosing, one primitive outside the frustum fails the whole pick: a hit recorded
        // earlier is withdrawn and testing ends. When touching, a miss just moves on to the next
        // primitive.
        if (enclose) {
            c.hitKind = 0;
            stop = 1;
        }
        return;
    }
    // A triangle or line that is hit but not wholly inside fails an enclosing pick as well. A
    // point has no extent, so its hit is enough.
    if (enclose && kind != 3 && !(query.result & eKxLPickInside)) {
        c.hitKind = 0;
        stop = 1;
        return;
    }
    if (query.request & (eKxLPickWantPoint | eKxLPickWantDistance)) {
        // The distance is compared only once a hit exists, since hitDistance starts at 0 and
        // nothing would be nearer. On a tie the earlier hit stays: with 4 recorded, another 4 is
        // refused and 3.5 goes on.
        if (c.hitKind != 0 && !(query.distance < c.hitDistance)) return;
        // Asked after the distance test, so it sees only hits that would replace the record. A
        // veto keeps the previous hit and its distance, and a farther primitive can still be
        // accepted if nothing is recorded yet.
        if (!c.AcceptHit(query.hitPoint)) return;
    } else if (c.hitKind != 0) {
        // With neither point nor distance requested the first hit is as good as a later one, so a
        // touching pick ends here. An enclosing pick must go on, because a later primitive may
        // still lie outside.
        if (!enclose) stop = 1;
        return;
    }
    c.hitKind = kind;
    c.hitResult = query.result;
    c.hitPoint = query.hitPoint;
    c.hitDistance = query.distance;
    const uint32_t cornerCount = kind == 1 ? 3 : kind == 2 ? 2 : 1;
    // Only this kind's corners are written. After a line replaces a triangle, the third entry
    // still holds the triangle's corner, so readers must go by hitKind.
    for (uint32_t i = 0; i < cornerCount; ++i) c.hitVertices[i] = corners[i];
    // Cleared with each new hit, so a tag set for the previous one does not stay attached to it.
    c.tag = 0;
}

void KxOglPickFrustumSimplePrimitives::PickIndexed(uint32_t kind, const uint32_t* indices) {
    // Checked before the vertices are read, so the rest of the emission costs little after a stop.
    if (stop) return;
    KxLVec3f corners[3];
    const uint32_t n = kind == 1 ? 3 : kind == 2 ? 2 : 1;
    for (uint32_t i = 0; i < n; ++i) corners[i] = ToDoubles(PositionOf(*vertexSource, indices[i]));
    Pick(kind, corners);
}

void KxOglPickFrustumSimplePrimitives::TriangleByIndex(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t indices[3] = {a, b, c};
    PickIndexed(1, indices);
}

void KxOglPickFrustumSimplePrimitives::LineByIndex(uint32_t a, uint32_t b) {
    const uint32_t indices[2] = {a, b};
    PickIndexed(2, indices);
}

void KxOglPickFrustumSimplePrimitives::PointByIndex(uint32_t a) {
    PickIndexed(3, &a);
}

// Recorded as kind 3, so the result does not tell a snap point from an ordinary point.
void KxOglPickFrustumSimplePrimitives::SnapPointByIndex(uint32_t a) {
    PickIndexed(3, &a);
}

void KxOglPickFrustumSimplePrimitives::Triangle(const KxOglVertex& a, const KxOglVertex& b,
                                                const KxOglVertex& c) {
    if (stop) return;
    const KxLVec3f corners[3] = {ToDoubles(a.position), ToDoubles(b.position), ToDoubles(c.position)};
    Pick(1, corners);
}

void KxOglPickFrustumSimplePrimitives::Line(const KxOglVertex& a, const KxOglVertex& b) {
    if (stop) return;
    const KxLVec3f corners[2] = {ToDoubles(a.position), ToDoubles(b.position)};
    Pick(2, corners);
}

void KxOglPickFrustumSimplePrimitives::Point(const KxOglVertex& v) {
    if (stop) return;
    const KxLVec3f corner = ToDoubles(v.position);
    Pick(3, &corner);
}

// The stop check happens in Point.
void KxOglPickFrustumSimplePrimitives::SnapPoint(const KxOglVertex& v) {
    Point(v);
}

// Unlike the frustum sink there is no stop flag here: each triangle emitted reaches the sweep,
// which holds the result.
void KxOglPickSweepSimplePrimitives::TriangleByIndex(uint32_t a, uint32_t b, uint32_t c) {
    const KxLVec3f pa = ToDoubles(PositionOf(*vertexSource, a));
    const KxLVec3f pb = ToDoubles(PositionOf(*vertexSource, b));
    const KxLVec3f pc = ToDoubles(PositionOf(*vertexSource, c));
    KxLPickSweep::TestTriangle(sweep, &pa, &pb, &pc);
}

void KxOglPickSweepSimplePrimitives::Triangle(const KxOglVertex& a, const KxOglVertex& b,
                                              const KxOglVertex& c) {
    const KxLVec3f pa = ToDoubles(a.position);
    const KxLVec3f pb = ToDoubles(b.position);
    const KxLVec3f pc = ToDoubles(c.position);
    KxLPickSweep::TestTriangle(sweep, &pa, &pb, &pc);
}

void KxOglInitArraySimplePrimitives::Begin(uint32_t, KxOglVertexData* source, uint32_t, uint32_t) {
    vertexSource = source;
    // Copying a source onto itself is skipped, as is an emission without a source or target.
    if (!source || !target || source == target) return;
    KxOglVertexData& t = *target;
    t.vertexCount = source->vertexCount;
    t.colourMaterialMode = source->colourMaterialMode;
    // The false in these calls leaves ownership with the source, so its arrays must live as long
    // as the target uses them. Attributes the source lacks are not touched in the target.
    if (source->positions) t.SetPositions(source->positions, false);
    if (source->floatNormals) t.SetFloatNormals(source->floatNormals, false);
    if (source->shortNormals) t.SetShortNormals(source->shortNormals, false);
    if (source->texUnits[0].coords) t.SetTexUnit(0, source->texUnits[0].coords, 2, false);
    if (source->rgbColours) t.SetRgbColours(source->rgbColours, false);
    if (source->rgbaColours) t.SetRgbaColours(source->rgbaColours, false);
    if (source->byteColours) t.SetByteColours(source->byteColours, false);
}

// Packs one to three records into the scratch arrays, which are sized for exactly three vertices,
// so count must not exceed 3.
void KxOglOGSRenderSimplePrimitives::Draw(const KxOglVertex* const* vertices, int32_t count) {
    const uint32_t flags = attributeFlags;
    for (int32_t i = 0; i < count; ++i) {
        const KxOglVertex& v = *vertices[i];
        for (int k = 0; k < 3; ++k) m_positions[i * 3 + k] = v.position[k];
        if (flags & eKxOglNormals) {
            for (int k = 0; k < 3; ++k) m_normals[i * 3 + k] = v.normal[k];
        }
        if (flags & eKxOglColours) {
            for (int k = 0; k < 4; ++k) m_colours[i * 4 + k] = v.colour[k];
        }
        if (flags & eKxOglTexCoords) {
            m_texCoords[i * 2] = v.texCoord[0];
            m_texCoords[i * 2 + 1] = v.texCoord[1];
        }
    }
    device->PrepareDraw();
    // The device is pointed at this sink's own scratch, which the next primitive overwrites.
    // Attributes outside the flags get neither data nor a pointer from here.
    device->positions = m_positions;
    if (flags & eKxOglNormals) device->floatNormals = m_normals;
    if (flags & eKxOglColours) device->rgbaColours = m_colours;
    if (flags & eKxOglTexCoords) device->texCoords = m_texCoords;
    device->primitiveCount = 1;
    if (count == 1) {
        // Points are drawn without a strip length, so they leave before the strip set-up.
        device->Draw(eKxOglDrawPoints, 1, 0, 0);
        return;
    }
    // A member and not a local, because the device keeps the pointer after this call returns.
    m_stripLength = uint16_t(count);
    device->stripLengths = &m_stripLength;
    // A lone triangle goes out as a strip of three vertices and a lone line as a strip of two.
    device->Draw(count == 3 ? eKxOglDrawTriangleStrips : eKxOglDrawLineStrips, count, 0, 1);
}

void KxOglOGSRenderSimplePrimitives::Triangle(const KxOglVertex& a, const KxOglVertex& b,
                                              const KxOglVertex& c) {
    const KxOglVertex* v[3] = {&a, &b, &c};
    Draw(v, 3);
}

void KxOglOGSRenderSimplePrimitives::Line(const KxOglVertex& a, const KxOglVertex& b) {
    const KxOglVertex* v[2] = {&a, &b};
    Draw(v, 2);
}

void KxOglOGSRenderSimplePrimitives::Point(const KxOglVertex& v) {
    const KxOglVertex* p = &v;
    Draw(&p, 1);
}

void KxOglOGSRenderSimplePrimitives::SnapPoint(const KxOglVertex& v) {
    Point(v);
}
