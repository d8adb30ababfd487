/*
 * Draws through OpenGL into off-screen buffers taken from the software renderer and checks the
 * pixels that come back. The fixture brackets each test with the renderer's Init and Term; a test
 * then creates a buffer, opens its passes, clears to known colours and ends the drawing, and only
 * after that reads the image. The tests cover direct drawing with and without an image, averaging
 * of several passes, and refusal of impossible sizes, where the tracked allocation total must
 * return to its starting value.
 */
#include "win32/software_buffer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "runtime/memory.h"
#include "testing/gl_call_log.h"
#include "testing/runtime_scope.h"
#include "win32/dib.h"
#include "win32/pixel_format.h"
#include "win32/software_renderer.h"

namespace software_buffer_test {

namespace {

// The software renderer's component for one test, and its buffers destroyed through it.
class SoftwareBuffer : public ::testing::Test {
protected:
    SoftwareBuffer() { KxOwSoftwareOpenGLRenderer::Init(); }
    ~SoftwareBuffer() override { KxOwSoftwareOpenGLRenderer::Term(); }

    static KxOwSoftwareOpenGLRenderer* Renderer() { return KxOwSoftwareOpenGLRenderer::Get(); }

    // As a member it is built before the constructor's body and destroyed after the destructor's,
    // so Init and Term both run inside the runtime scope.
    KxTestRuntimeScope m_runtime;
};

struct Bgr {
    int b, g, r;
    bool operator==(const Bgr&) const = default;
};

Bgr PixelOf(const KxOwDIB& image, int x, int y) {
    // Rows are stepped by the stride, not by width * 3, because they are padded. Row 0 is the
    // bottom one, as glReadPixels stores it first.
    const uint8_t* p = image.GetPixels() + y * image.GetStride() + x * 3;
    return {p[0], p[1], p[2]};
}

void ClearRed(float red) {
    glClearColor(red, 0.0f, 0.0f, 1.0f);
    // glClear obeys the scissor box, so with the scissor test on only that rectangle turns red.
    glClear(GL_COLOR_BUFFER_BIT);
}

// Draws the passes of one image, each a red clear of the given level, and answers the image's red
// byte at its centre.
int AccumulatedRed(KxOwRenderBuffer* buffer, const std::vector<float>& levels) {
    EXPECT_TRUE(buffer->BeginPasses(int32_t(levels.size())));
    for (size_t i = 0; i < levels.size(); ++i) {
        ClearRed(levels[i]);
        buffer->AccumulatePass(int32_t(i));
    }
    // The image gets its pixels in End, so it must not be read earlier.
    EXPECT_TRUE(buffer->End());
    return PixelOf(*buffer->GetImage(), 15, 10).r;
}

}  // namespace

TEST_F(SoftwareBuffer, DrawsIntoItsImageWithoutADisplay) {
    KxOwRenderBuffer* buffer = Renderer()->CreateBufferTarget(30, 20, true, false, false);
    ASSERT_NE(buffer, nullptr);
    KxOwPixelFormatDescriptor format;
    ASSERT_TRUE(KxOwPixelDevice::Generic().Describe(buffer->GetPixelFormat(), &format));
    EXPECT_TRUE(format.flags & kKxOwPfdGenericFormat);
    EXPECT_TRUE(format.flags & kKxOwPfdDrawToBitmap);
    EXPECT_FALSE(format.flags & kKxOwPfdDoubleBuffer);
    EXPECT_EQ(format.colorBits, 24);

    ASSERT_TRUE(buffer->BeginPasses(1));
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The box covers x and y from 0 to 9, which makes (9, 9) the last red pixel on the diagonal
    // and (10, 0) the first blue one to its right.
    glScissor(0, 0, 10, 10);
    ClearRed(1.0f);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_TRUE(buffer->End());
    const KxOwDIB* image = buffer->GetImage();
    ASSERT_NE(image, nullptr);
    // 30 pixels * 3 bytes = 90, rounded up to a multiple of 4.
    EXPECT_EQ(image->GetStride(), 92);
    EXPECT_EQ(PixelOf(*image, 0, 0), (Bgr{0, 0, 255}));
    EXPECT_EQ(PixelOf(*image, 9, 9), (Bgr{0, 0, 255}));
    EXPECT_EQ(PixelOf(*image, 25, 15), (Bgr{255, 0, 0}));
    EXPECT_EQ(PixelOf(*image, 10, 0), (Bgr{255, 0, 0}));
    Renderer()->DestroyBufferTarget(buffer);

    EXPECT_EQ(Renderer()->CreateBufferTarget(30, 20, true, false, true), nullptr);

    // Without an image the buffer draws into its own memory.
    KxOwRenderBuffer* bare = Renderer()->CreateBufferTarget(30, 20, false, false, false);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetImage(), nullptr);
    ASSERT_TRUE(bare->BeginPasses(1));
    ClearRed(1.0f);
    GLubyte bgr[3] = {};
    // Read before End, which releases the context. A single pixel needs no row padding, so three
    // bytes are enough.
    glReadPixels(5, 5, 1, 1, GL_BGR, GL_UNSIGNED_BYTE, bgr);
    EXPECT_EQ((Bgr{bgr[0], bgr[1], bgr[2]}), (Bgr{0, 0, 255}));
    EXPECT_TRUE(bare->End());
    Renderer()->DestroyBufferTarget(bare);
}

