#pragma once
#include <wx/panel.h>

// A docked pane of the main frame, window id 150.
class CPropertiesWnd : public wxPanel {
public:
    enum : int { eWindowId = 150 };
    explicit CPropertiesWnd(wxWindow* parent) : wxPanel(parent, eWindowId) {}
};
