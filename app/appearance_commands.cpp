/*
 * Turns the window's menu events into overrides on the current document's selection, and carries
 * the selection's values back to the slider and the colour button. The handlers look up the
 * document and the controls afresh each time they run, so only the two constructor pointers are
 * kept. The bindings point at this object, so it must live as long as the window can send it these
 * events. A command that finds a document records its usage event even when an empty selection
 * left the model unchanged.
 */
#include "app/appearance_commands.h"

#include <algorithm>

#include <wx/clrpicker.h>
#include <wx/docview.h>
#include <wx/slider.h>

#include "app/quarlo_doc.h"
#include "kernel/state.h"
#include "runtime/usage_report.h"
#include "selection/selection.h"

namespace {

// The colour's channels as 0..1, and back as bytes cut to integers.
void ChannelsOf(const wxColour& colour, double out[3]) {
    out[0] = colour.Red() / 255.0;
    out[1] = colour.Green() / 255.0;
    out[2] = colour.Blue() / 255.0;
}

wxColour ColourOf(const double channels[3]) {
    unsigned char bytes[3];
    // The clamp keeps the cast in range, since converting a double that does not fit a byte is
    // undefined. The fraction is dropped: 0.5 gives 127.5 and is stored as 127.
    for (int k = 0; k < 3; ++k)
        bytes[k] = static_cast<unsigned char>(std::clamp(channels[k], 0.0, 1.0) * 255);
    return wxColour(bytes[0], bytes[1], bytes[2]);
}

}  // namespace

AppearanceCommands::AppearanceCommands(wxWindow* window, wxDocManager* documents)
    : m_window(window), m_documents(documents) {
    window->Bind(wxEVT_MENU, &AppearanceCommands::OnHalfTransparency, this, eHalfTransparency);
    window->Bind(wxEVT_MENU, &AppearanceCommands::OnChangeTransparency, this, eTransparencySlider);
    window->Bind(wxEVT_MENU, &AppearanceCommands::OnChangeColour, this, eColourButton);
    window->Bind(wxEVT_MENU, &AppearanceCommands::OnResetAppearance, this, eResetAppearance);
    window->Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Enable(true); }, eTransparencySlider);
    window->Bind(wxEVT_UPDATE_UI, &AppearanceCommands::OnUpdateColour, this, eColourButton);
}

QuarloDoc* AppearanceCommands::ActiveDocument() const {
    // Null without a manager, without a current document, or when that document is of another
    // type; the callers treat all three alike and do nothing.
    return m_documents ? dynamic_cast<QuarloDoc*>(m_documents->GetCurrentDocument()) : nullptr;
}

wxSlider* AppearanceCommands::Slider() const {
    // The cast also gives null when the window under this id is not a slider, so callers need only
    // one check.
    return dynamic_cast<wxSlider*>(m_window->FindWindow(eTransparencySlider));
}

wxColourPickerCtrl* AppearanceCommands::ColourButton() const {
    return dynamic_cast<wxColourPickerCtrl*>(m_window->FindWindow(eColourButton));
}

void AppearanceCommands::OnHalfTransparency(wxCommandEvent&) {
    QuarloDoc* document = ActiveDocument();
    if (!document) return;
    if (!document->GetCurrentSelection().IsEmpty()) {
        document->OverrideTransparency(&document->GetCurrentSelection(), 0.5);
        // The slider counts in hundredths, so 50 matches the 0.5 just applied.
        if (wxSlider* slider = Slider()) {
            slider->SetValue(50);
            slider->Refresh();
        }
    }
    KxUUsageReport::RecordEvent(u"Change Object Translucent");
}

void AppearanceCommands::OnChangeTransparency(wxCommandEvent&) {
    QuarloDoc* document = ActiveDocument();
    if (!document) return;
    const KxOpSelection selection(document->GetCurrentSelection());
    wxSlider* slider = Slider();
    // The slider's whole number is taken as a percentage: 35 becomes 0.35.
    if (!selection.IsEmpty() && slider) document->OverrideTransparency(&selection, slider->GetValue() * 0.01);
    KxUUsageReport::RecordEvent(u"Change Object Transparency");
}

void AppearanceCommands::OnChangeColour(wxCommandEvent&) {
    QuarloDoc* document = ActiveDocument();
    if (!document) return;
    const KxOpSelection selection(document->GetCurrentSelection());
    wxColourPickerCtrl* button = ColourButton();
    if (!selection.IsEmpty() && button) {
        double channels[3];
        ChannelsOf(button->GetColour(), channels);
        document->OverrideColour(&selection, channels);
    }
    KxUUsageReport::RecordEvent(u"Change Object Color");
}

void AppearanceCommands::OnResetAppearance(wxCommandEvent&) {
    QuarloDoc* document = ActiveDocument();
    if (!document) return;
    // Passing null instead of a selection makes the reset independent of what is selected.
    document->ResetTransparency(nullptr);
    document->ResetColour(nullptr);
    KxUUsageReport::RecordEvent(u"Reset Object Appearence");
}

void AppearanceCommands::OnUpdateColour(wxUpdateUIEvent& event) {
    KxOpState* state = KxOpState::GetCurrent();
    const KxOpSelection* selection = state ? state->GetSelection() : nullptr;
    // A missing state or a missing selection disables the button just as an empty selection does.
    event.Enable(selection && !selection->IsEmpty());
}

void AppearanceCommands::UpdateControls() {
    QuarloDoc* document = ActiveDocument();
    // With nothing selected the controls keep the values they last showed.
    if (!document || document->GetCurrentSelection().IsEmpty()) return;
    const KxOpSelection* selection = &document->GetCurrentSelection();
    if (wxSlider* slider = Slider())
        slider->SetValue(int(document->GetSelectionTransparency(selection) * 100));
    // Filled only when the colour query succeeds; on failure the array is never read and the
    // button keeps its colour.
    double channels[3];
    if (wxColourPickerCtrl* button = ColourButton();
        button && document->GetSelectionColour(selection, channels))
        button->SetColour(ColourOf(channels));
}
