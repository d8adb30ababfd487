/*
 * Checks the call log from two sides at once: each test makes real GL calls on an off-screen
 * context, compares what the log recorded with those calls, then asks GL or the pixels whether the
 * calls took effect. The context is made before any log, since GL calls need a current one, and a
 * log holds just what is called during its own lifetime. Entry points reached by lookup are
 * fetched as function pointers and called through those.
 */
#include "testing/gl_call_log.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/osmesa.h>
#include <gtest/gtest.h>

#include "testing/gl_context.h"

namespace gl_call_log_test {

namespace {

// The wrapped calls still reach Mesa: the state they set is the state GL reports.
TEST(KxTestGLCallLog, RecordsCallsThatStillReachGL) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    glEnable(GL_LIGHTING);  // before any log: forwarded, not recorded anywhere
    KxTestGLCallLog outer;
    glDisable(GL_LIGHTING);
    {
        // From here two logs are alive, so each of the four calls below is appended to both.
        KxTestGLCallLog inner;
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        const GLfloat diffuse[4] = {0.5f, 0.25f, 1.0f, 0.75f};
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 64.0f);
        EXPECT_EQ(inner.GetNames(),
                  (std::vector<std::string>{"glEnable", "glCullFace", "glMaterialfv", "glMaterialf"}));
        // Six is the face, the parameter name and the four floats of diffuse; the assertion also
        // guards the index 5 read next.
        ASSERT_EQ(inner.GetCalls()[2].args.size(), 6u);
        EXPECT_EQ(inner.GetCalls()[2].args[5], 0.75);
        // The match is by leading arguments, so one component is enough. The colour values are
        // exact in binary, so float and double compare equal.
        EXPECT_EQ(inner.Count("glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE, 0.5}), 1);
        EXPECT_EQ(inner.Count("glMaterialfv", {GL_FRONT_AND_BACK, GL_AMBIENT}), 0);
    }
    EXPECT_EQ(outer.Count("glEnable"), 1);
    EXPECT_EQ(outer.Count("glDisable", {GL_LIGHTING}), 1);
    // Five is glDisable plus the four calls of the inner scope. The glEnable made before outer
    // existed is not among them.
    EXPECT_EQ(outer.GetCalls().size(), 5u) << outer.ToString();
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint face = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &face);
    EXPECT_EQ(face, GL_FRONT);
    GLfloat shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_EQ(shininess, 64.0f);
    outer.Clear();
    EXPECT_TRUE(outer.GetCalls().empty());
}

TEST(KxTestGLCallLog, NotesClientIndicesOfDrawElements) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    const GLfloat positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const GLuint indices[3] = {2, 0, 1};
    KxTestGLCallLog log;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, indices);
    glDisableClientState(GL_VERTEX_ARRAY);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(log.Count("glDrawElements"), 1) << log.ToString();
    // Index 2 is the draw, after glEnableClientState and glVertexPointer. Its list goes from the
    // type straight to the three index values, with no address of indices between.
    EXPECT_EQ(log.GetCalls()[2].args, (std::vector<double>{GL_TRIANGLES, 3, GL_UNSIGNED_INT, 2, 0, 1}));
    EXPECT_EQ(log.Count("glVertexPointer", {3, GL_FLOAT, 0, double(reinterpret_cast<uintptr_t>(positions))}),
              1);
    EXPECT_EQ(log.Count("glDisableClientState", {GL_VERTEX_ARRAY}), 1);
}

