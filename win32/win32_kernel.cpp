// The Win32 kernel's one-shot timers: one slot per timer ever started (null marks a free slot, the
// slot index + 1 is the id), each with the 32-bit tick it is due at, all served by one 10 ms wx
// timer that runs only while a slot is taken. A timer fires on the first tick whose signed
// difference to its due tick is above 0, which holds across the tick counter's wrap.
#include "win32/win32_kernel.h"

#include <wx/app.h>
#include <wx/window.h>

#include <cmath>

#include "graphics/opengl/context_watcher.h"
#include "kernel/auto_lock.h"
#include "kernel/kernel_timer_interface.h"
#include "kernel/state_hooks.h"
#include "runtime/error.h"
#include "runtime/option_set.h"
#include "scene/partition.h"
#include "win32/kernel_timer_window.h"
#include "win32/renderer_manager.h"
#include "win32/tick_count.h"
#include "win32/viewer_window.h"
#include "win32/win32_handler.h"
#include "win32/win32_kernel_viewer.h"

namespace {

KxUComponent g_win32_kernel_component;

constexpr const char* kAutopopOption = "general.overrides.tooltips.autopop";
constexpr uint32_t kLongestDelayMs = 0x7fffffffu;

// The delay in whole milliseconds: NaN and values not above 0 are due now, and the delay stops
// where the signed tick difference still holds it.
uint32_t TimerDelayMs(double seconds) {
    const double ms = seconds * 1000.0;
    if (!(ms > 0.0)) return 0;
    if (ms >= double(kLongestDelayMs)) return kLongestDelayMs;
    return uint32_t(ms);
}

}  // namespace

void KxOmWin32Kernel::Init() {
    if (!KxUComponent::Init(&g_win32_kernel_component, "KxOmWin32Kernel")) return;
    KxOpKernelEx::Init();
    KxOwRendererManager::Init();
    KxOmWin32Handler::Init();
    KxUOptionSet::DefineGlobalInt32(kAutopopOption, 0, 0, 0, nullptr, nullptr);
}

void KxOmWin32Kernel::Term() {
    if (!KxUComponent::Term(&g_win32_kernel_component)) return;
    KxUOptionSet::RemoveGlobalOption(kAutopopOption);
    KxOwRendererManager::Term();
    KxOpKernelEx::Term();
    KxOmWin32Handler::Term();
}

int32_t KxOmWin32Kernel::IsInitialised() {
    return g_win32_kernel_component.initCount;
}

KxUComponent* KxOmWin32Kernel::GetComponent() {
    return &g_win32_kernel_component;
}

KxOmWin32Kernel::KxOmWin32Kernel(KxOpKernelViewer* primaryViewer, bool loadAvatars)
    : KxOpKernelEx(primaryViewer, loadAvatars) {
    // Without a wx application no event handler can own a timer.
    if (!wxTheApp) {
        KxUErrorStream(eWARNING, &g_win32_kernel_component, -1, nullptr) << "Can't create window for timer";
        return;
    }
    m_timerWindow = std::make_unique<KxOmWin32KernelTimerWindow>(this);
}

KxOmWin32Kernel::~KxOmWin32Kernel() {
    if (m_timerWindow) {
        m_timerWindow->StopTimer();
        m_timerWindow.reset();
    }
    m_timerId = 0;
}

int32_t KxOmWin32Kernel::StartTimer(double seconds, KxOpKernelTimerInterface* timer) {
    // A null callback would hold a slot that looks free while it counts as active.
    if (!m_timerWindow || !timer) return 0;
    int32_t index = m_timerSlots.IndexOf(nullptr);
    if (index < 0) index = m_timerSlots.GetLength();
    if (m_timerId == 0) {
        const int32_t got = m_timerWindow->StartTimer();
        if (got != KxOmWin32KernelTimerWindow::eTimerId) {
            KxUErrorStream(eWARNING, &g_win32_kernel_component, -1, nullptr)
                << "Can't create timer for id " << int32_t(KxOmWin32KernelTimerWindow::eTimerId) << ", got "
                << got;
            return 0;
        }
        m_timerId = got;
    }
    const uint32_t due = KxOwGetTickCount() + TimerDelayMs(seconds);
    if (index == m_timerSlots.GetLength()) {
        m_timerSlots.PushBack(timer);
        m_dueTicks.PushBack(int32_t(due));
    } else {
        m_timerSlots[index] = timer;
        m_dueTicks[index] = int32_t(due);
    }
    ++m_activeTimers;
    return index + 1;
}

void KxOmWin32Kernel::StopTimer(int32_t id, KxOpKernelTimerInterface* timer) {
    if (id < 1 || id > m_timerSlots.GetLength()) {
        KxUErrorStream(eWARNING, &g_win32_kernel_component, -1, nullptr)
            << "Bad id in CancelOneShotTimer, " << id;
        return;
    }
    const int32_t index = id - 1;
    if (!m_timerSlots[index] || m_timerSlots[index] != timer) {
        KxUErrorStream(eWARNING, &g_win32_kernel_component, -1, nullptr)
            << "Wrong interface in CancelOneShotTimer for id " << id;
        return;
    }
    m_timerSlots[index] = nullptr;
    m_dueTicks[index] = 0;
    --m_activeTimers;
}

