#pragma once
#include <wx/panel.h>

// A docked pane of the main frame, window id 133.
class ModelTreeWnd : public wxPanel {
public:
    enum : int { eWindowId = 133 };
    explicit ModelTreeWnd(wxWindow* parent) : wxPanel(parent, eWindowId) {}
};
