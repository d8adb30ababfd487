// The viewer on the OSMesa host drawing renderable geometry from compiled forms: a scene of a shape
// of every kind of geometry draws the same pixels with them switched off and on; vertex arrays are
// copied into a buffer object in the second frame and drawn from it from the third, other geometry
// gets a display list in the second; a geometry paged out and in again, and a context made again,
// draw correctly without calling a list or binding a buffer of what is gone.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "graphics/geometry/compiled_geometry.h"
#include "graphics/geometry/display_list_set.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/paging_testing.h"
#include "graphics/geometry/parametric.h"
#include "graphics/geometry/point_set.h"
#include "graphics/graphics_testing.h"
#include "graphics/opengl/context_watcher.h"
#include "graphics/text/text_3d_renderer.h"
#include "graphics/text/text_node.h"
#include "graphics/text/text_style.h"
#include "graphics/text/text_style_cache.h"
#include "runtime/page_out.h"
#include "runtime/resource.h"
#include "testing/gl_call_log.h"
#include "testing/osmesa_viewer.h"
#include "viewer/viewpoint.h"
#include "viewer/walk_testing.h"

namespace viewer_lists_test {

namespace {

constexpr int kSize = 96;

KxOglCoordSet3f* Coords(const std::vector<float>& xyz) {
    return graphics_test::MakeCoords(xyz);
}

KxOglLineStripSet* Zigzag(float x, float y) {
    auto* lines = new KxOglLineStripSet;
    lines->SetCoordSet(Coords({x - 0.8f, y - 0.8f, 0, x - 0.3f, y + 0.8f, 0, x + 0.2f, y - 0.8f, 0, x + 0.8f,
                               y + 0.8f, 0, x - 0.8f, y, 0.2f, x + 0.8f, y, 0.2f}));
    lines->stripLengths.Resize(KxOglElement::kUInt16, 2);
    lines->stripLengths.UShorts()[0] = 4;
    lines->stripLengths.UShorts()[1] = 2;
    return lines;
}

KxOglPointSet* PointGrid(float x, float y) {
    std::vector<float> xyz;
    for (int i = 0; i < 9; ++i)
        xyz.insert(xyz.end(), {x + 0.6f * float(i % 3 - 1), y + 0.6f * float(i / 3 - 1), 0});
    auto* points = new KxOglPointSet;
    points->SetCoordSet(Coords(xyz));
    return points;
}

// Two triangles of a quad, emitted through the render sinks by index.
graphics_test::ListGeometry* Quad(float x, float y) {
    auto* quad = new graphics_test::ListGeometry;
    quad->SetCoordSet(Coords({x - 0.8f, y - 0.8f, 0, x + 0.8f, y - 0.8f, 0, x + 0.8f, y + 0.8f, 0, x - 0.8f,
                              y - 0.8f, 0, x + 0.8f, y + 0.8f, 0, x - 0.8f, y + 0.6f, 0}));
    return quad;
}

KxOglParametricCircle* Disc(float x, float y) {
    auto* circle = new KxOglParametricCircle;
    circle->centre[0] = x;
    circle->centre[1] = y;
    circle->radius = 0.8f;
    circle->SetStoredLevel(3);
    return circle;
}

// A tube along y seen from the side, tapering from 64 to 16 segments.
KxOglParametricCylinder* Tube(float x, float y) {
    auto* tube = new KxOglParametricCylinder;
    const float a[3] = {x, y - 0.8f, 0}, b[3] = {x, y + 0.8f, 0}, u[3] = {1, 0, 0}, v[3] = {0, 0, 1};
    for (int k = 0; k < 3; ++k) {
        tube->a[k] = a[k];
        tube->b[k] = b[k];
        tube->u[k] = u[k];
        tube->v[k] = v[k];
    }
    tube->radius = 0.5f;
    tube->SetStoredLevel(4 | 2 << 16);
    return tube;
}

KxLBox3f Around(float x, float y, float half = 0.8f) {
    return {{x - half, y - half, -half}, {x + half, y + half, half}};
}

// The components of the scene's geometry, its page files and text, for the fixture's lifetime.
class Components {
public:
    Components() {
        KxUResource::Init();
        KxUPageOut::Init();
        quenlith::windows::Text3DRendererFactory::Init();
    }
    ~Components() {
        KxOglTextStyleCache::Destroy();
        quenlith::windows::Text3DRendererFactory::Term();
        KxUPageOut::Term();
        KxUResource::Term();
    }

private:
    graphics_test::EngineScope m_engine;
};

// Six kinds of geometry on a grid in front of the camera at (0, 0, 10), lit by the headlight:
// strips with normals, a triangle list through the render sinks, line strips, points, a disc (a
// fan), a tube, a wire box of external geometry and a line of filled text.
class ListsTest : public ::testing::Test {
protected:
    ListsTest() {
        scene.partition->AddChild(
            scene.MakeNode(graphics_test::MakeBoxStrips(Around(-3, 2), true), Around(-3, 2), 12, 1));
        scene.partition->AddChild(scene.MakeNode(Quad(0, 2), Around(0, 2), 2, 1));
        scene.partition->AddChild(scene.MakeNode(Zigzag(3, 2), Around(3, 2), 4, 2));
        scene.partition->AddChild(scene.MakeNode(Disc(-3, -2), Around(-3, -2), 32, 1));
        scene.partition->AddChild(scene.MakeNode(Tube(0, -2), Around(0, -2), 48, 1));
        scene.partition->AddChild(scene.MakeNode(PointGrid(3, -2), Around(3, -2), 9, 4));
        const float wire[6] = {-0.4f, 4.0f, -0.4f, 0.4f, 4.8f, 0.4f};
        scene.partition->AddChild(
            scene.MakeNode(graphics_test::MakeBoxGeometry(wire), {{-0.4, 4, -0.4}, {0.4, 4.8, 0.4}}, 12, 2));
        style = new KxOglTextStyle;
        style->AddRef();
        style->SetFontName(u"DejaVu Sans");
        style->SetSize(1.5);
        style->SetMode(KxOglTextStyle::kFilled);
        auto* text = new KxOglTextNode(u"Ab", style);
        text->SetBoundingBox(0, 0, 0, 2, 1.5f, 0);
        scene.AddMoved(scene.MakeNode(text, {{0, 0, 0}, {2, 1.5, 0}}, 8, 1), {-1, -4.8, 0});
        EXPECT_TRUE(scene.Build());
    }
    ~ListsTest() override {
        KxOglSetUseDisplayLists(1);
        KxOglNode::Release(style);
    }

