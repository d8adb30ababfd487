#pragma once
#include <string>

#include <wx/dialog.h>

class wxCommandEvent;
class wxInitDialogEvent;
class wxStaticText;
class wxTextCtrl;

// The box a published program shows before it opens its document: the document's title and, when
// the document is protected, the password box. OK compares the typed password, trimmed at both ends
// and without regard to case, with the stored one: a mismatch says so in a message box, records the
// usage event "密码错误" and keeps the box open, as often as it comes; a match (or no password to
// ask) ends it with wxID_OK. Cancel and the close box end it with wxID_CANCEL.
class OpeningPublishedExeDialog : public wxDialog {
public:
    enum : int { eIdTitle = 5002, eIdPasswordLabel = 5010, eIdPassword = 5011 };

    OpeningPublishedExeDialog(const std::u16string& title, const std::u16string& password,
                              bool passwordRequired);
    ~OpeningPublishedExeDialog() override;

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnOK(wxCommandEvent& event);

    std::u16string m_title;
    std::u16string m_password;
    bool m_passwordRequired;
    wxTextCtrl* m_titleBox;
    wxStaticText* m_passwordLabel;
    wxTextCtrl* m_passwordBox;
};
