/*
 * Draws with real OSMesa contexts into plain vectors and reads the bytes back, with no window
 * involved. One test compares each generic format's context with its descriptor; the other
 * compiles a display list in one context and runs it in a second that shares with it.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "win32/gl_surface.h"
#include "win32/pixel_format.h"

namespace gl_surface_osmesa_test {

TEST(KxOwCreateOsMesaContext, EachGenericFormatGivesTheBuffersItDescribes) {
    const KxOwPixelDevice device = KxOwPixelDevice::Generic();
    // Format numbers start at 1, and the last one is GetCount() itself.
    for (int32_t format = 1; format <= device.GetCount(); ++format) {
        SCOPED_TRACE(format);
        KxOwPixelFormatDescriptor pfd;
        ASSERT_TRUE(device.Describe(format, &pfd));
        void* context = KxOwCreateOsMesaContext(pfd, nullptr);
        ASSERT_NE(context, nullptr);
        std::vector<uint8_t> bgra(8 * 4 * 4);
        ASSERT_TRUE(KxOwMakeOsMesaCurrent(context, bgra.data(), 8, 4));
        GLint depth = 0, accum = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        glGetIntegerv(GL_ACCUM_RED_BITS, &accum);
        // More depth than described is accepted, but accumBits must be exactly four times the red
        // bits: 16 red bits mean 64.
        EXPECT_GE(depth, pfd.depthBits);
        EXPECT_EQ(accum * 4, pfd.accumBits);
        glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        EXPECT_EQ(bgra[0], 0);  // blue
        // 0.5 of 255 is 127.5, so rounding either way passes.
        EXPECT_NEAR(bgra[1], 128, 1);
        EXPECT_EQ(bgra[2], 255);  // red
        KxOwDestroyOsMesaContext(context);
    }
}

TEST(KxOwCreateOsMesaContext, AShareContextLendsItsDisplayLists) {
    KxOwPixelFormatDescriptor pfd;
    ASSERT_TRUE(KxOwPixelDevice::Generic().Describe(1, &pfd));
    void* first = KxOwCreateOsMesaContext(pfd, nullptr);
    void* second = KxOwCreateOsMesaContext(pfd, first);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::vector<uint8_t> a(4 * 4 * 4), b(4 * 4 * 4);
    ASSERT_TRUE(KxOwMakeOsMesaCurrent(first, a.data(), 4, 4));
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    // Compiled, not executed: the green clear colour takes effect when the second context calls
    // the list.
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glEndList();
    ASSERT_TRUE(KxOwMakeOsMesaCurrent(second, b.data(), 4, 4));
    EXPECT_TRUE(glIsList(list));
    glCallList(list);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    EXPECT_EQ(b[1], 255);  // green
    // Refused by the wrapper's own checks: no context, then zero width.
    EXPECT_FALSE(KxOwMakeOsMesaCurrent(nullptr, b.data(), 4, 4));
    EXPECT_FALSE(KxOwMakeOsMesaCurrent(second, b.data(), 0, 4));
    KxOwDestroyOsMesaContext(second);
    KxOwDestroyOsMesaContext(first);
}

}  // namespace gl_surface_osmesa_test
