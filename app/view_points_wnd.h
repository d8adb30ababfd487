#pragma once
#include <wx/panel.h>

// A docked pane of the main frame, window id 319.
class ViewPointsWnd : public wxPanel {
public:
    enum : int { eWindowId = 319 };
    explicit ViewPointsWnd(wxWindow* parent) : wxPanel(parent, eWindowId) {}
};
