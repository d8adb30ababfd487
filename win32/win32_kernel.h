#pragma once
#include <cstdint>
#include <memory>

#include "kernel/kernel_events.h"
#include "kernel/kernel_ex.h"
#include "runtime/vector.h"

class KxOmWin32Handler;
class KxOmWin32KernelTimerWindow;
class KxOmWin32KernelViewer;
class KxOpKernelTimerInterface;
class KxOwRenderer;
class wxWindow;

// Raised at the start (flag 1) and at the end (flag 0) of a recreation of the viewer windows.
class KxOmWin32RecreateViewerWindowsEvent : public KxOpStateEvent {
public:
    KxOmWin32RecreateViewerWindowsEvent() : KxOpStateEvent("KxOmWin32RecreateViewerWindowsEvent") {}

    int32_t flag = 0;
};

// The event object the kernel keeps for its tools' dynamic context menus.
class KxOmWin32DynamicContextMenuEvent : public KxOpStateEvent {
public:
    KxOmWin32DynamicContextMenuEvent() : KxOpStateEvent("KxOmWin32DynamicSelectEvent") {}
};

// The document kernel of the window layer. It serves the engine's one-shot timers from one 10 ms
// wx timer that runs only while a timer is pending (each fires once, on the first tick strictly
// after its due millisecond, several due ones in slot order), keeps the Win32 faces of the tools,
// brackets the recreation of all viewer windows, and lets the user pick a viewer window with the
// mouse. Without a wx application the kernel lives on without timers: every start answers 0.
// User-interface thread only.
class KxOmWin32Kernel : public KxOpKernelEx {
public:
    // The component "KxOmWin32Kernel": the kernel's component, then "KxOmWin32Handler", then the
    // option general.overrides.tooltips.autopop (int32, default 0). Its last term runs inside
    // KxOmWin32KernelEx::Term.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxUComponent* GetComponent();  // the record errors are raised with

    KxOmWin32Kernel(KxOpKernelViewer* primaryViewer, bool loadAvatars);
    ~KxOmWin32Kernel() override;

    // The timer id (slot index + 1, the first free slot first), 0 on failure. Delays that are NaN
    // or not above 0 are due now; delays above 2^31 - 1 ms wait that long.
    int32_t StartTimer(double seconds, KxOpKernelTimerInterface* timer) override;
    // Only the callback stored for the id cancels it; anything else raises a warning and changes
    // nothing. The wx timer stops on its next tick when nothing is left.
    void StopTimer(int32_t id, KxOpKernelTimerInterface* timer) override;
    // Warns of an edit lock held without a mouse capture, then the kernel's idle step.
    int32_t Idle() override;

    // The renderer check the document runs when the display options changed (the kernel's
    // extension hook): the manager's choice, and the viewer windows recreated when it differs from
    // the current renderer. Inside the window-change nesting count.
    void ExtensionHook() override { CheckRenderer(); }
    virtual void CheckRenderer();
    int32_t GetWindowChangeDepth() const { return m_windowChangeDepth; }

    // Phase 1: the windows are about to go; phase 0: they are to be built again. Every Win32
    // viewer of the viewer list is told, in list order.
    virtual void NotifyViewersRecreate(int32_t phase);
    void BeginRecreateViewerWindows();
    void EndRecreateViewerWindows();
    // Captures the mouse for window and waits in a nested event loop for a left release: the
    // viewer whose window holds the point (edges included), with x from its left and y from its
    // bottom; null when Escape, a close, a lost capture or an ended loop cancels, or no viewer
    // holds the point. Other input meanwhile reaches no window.
    KxOmWin32KernelViewer* PickViewerWindow(wxWindow* window, int32_t* x, int32_t* y);

    KxUPtrVector<KxOmWin32Handler>& GetHandlers() { return m_handlers; }
    KxOmWin32RecreateViewerWindowsEvent* GetRecreateEvent() { return &m_recreateEvent; }
    KxOmWin32DynamicContextMenuEvent* GetDynamicSelectEvent() { return &m_dynamicSelectEvent; }
    KxOmWin32KernelTimerWindow* GetTimerWindow() const { return m_timerWindow.get(); }
    int64_t GetTimerId() const { return m_timerId; }
    int32_t GetActiveTimerCount() const { return m_activeTimers; }
    KxOwRenderer* GetCurrentRenderer() const { return m_currentRenderer; }
    void SetCurrentRenderer(KxOwRenderer* renderer) { m_currentRenderer = renderer; }

private:
    friend void KxOmWin32KernelTimerProc(KxOmWin32KernelTimerWindow* window, int32_t eventId);
    void FireDueTimers();
    bool ShowsSheetOnStereoTarget();
    void RaiseRecreateEvent(int32_t flag);

    KxUPtrVector<KxOmWin32Handler> m_handlers;  // not owned
    KxOmWin32RecreateViewerWindowsEvent m_recreateEvent;
    KxOmWin32DynamicContextMenuEvent m_dynamicSelectEvent;
    std::unique_ptr<KxOmWin32KernelTimerWindow> m_timerWindow;
    int64_t m_timerId = 0;                                // 1 while the wx timer runs
    KxUPtrVector<KxOpKernelTimerInterface> m_timerSlots;  // null: a free slot; not owned
    KxUIntVector m_dueTicks;                              // 32-bit ticks, parallel to the slots
    int32_t m_activeTimers = 0;
    KxOwRenderer* m_currentRenderer = nullptr;  // not owned
    int32_t m_windowChangeDepth = 0;
};
