// The measure tool of the window layer without a window: its faces in the kernel's lists while it
// lives, the answers of its Win32 face by tool mode, and its component with the kernel's.
#include "win32/measure_tool.h"

#include <gtest/gtest.h>

#include "testing/runtime_scope.h"
#include "tools/render_handler_list.h"
#include "win32/win32_handler.h"
#include "win32/win32_kernel_ex.h"

namespace win32_measure_tool_test {

TEST(KxOmWin32MeasureTool, TheFactorysToolJoinsTheKernelsListsAndLeavesThemWhenItGoes) {
    KxTestRuntimeScope runtime;
    KxOmWin32KernelEx::Init();
    {
        KxOmWin32Handler before;
        KxOmWin32KernelEx document(nullptr, false);
        document.GetHandlers().PushBack(&before);
        auto* tool = dynamic_cast<KxOmWin32MeasureTool*>(document.CreateMeasureTool());
        ASSERT_NE(tool, nullptr);
        document.SetMeasureTool(tool);
        EXPECT_EQ(tool->GetKernel(), &document);
        ASSERT_EQ(document.GetHandlers().GetLength(), 2);
        EXPECT_EQ(document.GetHandlers().GetAt(1), tool) << "appended at the end";
        EXPECT_GE(document.GetSecondHandlers()->IndexOf(tool), 0);
        EXPECT_GE(document.GetRenderHandlers()->IndexOf(tool), 0);

        // A right press ends the measurement and a context menu is kept only in the measure modes.
        struct Case {
            int32_t mode;
            int32_t consumed;
        };
        for (const Case& c :
             {Case{300, 1}, Case{305, 1}, Case{299, 0}, Case{306, 0}, Case{1, 0}, Case{611, 0}}) {
            SCOPED_TRACE(c.mode);
            document.SetCurrentTool(c.mode, nullptr, nullptr);
            tool->SetTwoPoints({0, 0, 0}, {1, 0, 0}, 0, 0);
            ASSERT_EQ(tool->GetPointCount(), 2);
            EXPECT_EQ(tool->OnContextMenu(nullptr, 0, 5, 5), c.consumed);
            EXPECT_EQ(tool->GetPointCount(), 2) << "a context menu changes nothing";
            EXPECT_EQ(tool->OnRightButtonDown(nullptr, 0, 5, 5, 0), c.consumed);
            EXPECT_EQ(tool->GetPointCount(), c.consumed ? 0 : 2);
            EXPECT_EQ(tool->OnRightButtonUp(nullptr, 0, 5, 5), 0);
        }
        // Without a view there is no pointer.
        int32_t x = 7, y = 8;
        EXPECT_FALSE(tool->GetCursorPos(nullptr, &x, &y));
        EXPECT_FALSE(tool->SetCursorPos(nullptr, 1, 2));
        EXPECT_EQ(x, 7);

        // The faces as the lists hold them, taken while the tool lives.
        KxOpInputHandler* const input = tool;
        KxOpRenderHandler* const render = tool;
        document.ReleaseTools();
        ASSERT_EQ(document.GetHandlers().GetLength(), 1);
        EXPECT_EQ(document.GetHandlers().GetAt(0), &before);
        EXPECT_EQ(document.GetSecondHandlers()->IndexOf(input), -1);
        EXPECT_EQ(document.GetRenderHandlers()->IndexOf(render), -1);
        // Deleted through its Win32 face: the one destructor leaves every list.
        auto* other = dynamic_cast<KxOmWin32MeasureTool*>(document.CreateMeasureTool());
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(document.GetHandlers().GetLength(), 2);
        KxOpInputHandler* const otherInput = other;
        KxOpRenderHandler* const otherRender = other;
        delete static_cast<KxOmWin32Handler*>(other);
        EXPECT_EQ(document.GetHandlers().GetLength(), 1);
        EXPECT_EQ(document.GetSecondHandlers()->IndexOf(otherInput), -1);
        EXPECT_EQ(document.GetRenderHandlers()->IndexOf(otherRender), -1);
        // One more, left to the kernel's destruction: it leaves the lists while they still exist.
        document.SetMeasureTool(document.CreateMeasureTool());
        ASSERT_NE(document.GetMeasureTool(), nullptr);
        EXPECT_EQ(document.GetHandlers().GetLength(), 2);
    }
    KxOmWin32KernelEx::Term();
}

TEST(KxOmWin32MeasureTool, TheKernelsLastTermEndsTheEngineToolsComponentToo) {
    KxTestRuntimeScope runtime;
    KxOmWin32KernelEx::Init();
    KxOmWin32KernelEx::Init();
    EXPECT_EQ(KxOmWin32MeasureTool::IsInitialised(), 1);
    EXPECT_GE(KxOpMeasureTool::IsInitialised(), 1);
    KxOmWin32KernelEx::Term();
    EXPECT_EQ(KxOmWin32MeasureTool::IsInitialised(), 1);
    EXPECT_GE(KxOpMeasureTool::IsInitialised(), 1);
    KxOmWin32KernelEx::Term();
    EXPECT_EQ(KxOmWin32MeasureTool::IsInitialised(), 0);
    EXPECT_EQ(KxOpMeasureTool::IsInitialised(), 0);
}

}  // namespace win32_measure_tool_test
