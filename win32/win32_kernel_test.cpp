// The Win32 kernel in a process without a wx application (as every test of this program runs).
#include "win32/win32_kernel.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>

#include <memory>

#include "runtime/component.h"
#include "runtime/option_set.h"
#include "win32/cursor_table.h"
#include "win32/hyperlink_tool.h"
#include "win32/redline_tool.h"
#include "win32/select_tool.h"
#include "win32/win32_handler.h"
#include "win32/win32_kernel_ex.h"
#include "win32/win32_kernel_testing.h"

namespace win32_kernel_test {

using namespace win32_kernel_testing;

TEST(KxOmWin32Kernel, WithoutAWxApplicationWarnsOnceAndStartsNoTimer) {
    ASSERT_EQ(wxTheApp, nullptr);
    KernelComponents components;
    WarningLog warnings;
    // The log opens before the kernel is built, so a warning raised while it is constructed counts
    // too. Construction, the window query and three starts together may leave just one message.
    KxOmWin32Kernel kernel(nullptr, false);
    EXPECT_EQ(kernel.GetTimerWindow(), nullptr);
    FiringLog log;
    RecordingTimer timer("a", &log);
    for (double seconds : {0.0, 0.05, 10.0}) {
        SCOPED_TRACE(seconds);
        // 0 is the answer for a timer that could not start; the timer tests with wx up get ids
        // from 1 upwards.
        EXPECT_EQ(kernel.StartTimer(seconds, &timer), 0);
    }
    EXPECT_EQ(kernel.GetActiveTimerCount(), 0);
    EXPECT_EQ(kernel.GetTimerId(), 0);
    ASSERT_EQ(warnings.Messages().size(), 1u);
    EXPECT_EQ(warnings.Messages()[0], u"Can't create window for timer");
}

TEST(KxOmWin32Kernel, CancelsOfIdsOutsideTheTableWarnAndChangeNothing) {
    KernelComponents components;
    // Here the kernel comes before the log, the other way round from the test above, so that a
    // warning raised by its construction stays out of the exact list compared below.
    KxOmWin32Kernel kernel(nullptr, false);
    WarningLog warnings;
    FiringLog log;
    RecordingTimer timer("a", &log);
    // The ids lie on both sides of the table. INT32_MIN has no positive counterpart in 32 bits, so
    // a check or a message that negated the id would go wrong on it; the text must show it in
    // full.
    for (int32_t id : {0, 99, -1, INT32_MIN}) kernel.StopTimer(id, &timer);
    const std::vector<std::u16string> expected = {
        u"Bad id in CancelOneShotTimer, 0", u"Bad id in CancelOneShotTimer, 99",
        u"Bad id in CancelOneShotTimer, -1", u"Bad id in CancelOneShotTimer, -2147483648"};
    EXPECT_EQ(warnings.Messages(), expected);
    EXPECT_EQ(kernel.GetActiveTimerCount(), 0);
}

TEST(KxOmWin32Kernel, ComponentDefinesTheAutopopOptionWhileItLives) {
    {
        // The inner block ends the components before the second half of the test. The destructor
        // calls Term first and then lets its runtime member go, so the lookups after the block run
        // with both gone.
        KernelComponents components;
        // Starting from -1 shows that the lookup really wrote the 0 expected below.
        int32_t autopop = -1;
        EXPECT_TRUE(KxUOptionSet::TryGetGlobalInt32("general.overrides.tooltips.autopop", &autopop));
        EXPECT_EQ(autopop, 0);
        EXPECT_EQ(KxOmWin32Kernel::IsInitialised(), 1);
        EXPECT_EQ(KxOmWin32Handler::IsInitialised(), 1);
    }
    int32_t autopop = -1;
    EXPECT_FALSE(KxUOptionSet::TryGetGlobalInt32("general.overrides.tooltips.autopop", &autopop));
    EXPECT_EQ(KxOmWin32Kernel::IsInitialised(), 0);
    EXPECT_EQ(KxOmWin32Handler::IsInitialised(), 0);
}

TEST(KxOmWin32Message, PointerEventsCarryTheirButtonsModifiersAndSignedClientPoint) {
    struct Case {
        const char* name;
        wxEventType type;
        bool left, right, middle, shift, control;
        int x, y, rotation;
        uint32_t kind;
        // The button and modifier bits add up: left 0x1 and shift 0x4 give 0x5, right 0x2 and
        // control 0x8 give 0xa, and middle alone is 0x10. A wheel rotation goes into the high half
        // as a signed 16-bit number, so -120 becomes 0xff88 and the whole value 0xff880000.
        uintptr_t wParam;
    };
    const Case cases[] = {
        {"move with left and shift", wxEVT_MOTION, true, false, false, true, false, 10, 20, 0, 0x0200, 0x5},
        {"move left of the window", wxEVT_MOTION, false, false, false, false, false, -3, -40, 0, 0x0200, 0x0},
        {"right down with control", wxEVT_RIGHT_DOWN, false, true, false, false, true, 199, 99, 0, 0x0204,
         0xa},
        {"middle up", wxEVT_MIDDLE_UP, false, false, true, false, false, 0, 0, 0, 0x0208, 0x10},
        {"wheel back", wxEVT_MOUSEWHEEL, false, false, false, false, false, 5, 6, -120, 0x020a, 0xff880000},
        {"leave", wxEVT_LEAVE_WINDOW, false, false, false, false, false, 1, 2, 0, 0x02a3, 0x0},
        {"enter has no kind", wxEVT_ENTER_WINDOW, false, false, false, false, false, 1, 2, 0, 0, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxMouseEvent event(c.type);
        event.m_leftDown = c.left;
        event.m_rightDown = c.right;
        event.m_middleDown = c.middle;
        event.m_shiftDown = c.shift;
        event.m_controlDown = c.control;
        event.m_x = c.x;
        event.m_y = c.y;
        event.m_wheelRotation = c.rotation;
        const KxOmWin32Message message = KxOmWin32MakeMouseMessage(nullptr, event);
        EXPECT_EQ(message.kind, c.kind);
        EXPECT_EQ(message.wParam, c.wParam);
        // The point has to keep its sign: the second case lies left of and above the client area,
        // at -3 and -40, and must not come back as large positive numbers.
        EXPECT_EQ(message.GetX(), c.x);
        EXPECT_EQ(message.GetY(), c.y);
    }
    const KxOmWin32Message command = KxOmWin32MakeCommandMessage(nullptr, 0x12345);
    EXPECT_EQ(command.kind, 0x0111u);
    // A command id is cut to its low 16 bits, so 0x12345 arrives as 0x2345.
    EXPECT_EQ(command.wParam, 0x2345u);
}

// Where each name stands in the component list (order of first start); -1 when it is not there.
std::vector<int32_t> PositionsInComponentList(const std::vector<const char*>& names) {
    std::vector<int32_t> positions(names.size(), -1);
    int32_t at = 0;
    // One walk over the linked list serves all the names, with the position counted in step with
    // the node. A name that stood in the list twice would report its later position.
    for (KxUComponent* c = KxUComponent::GetFirst(); c; c = c->next, ++at) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (KxUComponent::HasName(c, names[i])) positions[i] = at;
        }
    }
    return positions;
}

