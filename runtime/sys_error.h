#pragma once
#include "runtime/component.h"

// Severities of raised errors; 5 is informational (never aborts). Other values are serious.
enum KxUErrorSeverity : int32_t {
    eERROR = 0,
    eWARNING = 1,
    ePRECONDITION = 2,
    eASSERT = 3,
    eDEBUG = 4,
};

// The global default handler installed by SetDefaultHandler forwards to this: the error's data
// pointer is not passed on, userData takes its place behind the message.
using KxUDefaultErrorFunction = int32_t (*)(int32_t severity, KxUComponent* component, int32_t id,
                                            const char16_t* message, void* userData);
using KxUAbortHook = void (*)();
using KxUExitHook = void (*)(int32_t code);
using KxUTerminateHook = void (*)(int32_t code, uintptr_t a, uintptr_t b, uintptr_t c);
using KxULogPartCallback = void (*)(const char* part, void* userData);
// Crash callbacks: the pre-dump one answers whether to write the dump; the memory-range one gives one
// more range to carry in the dump per call and answers false when it has no more.
using KxUPreDumpCallback = bool (*)(const char16_t* dumpPath);
using KxUPostDumpCallback = void (*)(const char16_t* dumpPath);
using KxUMemoryRangeCallback = bool (*)(uint64_t* base, uint32_t* size);

// The error component: the component registry's owner, the handler chain, the abort, exit and
// break routines with their hooks, and the in-memory log. A serious error that nobody answers
// ends the process through Abort.
class KX_API KxUSysError {
public:
    static void Init();
    static int32_t Term();  // the last Term writes the shutdown report of modules still linked
    static int32_t IsInitialised();
    static void SetTraceComponents(int32_t on);
    static int32_t GetTraceComponents();

    static int32_t Raise(int32_t severity, KxUComponent* component, int32_t id, void* data,
                         const char16_t* message);
    static int32_t Dispatch(int32_t severity, KxUComponent* component, int32_t id, void* data, int32_t level,
                            const char16_t* message);

    static void SetHandler(KxUErrorHandler handler, int32_t severity, KxUComponent* component, int32_t id);
    static KxUErrorHandler RemoveHandler(int32_t severity, KxUComponent* component, int32_t id);
    static KxUErrorHandler GetHandler(int32_t severity, KxUComponent* component, int32_t id);
    // The slot's address (link set to none); for an id, the node's handler slot with the link that
    // points at the node, or none with the list head's address when no node has that id.
    static KxUErrorHandler* GetHandlerSlot(int32_t severity, KxUComponent* component, int32_t id,
                                           KxUErrorIdNode*** link);
    static void SetPreHook(KxUErrorHandler handler);
    static void SetDefaultHandler(KxUDefaultErrorFunction function, void* userData);
    static KxUDefaultErrorFunction GetDefaultHandlerFunction();
    static void* GetDefaultHandlerData();

    static void Abort();
    static void Break();
    [[noreturn]] static void Exit(int32_t code);
    [[noreturn]] static void TerminateWithHook(int32_t code, uintptr_t a, uintptr_t b, uintptr_t c);
    static void SetAbortHook(KxUAbortHook hook);
    static void SetExitHook(KxUExitHook hook);
    static void SetTerminateHook(KxUTerminateHook hook);

    // Appends 8-bit text to every sink (none is "(null)"); no line break is added. A text of 512 KiB
    // or more is written whole but stored in pieces, then raises the warning "Too long to log".
    static void Log(const char* text);
    // As Log, for the text of a warning or an error.
    static void LogProblem(const char* text);
    // The parts of the in-memory log in time order, each zero-terminated; the callback must not log.
    static void ForEachLogPart(KxULogPartCallback callback, void* userData);
    static void ClearLog();

    // Standard output as the console; the first switch-on replays the in-memory log into it.
    static void EnableConsole(int32_t on);
    static int32_t IsConsoleEnabled();
    // With on, the console shows only the texts of LogProblem and its first switch-on replays only
    // the problems logged before (their first 64 KiB); the other sinks keep everything.
    static void SetConsoleProblemsOnly(int32_t on);
    static void SetLogDirectory(const char16_t* dir);
    static void SetLogFileName(const char16_t* path);
    static const char16_t* GetLogDirectory();
    static const char16_t* GetLogFileName();
    // The file is the file name when set, else "<directory>/<run name>.txt"; one that does not open
    // leaves the switch off.
    static void EnableLogFile(int32_t on);
    static int32_t IsLogFileEnabled();
    // "<executable name up to its first '.'><pid>_<milliseconds since system start>" into 1024 units.
    static void MakeRunName(char16_t* out);

    static void EnableTrace(int32_t on);
    static void SetTraceLevel(int32_t level);
    static bool IsLogLevelEnabled(int32_t level);  // tracing on and the trace level at least level
    // 1 level, 2 function name, 4 thread id, 8 time stamp: stored for the host, never written.
    static void SetLogFlags(int32_t flags);
    static int32_t GetLogFlags();

    // A non-empty path switches crash handling on (at most 259 characters are kept); an empty one or
    // none switches it off and puts the previous handlers back, except the abort signal's.
    static void InstallCrashHandlers(const char16_t* dumpPath, int32_t carryLog, int32_t dumpType,
                                     KxUPreDumpCallback preDump, KxUPostDumpCallback postDump,
                                     KxUMemoryRangeCallback memoryRanges);
    static void InstallDefaultCrashHandlers(const char16_t* dumpPath);
    static bool IsCrashHandlingOn();
    static const char16_t* GetDumpPath();
    // The crash path for a signal (siginfo_t* and ucontext_t*, either may be none): abort hook or
    // debugger break, pre-dump veto, dump, post-dump callback, Exit(4). Returns 0 when no dump was written.
    static int32_t WriteMiniDump(int32_t signal, void* info, void* context);
    // Dumps the calling thread now, without the installed dump callbacks; returns only when no dump
    // was written.
    static void WriteDump(const char16_t* dumpPath, int32_t carryLog, int32_t dumpType);
    // Passes the dump's system description and log parts to the callback; true when part 1 was read.
    static bool ReadDumpLog(const char16_t* dumpPath, KxULogPartCallback callback, void* userData);
};

// Calls callback(userData) under crash protection: a fault that escapes it ends the process
// with exit code 4, after a crash dump when a dump path is set, else after the abort hook (or a
// debugger break when one is attached); an exception that escapes it ends the process through
// Exit(4).
KX_API void KxUSysInvokeCallback(void (*callback)(void*), void* userData);
