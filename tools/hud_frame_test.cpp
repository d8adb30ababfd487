// The statistics overlay drawn for real: the coloured-boxes document opened by the extended kernel
// into an OSMesa viewer, with the statistics line, the renderer name, the camera position and the
// triad switched on; the HUD font is the one Fontconfig gives for "Tahoma".
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/text/text_2d_renderer.h"
#include "graphics/text/text_device_context.h"
#include "kernel/global_props.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer_ex.h"
#include "runtime/resource.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "viewer/navigator.h"

namespace hud_frame_test {

namespace {

using zor_plugin_testing::Wide;

constexpr int kSize = 400;

class NamedViewer : public KxTestOSMesaHost<KxOpKernelViewerEx> {
public:
    using KxTestOSMesaHost<KxOpKernelViewerEx>::KxTestOSMesaHost;
    void GetRendererName(KxUString* out) override { out->Assign(u"OSMesa renderer"); }
};

struct Rgb {
    int r, g, b;
};

class HudFrame : public ::testing::Test {
protected:
    HudFrame() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        quenlith::windows::Text2DRenderer::Init();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
    }
    ~HudFrame() override {
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        m_graphics.reset();
        if (m_textDevice) {
            m_textDevice->Invalidate();
            m_textDevice->Release();
        }
        kernel.reset();
        quenlith::windows::Text2DRenderer::Term();
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    void SetUp() override {
        zor_testing::Model boxes;
        boxes.colouredBoxes = true;
        const std::string path = m_dir.File("boxes.zor");
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, boxes, {}));
        ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
        viewer = std::make_unique<NamedViewer>(kSize, kSize, kernel.get());
        // Screen text as a window's target draws it: the screen-text factory over a text device.
        m_textDevice = quenlith::windows::TextDeviceContext::Create(96);
        auto* context = new KxOglContext();
        context->displayListsAllowed = 1;
        m_graphics = std::make_unique<KxOglOpenGLGraphics>(
            context, new quenlith::windows::Text2DRendererFactory(m_textDevice), 24);
        m_graphics->viewportWidth = kSize;
        m_graphics->viewportHeight = kSize;
        viewer->AttachGraphics(0, m_graphics.get());
        kernel->SetPrimaryViewer(viewer.get());
        viewer->renderTraversal.frameBudget = 1000;
    }

    // Perspective from the eye along the direction; the red unit cube stays small in the middle.
    void Look(const KxLVec3f& eye, const KxLVec3f& direction, const KxLVec3f& up) {
        KxNvViewPoint view;
        view.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eLighting | KxNvViewPoint::eRender;
        view.camera.position = eye;
        view.camera.SetOrientation(direction, up);
        view.camera.height = 2.0 * std::atan(0.1);
        view.camera.near = 1.0;
        view.camera.far = 100.0;
        view.lighting = KxNvViewPoint::eNoLights;
        view.render = KxNvViewPoint::eShaded;
        viewer->navigator->SetViewPoint(view);
    }
    void Paint() {
        viewer->RequestRedraw(2);
        viewer->Paint(0);
    }
    Rgb At(int x, int y) const {
        uint8_t rgba[4] = {};
        viewer->ColourAt(x, y, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    static bool Near(const Rgb& a, const Rgb& b, int tolerance) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
               std::abs(a.b - b.b) <= tolerance;
    }
    // Whether a pixel of the colour lies within radius pixels of (x, y).
    bool FoundNear(int x, int y, const Rgb& colour, int radius) const {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (Near(At(x + dx, y + dy), colour, 40)) return true;
        return false;
    }

    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernelEx> kernel;
    quenlith::windows::TextDeviceContext* m_textDevice = nullptr;
    std::unique_ptr<KxOglOpenGLGraphics> m_graphics;
    std::unique_ptr<NamedViewer> viewer;
};

TEST_F(HudFrame, StackedBoxesOverTheBackgroundAndATriadAsTheCameraSeesTheAxes) {
    Look({0, 0, 30}, {0, 0, -1}, {0, 1, 0});
    Paint();
    const Rgb background = At(5, 5);
    ASSERT_TRUE(Near(At(32, 35), background, 0)) << "nothing is drawn while every switch is off";

    KxOpGlobalProps::SetHudShowStats(true);
    KxOpGlobalProps::SetHudShowRendererName(true);
    KxOpGlobalProps::SetHudShowPosition(true);
    KxOpGlobalProps::SetHudXyzTriad(true);
    kernel->ApplyOptions();
    Paint();
    // 0.7 grey at half alpha over the background; the outline 0.3 grey at 0.7.
    const auto blend = [&](double grey, double alpha) {
        const auto mix = [&](int bg) { return int(grey * 255 * alpha + bg * (1 - alpha) + 0.5); };
        return Rgb{mix(background.r), mix(background.g), mix(background.b)};
    };
    const Rgb fill = blend(0.7, 0.5);
    const Rgb outline = blend(0.3, 0.7);
    // The boxes' insides along x = 32, bottom up: three runs of the fill, each with white text.
    int runs = 0;
    int lastTop = -1;
    for (int y = 28; y < kSize; ++y) {
        if (!Near(At(32, y), fill, 3)) continue;
        int top = y;
        while (top + 1 < kSize && Near(At(32, top + 1), fill, 3)) ++top;
        ++runs;
        bool white = false;
        for (int yy = y; yy <= top && !white; ++yy)
            for (int x = 35; x < kSize && !white; ++x) white = Near(At(x, yy), {255, 255, 255}, 8);
        EXPECT_TRUE(white) << "box " << runs << " from " << y << " to " << top;
        EXPECT_TRUE(FoundNear(32, top + 2, outline, 2)) << "the outline above box " << runs;
        lastTop = top;
        y = top;
    }
    ASSERT_EQ(runs, 3);
    EXPECT_TRUE(Near(At(32, 29 - 2), background, 3)) << "the first box starts at y 30";
    // The triad stands on the last box: its centre 90 above that box's height, which is 20 below
    // the top of its outline.
    const int cy = lastTop + 1 - 20 + 90;
    EXPECT_TRUE(FoundNear(90 + 25, cy, {255, 0, 0}, 1)) << "X to the right";
    EXPECT_TRUE(FoundNear(90, cy + 25, {0, 255, 0}, 1)) << "Y up";
    EXPECT_FALSE(FoundNear(90 + 25, cy, {0, 255, 0}, 1));

    // From +x looking along -x with +z up: Y to the right, Z up, X a point at the centre.
    Look({30, 0, 0}, {-1, 0, 0}, {0, 0, 1});
    Paint();
    EXPECT_TRUE(FoundNear(90 + 25, cy, {0, 255, 0}, 1)) << "Y to the right";
    EXPECT_TRUE(FoundNear(90, cy + 25, {0, 0, 255}, 1)) << "Z up";
    EXPECT_FALSE(FoundNear(90 + 25, cy, {255, 0, 0}, 2)) << "X has no length";
    EXPECT_TRUE(FoundNear(90, cy, {255, 0, 0}, 8)) << "its letter stands on the centre";
}

}  // namespace

}  // namespace hud_frame_test
