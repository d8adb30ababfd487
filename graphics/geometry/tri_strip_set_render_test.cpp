/*
 * Draws strip, line and point sets in a real OpenGL context and checks both the pixels read back
 * and the GL calls logged on the way. The reference image comes from the strip decomposition drawn
 * as separate triangles, and each way of drawing the strips must match it byte for byte. A frame
 * starts with Reset and a lit frame setup and ends with Release, with the pixels read in between.
 * Call logs are started or cleared after that setup, so they count what the set itself causes. The
 * last test keeps one context over many frames to follow a set into and out of a buffer object.
 */
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/geometry/compiled_geometry.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/point_set.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/graphics_testing.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/frame_testing.h"
#include "testing/gl_call_log.h"
#include "testing/gl_context.h"

namespace tri_strip_set_render_test {

namespace {

// Side of the square image. The context, the lit frame and the read-back all have to use the same
// value.
constexpr int kSize = 48;

GLint Integer(GLenum pname) {
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return value;
}

// Two lit strips over a fan of positions whose normals turn across the view.
struct StripData {
    std::vector<float> xyz, normals;
    // The lengths must add up to the 11 vertices made below; the second strip starts at vertex 6
    // and shares none with the first.
    std::vector<uint16_t> lengths = {6, 5};
};

StripData MakeStripData() {
    StripData d;
    for (int i = 0; i < 11; ++i) {
        // x runs from -0.9 to 0.8 in steps of 0.17 while y alternates between 0.6 and -0.7, so
        // consecutive vertices form a zigzag band that stays within the view.
        const float x = -0.9f + 0.17f * float(i), y = i % 2 ? -0.7f : 0.6f;
        d.xyz.insert(d.xyz.end(), {x, y, 0.05f * float(i % 4) - 0.1f});
        d.normals.insert(d.normals.end(), {0.15f * float(i % 5) - 0.3f, 0.1f * float(i % 3), 1.0f});
    }
    return d;
}

// m_gl is built before the constructor body and destroyed after the destructor body, so Init, Term
// and the release of the held nodes all happen while the GL context exists. The nodes go first,
// while their types are still registered.
class KxOglTriStripRendering : public ::testing::Test {
protected:
    KxOglTriStripRendering() : m_gl(kSize, kSize) {
        KxOglGeometry::Init();
        KxOglContext::Init();
    }
    ~KxOglTriStripRendering() override {
        for (KxOglNode* n : m_held) KxOglNode::Release(n);
        KxOglContext::Term();
        KxOglGeometry::Term();
    }

    std::unique_ptr<KxOglContext> MakeContext(int32_t featureBits) {
        auto context = std::make_unique<KxOglContext>();
        context->featureBits = featureBits;
        // The feature bits are set before Reset. In these tests a value of 2 leads to client
        // arrays and 0 to glBegin. The caller has to call Release on the context once it has read
        // the pixels.
        context->Reset(1);
        graphics_test::StartLitFrame(kSize);
        return context;
    }

    template <typename G>
    G* Hold(G* g) {
        g->AddRef();
        m_held.push_back(g);
        return g;
    }

    // The strips unindexed, or over the vertices in reverse storage through indices.
    KxOglTriStripSet* Strips(bool indexed) {
        const StripData d = MakeStripData();
        auto* set = Hold(new KxOglTriStripSet);
        const size_t n = d.xyz.size() / 3;
        std::vector<float> xyz(d.xyz.size()), normals(d.normals.size());
        // A size of 0 leaves the index array empty, which is exactly what makes the set count as
        // not indexed.
        set->indices.Resize(KxOglElement::kUInt16, indexed ? int32_t(n) : 0);
        for (size_t i = 0; i < n; ++i) {
            // With 11 vertices, vertex 0 is stored in place 10 and index 0 holds 10, so following
            // the indices gives the original order again. Ignoring them would run the strips
            // backwards and change the picture. Normals have to move together with their
            // positions.
            const size_t at = indexed ? n - 1 - i : i;
            std::copy(d.xyz.begin() + long(i * 3), d.xyz.begin() + long(i * 3 + 3),
                      xyz.begin() + long(at * 3));
            std::copy(d.normals.begin() + long(i * 3), d.normals.begin() + long(i * 3 + 3),
                      normals.begin() + long(at * 3));
            if (indexed) set->indices.UShorts()[i] = uint16_t(at);
        }
        set->SetCoordSet(graphics_test::MakeCoords(xyz));
        auto* normalSet = new KxOglNormalSet3f;
        normalSet->normals.Resize(KxOglElement::kFloat3, int32_t(n));
        std::copy(normals.begin(), normals.end(), normalSet->normals.Floats());
        set->SetNormalSet(normalSet);
        set->stripLengths.Resize(KxOglElement::kUInt16, int32_t(d.lengths.size()));
        std::copy(d.lengths.begin(), d.lengths.end(), set->stripLengths.UShorts());
        return set;
    }

