// Billboards: a child geometry turned about an axis to face the viewer, through transforming sinks.
#include "graphics/geometry/billboard.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "graphics/opengl/context.h"
#include "math/box.h"
#include "math/line_plane.h"
#include "math/pick_sweep.h"
#include "math/rotation.h"
#include "runtime/component.h"
#include "storage/object_stream.h"

// Turns a child geometry about an axis to suit the current view, and keeps drawing, picking and
// measuring in step with that turn. GetFacingMatrix derives the rotation from the view, the axis
// and the front; Render and RenderArray multiply it into the OpenGL model-view matrix, while
// EmitPrimitives wraps the caller's sink in one that turns the vertices. Without a view these
// paths use the child unturned. The bounding box and the sweep are given no view, so they allow
// for the turn with a cylinder round the axis and with four fixed orientations.
int32_t KxOglBillboard::s_type = 0;

namespace {

KxUComponent g_billboard_component;

KxLVec3f BillboardVec(const double v[3]) {
    return {v[0], v[1], v[2]};
}

// The point is a row vector on the left of the matrix, so m[0] to m[2] hold the image of (1, 0,
// 0). If they are (0, 0, -1), the point (2, 0, 0) goes to (0, 0, -2).
KxLVec3f BillboardTurnPoint(const KxLMatrix3f& m, double x, double y, double z) {
    return {x * m.m[0] + y * m.m[3] + z * m.m[6], x * m.m[1] + y * m.m[4] + z * m.m[7],
            x * m.m[2] + y * m.m[5] + z * m.m[8]};
}

KxLVec3f BillboardTurnFloats(const KxLMatrix3f& m, const float p[3]) {
    return BillboardTurnPoint(m, p[0], p[1], p[2]);
}

void BillboardStoreFloats(const KxLVec3f& v, float out[3]) {
    out[0] = float(v.x);
    out[1] = float(v.y);
    out[2] = float(v.z);
}

// The unit axis; a zero axis stays zero.
KxLVec3f BillboardUnitAxis(const double axis[3]) {
    KxLVec3f unit = BillboardVec(axis);
    KxLVec3fNormalise(&unit);
    return unit;
}

void BillboardRotationMatrix(const KxLRotation& rotation, KxLMatrix3f* matrix) {
    KxLMatrix3fSetRotation(matrix, &rotation);
}

// Pushes the model-view matrix and, with a view in the context, turns it to face that view.
void BillboardPushFacing(const KxOglBillboard& billboard, const KxOglContext* context) {
    // Pushed even when there is no view, so that Render and RenderArray can pop unconditionally.
    glPushMatrix();
    if (!context->viewParameters) return;
    KxLMatrix3f facing;
    billboard.GetFacingMatrix(*context->viewParameters, &facing);
    const KxLVec3f none = {0, 0, 0};
    KxLMatrix4f m;
    KxLMatrix4fFromLinearAndTranslation(&m, &facing, &none);
    // OpenGL multiplies on the right, so vertices are turned about the local origin first and then
    // pass through the model-view matrix already in place.
    glMultMatrixd(m.m);
}

}  // namespace

void KxOglBillboard::Init() {
    if (!KxUComponent::Init(&g_billboard_component, "KxOglBillboard")) return;
    // The geometry base goes first because the registration below takes its class type as the
    // parent.
    KxOglGeometry::Init();
    KxOglNode::RegisterType(&s_type, "KxOglBillboard", KxOglGeometry::GetClassType(), KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglBillboard>, KxOglNode::ReadAdapter);
}

void KxOglBillboard::Term() {
    if (!KxUComponent::Term(&g_billboard_component)) return;
    // Reverse order of Init: the derived type goes before its parent.
    KxOglNode::UnregisterType(&s_type);
    KxOglGeometry::Term();
}

KxOglBillboard::~KxOglBillboard() {
    if (m_child) KxOglNode::Release(m_child);
}

