#pragma once
#include "runtime/string.h"
#include "runtime/sys_error.h"

using KxUMessageHook = int32_t (*)(const char16_t* text, int32_t buttons, int32_t icon, int32_t extra);
using KxUInputHook = int32_t (*)(void* userData, const char16_t* prompt, const char16_t* initialText,
                                 KxUString* result);

// Formatted raising, the standard message line, ready-made handlers, the debug print to the
// log and the hooks a host fills in (message box, error prompt, text input).
class KX_API KxUError {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    // Errors, warnings, failed preconditions and asserts: what a console of problems shows.
    static bool IsProblem(int32_t severity) { return severity >= eERROR && severity <= eASSERT; }

    static int32_t RaiseV(int32_t severity, KxUComponent* component, int32_t id, void* data,
                          const char* format, ...);
    static int32_t RaiseVW(int32_t severity, KxUComponent* component, int32_t id, void* data,
                           const char16_t* format, ...);
    static int32_t RaiseF(int32_t severity, KxUComponent* component, const char* format, ...);
    static int32_t RaiseFW(int32_t severity, KxUComponent* component, const char16_t* format, ...);

    // Write the standard line into out and return whether the severity is serious.
    static bool FormatMessage(int32_t severity, KxUComponent* component, int32_t id, void* data,
                              const char16_t* message, KxUString* out);
    static bool FormatMessageShort(int32_t severity, KxUComponent* component, int32_t id, void* data,
                                   const char16_t* message, KxUString* out);

    static int32_t HandlerPrintExit(int32_t severity, KxUComponent* component, int32_t id, void* data,
                                    const char16_t* message);
    static int32_t HandlerPrintExitQuiet(int32_t severity, KxUComponent* component, int32_t id, void* data,
                                         const char16_t* message);
    static int32_t HandlerPrintShort(int32_t severity, KxUComponent* component, int32_t id, void* data,
                                     const char16_t* message);
    static int32_t HandlerPrint(int32_t severity, KxUComponent* component, int32_t id, void* data,
                                const char16_t* message);

    static void SetMessageHook(KxUMessageHook hook);
    static KxUMessageHook SetDefaultMessageHook(KxUMessageHook hook);  // only when none is installed
    static void ClearMessageHook();
    static int32_t CallMessageHook(const char16_t* text, int32_t buttons, int32_t icon, int32_t extra);
    static void SetErrorPromptHook(KxUMessageHook hook);
    static int32_t CallErrorPromptHook(const char16_t* text, int32_t buttons, int32_t icon);
    static void SetInputHook(KxUInputHook hook, void* userData);
    static int32_t CallInputHook(const char16_t* prompt, const char16_t* initialText, KxUString* result);
    static void SetFatalExit(int32_t on);
    static void ReportFatal(const char16_t* text);
};

// Printf-style writes to the log under the error-output lock; no line break is added.
KX_API void KxUDebugPrintf(const char* format, ...);
KX_API void KxUDebugPrintfW(const char16_t* format, ...);
KX_API void KxUDebugPrintDouble(double value);
KX_API void KxUDebugPrintInt(int32_t value);
KX_API void KxUDebugPrintUInt(uint32_t value);
KX_API void KxUDebugPrintInt64(int64_t value);
KX_API void KxUDebugPrintUInt64(uint64_t value);
KX_API void KxUDebugPrintPointer(const void* value);
KX_API void KxUDebugPrintW(const char16_t* text);
// The same for the text of a warning or an error (KxUSysError::LogProblem).
KX_API void KxUErrorPrintfW(const char16_t* format, ...);

// An error message built with insertion operators on the caller's stack and raised when it ends
// (or earlier through Raise, which then returns the handler chain's answer).
class KX_API KxUErrorStream {
public:
    KxUErrorStream(int32_t severity, KxUComponent* component, int32_t id, void* data);
    ~KxUErrorStream();
    KxUErrorStream(const KxUErrorStream&) = delete;
    KxUErrorStream& operator=(const KxUErrorStream&) = delete;

    int32_t Raise();

    KxUErrorStream& operator<<(const char* text);
    KxUErrorStream& operator<<(const KxUString8& text);
    KxUErrorStream& operator<<(const char16_t* text);
    KxUErrorStream& operator<<(const KxUString& text);
    KxUErrorStream& operator<<(int8_t value);
    KxUErrorStream& operator<<(int16_t value);
    KxUErrorStream& operator<<(int32_t value);
    KxUErrorStream& operator<<(uint8_t value);
    KxUErrorStream& operator<<(uint16_t value);
    KxUErrorStream& operator<<(uint32_t value);
    KxUErrorStream& operator<<(int64_t value);
    KxUErrorStream& operator<<(uint64_t value);
    KxUErrorStream& operator<<(double value);
    KxUErrorStream& operator<<(const void* value);
    KxUErrorStream& operator<<(bool value);

private:
    KxUErrorStream& AppendFormatted(const char16_t* format, ...);

    int32_t m_severity;
    KxUComponent* m_component;
    int32_t m_id;
    void* m_data;
    KxUString m_scratch;
    KxUString m_message;
    bool m_raised = false;
};

// Replaces the handler of one slot for the scope's lifetime; a null handler swallows the slot's errors.
class KX_API KxUErrorHandlerScope {
public:
    KxUErrorHandlerScope(KxUErrorHandler handler, int32_t severity, KxUComponent* component, int32_t id);
    ~KxUErrorHandlerScope();
    KxUErrorHandlerScope(const KxUErrorHandlerScope&) = delete;
    KxUErrorHandlerScope& operator=(const KxUErrorHandlerScope&) = delete;

private:
    int32_t m_severity;
    KxUComponent* m_component;
    int32_t m_id;
    KxUErrorHandler m_saved;
};