TEST(KxOmWin32KernelEx, ComponentStartsKernelHyperlinkToolCursorsAndSelectToolInOrderAndEndsThemAll) {
    KxTestRuntimeScope runtime;
    const std::vector<const char*> names = {
        "KxOmWin32KernelEx",    "KxOmWin32Kernel",        "KxOpKernelEx",         "KxOmWin32Handler",
        "KxOmWin32MeasureTool", "KxOmWin32HyperlinkTool", "KxOmWin32BasicString", "KxOpTooltipTool",
        "KxOpOverlayTool",      "KxOmWin32Cursor",        "KxOmWin32SelectTool"};
    // Init calls are counted. After two of them the first Term below must leave everything
    // running, and only the second one ends the components.
    KxOmWin32KernelEx::Init();
    KxOmWin32KernelEx::Init();
    const std::vector<int32_t> positions = PositionsInComponentList(names);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // A missing name is -1 and ends the test here, so the comparison below only ever sees real
        // positions. Each name must stand strictly after the one before it, which makes the order
        // of the names array the expected start order.
        ASSERT_GE(positions[i], 0);
        if (i > 0) {
            EXPECT_GT(positions[i], positions[i - 1]);
        }
    }
    EXPECT_NE(KxOmWin32CursorTable::Get(), nullptr);
    KxOmWin32KernelEx::Term();
    EXPECT_EQ(KxOmWin32KernelEx::IsInitialised(), 1);
    KxOmWin32KernelEx::Term();
    // After the last Term none of the eleven names may be left in the list, not only the component
    // that was started by hand.
    EXPECT_EQ(PositionsInComponentList(names), std::vector<int32_t>(names.size(), -1));
    EXPECT_EQ(KxOmWin32CursorTable::Get(), nullptr);
}

