#pragma once
#include <wx/docview.h>

// The program's view of its document, shown in the main frame: the view that is made first also
// makes the main frame, at the display's client area and realised but still hidden.
class QuarloView : public wxView {
public:
    bool OnCreate(wxDocument* document, long flags) override;
    // The render window will draw the model; the view itself has nothing to paint.
    void OnDraw(wxDC*) override {}
    // The frame's title: "<document> - <program>".
    void OnChangeFilename() override;

private:
    wxDECLARE_DYNAMIC_CLASS(QuarloView);
};
