#include "app/quarlo_doc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/msgdlg.h>

#include "runtime/string.h"
#include "win32/wx_text.h"

namespace {

// A regular file this process may read.
bool IsReadableFile(const wxString& path) {
    const int fd = open(path.utf8_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(QuarloDoc, wxDocument);

QuarloDoc::QuarloDoc() : KxOmWin32KernelEx(nullptr, true) {
    KxOpState::SetCurrent(this);
}

QuarloDoc::~QuarloDoc() {
    KxOmWin32KernelEx::Close();
    if (KxOpState::GetCurrent() == this) KxOpState::SetCurrent(nullptr);
}

bool QuarloDoc::OnNewDocument() {
    if (!wxDocument::OnNewDocument()) return false;
    ClearUndoHistory();
    KxOmWin32KernelEx::Close();
    return true;
}

bool QuarloDoc::OnOpenDocument(const wxString& path) {
    if (!IsReadableFile(path)) {
        wxMessageBox(wxString::Format(_("File \"%s\" could not be opened for reading."), path),
                     wxTheApp->GetAppDisplayName(), wxOK | wxICON_ERROR);
        return false;
    }
    ClearUndoHistory();
    KxOmWin32KernelEx::Close();
    KxUString wide;
    KxOwFromWx(path, &wide);
    const bool success = KxOmWin32KernelEx::Open(wide.GetData(), nullptr) < 64;
    if (!success) {
        ShowUntitled();
        return false;
    }
    // An empty title shows the file's name; New gave the untitled text as title.
    SetTitle(wxString());
    SetFilename(path, true);
    Modify(false);
    SetDocumentSaved(true);
    UpdateAllViews();
    return true;
}

void QuarloDoc::ShowUntitled() {
    const wxString name = GetDocumentManager() ? GetDocumentManager()->MakeNewDocumentName() : wxString();
    SetTitle(name);
    SetFilename(name, true);
    Modify(false);
    SetDocumentSaved(false);
}
