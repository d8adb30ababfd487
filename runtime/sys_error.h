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

    // Appends 8-bit text to the log (none is "(null)"); no line break is added.
    static void Log(const char* text);
    // The parts of the in-memory log in time order, each zero-terminated.
    static void ForEachLogPart(KxULogPartCallback callback, void* userData);
    static void ClearLog();
};

// Calls callback(userData) under crash protection: a fault that escapes it ends the process
// with exit code 4 (after the abort hook, or a debugger break when one is attached).
KX_API void KxUSysInvokeCallback(void (*callback)(void*), void* userData);
