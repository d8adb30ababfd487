#pragma once
#include <cstdint>

#include "win32/renderer.h"
#include "win32/target_graphics.h"

// What the off-screen buffers of the hardware and the software renderer share: the size, the pass
// count of the drawing and the graphics, and the operations that only draw in the buffer's
// context, which must be current. The renderers supply making the buffer and its context current.
class KxOwOpenGLBuffer : public KxOwRenderBuffer {
public:
    KxOglGraphics* GetGraphics() override;
    // Stores the pass count, then MakeCurrent.
    bool BeginPasses(int32_t passes) override;
    void SelectFrontBuffer() override;
    // After pass index of the stored count: with more than one pass the pass is loaded into (first)
    // or added to the accumulation buffer at 1/n, and the last pass returns the sum.
    void AccumulatePass(int32_t index) override;
    // Black through the graphics clear routine, the depth cleared, then the background at the
    // buffer's size.
    void DrawBackground(const KxOpBackground& background, const KxNvCamera& camera,
                        const KxLVec3f& view) override;

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }

protected:
    int32_t width = 0;
    int32_t height = 0;
    int32_t passCount = 0;
    KxOwTargetGraphics graphics;
};
