#pragma once
// The crash tests' seam over a replace's file-system steps: counts every step and can fail, or
// kill the process, at the k-th call of one; and the loop over every such call of a whole save.
#include <signal.h>

#include <array>
#include <functional>

#include "kernel/safe_replace.h"
#include "testing/child_process.h"

namespace safe_replace_testing {

using StepCounts = std::array<int, KxOpSafeReplace::eStepCount>;

struct StepSeam {
    StepCounts counts{};
    int watched = -1;
    int at = 0;
    bool kill = false;

    static bool Hook(KxOpSafeReplace::Step step, void* context) {
        auto* seam = static_cast<StepSeam*>(context);
        const int n = ++seam->counts[step];
        if (step != seam->watched || n != seam->at) return true;
        if (seam->kill) raise(SIGKILL);
        return false;
    }
};

// Installs the seam for one scope.
class SeamScope {
public:
    explicit SeamScope(StepSeam* seam) { KxOpSafeReplace::SetStepHook(&StepSeam::Hook, seam); }
    ~SeamScope() { KxOpSafeReplace::SetStepHook(nullptr, nullptr); }
    SeamScope(const SeamScope&) = delete;
    SeamScope& operator=(const SeamScope&) = delete;
};

// Runs save in a child process that dies at the k-th call of step.
inline KxTestChildResult KillAt(int step, int k, const std::function<void()>& save) {
    return KxTestRunInChild([&] {
        StepSeam seam;
        seam.watched = step;
        seam.at = k;
        seam.kill = true;
        const SeamScope scope(&seam);
        save();
    });
}

// body (withOld, step, k) for every call k of every step a whole save makes, over an old target
// and over none.
template <class Body>
void ForEveryStepCall(const StepCounts& counts, Body body) {
    for (const bool withOld : {true, false})
        for (int step = 0; step < KxOpSafeReplace::eStepCount; ++step)
            for (int k = 1; k <= counts[step]; ++k) body(withOld, step, k);
}

}  // namespace safe_replace_testing
