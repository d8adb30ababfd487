/*
 * Exercises the background's streaming, reference sharing, paper bounds and both drawing paths.
 * The fixture brings up the node types and stream contexts, and its Write and Read helpers carry
 * one background through a buffer at a chosen version. Drawing through the drawer is checked by
 * installing a renderer that logs calls in a vector owned by the test, while the direct OpenGL
 * path is checked by reading pixels back from a real context. The stream contexts are shared
 * within a test and cleared after each stream.
 */
#include "kernel/background_element.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "geometry/plot_model.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/opengl/background.h"
#include "graphics/opengl/graphics.h"
#include "graphics/opengl/prim.h"
#include "scene/base.h"
#include "scene/scene_stream_testing.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/gl_context.h"
#include "viewer/camera.h"

namespace background_element_test {

namespace {

constexpr int kSize = 128;  // a gradient row then lies within 1/255 of its end colour
// The switch is present with the value 1, so ReadSwitch turns the background on.
constexpr const char* kSwitchedOn =
    R"({"materials":{"m":{"properties":{"look":{"tint":{"values":[0]}},"env":{"backgroundOn":{"values":[1]}}}}}})";
// Has no "backgroundOn" at all, so the lookup fails and the switch keeps its earlier value.
constexpr const char* kSilent = R"({"materials":{"m":{"properties":{"look":{"tint":{"values":[0]}}}}}})";

// One call of the installed primitive renderer: which operation, its colours, rectangle, up
// direction and camera.
struct Call {
    int operation;  // 5 clear, 6 gradient, 7 horizon, 8 whole background
    std::vector<KxLVec3f> colours;
    KxOglViewportRect rect = {};
    KxLVec3f up = {0, 0, 0};
    KxNvCamera camera = {};
};

// Logs background operations and draws nothing. The shape overrides are empty, so the number of
// calls counts backgrounds alone.
class RecordingRenderer : public KxOglPrimitiveRenderer {
public:
    // The vector is borrowed and must outlive the installed renderer.
    explicit RecordingRenderer(std::vector<Call>* calls) : m_calls(calls) {}
    void DrawDisc(const KxLVec3f&, double, int32_t) override {}
    void DrawCylinder(const KxLVec3f&, const KxLVec3f&, double, int32_t) override {}
    void DrawSphereOctants(const KxLVec3f&, double, int32_t) override {}
    void DrawCone(const KxLVec3f&, const KxLVec3f&, double, double, int32_t) override {}
    void ClearToColour(const KxLVec3f& colour) override { m_calls->push_back({5, {colour}}); }
    void DrawGradientBackground(const KxLVec3f& top, const KxLVec3f& bottom,
                                const KxOglViewportRect& rect) override {
        m_calls->push_back({6, {top, bottom}, rect});
    }
    void DrawHorizonBackground(const KxLVec3f& a, const KxLVec3f& b, const KxLVec3f& c, const KxLVec3f& d,
                               const KxOglViewportRect& rect, const KxLVec3f& up,
                               const KxNvCamera& camera) override {
        m_calls->push_back({7, {a, b, c, d}, rect, up, camera});
    }
    void DrawBackground(const KxOglBackground& whole, const KxOglViewportRect& rect,
                        const KxNvCamera& camera) override {
        // The kind travels in up.x, as Call has no field for it. Plain and nadir are colours 0 and
        // 6, the two ends of the list that Draw copies into the record.
        m_calls->push_back({8, {whole.plain, whole.nadir}, rect, {double(whole.kind), 0, 0}, camera});
    }

private:
    std::vector<Call>* m_calls;
};

class AcceptingHandler : public KxOglBackgroundHandler {
public:
    // The tests draw at width 20 to be accepted and at width 5 to be refused.
    bool AcceptsBackground(KxOglGraphicsContext*, int32_t width, int32_t) override { return width > 10; }
};

// Exact equality is enough, because the colours are handed on or stored as doubles without
// arithmetic.
bool Same(const KxLVec3f& a, const KxLVec3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Scene streams without a header, as element chunks hold them, over the engine's node types.
class Background : public KxOaSceneStreamTest {
protected:
    // The types are initialised before the contexts are made, and the destructor undoes the steps
    // in reverse.
    Background() {
        KxOaBase::Initialise();  // the graphics nodes' stream types, and the 2D model's
        KxOglJsonLustreAsset::Init();
        KxOpBackgroundElement::Init();
        MakeContexts();
    }
    ~Background() override {
        DropContexts();
        KxOpBackgroundElement::Term();
        KxOglJsonLustreAsset::Term();
        KxOaBase::Terminate();
    }

    // Returns void because ASSERT_TRUE needs it; a failure there leaves this helper but not its
    // caller. The schema, version and context are set before Begin.
    void BeginHeaderless(KxUWriteStream& writer, int32_t version) {
        writer.SetSchema(KxOaGetStreamFormat());
        writer.schemaVersion = version;
        KxOaStreamContext::Attach(writer, m_write);
        ASSERT_TRUE(writer.Begin(false, false));
    }
    void Write(const KxOpBackground& background, int32_t version, KxUStreamBuffer* buffer) {
        KxUWriteStream writer(buffer);
        BeginHeaderless(writer, version);
        background.Write(&writer);
        EXPECT_EQ(writer.error, 0);
        writer.End();
        // m_write serves the next stream too, so it is emptied here.
        m_write->Clear();
    }
    int32_t Read(KxOpBackground* background, int32_t version, KxUStreamBuffer* buffer) {
        KxUReadStream reader(buffer);
        BeginRead(reader, true, version);
        background->Read(&reader);
        // Taken before End, so the result is the error of the read itself. It is returned and not
        // asserted, since some tests expect a failure.
        const int32_t error = reader.error;
        reader.End(false);
        m_read->Clear();
        return error;
    }
    // The asset comes back without a counted reference; the background it is given to takes the
    // first one.
    static KxOglJsonLustreAsset* Asset(const char* text) {
        auto* asset = new KxOglJsonLustreAsset;
        asset->SetText(text);
        return asset;
    }
    // Every colour changed from its default, and graduated.
    static void Repaint(KxOpBackground* background) {
        background->SetStyle(KxOpBackground::eBACKGROUND_GRADUATED);
        // Red rises by 0.1 per index, so a colour that lands in the wrong place is noticed.
        for (int32_t i = 0; i < KxOpBackground::eColourCount; ++i)
            background->SetColour(i, {0.1 * i, 0.5, 1.0});
    }
};

}  // namespace

TEST_F(Background, OlderRecordsCarryFewerColours) {
    KxOpBackground written;
    Repaint(&written);
    struct Case {
        int32_t version;
        int32_t style;
        int32_t coloursRead;
    };
    // One version on each side of the thresholds: 449 stores everything, 111 lies between 110 and
    // 112 and stores the style with four colours, and 100 is below 110, so the style stays plain
    // and one colour is read.
    const Case cases[] = {{449, 1, 7}, {111, 1, 4}, {100, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KxUStreamBuffer buffer;
        Write(written, c.version, &buffer);
        // A fresh object each time, so colours that were not stored show their defaults.
        KxOpBackground read;
        EXPECT_EQ(Read(&read, c.version, &buffer), 0);
        EXPECT_EQ(read.GetStyle(), c.style);
        for (int32_t i = 0; i < KxOpBackground::eColourCount; ++i) {
            const KxLVec3f expected =
                i < c.coloursRead ? written.GetColour(i) : KxOpBackground::GetDefaultColour(i);
            EXPECT_TRUE(Same(read.GetColour(i), expected)) << i;
        }
    }
    // A cut record leaves the stream's error and what came before the cut.
    KxUStreamBuffer buffer;
    Write(written, 449, &buffer);
    KxUStreamBuffer cut;
    {
        KxUReadStream whole(&buffer);
        BeginRead(whole, true, 449);
        KxUWriteStream part(&cut);
        BeginHeaderless(part, 449);
        // Copies only the style, which makes the cut fall just before colour 0.
        part.WriteInt32Value(whole.ReadInt32());
        part.End();
        whole.End(false);
        m_read->Clear();
        m_write->Clear();
    }
    KxOpBackground truncated;
    EXPECT_NE(Read(&truncated, 449, &cut), 0);
    EXPECT_EQ(truncated.GetStyle(), 1);
    // The colour is read into a local array first, so the failed read leaves the default white.
    EXPECT_TRUE(Same(truncated.GetColour(0), KxOpBackground::GetDefaultColour(0)));
}

TEST_F(Background, PaperAndEnvironmentTravelWithTheRecordAndShareOnAssignment) {
    KxOpBackground written;
    auto* paper = new KxPlPaperStyle;
    paper->width = 20;
    written.SetPaperStyle(paper);
    written.SetEnvironment(Asset(kSwitchedOn));
    EXPECT_TRUE(written.IsBackgroundOn());
    KxUStreamBuffer buffer;
    Write(written, 449, &buffer);
    KxOpBackground read;
    EXPECT_EQ(Read(&read, 449, &buffer), 0);
    ASSERT_NE(read.GetPaperStyle(), nullptr);
    EXPECT_EQ(read.GetPaperStyle()->width, 20.0);
    EXPECT_TRUE(read.IsBackgroundOn());
    // Equal papers in two objects are two papers; environments take no part.
    EXPECT_FALSE(read.Equals(written));
    KxOpBackground copy(written);
    EXPECT_EQ(copy.GetPaperStyle(), paper);
    // One reference is held by written and one by copy. The paper in read is a separate object
    // made from the stream.
    EXPECT_EQ(paper->GetRefCount(), 2);
    copy.SetEnvironment(Asset(kSilent));
    EXPECT_TRUE(copy.Equals(written));
    // An asset that does not say keeps the switch; none switches it off.
    EXPECT_TRUE(copy.IsBackgroundOn());
    KxOpBackground target;
    target.SetEnvironment(Asset(kSwitchedOn));
    target.Assign(copy);
    // The target was on through its own asset, and the silent one it now shares does not change
    // that.
    EXPECT_TRUE(target.IsBackgroundOn());
    // The temporary has neither paper nor environment, so the assignment drops both and switches
    // the background off.
    target.Assign(KxOpBackground());
    EXPECT_FALSE(target.IsBackgroundOn());
    EXPECT_EQ(target.GetPaperStyle(), nullptr);

    // A paper reference of another type: error 24 and no paper.
    KxOpBackground wrong;
    // Starts with a paper, so that the null at the end shows it was replaced and not merely never
    // set.
    wrong.SetPaperStyle(paper);
    KxUStreamBuffer asPaper;
    {
        KxUWriteStream writer(&asPaper);
        BeginHeaderless(writer, 449);
        // Builds a record by hand: plain style, seven black colours, then an asset where the paper
        // belongs.
        writer.WriteInt32Value(0);
        for (int32_t i = 0; i < KxOpBackground::eColourCount; ++i) {
            const double rgb[3] = {0, 0, 0};
            writer.WriteRealArray(rgb, 3);
        }
        KxOglJsonLustreAsset* asset = Asset(kSilent);
        // The asset has no other owner here, so this reference keeps it for the write and the
        // Release below gives it up.
        asset->AddRef();
        KxOglNode::WriteTyped(&writer, asset);
        KxOglNode::Release(asset);
        writer.End();
        m_write->Clear();
    }
    EXPECT_EQ(Read(&wrong, 449, &asPaper), 24);
    EXPECT_EQ(wrong.GetPaperStyle(), nullptr);
}

// The expected boxes follow from the default sheet of 8.5 by 11, which the first case shows as
// plus and minus 4.25 and 5.5.
TEST_F(Background, PaperBoundsAreTheCentredSheetMappedBack) {
    KxOpBackground background;
    KxLBox2f box = background.GetPaperBounds();
    EXPECT_GT(box.min.x, box.max.x) << "no paper, no box";
    auto* paper = new KxPlPaperStyle;
    background.SetPaperStyle(paper);
    struct Case {
        const char* name;
        bool hasMatrix;
        KxLMatrix3f matrix;
        double x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"no matrix", false, {}, -4.25, -5.5, 4.25, 5.5},
        {"singular", true, {{1, 2, 0, 2, 4, 0, 7, 7, 1}}, -4.25, -5.5, 4.25, 5.5},
        {"twice as large, moved by 1", true, {{2, 0, 0, 0, 2, 0, 1, 1, 1}}, -2.625, -3.25, 1.625, 2.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The background shares this paper object, so the change is seen without setting it again.
        paper->matrix.values = c.matrix;
        paper->matrix.present = c.hasMatrix;
        box = background.GetPaperBounds();
        EXPECT_DOUBLE_EQ(box.min.x, c.x0);
        EXPECT_DOUBLE_EQ(box.min.y, c.y0);
        EXPECT_DOUBLE_EQ(box.max.x, c.x1);
        EXPECT_DOUBLE_EQ(box.max.y, c.y1);
    }
    // Takes the placement away so that only the NaN width can empty the box.
    paper->matrix.Clear();
    paper->width = std::numeric_limits<double>::quiet_NaN();
    box = background.GetPaperBounds();
    EXPECT_GT(box.min.x, box.max.x) << "a size that is no number is no paper";
}

TEST_F(Background, DrawHandsEachStyleToTheInstalledRenderer) {
    std::vector<Call> calls;
    KxOglPrim::SetPrimitiveRenderer(new RecordingRenderer(&calls));
    KxOpBackground background;
    for (int32_t i = 0; i < KxOpBackground::eColourCount; ++i) background.SetColour(i, {0.1 * i, 0.0, 0.0});
    KxNvCamera camera = {};
    // A value set away from zero lets the later comparison show that the camera really came
    // through.
    camera.near = 0.5;
    const KxLVec3f up = {0, 0, 1};
    KxOglGraphicsContext context;
    // Style 7 matches no case, which leaves three calls for four draws. The context has to be
    // cleared after that one as well.
    for (int32_t style : {0, 1, 2, 7}) {
        background.SetStyle(style);
        background.Draw(&context, 20, 10, camera, up);
        EXPECT_EQ(KxOglBackgroundDrawer::GetCurrentContext(), nullptr);
    }
    ASSERT_EQ(calls.size(), 3u) << "an unknown style draws nothing";
    EXPECT_EQ(calls[0].operation, 5);
    EXPECT_TRUE(Same(calls[0].colours[0], background.GetColour(0)));
    EXPECT_EQ(calls[1].operation, 6);
    EXPECT_TRUE(Same(calls[1].colours[0], background.GetColour(1)));
    EXPECT_TRUE(Same(calls[1].colours[1], background.GetColour(2)));
    EXPECT_EQ(calls[1].rect.width, 20);
    EXPECT_EQ(calls[1].rect.height, 10);
    EXPECT_EQ(calls[2].operation, 7);
    // The horizon takes colours 3 to 6 in order, from the top of the sky to the bottom of the
    // ground.
    for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(Same(calls[2].colours[i], background.GetColour(3 + i))) << i;
    EXPECT_TRUE(Same(calls[2].up, up));
    EXPECT_TRUE(calls[2].camera == camera);
    // A context with its own background, whose handler accepts the size, gets the whole record.
    AcceptingHandler handler;
    context.customBackground = true;
    context.backgroundHandler = &handler;
    calls.clear();
    background.SetStyle(KxOpBackground::eBACKGROUND_HORIZON);
    background.Draw(&context, 20, 10, camera, up);
    background.Draw(&context, 5, 10, camera, up);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation, 8);
    // Kind 2 is the horizon, carried in up.x by the recording renderer.
    EXPECT_EQ(calls[0].up.x, 2.0);
    EXPECT_TRUE(Same(calls[0].colours[1], background.GetColour(6)));
    EXPECT_EQ(calls[1].operation, 7) << "refused: the style's own drawing";
    // Removes the renderer while the custom background is still switched on, so the last draw
    // shows that path too copes with having none.
    KxOglPrim::DeletePrimitiveRenderer();
    calls.clear();
    background.Draw(&context, 20, 10, camera, up);
    EXPECT_TRUE(calls.empty()) << "nothing installed, nothing drawn";
}

TEST_F(Background, DrawOpenGLClearsAndShadesTheBuffer) {
    KxTestGLContext gl(kSize, kSize);
    // Comes after the context is made, and Term is called while the context still exists.
    KxOglPrim::Init();
    KxOpBackground background;
    background.SetColour(0, {0.2, 0.4, 0.6});
    background.SetColour(1, {1.0, 0.0, 0.0});
    background.SetColour(2, {0.0, 0.0, 1.0});
    glViewport(0, 0, kSize, kSize);
    background.DrawOpenGL(kSize, kSize, KxNvCamera(), {0, 1, 0});
    const std::vector<uint8_t> plain = gl.ReadImage();
    for (size_t i = 0; i < plain.size(); i += 4) {
        // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153; one step is allowed for rounding. Alpha
        // has to be exactly 0.
        ASSERT_NEAR(plain[i], 51, 1);
        ASSERT_NEAR(plain[i + 1], 102, 1);
        ASSERT_NEAR(plain[i + 2], 153, 1);
        ASSERT_EQ(plain[i + 3], 0);
    }
    // Fills the depth buffer with 0.5 and puts the clear value back to 1.0. The 1.0 read further
    // down can then only come from the gradient drawing.
    glClearDepth(0.5);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    background.SetStyle(KxOpBackground::eBACKGROUND_GRADUATED);
    background.DrawOpenGL(kSize, kSize, KxNvCamera(), {0, 1, 0});
    uint8_t top[4];
    uint8_t bottom[4];
    // Samples five columns: 0, 31, 62, 93 and 124.
    for (int x = 0; x < kSize; x += 31) {
        gl.ReadColour(x, kSize - 1, top);
        gl.ReadColour(x, 0, bottom);
        // The centre of an outer row lies half a pixel inside the edge, so its colour is off by
        // 255 * 0.5 / 128, about 1. The second step is left for rounding.
        const int step = 2;
        EXPECT_GE(top[0], 255 - step);
        EXPECT_LE(top[2], step);
        EXPECT_LE(bottom[0], step);
        EXPECT_GE(bottom[2], 255 - step);
        EXPECT_FLOAT_EQ(gl.ReadDepth(x, kSize / 2), 1.0f);
    }
    KxOglPrim::Term();
}

}  // namespace background_element_test
