#pragma once
#include <wx/log.h>

// The toolkit's log messages go to the engine log, one line each, so that no warning of the
// toolkit opens a dialog of its own.
class QuarloEngineLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;
};
