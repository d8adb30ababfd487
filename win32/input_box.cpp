/*
 * Asks the user for one line of text in a modal dialog built from an XRC document. The hook loads
 * the resource library, hands its bytes and the three texts to the dialog object, and copies the
 * text back after a confirmation. Run builds the dialog, fills in captions and texts, sizes it,
 * places it and then blocks until it is ended. The texts must therefore be set before Run, and
 * GetText is read after it.
 */
#include "win32/input_box.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <memory>

#include "formats/plugins/plugin_registry.h"
#include "runtime/resource.h"
#include "win32/gui_font.h"
#include "win32/window_x11.h"
#include "win32/wx_text.h"
#include "win32/xrc_resource.h"

namespace {

constexpr const char* kDialogName = "20303";
constexpr const char* kPromptName = "21028";
constexpr const char* kEditName = "21029";

KxOwRect RectOf(const wxRect& r) {
    return {r.x, r.y, r.width, r.height};
}

// Without a text for the key, or with an empty one, the button keeps the label from the XRC
// document.
void SetCaption(wxButton* button, const char* key) {
    const char16_t* text = KxUResource::LookUp(key, nullptr);
    if (text && *text) button->SetLabel(KxOwToWx(text));
}

void SetFontOfAll(wxWindow* window, const wxFont& font) {
    window->SetFont(font);
    for (wxWindow* child : window->GetChildren()) SetFontOfAll(child, font);
}

}  // namespace

// The dialog is centred first and then moved inside. For a width of 300, an owner at x 1100 and
// 400 wide, and a work area of 0 to 1280, x is 1150 and is pulled back to 980.
KxOwRect KxOmWin32PlaceDialog(int32_t width, int32_t height, const KxOwRect* owner,
                              const KxOwRect& workArea) {
    const KxOwRect& over = owner ? *owner : workArea;
    KxOwRect placed{over.x + (over.width - width) / 2, over.y + (over.height - height) / 2, width, height};
    // The lower bound is applied last, so a dialog larger than the work area keeps its left and
    // top edges visible and runs over at the right and bottom.
    placed.x = std::max(std::min(placed.x, workArea.x + workArea.width - width), workArea.x);
    placed.y = std::max(std::min(placed.y, workArea.y + workArea.height - height), workArea.y);
    return placed;
}

int32_t KxOmWin32InputDlg::Run(const uint8_t* resource, size_t size, wxWindow* parent) {
    if (!resource || size == 0 || size > kMaxResourceBytes || !KxOwHasDisplay()) return eNoTemplate;
    // Declared before the dialog, the resources outlive it, as locals are destroyed in reverse
    // order.
    KxOmWin32XrcResource resources;
    wxDialog dialog;
    if (!resources.LoadBytes(resource, size) || !resources.LoadDialog(&dialog, parent, kDialogName))
        return eNoTemplate;
    auto* prompt = wxDynamicCast(dialog.FindWindow(XRCID(kPromptName)), wxStaticText);
    auto* edit = wxDynamicCast(dialog.FindWindow(XRCID(kEditName)), wxTextCtrl);
    auto* ok = wxDynamicCast(dialog.FindWindow(wxID_OK), wxButton);
    auto* cancel = wxDynamicCast(dialog.FindWindow(wxID_CANCEL), wxButton);
    // A control that is absent or of another class gives null from the cast, so the document is
    // turned down here before a window is shown.
    if (!prompt || !edit || !ok || !cancel) return eNoTemplate;

    KxOmWin32LocaleCreator();
    if (const wxFont* font = KxOmWin32GuiFont::GetNormal()) SetFontOfAll(&dialog, *font);
    SetCaption(ok, "IDC_WIN32_IDOK");
    SetCaption(cancel, "IDC_WIN32_IDCANCEL");
    dialog.SetTitle(KxOwToWx(m_title.GetData()));
    prompt->SetLabel(KxOwToWx(m_prompt.GetData()));
    edit->SetValue(KxOwToWx(m_text.GetData()));
    // Font, captions and texts change the size the controls need, so the fit comes after them and
    // before GetSize is used for placing.
    dialog.Fit();

    const auto* top = parent ? wxDynamicCast(wxGetTopLevelParent(parent), wxTopLevelWindow) : nullptr;
    // A parent inside an iconized top-level window counts as no owner, and the dialog is centred
    // over the work area instead.
    const bool visibleOwner = parent && parent->IsShown() && !(top && top->IsIconized());
    const int display = parent ? wxDisplay::GetFromWindow(parent) : wxNOT_FOUND;
    // With no parent, or one that lies on no display, the work area is that of display 0.
    const KxOwRect workArea =
        RectOf(wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea());
    KxOwRect owner;
    if (visibleOwner) owner = RectOf(parent->GetScreenRect());
    const wxSize extent = dialog.GetSize();
    const KxOwRect placed =
        KxOmWin32PlaceDialog(extent.x, extent.y, visibleOwner ? &owner : nullptr, workArea);
    dialog.SetPosition(wxPoint(placed.x, placed.y));

    dialog.Bind(
        wxEVT_BUTTON,
        [&](wxCommandEvent&) {
            // The edit's text is taken while the dialog is still up; m_text then carries it out of
            // Run to GetText.
            KxOwFromWx(edit->GetValue(), &m_text, kMaxTextUnits);
            dialog.EndModal(wxID_OK);
        },
        wxID_OK);
    auto dismiss = [&]() {
        m_text.SetEmpty();
        dialog.EndModal(wxID_CANCEL);
    };
    dialog.Bind(
        wxEVT_BUTTON, [&](wxCommandEvent&) { dismiss(); }, wxID_CANCEL);
    dialog.Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent&) { dismiss(); });
    edit->SetFocus();
    return dialog.ShowModal() == wxID_OK ? eConfirmed : eCancelled;
}

int32_t KxOmWin32InputBox(void* /*data*/, const char16_t* prompt, const char16_t* initialText,
                          KxUString* result) {
    std::unique_ptr<KxUResourceLibrary, KxOmWin32ResourceLibraryCloser> library(
        KxUResource::LoadResourceLibrary(u"kxodwinres", KxOpPluginRegistry::GetPluginFolder()));
    if (!library) return false;
    KxOmWin32InputDlg dialog;
    dialog.SetPrompt(prompt);
    if (initialText) dialog.SetText(initialText);
    dialog.SetTitle(KxUResource::LookUp("IDS_WIN32_QUARLO_TITLE", u""));
    // The comparison is with eConfirmed because eNoTemplate is -1 and would pass a plain test for
    // non-zero. On either failure result keeps what it held.
    if (dialog.Run(library->GetData(), library->GetSize(), wxGetActiveWindow()) !=
        KxOmWin32InputDlg::eConfirmed)
        return false;
    if (result) result->Assign(dialog.GetText().GetData());
    return true;
}
