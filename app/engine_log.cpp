#include "app/engine_log.h"

#include "runtime/sys_error.h"

void QuarloEngineLog::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) {
    // Trace and debug output stays out of the user's log as with the toolkit's own targets.
    if (level > wxLOG_Info) return;
    KxUSysError::Log((message + "\n").utf8_str());
}
