#pragma once
#include <wx/panel.h>

// A docked pane of the main frame, window id 149.
class COutputWnd : public wxPanel {
public:
    enum : int { eWindowId = 149 };
    explicit COutputWnd(wxWindow* parent) : wxPanel(parent, eWindowId) {}
};