// Follows the chain of single children while they are billboards; null or another geometry type
// ends it with no loop found. A billboard inside Read has a null m_child until its child has been
// read, so the chain cannot lead on through it, and m_reading marks it instead.
bool KxOglBillboard::WouldCycle(const KxOglGeometry* child) const {
    // Billboards already held form no loop, so the walk ends.
    for (const KxOglGeometry* g = child; g && g->GetType() == s_type;) {
        const auto* billboard = static_cast<const KxOglBillboard*>(g);
        if (billboard == this || billboard->m_reading) return true;
        g = billboard->m_child;
    }
    return false;
}

bool KxOglBillboard::SetChild(KxOglGeometry* child) {
    if (WouldCycle(child)) return false;
    // Counted before the old child is released, so setting the present child again cannot destroy
    // it when this billboard holds the last reference.
    if (child) child->AddRef();
    if (m_child) KxOglNode::Release(m_child);
    m_child = child;
    return true;
}

// The cast relies on the caller passing another billboard. Axis and front are compared exactly as
// stored, so (0, 1, 0) and (0, 2, 0) differ although both give the same turn.
bool KxOglBillboard::IsEqualTo(const KxOglNode* other) const {
    const auto* o = static_cast<const KxOglBillboard*>(other);
    if (!std::equal(axis, axis + 3, o->axis) || !std::equal(front, front + 3, o->front)) return false;
    return m_child == o->m_child || (m_child && o->m_child && KxOglNode::IsEqual(m_child, o->m_child));
}

uint64_t KxOglBillboard::GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const {
    return m_child ? KxOglNode::AddMemoryUsage(m_child, visited, filterType, flags) : 0;
}

void KxOglBillboard::Write(KxUWriteStream* stream) {
    KxOglNode::WriteTyped(stream, m_child);
    stream->WriteRealArray(axis, 3);
    stream->WriteRealArray(front, 3);
}

void KxOglBillboard::Read(KxUReadStream* stream) {
    // Drops an earlier child first, so that a read which brings none leaves the billboard without
    // one.
    SetChild(nullptr);
    // While set, a reference back to this billboard from inside its child is refused.
    m_reading = true;
    KxOglNode* node = KxOglNode::ReadTyped(stream, KxOglGeometry::GetClassType());
    m_reading = false;
    // A refused child is this billboard or one whose reading encloses it, never a node this
    // reference defined, so the stream keeps it.
    if (node && !SetChild(static_cast<KxOglGeometry*>(node))) stream->SetError(16);
    stream->ReadRealArray(axis, 3);
    stream->ReadRealArray(front, 3);
}

uint32_t KxOglBillboard::GetAttributeFlags() {
    return m_child ? m_child->GetAttributeFlags() : 0;
}

uint32_t KxOglBillboard::GetPrimitiveCount() {
    return m_child ? m_child->GetPrimitiveCount() : 0;
}

uint32_t KxOglBillboard::GetPrimitiveBits() {
    return m_child ? m_child->GetPrimitiveBits() : 0;
}

// Gathers the child's vertices unturned. RenderArray applies the turn through the matrix, so the
// same data serves under different views.
void KxOglBillboard::InitArray(KxOglVertexData* data, uint32_t flags) {
    if (m_child) m_child->InitArray(data, flags);
}

// The target direction is perpendicular to both the view and the axis. Looking along (0, 0, -1)
// with axis (0, 1, 0), the cross product is (1, 0, 0), which equals the default front, so nothing
// turns; looking along (-1, 0, 0) it is (0, 0, -1), a quarter turn.
void KxOglBillboard::GetFacingMatrix(const KxOglViewParameters& view, KxLMatrix3f* matrix) const {
    const KxLVec3f a = BillboardVec(axis);
    const KxLVec3f viewDirection = BillboardVec(view.viewDirection);
    const KxLVec3f up = BillboardVec(view.upDirection);
    KxLVec3f facing = KxLVec3fCrossOf(viewDirection, a);
    // A view along the axis leaves no usable cross product, so the up direction stands in for the
    // view direction.
    if (KxLVec3fNormalise(&facing) < KxLMathsEpsilon()) {
        facing = KxLVec3fCrossOf(up, a);
        KxLVec3fNormalise(&facing);
    }
    KxLVec3f from = BillboardVec(front);
    KxLVec3fNormalise(&from);
    KxLRotation rotation;
    KxLRotationFromTo(&rotation, &from, &facing);
    BillboardRotationMatrix(rotation, matrix);
}

