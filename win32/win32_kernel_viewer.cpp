/*
 * Connects a kernel viewer to a wx window in Win32 terms. Messages go to the kernel's Win32
 * handlers in list order, and window messages that none of them takes go on to a tooltip control
 * made on demand. A mouse move stores the pointer position; the control later calls back for its
 * text, which is looked up at that position, and the provider and item found then decide whether
 * the next move restarts the control. Viewer coordinates count y from the bottom, wx client
 * coordinates from the top. Display options are copied into fields at construction and whenever
 * options are applied or change.
 */
#include "win32/win32_kernel_viewer.h"

#include <wx/dcclient.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <cmath>

#include "kernel/kernel_tool.h"
#include "kernel/state.h"
#include "runtime/option_set.h"
#include "win32/tooltip_window.h"
#include "win32/win32_handler.h"
#include "win32/win32_kernel.h"

namespace {

constexpr int32_t kTooltipWidthInches = 5;

// An option that is not set leaves the field as it was, so the viewer's own default stays in
// force. ReadViewerPixels keeps to the same rule.
void ReadViewerBool(const char* path, int32_t* out) {
    bool on;
    if (KxUOptionSet::TryGetGlobalBool(path, &on)) *out = on ? 1 : 0;
}

void ReadViewerPixels(const char* path, float* out) {
    int32_t pixels;
    if (KxUOptionSet::TryGetGlobalInt32(path, &pixels)) *out = float(pixels);
}

// The handlers in list order until one answers non-zero (1 then); the list is read afresh at each
// step, since a handler may leave it while it answers.
template <typename Ask>
int32_t FirstHandlerConsumes(KxOmWin32Kernel* kernel, Ask ask) {
    // The kernel is null when the viewer belongs to one that is not a Win32 kernel; the message
    // then counts as not consumed.
    if (!kernel) return 0;
    KxUPtrVector<KxOmWin32Handler>& handlers = kernel->GetHandlers();
    for (int32_t i = 0; i < handlers.GetLength(); ++i) {
        if (ask(handlers[i])) return 1;
    }
    return 0;
}

}  // namespace

KxOmWin32KernelViewer::KxOmWin32KernelViewer(KxOpKernel* kernel) : KxOpKernelViewerEx(kernel) {
    UpdateOcclusionCulling();
}

KxOmWin32KernelViewer::~KxOmWin32KernelViewer() {
    // The control's callbacks hold a pointer to this viewer, so it is destroyed along with it.
    DestroyTooltipWindow();
}

void KxOmWin32KernelViewer::SetWindow(wxWindow* window) {
    if (window == m_window) return;
    // The control is a child of the old window. The next size or unconsumed message makes a new
    // one on the new window.
    DestroyTooltipWindow();
    m_window = window;
}

KxOmWin32Kernel* KxOmWin32KernelViewer::GetWin32Kernel() {
    return dynamic_cast<KxOmWin32Kernel*>(GetKernel());
}

int32_t KxOmWin32KernelViewer::GetClientHeight() {
    int32_t width = 0;
    int32_t height = 0;
    GetWindowSize(&width, &height);
    return height;
}

// A hidden window has no place on the screen for the pointer, as the system's conversion to
// client pixels fails there.
bool KxOmWin32KernelViewer::SetPointerPosition(int32_t x, int32_t y) {
    if (!m_window || !m_window->IsShownOnScreen()) return false;
    // Turns y over: in a window 100 pixels high, viewer y 0 is the bottom row, client y 99.
    // GetPointerPosition uses the same formula the other way.
    m_window->WarpPointer(x, GetClientHeight() - y - 1);
    return true;
}

bool KxOmWin32KernelViewer::GetPointerPosition(int32_t* x, int32_t* y) {
    if (!m_window || !m_window->IsShownOnScreen()) return false;
    const wxPoint client = m_window->ScreenToClient(wxGetMousePosition());
    *x = client.x;
    *y = GetClientHeight() - client.y - 1;
    return true;
}