TEST_F(SoftwareBuffer, AccumulatesPassesIntoTheirMean) {
    KxOwRenderBuffer* accumulating = Renderer()->CreateBufferTarget(30, 20, true, true, false);
    ASSERT_NE(accumulating, nullptr);
    KxOwPixelFormatDescriptor format;
    ASSERT_TRUE(KxOwPixelDevice::Generic().Describe(accumulating->GetPixelFormat(), &format));
    EXPECT_EQ(format.accumBits, 64);
    // The mean level is 1.5 / 4 = 0.375, and 0.375 * 255 = 95.6.
    EXPECT_NEAR(AccumulatedRed(accumulating, {0.0f, 0.25f, 0.5f, 0.75f}), 96, 1);
    {
        KxTestGLCallLog log;
        // A single pass must do without the accumulation buffer, and nothing of the previous four
        // may remain: 0.5 * 255 = 127.5, stored as 128.
        EXPECT_EQ(AccumulatedRed(accumulating, {0.5f}), 128);
        EXPECT_EQ(log.Count("glAccum"), 0) << log.ToString();
    }
    Renderer()->DestroyBufferTarget(accumulating);

    KxOwRenderBuffer* plain = Renderer()->CreateBufferTarget(30, 20, true, false, false);
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(KxOwPixelDevice::Generic().Describe(plain->GetPixelFormat(), &format));
    EXPECT_EQ(format.accumBits, 0);
    // With no accumulation bits each clear overwrites the one before, so the last level stays:
    // 0.75 * 255 = 191.25.
    EXPECT_EQ(AccumulatedRed(plain, {0.0f, 0.25f, 0.5f, 0.75f}), 191);
    Renderer()->DestroyBufferTarget(plain);
}

TEST_F(SoftwareBuffer, RefusesSizesItCannotHaveWithoutAllocating) {
    struct Case {
        const char* name;
        int32_t width, height;
    };
    const Case cases[] = {
        {"no width", 0, 20},
        {"no height", 30, 0},
        {"negative width", -30, 20},
        {"negative height", 30, -1},
        {"wider than OSMesa draws", 16385, 1},
        {"taller than OSMesa draws", 1, 16385},
        {"product past 32 bits", 65536, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = KxUMemory::GetMallocBytes();
        KxOwSoftwareOpenGLBuffer buffer;
        EXPECT_NE(buffer.Create(30, 20, true, false), 0);
        // A lower bound: the BGRA surface alone takes 2400 bytes.
        EXPECT_GE(KxUMemory::GetMallocBytes(), before + 30 * 20 * 4);
        // Made again at a size it cannot have: what the first making held is gone too.
        EXPECT_EQ(buffer.Create(c.width, c.height, true, false), 0);
        EXPECT_EQ(KxUMemory::GetMallocBytes(), before);
        EXPECT_EQ(buffer.GetPixelFormat(), 0);
        EXPECT_EQ(buffer.GetImage(), nullptr);
        EXPECT_EQ(Renderer()->CreateBufferTarget(c.width, c.height, true, false, false), nullptr);
        EXPECT_EQ(KxUMemory::GetMallocBytes(), before);
    }
}

}  // namespace software_buffer_test
