// kx_drag_files <file> <x> <y>: a test's other program. A 200 x 150 frame titled "kx drag files" at
// (x, y) on the screen; a left press in it drags the file as a file list, copy only. Standard output
// gets "action <n>" each time the target's answer changes the drag's action (GDK's action bits) and
// "drag result <n>" when the drag ends.
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/frame.h>

#include <cstdio>
#include <cstdlib>

namespace {

void OnActionChanged(GdkDragContext*, GdkDragAction action, gpointer) {
    std::printf("action %d\n", int(action));
    std::fflush(stdout);
}

void OnDragBegin(GtkWidget*, GdkDragContext* context, gpointer) {
    g_signal_connect(context, "action-changed", G_CALLBACK(OnActionChanged), nullptr);
}

}  // namespace

// Outside the anonymous namespace: the application macro defines wxGetApp for it.
class KxDragFilesApp : public wxApp {
public:
    bool OnInit() override {
        if (argc != 4) return false;
        m_path = argv[1];
        const wxPoint at(std::atoi(argv[2].utf8_str()), std::atoi(argv[3].utf8_str()));
        auto* frame = new wxFrame(nullptr, wxID_ANY, "kx drag files", at, wxSize(200, 150));
        auto* area = new wxWindow(frame, wxID_ANY);
        area->SetBackgroundColour(*wxWHITE);
        area->Bind(wxEVT_LEFT_DOWN, [this, area](wxMouseEvent&) {
            wxFileDataObject data;
            data.AddFile(m_path);
            wxDropSource source(data, area);
            const wxDragResult result = source.DoDragDrop(wxDrag_CopyOnly);
            std::printf("drag result %d\n", int(result));
            std::fflush(stdout);
        });
        frame->Show();
        g_signal_connect(area->GetHandle(), "drag-begin", G_CALLBACK(OnDragBegin), nullptr);
        return true;
    }

private:
    wxString m_path;
};

wxIMPLEMENT_APP(KxDragFilesApp);