    // A new viewer over the scene.
    std::unique_ptr<KxTestOSMesaViewer> MakeViewer() {
        auto viewer = std::make_unique<KxTestOSMesaViewer>(kSize, kSize);
        viewer->AttachGraphics(0, viewer->GetGraphics());
        viewer->SetScene(scene.partition);
        viewer->renderTraversal.progressiveMode = 0;
        viewer->renderTraversal.minScreenArea = 0;
        viewer->renderTraversal.minScreenSize = 0;
        viewer->pointSize = 3;
        KxTestOSMesaSurface::LookFrom(viewer.get(), {0, 0, 10}, std::tan(0.55), KxNvViewPoint::eHeadlight);
        return viewer;
    }

    // One complete frame; its image.
    static std::vector<uint8_t> Frame(KxTestOSMesaViewer& viewer) {
        viewer.RequestRedraw(2);
        viewer.Paint(0);
        glFinish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return viewer.ReadImage();
    }

    // Pixels of the image that are not the background, in the grid cell around (x, y).
    static int Drawn(const std::vector<uint8_t>& image, double x, double y) {
        // The view shows -5.6 .. 5.6 (10 tan 0.55) on both axes.
        const double scale = kSize / (2 * 10 * std::tan(0.55));
        const int cx = int(kSize / 2 + x * scale), cy = int(kSize / 2 + y * scale), half = int(0.9 * scale);
        int n = 0;
        for (int py = std::max(cy - half, 0); py < std::min(cy + half, kSize); ++py)
            for (int px = std::max(cx - half, 0); px < std::min(cx + half, kSize); ++px) {
                const uint8_t* p = &image[4 * (size_t(py) * kSize + size_t(px))];
                n += (p[0] | p[1] | p[2]) ? 1 : 0;
            }
        return n;
    }

