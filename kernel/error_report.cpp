/*
 * Turns a severity and its arguments into one line of text, optionally lets the user answer it
 * through the message hook, and then prints it; the two short entry points differ only in the ask
 * flag they pass.
 */
#include "kernel/error_report.h"

#include "runtime/error.h"
#include "runtime/string.h"

int32_t KxOpErrorReport(int32_t severity, KxUComponent* component, int32_t id, void* data,
                        const char16_t* message, int32_t ask) {
    if (!KxUError::IsInitialised() || !KxUString::IsInitialised()) return 1;
    KxUString report;
    const bool serious = KxUError::FormatMessage(severity, component, id, data, message, &report);
    // Both conditions must hold: a report FormatMessage does not call serious is printed without a
    // question.
    if (ask && serious) {
        const int32_t answer = KxUError::CallMessageHook(report.GetData(), 4, 0, -1);
        if (answer == 2 || answer == 7) KxUSysError::Exit(1);
        if (answer == 8) KxUSysError::Break();
    }
    const auto print = KxUError::IsProblem(severity) ? KxUErrorPrintfW : KxUDebugPrintfW;
    // GetData can be null, and %ls needs a string, so u"" takes its place.
    print(u"%ls\n", report.GetData() ? report.GetData() : u"");
    return 1;
}

int32_t KxOpErrorReportPrint(int32_t severity, KxUComponent* component, int32_t id, void* data,
                             const char16_t* message) {
    return KxOpErrorReport(severity, component, id, data, message, 0);
}

int32_t KxOpErrorReportAsk(int32_t severity, KxUComponent* component, int32_t id, void* data,
                           const char16_t* message) {
    return KxOpErrorReport(severity, component, id, data, message, 1);
}
