#pragma once
#include <wx/app.h>
#include <wx/string.h>

// The desktop program's application object.
class QuarloApp : public wxApp {
public:
    QuarloApp();

    // "Quarlo.<major>.<minor>.<patch>", also the toolkit's class name of the program.
    const wxString& GetApplicationId() const { return m_applicationId; }
    const wxString& GetPublishedDocumentPath() const { return m_publishedDocumentPath; }

private:
    wxString m_applicationId;
    wxString m_publishedDocumentPath;
};