void KxOmWin32Kernel::FireDueTimers() {
    const uint32_t now = KxOwGetTickCount();
    // Timers that the callbacks start past this count wait for the next tick.
    const int32_t count = m_timerSlots.GetLength();
    for (int32_t index = 0; index < count; ++index) {
        KxOpKernelTimerInterface* timer = m_timerSlots[index];
        if (!timer || int32_t(now - uint32_t(m_dueTicks[index])) <= 0) continue;
        m_timerSlots[index] = nullptr;
        m_dueTicks[index] = 0;
        --m_activeTimers;
        timer->OnTimer(this, index + 1);
    }
}

void KxOmWin32KernelTimerProc(KxOmWin32KernelTimerWindow* window, int32_t eventId) {
    KxOmWin32Kernel* kernel = window ? window->GetKernel() : nullptr;
    if (!kernel) {
        KxUErrorStream(eWARNING, KxOmWin32Kernel::GetComponent(), -1, nullptr) << "NULL data on timer window";
        return;
    }
    if (eventId != kernel->m_timerId) {
        KxUErrorStream(eWARNING, KxOmWin32Kernel::GetComponent(), -1, nullptr)
            << "Unknown event id on timer window, " << eventId << ", expected " << kernel->m_timerId;
        return;
    }
    if (kernel->m_activeTimers == 0) {
        window->StopTimer();
        kernel->m_timerId = 0;
        return;
    }
    kernel->FireDueTimers();
}

int32_t KxOmWin32Kernel::Idle() {
    if (GetLockCount() > 0 && !wxWindow::GetCapture())
        KxUSysError::Log(
            "Warning: Still editing during idle time (edit count > 0) without capturing mouse\n");
    return KxOpKernelEx::Idle();
}

void KxOmWin32Kernel::RaiseRecreateEvent(int32_t flag) {
    m_recreateEvent.flag = flag;
    // The object lock's end is what the event's watchers hear.
    KxOpAutoLock lock(&m_recreateEvent, this, nullptr);
}

// A 2D document shown on a stereo target is recreated as well once the viewer window can tell its
// target; until then only a changed choice recreates.
void KxOmWin32Kernel::CheckRenderer() {
    ++m_windowChangeDepth;
    KxOwRendererManager* manager = KxOwRendererManager::Get();
    KxOwRenderer* chosen = manager ? manager->ChooseRenderer(this) : nullptr;
    if (chosen != m_currentRenderer) {
        m_currentRenderer = chosen;
        BeginRecreateViewerWindows();
        EndRecreateViewerWindows();
    } else if (ShowsSheetOnStereoTarget()) {
        BeginRecreateViewerWindows();
        EndRecreateViewerWindows();
    }
    --m_windowChangeDepth;
}

// A stereo target cannot show a 2D sheet: its window is made again without stereo.
bool KxOmWin32Kernel::ShowsSheetOnStereoTarget() {
    auto* viewer = dynamic_cast<KxOmViewer*>(GetPrimaryViewer());
    KxOaPartition* model = viewer ? viewer->GetModelPartition() : nullptr;
    return model && model->GetPlotMode() == 1 && viewer->IsTargetStereo();
}

void KxOmWin32Kernel::BeginRecreateViewerWindows() {
    KxOpNotifyHookQuery(this, nullptr, nullptr);
    KxOpNotifyHookBegin(this, nullptr, nullptr);
    RaiseRecreateEvent(1);
    KxOglContextWatcher::NotifyWatchers(KxOglContextWatcher::GetWatchers());
    NotifyViewersRecreate(1);
}

void KxOmWin32Kernel::EndRecreateViewerWindows() {
    NotifyViewersRecreate(0);
    RaiseRecreateEvent(0);
    KxOpNotifyHookEnd(this, nullptr, nullptr);
}

void KxOmWin32Kernel::NotifyViewersRecreate(int32_t phase) {
    KxUPtrVector<KxOpKernelViewer> viewers;
    GetViewers(&viewers);
    for (int32_t i = 0; i < viewers.GetLength(); ++i) {
        if (auto* viewer = dynamic_cast<KxOmWin32KernelViewer*>(viewers[i])) viewer->OnRecreateWindow(phase);
    }
}

KxOmWin32KernelTimerWindow::KxOmWin32KernelTimerWindow(KxOmWin32Kernel* kernel)
    : m_kernel(kernel), m_timer(this, eTimerId) {
    Bind(wxEVT_TIMER, &KxOmWin32KernelTimerWindow::OnTimer, this, eTimerId);
}

KxOmWin32KernelTimerWindow::~KxOmWin32KernelTimerWindow() {
    m_timer.Stop();
}

int32_t KxOmWin32KernelTimerWindow::StartTimer() {
    return m_timer.Start(eIntervalMs, wxTIMER_CONTINUOUS) ? int32_t(eTimerId) : 0;
}

void KxOmWin32KernelTimerWindow::StopTimer() {
    m_timer.Stop();
}

void KxOmWin32KernelTimerWindow::OnTimer(wxTimerEvent& event) {
    KxOmWin32KernelTimerProc(this, event.GetId());
}
