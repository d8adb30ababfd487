// The toolkit's document calls and the engine's file operations meet here. Every file operation is
// one outermost progress level of the kernel, so the progress box lives exactly as long as it.
#include "app/quarlo_doc.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include "app/doc_manager.h"
#include "app/feedback_dialog.h"
#include "app/progress.h"
#include "app/quarlo_app.h"
#include "formats/scenes/scene_props_plugin.h"
#include "runtime/error.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "runtime/usage_report.h"
#include "runtime/vector.h"
#include "win32/mfc_callback.h"
#include "win32/wx_text.h"

namespace {

// The commands of the menus that the engine document carries out.
constexpr int kCommands[] = {
    KxOwDocument::eCommandHideSelection,   KxOwDocument::eCommandIsolateSelection,
    KxOwDocument::eCommandShowAll,         KxOwDocument::eCommandResetSelection,
    KxOwDocument::eCommandInvertSelection, KxOwDocument::eCommandPublishExe,
    KxOwDocument::eCommandShowSelection,   KxOwDocument::eCommandZoomToSelection,
    KxOwDocument::eCommandSelectSameType,
};

std::u16string Wide(const wxString& text) {
    KxUString wide;
    KxOwFromWx(text, &wide);
    return wide.GetData() ? wide.GetData() : u"";
}

// A regular file this process may read: the runtime opens nothing else, and a named pipe without a
// writer does not hold the open up.
bool IsReadableFile(const wxString& path) {
    return KxUSysFile::CloseHandle(KxUSysFile::OpenHandle(Wide(path).c_str(), 0, 0, 3, 0, 0));
}

// The usage event of a file operation: the key ("<operation>文件成功" or "…失败"), the full path and
// the size in whole KiB, in 64 bits (a file may be larger than 2 TiB).
void RecordFileEvent(const char16_t* operation, bool success, const std::u16string& path) {
    uint64_t size = 0;
    if (!KxUSysFile::GetSize(path.c_str(), &size)) size = 0;
    const std::string kb = std::to_string(size / 1024) + "kb";
    const std::u16string key = std::u16string(operation) + u"文件" + (success ? u"成功" : u"失败");
    KxUUsageReport::RecordEventWithSegments(
        key.c_str(), {{u"文件名称", path}, {u"文件大小", std::u16string(kb.begin(), kb.end())}});
}

// The pieces between the "|" marks, in one pass; the text after the last mark is a path unless empty.
std::vector<std::u16string> SplitPaths(const std::u16string& list) {
    std::vector<std::u16string> paths;
    size_t start = 0;
    for (size_t bar = list.find(u'|'); bar != std::u16string::npos; bar = list.find(u'|', start)) {
        paths.emplace_back(list, start, bar - start);
        start = bar + 1;
    }
    if (start < list.size()) paths.emplace_back(list, start);
    return paths;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(QuarloDoc, wxDocument);

QuarloDoc::QuarloDoc() : KxOwDocument(nullptr, true), m_kernel(this) {
    KxOpState::SetCurrent(this);
    for (int id : kCommands) {
        Bind(wxEVT_MENU, &QuarloDoc::OnCommand, this, id);
        Bind(wxEVT_UPDATE_UI, &QuarloDoc::OnUpdateCommand, this, id);
    }
}

QuarloDoc::~QuarloDoc() {
    KxOwMfcCB::SetCurrent(nullptr);
    KxOwDocument::Close();
    m_kernel = nullptr;
    if (KxOpState::GetCurrent() == this) KxOpState::SetCurrent(nullptr);
}

void QuarloDoc::ResetKernel() {
    ClearUndoHistory();
    ClearSceneRecord(GetSceneSet(), GetScene());
    KxOwDocument::Close();
}

bool QuarloDoc::OnNewDocument() {
    if (!wxDocument::OnNewDocument()) return false;
    ResetKernel();
    return true;
}

bool QuarloDoc::OnOpenDocument(const wxString& path) {
    if (!IsReadableFile(path)) {
        const wxString message = wxString::Format(_("File \"%s\" could not be opened for reading."), path);
        KxUErrorPrintfW(u"%ls\n", Wide(message).c_str());
        wxMessageBox(message, wxTheApp->GetAppDisplayName(), wxOK | wxICON_ERROR);
        return false;
    }
    ResetKernel();
    const std::u16string wide = Wide(path);
    KxOpProgress* progress = BeginProgress(false, nullptr, nullptr);
    // A document holding chunks this engine does not know (result bit 0x10000) opened all the same.
    const bool success = KxOpIsLoadSuccess(KxOwDocument::Open(wide.c_str(), progress));
    EndProgress();
    RecordFileEvent(u"打开", success, wide);
    if (!success) {
        ShowFeedback("不可思议，打开文件竟然失败了!");
        ShowUntitled();
        return false;
    }
    // An empty title shows the file's name; New gave the untitled text as title.
    SetTitle(wxString());
    SetFilename(path, true);
    Modify(false);
    SetDocumentSaved(true);
    if (auto* app = dynamic_cast<QuarloApp*>(wxTheApp)) app->AddToRecentFileList(path);
    UpdateAllViews();
    return true;
}

bool QuarloDoc::Save() {
    const wxString path = GetFilename();
    if (path.empty() || !GetDocumentSaved() || (wxFileExists(path) && !wxFileName::IsFileWritable(path)))
        return SaveAs();
    return OnSaveDocument(path);
}

bool QuarloDoc::OnSaveDocument(const wxString& path) {
    const std::u16string wide = Wide(path);
    KxOpProgress* progress = BeginProgress(false, nullptr, nullptr);
    const bool success = KxOwDocument::Save(wide.c_str(), progress);
    EndProgress();
    RecordFileEvent(u"保存", success, wide);
    if (!success) {
        ShowFeedback("不可思议，保存文件竟然失败了!");
        return false;
    }
    SetFilename(path, true);
    Modify(false);
    SetDocumentSaved(true);
    return true;
}

bool QuarloDoc::SaveAs() {
    wxDocTemplate* temp = GetDocumentTemplate();
    auto* manager = dynamic_cast<QuarloDocManager*>(GetDocumentManager());
    if (!temp || !manager) return false;
    wxFileName current(GetFilename());
    if (!current.HasExt()) current.SetExt(temp->GetDefaultExtension());
    wxString path;
    if (!manager->PromptFileName(*temp, false, current.GetPath(), current.GetFullName(), GetDocumentWindow(),
                                 &path) ||
        !OnSaveDocument(path))
        return false;
    // An empty title shows the new file's name.
    SetTitle(wxString());
    SetFilename(path, true);
    manager->AddFileToHistory(path);
    return true;
}

bool QuarloDoc::OnCloseDocument() {
    const bool closed = wxDocument::OnCloseDocument();
    auto* app = dynamic_cast<QuarloApp*>(wxTheApp);
    const wxString published = app ? app->GetPublishedDocumentPath() : wxString();
    if (!published.empty()) KxUSysFile::Delete(Wide(published).c_str(), true, false);
    if (app) app->RemovePublishedFolder();
    return closed;
}

bool QuarloDoc::ImportFiles(const wxString& list) {
    wxBusyCursor busy;
    const std::vector<std::u16string> paths = SplitPaths(Wide(list));
    std::vector<KxUString> texts(paths.size());
    KxUPtrVector<KxUString> pointers;
    pointers.Reserve(int32_t(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i) {
        texts[i].Assign(paths[i].c_str());
        pointers.PushBack(&texts[i]);
    }
    KxOpProgress* progress = BeginProgress(false, nullptr, nullptr);
    const bool success = AppendFiles(pointers, progress) != 0;
    EndProgress();
    for (const std::u16string& path : paths) {
        RecordFileEvent(u"导入", success, path);
        if (!success) ShowFeedback("不可思议，导入文件竟然失败了!");
    }
    return success;
}

KxOpProgress* QuarloDoc::CreateProgress(const char16_t* text, const char16_t* title) {
    auto* progress = new QuarloProgress(this);
    progress->Begin(title, text);
    return progress;
}

void QuarloDoc::DestroyProgress(KxOpProgress* progress) {
    if (!progress) return;
    if (auto* own = dynamic_cast<QuarloProgress*>(progress)) own->Finish();
    delete progress;
}

void QuarloDoc::ShowUntitled() {
    const wxString name = GetDocumentManager() ? GetDocumentManager()->MakeNewDocumentName() : wxString();
    SetTitle(name);
    SetFilename(name, true);
    Modify(false);
    SetDocumentSaved(false);
}

void QuarloDoc::ShowFeedback(const char* title) {
    FeedbackDialog::Run(GetDocumentWindow(), wxString::FromUTF8(title));
}

void QuarloDoc::OnCommand(wxCommandEvent& event) {
    if (m_kernel) m_kernel->RunCommand(event.GetId());
}

void QuarloDoc::OnUpdateCommand(wxUpdateUIEvent& event) {
    event.Enable(m_kernel && m_kernel->IsCommandEnabled(event.GetId()));
}
