/*
 * Draws small geometries through the render sinks in a real GL context and checks the resulting
 * pixels, the GL calls issued, or both. The fixture brings up the engine, the GL context and the
 * geometry classes, and keeps a reference to each geometry until the test ends. Tests make a
 * context with chosen feature bits, where 0 leads to immediate mode and 2 to indexed client
 * arrays, render through it and release it. Image tests take the immediate-mode picture as the
 * reference, while call tests read a KxTestGLCallLog that is created just before the calls of
 * interest.
 */
#include "graphics/opengl/render_sinks.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "graphics/geometry/geometry.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/graphics_testing.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/frame_testing.h"
#include "graphics/opengl/opengl_options.h"
#include "runtime/option_set.h"
#include "testing/gl_call_log.h"
#include "testing/gl_context.h"

namespace render_sinks_test {

namespace {

using graphics_test::ListGeometry;
using graphics_test::Primitive;

constexpr int kSize = 48;

// A real OpenGL context through OSMesa with the engine's context over it, set up as a frame
// begins: identity transforms (points are in clip space), one white light, depth test on.
class KxOglRenderSinks : public ::testing::Test {
protected:
    // The engine scope and the GL context are members, so both exist before these Init calls run.
    KxOglRenderSinks() : m_gl(kSize, kSize) {
        KxOglGeometry::Init();
        KxOglContext::Init();
    }
    // The held nodes go first, while their classes are still initialised. The Term calls mirror
    // the constructor in reverse, and the GL context and engine scope outlive this body because
    // members are destroyed after it.
    ~KxOglRenderSinks() override {
        for (KxOglNode* n : m_held) KxOglNode::Release(n);
        KxOglContext::Term();
        KxOglGeometry::Term();
    }

    // A context made and reset now, with lock arrays on or off by option.
    std::unique_ptr<KxOglContext> MakeContext(int32_t featureBits, bool lockArrays = false) {
        // The option is global and outlasts the context, so it is written on each call, before the
        // context is constructed; a test that turned lock arrays on cannot affect the next context
        // made here.
        EXPECT_TRUE(
            KxUOptionSet::SetGlobalBool("interface.display.opengl.features.enable_lock_arrays", lockArrays));
        auto context = std::make_unique<KxOglContext>();
        context->featureBits = featureBits;
        context->Reset(1);
        graphics_test::StartLitFrame(kSize);
        return context;
    }

    // Takes a reference that the fixture's destructor gives back, so one geometry can be rendered
    // through several contexts in a test.
    ListGeometry* Hold(ListGeometry* g) {
        g->AddRef();
        m_held.push_back(g);
        return g;
    }

    // Triangles with float normals that turn across the view and RGBA float colours that vary.
    ListGeometry* LitTriangles() {
        std::vector<float> xyz;
        auto* normals = new KxOglNormalSet3f;
        auto* colours = new KxOglColorSet4f;
        const int n = 8;
        normals->normals.Resize(KxOglElement::kFloat3, n * 3);
        colours->colours.Resize(KxOglElement::kFloat4, n * 3);
        for (int t = 0; t < n; ++t) {
            // Even triangles sit in an upper row (y from 0.1 to 0.8) and odd ones in a lower row
            // (-0.8 to -0.1). The last one starts at x = -0.9 + 0.22 * 7 = 0.64 and ends at 0.94,
            // so nothing is clipped. Triangles in one row start 0.44 apart and are 0.3 wide, so
            // they do not overlap.
            const float x = -0.9f + 0.22f * float(t), y = t % 2 ? -0.8f : 0.1f;
            const float corners[9] = {x,        y,    0.1f * float(t) - 0.4f, x + 0.3f, y, 0.2f, x + 0.1f,
                                      y + 0.7f, -0.3f};
            xyz.insert(xyz.end(), corners, corners + 9);
            for (int k = 0; k < 3; ++k) {
                const int v = t * 3 + k;
                normals->normals.SetFloat3(v, 0.2f * float(k) - 0.2f, 0.1f * float(t % 3), 1.0f);
                colours->colours.SetFloat4(v, float(k) / 2, float(t) / n, 1.0f - float(k) / 3, 1.0f);
            }
        }
        ListGeometry* g = Hold(new ListGeometry);
        g->SetCoordSet(graphics_test::MakeCoords(xyz));
        g->SetNormalSet(normals);
        g->SetColorSet(colours);
        return g;
    }

