#include "graphics/opengl/opengl_options.h"

#include <gtest/gtest.h>

#include "runtime/option_set.h"

namespace {

TEST(KxOglOpenGLOptions, DefinesTheFeatureSetWhileRunning) {
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("interface.display.opengl.features"));
    KxOglOpenGLOptions::Init();
    KxOglOpenGLOptions::Init();
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("interface.display.opengl.features"));
    EXPECT_TRUE(KxOglOpenGLOptions::GetUseShortNormals());
    EXPECT_TRUE(KxOglOpenGLOptions::GetUseByteColors());
    int32_t index = -1;
    KxUOptionSet* features =
        KxUOptionSet::ResolveGlobal("interface.display.opengl.features.use_byte_colors", &index);
    ASSERT_NE(features, nullptr);
    EXPECT_EQ(features->GetOptionFlags(index), 1u);
    EXPECT_EQ(features->GetValueKind(index), 3);
    KxOglOpenGLOptions::SetUseByteColors(false);
    EXPECT_FALSE(KxOglOpenGLOptions::GetUseByteColors());
    EXPECT_TRUE(KxOglOpenGLOptions::GetUseShortNormals());
    KxOglOpenGLOptions::Term();
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("interface.display.opengl.features"));
    KxOglOpenGLOptions::Term();
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("interface.display.opengl.features"));
    EXPECT_EQ(KxOglOpenGLOptions::IsInitialised(), 0);
}

}  // namespace
