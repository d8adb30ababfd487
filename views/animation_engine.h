#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxOpAnimationEngine;
class KxOpModelAction;
class KxOpModelInterface;

// One animation played by an engine: it follows the engine's time while attached. A controller
// that is destroyed attached detaches first, so the engine never holds a dead one.
class KX_API KxOpAnimationController {
public:
    enum State : int32_t { ePlaying = 0, ePaused = 1, eStopped = 2 };

    KxOpAnimationController() = default;
    KxOpAnimationController(const KxOpAnimationController&) = delete;
    KxOpAnimationController& operator=(const KxOpAnimationController&) = delete;
    virtual ~KxOpAnimationController();

    // Joins the engine's controllers (leaving another engine first); the engine hears that an
    // animation started. Attaching to the engine it is on changes nothing.
    virtual void Attach(KxOpAnimationEngine* engine);
    // Leaves its engine, which hears that an animation was removed; nothing when detached.
    virtual void Detach();
    // The document offers every element and every controller its model actions; a controller
    // that keeps document data of its own adjusts it here. The base keeps none.
    virtual void ApplyModelAction(KxOpModelAction& action);
    // The engine's time moved to time (seconds); the base follows nothing.
    virtual void OnTimeChanged(double time);

    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    bool IsRunning() const { return m_state != eStopped; }
    KxOpAnimationEngine* GetEngine() const { return m_engine; }

private:
    friend class KxOpAnimationEngine;
    KxOpAnimationEngine* m_engine = nullptr;
    int32_t m_state = eStopped;
};

// The clock of the animations of one document: its time in seconds, the controllers attached to
// it (its animation instances, in the order they were attached) and the model interface through
// which they change the document (not owned; null applies nothing). The derived engine decides
// how time advances.
class KX_API KxOpAnimationEngine {
public:
    KxOpAnimationEngine() = default;
    KxOpAnimationEngine(const KxOpAnimationEngine&) = delete;
    KxOpAnimationEngine& operator=(const KxOpAnimationEngine&) = delete;
    // Every controller still attached is detached.
    virtual ~KxOpAnimationEngine();

    // Advances the time by the clock.
    virtual void Tick() = 0;
    // The time moved: every attached controller follows it.
    virtual void OnTimeChanged(double time);
    // A controller was attached, or one was removed.
    virtual void OnAnimationStarted(KxOpAnimationController* controller);
    virtual void OnAnimationRemoved(KxOpAnimationController* controller);

    // Sets the time, then tells OnTimeChanged.
    void SetTime(double time);
    double GetTime() const { return m_time; }
    // Every running controller is set to state 2 (stopped) and detached.
    void StopAll();
    bool IsAnyPlaying() const;  // some controller is in state 0
    int32_t GetControllerCount() const { return m_controllers.GetLength(); }
    KxOpAnimationController* GetController(int32_t index) const { return m_controllers[index]; }

    KxOpModelInterface* GetModelInterface() const { return m_modelInterface; }
    void SetModelInterface(KxOpModelInterface* modelInterface) { m_modelInterface = modelInterface; }

private:
    friend class KxOpAnimationController;
    double m_time = 0.0;
    KxUPtrVector<KxOpAnimationController> m_controllers;
    KxOpModelInterface* m_modelInterface = nullptr;
};
