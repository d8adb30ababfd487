// The feedback box keeps the fixed layout of its dialog template: every position and size is in
// dialog units, so that the box scales with the GUI font as the template would.
#include "app/feedback_dialog.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <vector>

#include "app/build_settings.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "win32/wx_text.h"

namespace {

// The picture of the build's settings from the resource folders; the null bitmap when there is none.
wxBitmap LoadPicture() {
    const std::u16string& name = QuarloGetBuildSettings().feedbackPicture;
    KxUString path;
    if (name.empty() || !KxUResource::FindFile(nullptr, name.c_str(), &path, KxUResource::eDefaultMask))
        return wxNullBitmap;
    wxBitmap picture;
    if (!picture.LoadFile(KxOwToWx(path.GetData()), wxBITMAP_TYPE_PNG)) return wxNullBitmap;
    return picture;
}

// The text with a line break before each character that would reach past width: the template's
// texts have no spaces to break at (the toolkit's own wrapping breaks only there).
wxString BreakToWidth(const wxWindow* window, const wxString& text, int width) {
    wxString out, line;
    for (const wxUniChar c : text) {
        if (!line.empty() && window->GetTextExtent(line + c).x > width) {
            out += line + '\n';
            line.clear();
        }
        line += c;
    }
    return out + line;
}

}  // namespace

FeedbackDialog::FeedbackDialog(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, "Feedback"), m_title(title) {
    const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    const auto size = [this](int width, int height) { return ConvertDialogToPixels(wxSize(width, height)); };
    SetClientSize(size(285, 153));
    auto* ok = new wxButton(this, wxID_OK, wxString::FromUTF8("确定"), at(49, 132), size(50, 14));
    ok->SetDefault();
    // The box has no Cancel button: its close box and Esc end it with wxID_CANCEL, not OK.
    SetEscapeId(wxID_CANCEL);
    new wxStaticBitmap(this, eIdPicture, LoadPicture(), at(150, 7), size(128, 138));
    const wxString group = KxOwToWx(QuarloGetBuildSettings().feedbackGroup.c_str());
    struct Text {
        wxString text;
        wxPoint place;
    };
    std::vector<Text> texts = {
        {wxString::FromUTF8(
             "请抬起你的小手加入QQ群，将你的问题反馈给傲娇的Quarlo研发团队！让这个免费软件越来越好！"),
         at(14, 16)}};
    // Without a group number the group's line would be a bare label.
    if (!group.empty()) texts.push_back({wxString::FromUTF8("QQ群：") + group, at(15, 52)});
    const wxSize box = size(126, 24);
    int below = 0;  // the bottom of the text above
    for (const Text& entry : texts) {
        const wxPoint place(entry.place.x, std::max(entry.place.y, below));
        auto* text = new wxStaticText(this, wxID_ANY, wxString(), place, box, wxST_NO_AUTORESIZE);
        text->SetLabel(BreakToWidth(text, entry.text, box.x));
        // The template's box holds three lines of its own font; the lines of this one may need more.
        text->SetSize(wxSize(box.x, std::max(box.y, text->GetBestSize().y)));
        below = text->GetRect().GetBottom() + 1;
    }
    Bind(wxEVT_INIT_DIALOG, &FeedbackDialog::OnInitDialog, this);
    CentreOnParent();
}

int FeedbackDialog::Run(wxWindow* parent, const wxString& title) {
    FeedbackDialog dialog(parent, title);
    return dialog.ShowModal();
}

void FeedbackDialog::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    SetTitle(m_title);
}
