/*
 * Draws volumes given by centre, axis, radius and height, either as a capsule or as a stretched
 * sphere, and wraps other geometry so that it draws with the same culling. Generate puts a
 * drawable that refers back to the volume into a piece, and the drawable reads the volume's fields
 * each time it renders. The OpenGL and the device path share the capsule code through a small
 * table of drawing functions. The wrapper forwards its calls to the geometry it holds and sets
 * drawing state first when rendering.
 */
#include "scene/volume_geometry.h"

#include <GL/gl.h>

#include <numbers>
#include <typeinfo>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/render_device.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/prim.h"
#include "math/matrix.h"
#include "math/rotation.h"
#include "math/transform.h"

namespace {

// The piece flag of geometry a volume node generates.
constexpr int32_t kVolumePieceFlag = 1;
// The node state bytes of a render device while a closed, culled, lit volume draws.
constexpr uint8_t kVolumeDeviceMode = 3;
constexpr uint8_t kVolumeDeviceFlags = 0;

// The drawing of a volume, shared by the OpenGL and the device path.
struct VolumeDrawing {
    void (*sphere)(const KxLVec3f& centre, double radius, int32_t octantMask);
    void (*cylinder)(const KxLVec3f& a, const KxLVec3f& b, double radius, int32_t capType);
};

// A capsule whose straight part has no length is a sphere; otherwise a cylinder with
// hemispherical caps.
void VolumeDrawCapsule(const KxOaVolumeGeometry& v, const VolumeDrawing& draw) {
    // Half the length of the straight part. Height 10 and radius 2 give (10 - 4) / 2 = 3, so the
    // cylinder runs from -3 to 3 along the axis and the caps reach 5, half the height.
    const double half = (v.height - 2 * v.radius) / 2;
    // Written as a negated comparison so that a NaN also ends up here and draws a sphere.
    if (!(half > 0)) {
        draw.sphere(v.centre, v.radius, 255);
        return;
    }
    // The axis must have unit length; otherwise the straight part would be scaled with it.
    const KxLVec3f offset = {v.axis.x * half, v.axis.y * half, v.axis.z * half};
    const KxLVec3f a = {v.centre.x - offset.x, v.centre.y - offset.y, v.centre.z - offset.z};
    const KxLVec3f b = {v.centre.x + offset.x, v.centre.y + offset.y, v.centre.z + offset.z};
    draw.cylinder(a, b, v.radius, 2);
}

// The rotation of the y axis onto the volume's axis.
KxLRotation VolumeAxisRotation(const KxOaVolumeGeometry& v) {
    const KxLVec3f up = {0, 1, 0};
    KxLRotation q;
    KxLRotationFromTo(&q, &up, &v.axis);
    return q;
}

// The y stretch that turns a sphere of the radius into the ellipsoid of the height.
double VolumeStretch(const KxOaVolumeGeometry& v) {
    // Height 10 and radius 2 give 5 / 2 = 2.5. A zero radius gives 1, which avoids the division.
    return v.radius != 0 ? (v.height / 2) / v.radius : 1.0;
}

// These four functions only give the KxOglPrim calls the signatures of VolumeDrawing. The Forward
// pair serves the device path and draws to whichever device is current.
void VolumeGLSphere(const KxLVec3f& centre, double radius, int32_t mask) {
    KxOglPrim::DrawSphereOctants(centre, radius, mask);
}

void VolumeGLCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius, int32_t capType) {
    KxOglPrim::DrawCylinder(a, b, radius, capType);
}

void VolumeForwardSphere(const KxLVec3f& centre, double radius, int32_t mask) {
    KxOglPrim::ForwardDrawSphereOctants(centre, radius, mask);
}

void VolumeForwardCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius, int32_t capType) {
    KxOglPrim::ForwardDrawCylinder(a, b, radius, capType);
}

// The ellipsoid's sphere is drawn around the origin, because the transform already carries the
// centre.
constexpr KxLVec3f kVolumeOrigin = {0, 0, 0};

}  // namespace

// The reference gets its box here, from the volume's values at this moment, so a later change of
// the volume needs a new piece.
void KxOaVolumeGeometry::Generate(KxOaGeometryImpl* generator, int32_t, void*) {
    auto* geometry = new KxOaGLVolumeGeometry(this);
    auto* reference = new KxOglGeomRef;
    reference->SetGeometry(geometry);
    geometry->GetBoundingBox(reference->box);
    generator->AddPiece(new KxOaGeometryPiece(reference, 0, kVolumePieceFlag, 255));
}

