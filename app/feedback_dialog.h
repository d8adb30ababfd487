#pragma once
#include <wx/dialog.h>
#include <wx/string.h>

class wxInitDialogEvent;

// The modal box shown after a failed open, save or import: the caller's title says what failed,
// the texts ask the user to report it to the user group of the build's settings (no group line
// when the setting is empty), beside the build's picture (none when the setting is empty or the
// file is not found). Each text is as tall as its lines need, at least its template's box. OK ends it with
// wxID_OK, the close box with wxID_CANCEL; callers ignore which.
class FeedbackDialog : public wxDialog {
public:
    enum : int { eIdPicture = 5025 };

    FeedbackDialog(wxWindow* parent, const wxString& title);

    // Shows the box modally with the title over the text "Feedback" of its template.
    static int Run(wxWindow* parent, const wxString& title);

private:
    void OnInitDialog(wxInitDialogEvent& event);

    wxString m_title;
};
