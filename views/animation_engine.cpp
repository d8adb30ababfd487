// The engine keeps its controllers in attach order; a controller knows its engine, so either side
// can end the link and the other never holds a dangling pointer.
#include "views/animation_engine.h"

KxOpAnimationController::~KxOpAnimationController() {
    Detach();
}

void KxOpAnimationController::Attach(KxOpAnimationEngine* engine) {
    if (engine == m_engine) return;
    Detach();
    if (!engine) return;
    m_engine = engine;
    engine->m_controllers.PushBack(this);
    engine->OnAnimationStarted(this);
}

void KxOpAnimationController::Detach() {
    KxOpAnimationEngine* engine = m_engine;
    if (!engine) return;
    m_engine = nullptr;
    const int32_t index = engine->m_controllers.IndexOf(this);
    if (index >= 0) engine->m_controllers.EraseAt(index);
    engine->OnAnimationRemoved(this);
}

void KxOpAnimationController::ApplyModelAction(KxOpModelAction&) {}

void KxOpAnimationController::OnTimeChanged(double) {}

KxOpAnimationEngine::~KxOpAnimationEngine() {
    // Detached without the notices: a derived engine is already gone.
    for (int32_t i = 0; i < m_controllers.GetLength(); ++i) m_controllers[i]->m_engine = nullptr;
    m_controllers.Resize(0);
}

void KxOpAnimationEngine::OnTimeChanged(double time) {
    for (int32_t i = 0; i < m_controllers.GetLength(); ++i) m_controllers[i]->OnTimeChanged(time);
}

void KxOpAnimationEngine::OnAnimationStarted(KxOpAnimationController*) {}

void KxOpAnimationEngine::OnAnimationRemoved(KxOpAnimationController*) {}

void KxOpAnimationEngine::SetTime(double time) {
    m_time = time;
    OnTimeChanged(time);
}

void KxOpAnimationEngine::StopAll() {
    // Detaching shortens the list: walk a copy.
    KxUPtrVector<KxOpAnimationController> controllers;
    controllers.Assign(m_controllers);
    for (int32_t i = 0; i < controllers.GetLength(); ++i) {
        KxOpAnimationController* controller = controllers[i];
        if (!controller->IsRunning() || controller->m_engine != this) continue;
        controller->SetState(KxOpAnimationController::eStopped);
        controller->Detach();
    }
}

bool KxOpAnimationEngine::IsAnyPlaying() const {
    for (int32_t i = 0; i < m_controllers.GetLength(); ++i)
        if (m_controllers[i]->GetState() == KxOpAnimationController::ePlaying) return true;
    return false;
}
