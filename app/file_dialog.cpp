// The dialog's rules are plain functions of its settings, so that a filter change and an OK apply
// them as the toolkit reports them.
#include "app/file_dialog.h"

#include <wx/filedlg.h>
#include <wx/filedlgcustomize.h>
#include <wx/filename.h>
#include <wx/weakref.h>
#include <wx/window.h>

namespace {

// The extension comes without its dot: "/a/model.ifc" gives "ifc", "/a/model" gives an empty text.
wxString ExtensionOf(const wxString& name) {
    return wxFileName(name).GetExt();
}

// A pattern that names one extension: neither every file nor a list.
bool IsSingleExtension(const wxString& pattern) {
    return pattern != "*" && !pattern.Contains(";");
}

}  // namespace

// While the dialog is up: a changed filter renames the typed file.
class KxOmFileDialog::Hook : public wxFileDialogCustomizeHook {
public:
    Hook(KxOmFileDialog* owner, wxFileDialog* dialog) : m_owner(owner), m_dialog(dialog) {}
    void AddCustomControls(wxFileDialogCustomize&) override {}
    void UpdateCustomControls() override {
        // The toolkit counts filters from 0 and reports -1 for none, so the sum is the 1-based
        // index of GetFilterEntry, or 0 for none. An unchanged index returns early, so that
        // updates for other reasons leave the typed name alone.
        const int index = m_dialog->GetCurrentlySelectedFilterIndex() + 1;
        if (index < 1 || index == m_lastIndex) return;
        m_lastIndex = index;
        const wxString renamed = m_owner->RenameForFilter(m_dialog->GetCurrentlySelectedFilename(), index);
        if (!renamed.empty()) m_dialog->SetFilename(wxFileName(renamed).GetFullName());
    }

private:
    KxOmFileDialog* m_owner;
    wxFileDialog* m_dialog;
    // 0 is no filter's index, so the first valid report already counts as a change.
    int m_lastIndex = 0;
};

KxOmFileDialog::KxOmFileDialog() = default;

KxOmFileDialog::~KxOmFileDialog() = default;

// Each flag counts in one mode only: the default flags hold the overwrite prompt even for an open
// dialog, where the toolkit does not allow it.
long KxOmFileDialog::Style() const {
    long style = open ? wxFD_OPEN : wxFD_SAVE;
    if (open && (flags & eFileMustExist)) style |= wxFD_FILE_MUST_EXIST;
    if (open && (flags & eAllowMultiSelect)) style |= wxFD_MULTIPLE;
    if (!open && (flags & eOverwritePrompt)) style |= wxFD_OVERWRITE_PROMPT;
    return style;
}

int32_t KxOmFileDialog::DoModal(wxWindow* owner) {
    // A weak reference, since the focused window may be destroyed while the dialog runs; it then
    // turns null and no focus is set.
    wxWeakRef<wxWindow> focused(wxWindow::FindFocus());
    int32_t result = eIdCancel;
    wxString shown = fileName;
    wxString shownFolder = folder;
    // Each pass shows a new dialog; only a rejected name starts another one, while OK and cancel
    // leave the loop.
    for (;;) {
        wxFileDialog dialog(owner, title, shownFolder, shown, filter, Style());
        dialog.SetFilterIndex(filterIndex > 0 ? filterIndex - 1 : 0);
        // The hook has to live until ShowModal returns, and it points into this pass's dialog.
        Hook hook(this, &dialog);
        if (!IsMultiSelect()) dialog.SetCustomizeHook(hook);
        if (dialog.ShowModal() != wxID_OK) break;
        paths.clear();
        dialog.GetPaths(paths);
        // Stored before OnFileNameOK, which looks up the filter by it; a repeated dialog also
        // starts on this filter.
        filterIndex = dialog.GetFilterIndex() + 1;
        // The toolkit has no single path of a multiple selection: its first one stands for it.
        fileName = IsMultiSelect() ? (paths.empty() ? wxString() : paths[0]) : dialog.GetPath();
        if (!IsMultiSelect() && OnFileNameOK(fileName)) {
            // Asked again, with the typed name.
            shown = wxFileName(fileName).GetFullName();
            shownFolder = wxFileName(fileName).GetPath();
            continue;
        }
        if (!defaultExtension.empty() && !IsMultiSelect() && ExtensionOf(fileName).empty()) {
            fileName += "." + defaultExtension;
            // Keeps GetNextPathName in step with fileName: with the default extension "vqd", a
            // chosen "/a/saved" is "/a/saved.vqd" in both.
            paths[0] = fileName;
        }
        result = eIdOk;
        break;
    }
    if (focused) focused->SetFocus();
    return result;
}

int32_t KxOmFileDialog::ConfirmExtension(const wxString&, const wxString&) {
    return 1;
}

bool KxOmFileDialog::GetFilterEntry(int32_t index, wxString* description, wxString* pattern) const {
    if (index < 1) return false;
    // The '\0' turns off the escape character, so a backslash in a filter stays plain text. Index
    // 2 then reads parts 2 and 3.
    const wxArrayString parts = wxSplit(filter, '|', '\0');
    const size_t first = size_t(index - 1) * 2;
    if (first + 1 >= parts.size()) return false;
    *description = parts[first];
    *pattern = parts[first + 1];
    if (pattern->empty()) return false;
    // "*.ifc" becomes "ifc" and "*.*" becomes "*". A list such as "*.ifc;*.3ds" becomes
    // "ifc;*.3ds" and keeps the ";" by which IsSingleExtension knows it.
    const int dot = pattern->Find('.');
    if (dot != wxNOT_FOUND) *pattern = pattern->Mid(size_t(dot) + 1);
    return true;
}

bool KxOmFileDialog::OnFileNameOK(const wxString& typedName) {
    if (IsMultiSelect()) return false;
    wxString description, pattern;
    const wxString typed = ExtensionOf(typedName);
    if (!GetFilterEntry(filterIndex, &description, &pattern) || typed.empty() || !IsSingleExtension(pattern))
        return false;
    // Case does not count: "IFC" typed under "*.ifc" is accepted without asking.
    if (typed.IsSameAs(pattern, false)) return false;
    return ConfirmExtension(typed, description) == 0;
}

// Under the pattern "3ds", "model.ifc" loses ".ifc" and becomes "model.3ds", and a bare "model"
// gets the same result. Patterns for every file or for a list give no single extension to apply,
// so the result is empty.
wxString KxOmFileDialog::RenameForFilter(const wxString& typedName, int32_t index) const {
    wxString description, pattern;
    if (IsMultiSelect() || !GetFilterEntry(index, &description, &pattern) || !IsSingleExtension(pattern))
        return {};
    const wxString old = ExtensionOf(typedName);
    if (typedName.empty() && old.empty()) return {};
    wxString stem = typedName;
    if (!old.empty()) {
        const int at = stem.Find("." + old);
        if (at != wxNOT_FOUND) stem = stem.Left(size_t(at));
    }
    return stem + "." + pattern;
}

wxString KxOmFileDialog::GetNextPathName(size_t* position) const {
    if (*position >= paths.size()) return {};
    // The position moves on only when a path is returned, so calls after the last one keep giving
    // an empty text.
    return paths[(*position)++];
}