void KxOglBillboard::EmitPrimitives(KxOglSimplePrimitives* sink) {
    if (!m_child) return;
    if (!sink->viewParameters) {
        m_child->EmitPrimitives(sink);
        return;
    }
    KxLMatrix3f facing;
    GetFacingMatrix(*sink->viewParameters, &facing);
    // The wrapping sink is given no view, so a billboard nested inside the child emits unturned
    // and only this outer rotation applies to it.
    KxOglBillboardSimplePrimitives turned(sink, facing);
    m_child->EmitPrimitives(&turned);
}

void KxOglBillboard::GetBoundingBox(float box[6]) {
    static const float kEmpty[6] = {1, 1, 1, 0, 0, 0};
    std::copy(kEmpty, kEmpty + 6, box);
    if (!m_child) return;
    float childBox[6];
    m_child->GetBoundingBox(childBox);
    // An empty child has no corners to sweep round the axis.
    if (childBox[0] > childBox[3] || childBox[1] > childBox[4] || childBox[2] > childBox[5]) return;
    const KxLBox3f child = {{childBox[0], childBox[1], childBox[2]}, {childBox[3], childBox[4], childBox[5]}};
    KxLVec3f corners[8];
    KxLBox3fGetCorners(&child, corners);
    // Needs unit length: the parameters along the line are used below as distances, for the height
    // and for the shift.
    const KxLVec3f unit = BillboardUnitAxis(axis);
    const KxLVec3f origin = {0, 0, 0};
    KxLLine3f line;
    KxLLine3fSetPointDirection(&line, &origin, &unit);
    double radiusSquared = 0;
    double e0 = 0;
    double e1 = 0;
    for (int32_t i = 0; i < 8; ++i) {
        radiusSquared = std::max(radiusSquared, KxLLine3fDistanceSquared(&line, &corners[i]));
        const double t = KxLLine3fParameterOf(&line, &corners[i]);
        // The first corner seeds the range; starting from zero would stretch the box to the origin
        // for a child lying wholly on one side of it.
        e0 = i ? std::min(e0, t) : t;
        e1 = i ? std::max(e1, t) : t;
    }
    const double r = std::sqrt(radiusSquared);
    // Encloses the cylinder that the corners sweep, built along z from 0 and then turned onto the
    // axis and moved to e0. A child with x from 1.5 to 2.5 and y and z within 0.5 of zero, about
    // y, gives r = sqrt(6.5), height 1 and e0 = -0.5.
    const KxLBox3f local = {{-r, -r, 0}, {r, r, e1 - e0}};
    const KxLVec3f z = {0, 0, 1};
    KxLRotation toAxis;
    KxLRotationFromTo(&toAxis, &z, &unit);
    KxLMatrix3f turn;
    BillboardRotationMatrix(toAxis, &turn);
    KxLBox3f placed;
    KxLBox3fTransformInto(&local, &placed, &turn);
    const KxLVec3f shift = {e0 * unit.x, e0 * unit.y, e0 * unit.z};
    KxLBox3fTranslate(&placed, &placed, &shift);
    const double bounds[6] = {placed.min.x, placed.min.y, placed.min.z,
                              placed.max.x, placed.max.y, placed.max.z};
    for (int32_t i = 0; i < 6; ++i) box[i] = float(bounds[i]);
}

void KxOglBillboard::Render(KxOglContext* context) {
    if (!m_child) return;
    BillboardPushFacing(*this, context);
    m_child->Render(context);
    glPopMatrix();
}

