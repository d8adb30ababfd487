/*
 * Builds the box in two stages. The constructor only creates and lays out the controls;
 * OnInitDialog, which runs when the box is about to be shown, fills in the title, hides the
 * password row if none is asked for and then fixes the size. OnOK takes the place of the standard
 * OK handling, so the box is accepted only where it calls EndModal itself. Cancel is left to
 * wxDialog.
 */
#include "app/opening_published_exe_dialog.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/published_trailer.h"
#include "runtime/string.h"
#include "runtime/usage_report.h"
#include "win32/wx_text.h"

OpeningPublishedExeDialog::OpeningPublishedExeDialog(const std::u16string& title,
                                                     const std::u16string& password, bool passwordRequired)
    : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8("正在打开发布的3D文件")),
      m_title(title),
      m_password(password),
      m_passwordRequired(passwordRequired) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* information = new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8("发布信息"));
    // The parent is the static box and not the dialog, as wxWidgets advises for controls inside a
    // static box sizer.
    m_titleBox = new wxTextCtrl(information->GetStaticBox(), eIdTitle, wxString(), wxDefaultPosition,
                                FromDIP(wxSize(320, 72)), wxTE_MULTILINE | wxTE_READONLY);
    information->Add(m_titleBox, wxSizerFlags(1).Expand().Border());
    sizer->Add(information, wxSizerFlags(1).Expand().Border());
    m_passwordLabel =
        new wxStaticText(this, eIdPasswordLabel, wxString::FromUTF8("本文件已被加密，请输入打开密码："));
    sizer->Add(m_passwordLabel, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP));
    m_passwordBox =
        new wxTextCtrl(this, eIdPassword, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    sizer->Add(m_passwordBox, wxSizerFlags().Expand().Border());
    auto* buttons = new wxStdDialogButtonSizer();
    auto* ok = new wxButton(this, wxID_OK, wxString::FromUTF8("确定"));
    ok->SetDefault();
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, wxString::FromUTF8("取消")));
    buttons->Realize();
    sizer->Add(buttons, wxSizerFlags().Expand().Border());
    SetSizer(sizer);
    Bind(wxEVT_INIT_DIALOG, &OpeningPublishedExeDialog::OnInitDialog, this);
    Bind(wxEVT_BUTTON, &OpeningPublishedExeDialog::OnOK, this, wxID_OK);
}

OpeningPublishedExeDialog::~OpeningPublishedExeDialog() {
    // This is the dialog's own copy, made in the constructor; the caller's string is not touched.
    QuarloForgetText(&m_password);
}

void OpeningPublishedExeDialog::OnInitDialog(wxInitDialogEvent& event) {
    // Lets the standard handling of the event run as well.
    event.Skip();
    m_titleBox->ChangeValue(KxOwToWx(m_title.c_str()));
    m_passwordLabel->Show(m_passwordRequired);
    m_passwordBox->Show(m_passwordRequired);
    // Comes after the Show calls, because hidden controls take no room in the layout; centring in
    // turn needs the final size.
    GetSizer()->SetSizeHints(this);
    CentreOnScreen();
    if (m_passwordRequired) m_passwordBox->SetFocus();
}

void OpeningPublishedExeDialog::OnOK(wxCommandEvent&) {
    if (m_passwordRequired) {
        KxUString typed;
        KxOwFromWx(m_passwordBox->GetValue(), &typed);
        typed.Trim();
        // Null data is compared as an empty string, so an empty entry matches only an empty
        // password.
        if (KxUWcsCompareNoCase(typed.GetData() ? typed.GetData() : u"", m_password.c_str()) != 0) {
            // No owner: the box stands on its own, as this dialog does before any main window.
            wxMessageDialog box(nullptr, wxString::FromUTF8("密码错误，请重新输入!"), wxString(),
                                wxOK | wxICON_INFORMATION | wxDIALOG_NO_PARENT);
            box.ShowModal();
            m_passwordBox->SetFocus();
            KxUUsageReport::RecordEvent(u"密码错误");
            return;
        }
    }
    EndModal(wxID_OK);
}
