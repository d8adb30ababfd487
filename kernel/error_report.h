#pragma once
#include "runtime/api.h"

class KxUComponent;

// The default error-report handlers a host installs in the runtime's handler chain. Each writes
// the formatted report and a line feed to the debug and log output and answers 1 (handled);
// nothing happens before the error and string components are up. Asking on a serious report
// shows it through the message hook: "abort" or "no" (2, 7) end the process with exit code 1,
// "retry" (8) breaks into the debug-break hook.
KX_API int32_t KxOpErrorReport(int32_t severity, KxUComponent* component, int32_t id, void* data,
                               const char16_t* message, int32_t ask);
KX_API int32_t KxOpErrorReportPrint(int32_t severity, KxUComponent* component, int32_t id, void* data,
                                    const char16_t* message);
KX_API int32_t KxOpErrorReportAsk(int32_t severity, KxUComponent* component, int32_t id, void* data,
                                  const char16_t* message);
