#pragma once
#include <cstdint>

#include <wx/arrstr.h>
#include <wx/string.h>

class wxFileDialog;
class wxWindow;

// The program's open and save dialog over the toolkit's file dialog. The caller sets the dialog's
// flags, default extension, filter ("description|pattern|…"), filter index (from 1) and title, then
// runs it; the owner gets the focus back afterwards. In single selection a typed name's extension
// follows the chosen filter, and an OK whose typed extension differs from the filter's is put to
// ConfirmExtension. User-interface thread only.
class KxOmFileDialog {
public:
    // The dialog's flags, in the system's numbering.
    enum : uint32_t {
        eFileMustExist = 0x1000,
        eAllowMultiSelect = 0x200,
        eHideReadOnly = 0x4,
        eOverwritePrompt = 0x2,
        eExplorer = 0x80000,
        eEnableSizing = 0x800000,
    };
    enum : int32_t { eIdOk = 1, eIdCancel = 2 };

    // An open dialog with the flags hide read-only, overwrite prompt and sizing.
    KxOmFileDialog();
    virtual ~KxOmFileDialog();

    // 1 (OK) or 2 (cancelled).
    virtual int32_t DoModal(wxWindow* owner);
    // 1 accepts a typed extension that differs from the filter's; 0 asks for another name.
    virtual int32_t ConfirmExtension(const wxString& typedExtension, const wxString& filterDescription);

    // The pair of the filter at index (from 1); false for 0, past the last pair or an empty pattern.
    // A pattern holding "." is reduced to the text after its first ".".
    bool GetFilterEntry(int32_t index, wxString* description, wxString* pattern) const;
    // True when the typed name is to be rejected (single selection only).
    bool OnFileNameOK(const wxString& typedName);
    // The typed name with its extension replaced by the filter's at index; empty when it stays.
    wxString RenameForFilter(const wxString& typedName, int32_t index) const;
    // The selected paths one after the other, from position 0; empty when they are done.
    wxString GetNextPathName(size_t* position) const;
    bool IsMultiSelect() const { return (flags & eAllowMultiSelect) != 0; }

    uint32_t flags = eHideReadOnly | eOverwritePrompt | eEnableSizing | eExplorer;
    bool open = true;
    wxString defaultExtension;
    wxString filter;
    int32_t filterIndex = 1;
    wxString title;
    wxString folder;    // the folder shown first; empty: the toolkit's choice
    wxString fileName;  // the name shown first, and the chosen one afterwards
    wxArrayString paths;

private:
    class Hook;
    long Style() const;
};