void KxOglBillboard::RenderArray(KxOglContext* context, KxOglVertexData* data) {
    if (!m_child) return;
    BillboardPushFacing(*this, context);
    m_child->RenderArray(context, data);
    glPopMatrix();
}

void KxOglBillboard::PickFrustum(KxOglPickFrustumContext* context) {
    if (!m_child) return;
    if (context->viewParameters) {
        // The child's own pick would test its unturned positions, so with a view the base class
        // version runs on the billboard itself.
        KxOglGeometry::PickFrustum(context);
    } else {
        m_child->PickFrustum(context);
    }
}

void KxOglBillboard::PickSweep(KxLPickSweep* sweep) {
    if (!m_child) return;
    // The untouched child is the first orientation; the loop adds turns of 45, 90 and 135 degrees
    // about the axis. A half turn is not tried.
    m_child->PickSweep(sweep);
    const KxLVec3f unit = BillboardUnitAxis(axis);
    for (int32_t step = 1; step <= 3; ++step) {
        KxLRotation rotation;
        KxLRotationSetAxisAngle(&rotation, &unit, step * std::numbers::pi / 4);
        KxLMatrix3f matrix;
        BillboardRotationMatrix(rotation, &matrix);
        KxOglBillboardSweepPrimitives turned(sweep, matrix);
        // This sink carries no view, so EmitPrimitives hands it the child's primitives directly
        // and the only turn is the one in its matrix.
        EmitPrimitives(&turned);
    }
}

KxOglBillboardSimplePrimitives::KxOglBillboardSimplePrimitives(KxOglSimplePrimitives* wrapped,
                                                               const KxLMatrix3f& matrix)
    : wrapped(wrapped), matrix(matrix) {
    // Copied once at construction, so the wrapped sink's flags must be set before then. Turn reads
    // them to decide about normals.
    attributeFlags = wrapped->attributeFlags;
}

// The returned reference points into m_scratch and holds until the same slot is used again. The
// vertices of one primitive therefore need different slots, or they would all show the last one
// turned.
const KxOglVertex& KxOglBillboardSimplePrimitives::Turn(const KxOglVertex& in, int32_t slot) {
    KxOglVertex& out = m_scratch[slot];
    // Colours and texture coordinates do not turn.
    out = in;
    BillboardStoreFloats(BillboardTurnFloats(matrix, in.position), out.position);
    // A rotation keeps angles and lengths, so normals take the same matrix as positions. When not
    // asked for, they stay as copied.
    if (attributeFlags & eKxOglNormals)
        BillboardStoreFloats(BillboardTurnFloats(matrix, in.normal), out.normal);
    return out;
}

void KxOglBillboardSimplePrimitives::Triangle(const KxOglVertex& a, const KxOglVertex& b,
                                              const KxOglVertex& c) {
    wrapped->Triangle(Turn(a, 0), Turn(b, 1), Turn(c, 2));
}

void KxOglBillboardSimplePrimitives::Line(const KxOglVertex& a, const KxOglVertex& b) {
    wrapped->Line(Turn(a, 0), Turn(b, 1));
}

void KxOglBillboardSimplePrimitives::Point(const KxOglVertex& v) {
    wrapped->Point(Turn(v, 0));
}

void KxOglBillboardSimplePrimitives::SnapPoint(const KxOglVertex& v) {
    wrapped->SnapPoint(Turn(v, 0));
}

void KxOglBillboardSweepPrimitives::Triangle(const KxOglVertex& a, const KxOglVertex& b,
                                             const KxOglVertex& c) {
    const KxLVec3f pa = BillboardTurnFloats(matrix, a.position);
    const KxLVec3f pb = BillboardTurnFloats(matrix, b.position);
    const KxLVec3f pc = BillboardTurnFloats(matrix, c.position);
    KxLPickSweep::TestTriangle(sweep, &pa, &pb, &pc);
}
