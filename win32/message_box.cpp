// Button sets that wx's message dialog offers go to it; the others get a small dialog of their own
// with the same icon and stock labels.
#include "win32/message_box.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "win32/window_x11.h"
#include "win32/wx_text.h"

namespace {

// The numbers are the hook's contract with its callers, so a new entry must leave the existing
// ones as they are. Dialog ids are turned into these values before anything is returned.
enum Answer : int32_t {
    eAbort = 2,
    eCancel = 3,
    eContinue = 4,
    eIgnore = 5,
    eNo = 6,
    eOk = 7,
    eRetry = 8,
    eYes = 10
};

// Ids above wxID_HIGHEST cannot collide with wx's stock ids. ChoiceBox finds the answer by id, so
// the ids within one set must differ.
enum : int { kTryAgainId = wxID_HIGHEST + 1, kContinueId };

struct Choice {
    int id;
    const char* label;  // null: the stock label
    int32_t answer;
};

// wx has a stock label for cancel only; the others are written as the stock ones are.
const Choice kAbortRetryIgnore[] = {
    {wxID_ABORT, "&Abort", eAbort}, {wxID_RETRY, "&Retry", eRetry}, {wxID_IGNORE, "&Ignore", eIgnore}};
// Two buttons share the answer 3 here, which works because the lookup goes by id and not by
// answer.
const Choice kCancelTryContinue[] = {{wxID_CANCEL, nullptr, eCancel},
                                     {kTryAgainId, "&Try Again", eCancel},
                                     {kContinueId, "C&ontinue", eContinue}};
const Choice kRetryCancel[] = {{wxID_RETRY, "&Retry", eRetry}, {wxID_CANCEL, nullptr, eCancel}};

// Takes the same icon numbers as IconArt, for the sets shown by wx's own message dialog; a new
// icon needs a case in both.
long IconStyle(int32_t icon) {
    switch (icon) {
        case 1:
            return wxICON_INFORMATION;
        case 2:
            return wxICON_QUESTION;
        case 3:
            return wxICON_WARNING;
        case 4:
            return wxICON_ERROR;
        default:
            return wxICON_NONE;
    }
}

// An unknown number gives an empty art id, which ChoiceBox reads as no icon and leaves the bitmap
// out.
wxArtID IconArt(int32_t icon) {
    switch (icon) {
        case 1:
            return wxART_INFORMATION;
        case 2:
            return wxART_QUESTION;
        case 3:
            return wxART_WARNING;
        case 4:
            return wxART_ERROR;
        default:
            return wxArtID();
    }
}

// Shows one button per choice, blocks until the box ends, and maps the id that ended it back to an
// answer.
int32_t ChoiceBox(const char16_t* text, int32_t icon, const Choice* choices, size_t count) {
    // The dialog lives on the stack, while its controls come from new: as its children they are
    // destroyed with it, and so are the sizers once SetSizerAndFit has handed them over.
    wxDialog dialog(nullptr, wxID_ANY, wxEmptyString);
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    const wxArtID art = IconArt(icon);
    if (!art.empty())
        body->Add(new wxStaticBitmap(&dialog, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0,
                  wxALL, 10);
    body->Add(new wxStaticText(&dialog, wxID_ANY, KxOwToWx(text)), 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // An empty label makes wx take the stock label of the id, so a null label is possible for
    // stock ids alone.
    for (size_t i = 0; i < count; ++i)
        buttons->Add(new wxButton(&dialog, choices[i].id, choices[i].label ? choices[i].label : ""), 0, wxALL,
                     5);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(body, 1, wxEXPAND);
    all->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    dialog.SetSizerAndFit(all);
    // Button clicks are command events and travel up from the button to the dialog, so one handler
    // serves the whole set and the button's id becomes the modal result.
    dialog.Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent& event) { dialog.EndModal(event.GetId()); });
    // No set contains wxID_CLOSE, so the search below finds nothing and the answer is eCancel,
    // even for abort/retry/ignore, which has no cancel button.
    dialog.Bind(wxEVT_CLOSE_WINDOW, [&dialog](wxCloseEvent&) { dialog.EndModal(wxID_CLOSE); });
    dialog.CentreOnScreen();
    const int pressed = dialog.ShowModal();
    for (size_t i = 0; i < count; ++i) {
        if (choices[i].id == pressed) return choices[i].answer;
    }
    return eCancel;
}

}  // namespace

int32_t KxOwMessageBoxHook(const char16_t* text, int32_t buttons, int32_t icon, int32_t /*extra*/) {
    // Must come before any dialog is built, since wx cannot create a window without a display.
    if (!KxOwHasDisplay()) return eCancel;
    switch (buttons) {
        case 0:
            return ChoiceBox(text, icon, kAbortRetryIgnore, std::size(kAbortRetryIgnore));
        case 1:
            return ChoiceBox(text, icon, kCancelTryContinue, std::size(kCancelTryContinue));
        case 4:
            return ChoiceBox(text, icon, kRetryCancel, std::size(kRetryCancel));
        default:
            break;
    }
    // Set 2 and unknown sets keep this plain OK.
    long style = wxOK;
    if (buttons == 3) style = wxOK | wxCANCEL;
    if (buttons == 5) style = wxYES_NO;
    if (buttons == 6) style = wxYES_NO | wxCANCEL;
    wxMessageDialog dialog(nullptr, KxOwToWx(text), wxEmptyString, style | IconStyle(icon));
    // A closed box ends in the default branch, so closing a box that has just an OK button answers
    // 3 and not 7.
    switch (dialog.ShowModal()) {
        case wxID_OK:
            return eOk;
        case wxID_YES:
            return eYes;
        case wxID_NO:
            return eNo;
        default:
            return eCancel;
    }
}
