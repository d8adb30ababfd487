#pragma once
#include <cstdint>

#include "kernel/kernel_viewer_ex.h"
#include "runtime/string.h"

class KxOmWin32Kernel;
class KxOmWin32TooltipWindow;
class KxOpInputHandler;
struct KxOmWin32Message;
class wxWindow;

// A kernel viewer bound to a wx window: the pointer position in the window (y from the bottom),
// the window's tooltip over the tools' tooltip providers, the dispatch of the window's right
// button, context-menu, size and other messages to the Win32 kernel's handlers, the display
// options it renders with, and its part in a recreation of the viewer windows. Without a window
// the pointer operations answer false and no tooltip is made.
class KxOmWin32KernelViewer : public KxOpKernelViewerEx {
public:
    explicit KxOmWin32KernelViewer(KxOpKernel* kernel);
    ~KxOmWin32KernelViewer() override;

    void SetWindow(wxWindow* window);  // not owned; null unbinds and drops the tooltip
    wxWindow* GetWindow() const { return m_window; }
    KxOmWin32Kernel* GetWin32Kernel();  // null unless attached to a Win32 kernel

    // Both take y from the bottom of the window; false unless the window is on the screen.
    virtual bool SetPointerPosition(int32_t x, int32_t y);
    virtual bool GetPointerPosition(int32_t* x, int32_t* y);
    // The display options, then the kernel viewer's own options.
    void ApplyOptions() override;

    // The handlers of the kernel in list order; the first that consumes ends the walk with 1.
    virtual int32_t OnRightButtonDown(uint32_t keyState, int32_t x, int32_t y, int32_t doubleClick);
    virtual int32_t OnContextMenu(uintptr_t wParam, int32_t x, int32_t y);
    // Every handler hears it; then the tooltip's tool becomes the new client area.
    virtual void OnSize(uint32_t sizeType, int32_t width, int32_t height);
    // Every message of the window before the window handles it: 1 when a handler consumed it.
    // Pointer messages also drive the tooltip.
    virtual int32_t OnWindowMessage(const KxOmWin32Message& message);
    // The text under the pointer for the view's status line; empty clears it.
    virtual void ShowStatusText(const char16_t* text) = 0;
    virtual void UpdateOcclusionCulling();
    virtual int32_t OnRightButtonUp(uint32_t keyState, int32_t x, int32_t y);
    // Phase 1: the window goes, and its tooltip with it; phase 0: it is back.
    virtual void OnRecreateWindow(int32_t phase);

    // Option changes (0x4000) re-read the display options before the kernel viewer hears them.
    void Notify(uint32_t flags, int32_t channel) override;

    // Tooltips.
    void EnsureTooltipWindow();
    void ResetTooltipTool();
    // The item under the point (y from the bottom) from the first input vector, then the second,
    // with its provider and text; null when none has one.
    void* FindTooltip(int32_t x, int32_t y, KxOpInputHandler** provider, KxUString* text);
    // Asked at the end of the tooltip's initial delay: the text at the last pointer position.
    void OnTooltipGetText(KxUString* out);
    KxOmWin32TooltipWindow* GetTooltipWindow() const { return m_tooltip; }
    int32_t GetMaxTooltipWidth() const { return m_maxTooltipWidth; }

private:
    int32_t GetClientHeight();
    void DestroyTooltipWindow();

    wxWindow* m_window = nullptr;                   // not owned
    KxOmWin32TooltipWindow* m_tooltip = nullptr;    // a child of the window, destroyed here
    int32_t m_maxTooltipWidth = 0;                  // 0 until the first text needs it
    KxOpInputHandler* m_tooltipProvider = nullptr;  // compared, never used
    void* m_tooltipItem = nullptr;                  // compared, never used
    int16_t m_lastX = 0;
    int16_t m_lastY = 0;  // from the bottom
    KxUString m_tooltipText;
};

// The same viewer under the name the viewer window derives from.
class KxOmWin32KernelViewerEx : public KxOmWin32KernelViewer {
public:
    using KxOmWin32KernelViewer::KxOmWin32KernelViewer;
};