TEST(KxOmWin32KernelEx, ADocumentKeepsItsStandardToolsUntilTheyAreReleased) {
    KxTestRuntimeScope runtime;
    KxOmWin32KernelEx::Init();
    {
        // The block makes the document go before Term ends the components it was built on.
        KxOmWin32KernelEx document(nullptr, false);
        document.CreateStandardTools();
        // The select tool joins the second input vector with its drag source enabled and unarmed.
        auto* select = dynamic_cast<KxOmWin32SelectTool*>(document.GetSelectTool());
        ASSERT_NE(select, nullptr);
        EXPECT_EQ(select->enabled, 1);
        EXPECT_EQ(select->armed, 0);
        EXPECT_EQ(select->pressKeyState, 0u);
        EXPECT_EQ(select->pressX, -1);
        EXPECT_EQ(select->pressY, -1);
        EXPECT_NE(document.GetSecondHandlers()->IndexOf(select), -1);
        EXPECT_EQ(document.CreateHyperlinkTool(), nullptr);
        // The redline tool joins the first input vector and, last, the Win32 handler list, and
        // leaves both when it goes.
        std::unique_ptr<KxOpInputHandler> made(document.CreateRedlineTool());
        auto* redline = dynamic_cast<KxOmWin32RedlineTool*>(made.get());
        ASSERT_NE(redline, nullptr);
        EXPECT_NE(document.GetFirstHandlers()->IndexOf(redline), -1);
        // The next check indexes the last entry, which would be index -1 in an empty list.
        ASSERT_GT(document.GetHandlers().GetLength(), 0);
        // The list holds pointers to the handler base, so the tool is converted to that base
        // before the addresses are compared.
        EXPECT_EQ(document.GetHandlers()[document.GetHandlers().GetLength() - 1],
                  static_cast<KxOmWin32Handler*>(redline));
        EXPECT_EQ(redline->GetMask(), 0x24100u);
        EXPECT_EQ(redline->GetClassWatchCount(), 1);
        // Both lengths are taken just before the tool is deleted, so a drop of exactly one in each
        // shows that its destructor took it out of both lists.
        const int32_t first = document.GetFirstHandlers()->GetLength();
        const int32_t handlers = document.GetHandlers().GetLength();
        // The redline pointer dangles from here on, which is why the checks compare lengths and do
        // not look the tool up again.
        made.reset();
        EXPECT_EQ(document.GetFirstHandlers()->GetLength(), first - 1);
        EXPECT_EQ(document.GetHandlers().GetLength(), handlers - 1);
        EXPECT_EQ(document.ApplicationRequest(1, 2, 3), 0u);
        EXPECT_EQ(document.ApplicationNotify(1, 2, 3), 0u);
        document.ReleaseTools();
    }
    KxOmWin32KernelEx::Term();
    EXPECT_EQ(KxOmWin32KernelEx::IsInitialised(), 0);
}

}  // namespace win32_kernel_test
