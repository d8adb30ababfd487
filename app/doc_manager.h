#pragma once
#include <wx/docview.h>

class QuarloApp;

// The document manager of the program's one document, which New and Open reuse (view and frame
// kept): the one template answers every path, whatever its extension, and untitled documents
// take the kernel's untitled text. The application's recent-file list is the history: choosing an
// entry opens its file, and an entry whose file does not open leaves the list.
class QuarloDocManager : public wxDocManager {
public:
    explicit QuarloDocManager(QuarloApp* app);

    wxDocument* CreateDocument(const wxString& path, long flags) override;
    wxDocTemplate* FindTemplateForPath(const wxString& path) override;
    wxString MakeNewDocumentName() override;
    void AddFileToHistory(const wxString& path) override;
    wxFileHistory* GetFileHistory() const override;

private:
    void OnRecentFile(wxCommandEvent& event);

    QuarloApp* m_app;
};
