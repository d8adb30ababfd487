#pragma once
#include "runtime/api.h"

// A thread's start routine; the value it returns ends the thread (workers return 0).
using KxUThreadRoutine = uint32_t (*)(void* argument);

// One operating-system thread. Priority kinds move the new thread's nice value away from its
// creator's: 1, 2, 3 raise it by 5, 10, 20 steps, -1, -2, -3 lower it by 5, 10, 19 (clamped to
// -20..19); 0 keeps it, any other kind starts nothing. A raise the process may not make (no
// privilege) keeps the creator's value; any other refusal ends the thread before its routine.
class KX_API KxUThread {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxUThread() = default;
    KxUThread(const KxUThread&) = delete;
    KxUThread& operator=(const KxUThread&) = delete;
    virtual ~KxUThread();  // a thread still running is left to end on its own

    bool Create(KxUThreadRoutine routine, void* argument, int32_t kind);  // sets the running flag
    // Returns once the thread runs its routine (or was refused); false leaves handleOut alone.
    static bool Start(uintptr_t* handleOut, KxUThreadRoutine routine, void* argument, int32_t kind);
    bool Join();  // waits for the end without time-out; true
    bool IsRunning() const { return m_running; }

private:
    uintptr_t m_handle = 0;
    bool m_running = false;
};

// The nice-value step of a priority kind; false for a kind that starts nothing.
KX_API bool KxUThreadNiceStep(int32_t kind, int32_t* step);
