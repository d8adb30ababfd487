// The OpenGL graphics object's matrices: model transforms kept apart from the model offset, the
// view and projection, the texture matrix and the viewport.
#include <GL/gl.h>

#include "graphics/opengl/opengl_graphics.h"
#include "math/matrix_inverse.h"
#include "math/rotation.h"

namespace {

// This is 180 / pi: quaternion angles are in radians here, while glRotated takes degrees.
constexpr double kOglGraphicsDegreesPerRadian = 57.29577951308232;

// glRotated of a quaternion, optionally turned the other way.
void OglGraphicsRotate(const KxLRotation& q, double sign) {
    KxLVec3f axis;
    const double angle = KxLRotationGetAxisAngle(&q, &axis);
    glRotated(sign * angle * kOglGraphicsDegreesPerRadian, axis.x, axis.y, axis.z);
}

}  // namespace

// The offset lives in the state stack and the linear part in OpenGL's stack, so both must be
// pushed and popped together.
void KxOglOpenGLGraphics::PushMatrix() {
    PushStateCopy();
    glPushMatrix();
}

void KxOglOpenGLGraphics::PopMatrix() {
    // The bottom state is never popped; an unmatched call leaves both stacks as they are.
    if (m_states.size() < 2) return;
    glPopMatrix();
    PopState();
}

// No OpenGL call is made. The translation adds to the offset, so an offset of 5 moved by 1 becomes
// 6 and affects only points sent later.
void KxOglOpenGLGraphics::Translate(const KxLVec3f& t) {
    m_currentState->offset = Offset(t);
}

// OpenGL gets the linear part only; the translation of M after the offset moves into the new
// offset t L^-1, so points sent as p + offset land where M and the old offset put them.
void KxOglOpenGLGraphics::MultMatrix(const double matrix[16]) {
    const KxLMatrix4f m = {{matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5], matrix[6],
                            matrix[7], matrix[8], matrix[9], matrix[10], matrix[11], matrix[12], matrix[13],
                            matrix[14], matrix[15]}};
    KxLMatrix3f linear, inverse;
    KxLMatrix3fFromMatrix4f(&m, &linear);
    const KxLVec3f t = Offset({m.m[12], m.m[13], m.m[14]});
    KxLVec3f offset = {0, 0, 0};
    // Take a scale of 2 with t = 6: the new offset is 3, and p = 1 gives (1 + 3) * 2 = 8, the same
    // as 1 * 2 + 6. The finite check also turns away a matrix so nearly flat that its inverse
    // makes the offset overflow.
    const bool invertible = KxLMatrix3fInverseAdjugate(&linear, &inverse) &&
                            KxLVec3fIsFinite(KxLMatrix3fTransformVector(&offset, &t, &inverse));
    if (!invertible) {
        // A flattening matrix has no inverse: OpenGL takes the whole of it and the offset ends.
        KxLMatrix4f whole = m;
        whole.m[12] = t.x;
        whole.m[13] = t.y;
        whole.m[14] = t.z;
        glMultMatrixd(whole.m);
        // The old offset is already inside t, so keeping it would apply it twice.
        m_currentState->offset = {0, 0, 0};
        return;
    }
    KxLMatrix4f linearOnly;
    const KxLVec3f none = {0, 0, 0};
    KxLMatrix4fFromLinearAndTranslation(&linearOnly, &linear, &none);
    glMultMatrixd(linearOnly.m);
    m_currentState->offset = offset;
}

void KxOglOpenGLGraphics::Rotate(double degrees, double x, double y, double z) {
    KxLVec3f axis;
    // An axis without length has no direction to turn about, so the call changes nothing.
    if (KxLVec3fSetNormalised(&axis, x, y, z) == 0.0) return;
    KxLRotation q;
    KxLRotationSetAxisAngle(&q, &axis, degrees / kOglGraphicsDegreesPerRadian);
    KxLMatrix4f m;
    KxLMatrix4fSetRotation(&m, &q);
    MultMatrix(m.m);
}

// A factor of zero makes the linear part flat and takes the path without an inverse in MultMatrix.
void KxOglOpenGLGraphics::Scale(const KxLVec3f& s) {
    KxLMatrix4f m;
    KxLMatrix4fSetScale(&m, &s);
    MultMatrix(m.m);
}

// View changes go straight to OpenGL and leave the model offset alone. They act on the current
// matrix, which must be the model-view one.
void KxOglOpenGLGraphics::TranslateView(const KxLVec3f& t) {
    glTranslated(t.x, t.y, t.z);
}

void KxOglOpenGLGraphics::RotateView(const KxLRotation& rotation) {
    OglGraphicsRotate(rotation, 1.0);
}

// The world turns against the camera: a camera turned by 30 degrees rotates the scene by -30.
void KxOglOpenGLGraphics::ApplyCameraRotation() {
    OglGraphicsRotate(camera.rotation, -1.0);
}

void KxOglOpenGLGraphics::SetPerspective(double left, double right, double bottom, double top,
                                         double nearDistance, double farDistance) {
    glMatrixMode(GL_PROJECTION);
    // glFrustum multiplies the current matrix, so without this the new projection would pile up on
    // the last one.
    glLoadIdentity();
    glFrustum(left, right, bottom, top, nearDistance, farDistance);
    LoadModelViewIdentity();
}

// Unlike glFrustum, glOrtho also accepts near and far distances of zero or less.
void KxOglOpenGLGraphics::SetOrtho(double left, double right, double bottom, double top, double nearDistance,
                                   double farDistance) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, right, bottom, top, nearDistance, farDistance);
    LoadModelViewIdentity();
}

void KxOglOpenGLGraphics::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    glViewport(x, y, width, height);
}

// The model-view result lacks the model offset, so a point must have the offset added before these
// matrices are applied to it.
void KxOglOpenGLGraphics::GetMatrices(double projection[16], double modelView[16]) {
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
}

void KxOglOpenGLGraphics::RotateTexture(double degrees) {
    glMatrixMode(GL_TEXTURE);
    glRotated(degrees, 0, 0, 1);
    // Other methods multiply whatever matrix is current, so the mode must go back to model-view.
    glMatrixMode(GL_MODELVIEW);
}

void KxOglOpenGLGraphics::TranslateTexture(double dx, double dy) {
    glMatrixMode(GL_TEXTURE);
    glTranslated(dx, dy, 0);
    glMatrixMode(GL_MODELVIEW);
}

void KxOglOpenGLGraphics::ScaleTexture(double sx, double sy) {
    glMatrixMode(GL_TEXTURE);
    glScaled(sx, sy, 1);
    glMatrixMode(GL_MODELVIEW);
}

void KxOglOpenGLGraphics::LoadTextureMatrix(const double matrix[16]) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMultMatrixd(matrix);
    glMatrixMode(GL_MODELVIEW);
}

void KxOglOpenGLGraphics::SetTextureWindow(const KxLBox3f& box) {
    const double width = box.max.x - box.min.x, height = box.max.y - box.min.y;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // OpenGL applies the last call first: the minimum is subtracted, then the result is divided by
    // the size. For a box from 2 to 6, x = 4 gives (4 - 2) / 4 = 0.5. A side of zero length keeps
    // a scale of 1 to avoid dividing by zero.
    glScaled(width != 0.0 ? 1.0 / width : 1.0, height != 0.0 ? 1.0 / height : 1.0, 1.0);
    glTranslated(-box.min.x, -box.min.y, 0);
    glMatrixMode(GL_MODELVIEW);
}
