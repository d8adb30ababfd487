#include "testing/gl_call_log.h"

#include <GL/gl.h>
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
        KxTestGLCallLog inner;
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        const GLfloat diffuse[4] = {0.5f, 0.25f, 1.0f, 0.75f};
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 64.0f);
        EXPECT_EQ(inner.GetNames(),
                  (std::vector<std::string>{"glEnable", "glCullFace", "glMaterialfv", "glMaterialf"}));
        ASSERT_EQ(inner.GetCalls()[2].args.size(), 6u);
        EXPECT_EQ(inner.GetCalls()[2].args[5], 0.75);
        EXPECT_EQ(inner.Count("glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE, 0.5}), 1);
        EXPECT_EQ(inner.Count("glMaterialfv", {GL_FRONT_AND_BACK, GL_AMBIENT}), 0);
    }
    EXPECT_EQ(outer.Count("glEnable"), 1);
    EXPECT_EQ(outer.Count("glDisable", {GL_LIGHTING}), 1);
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
    EXPECT_EQ(log.GetCalls()[2].args, (std::vector<double>{GL_TRIANGLES, 3, GL_UNSIGNED_INT, 2, 0, 1}));
    EXPECT_EQ(log.Count("glVertexPointer", {3, GL_FLOAT, 0, double(reinterpret_cast<uintptr_t>(positions))}),
              1);
    EXPECT_EQ(log.Count("glDisableClientState", {GL_VERTEX_ARRAY}), 1);
}

// Pixel transfers and accumulation are noted with their arguments and still move the pixels.
TEST(KxTestGLCallLog, NotesPixelTransfersThatStillMovePixels) {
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
    glReadPixels(0, 1, 2, 1, GL_BGR, GL_UNSIGNED_BYTE, bgr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glAccum(GL_LOAD, 0.5f);  // this context has no accumulation buffer: GL refuses it
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(log.Count("glDrawBuffer", {GL_FRONT}), 1);
    EXPECT_EQ(log.Count("glReadBuffer", {GL_FRONT}), 1);
    EXPECT_EQ(log.Count("glDrawPixels", {1, 1, GL_BGR, GL_UNSIGNED_BYTE}), 1);
    EXPECT_EQ(log.Count("glReadPixels", {0, 1, 2, 1, GL_BGR, GL_UNSIGNED_BYTE}), 1);
    EXPECT_EQ(log.Count("glAccum", {GL_LOAD, 0.5}), 1) << log.ToString();
    EXPECT_EQ(std::vector<int>(bgr[0], bgr[0] + 3), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(std::vector<int>(bgr[1], bgr[1] + 3), (std::vector<int>{0, 0, 255}));
}

}  // namespace

}  // namespace gl_call_log_test