    // The bytes the reference's vertex array takes in a buffer; 0 for other geometry.
    static uint64_t ArrayBytes(KxOglGeomRef* reference) {
        auto* array = dynamic_cast<KxOglVertexArray*>(reference->PeekGeometry());
        KxOglVertexData data;
        data.FillFrom(array, eKxOglNormals | eKxOglColours | eKxOglTexCoords);
        return array ? data.GetBufferBytes() : 0;
    }

    // The lists called and the buffers bound in the log that were not made in it, or were deleted.
    static std::string NamesNotMade(const KxTestGLCallLog& log) {
        std::set<double> lists, buffers;
        std::string stray;
        for (const KxTestGLCall& call : log.GetCalls()) {
            if (call.name == "glNewList") lists.insert(call.args[0]);
            if (call.name == "glDeleteLists") lists.erase(call.args[0]);
            if (call.name == "glGenBuffersARB") buffers.insert(call.args.begin() + 1, call.args.end());
            if (call.name == "glDeleteBuffersARB")
                for (size_t i = 1; i < call.args.size(); ++i) buffers.erase(call.args[i]);
            if (call.name == "glCallList" && !lists.count(call.args[0]))
                stray += "list " + std::to_string(int64_t(call.args[0])) + " ";
            if (call.name == "glBindBufferARB" && call.args[1] != 0 && !buffers.count(call.args[1]))
                stray += "buffer " + std::to_string(int64_t(call.args[1])) + " ";
        }
        return stray;
    }

    // The vertex arrays pointed into a buffer object: position pointers set while one is bound.
    static int DrawsFromBuffers(const KxTestGLCallLog& log) {
        double bound = 0;
        int draws = 0;
        for (const KxTestGLCall& call : log.GetCalls()) {
            if (call.name == "glBindBufferARB" && call.args[0] == GL_ARRAY_BUFFER_ARB) bound = call.args[1];
            if (call.name == "glDeleteBuffersARB")
                for (size_t i = 1; i < call.args.size(); ++i) bound = call.args[i] == bound ? 0 : bound;
            if (call.name == "glVertexPointer" && bound != 0) ++draws;
        }
        return draws;
    }

