#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOpKernel;

// The callback of a document's one-shot timers: the host started the timer through the
// document's StartTimer and calls OnTimer on the user-interface thread when it runs out. The id
// is the one StartTimer answered (never 0).
class KX_API KxOpKernelTimerInterface {
public:
    virtual ~KxOpKernelTimerInterface() = default;
    virtual void OnTimer(KxOpKernel* kernel, int32_t timerId) = 0;
};
