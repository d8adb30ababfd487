/*
 * Joins the engine's measure tool to the window layer: pointer and status calls go to the Win32
 * viewer, and right-button events are answered according to the measure mode. The tool enters the
 * kernel's handler list when built and leaves it when destroyed, so the kernel must outlive it.
 */
#include "win32/measure_tool.h"

#include "runtime/component.h"
#include "win32/win32_kernel.h"
#include "win32/win32_kernel_viewer.h"

namespace {

KxUComponent g_win32_measure_tool_component;

}  // namespace

void KxOmWin32MeasureTool::Init() {
    // The engine tool's component follows this one, started or ended only when the call for this
    // one answers true.
    if (!KxUComponent::Init(&g_win32_measure_tool_component, "KxOmWin32MeasureTool")) return;
    KxOpMeasureTool::Init();
}

void KxOmWin32MeasureTool::Term() {
    if (!KxUComponent::Term(&g_win32_measure_tool_component)) return;
    KxOpMeasureTool::Term();
}

int32_t KxOmWin32MeasureTool::IsInitialised() {
    return g_win32_measure_tool_component.initCount;
}

KxOmWin32MeasureTool::KxOmWin32MeasureTool(KxOmWin32Kernel* kernel) : KxOpMeasureTool(kernel) {
    kernel->GetHandlers().PushBack(this);
}

KxOmWin32MeasureTool::~KxOmWin32MeasureTool() {
    KxUPtrVector<KxOmWin32Handler>& handlers = Win32Kernel()->GetHandlers();
    const int32_t index = handlers.IndexOf(this);
    // The entry is erased only if it is still listed.
    if (index >= 0) handlers.EraseAt(index);
}

KxOmWin32Kernel* KxOmWin32MeasureTool::Win32Kernel() const {
    // The constructor takes a KxOmWin32Kernel and passes it to the base, which is what this cast
    // relies on.
    return static_cast<KxOmWin32Kernel*>(GetKernel());
}

bool KxOmWin32MeasureTool::SetCursorPos(KxOpKernelToolViewer* viewer, int32_t x, int32_t y) {
    // A null viewer or one of another class casts to null, so the answer is false and the pointer
    // stays put.
    auto* win32 = dynamic_cast<KxOmWin32KernelViewer*>(viewer);
    return win32 && win32->SetPointerPosition(x, y);
}

bool KxOmWin32MeasureTool::GetCursorPos(KxOpKernelToolViewer* viewer, int32_t* x, int32_t* y) {
    auto* win32 = dynamic_cast<KxOmWin32KernelViewer*>(viewer);
    return win32 && win32->GetPointerPosition(x, y);
}

void KxOmWin32MeasureTool::ShowStatusText(KxOpKernelToolViewer* viewer, const char16_t* text) {
    if (auto* win32 = dynamic_cast<KxOmWin32KernelViewer*>(viewer)) win32->ShowStatusText(text ? text : u"");
}

int32_t KxOmWin32MeasureTool::OnRightButtonDown(KxOmWin32KernelViewer*, uint32_t, int32_t, int32_t, int32_t) {
    // Outside the measure modes the press is left alone with 0; otherwise the points are cleared
    // before the redraw, and 1 marks it as handled.
    if (!IsMeasureMode()) return 0;
    Clear(true);
    RedrawAll();
    return 1;
}

int32_t KxOmWin32MeasureTool::OnContextMenu(KxOmWin32KernelViewer*, uintptr_t, int32_t, int32_t) {
    return IsMeasureMode() ? 1 : 0;
}