void KxOmWin32KernelViewer::ApplyOptions() {
    // The fields are refreshed before the base class acts on them; Notify keeps the same order.
    UpdateOcclusionCulling();
    KxOpKernelViewerEx::ApplyOptions();
}

int32_t KxOmWin32KernelViewer::OnRightButtonDown(uint32_t keyState, int32_t x, int32_t y,
                                                 int32_t doubleClick) {
    return FirstHandlerConsumes(GetWin32Kernel(), [&](KxOmWin32Handler* handler) {
        return handler->OnRightButtonDown(this, keyState, x, y, doubleClick);
    });
}

int32_t KxOmWin32KernelViewer::OnContextMenu(uintptr_t wParam, int32_t x, int32_t y) {
    return FirstHandlerConsumes(GetWin32Kernel(), [&](KxOmWin32Handler* handler) {
        return handler->OnContextMenu(this, wParam, x, y);
    });
}

int32_t KxOmWin32KernelViewer::OnRightButtonUp(uint32_t keyState, int32_t x, int32_t y) {
    return FirstHandlerConsumes(GetWin32Kernel(), [&](KxOmWin32Handler* handler) {
        return handler->OnRightButtonUp(this, keyState, x, y);
    });
}

void KxOmWin32KernelViewer::OnSize(uint32_t sizeType, int32_t width, int32_t height) {
    FirstHandlerConsumes(GetWin32Kernel(), [&](KxOmWin32Handler* handler) {
        handler->OnSize(this, sizeType, width, height);
        // Answering 0 whatever the handler did lets every handler in the list hear of the new
        // size.
        return 0;
    });
    EnsureTooltipWindow();
    ResetTooltipTool();
}

int32_t KxOmWin32KernelViewer::OnWindowMessage(const KxOmWin32Message& message) {
    if (FirstHandlerConsumes(GetWin32Kernel(), [&](KxOmWin32Handler* handler) {
            return handler->OnWindowMessage(this, message);
        }))
        return 1;
    EnsureTooltipWindow();
    if (!m_tooltip) return 0;
    if (message.kind == KxOmWin32Message::eMouseMove) {
        // The position is kept in viewer coordinates because FindTooltip expects them, and
        // OnTooltipGetText has no message of its own to take it from.
        m_lastX = int16_t(message.GetX());
        m_lastY = int16_t(GetClientHeight() - message.GetY() - 1);
        bool unchanged = false;
        // With a tip's item known, a move that finds the same provider and item leaves the tip
        // alone. Any other result forgets both, and with no item known each move restarts the
        // control.
        if (m_tooltipItem) {
            KxOpInputHandler* provider = nullptr;
            KxUString text;
            void* item = FindTooltip(m_lastX, m_lastY, &provider, &text);
            unchanged = provider == m_tooltipProvider && item == m_tooltipItem;
            if (!unchanged) {
                m_tooltipProvider = nullptr;
                m_tooltipItem = nullptr;
            }
        }
        if (!unchanged) {
            // A move the control has not seen yet restarts it.
            ResetTooltipTool();
            KxOmWin32Message moved = message;
            // The made-up move only has to differ from the real one that follows. Its x is one
            // more than the pointer's, so the control sees the pointer change place even if it had
            // rested there.
            moved.lParam = KxOmWin32Message::MakePoint(m_lastX + 1, m_lastY + 1);
            m_tooltip->RelayEvent(moved);
        }
    }
    m_tooltip->RelayEvent(message);
    return 0;
}

