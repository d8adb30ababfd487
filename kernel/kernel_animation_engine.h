#pragma once
#include <cstdint>

#include "kernel/kernel_timer_interface.h"
#include "kernel/state_model_interface.h"
#include "views/animation_engine.h"

class KxOpKernelEx;

// The animation engine of one extended document: time advances from the host's one-shot timers
// (the document's StartTimer and StopTimer, at most one pending) and before every frame of its
// viewers. Without a host timer animations still move at each paint once 50 ms have passed. Its
// model is the document itself, through an embedded state model interface.
class KX_API KxOpKernelAnimationEngine : public KxOpAnimationEngine, public KxOpKernelTimerInterface {
public:
    static constexpr double kMaxTickInterval = 0.05;

    // The component "KxOpKernelAnimationEngine": the kernel module and the animation engine first.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpKernelAnimationEngine(KxOpKernelEx* kernel);
    // A pending timer is stopped before the model interface and the engine go.
    ~KxOpKernelAnimationEngine() override;

    // The time moves on by the seconds since the last tick.
    void Advance() override;
    // The observers hear it; then the pending timer is replaced by a new one while something plays.
    void OnTimeChanged(double time) override;
    // A timer starts when none is pending.
    void OnAnimationAdded(KxOpAnimation* animation) override;
    // The last animation gone, the pending timer stops.
    void OnAnimationRemoved(KxOpAnimation* animation) override;
    void OnTimer(KxOpKernel* kernel, int32_t timerId) override;

    // Forced, or 50 ms after the last tick while something plays, the time advances; otherwise,
    // while something plays, a timer is started when none is pending.
    void UpdateTime(bool force);
    // The primary viewer's last frame time when a frame was measured and it is below 50 ms,
    // else 50 ms.
    double GetTickInterval();

    KxOpKernelEx* GetKernel() const { return m_kernel; }
    KxOpStateModelInterface* GetStateModel() { return &m_model; }
    int32_t GetTimerId() const { return m_timerId; }
    int64_t GetLastTick() const { return m_lastTick; }
    void SetLastTick(int64_t stamp) { m_lastTick = stamp; }

private:
    void StartTimer();
    void StopTimer();
    double SecondsSinceLastTick() const;
    void MarkTick();

    KxOpKernelEx* m_kernel;
    KxOpStateModelInterface m_model;
    int32_t m_timerId = 0;
    int64_t m_lastTick = 0;
};
