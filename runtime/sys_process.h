#pragma once
#include "runtime/api.h"

// Process services: the few the error routines need, and starting programs. The OS calls live in
// sys_process_posix.cpp.
class KX_API KxUSysProcess {
public:
    static bool IsDebuggerAttached();                    // a tracer is attached to this process
    static void DebuggerBreak();                         // stops in the attached debugger
    [[noreturn]] static void AbortProcess();             // the C runtime's abort (SIGABRT)
    [[noreturn]] static void ExitProcess(int32_t code);  // ends at once; only stdio is flushed

    // Whether path names a regular file this process may run.
    static bool IsExecutable(const char16_t* path);
    // Starts the program at path with each argument as one element of its argument vector, never
    // through a shell, so no blank, quote or other character in an argument changes what runs.
    // With wait, returns once the program ended, its exit status in exitCode (-1 when a signal
    // ended it); without, the caller reaps the child. false when it could not be started.
    static bool Run(const char16_t* program, const char16_t* const* arguments, int32_t count, bool wait,
                    int32_t* exitCode);
};
