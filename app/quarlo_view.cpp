#include "app/quarlo_view.h"

#include <wx/app.h>
#include <wx/display.h>

#include "app/main_frame.h"
#include "win32/window_x11.h"

wxIMPLEMENT_DYNAMIC_CLASS(QuarloView, wxView);

bool QuarloView::OnCreate(wxDocument* document, long) {
    QuarloMainFrame* frame = QuarloMainFrame::Get();
    if (!frame) {
        frame = new QuarloMainFrame(document->GetDocumentManager(), wxGetClientDisplayRect());
        // The view's windows are made inside the frame before it is shown, which needs its window.
        KxOwRealiseWindow(frame);
        wxTheApp->SetTopWindow(frame);
    }
    SetFrame(frame);
    return true;
}

void QuarloView::OnChangeFilename() {
    wxWindow* frame = GetFrame();
    if (frame && GetDocument()) frame->SetLabel(GetDocumentManager()->MakeFrameTitle(GetDocument()));
}