    static std::vector<unsigned char> Pixels() {
        // Four bytes a pixel make every row a multiple of four bytes, so the default pack
        // alignment adds no padding and the buffer size is exact.
        std::vector<unsigned char> pixels(kSize * kSize * 4);
        glFinish();
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // The decomposed triangles of the strips as one glDrawArrays, lit as the context lights.
    std::vector<unsigned char> ReferencePixels() {
        const StripData d = MakeStripData();
        std::vector<float> xyz, normals;
        // Uses the same static decomposition as the set, here without indices. Lengths 6 and 5
        // give 4 + 3 = 7 triangles, so 21 vertices are written out in full.
        KxOglTriStripSet::ForEachTriangle(
            d.lengths.data(), int32_t(d.lengths.size()), nullptr, [&](uint32_t a, uint32_t b, uint32_t c) {
                for (uint32_t v : {a, b, c}) {
                    xyz.insert(xyz.end(), &d.xyz[v * 3], &d.xyz[v * 3] + 3);
                    normals.insert(normals.end(), &d.normals[v * 3], &d.normals[v * 3] + 3);
                }
                return false;
            });
        auto context = MakeContext(0);
        // The strips bring normals, so the reference has to be drawn with the normal feature
        // applied as well, or the lighting would differ.
        context->ApplyAppearanceFeatures(eKxOglNormals, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, xyz.data());
        glNormalPointer(GL_FLOAT, 0, normals.data());
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(xyz.size() / 3));
        // The arrays point into local vectors, so they are switched off before those go out of
        // scope.
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        std::vector<unsigned char> pixels = Pixels();
        context->Release();
        return pixels;
    }