    // Without a list, g->primitives is left as ListGeometry sets it and the coordinates alone
    // decide what is drawn; a list switches the geometry to those explicit primitives.
    ListGeometry* Make(std::initializer_list<float> xyz, std::vector<Primitive> list = {}) {
        ListGeometry* g = Hold(new ListGeometry);
        g->SetCoordSet(graphics_test::MakeCoords(xyz));
        if (!list.empty()) {
            g->primitives = true;
            g->list = std::move(list);
        }
        return g;
    }

    // Returns RGBA bytes with the bottom row first. A row is 48 * 4 = 192 bytes, a multiple of
    // GL's default pack alignment of 4, so the rows have no padding between them.
    static std::vector<unsigned char> Pixels() {
        std::vector<unsigned char> pixels(kSize * kSize * 4);
        glFinish();
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Pixels that differ, and a line on the largest difference when there are any.
    static int Differences(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        int count = 0, largest = 0;
        size_t where = 0;
        // Compares byte by byte, so one pixel can add up to four to the count, and where / 4 turns
        // the byte offset into a pixel index. Both images must have the same size, because only
        // a's length bounds the loop.
        for (size_t i = 0; i < a.size(); ++i) {
            const int d = std::abs(int(a[i]) - int(b[i]));
            count += d != 0;
            if (d > largest) largest = d, where = i;
        }
        if (count)
            ADD_FAILURE() << count << " bytes differ, by up to " << largest << " at pixel " << where / 4;
        return count;
    }

    // Counts different RGB values, ignoring alpha; the background counts as one of them. The
    // linear search is cheap enough for 48 * 48 = 2304 pixels.
    static int Distinct(const std::vector<unsigned char>& pixels) {
        std::vector<uint32_t> seen;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const uint32_t p =
                uint32_t(pixels[i]) | uint32_t(pixels[i + 1]) << 8 | uint32_t(pixels[i + 2]) << 16;
            if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
        }
        return int(seen.size());
    }

