#pragma once
#include <cstdint>

#include "kernel/kernel_timer_interface.h"
#include "win32/timer_provider.h"
#include "win32/win32_kernel_viewer.h"

class KxOmNavWnd;
class KxOmWin32Kernel;
class KxOwRenderer;
class KxOwRenderWindow;
class wxKeyEvent;
class wxMouseEvent;
class wxPaintEvent;
class wxRect;

// The engine's kernel viewer bound to a render window: it chooses the document's renderer, keeps
// the window's render target, paints frames on request, stops a progressive frame as soon as input
// waits (yielding to another viewer that still refines its frame), serves engine timers through
// the document's one-shot timers and hands mouse, wheel and key input to its navigation window.
// Without a window, kernel, renderer or target every operation does nothing or answers 0.
// User-interface thread only.
class KxOmViewer : public KxOmWin32KernelViewerEx, public KxOmTimerProvider, public KxOpKernelTimerInterface {
public:
    // Component "KxOmViewer": the scene graph's base, the navigation window and the renderer manager.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // The viewer whose progressive frame is unfinished (null when none) and the yields in a row.
    static KxOmViewer* GetUnfinishedViewer();
    static int32_t GetYieldCount();

    explicit KxOmViewer(KxOmWin32Kernel* kernel);
    ~KxOmViewer() override;

    // Client size of the GL window's window in device pixels; 0, 0 without one.
    void GetWindowSize(int32_t* width, int32_t* height) override;
    // Flag 8 only marks the GL window invalid; otherwise a redraw timer of 20 ms is started unless
    // one is pending, so that requests coalesce.
    void RequestRedraw(uint32_t flags) override;
    // Without flag 8 the GL window is asked for a redraw now; with it only marked invalid.
    void RequestRedrawDeferred(uint32_t flags) override { Redraw(flags); }
    void Redraw(uint32_t flags);
    int32_t ShouldInterrupt() override;

    // The render-target operations, forwarded to the target.
    uint32_t GetBufferCapabilities() override { return 3; }
    uint32_t HasSavedImage() override;
    bool BeginFrame(uint32_t frameKind) override;
    void SetRenderTarget(int32_t target, int32_t eye) override;
    void EndFrame(int32_t present) override;
    void ReleaseFrame() override;
    bool BeginPlot() override { return false; }
    KxPlDrawing* GetPlotDrawing() override { return nullptr; }
    void DrawBackground() override;

    virtual void GetRendererDescription(KxUString* out);
    void GetRendererName(KxUString* out) override;  // the renderer's description
    virtual void StopTimers();
    virtual bool IsStereoAvailable();
    virtual bool IsTargetStereo();

    int32_t OnRightButtonDown(uint32_t keyState, int32_t x, int32_t y, int32_t doubleClick) override;
    void OnSize(uint32_t sizeType, int32_t width, int32_t height) override;
    int32_t OnRightButtonUp(uint32_t keyState, int32_t x, int32_t y) override;
    void OnRecreateWindow(int32_t phase) override;
    // wx reports leaving the window unasked.
    virtual void TrackMouseLeave() {}
    // A paint's update region, read before the paint's device context is made.
    virtual void Invalidate(const wxRect& update);
    virtual void CreateTarget();
    virtual void DestroyTarget();
    virtual void CreateNavWnd();

    int32_t StartTimer(double seconds, void* requester, int32_t kind) override;
    void CancelTimer(int32_t id, void* requester) override;
    void OnTimer(KxOpKernel* kernel, int32_t timerId) override;

    using KxOmWin32KernelViewerEx::OnKeyDown;
    using KxOmWin32KernelViewerEx::OnKeyUp;
    // The window exists.
    void OnCreate();
    void PaintFrame(int32_t continueFlag);
    void OnKeyDown(uint32_t virtualKey);
    void OnKeyUp(uint32_t virtualKey);
    void ReleaseWindowResources();

    // The render window's wx events: pointer input (right buttons through the handlers first),
    // keys, a paint's update region, and a lost capture, which is only forgotten.
    void HandleMouseEvent(wxMouseEvent& event);
    // The window's pointer, key and lost-capture events reach this viewer (its surface hands its
    // own on to the window).
    void BindInputEvents();
    void HandleKeyEvent(wxKeyEvent& event, bool down);
    void HandlePaintEvent(wxPaintEvent& event);

    KxOwRenderer* GetRenderer() const { return m_renderer; }
    KxOwRenderWindow* GetTarget() const { return m_target; }
    KxOmNavWnd* GetNavWnd() const { return m_glWindow; }
    KxOmWin32Kernel* GetViewerKernel() const { return m_kernel; }
    void SetRedrawInterval(uint32_t ms) { m_redrawInterval = ms; }
    uint32_t GetLastPaintTick() const { return m_lastPaintTick; }
    void SetStereoRequest(int32_t on) { m_stereoRequest = on; }
    bool IsFirstFrameDone() const { return m_firstFrameDone != 0; }

private:
    bool IsWindowDisabled();
    bool ReadScreenRect(wxRect* out);
    // The X windows of the window and its surface, made native; kept until the window goes.
    void UpdateOwnWindows();
    bool IsNavigationToolCurrent();
    // Space, C, D, G and T under a navigation tool: true when the key was a walking option.
    bool HandleWalkingKey(uint32_t virtualKey, bool down);

    KxOwRenderer* m_renderer = nullptr;    // the kernel's
    KxOwRenderWindow* m_target = nullptr;  // owned through the renderer
    KxOmNavWnd* m_glWindow = nullptr;      // owned
    uint32_t m_redrawInterval = 1000;
    uint32_t m_lastPaintTick = 0;
    KxOmWin32Kernel* m_kernel = nullptr;  // not owned
    int32_t m_stereoRequest = 0;
    int32_t m_shuttingDown = 0;
    uint8_t m_disabledDetail = 0;
    uint8_t m_moveDetail = 0;
    uint8_t m_inactiveDetail = 0;
    int32_t m_windowRect[4] = {};  // screen x, y, width, height at the last paint
    int32_t m_ancestorDisabled = 0;
    int32_t m_resizePending = 0;
    uint8_t m_firstFrameDone = 0;
    unsigned long m_ownWindows[2] = {};
};
