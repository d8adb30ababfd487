#pragma once
#include "runtime/api.h"

// The few process services the error routines need; the OS calls live in sys_process_posix.cpp.
class KX_API KxUSysProcess {
public:
    static bool IsDebuggerAttached();                    // a tracer is attached to this process
    static void DebuggerBreak();                         // stops in the attached debugger
    [[noreturn]] static void AbortProcess();             // the C runtime's abort (SIGABRT)
    [[noreturn]] static void ExitProcess(int32_t code);  // ends at once; only stdio is flushed
};
