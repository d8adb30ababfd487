#include "app/main_frame.h"

#include <wx/app.h>

namespace {

QuarloMainFrame* g_frame = nullptr;

}  // namespace

QuarloMainFrame::QuarloMainFrame(wxDocManager* manager, const wxRect& rect)
    : wxDocParentFrame(manager, nullptr, wxID_ANY, wxTheApp->GetAppDisplayName(), rect.GetPosition(),
                       rect.GetSize()) {
    g_frame = this;
    Bind(wxEVT_DROP_FILES, &QuarloMainFrame::OnDropFiles, this);
}

QuarloMainFrame::~QuarloMainFrame() {
    if (g_frame == this) g_frame = nullptr;
}

QuarloMainFrame* QuarloMainFrame::Get() {
    return g_frame;
}

void QuarloMainFrame::OnDropFiles(wxDropFilesEvent& event) {
    for (int i = 0; i < event.GetNumberOfFiles(); ++i)
        GetDocumentManager()->CreateDocument(event.GetFiles()[i], wxDOC_SILENT);
}
