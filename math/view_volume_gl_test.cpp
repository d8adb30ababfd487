/*
 * Checks the view volume matrices against those OpenGL builds from the same numbers. Both sides
 * get the same bounds, the GL matrix is read back, and all sixteen entries are compared in array
 * order. A GL context has to be current throughout, and because the GL calls multiply the matrix
 * of the selected mode, each comparison starts from a fresh identity.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "math/rotation.h"
#include "math/view_volume.h"
#include "testing/gl_context.h"

namespace view_volume_gl_test {

namespace {

// Mesa keeps its matrices in floats.
void ExpectSingleClose(const double* a, const double* b) {
    // The allowance is 1e-6 for entries up to 1 in size and relative above that, so an expected -5
    // may be off by 5e-6.
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(a[i], b[i], 1e-6 * std::fmax(1.0, std::fabs(b[i])));
    }
}

KxLMatrix4f GlMatrix(GLenum which) {
    KxLMatrix4f m;
    glGetDoublev(which, m.m);
    return m;
}

TEST(KxLViewVolumeGl, MatricesEqualMesas) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    struct Case {
        double l, r, b, t, n, f;
    };
    // The second case is off centre, so entries 8 and 9 of its frustum matrix are not zero: 0.4 /
    // 1.0 and 0.2 / 0.6.
    for (const Case& c : {Case{-1, 1, -1, 1, 1, 10}, Case{-0.3, 0.7, -0.2, 0.4, 0.5, 200}}) {
        KxLViewVolume vol;
        KxLViewVolumeFrustum(&vol, c.l, c.r, c.b, c.t, c.n, c.f);
        KxLAffine3f v;
        KxLMatrix4f pr;
        KxLViewVolumeGetMatrices(&vol, &v, &pr);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(c.l, c.r, c.b, c.t, c.n, c.f);
        const KxLMatrix4f expected = GlMatrix(GL_PROJECTION_MATRIX);
        ExpectSingleClose(pr.m, expected.m);

        KxLViewVolumeOrtho(&vol, c.l, c.r, c.b, c.t, c.n, c.f);
        KxLViewVolumeGetMatrices(&vol, &v, &pr);
        // Even an unmoved orthographic view shifts the near plane to z = 0, so only view times
        // projection can equal glOrtho.
        KxLMatrix4f v4, product;
        KxLMatrix4fFromMatrix3f(&v4, &v);
        KxLMatrix4fMultiply(&product, &v4, &pr);
        glLoadIdentity();
        glOrtho(c.l, c.r, c.b, c.t, c.n, c.f);
        const KxLMatrix4f ortho = GlMatrix(GL_PROJECTION_MATRIX);
        ExpectSingleClose(product.m, ortho.m);
    }

    // A frustum moved into the world: the modelview of the inverse moves, times the projection.
    KxLViewVolume vol;
    KxLViewVolumeFrustum(&vol, -0.3, 0.7, -0.2, 0.4, 0.5, 200);
    const double angle = 35, x = 0.6, y = 0, z = 0.8;
    const KxLVec3f axis = {x, y, z}, translation = {3, -2, 5};
    KxLRotation q;
    KxLRotationSetAxisAngle(&q, &axis, angle * M_PI / 180);
    KxLTransform3f t;
    t.traits = 17;
    KxLMatrix3fSetRotation(&t.affine.linear, &q);
    t.affine.translation = translation;
    KxLViewVolume moved;
    KxLViewVolumeTransformBy(&vol, &moved, &t);
    KxLMatrix4f m, inverse;
    KxLViewVolumeGetMatrix(&moved, &m, &inverse);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.3, 0.7, -0.2, 0.4, 0.5, 200);
    const KxLMatrix4f projection = GlMatrix(GL_PROJECTION_MATRIX);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL applies the last call to a point first: the translation is undone, then the rotation, the
    // reverse of how the volume was moved.
    glRotated(-angle, x, y, z);
    glTranslated(-translation.x, -translation.y, -translation.z);
    const KxLMatrix4f modelview = GlMatrix(GL_MODELVIEW_MATRIX);
    KxLMatrix4f expected;
    KxLMatrix4fMultiply(&expected, &modelview, &projection);
    ExpectSingleClose(m.m, expected.m);
}

}  // namespace

}  // namespace view_volume_gl_test
