/*
 * Drives the static calls with a renderer that counts what reaches it: with none installed, with
 * one that accepts and then refuses, and after its removal. The installed pointer is process-wide
 * while the renderer lives on the test's stack, so the test must finish with nothing installed.
 */
#include "graphics/opengl/drawing_renderer_2d.h"

#include <gtest/gtest.h>

namespace {

class CountingDrawingRenderer : public KxOgl2DDrawingRenderer {
public:
    bool accept = true;
    int32_t begins = 0;
    int32_t ends = 0;
    double firstUnit = 0;
    KxPlDrawing* drawing = nullptr;

protected:
    bool OnBegin(const double unitRecord[4], KxPlDrawing* d) override {
        ++begins;
        firstUnit = unitRecord[0];
        drawing = d;
        return accept;
    }
    void OnEnd() override { ++ends; }
};

TEST(KxOgl2DDrawingRenderer, WithoutARendererNothingBeginsAndAnInstalledOneDecides) {
    const double units[4] = {0.5, 1, 2, 3};
    auto* drawing = reinterpret_cast<KxPlDrawing*>(0x10);  // only passed on
    ASSERT_EQ(KxOgl2DDrawingRenderer::Get(), nullptr);
    EXPECT_FALSE(KxOgl2DDrawingRenderer::Begin(units, drawing));
    KxOgl2DDrawingRenderer::End();  // nothing to end

    CountingDrawingRenderer renderer;
    KxOgl2DDrawingRenderer::Install(&renderer);
    EXPECT_EQ(KxOgl2DDrawingRenderer::Get(), &renderer);
    EXPECT_TRUE(KxOgl2DDrawingRenderer::Begin(units, drawing));
    KxOgl2DDrawingRenderer::End();
    renderer.accept = false;
    EXPECT_FALSE(KxOgl2DDrawingRenderer::Begin(units, drawing));
    // The accepted and the refused Begin both reached OnBegin; the one made before Install did
    // not.
    EXPECT_EQ(renderer.begins, 2);
    // Only the accepted Begin was followed by End; the End made before Install went nowhere.
    EXPECT_EQ(renderer.ends, 1);
    EXPECT_EQ(renderer.firstUnit, 0.5);
    EXPECT_EQ(renderer.drawing, drawing);
    KxOgl2DDrawingRenderer::Install(nullptr);
    EXPECT_FALSE(KxOgl2DDrawingRenderer::Begin(units, drawing));
    EXPECT_EQ(renderer.begins, 2);
}

}  // namespace