void KxOaVolumeGeometry::SetVolume(int32_t mode, double r, double h, const KxLVec3f& c, const KxLVec3f& a) {
    shapeMode = mode;
    radius = r;
    height = h;
    centre = c;
    axis = a;
    // Comes after all the fields are set, so whatever reacts to the change sees the new volume.
    MarkChanged();
}

// The box extends by the whole height to each side of the centre, whatever the axis. With centre x
// 1 and height 10 it spans -9 to 11 in x, more than the 5 that a capsule of radius 2 reaches.
void KxOaGLVolumeGeometry::GetBoundingBox(float box[6]) {
    const KxLVec3f& c = m_volume->centre;
    const double h = m_volume->height;
    box[0] = float(c.x - h);
    box[1] = float(c.y - h);
    box[2] = float(c.z - h);
    box[3] = float(c.x + h);
    box[4] = float(c.y + h);
    box[5] = float(c.z + h);
}

void KxOaGLVolumeGeometry::Render(KxOglContext* context) {
    context->SetNormalize(false);
    context->SetFrontFace(GL_CCW);
    context->SetCullFace(GL_BACK);
    context->SetTwoSidedLighting(false);
    context->SetLighting(true);
    const VolumeDrawing draw = {VolumeGLSphere, VolumeGLCylinder};
    const KxOaVolumeGeometry& v = *m_volume;
    if (v.shapeMode == 0) {
        VolumeDrawCapsule(v, draw);
        return;
    }
    KxLVec3f axis;
    const KxLRotation q = VolumeAxisRotation(v);
    const double angle = KxLRotationGetAxisAngle(&q, &axis);
    glPushMatrix();
    // OpenGL applies the last call first: the sphere is stretched along y, then turned so that y
    // falls on the axis, then moved to the centre. Another order would stretch it in the wrong
    // direction.
    glTranslated(v.centre.x, v.centre.y, v.centre.z);
    // The angle is in radians and glRotated takes degrees. A zero angle needs no turn, so the axis
    // is not used then.
    if (angle != 0) glRotated(angle * 180.0 / std::numbers::pi, axis.x, axis.y, axis.z);
    glScaled(1, VolumeStretch(v), 1);
    draw.sphere(kVolumeOrigin, v.radius, 255);
    glPopMatrix();
}

void KxOaGLVolumeGeometry::RenderOnDevice(KxOglOGSDevice* device) {
    device->nodeState1 = kVolumeDeviceMode;
    device->nodeState2 = kVolumeDeviceFlags;
    device->SetFlushedState(1);
    // The Forward functions take no device argument, so this one is made current for the drawing
    // and the previous one is put back at the end, on both branches.
    KxOglOGSDevice* previous = KxOglPrim::GetCurrentDevice();
    KxOglPrim::SetCurrentDevice(device);
    const VolumeDrawing draw = {VolumeForwardSphere, VolumeForwardCylinder};
    const KxOaVolumeGeometry& v = *m_volume;
    if (v.shapeMode == 0) {
        VolumeDrawCapsule(v, draw);
    } else {
        const KxLRotation q = VolumeAxisRotation(v);
        KxLAffine3f placement;
        KxLMatrix3fSetRotation(&placement.linear, &q);
        const KxLVec3f stretch = {1, VolumeStretch(v), 1};
        // Builds the same stretch, turn and move as the OpenGL path, here as one affine transform.
        KxLMatrix3fPreScale(&placement.linear, &stretch);
        placement.translation = v.centre;
        // Saves the model transform, so the ellipsoid's placement does not reach what is drawn
        // next.
        device->PushTransform();
        KxLTransform3f::PreMultiplyAffine(&device->modelTransform, &placement,
                                          eKxLTraitsGeneralLinear | eKxLTraitsTranslation);
        device->uniformScale = 0;
        draw.sphere(kVolumeOrigin, v.radius, 255);
        device->PopTransform();
    }
    KxOglPrim::SetCurrentDevice(previous);
}

// Takes a counted reference, which the destructor gives back. The wrapped geometry must not be
// null, since it is used here and in the forwarding calls without a check.
KxOaGLWrapperGeometry::KxOaGLWrapperGeometry(KxOglGeometry* wrapped) : m_wrapped(wrapped) {
    m_wrapped->AddRef();
}

