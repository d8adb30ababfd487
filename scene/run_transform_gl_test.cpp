/*
 * Applies run-transform forms to a real GL model-view matrix and checks what they leave there. A
 * test loads the identity, calls ApplyToGL with an offset, reads the matrix back and compares it
 * with the form's own GetTransform moved by the same offset, so both sides start from the same
 * stored placement but take different paths. The fixture registers the classes before a form is
 * allocated, and a KxTestGLContext must be current before the first GL call.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "math/matrix.h"
#include "math/rotation.h"
#include "scene/core_shape.h"
#include "scene/run_transform.h"
#include "testing/gl_context.h"

namespace run_transform_gl_test {

namespace {

KxLMatrix4f ModelView() {
    KxLMatrix4f m;
    glGetDoublev(GL_MODELVIEW_MATRIX, m.m);
    return m;
}

// Mesa keeps its matrices in floats; the forms hand GL floats too.
void ExpectFloatClose(const KxLMatrix4f& gl, const KxLMatrix4f& expected) {
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // Relative above 1 and absolute below: an expected -99 allows an error of 1.98e-4, an
        // expected 0 allows 2e-6.
        EXPECT_NEAR(gl.m[i], expected.m[i], 2e-6 * std::fmax(1.0, std::fabs(expected.m[i])));
    }
}

KxLMatrix4f Expected(KxOaRunTransform* form, const KxLVec3f& offset) {
    KxLTransform3f t;
    form->GetTransform(&t);
    // The offset is added after the form's linear part, so it is neither turned nor scaled: the
    // translation {1, 2, 3} becomes {-99, 52, 28} even in the case scaled by 0.5.
    KxLTransform3f::Translate(&t, &offset);
    KxLMatrix4f m;
    KxLTransform3f::GetMatrix4f(&t, &m);
    return m;
}

class KxOaRunTransformGl : public ::testing::Test {
protected:
    // The core-shape component registers the run-transform forms.
    void SetUp() override { KxOaCoreShape::Initialise(); }
    void TearDown() override { KxOaCoreShape::Terminate(); }
};

TEST_F(KxOaRunTransformGl, ApplyToGLLeavesTheFormOnTheModelView) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    KxLRotation q;
    const KxLVec3f axis = {0, 0.6, 0.8};
    KxLRotationSetAxisAngle(&q, &axis, 2.2);
    KxLMatrix4f general;
    KxLMatrix4fSetIdentity(&general);
    general.m[0] = 2;
    general.m[1] = 0.5;
    general.m[10] = 3;
    general.m[12] = -5;
    auto* matrix = new KxOaRunMatrix;
    matrix->SetMatrix4(&general);
    auto* dynamicScale = new KxOaRunDynamicTransform;
    KxLMatrix3f s;
    KxLMatrix3fSetUniformScale(&s, 3.0);
    KxLTransform3f::MultiplyLinear(&dynamicScale->Transform(), &s, eKxLTraitsUniformScale);
    auto* dynamicMove = new KxOaRunDynamicTransform;
    const KxLVec3f move = {4, 5, 6};
    KxLTransform3f::Translate(&dynamicMove->Transform(), &move);

    struct Case {
        const char* name;
        KxOaRunTransform* form;
        bool renormalise;
    };
    // The flag is fixed for the first four cases, but for the dynamic form it depends on the
    // transform held: only the copy with a scale asks for renormalising.
    const Case cases[] = {
        {"translation", new KxOaRunTranslation({1, 2, 3}), false},
        {"rotation", new KxOaRunTransRot({1, 2, 3}, q), false},
        {"scale", new KxOaRunTransRotScale({1, 2, 3}, q, 0.5), true},
        {"matrix", matrix, true},
        {"dynamic identity", new KxOaRunDynamicTransform, false},
        {"dynamic translation", dynamicMove, false},
        {"dynamic scale", dynamicScale, true},
    };
    const KxLVec3f offset = {-100, 50, 25};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form has no references yet, so this one is what the Release at the end of the pass
        // drops.
        c.form->AddRef();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        EXPECT_EQ(c.form->ApplyToGL(&offset), c.renormalise);
        ExpectFloatClose(ModelView(), Expected(c.form, offset));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        KxOaBase::Release(c.form);
    }
}

// Only the single-precision translation slots are scratch.
TEST_F(KxOaRunTransformGl, MatrixFormKeepsItsDoubleTranslation) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    KxLMatrix4f m;
    KxLMatrix4fSetIdentity(&m);
    m.m[5] = 2;
    m.m[12] = 1234567.125;
    m.m[13] = -0.375;
    auto* form = new KxOaRunMatrix;
    form->AddRef();
    form->SetMatrix4(&m);
    // Two offsets in a row show that nothing builds up. The first leaves 0.125 in element 12; the
    // second must give 1234577.125, where a translation overwritten by the first pass would give
    // 10.125.
    for (const KxLVec3f& offset : {KxLVec3f{-1234567, 0, 0}, KxLVec3f{10, 20, 30}}) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        form->ApplyToGL(&offset);
        EXPECT_EQ(form->GetTranslation().x, 1234567.125);
        EXPECT_EQ(form->GetTranslation().y, -0.375);
        EXPECT_EQ(form->GetElements()[12], float(1234567.125 + offset.x));
        ExpectFloatClose(ModelView(), Expected(form, offset));
    }
    KxOaBase::Release(form);
}

}  // namespace

}  // namespace run_transform_gl_test
