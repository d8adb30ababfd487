#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"
#include "views/animation_engine.h"

class KxOpAnimation;
class KxOpAnimSet;

// Hears a controller's reported time and state change.
class KX_API KxOpAnimationControllerObserver {
public:
    virtual ~KxOpAnimationControllerObserver();
    virtual void OnControllerTimeChanged();
    virtual void OnControllerStateChanged();
};

// The player front end of an engine: media-player commands and queries with a cached time and
// state (0 playing, 1 paused, 2 stopped) that its observers hear about whenever the engine
// changes something. It is one of the engine's observers from construction to destruction; the
// engine is not owned and must outlive it.
class KX_API KxOpAnimationControllerBase : public KxOpAnimationObserver {
public:
    explicit KxOpAnimationControllerBase(KxOpAnimationEngine* engine);
    KxOpAnimationControllerBase(const KxOpAnimationControllerBase&) = delete;
    KxOpAnimationControllerBase& operator=(const KxOpAnimationControllerBase&) = delete;
    ~KxOpAnimationControllerBase() override;

    void OnTimeChanged(double time) override;
    void OnAnimationAdded(KxOpAnimation* animation) override;
    void OnAnimationEnded(KxOpAnimation* animation, double time, double endTime) override;
    void OnAnimationRemoved(KxOpAnimation* animation) override;

    virtual void SetTime(double time) = 0;
    virtual double GetTime() = 0;
    virtual int32_t GetState() = 0;
    virtual bool IsActive() = 0;
    virtual double GetDuration() = 0;
    virtual bool CanStepBack() = 0;
    virtual bool CanPause() = 0;
    virtual bool IsStarted(bool* paused) = 0;
    virtual bool CanPlay(bool* playingForward) = 0;
    virtual bool CanPlayBackward(bool* playingBackward) = 0;
    virtual bool CanRewind() = 0;
    virtual bool CanGoToEnd() = 0;
    virtual bool CanStepForward() = 0;
    virtual void TogglePause() = 0;
    virtual void Play() = 0;
    virtual void PlayBackward() = 0;
    virtual void Rewind() = 0;
    virtual void GoToEnd() = 0;
    virtual void StepBack() = 0;
    virtual void StepForward() = 0;
    virtual void Stop() = 0;

    // Observers hear only what differs from the cached values.
    void Refresh();
    void NotifyTimeChanged();
    void NotifyStateChanged();
    void AddControllerObserver(KxOpAnimationControllerObserver* observer);
    void RemoveControllerObserver(KxOpAnimationControllerObserver* observer);  // the first occurrence

    KxOpAnimationEngine* GetEngine() const { return m_engine; }
    double GetStep() const { return m_step; }
    void SetStep(double step) { m_step = step; }
    double GetCachedTime() const { return m_cachedTime; }
    int32_t GetCachedState() const { return m_cachedState; }

private:
    KxOpAnimationEngine* m_engine;
    double m_step = 1.0;
    double m_cachedTime = 0.0;
    int32_t m_cachedState = 2;
    KxUPtrVector<KxOpAnimationControllerObserver> m_observers;
};

// Plays one animation set. Every command does nothing, and every query answers false, 0 or 2,
// while no set is held. Destroying it leaves the set where it is in the engine.
class KX_API KxOpAnimationController : public KxOpAnimationControllerBase {
public:
    explicit KxOpAnimationController(KxOpAnimationEngine* engine);
    ~KxOpAnimationController() override;

    // The previous set leaves the engine; the new one is referenced before the old is released,
    // so the same set given again stays alive.
    void SetAnimSet(KxOpAnimSet* set);
    // A new set holding only this animation.
    void SetAnimation(KxOpAnimation* animation);
    KxOpAnimSet* GetAnimSet() const { return m_set; }

    // Enters paused when stopped; t is in each animation's play direction.
    void SetTime(double time) override;
    double GetTime() override;
    int32_t GetState() override;
    bool IsActive() override;
    double GetDuration() override;
    bool CanStepBack() override;
    bool CanPause() override;
    bool IsStarted(bool* paused) override;
    bool CanPlay(bool* playingForward) override;
    bool CanPlayBackward(bool* playingBackward) override;
    bool CanRewind() override;
    bool CanGoToEnd() override;
    bool CanStepForward() override;
    void TogglePause() override;
    void Play() override;
    void PlayBackward() override;
    void Rewind() override;
    void GoToEnd() override;
    void StepBack() override;
    void StepForward() override;
    void Stop() override;

    // Animations that change direction keep their place on the path.
    void PlayDirection(bool backward);
    bool CanPlayDirection(bool backward, bool* playing);

private:
    KxOpAnimSet* m_set = nullptr;  // one reference
};

// The whole engine shown as one time line of a fixed duration: time, state and duration, and
// setting the engine's time; it has no play commands.
class KX_API KxOpAnimationEngineController : public KxOpAnimationControllerBase {
public:
    KxOpAnimationEngineController(KxOpAnimationEngine* engine, double duration);

    void SetTime(double time) override;
    double GetTime() override;
    int32_t GetState() override;
    bool IsActive() override { return true; }
    double GetDuration() override { return m_duration; }
    bool CanStepBack() override { return false; }
    bool CanPause() override { return false; }
    bool IsStarted(bool* paused) override;
    bool CanPlay(bool* playingForward) override;
    bool CanPlayBackward(bool* playingBackward) override;
    bool CanRewind() override { return false; }
    bool CanGoToEnd() override { return false; }
    bool CanStepForward() override { return false; }
    void TogglePause() override {}
    void Play() override {}
    void PlayBackward() override {}
    void Rewind() override {}
    void GoToEnd() override {}
    void StepBack() override {}
    void StepForward() override {}
    void Stop() override {}

private:
    double m_duration;
};
