/*
 * Checks that a redline tool hears its document's clicks and frames from construction to
 * destruction, that the base alone leaves them untouched, and that its static calls reach the
 * global options and components. The fixture builds on the tool viewer and selects tool 200 in
 * both the kernel and the viewpoint. Clicks and frames then travel through the real viewer to the
 * handler lists, and a derived tool counts them in a struct outside itself. The component test
 * stands apart with its own runtime, since it needs exact start counts.
 */
#include "tools/redline_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/global_props.h"
#include "kernel/global_props_testing.h"
#include "runtime/component.h"
#include "testing/runtime_scope.h"
#include "tools/redline.h"
#include "tools/render_handler_list.h"
#include "tools/tool_viewer_testing.h"
#include "viewer/navigator.h"

namespace redline_tool_test {

namespace {

// What a host tool heard, kept outside it so that it can be read once the tool is gone.
struct Heard {
    int32_t clicks = 0;
    int32_t frames = 0;
};

// A host tool: it counts the clicks and frames that reach it and makes lines from pixels.
class HostTool : public KxOpRedlineTool {
public:
    HostTool(KxOpKernelTool* kernel, Heard* heard) : KxOpRedlineTool(kernel), m_heard(heard) {}
    // Returning 1 consumes the click, and Click hands the same 1 back to the test; the base tool
    // leaves it at 0.
    int32_t OnButtonDown(KxOpKernelToolViewer*, uint32_t, uint32_t, int32_t, int32_t, double) override {
        ++m_heard->clicks;
        return 1;
    }
    void Render(KxOpKernelToolViewer*) override { ++m_heard->frames; }
    // The creator operations are overridden just to make the class concrete; these tests do not
    // call them.
    bool AddLine(KxOpKernelViewer&, const KxLVec2f&, const KxLVec2f&, const double*, int32_t,
                 uint16_t) override {
        return false;
    }
    bool AddText(KxOpKernelViewer&, const KxLVec2f&, const char16_t*, const double*, bool) override {
        return false;
    }

private:
    Heard* m_heard;
};

class KxOpRedlineToolTest : public tool_viewer_testing::ToolViewerTest {
protected:
    KxOpRedlineToolTest() {
        KxOpRedlineTool::Init();
        Kernel()->SetCurrentTool(200, nullptr, nullptr);
        // Changes the tool in a copy of the current viewpoint, so that the camera and the rest are
        // set again as they were.
        KxNvViewPoint viewpoint = viewer->navigator->viewPoint;
        viewpoint.tool = 200;
        viewer->navigator->SetViewPoint(viewpoint);
    }
    // This body runs before the base fixture's destructor, so the component ends while the viewer
    // still exists.
    ~KxOpRedlineToolTest() override { KxOpRedlineTool::Term(); }

    int32_t Click() { return viewer->OnButtonDown(0, KxOpInputEnum::eLeft, 20, 20, 0.0); }
};

TEST_F(KxOpRedlineToolTest, JoinsItsDocumentForItsLife) {
    ASSERT_EQ(Kernel()->GetCurrentTool(), 200);
    Heard heard;
    auto tool = std::make_unique<HostTool>(Kernel(), &heard);
    EXPECT_EQ(tool->GetUserValue(), -1);
    tool->SetUserValue(7);
    EXPECT_EQ(tool->GetUserValue(), 7);
    EXPECT_EQ(tool->GetKernel(), Kernel());
    EXPECT_GE(Kernel()->GetFirstHandlers()->IndexOf(tool.get()), 0);
    EXPECT_GE(Handlers()->IndexOf(tool.get()), 0);

    EXPECT_EQ(Click(), 1);
    EXPECT_EQ(heard.clicks, 1);
    Frame();
    // At least one, because the test does not fix how often a frame calls Render.
    EXPECT_GE(heard.frames, 1);

    const Heard before = heard;
    // The lists hold base pointers, and the two bases lie at different addresses in the tool. Both
    // are taken while it lives and are used afterwards just as values to search for.
    KxOpInputHandler* asInput = tool.get();
    KxOpRenderHandler* asRender = tool.get();
    tool.reset();
    EXPECT_LT(Kernel()->GetFirstHandlers()->IndexOf(asInput), 0);
    EXPECT_LT(Handlers()->IndexOf(asRender), 0);
    Click();
    Frame();
    EXPECT_EQ(heard.clicks, before.clicks);
    EXPECT_EQ(heard.frames, before.frames);
}

TEST_F(KxOpRedlineToolTest, TheBaseConsumesAndDrawsNothing) {
    class Plain : public KxOpRedlineTool {
    public:
        using KxOpRedlineTool::KxOpRedlineTool;
        bool AddLine(KxOpKernelViewer&, const KxLVec2f&, const KxLVec2f&, const double*, int32_t,
                     uint16_t) override {
            return false;
        }
        bool AddText(KxOpKernelViewer&, const KxLVec2f&, const char16_t*, const double*, bool) override {
            return false;
        }
    } plain(Kernel());
    // The tool is in the handler list by now, so a 0 means that its default handler let the click
    // pass.
    EXPECT_EQ(Click(), 0);
    EXPECT_TRUE(plain.AcceptsMode(0));
    EXPECT_FALSE(plain.AcceptsMode(5));
    EXPECT_TRUE(plain.enabled);
}

TEST_F(KxOpRedlineToolTest, ColourAndLineWidthAreTheRedlineOptions) {
    KxOpRedlineTool::SetColour(0.25, 0.5, 0.75);
    const KxLVec3f colour = KxOpGlobalProps::GetRedlineColour();
    EXPECT_EQ(colour.x, 0.25);
    EXPECT_EQ(colour.y, 0.5);
    EXPECT_EQ(colour.z, 0.75);
    EXPECT_EQ(KxOpRedlineTool::GetColour().y, 0.5);
    ASSERT_TRUE(KxOpRedlineTool::SetLineWidth(4));
    EXPECT_EQ(KxOpGlobalProps::GetRedlineLineWidth(), 4);
    EXPECT_EQ(KxOpRedlineTool::GetLineWidth(), 4);
}

// Gives the place in the component list counted from 0, or -1 if the name is not there.
int32_t Position(const char* name) {
    int32_t at = 0;
    for (KxUComponent* c = KxUComponent::GetFirst(); c; c = c->next, ++at)
        if (KxUComponent::HasName(c, name)) return at;
    return -1;
}

TEST(KxOpRedlineToolComponent, StartsItsComponentsInOrderAndEndsThem) {
    KxTestRuntimeScope runtime;
    KxOpRedlineTool::Init();
    EXPECT_EQ(KxOpRedlineTool::IsInitialised(), 1);
    const int32_t own = Position("KxOpRedlineTool");
    const int32_t input = Position("KxOpInputHandler");
    const int32_t render = Position("KxOpRenderHandler");
    // A missing component gives -1, which would pass the comparison below, so presence is asserted
    // first.
    ASSERT_GE(own, 0);
    // The tool enters itself before starting what it depends on, and new components go behind
    // older ones, so its place comes first.
    EXPECT_LT(own, input);
    EXPECT_LT(input, render);
    EXPECT_GT(KxOpGlobalProps::IsInitialised(), 0);
    KxOpRedlineTool::Term();
    EXPECT_EQ(KxOpRedlineTool::IsInitialised(), 0);
    EXPECT_EQ(Position("KxOpInputHandler"), -1);
    EXPECT_EQ(Position("KxOpRenderHandler"), -1);
    EXPECT_EQ(KxOpGlobalProps::IsInitialised(), 0);
}

}  // namespace

}  // namespace redline_tool_test