void KxOmWin32KernelViewer::UpdateOcclusionCulling() {
    double stress;
    // The value is read only when the lookup succeeded, as it is not initialised otherwise. Zero,
    // negative, infinite or not-a-number scales leave the present maximum in place.
    if (KxUOptionSet::TryGetGlobalDouble("interface.display.stress_scaling", &stress) &&
        std::isfinite(stress) && stress > 0.0)
        renderTraversal.detailScaleMax = stress;
    ReadViewerBool("interface.display.transparency.interactive", &transparentInteractive);
    ReadViewerBool("interface.display.transparency.overhead_adjust", &overheadAdjust);
    ReadViewerPixels("interface.display.primitives.point_size", &pointSize);
    ReadViewerPixels("interface.display.primitives.snap_size", &snapSize);
    ReadViewerPixels("interface.display.primitives.line_size", &lineSize);
    ReadViewerBool("interface.display.graphics.sw_occlusion_culling", &softwareOcclusion);
    ReadViewerBool("interface.display.graphics.occlusion_culling", &hardwareOcclusion);
}

void KxOmWin32KernelViewer::OnRecreateWindow(int32_t phase) {
    if (phase == 1) DestroyTooltipWindow();
}

void KxOmWin32KernelViewer::Notify(uint32_t flags, int32_t channel) {
    if (flags & KxOpChangeFlags::eOptions) UpdateOcclusionCulling();
    KxOpKernelViewerEx::Notify(flags, channel);
}

void KxOmWin32KernelViewer::EnsureTooltipWindow() {
    if (m_tooltip || !m_window) return;
    // A new control shows nothing yet, so whatever was remembered for an earlier one is dropped
    // and the first move counts as a change.
    m_tooltipProvider = nullptr;
    m_tooltipItem = nullptr;
    m_tooltipText.Assign(nullptr);
    int32_t autopop = 0;
    KxUOptionSet::TryGetGlobalInt32("general.overrides.tooltips.autopop", &autopop);
    m_tooltip =
        new KxOmWin32TooltipWindow(m_window, autopop, [this](KxUString* out) { OnTooltipGetText(out); });
    // The window takes its children along when it goes first.
    m_tooltip->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        // Destroy events travel up from child windows too, so only the control's own event may
        // clear the pointer.
        if (event.GetEventObject() == m_tooltip) m_tooltip = nullptr;
        event.Skip();
    });
}

void KxOmWin32KernelViewer::DestroyTooltipWindow() {
    if (!m_tooltip) return;
    KxOmWin32TooltipWindow* tooltip = m_tooltip;
    // Cleared before the call, so that the destroy handler no longer matches and a nested call
    // returns at once.
    m_tooltip = nullptr;
    tooltip->Destroy();
}

void KxOmWin32KernelViewer::ResetTooltipTool() {
    if (m_tooltip && m_window) m_tooltip->SetToolRect(wxRect(wxPoint(0, 0), m_window->GetClientSize()));
}

void* KxOmWin32KernelViewer::FindTooltip(int32_t x, int32_t y, KxOpInputHandler** provider, KxUString* text) {
    *provider = nullptr;
    // Both results are reset before any early return, so a caller without a kernel or a hit gets
    // null and an empty text.
    text->Assign(nullptr);
    KxOpKernelTool* kernel = GetToolKernel();
    if (!kernel) return nullptr;
    const int32_t mode = GetViewMode();
    if (void* item = kernel->GetFirstHandlers()->FindTooltip(this, mode, x, y, text, provider)) return item;
    return kernel->GetSecondHandlers()->FindTooltip(this, mode, x, y, text, provider);
}

void KxOmWin32KernelViewer::OnTooltipGetText(KxUString* out) {
    m_tooltipProvider = nullptr;
    m_tooltipItem = FindTooltip(m_lastX, m_lastY, &m_tooltipProvider, &m_tooltipText);
    if (m_tooltipText.GetLength() > 0 && m_tooltip) {
        // Worked out while it is still 0 and then kept: five inches at 96 pixels per inch give 480
        // pixels. Without a window a fixed width takes its place.
        if (m_maxTooltipWidth == 0)
            m_maxTooltipWidth = m_window ? kTooltipWidthInches * wxClientDC(m_window).GetPPI().x
                                         : int32_t(KxOmWin32TooltipWindow::eMaxWidthWithoutWindow);
        m_tooltip->SetMaxTipWidth(m_maxTooltipWidth);
    }
    out->Assign(m_tooltipText.GetData());
}
