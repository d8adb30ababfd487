#pragma once
#include <wx/event.h>
#include <wx/timer.h>
#include <cstdint>

class KxOmWin32Kernel;

// The kernel's hidden timer window: an event handler that holds its kernel and owns the one wx
// timer (id 1, 10 ms, continuous) behind all of the kernel's one-shot timers.
class KxOmWin32KernelTimerWindow : public wxEvtHandler {
public:
    enum : int32_t { eTimerId = 1, eIntervalMs = 10 };

    explicit KxOmWin32KernelTimerWindow(KxOmWin32Kernel* kernel);
    ~KxOmWin32KernelTimerWindow() override;
    KxOmWin32KernelTimerWindow(const KxOmWin32KernelTimerWindow&) = delete;
    KxOmWin32KernelTimerWindow& operator=(const KxOmWin32KernelTimerWindow&) = delete;

    KxOmWin32Kernel* GetKernel() const { return m_kernel; }
    void SetKernel(KxOmWin32Kernel* kernel) { m_kernel = kernel; }
    // The timer's id (eTimerId) once it runs, 0 when wx refused to start it.
    int32_t StartTimer();
    void StopTimer();
    bool IsTimerRunning() const { return m_timer.IsRunning(); }

private:
    void OnTimer(wxTimerEvent& event);

    KxOmWin32Kernel* m_kernel;  // not owned
    wxTimer m_timer;
};

// One tick of the timer window: due one-shot timers fire, or the wx timer stops when none is left.
// A window without a kernel, or a tick of another id, raises a warning and does nothing.
void KxOmWin32KernelTimerProc(KxOmWin32KernelTimerWindow* window, int32_t eventId);
