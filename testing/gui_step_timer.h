#pragma once
#include <functional>
#include <utility>

#include <wx/timer.h>

// A wx timer that runs a step each time it fires, for helpers that poll from inside modal loops.
class KxTestStepTimer : public wxTimer {
public:
    explicit KxTestStepTimer(std::function<void()> step) : m_step(std::move(step)) {}
    void Notify() override { m_step(); }

private:
    std::function<void()> m_step;
};
