#include "graphics/opengl/context.h"

#include <gtest/gtest.h>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/graphics_testing.h"
#include "runtime/component.h"

namespace {

TEST(KxOglContextComponent, RegistersMaterialThenAppearance) {
    graphics_test::EngineScope engine;
    EXPECT_GE(KxOglContext::IsInitialised(), 1);
    const int32_t material = KxOglMaterial::GetClassType();
    const int32_t appearance = KxOglAppearance::GetClassType();
    ASSERT_TRUE(KxOglNode::IsRegisteredType(material));
    ASSERT_TRUE(KxOglNode::IsRegisteredType(appearance));
    EXPECT_LT(material, appearance);
    EXPECT_STREQ(KxOglNode::GetTypeName(material), "KxOglMaterial");
    EXPECT_STREQ(KxOglNode::GetTypeName(appearance), "KxOglAppearance");
    EXPECT_EQ(KxOglNode::GetParentType(material), KxOglNode::GetClassType());
    EXPECT_EQ(KxOglNode::GetParentType(appearance), KxOglNode::GetClassType());
    // The stream format creates them by name.
    const int32_t streamId = KxOglNode::GetStreamId(appearance);
    ASSERT_GT(streamId, 0);
    EXPECT_STREQ(KxOaGetStreamFormat()->GetClass(streamId)->name, "KxOglAppearance");

    // Counted: a second Init and Term keep the types.
    KxOglContext::Init();
    KxOglContext::Term();
    EXPECT_TRUE(KxOglNode::IsRegisteredType(appearance));
}

TEST(KxOglContextComponent, LastTermUnregistersBoth) {
    {
        graphics_test::EngineScope engine;
        EXPECT_NE(KxUComponent::Find("KxOglContext"), nullptr);
    }
    EXPECT_EQ(KxUComponent::Find("KxOglContext"), nullptr);
    EXPECT_EQ(KxOglContext::IsInitialised(), 0);
    EXPECT_FALSE(KxOglNode::IsRegisteredType(KxOglMaterial::GetClassType()));
    EXPECT_FALSE(KxOglNode::IsRegisteredType(KxOglAppearance::GetClassType()));
}

}  // namespace
