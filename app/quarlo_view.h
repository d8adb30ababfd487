#pragma once
#include <cstdint>
#include <memory>

#include <wx/docview.h>
#include <wx/weakref.h>

class KxOwViewer;
class SearchDialog;
class wxCommandEvent;
class wxFocusEvent;
class wxSizeEvent;
class wxUpdateUIEvent;
struct QuarloViewDirection;

// The program's view of its document, shown in the main frame: the view that is made first also
// makes the main frame, at the display's client area and realised but still hidden. It draws
// nothing itself: its host window in the frame holds the viewer's render window, and its commands
// change the current tool and the camera (zoom all, the ten view directions, projection and
// shading, each with its usage event) and open the search dialog.
class QuarloView : public wxView {
public:
    // The command ids the view handles.
    enum : int32_t {
        eFirstToolCommand = 12774,
        eZoomAll = 12779,
        eFirstDirection = 12783,
        eLastDirection = 12792,
        ePerspective = 12793,
        eOrthographic = 12794,
        eShaded = 12795,
        eWireframe = 12796,
        eSearch = 12803,
    };

    QuarloView();
    ~QuarloView() override;
    bool OnCreate(wxDocument* document, long flags) override;
    // The viewer goes, and the frame's title becomes the program's name.
    bool OnClose(bool deleteWindow) override;
    // The render window draws the model; the view itself has nothing to paint.
    void OnDraw(wxDC*) override {}
    // The frame's title: "<document> - <program>".
    void OnChangeFilename() override;

    KxOwViewer* GetViewer() const { return m_viewer.get(); }
    wxWindow* GetHostWindow() const { return m_host; }
    SearchDialog* GetSearchDialog() const { return m_search; }
    // The standard view in the axes of the viewer's model, framing the scene.
    void ShowStandardView(const QuarloViewDirection& view);
    void ZoomAll();

private:
    void DestroyViewer();
    void OnViewDirection(wxCommandEvent& event);
    void OnUpdateTool(wxUpdateUIEvent& event);
    void OnProjection(wxCommandEvent& event);
    void OnUpdateProjection(wxUpdateUIEvent& event);
    void OnShading(wxCommandEvent& event);
    void OnUpdateShading(wxUpdateUIEvent& event);
    void OnSearch(wxCommandEvent& event);
    void OnHostFocus(wxFocusEvent& event);
    void OnHostSize(wxSizeEvent& event);

    std::unique_ptr<KxOwViewer> m_viewer;
    wxWeakRef<wxWindow> m_host;
    SearchDialog* m_search = nullptr;  // a child of the host, destroyed here

    wxDECLARE_DYNAMIC_CLASS(QuarloView);
};
