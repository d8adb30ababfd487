#pragma once
#include <cstdint>

#include <wx/window.h>

#include "win32/viewer_window.h"

class KxNvDriver;
class KxNvNavDriver;
class KxOwDocument;
class KxOwViewer;
class wxContextMenuEvent;
class wxSizeEvent;

// The render window's messages that the pointer messages of KxOmWin32Message do not name.
enum : uint32_t {
    eKxOwMessageDestroy = 0x0002,
    eKxOwMessageSize = 0x0005,
    eKxOwMessagePaint = 0x000f,
    eKxOwMessageEraseBackground = 0x0014,
    eKxOwMessageSetCursor = 0x0020,
    eKxOwMessageContextMenu = 0x007b,
    eKxOwMessageKeyDown = 0x0100,
    eKxOwMessageKeyUp = 0x0101,
    eKxOwMessageSessionChange = 0x02b1,
};

// The program's render window: a plain child of the view's host window whose wx events become
// messages of its viewer's window procedure. While it names no viewer every event goes on to wx.
class QuarloRenderWindow : public wxWindow {
public:
    QuarloRenderWindow(wxWindow* host, const wxRect& rect);
    // Its viewer hears of the window's end first.
    ~QuarloRenderWindow() override;

    KxOwViewer* GetViewer() const { return m_viewer; }
    void SetViewer(KxOwViewer* viewer) { m_viewer = viewer; }  // not owned; null removes it

private:
    // False when the procedure left the message to wx.
    bool Dispatch(uint32_t kind, uintptr_t wParam, intptr_t lParam);
    void OnMouse(wxMouseEvent& event);
    void OnEnter(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    // A command of a tool's popup menu, as the command message of the program's id.
    void OnMenu(wxCommandEvent& event);
    bool QueryCursor();

    KxOwViewer* m_viewer = nullptr;
};

// The application's 3D view: a viewer window that owns its render window in a host window, routes
// that window's messages, follows session changes by tearing the renderers down and building them
// again, and hands the viewer's questions for the user interface to the current KxOwMfcCB. Without
// a document (it went first) messages go on to wx. User-interface thread only.
class KxOwViewer : public KxOmViewer {
public:
    KxOwViewer(KxOwDocument* document, wxWindow* host);
    ~KxOwViewer() override;

    int32_t ShouldInterrupt() override;
    void ShowStatusText(const char16_t* text) override;
    void OnRecreateWindow(int32_t phase) override;
    virtual QuarloRenderWindow* CreateRenderWindow(wxWindow* parent, int32_t x, int32_t y, int32_t width,
                                                   int32_t height);
    void AttachKernel(KxOpKernel* kernel) override;
    void DetachKernel() override;
    // The state watcher's change notification: a headlight (4), speed (0x10) or culling (0x20)
    // change that differs from what the viewer draws with raises the application's change count, so
    // that the next paint starts afresh; 0x4000 updates the occlusion culling. Then the kernel
    // viewer's own handling.
    void Notify(uint32_t flags, int32_t channel) override;

    void Create();
    void CreateWindowClass(wxWindow* host);
    void Activate(wxWindow* window);
    void DetachWindow();
    void LayoutInParent();
    void OnPaint();
    void UpdateCursor();
    // The cursor of the navigation input under the current modifiers; false when it keeps the
    // cursor as it is.
    bool ApplyCursor();
    // The navigator's state callback becomes this viewer's, chaining to the one it replaces.
    void InstallNavigationState();
    static void OnNavigationState(KxNvDriver* binding, KxNvNavDriver* nav, void* viewer);

    // Session notifications by their codes (1 console connect .. 8 session unlock).
    void OnSessionChange(uint32_t code);
    bool NeedsRecreateOnSessionChange();
    void OnSessionLost();
    void OnSessionRegained();
    // The process-wide mark that session changes destroyed the viewers.
    static bool AreViewersDestroyed();

    KxOwDocument* GetDocument() const { return m_document; }
    QuarloRenderWindow* GetRenderWindow() const { return m_renderWindow; }
    wxWindow* GetHostWindow() const { return m_hostWindow; }
    bool IsInteracting() const { return m_interaction != 0; }

private:
    friend int32_t KxOwViewerWndProc(QuarloRenderWindow* window, const KxOmWin32Message& message);
    int32_t HandleMessage(const KxOmWin32Message& message);
    // The mouse's messages, given at x, y: the navigation window's, the space-bar selection and the
    // right button's context handling; 0 for any other message.
    int32_t HandleMouseMessage(const KxOmWin32Message& message, int32_t x, int32_t y);
    bool DiffersFromElements(uint32_t flags);

    KxOwDocument* m_document = nullptr;            // null once the document is gone
    QuarloRenderWindow* m_renderWindow = nullptr;  // a child of the host; null while detached
    wxWindow* m_hostWindow = nullptr;
    int32_t m_interaction = 0;
    void (*m_previousCallback)(KxNvDriver*, KxNvNavDriver*, void*) = nullptr;
    void* m_previousData = nullptr;
    uint32_t m_lastChangeCount = 0;
    int32_t m_spaceSelect = 0;
    int32_t m_rightPressX = 0;
    int32_t m_rightPressY = 0;
};

// The render window's procedure, run through the engine's guarded callback call: 1 when handled,
// 0 when the message goes on to wx.
int32_t KxOwViewerWndProc(QuarloRenderWindow* window, const KxOmWin32Message& message);
