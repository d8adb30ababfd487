#pragma once
#include <wx/docview.h>

class QuarloApp;
class wxWindow;

// The document manager of the program's one document, which New and Open reuse (view and frame
// kept): the one template answers every path, whatever its extension, and untitled documents
// take the kernel's untitled text. The application's recent-file list is the history: choosing an
// entry opens its file, and an entry whose file does not open leaves the list.
class QuarloDocManager : public wxDocManager {
public:
    explicit QuarloDocManager(QuarloApp* app);

    wxDocument* CreateDocument(const wxString& path, long flags) override;
    wxDocTemplate* FindTemplateForPath(const wxString& path) override;
    wxDocTemplate* SelectDocumentPath(wxDocTemplate** templates, int count, wxString& path, long flags,
                                      bool save) override;
    wxString MakeNewDocumentName() override;
    void AddFileToHistory(const wxString& path) override;
    wxFileHistory* GetFileHistory() const override;

    // The open or save dialog's filter: the template's entry, "<description> (<pattern>)", then the
    // entry of all files, as the document manager of the system's class library makes it.
    static wxString FilterOf(const wxDocTemplate& temp);
    // The file dialog of Open (open) or Save As over that filter, with the template's default
    // extension, first in folder (the current folder when empty) with the name shown first; false
    // when cancelled. The chosen file's folder is where the next Open starts; the first starts in the
    // current folder.
    bool PromptFileName(const wxDocTemplate& temp, bool open, const wxString& folder, const wxString& name,
                        wxWindow* owner, wxString* path);

private:
    void OnRecentFile(wxCommandEvent& event);

    QuarloApp* m_app;
    wxString m_dialogFolder;
};
