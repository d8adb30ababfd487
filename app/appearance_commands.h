#pragma once
#include <cstdint>

class wxColourPickerCtrl;
class wxCommandEvent;
class wxDocManager;
class wxSlider;
class wxUpdateUIEvent;
class wxWindow;
class QuarloDoc;

// The frame's appearance commands on the active document's selection: half transparency (12827),
// transparency from the ribbon's slider (12812), colour from its colour button (12813) and the
// reset of every override colour and transparency (12814), each with its usage event. The controls
// are looked up among the window's children by command id; a ribbon without them (the program's)
// leaves the slider and colour commands without effect on the model.
class AppearanceCommands {
public:
    enum : int32_t {
        eHalfTransparency = 12827,
        eTransparencySlider = 12812,
        eColourButton = 12813,
        eResetAppearance = 12814,
    };

    // Binds the four commands and the updates of 12812 (always enabled) and 12813 (enabled while
    // the current engine state's selection is not empty) on the window.
    AppearanceCommands(wxWindow* window, wxDocManager* documents);

    // The slider and the colour button, when present, show the selection's transparency and colour.
    void UpdateControls();

private:
    QuarloDoc* ActiveDocument() const;
    wxSlider* Slider() const;
    wxColourPickerCtrl* ColourButton() const;
    void OnHalfTransparency(wxCommandEvent& event);
    void OnChangeTransparency(wxCommandEvent& event);
    void OnChangeColour(wxCommandEvent& event);
    void OnResetAppearance(wxCommandEvent& event);
    void OnUpdateColour(wxUpdateUIEvent& event);

    wxWindow* m_window;
    wxDocManager* m_documents;
};