    // The order of declaration matters: the GL context is created after the engine scope and
    // destroyed before it.
    graphics_test::EngineScope m_engine;
    KxTestGLContext m_gl;
    std::vector<KxOglNode*> m_held;
};

// Takes one immediate-mode image as the reference, then renders the same geometry by index and by
// record and demands identical bytes. Exact equality is reasonable because both paths should hand
// GL the same vertices in the same order.
TEST_F(KxOglRenderSinks, ClientArraysDrawTheImmediatePixels) {
    ASSERT_TRUE(m_gl.IsCurrent());
    ListGeometry* g = LitTriangles();
    auto immediate = MakeContext(0);
    g->Render(immediate.get());
    const std::vector<unsigned char> expected = Pixels();
    // Guards the comparisons below: a blank or single-coloured reference could match another
    // broken image.
    EXPECT_GT(Distinct(expected), 20);  // lit and coloured, not flat
    immediate->Release();

    for (bool byRecord : {false, true}) {
        SCOPED_TRACE(byRecord ? "by record" : "by index");
        g->byRecord = byRecord;
        // Records outside a BeginPrimitives bracket are immediate mode only where Begin opens one.
        for (int32_t bits : byRecord ? std::vector<int32_t>{0} : std::vector<int32_t>{2, 0}) {
            SCOPED_TRACE(bits);
            auto context = MakeContext(bits);
            g->Render(context.get());
            EXPECT_EQ(Differences(Pixels(), expected), 0);
            // The base draw, through the sinks without a prepared record, draws the same.
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // The clear above is needed so that this draw has to produce the image itself;
            // otherwise the previous picture would still be there and the comparison could pass
            // with nothing drawn.
            g->KxOglGeometry::Render(context.get());
            EXPECT_EQ(Differences(Pixels(), expected), 0);
            context->Release();
        }
    }
}

// Renders with lock arrays enabled and checks for GL errors after each draw. The empty geometry
// covers a source without vertices, and drawing the full one again after it shows that no draw
// upsets the next.
TEST_F(KxOglRenderSinks, LockedArraysLeaveNoError) {
    ListGeometry* g = LitTriangles();
    ListGeometry* empty = Make({});
    auto context = MakeContext(2, true);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (ListGeometry* geometry : {g, empty, g}) {
        geometry->Render(context.get());
        // Reading the error also clears it, so each check covers just the draw before it.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        geometry->KxOglGeometry::Render(context.get());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    context->Release();
}

// With no normals, colours or texture coordinates the flags are 0, so neither the per-vertex
// attribute calls nor the matching array pointers may appear.
TEST_F(KxOglRenderSinks, CoordinatesOnlySendPositionsOnly) {
    ListGeometry* g = Make({0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0});
    EXPECT_EQ(g->GetAttributeFlags(), 0u);
    for (int32_t bits : {0, 2}) {
        SCOPED_TRACE(bits);
        auto context = MakeContext(bits);
        KxTestGLCallLog log;
        g->Render(context.get());
        for (const char* name : {"glNormal3fv", "glColor4fv", "glTexCoord2fv", "glNormalPointer",
                                 "glColorPointer", "glTexCoordPointer"}) {
            EXPECT_EQ(log.Count(name), 0) << name << "\n" << log.ToString();
        }
        // The single triangle takes three glVertex3fv calls in immediate mode but one
        // glDrawElements from client arrays.
        EXPECT_EQ(log.Count(bits ? "glDrawElements" : "glVertex3fv"), bits ? 1 : 3) << log.ToString();
        context->Release();
    }
}

// Checks that masked-out primitives cost no GL calls at all, and that points and snap points each
// set their own size.
TEST_F(KxOglRenderSinks, PrimitiveMaskAndPointSizes) {
    ListGeometry* points = Make({0, 0, 0, 0.5f, 0.5f, 0}, {{eKxOglPoints, 0, 0, 0}, {eKxOglPoints, 1, 0, 0}});
    ListGeometry* snaps = Make({0.25f, 0, 0}, {{eKxOglSnapPoints, 0, 0, 0}});
    for (int32_t bits : {0, 2}) {
        SCOPED_TRACE(bits);
        auto context = MakeContext(bits);
        context->pointSize = 4.0f;
        context->snapPointSize = 7.0f;
        // The mask admits triangles and lines only, so both point primitives are filtered out.
        context->primitiveMask = eKxOglTriangles | eKxOglLines;
        {
            KxTestGLCallLog log;
            points->KxOglGeometry::Render(context.get());
            points->Render(context.get());
            EXPECT_EQ(log.Count("glBegin") + log.Count("glDrawElements") + log.Count("glPointSize"), 0)
                << log.ToString();
        }
        // GL starts with a point size of 1, so reading 1 here confirms that the masked draws left
        // the state alone and the 4 below comes from the unmasked one.
        GLfloat size = 0;
        glGetFloatv(GL_POINT_SIZE, &size);
        EXPECT_EQ(size, 1.0f);
        context->primitiveMask = 255;
        points->KxOglGeometry::Render(context.get());
        glGetFloatv(GL_POINT_SIZE, &size);
        EXPECT_EQ(size, 4.0f);
        snaps->KxOglGeometry::Render(context.get());
        glGetFloatv(GL_POINT_SIZE, &size);
        EXPECT_EQ(size, 7.0f);
        const std::vector<unsigned char> pixels = Pixels();
        // The snap point at (0.25, 0) is drawn: a pixel right of the centre differs from the clear.
        const int x = kSize / 2 + kSize / 8, y = kSize / 2;
        // Clip x 0.25 lands on pixel (0.25 + 1) * 24 = 30, which is 24 + 6, in row 24. Only the
        // red byte is compared, against the bottom-left pixel, which nothing is drawn over.
        EXPECT_NE(pixels[size_t(y * kSize + x) * 4], pixels[0]);
        context->Release();
    }
}

// Checks the mode chosen for each kind, then which attribute calls each combination of flags sends
// and in what order.
TEST_F(KxOglRenderSinks, ImmediateModeCalls) {
    auto context = MakeContext(0);
    KxOglRenderSimplePrimitives sink(context.get());
    {
        KxTestGLCallLog log;
        // Kinds 4, 8, 3 and 0 all expect GL_POINTS: only the exact values 1 and 2 select triangles
        // and lines.
        for (uint32_t kind : {4u, 8u, 3u, 0u, 1u, 2u}) {
            sink.BeginPrimitives(kind, nullptr, 0, 0);
            sink.EndPrimitives();
        }
        std::vector<double> modes;
        for (const KxTestGLCall& call : log.GetCalls()) {
            if (call.name == "glBegin") modes.push_back(call.args[0]);
        }
        EXPECT_EQ(modes,
                  (std::vector<double>{GL_POINTS, GL_POINTS, GL_POINTS, GL_POINTS, GL_TRIANGLES, GL_LINES}));
        EXPECT_EQ(log.Count("glEnd"), 6);
    }
    KxOglVertex v{{1, 2, 3}, {0.5f, 0.25f}, {0, 0, 1}, {1, 0, 0, 1}};
    struct Case {
        uint32_t flags;
        std::vector<std::string> names;
    };
    // The flags are bits, with 1 for the normal, and 6 combining colour and texture coordinate.
    // The position is sent in every case, even with flags 0, and comes last.
    for (const Case& c : {Case{0, {"glVertex3fv"}}, Case{1, {"glNormal3fv", "glVertex3fv"}},
                          Case{6, {"glColor4fv", "glTexCoord2fv", "glVertex3fv"}},
                          Case{7, {"glNormal3fv", "glColor4fv", "glTexCoord2fv", "glVertex3fv"}}}) {
        SCOPED_TRACE(c.flags);
        sink.attributeFlags = c.flags;
        KxTestGLCallLog log;
        glBegin(GL_POINTS);
        sink.SnapPoint(v);
        glEnd();
        std::vector<std::string> names = log.GetNames();
        // Drops the glBegin and glEnd made by the test itself, leaving the sink's own calls.
        names.erase(names.begin());
        names.pop_back();
        EXPECT_EQ(names, c.names);
        // With glBegin at index 0 of the full log, the trimmed count is also the index of the last
        // vertex call. For flags 6 three names remain, and entry 3 is glVertex3fv.
        EXPECT_EQ(log.GetCalls().at(names.size()).args, (std::vector<double>{1, 2, 3}));
    }
    context->Release();
}

// Checks where the indexed sink cuts its runs: at a full buffer, on a change of kind, at End and
// before an immediate-mode bracket. The positions are all zero because only the calls matter, not
// the picture.
TEST_F(KxOglRenderSinks, IndexedSinkGathersInOrder) {
    auto context = MakeContext(2);
    // 1,500 triangles, then a line, a by-record triangle and two more triangles.
    std::vector<float> xyz(3 * 3 * 1503, 0.0f);
    std::vector<Primitive> list;
    for (uint32_t t = 0; t < 1500; ++t) list.push_back({eKxOglTriangles, 3 * t, 3 * t + 1, 3 * t + 2});
    list.push_back({eKxOglLines, 0, 4, 0});
    ListGeometry* g = Hold(new ListGeometry);
    g->SetCoordSet(graphics_test::MakeCoords(xyz));
    g->primitives = true;
    g->list = list;
    g->list.push_back({eKxOglTriangles, 4500, 4501, 4502});
    g->list.push_back({eKxOglTriangles, 4503, 4504, 4505});

    KxTestGLCallLog log;
    KxOglRenderIndexedSimplePrimitives sink(context.get());
    g->EmitPrimitives(&sink);
    // Then a by-record triangle in its own bracket: what was gathered goes first.
    sink.Begin(eKxOglTriangles, nullptr, 0, 0);
    sink.TriangleByIndex(7, 8, 9);
    KxOglVertex a{}, b{}, c{};
    sink.BeginPrimitives(eKxOglTriangles, nullptr, 0, 0);
    sink.Triangle(a, b, c);
    sink.EndPrimitives();
    sink.End();

    std::vector<std::pair<double, size_t>> draws;  // mode, index count
    std::vector<double> indices;
    std::vector<std::string> order;
    for (const KxTestGLCall& call : log.GetCalls()) {
        if (call.name == "glDrawElements") {
            draws.push_back({call.args[0], size_t(call.args[1])});
            // A logged glDrawElements holds mode, count and type first, so the indices start at
            // the fourth argument.
            indices.insert(indices.end(), call.args.begin() + 3, call.args.end());
        }
        if (call.name == "glDrawElements" || call.name == "glBegin") order.push_back(call.name);
    }
    // The first 1500 triangles need 4500 indices, which split into a full buffer of 3072 and a
    // rest of 1428. The line ends that run with its 2 indices, the two triangles after it give 6,
    // and the separate triangle 7, 8, 9 gives 3.
    const std::vector<std::pair<double, size_t>> expected = {
        {GL_TRIANGLES, 3072}, {GL_TRIANGLES, 1428}, {GL_LINES, 2}, {GL_TRIANGLES, 6}, {GL_TRIANGLES, 3}};
    EXPECT_EQ(draws, expected);
    std::vector<double> sent;
    // Rebuilds the whole index stream from the list; a line contributes only a and b, since its
    // third index is unused.
    for (const Primitive& p : g->list) {
        sent.push_back(p.a);
        sent.push_back(p.b);
        if (p.kind == eKxOglTriangles) sent.push_back(p.c);
    }
    sent.insert(sent.end(), {7, 8, 9});
    // The log notes the first 16 indices of each draw.
    std::vector<double> noted;
    size_t offset = 0;
    // Steps through the stream by the full count of each draw but keeps just the part the log
    // notes: 0 to 15 for the first draw, then 3072 to 3087 for the second, and both indices for
    // the line.
    for (const auto& [mode, count] : draws) {
        noted.insert(noted.end(), sent.begin() + long(offset),
                     sent.begin() + long(offset + std::min<size_t>(count, 16)));
        offset += count;
    }
    // The draws must account for all 4500 + 2 + 6 + 3 = 4511 indices, with none lost or sent
    // twice.
    EXPECT_EQ(offset, sent.size());
    EXPECT_EQ(indices, noted);
    // glBegin being last proves that triangle 7, 8, 9 was flushed before the bracket opened and
    // that End had nothing left to draw.
    EXPECT_EQ(order.back(), "glBegin");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    context->Release();
}

// Calls End on fresh sinks that never had a Begin. Nothing is gathered, so the flush draws
// nothing, and with the option off the unlock must not reach GL either.
TEST_F(KxOglRenderSinks, IndexedEndWithoutLockArraysIssuesNothing) {
    auto context = MakeContext(2, false);
    KxOglRenderIndexedSimplePrimitives sink(context.get());
    KxOglRenderArrayIndexedSimplePrimitives arraySink(context.get());
    KxTestGLCallLog log;
    sink.End();
    arraySink.End();
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    context->Release();
}

// Compiles the immediate-mode drawing into a display list and checks that replaying it gives the
// same image as drawing directly.
TEST_F(KxOglRenderSinks, DisplayListReplaysTheSinkDrawing) {
    ListGeometry* g = LitTriangles();
    auto context = MakeContext(0);
    g->Render(context.get());
    const std::vector<unsigned char> expected = Pixels();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    const uint32_t list = KxOglDisplayLists::GenLists(1);
    ASSERT_NE(list, 0u);
    glNewList(list, GL_COMPILE);
    g->Render(context.get());
    glEndList();
    // GL_COMPILE records without executing, so the buffer still shows the cleared background here.
    // This also ensures that the match below comes from the replay.
    EXPECT_NE(Pixels(), expected);  // compiled, not drawn
    KxTestGLCallLog log;
    KxOglDisplayLists::CallList(list);
    EXPECT_EQ(log.Count("glCallList", {double(list)}), 1);
    EXPECT_EQ(Pixels(), expected);
    glDeleteLists(list, 1);
    context->Release();
}

}  // namespace

}  // namespace render_sinks_test
