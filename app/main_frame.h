#pragma once
#include <wx/docview.h>

class wxDropFilesEvent;

// The program's main window, made with the first view and living until the program closes; files
// dropped on it open as File Open opens them.
class QuarloMainFrame : public wxDocParentFrame {
public:
    QuarloMainFrame(wxDocManager* manager, const wxRect& rect);
    ~QuarloMainFrame() override;

    static QuarloMainFrame* Get();  // null while there is none

private:
    void OnDropFiles(wxDropFilesEvent& event);
};
