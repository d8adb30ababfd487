/*
 * Checks, in a real GL context, that applying a transform attribute multiplies the model-view
 * matrix by the expected transform. Each case starts from a loaded identity, applies the attribute
 * with an offset, and compares the matrix read back from GL with one built by the math module
 * alone.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "math/matrix.h"
#include "scene/transform_attribute.h"
#include "testing/gl_context.h"

namespace transform_attribute_gl_test {

namespace {

KxLMatrix4f ModelView() {
    KxLMatrix4f m;
    glGetDoublev(GL_MODELVIEW_MATRIX, m.m);
    return m;
}

// Mesa keeps its matrices in floats.
void ExpectFloatClose(const KxLMatrix4f& gl, const KxLMatrix4f& expected) {
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // Relative above magnitude 1 and absolute below it: an expected 100 allows 1e-4, an
        // expected 0.5 allows 1e-6.
        EXPECT_NEAR(gl.m[i], expected.m[i], 1e-6 * std::fmax(1.0, std::fabs(expected.m[i])));
    }
}

// The transform followed by the offset, as the 4x4 GL holds.
KxLMatrix4f Expected(KxOaTransform* attribute, const KxLVec3f& offset) {
    KxLTransform3f t;
    KxOaTransform::GetTransform3f(attribute, &t);
    KxLTransform3f::Translate(&t, &offset);
    KxLMatrix4f m;
    KxLTransform3f::GetMatrix4f(&t, &m);
    return m;
}

class KxOaTransformGl : public ::testing::Test {
protected:
    // The classes must be registered before a test creates attributes, and each test pairs this
    // with Terminate.
    void SetUp() override { KxOaTransform::Initialise(); }
    void TearDown() override { KxOaTransform::Terminate(); }
};

TEST_F(KxOaTransformGl, ApplyToGLLeavesTheTransformOnTheModelView) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    KxLRotation q;
    // Already of unit length: 0.36 + 0.64 = 1.
    const KxLVec3f axis = {0.6, 0, 0.8};
    KxLRotationSetAxisAngle(&q, &axis, 1.1);
    struct Case {
        const char* name;
        KxOaTransform* attribute;
        bool nonZero;
        int32_t handedness;
    };
    const Case cases[] = {
        {"translation", new KxOaExTrans({1, 2, 3}), false, 0},
        {"rotation", new KxOaExTransRot({-4, 0, 2}, q), false, 0},
        {"scale", new KxOaExTransform({{{2, 0, 0, 0, 2, 0, 0, 0, 2}}, {0, 1, 0}}, 0), true, 0},
        {"mirror", new KxOaExTransform({{{-1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}}, 1), true, 1},
    };
    const KxLVec3f offset = {100, -50, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the reference that the Release at the end of the loop body gives back.
        c.attribute->AddRef();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Starts at 0, so only the mirror case toggles it to 1.
        int32_t handedness = 0;
        const int32_t result = c.attribute->ApplyToGL(&offset, &handedness);
        EXPECT_EQ(result != 0, c.nonZero) << result;
        EXPECT_EQ(handedness, c.handedness);
        ExpectFloatClose(ModelView(), Expected(c.attribute, offset));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        KxOaBase::Release(c.attribute);
    }
}

}  // namespace

}  // namespace transform_attribute_gl_test
