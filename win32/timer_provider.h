#pragma once
#include <cstdint>

// Where a viewer window's timers come from: the navigation steps and the coalesced redraws of its
// GL window. The requester and kind say who asks and why; a provider may ignore them.
class KxOmTimerProvider {
public:
    virtual ~KxOmTimerProvider() = default;
    // The timer id, 0 when no timer can be started.
    virtual int32_t StartTimer(double seconds, void* requester, int32_t kind) = 0;
    virtual void CancelTimer(int32_t id, void* requester) = 0;
};
