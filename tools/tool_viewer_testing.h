#pragma once
// A tool document with one OSMesa tool viewer, its primary viewer, for tests of render handlers
// and tools: frames are drawn for real, and a test may let the viewer draw through a recording
// graphics instead.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/kernel_tool_testing.h"
#include "kernel/kernel_tool_viewer.h"
#include "testing/osmesa_viewer.h"
#include "testing/recording_graphics.h"

namespace tool_viewer_testing {

using ToolViewer = KxTestOSMesaHost<KxOpKernelToolViewer>;

class ToolViewerTest : public ::testing::Test {
protected:
    explicit ToolViewerTest(int width = 64, int height = 64)
        : viewer(std::make_unique<ToolViewer>(width, height, scope.kernel.get())) {
        Kernel()->SetPrimaryViewer(viewer.get());
    }
    ~ToolViewerTest() override {
        Kernel()->SetPrimaryViewer(nullptr);
        viewer.reset();
    }

    KxOpTestToolKernel* Kernel() { return scope.kernel.get(); }
    KxOpRenderHandlerList* Handlers() { return Kernel()->GetRenderHandlers(); }
    // The viewer draws through the recording graphics from now on, its calls cleared.
    KxTestRecordingGraphics& Record() {
        recording.Clear();
        viewer->graphics = &recording;
        return recording;
    }
    // Back to the OSMesa surface's graphics, or to another one drawing into it.
    void DrawInto(KxOglGraphics* graphics) {
        viewer->Bind(viewer.get());
        if (graphics) viewer->AttachGraphics(0, graphics);
    }
    // One full frame over the background.
    void Frame() {
        viewer->RequestRedraw(2);
        viewer->Paint(0);
    }
    // Whether the pixel's red, green and blue lie within tolerance of the colour's.
    ::testing::AssertionResult PixelIs(int x, int y, const uint8_t (&rgb)[3], int tolerance = 1) const {
        uint8_t rgba[4] = {};
        viewer->ColourAt(x, y, rgba);
        for (int k = 0; k < 3; ++k) {
            const int d = int(rgba[k]) - int(rgb[k]);
            if (d > tolerance || d < -tolerance)
                return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is (" << int(rgba[0])
                                                     << ", " << int(rgba[1]) << ", " << int(rgba[2]) << ")";
        }
        return ::testing::AssertionSuccess();
    }

    KxOpToolKernelScope scope;
    KxTestRecordingGraphics recording;
    std::unique_ptr<ToolViewer> viewer;
};

}  // namespace tool_viewer_testing