    Components components;
    KxTestBoxScene scene;
    KxOglTextStyle* style = nullptr;
};

}  // namespace

TEST_F(ListsTest, EveryKindDrawsTheSamePixelsWithTheListsSwitchedOff) {
    KxOglSetUseDisplayLists(0);
    std::vector<uint8_t> off;
    {
        std::unique_ptr<KxTestOSMesaViewer> viewer = MakeViewer();
        KxTestGLCallLog log;
        for (int frame = 0; frame < 3; ++frame) off = Frame(*viewer);
        EXPECT_EQ(log.Count("glNewList"), 0);
        EXPECT_EQ(log.Count("glCallList"), 0);
        // Today's draws from client arrays: one call a strip.
        EXPECT_EQ(log.Count("glGenBuffersARB") + log.Count("glMultiDrawArraysEXT") +
                      log.Count("glMultiDrawElementsEXT"),
                  0);
        EXPECT_EQ(log.Count("glDrawArrays", {GL_TRIANGLE_STRIP}), 3 * 6);
    }
    struct Cell {
        const char* kind;
        double x, y;
    };
    const Cell cells[] = {
        {"strips", -3, 2}, {"triangles by index", 0, 2}, {"lines", 3, 2},  {"fan", -3, -2}, {"tube", 0, -2},
        {"points", 3, -2}, {"wire box", 0, 4.4},         {"text", 0, -4.2}};
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.kind);
        EXPECT_GT(Drawn(off, c.x, c.y), 8);
    }

    KxOglSetUseDisplayLists(1);
    std::unique_ptr<KxTestOSMesaViewer> viewer = MakeViewer();
    KxTestGLCallLog all;
    KxTestGLCallLog log;
    EXPECT_EQ(Frame(*viewer), off) << "the first frame draws without compiled forms";
    log.Clear();
    EXPECT_EQ(Frame(*viewer), off) << "the second copies the arrays and compiles the wire box's list";
    EXPECT_EQ(log.Count("glNewList"), 1) << log.ToString();
    EXPECT_EQ(log.Count("glGenBuffersARB"), 0);
    log.Clear();
    EXPECT_EQ(Frame(*viewer), off) << "the third makes the buffer and draws from it";
    EXPECT_EQ(log.Count("glNewList"), 0);
    EXPECT_EQ(log.Count("glGenBuffersARB"), 1);
    EXPECT_EQ(log.Count("glBufferDataARB"), 1);
    // Strips, triangles, lines, points and the text's two glyphs from the buffer, bound once to be
    // filled and once for them all; the wire box, the disc's fan and the tube's two transition
    // bands from lists.
    EXPECT_EQ(DrawsFromBuffers(log), 6) << log.ToString();
    EXPECT_EQ(log.Count("glBindBufferARB") - log.Count("glBindBufferARB", {GL_ARRAY_BUFFER_ARB, 0}), 2);
    EXPECT_EQ(log.Count("glCallList"), 4);
    EXPECT_EQ(NamesNotMade(all), "");
    log.Clear();
    EXPECT_EQ(Frame(*viewer), off) << "the fourth draws from both";
    EXPECT_EQ(log.Count("glGenBuffersARB") + log.Count("glNewList") + log.Count("glBegin"), 0);
    EXPECT_EQ(log.Count("glCallList"), 4);
    EXPECT_EQ(DrawsFromBuffers(log), 6);
    // The box's six strips, the zigzag's two line strips and each glyph's indexed strips by one
    // call each.
    EXPECT_EQ(
        log.Count("glMultiDrawArraysEXT", {GL_TRIANGLE_STRIP, 6, 0, 4, 8, 12, 16, 20, 4, 4, 4, 4, 4, 4}), 1);
    EXPECT_EQ(log.Count("glMultiDrawArraysEXT", {GL_LINE_STRIP, 2, 0, 4, 4, 2}), 1);
    EXPECT_EQ(log.Count("glMultiDrawElementsEXT", {GL_TRIANGLE_STRIP}), 2);
    EXPECT_EQ(log.Count("glMultiDrawArraysEXT") + log.Count("glMultiDrawElementsEXT"), 4);
}

