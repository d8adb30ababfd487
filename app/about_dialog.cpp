/*
 * Builds the whole dialog in its constructor: the caption takes the version, a vertical sizer
 * stacks two texts above the OK row, and the window is then sized to fit them.
 */
#include "app/about_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/build_settings.h"
#include "app/version.h"
#include "win32/wx_text.h"

QuarloAboutDialog::QuarloAboutDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::Format(wxString::FromUTF8("关于Quarlo %s"), kQuarloVersion)) {
    const std::u16string& address = QuarloGetBuildSettings().webAddress;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Quarlo——史上最轻量的免费BIM文件查看器")),
               wxSizerFlags().Border());
    sizer->Add(
        new wxStaticText(this, wxID_ANY, wxString::FromUTF8("更多信息请访问：") + KxOwToWx(address.c_str())),
        wxSizerFlags().Border());
    sizer->Add(CreateStdDialogButtonSizer(wxOK), wxSizerFlags().Expand().Border());
    SetSizerAndFit(sizer);
    // Comes after the fit, because centring uses the dialog's final size.
    CentreOnParent();
}
