/*
 * Runs KxOglRenderState against transforms of different trait sets and checks which uniform scale
 * it derives from each. The transforms are built first through the math library, then fed in turn
 * to a single state, so a scale left over from one case would show up in the next. Besides the
 * scale, the traits and the full transform must come back unchanged.
 */
#include "graphics/geometry/render_state.h"

#include <gtest/gtest.h>

#include "math/matrix.h"
#include "math/rotation.h"

namespace render_state_test {

namespace {

// The traits come from the caller and are not worked out here, so they must describe m truthfully.
KxLTransform3f WithLinear(const KxLMatrix3f& m, uint32_t traits) {
    KxLTransform3f t;
    KxLTransform3f::MultiplyLinear(&t, &m, traits);
    return t;
}

TEST(KxOglRenderState, ModelTransformDerivesTheUniformScale) {
    KxLMatrix3f scale3, rotation, general;
    KxLMatrix3fSetUniformScale(&scale3, 3.0);
    KxLRotation q;
    const KxLVec3f axis = {0, 0, 1};
    KxLRotationSetAxisAngle(&q, &axis, 0.5);
    KxLMatrix3fSetRotation(&rotation, &q);
    const KxLVec3f uneven = {1, 2, 3};
    KxLMatrix3fSetScale(&general, &uneven);
    KxLMatrix3f scaledRotation;
    KxLMatrix3fMultiply(&scaledRotation, &scale3, &rotation);
    KxLMatrix4f projective;
    KxLMatrix4fSetIdentity(&projective);
    // An element off the identity makes this a real 4x4 case, for which no single scale exists.
    projective.m[3] = 0.25;

    KxLTransform3f translated;
    const KxLVec3f v = {5, 6, 7};
    KxLTransform3f::Translate(&translated, &v);
    KxLTransform3f scaled = WithLinear(scale3, eKxLTraitsUniformScale);
    KxLTransform3f::Translate(&scaled, &v);
    KxLTransform3f fourByFour;
    KxLTransform3f::MultiplyMatrix4f(&fourByFour, &projective);

    struct Case {
        const char* name;
        KxLTransform3f transform;
        float scale;
    };
    // Scale 3 survives a translation, but the same 3 combined with a rotation must give 0.
    const Case cases[] = {
        {"identity", KxLTransform3f(), 1.0f},
        {"translation", translated, 1.0f},
        {"rotation", WithLinear(rotation, eKxLTraitsRotation), 1.0f},
        {"uniform scale with translation", scaled, 3.0f},
        {"scale and rotation", WithLinear(scaledRotation, eKxLTraitsRotation | eKxLTraitsUniformScale), 0.0f},
        {"general linear", WithLinear(general, eKxLTraitsGeneralLinear), 0.0f},
        {"4x4", fourByFour, 0.0f},
    };
    KxOglRenderState state;
    // A state that was never given a transform already reports 1.
    EXPECT_EQ(state.GetUniformScale(), 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.SetModelTransform(&c.transform);
        EXPECT_EQ(state.GetUniformScale(), c.scale);
        EXPECT_EQ(state.ModelTransform().traits, c.transform.traits);
        KxLTransform3f copy = c.transform;
        EXPECT_TRUE(KxLTransform3f::ExactEquals(&state.ModelTransform(), &copy));
    }
}

}  // namespace

}  // namespace render_state_test
