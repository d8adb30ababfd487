#include "app/doc_manager.h"

#include <wx/filehistory.h>

#include "app/profile.h"
#include "app/quarlo_app.h"
#include "kernel/kernel.h"
#include "runtime/string.h"
#include "win32/wx_text.h"

QuarloDocManager::QuarloDocManager(QuarloApp* app) : wxDocManager(0, false), m_app(app) {
    Bind(wxEVT_MENU, &QuarloDocManager::OnFileNew, this, QuarloApp::eIdFileNew);
    Bind(wxEVT_MENU, &QuarloDocManager::OnFileOpen, this, QuarloApp::eIdFileOpen);
    // The toolkit's own handler reads a history of the manager's, which this manager does not keep.
    Bind(wxEVT_MENU, &QuarloDocManager::OnRecentFile, this, wxID_FILE1,
         wxID_FILE1 + int(QuarloProfile::eRecentFiles) - 1);
}

void QuarloDocManager::OnRecentFile(wxCommandEvent& event) {
    wxFileHistory* history = GetFileHistory();
    const size_t index = size_t(event.GetId() - wxID_FILE1);
    if (!history || index >= history->GetCount()) return;
    // Kept when the user keeps the open document; gone when its file did not open, the open's
    // message said why.
    wxDocument* current = GetCurrentDocument();
    if (current && !current->OnSaveModified()) return;
    if (!CreateDocument(history->GetHistoryFile(index), wxDOC_SILENT)) history->RemoveFileFromHistory(index);
}

wxDocument* QuarloDocManager::CreateDocument(const wxString& requested, long flags) {
    wxDocTemplate* temp = FindTemplateForPath(requested);
    if (!temp) return nullptr;
    wxString path = requested;
    const bool opening = !(flags & wxDOC_NEW);
    if (opening && path.empty()) {
        wxDocTemplate* templates[] = {temp};
        if (!SelectDocumentPath(templates, 1, path, flags, false)) return nullptr;
    }
    wxDocument* document = m_docs.empty() ? nullptr : static_cast<wxDocument*>(m_docs.GetFirst()->GetData());
    const bool made = !document;
    if (made) {
        document = temp->CreateDocument(path, flags);
        if (!document) return nullptr;
        document->SetDocumentName(temp->GetDocumentName());
    } else if (!document->OnSaveModified()) {
        return nullptr;
    }
    if (!(opening ? document->OnOpenDocument(path) : document->OnNewDocument())) {
        // The first document goes with its view; a reused one stays as its open left it.
        if (made) document->DeleteAllViews();
        return nullptr;
    }
    document->Activate();
    return document;
}

wxDocTemplate* QuarloDocManager::FindTemplateForPath(const wxString&) {
    return m_templates.empty() ? nullptr : static_cast<wxDocTemplate*>(m_templates.GetFirst()->GetData());
}

wxString QuarloDocManager::MakeNewDocumentName() {
    KxUString name;
    KxOpKernel::GetUntitledName(false, &name);
    return KxOwToWx(name.GetData() ? name.GetData() : u"");
}

void QuarloDocManager::AddFileToHistory(const wxString& path) {
    m_app->AddToRecentFileList(path);
}

wxFileHistory* QuarloDocManager::GetFileHistory() const {
    return m_app->GetFileHistory();
}
