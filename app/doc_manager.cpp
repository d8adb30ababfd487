/*
 * Routes New, Open and the recent-file entries into CreateDocument, which builds a document from
 * the first template once and afterwards loads into that same object. Opening without a path goes
 * through SelectDocumentPath to PromptFileName, which keeps the chosen folder in m_dialogFolder
 * for the next Open. The recent-file list is reached through m_app, so the application has to stay
 * valid while the manager handles commands. A template must be registered first: without one
 * CreateDocument returns null.
 */
#include "app/doc_manager.h"

#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include "app/file_dialog.h"
#include "app/profile.h"
#include "app/quarlo_app.h"
#include "kernel/kernel.h"
#include "runtime/string.h"
#include "win32/wx_text.h"

// The false skips the base class's Initialize, which would create a file history of its own.
QuarloDocManager::QuarloDocManager(QuarloApp* app) : wxDocManager(0, false), m_app(app) {
    Bind(wxEVT_MENU, &QuarloDocManager::OnFileNew, this, QuarloApp::eIdFileNew);
    Bind(wxEVT_MENU, &QuarloDocManager::OnFileOpen, this, QuarloApp::eIdFileOpen);
    // The toolkit's own handler reads a history of the manager's, which this manager does not keep.
    Bind(wxEVT_MENU, &QuarloDocManager::OnRecentFile, this, wxID_FILE1,
         wxID_FILE1 + int(QuarloProfile::eRecentFiles) - 1);
}

void QuarloDocManager::OnRecentFile(wxCommandEvent& event) {
    wxFileHistory* history = GetFileHistory();
    // An id below wxID_FILE1 wraps to a huge index and fails the count check; wxID_FILE1 + 2 needs
    // at least three entries.
    const size_t index = size_t(event.GetId() - wxID_FILE1);
    if (!history || index >= history->GetCount()) return;
    // Kept when the user keeps the open document; gone when its file did not open, the open's
    // message said why.
    wxDocument* current = GetCurrentDocument();
    // CreateDocument returns null for a refused save as well as for a failed open, so the refusal
    // is sorted out before it.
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
    // Only the first document is looked at; a null here means that the template has to make one.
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

wxDocTemplate* QuarloDocManager::SelectDocumentPath(wxDocTemplate** templates, int count, wxString& path,
                                                    long, bool save) {
    if (count < 1 || !templates[0]) return nullptr;
    wxString chosen;
    if (!PromptFileName(*templates[0], !save, m_dialogFolder, wxString(), wxTheApp->GetTopWindow(), &chosen))
        return nullptr;
    path = chosen;
    return templates[0];
}

// With the description "Quarlo Files" and the pattern "*.vqd" this gives "Quarlo Files
// (*.vqd)|*.vqd|所有文件(*.*)|*.*", two pairs that the dialog counts as filters 1 and 2.
wxString QuarloDocManager::FilterOf(const wxDocTemplate& temp) {
    return temp.GetDescription() + " (" + temp.GetFileFilter() + ")|" + temp.GetFileFilter() + "|" +
           wxString::FromUTF8("所有文件(*.*)") + "|*.*";
}

bool QuarloDocManager::PromptFileName(const wxDocTemplate& temp, bool open, const wxString& folder,
                                      const wxString& name, wxWindow* owner, wxString* path) {
    KxOmFileDialog dialog;
    dialog.open = open;
    if (open) dialog.flags |= KxOmFileDialog::eFileMustExist;
    dialog.title = wxString::FromUTF8(open ? "打开" : "另存为");
    dialog.filter = FilterOf(temp);
    dialog.defaultExtension = temp.GetDefaultExtension();
    dialog.folder = folder.empty() ? wxGetCwd() : folder;
    dialog.fileName = name;
    if (dialog.DoModal(owner) != KxOmFileDialog::eIdOk || dialog.fileName.empty()) return false;
    *path = dialog.fileName;
    // A confirmed Save As moves this folder too; a cancelled dialog has returned before it and
    // leaves it alone.
    m_dialogFolder = wxFileName(*path).GetPath();
    return true;
}

wxString QuarloDocManager::MakeNewDocumentName() {
    KxUString name;
    KxOpKernel::GetUntitledName(false, &name);
    // A null text becomes an empty name before the conversion.
    return KxOwToWx(name.GetData() ? name.GetData() : u"");
}

void QuarloDocManager::AddFileToHistory(const wxString& path) {
    m_app->AddToRecentFileList(path);
}

wxFileHistory* QuarloDocManager::GetFileHistory() const {
    return m_app->GetFileHistory();
}
