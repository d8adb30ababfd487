/*
 * Supplies the kernel's tool factories and brings the components those tools need up and down as
 * one counted bracket. Init goes on to the kernel's and the tools' components only when its own
 * component answers true, and Term has the same gate, so the nested parts start and end together
 * with it. Each tool that is made is bound to this kernel, so the destructor releases the tools
 * while the kernel beneath them is still whole.
 */
#include "win32/win32_kernel_ex.h"

#include <new>

#include "runtime/component.h"
#include "tools/overlay_tool.h"
#include "tools/tooltip_tool.h"
#include "win32/cursor_table.h"
#include "win32/hyperlink_tool.h"
#include "win32/measure_tool.h"
#include "win32/redline_tool.h"
#include "win32/select_tool.h"

namespace {

KxUComponent g_win32_kernel_ex_component;

}  // namespace

void KxOmWin32KernelEx::Init() {
    if (!KxUComponent::Init(&g_win32_kernel_ex_component, "KxOmWin32KernelEx")) return;
    KxOmWin32Kernel::Init();
    KxOmWin32MeasureTool::Init();
    KxOmWin32HyperlinkTool::Init();
    KxOpTooltipTool::Init();
    KxOpOverlayTool::Init();
    KxOmWin32Cursor::Init();
    KxOmWin32SelectTool::Init();
}

void KxOmWin32KernelEx::Term() {
    if (!KxUComponent::Term(&g_win32_kernel_ex_component)) return;
    KxOmWin32SelectTool::Term();
    KxOmWin32Cursor::Term();
    KxOpOverlayTool::Term();
    KxOpTooltipTool::Term();
    KxOmWin32HyperlinkTool::Term();
    KxOmWin32Kernel::Term();
    KxOmWin32MeasureTool::Term();
}

int32_t KxOmWin32KernelEx::IsInitialised() {
    // The count itself, not a 0 or 1 flag, so callers should test for nonzero.
    return g_win32_kernel_ex_component.initCount;
}

KxOmWin32KernelEx::KxOmWin32KernelEx(KxOpKernelViewer* primaryViewer, bool loadAvatars)
    : KxOmWin32Kernel(primaryViewer, loadAvatars) {}

// The Win32 tools leave the handler list and the kernel's timers, which go before the engine
// kernel's own destruction would release them.
KxOmWin32KernelEx::~KxOmWin32KernelEx() {
    ReleaseTools();
}

KxOpInputHandler* KxOmWin32KernelEx::CreateSelectTool() {
    // Allocation does not throw here, so a failure arrives as null and has to be tested before
    // enabled is written. This is the only factory here that sets enabled.
    auto* tool = new (std::nothrow) KxOmWin32SelectTool(this);
    if (tool) tool->enabled = 1;
    return tool;
}

KxOpInputHandler* KxOmWin32KernelEx::CreateMeasureTool() {
    return new (std::nothrow) KxOmWin32MeasureTool(this);
}

KxOpInputHandler* KxOmWin32KernelEx::CreateHyperlinkTool() {
    return nullptr;
}

KxOpInputHandler* KxOmWin32KernelEx::CreateRedlineTool() {
    return new (std::nothrow) KxOmWin32RedlineTool(this);
}

KxOpInputHandler* KxOmWin32KernelEx::CreateTooltipTool() {
    return new (std::nothrow) KxOpTooltipTool(this);
}

KxOpRenderHandler* KxOmWin32KernelEx::CreateOverlayTool() {
    return new (std::nothrow) KxOpOverlayTool(this);
}