// Pixel transfers and accumulation are noted with their arguments and still move the pixels.
TEST(KxTestGLCallLog, NotesPixelTransfersThatStillMovePixels) {
    // Width 4 and height 2 fix the arithmetic below: with identity matrices, raster x is (-0.5 +
    // 1) / 2 * 4 = 1 and y is (0 + 1) / 2 * 2 = 1.
    KxTestGLContext gl(4, 2);
    ASSERT_TRUE(gl.IsCurrent());
    KxTestGLCallLog log;
    glDrawBuffer(GL_FRONT);
    glReadBuffer(GL_FRONT);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const GLubyte red[3] = {0, 0, 255};  // one BGR pixel
    glRasterPos2f(-0.5f, 0.0f);          // the corner of pixel (1, 1)
    glDrawPixels(1, 1, GL_BGR, GL_UNSIGNED_BYTE, red);
    GLubyte bgr[2][3] = {};
    // Reads pixels (0, 1) and (1, 1): the first shows only the clear colour, the second the drawn
    // pixel.
    glReadPixels(0, 1, 2, 1, GL_BGR, GL_UNSIGNED_BYTE, bgr);
    // Reading the error here also shows that none is pending, so the one found after glAccum
    // belongs to glAccum.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glAccum(GL_LOAD, 0.5f);  // this context has no accumulation buffer: GL refuses it
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(log.Count("glDrawBuffer", {GL_FRONT}), 1);
    EXPECT_EQ(log.Count("glReadBuffer", {GL_FRONT}), 1);
    EXPECT_EQ(log.Count("glDrawPixels", {1, 1, GL_BGR, GL_UNSIGNED_BYTE}), 1);
    EXPECT_EQ(log.Count("glReadPixels", {0, 1, 2, 1, GL_BGR, GL_UNSIGNED_BYTE}), 1);
    // A call that GL refuses is still recorded.
    EXPECT_EQ(log.Count("glAccum", {GL_LOAD, 0.5}), 1) << log.ToString();
    // In BGR order the blue background reads 255, 0, 0 and the red pixel 0, 0, 255.
    EXPECT_EQ(std::vector<int>(bgr[0], bgr[0] + 3), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(std::vector<int>(bgr[1], bgr[1] + 3), (std::vector<int>{0, 0, 255}));
}

// Looked-up buffer entry points are logged too, with the names they make and delete.
TEST(KxTestGLCallLog, RecordsTheBufferEntryPointsTheLookupHandsOut) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    using Gen = void (*)(GLsizei, GLuint*);
    using Bind = void (*)(GLenum, GLuint);
    using Data = void (*)(GLenum, ptrdiff_t, const void*, GLenum);
    using Delete = void (*)(GLsizei, const GLuint*);
    auto gen = reinterpret_cast<Gen>(OSMesaGetProcAddress("glGenBuffersARB"));
    auto bind = reinterpret_cast<Bind>(OSMesaGetProcAddress("glBindBufferARB"));
    auto data = reinterpret_cast<Data>(OSMesaGetProcAddress("glBufferDataARB"));
    auto remove = reinterpret_cast<Delete>(OSMesaGetProcAddress("glDeleteBuffersARB"));
    // A null pointer from any lookup ends the test here, before it would be called.
    ASSERT_TRUE(gen && bind && data && remove);
    KxTestGLCallLog log;
    GLuint names[2] = {};
    gen(2, names);
    // Binding the second name rather than the first lets the check below tell which name was
    // logged.
    bind(GL_ARRAY_BUFFER_ARB, names[1]);
    const float values[3] = {1, 2, 3};
    data(GL_ARRAY_BUFFER_ARB, sizeof values, values, GL_STATIC_DRAW_ARB);
    GLint size = 0;
    // Asks GL for the size of the bound buffer, so this must come before the unbinding. The exact
    // name list below shows that this query is not logged.
    glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
    EXPECT_EQ(size, GLint(sizeof values));
    bind(GL_ARRAY_BUFFER_ARB, 0);
    remove(2, names);
    EXPECT_EQ(log.GetNames(),
              (std::vector<std::string>{"glGenBuffersARB", "glBindBufferARB", "glBufferDataARB",
                                        "glBindBufferARB", "glDeleteBuffersARB"}));
    EXPECT_EQ(log.Count("glGenBuffersARB", {2, double(names[0]), double(names[1])}), 1);
    EXPECT_EQ(log.Count("glBindBufferARB", {GL_ARRAY_BUFFER_ARB, double(names[1])}), 1);
    // The usage follows the size directly, because the data pointer is left out of the record.
    EXPECT_EQ(log.Count("glBufferDataARB", {GL_ARRAY_BUFFER_ARB, double(sizeof values), GL_STATIC_DRAW_ARB}),
              1);
    EXPECT_EQ(log.Count("glDeleteBuffersARB", {2, double(names[0]), double(names[1])}), 1);
}

// The looked-up multi-draw entry points are logged with their draws, which still reach the pixels.
TEST(KxTestGLCallLog, RecordsTheMultiDrawEntryPointsTheLookupHandsOut) {
    KxTestGLContext gl(4, 1);
    ASSERT_TRUE(gl.IsCurrent());
    using Arrays = void (*)(GLenum, const GLint*, const GLsizei*, GLsizei);
    using Elements = void (*)(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei);
    auto arrays = reinterpret_cast<Arrays>(OSMesaGetProcAddress("glMultiDrawArraysEXT"));
    auto elements = reinterpret_cast<Elements>(OSMesaGetProcAddress("glMultiDrawElementsEXT"));
    ASSERT_TRUE(arrays && elements);
    // Pixel centres at x = -0.75, -0.25, 0.25, 0.75.
    const float points[4 * 3] = {-0.75f, 0, 0, -0.25f, 0, 0, 0.25f, 0, 0, 0.75f, 0, 0};
    // The array is set up before the log exists, so neither of these two calls is in it.
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, points);
    KxTestGLCallLog log;
    // Two draws of one vertex each, starting at points 0 and 3, light the outer pixels.
    const GLint firsts[2] = {0, 3};
    const GLsizei counts[2] = {1, 1};
    arrays(GL_POINTS, firsts, counts, 2);
    // The single index picks point 1, so across both calls point 2 is never drawn.
    const GLushort second[1] = {1};
    const void* indices[1] = {second};
    elements(GL_POINTS, counts, GL_UNSIGNED_SHORT, indices, 1);
    glDisableClientState(GL_VERTEX_ARRAY);
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // After the mode come the number of draws (2), then the firsts (0, 3), then the counts (1, 1).
    EXPECT_EQ(log.Count("glMultiDrawArraysEXT", {GL_POINTS, 2, 0, 3, 1, 1}), 1) << log.ToString();
    EXPECT_EQ(log.Count("glMultiDrawElementsEXT", {GL_POINTS, 1, GL_UNSIGNED_SHORT, 1}), 1);
    const std::vector<uint8_t> image = gl.ReadImage();
    // 4 x 1 pixels of four RGBA bytes make 16, so offsets 0, 4, 8 and 12 are the red bytes of the
    // pixels from left to right.
    ASSERT_EQ(image.size(), 16u);
    const int lit[4] = {image[0], image[4], image[8], image[12]};
    EXPECT_GT(lit[0], 0);
    EXPECT_GT(lit[1], 0);
    // Nothing clears the image in this test: the undrawn pixel is zero because the context's
    // buffer starts zero-filled.
    EXPECT_EQ(lit[2], 0);
    EXPECT_GT(lit[3], 0);
}

}  // namespace

}  // namespace gl_call_log_test
