/*
 * Tests the graphics layer through a recording back end that logs its calls as text, so the checks
 * compare either returned numbers or the exact contents of the log. They cover the camera
 * arithmetic, image lookups in the process-wide store, the clip plane limit, the recorder's own
 * answers and weak references. Objects that depend on an Init and Term pair have to live between
 * the two, which is why some tests open inner scopes.
 */
#include "graphics/opengl/graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "graphics/appearance/image.h"
#include "runtime/vector.h"
#include "testing/recording_graphics.h"

namespace graphics_test {

namespace {

// A recording back end with a 200 x 100 viewport, as the viewer sets it before a frame.
struct Viewport200x100 : KxTestRecordingGraphics {
    Viewport200x100() {
        viewportWidth = 200;
        viewportHeight = 100;
    }
};

// The image store of the process: its component's last termination destroys it.
class StoreTest : public ::testing::Test {
protected:
    // A fresh store for each test makes the first added image index 0, which the expected logs
    // rely on.
    void SetUp() override { KxOglImageStore::Init(); }
    void TearDown() override { KxOglImageStore::Term(); }
    KxOglImageStore* store() { return KxOglImageStore::Instance(); }
};

TEST(KxOglGraphics, StartsWithTheCameraDefaultsAndNoViewport) {
    KxTestRecordingGraphics g;
    EXPECT_EQ(g.viewportWidth, 0);
    EXPECT_EQ(g.viewportHeight, 0);
    EXPECT_EQ(g.unusedValue, 0);
    EXPECT_EQ(g.requestLevel, 0);
    EXPECT_EQ(g.camera.projection, 0);
    EXPECT_EQ(g.camera.height, 0.785398);
    EXPECT_EQ(g.camera.position.z, 1.0);
}

TEST(KxOglGraphics, PixelsToNearPlaneOfPerspectiveAndOrthographicCameras) {
    Viewport200x100 g;
    // 20 of 200 pixels are a tenth of the width. At distance 1 the view is 2 * tan(0.785398 / 2)
    // wide, so the result is 0.1 * 2 * tan(0.392699).
    EXPECT_NEAR(g.PixelsToNearPlane(20), 0.2 * std::tan(0.392699), 1e-12);
    EXPECT_NEAR(g.PixelsToNearPlane(0), 0.0, 1e-15);
    // Only the copy gets near 1 and far 2: the camera itself keeps its depth range.
    EXPECT_EQ(g.camera.near, 1.0);
    EXPECT_EQ(g.camera.far, 10.0);

    // Here the height is a length, not an angle: the view is 4 * 2 = 8 wide, and 50 of 200 pixels
    // cover a quarter of it, 2.0.
    g.camera.projection = 1;
    g.camera.height = 4.0;
    g.camera.aspect = 2.0;
    EXPECT_NEAR(g.PixelsToNearPlane(50), 2.0, 1e-12);
}

TEST(KxOglGraphics, PixelsToNearPlaneIsZeroWithoutViewportOrValidCamera) {
    struct Case {
        const char* name;
        int32_t viewportWidth;
        double height;
        double aspect;
    };
    // NaN compares false with everything, so a test of the form height <= 0 would let it through;
    // the last case covers that.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"before the first frame", 0, 0.785398, 1.0},
        {"negative viewport", -5, 0.785398, 1.0},
        {"zero view angle", 200, 0.0, 1.0},
        {"negative aspect", 200, 0.785398, -1.0},
        {"NaN view angle", 200, nan, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTestRecordingGraphics g;
        g.viewportWidth = c.viewportWidth;
        g.viewportHeight = 100;
        g.camera.height = c.height;
        g.camera.aspect = c.aspect;
        EXPECT_EQ(g.PixelsToNearPlane(20), 0.0);
    }
}

TEST(KxOglGraphics, ScreenRectUsesTheCamerasAspectAndTheViewportSize) {
    Viewport200x100 g;
    const double t = std::tan(0.392699);
    // The camera stands at z = 1, so the box at z = -1 is 2 away, where the view reaches 2t to
    // each side. The box reaches t, half of that, which gives 100 plus or minus 50 in x and 50
    // plus or minus 25 in y.
    const KxLBox3f box = {{-t, -t, -1.0}, {t, t, -1.0}};
    KxLBox2f rect;
    g.GetScreenRect(box, &rect);
    EXPECT_NEAR(rect.min.x, 50.0, 1e-9);
    EXPECT_NEAR(rect.min.y, 25.0, 1e-9);
    EXPECT_NEAR(rect.max.x, 150.0, 1e-9);
    EXPECT_NEAR(rect.max.y, 75.0, 1e-9);
    g.GetScreenRect(box, nullptr);  // a null output is ignored
    EXPECT_TRUE(g.calls.empty());
}

TEST(KxOglGraphics, RaiseLevelKeepsTheLargest) {
    KxTestRecordingGraphics g;
    g.RaiseLevel(2);
    g.RaiseLevel(1);
    EXPECT_EQ(g.requestLevel, 2);
    g.RaiseLevel(3);
    EXPECT_EQ(g.requestLevel, 3);
}

TEST(KxOglGraphics, WindingRuleGoesThroughTheTessellatorProperty) {
    KxTestRecordingGraphics g;
    g.SetWindingRule(100131);
    // The recorder logs the property but does not remember it, so the answer is 0 and not the
    // value just set.
    EXPECT_EQ(g.GetWindingRule(), 0);
    EXPECT_EQ(g.calls,
              (std::vector<std::string>{"SetTessProperty(100140, 100131)", "GetTessProperty(100140)"}));
}

TEST_F(StoreTest, UploadTextureByIndexPassesTheStoredImageOrNull) {
    const uint8_t rgb[12] = {1, 2, 3, 4, 5, 6};
    const uint32_t first = store()->Add(KxOglImageHeader(1, 2, kRGB), rgb);
    const uint32_t second = store()->Add(KxOglImageHeader(2, 1, kGrey), rgb);
    // Index 1 has been handed out but no longer has an image, unlike -1 below, which is never a
    // valid index.
    ASSERT_TRUE(store()->Remove(int32_t(second)));

    KxTestRecordingGraphics g;
    // False is the recorder's neutral answer; whether the lookup worked shows in the log, where
    // the stored image or null reaches UploadTexture.
    EXPECT_FALSE(g.UploadTextureByIndex(int32_t(first)));
    EXPECT_FALSE(g.UploadTextureByIndex(int32_t(second)));
    EXPECT_FALSE(g.UploadTextureByIndex(-1));
    EXPECT_EQ(g.calls,
              (std::vector<std::string>{"UploadTextureByIndex(0)", "UploadTexture(image(1, 2, 5), set)",
                                        "UploadTextureByIndex(1)", "UploadTexture(null, null)",
                                        "UploadTextureByIndex(-1)", "UploadTexture(null, null)"}));
}

// A back end that supports formats 5 and 6 only, as the OpenGL one does.
struct RgbOnly : KxTestRecordingGraphics {
    bool IsImageFormatSupported(int32_t format) override {
        // Called for its log entry only; the answer comes from the next line.
        KxTestRecordingGraphics::IsImageFormatSupported(format);
        return format == kRGB || format == kRGBA;
    }
};

TEST_F(StoreTest, IsImageIndexSupportedAsksWithTheStoredFormat) {
    const uint8_t pixels[16] = {};
    const int32_t rgba = int32_t(store()->Add(KxOglImageHeader(1, 1, kRGBA), pixels));
    const int32_t grey = int32_t(store()->Add(KxOglImageHeader(1, 1, kGrey), pixels));
    RgbOnly g;
    EXPECT_TRUE(g.IsImageIndexSupported(rgba));
    EXPECT_FALSE(g.IsImageIndexSupported(grey));
    // Index 7 has no image and so no format to ask about, which is why the log holds just two
    // queries.
    EXPECT_FALSE(g.IsImageIndexSupported(7));
    EXPECT_EQ(g.CallsOf("IsImageFormatSupported"),
              (std::vector<std::string>{"IsImageFormatSupported(6)", "IsImageFormatSupported(0)"}));
}

TEST(KxOglGraphicsContext, KeepsAtMostSixClipPlanes) {
    KxLPlane3f planes[8];
    // The distance equals the plane's index, so the loop below also checks the order of the
    // copies.
    for (int i = 0; i < 8; ++i) planes[i] = {{0.0, 0.0, 1.0}, double(i)};
    struct Case {
        int32_t count;
        int32_t kept;
    };
    for (const Case& c : {Case{8, 6}, Case{6, 6}, Case{3, 3}, Case{0, 0}, Case{-2, 0}}) {
        SCOPED_TRACE(c.count);
        KxOglGraphicsContext context;
        // A marker that must survive when the count is zero or negative, as nothing is copied
        // then.
        context.clipPlanes[0].distance = 99.0;
        context.SetClipPlanes(planes, c.count);
        EXPECT_EQ(context.clipPlaneCount, c.kept);
        for (int i = 0; i < c.kept; ++i) EXPECT_EQ(context.clipPlanes[i].distance, double(i));
        if (c.kept == 0) {
            EXPECT_EQ(context.clipPlanes[0].distance, 99.0);
        }
    }
}

TEST(KxOglGraphicsContext, StartsWithUnitPointSizesAndNoPlanes) {
    KxOglGraphicsContext context;
    EXPECT_EQ(context.currentNode, nullptr);
    EXPECT_EQ(context.value, 0);
    EXPECT_EQ(context.pointSize, 1.0f);
    EXPECT_EQ(context.snapPointSize, 1.0f);
    EXPECT_EQ(context.clipPlaneCount, 0);
}

TEST(KxTestRecordingGraphics, LogsArgumentsAndAnswersNeutrally) {
    KxUVector::Init();
    KxTestRecordingGraphics g;
    g.AddDirectionalLight({0.0, 0.5, -1.0}, true);
    // The log prints numbers in decimal, so 0xF0F0 appears as 61680.
    g.SetLineStipple(2, 0xF0F0);
    g.DrawBitmapText2D(nullptr, u"Ab\u00e9", {1.5, 2.0}, -3, 4);
    {
        // The inner scope destroys the vector before KxUVector::Term runs.
        KxUPtrVector<KxLVec2f> points;
        KxLVec2f p0 = {0, 0}, p1 = {1, 0.25};
        points.PushBack(&p0);
        points.PushBack(&p1);
        g.DrawPolyline2D(points);
    }
    KxUVector::Term();
    const double range[2] = {0.0, 0.75};
    g.SetDepthRange(range);
    g.SetPointSize(2.5f);
    EXPECT_EQ(g.calls,
              (std::vector<std::string>{"AddDirectionalLight((0, 0.5, -1), true)", "SetLineStipple(2, 61680)",
                                        "DrawBitmapText2D(null, \"Ab\\u00E9\", (1.5, 2), -3, 4)",
                                        "DrawPolyline2D([(0, 0), (1, 0.25)])", "SetDepthRange([0, 0.75])",
                                        "SetPointSize(2.5)"}));

    // Filled with 7 so that a field left unwritten would show. The neutral answer is an inverted
    // box, with min 1 above max 0, which encloses nothing.
    KxOglTextBox box = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(g.GetTextBox(&box, nullptr, u"x"), &box);
    EXPECT_EQ(box.minX, 1.0);
    EXPECT_EQ(box.minY, 1.0);
    EXPECT_EQ(box.maxX, 0.0);
    EXPECT_EQ(box.maxY, 0.0);
    EXPECT_EQ(box.originX, 0.0);
    EXPECT_EQ(box.originY, 0.0);
    int32_t descent = 5, ascent = 5;
    EXPECT_FALSE(g.GetFontMetrics(nullptr, &descent, &ascent));
    EXPECT_EQ(descent + ascent, 0);
    double depth[2] = {3, 3};
    g.GetDepthRange(depth);
    EXPECT_EQ(depth[0] + depth[1], 0.0);
    EXPECT_EQ(g.GetOglContext(), nullptr);
    EXPECT_EQ(g.GenQuery(), 0u);
    EXPECT_EQ(g.GetNearClipOffset(), 0.0);
    EXPECT_FALSE(g.SupportsBackendBackground(nullptr, 10, 10));
    EXPECT_EQ(g.Count("GetTextBox"), 1);
    // Count compares the whole operation name: GetTextBox is in the log, yet the prefix Get finds
    // nothing.
    EXPECT_EQ(g.Count("Get"), 0);
}

TEST(KxOglGraphics, WeakReferencesForgetADestroyedGraphicsObject) {
    KxUWeakReferenceTarget::Init();
    {
        // The reference outlives the graphics object, to see it cleared, but is gone before Term.
        KxUWeakRef ref;
        {
            KxTestRecordingGraphics g;
            ref.Bind(&g);
            EXPECT_EQ(ref.GetTarget(), &g);
        }
        EXPECT_EQ(ref.GetTarget(), nullptr);
    }
    KxUWeakReferenceTarget::Term();
}

}  // namespace

}  // namespace graphics_test