    graphics_test::EngineScope m_engine;
    KxTestGLContext m_gl;
    std::vector<KxOglNode*> m_held;
};

TEST_F(KxOglTriStripRendering, IndexedAndPlainStripsDrawTheTrianglePixels) {
    ASSERT_TRUE(m_gl.IsCurrent());
    const std::vector<unsigned char> expected = ReferencePixels();
    int lit = 0;
    // Counts pixels whose red differs from the first corner pixel, taken as background. Without
    // this check an empty reference would match an empty drawing and the comparisons would prove
    // nothing.
    for (size_t i = 0; i < expected.size(); i += 4) lit += expected[i] != expected[0];
    EXPECT_GT(lit, 200);
    for (bool indexed : {false, true}) {
        for (int32_t bits : {2, 0}) {
            SCOPED_TRACE(testing::Message() << (indexed ? "indexed" : "plain") << ", feature bits " << bits);
            KxOglTriStripSet* set = Strips(indexed);
            auto context = MakeContext(bits);
            // The log starts after MakeContext, so the calls that prepare the frame are not
            // counted.
            KxTestGLCallLog log;
            set->Render(context.get());
            EXPECT_EQ(Pixels(), expected);
            const char* call = bits ? (indexed ? "glDrawElements" : "glDrawArrays") : "glBegin";
            // Two strips make two calls in each of the three forms: one glDrawArrays,
            // glDrawElements or glBegin per strip.
            EXPECT_EQ(log.Count(call), 2) << log.ToString();
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            context->Release();
        }
    }
}

TEST_F(KxOglTriStripRendering, PassesWithoutTrianglesDrawNothing) {
    KxOglTriStripSet* set = Strips(true);
    for (int32_t bits : {2, 0}) {
        SCOPED_TRACE(bits);
        auto context = MakeContext(bits);
        const std::vector<unsigned char> blank = Pixels();
        // The mask has every kind used in these tests except bit 1, that of triangles.
        context->primitiveMask = 2 | 4 | 8;
        KxTestGLCallLog log;
        set->Render(context.get());
        // glVertexPointer is counted too, because the set must turn the pass down before any array
        // is set up, not merely skip the draw calls.
        EXPECT_EQ(log.Count("glDrawElements") + log.Count("glBegin") + log.Count("glVertexPointer"), 0)
            << log.ToString();
        EXPECT_EQ(Pixels(), blank);
        context->Release();
    }
}

TEST_F(KxOglTriStripRendering, LinesAndPointsDrawInTheirPassesAtTheirSizes) {
    auto* lines = Hold(new KxOglLineStripSet);
    lines->SetCoordSet(
        graphics_test::MakeCoords({-0.5f, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0.2f, -0.5f, 0, 0.6f, -0.6f, 0}));
    lines->stripLengths.Resize(KxOglElement::kUInt16, 2);
    // Strips of 3 and 2 use up the five coordinates, which is why the immediate path below must
    // send exactly five glVertex3fv calls.
    lines->stripLengths.UShorts()[0] = 3;
    lines->stripLengths.UShorts()[1] = 2;
    for (int32_t bits : {2, 0}) {
        SCOPED_TRACE(bits);
        auto context = MakeContext(bits);
        const std::vector<unsigned char> blank = Pixels();
        KxTestGLCallLog log;
        lines->Render(context.get());
        EXPECT_EQ(log.Count(bits ? "glDrawArrays" : "glBegin"), 2) << log.ToString();
        EXPECT_EQ(log.Count("glVertex3fv"), bits ? 0 : 5) << log.ToString();
        EXPECT_NE(Pixels(), blank);
        // Now only bit 2, that of lines, is missing, so the same set has to draw nothing.
        context->primitiveMask = 1 | 4 | 8;
        KxTestGLCallLog masked;
        lines->Render(context.get());
        EXPECT_EQ(masked.Count("glDrawArrays") + masked.Count("glBegin"), 0);
        context->Release();
    }
    for (uint32_t snap : {0u, 1u}) {
        SCOPED_TRACE(snap);
        auto* points = Hold(new KxOglPointSet);
        points->SetCoordSet(graphics_test::MakeCoords({0, 0, 0, 0.5f, 0.5f, 0}));
        points->snap = snap;
        auto context = MakeContext(2);
        context->pointSize = 3;
        context->snapPointSize = 6;
        // Snap points belong to the pass with bit 8 and take snapPointSize, plain points to the
        // one with bit 4 and take pointSize. The two sizes differ so that the logged glPointSize
        // shows which was used. Further down the bits are exchanged, and neither set may draw.
        context->primitiveMask = snap ? 8 : 4;
        KxTestGLCallLog log;
        points->Render(context.get());
        EXPECT_EQ(log.Count("glPointSize", {snap ? 6.0 : 3.0}), 1) << log.ToString();
        EXPECT_EQ(log.Count("glDrawArrays"), 1) << log.ToString();
        context->primitiveMask = snap ? 4 : 8;
        KxTestGLCallLog masked;
        points->Render(context.get());
        EXPECT_EQ(masked.Count("glDrawArrays"), 0);
        context->Release();
    }
}

// A strip set drawn in frame after frame of one context that may compile it: copied into a buffer
// in the second, drawn from it by one call from the third, the same pixels every time; the frame
// ends with the client arrays off and no buffer bound; a change of its arrays drops the copy.
TEST_F(KxOglTriStripRendering, StripsCompiledIntoABufferDrawTheSamePixels) {
    const std::vector<unsigned char> expected = ReferencePixels();
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        KxOglTriStripSet* set = Strips(indexed);
        // One context serves all the frames of a round, because the change to a buffer depends on
        // the set being drawn in several frames in succession.
        KxOglContext context;
        context.featureBits = 2;
        context.displayListsAllowed = 1;
        const auto frame = [&](KxTestGLCallLog* log) {
            context.Reset(1);
            graphics_test::StartLitFrame(kSize);
            // Cleared after the frame is prepared, so each count covers the draw, the read-back
            // and the Release of this frame alone.
            log->Clear();
            set->Render(&context);
            const std::vector<unsigned char> pixels = Pixels();
            context.Release();
            EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
            EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
            EXPECT_EQ(Integer(GL_ARRAY_BUFFER_BINDING_ARB), 0);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            return pixels;
        };
        const char* perStrip = indexed ? "glDrawElements" : "glDrawArrays";
        const char* multi = indexed ? "glMultiDrawElementsEXT" : "glMultiDrawArraysEXT";
        KxTestGLCallLog log;
        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(frame(&log), expected);
            // Frames 1 and 2 draw with one call per strip. Frame 3 logs the single glGenBuffersARB
            // and already draws both strips with one multi-draw call, and frame 4 uses the same
            // buffer again.
            EXPECT_EQ(log.Count("glGenBuffersARB"), n == 3 ? 1 : 0) << log.ToString();
            EXPECT_EQ(log.Count(perStrip), n < 3 ? 2 : 0);
            EXPECT_EQ(log.Count(multi, {GL_TRIANGLE_STRIP, 2}), n < 3 ? 0 : 1);
        }
        // The count is not tied to a context. The indexed round expects 1 as well, so nothing of
        // the plain round's buffer may remain once its context is gone.
        EXPECT_EQ(KxOglCompiledGeometry::GetBufferCount(), 1);
        // Drawn twice in a frame, as instances are: the second draw points no array again.
        context.Reset(1);
        graphics_test::StartLitFrame(kSize);
        log.Clear();
        set->Render(&context);
        set->Render(&context);
        EXPECT_EQ(Pixels(), expected);
        context.Release();
        EXPECT_EQ(log.Count(multi), 2);
        EXPECT_EQ(log.Count("glVertexPointer"), 1) << log.ToString();
        EXPECT_EQ(log.Count("glNormalPointer"), 1);
        // The same positions in a new set: a change all the same.
        const StripData d = MakeStripData();
        std::vector<float> xyz(d.xyz.size());
        // The positions are copied from the set and not from the strip data, because the indexed
        // set stores them in reverse. They are copied before SetCoordSet replaces the array they
        // come from.
        const float* old = static_cast<KxOglCoordSet3f*>(set->GetCoordSet())->points.Floats();
        std::copy(old, old + xyz.size(), xyz.begin());
        set->SetCoordSet(graphics_test::MakeCoords(xyz));
        EXPECT_EQ(frame(&log), expected);
        // The change starts the count of frames again: this frame deletes the old buffer and draws
        // strip by strip, the next one does so too, and the third makes a new buffer.
        EXPECT_EQ(log.Count(perStrip), 2) << log.ToString();
        EXPECT_EQ(log.Count(multi), 0);
        EXPECT_EQ(log.Count("glDeleteBuffersARB"), 1) << "the first buffer holds nothing else";
        EXPECT_EQ(frame(&log), expected);
        EXPECT_EQ(log.Count(perStrip), 2);
        EXPECT_EQ(frame(&log), expected);
        EXPECT_EQ(log.Count("glGenBuffersARB"), 1);
        EXPECT_EQ(log.Count(multi), 1);
        KxOglCompiledGeometry::Drop(set);
        // First frame after the drop: the buffer is deleted within it and none is left at its end.
        EXPECT_EQ(frame(&log), expected);
        EXPECT_EQ(log.Count("glDeleteBuffersARB"), 1);
        EXPECT_EQ(KxOglCompiledGeometry::GetBufferCount(), 0);
        // A driver without multi-draw: the buffer's strips one call each.
        frame(&log);
        context.glMultiDrawArraysEXT = nullptr;
        context.glMultiDrawElementsEXT = nullptr;
        EXPECT_EQ(frame(&log), expected);
        EXPECT_EQ(log.Count("glGenBuffersARB"), 1);
        EXPECT_EQ(log.Count(perStrip), 2);
        EXPECT_EQ(log.Count(multi), 0);
    }
}

}  // namespace

}  // namespace tri_strip_set_render_test
