#include "graphics/opengl/list_spaces.h"

#include <gtest/gtest.h>

#include <memory>

#include "graphics/graphics_testing.h"
#include "graphics/opengl/context.h"
#include "testing/gl_context.h"

namespace list_spaces_test {

namespace {

// A space lives while it is held; values are new each time and never the "none" values.
TEST(KxOglListSpaces, ASpaceEndsWithItsLastHolder) {
    const int32_t a = KxOglListSpaces::Create();
    const int32_t b = KxOglListSpaces::Create();
    EXPECT_NE(a, b);
    for (int32_t space : {a, b}) {
        EXPECT_GT(space, 0);
        EXPECT_TRUE(KxOglListSpaces::IsLive(space));
    }
    KxOglListSpaces::Retain(a);
    KxOglListSpaces::Release(a);
    EXPECT_TRUE(KxOglListSpaces::IsLive(a));
    KxOglListSpaces::Release(a);
    EXPECT_FALSE(KxOglListSpaces::IsLive(a));
    KxOglListSpaces::Release(a);  // unknown now: ignored
    KxOglListSpaces::Retain(a);
    EXPECT_FALSE(KxOglListSpaces::IsLive(a));
    EXPECT_TRUE(KxOglListSpaces::IsLive(b));
    const int32_t c = KxOglListSpaces::Create();
    EXPECT_NE(c, a);
    KxOglListSpaces::Release(b);
    KxOglListSpaces::Release(c);
    EXPECT_FALSE(KxOglListSpaces::IsLive(b) || KxOglListSpaces::IsLive(c));
    for (int32_t none : {0, -1}) EXPECT_FALSE(KxOglListSpaces::IsLive(none));
}

// Each context record has a space of its own; one that shares another's holds it, so the space
// outlives the record that made it; frames are numbered across contexts, 0 outside a frame.
TEST(KxOglListSpaces, ContextsHoldTheirSpacesAndNumberTheirFrames) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    graphics_test::EngineScope engine;
    auto first = std::make_unique<KxOglContext>();
    auto second = std::make_unique<KxOglContext>();
    const int32_t shared = first->listSpace;
    const int32_t own = second->listSpace;
    EXPECT_NE(shared, own);
    second->ShareListSpace(shared);
    EXPECT_EQ(second->listSpace, shared);
    EXPECT_FALSE(KxOglListSpaces::IsLive(own));
    first.reset();
    EXPECT_TRUE(KxOglListSpaces::IsLive(shared));
    EXPECT_EQ(second->frameSerial, 0u);
    second->Reset(1);
    const uint32_t frame = second->frameSerial;
    EXPECT_NE(frame, 0u);
    second->Release();
    EXPECT_EQ(second->frameSerial, 0u);
    second->Reset(1);
    EXPECT_GT(second->frameSerial, frame);
    second->Release();
    second.reset();
    EXPECT_FALSE(KxOglListSpaces::IsLive(shared));
}

}  // namespace

}  // namespace list_spaces_test
