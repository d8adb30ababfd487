// Time stamps come from KxUTime; the engine's time moves only by measured seconds, so a late
// timer or a slow frame never makes an animation skip ahead of the clock.
#include "kernel/kernel_animation_engine.h"

#include "kernel/kernel_ex.h"
#include "kernel/kernel_viewer.h"
#include "runtime/component.h"
#include "runtime/timer.h"

namespace {

// Drives an animation engine from kernel timers, adding the seconds measured since m_lastTick to
// the engine's time. OnTimer feeds UpdateTime, which either moves the time or arms another timer,
// while Advance moves it at once. A m_timerId of 0 means that no timer is pending, and the add,
// remove and time-change hooks start or stop the timer around it.
KxUComponent g_kernel_animation_engine_component;

}  // namespace

void KxOpKernelAnimationEngine::Init() {
    if (!KxUComponent::Init(&g_kernel_animation_engine_component, "KxOpKernelAnimationEngine")) return;
    KxOpKernel::Init();
    KxOpAnimationEngine::Init();
}

void KxOpKernelAnimationEngine::Term() {
    // Base classes are torn down in the reverse of Init's order, and only when the component's
    // Term returns nonzero.
    if (!KxUComponent::Term(&g_kernel_animation_engine_component)) return;
    KxOpAnimationEngine::Term();
    KxOpKernel::Term();
}

int32_t KxOpKernelAnimationEngine::IsInitialised() {
    return g_kernel_animation_engine_component.initCount;
}

KxOpKernelAnimationEngine::KxOpKernelAnimationEngine(KxOpKernelEx* kernel)
    : m_kernel(kernel), m_model(kernel) {
    SetModel(&m_model);
    MarkTick();
}

KxOpKernelAnimationEngine::~KxOpKernelAnimationEngine() {
    StopTimer();
    // Detaches m_model while it still exists, since members are destroyed before the base
    // destructor runs.
    SetModel(nullptr);
}

void KxOpKernelAnimationEngine::Advance() {
    const double elapsed = SecondsSinceLastTick();
    SetTime(GetTime() + elapsed);
    MarkTick();
}

void KxOpKernelAnimationEngine::OnTimeChanged(double time) {
    KxOpAnimationEngine::OnTimeChanged(time);
    StopTimer();
    if (HasPlaying()) StartTimer();
    MarkTick();
}

void KxOpKernelAnimationEngine::OnAnimationAdded(KxOpAnimation* animation) {
    KxOpAnimationEngine::OnAnimationAdded(animation);
    if (m_timerId == 0) {
        StartTimer();
        // Restarts the measurement so idle time before this animation was added is not played.
        MarkTick();
    }
}

void KxOpKernelAnimationEngine::OnAnimationRemoved(KxOpAnimation* animation) {
    KxOpAnimationEngine::OnAnimationRemoved(animation);
    if (GetAnimationCount() == 0) StopTimer();
}

void KxOpKernelAnimationEngine::OnTimer(KxOpKernel*, int32_t) {
    // Clears the id first, or UpdateTime would take the timer as still pending and not rearm it.
    m_timerId = 0;
    UpdateTime(false);
}

void KxOpKernelAnimationEngine::UpdateTime(bool force) {
    const double elapsed = SecondsSinceLastTick();
    const bool playing = HasPlaying();
    // Below the threshold the tick mark stays put, so elapsed accumulates: with timers at half of
    // kMaxTickInterval, the first only rearms and the second moves the time.
    if (force || (elapsed >= kMaxTickInterval && playing)) {
        MarkTick();
        SetTime(GetTime() + elapsed);
    } else if (m_timerId == 0 && playing) {
        StartTimer();
    }
}

double KxOpKernelAnimationEngine::GetTickInterval() {
    // A viewer that has measured no frame yet reports 0, which would make the timer spin.
    KxOpKernelViewer* viewer = m_kernel ? m_kernel->GetPrimaryViewer() : nullptr;
    if (viewer && viewer->frameTime > 0.0 && viewer->frameTime < kMaxTickInterval) return viewer->frameTime;
    return kMaxTickInterval;
}

// Overwrites m_timerId, so callers must make sure it is 0 first.
void KxOpKernelAnimationEngine::StartTimer() {
    if (!m_kernel) return;
    m_timerId = m_kernel->StartTimer(GetTickInterval(), this);
}

void KxOpKernelAnimationEngine::StopTimer() {
    if (m_timerId == 0) return;
    const int32_t id = m_timerId;
    m_timerId = 0;
    if (m_kernel) m_kernel->StopTimer(id, this);
}

double KxOpKernelAnimationEngine::SecondsSinceLastTick() const {
    int64_t now = 0;
    KxUTime::Now(&now);
    return KxUTime::SecondsBetween(now, m_lastTick);
}

void KxOpKernelAnimationEngine::MarkTick() {
    KxUTime::Now(&m_lastTick);
}