TEST_F(ListsTest, AGeometryPagedOutAndInAgainIsCompiledAnew) {
    struct Case {
        const char* name;
        size_t reference;  // in the order the fixture made them
        const char* made;  // the call that compiles it
    };
    const Case cases[] = {{"strips in a buffer", 0, "glGenBuffersARB"},
                          {"a wire box in a list", 6, "glNewList"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KxTestOSMesaViewer> viewer = MakeViewer();
        KxTestGLCallLog log;
        std::vector<uint8_t> image;
        for (int frame = 0; frame < 4; ++frame) image = Frame(*viewer);
        KxOglGeomRef* reference = scene.GetReference(c.reference);
        auto* pages = new graphics_test::RecordingPageFile;
        pages->AddReference();
        reference->SetPageSource(pages);
        const int32_t lists = KxOglCompiledGeometry::GetListCount();
        const uint64_t bytes = KxOglCompiledGeometry::GetBufferBytes() - ArrayBytes(reference);
        ASSERT_EQ(reference->PageOutGeometry(), 1);
        EXPECT_EQ(reference->PeekGeometry(), nullptr);
        log.Clear();
        for (int frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(Frame(*viewer), image);
            // Paged in by the first, drawn as it is by the first two, compiled by the second and
            // drawn from its own compiled form from the third on.
            EXPECT_EQ(log.Count(c.made), frame == (c.made[2] == 'N' ? 1 : 2) ? 1 : 0) << log.ToString();
            log.Clear();
        }
        EXPECT_NE(reference->PeekGeometry(), nullptr);
        EXPECT_EQ(pages->readFlags.size(), 1u);
        EXPECT_EQ(KxOglCompiledGeometry::GetListCount(), lists);
        // Read back in the compact form of its normals.
        EXPECT_EQ(KxOglCompiledGeometry::GetBufferBytes(), bytes + ArrayBytes(reference));
        reference->SetPageSource(nullptr);
        pages->Release();
    }
}

TEST_F(ListsTest, AListOfAGeometryPagedOutIsDeletedInItsContext) {
    std::unique_ptr<KxTestOSMesaViewer> viewer = MakeViewer();
    KxTestGLCallLog log;
    for (int frame = 0; frame < 3; ++frame) Frame(*viewer);
    double wireList = 0;
    for (const KxTestGLCall& call : log.GetCalls())
        if (call.name == "glNewList") wireList = call.args[0];
    KxOglGeomRef* wire = scene.GetReference(6);
    auto* pages = new graphics_test::RecordingPageFile;
    pages->AddReference();
    wire->SetPageSource(pages);
    ASSERT_EQ(wire->PageOutGeometry(), 1);
    log.Clear();
    Frame(*viewer);
    EXPECT_EQ(log.Count("glDeleteLists", {wireList, 1}), 1) << log.ToString();
    EXPECT_EQ(log.Count("glCallList", {wireList}), 0);
    wire->SetPageSource(nullptr);
    pages->Release();
}

TEST_F(ListsTest, AContextMadeAgainCallsOnlyListsCompiledInIt) {
    struct Case {
        const char* name;
        bool notified;  // the window layer told the watchers, as when it recreates its viewers
    };
    const Case cases[] = {{"recreated after the watchers heard", true}, {"gone without notice", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image;
        {
            std::unique_ptr<KxTestOSMesaViewer> viewer = MakeViewer();
            for (int frame = 0; frame < 4; ++frame) image = Frame(*viewer);
            if (c.notified) KxOglContextWatcher::NotifyWatchers(KxOglContextWatcher::GetWatchers());
        }
        std::unique_ptr<KxTestOSMesaViewer> viewer = MakeViewer();
        KxTestGLCallLog log;
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(Frame(*viewer), image);
        }
        EXPECT_EQ(log.Count("glGenBuffersARB"), 1);
        KxTestGLCallLog last;
        EXPECT_EQ(Frame(*viewer), image);
        EXPECT_EQ(NamesNotMade(log), "");
        EXPECT_EQ(last.Count("glCallList"), 4);
        EXPECT_EQ(DrawsFromBuffers(last), 6);
    }
}

// Told that the contexts are lost while one lives on (as a renderer's context keeps the lists its
// windows shared), the viewer compiles everything anew and deletes what it had made, once.
TEST_F(ListsTest, ContextsLostWhileOneLivesDeleteItsNamesAtItsNextFrame) {
    std::unique_ptr<KxTestOSMesaViewer> viewer = MakeViewer();
    KxTestGLCallLog made;
    std::vector<uint8_t> image;
    for (int frame = 0; frame < 3; ++frame) image = Frame(*viewer);
    std::set<double> lists, buffers;
    for (const KxTestGLCall& call : made.GetCalls()) {
        if (call.name == "glNewList") lists.insert(call.args[0]);
        if (call.name == "glGenBuffersARB") buffers.insert(call.args.begin() + 1, call.args.end());
    }
    ASSERT_EQ(buffers.size(), 1u);
    KxOglContextWatcher::NotifyWatchers(KxOglContextWatcher::GetWatchers());
    KxTestGLCallLog log;
    EXPECT_EQ(Frame(*viewer), image);
    EXPECT_EQ(log.Count("glDeleteBuffersARB", {1, *buffers.begin()}), 1) << log.ToString();
    int deleted = 0;
    for (double list : lists) deleted += log.Count("glDeleteLists", {list, 1});
    // The disc's and the tube's lists belong to the parametric classes, which only forget theirs.
    EXPECT_EQ(deleted, log.Count("glDeleteLists"));
    EXPECT_EQ(NamesNotMade(log), "") << "nothing made before is called";
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(Frame(*viewer), image);
    EXPECT_EQ(log.Count("glDeleteBuffersARB"), 1);
    EXPECT_EQ(log.Count("glGenBuffersARB"), 1);
    EXPECT_EQ(NamesNotMade(log), "");
}

}  // namespace viewer_lists_test