KxOaGLWrapperGeometry::~KxOaGLWrapperGeometry() {
    KxOglNode::Release(m_wrapped);
}

bool KxOaGLWrapperGeometry::IsWrapper(const KxOglGeometry* geometry) {
    // Compares the exact type, so a class derived from the wrapper does not count. The null test
    // must come first, because typeid throws on a dereferenced null pointer of a polymorphic type.
    return geometry && typeid(*geometry) == typeid(KxOaGLWrapperGeometry);
}

// Looks through the wrapper on both sides: two wrappers are equal when their contents are, and a
// wrapper equals a plain geometry that its content equals.
bool KxOaGLWrapperGeometry::IsEqualTo(const KxOglNode* other) const {
    if (other == this) return true;
    if (const auto* wrapper = dynamic_cast<const KxOaGLWrapperGeometry*>(other))
        return KxOglNode::IsEqual(m_wrapped, wrapper->m_wrapped);
    return m_wrapped->IsEqualTo(other);
}

uint64_t KxOaGLWrapperGeometry::GetContentsMemoryUsage(KxUDict* visited, int32_t filterType,
                                                       uint32_t flags) const {
    return m_wrapped->GetContentsMemoryUsage(visited, filterType, flags);
}

KxOglVertexArray* KxOaGLWrapperGeometry::GetVertexArray(KxOglVertexArrayGenerator* generator,
                                                        int32_t* level) {
    return m_wrapped->GetVertexArray(generator, level);
}

int32_t KxOaGLWrapperGeometry::HasSnapFeatures() {
    return m_wrapped->HasSnapFeatures();
}

void KxOaGLWrapperGeometry::EmitSnapFeatures(uint32_t kinds, KxOglSimplePrimitives* sink) {
    m_wrapped->EmitSnapFeatures(kinds, sink);
}

void KxOaGLWrapperGeometry::GetMatrix(KxLMatrix3f* matrix) {
    m_wrapped->GetMatrix(matrix);
}

void KxOaGLWrapperGeometry::ReleaseCaches() {
    m_wrapped->ReleaseCaches();
}

uint32_t KxOaGLWrapperGeometry::GetAttributeFlags() {
    return m_wrapped->GetAttributeFlags();
}

void KxOaGLWrapperGeometry::EmitPrimitives(KxOglSimplePrimitives* sink) {
    m_wrapped->EmitPrimitives(sink);
}

void KxOaGLWrapperGeometry::GetBoundingBox(float box[6]) {
    m_wrapped->GetBoundingBox(box);
}

uint32_t KxOaGLWrapperGeometry::GetPrimitiveCount() {
    return m_wrapped->GetPrimitiveCount();
}

void KxOaGLWrapperGeometry::DrawOccluder(KxOglSoftwareDepthBuffer* buffer) {
    m_wrapped->DrawOccluder(buffer);
}

void KxOaGLWrapperGeometry::PickFrustum(KxOglPickFrustumContext* context) {
    m_wrapped->PickFrustum(context);
}

void KxOaGLWrapperGeometry::PickSweep(KxLPickSweep* sweep) {
    m_wrapped->PickSweep(sweep);
}

void KxOaGLWrapperGeometry::InitArray(KxOglVertexData* data, uint32_t flags) {
    m_wrapped->InitArray(data, flags);
}

// State is set before forwarding, so the wrapped geometry can still change it. RenderArray does
// the same for the array path.
void KxOaGLWrapperGeometry::Render(KxOglContext* context) {
    context->SetCullFace(GL_BACK);
    context->SetTwoSidedLighting(false);
    m_wrapped->Render(context);
}

void KxOaGLWrapperGeometry::RenderArray(KxOglContext* context, KxOglVertexData* data) {
    context->SetCullFace(GL_BACK);
    context->SetTwoSidedLighting(false);
    m_wrapped->RenderArray(context, data);
}

// Sets the same node state as a volume does, but leaves flushing and the choice of the current
// device to the wrapped geometry.
void KxOaGLWrapperGeometry::RenderOnDevice(KxOglOGSDevice* device) {
    device->nodeState1 = kVolumeDeviceMode;
    device->nodeState2 = kVolumeDeviceFlags;
    m_wrapped->RenderOnDevice(device);
}
