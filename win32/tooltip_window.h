#pragma once
#include <wx/popupwin.h>
#include <wx/timer.h>
#include <cstdint>
#include <functional>
#include <vector>

class KxUString;
class wxStaticText;
struct KxOmWin32Message;

// A viewer window's tooltip: a popup with wrapped text over one tool, the owner's client area.
// Relayed pointer messages drive it as a tooltip control would be driven: a move inside the tool
// starts the initial delay unless it already runs or the tip is up; at the delay's end the text
// source gives the text, shown beside the pointer when it is not empty and hidden again after the
// autopop delay. A button hides it until the tool is reset; leaving the owner or the tool hides
// it. Reset drops everything (hidden, no delay running).
// Made with a tool list instead, it has one tool per added rectangle with its own text: a move into
// another tool starts the delay anew, and the tip is placed by the show hook (in place over the
// tool) or, without one, beside the pointer.
class KxOmWin32TooltipWindow : public wxPopupWindow {
public:
    enum : int32_t { eInitialDelayMs = 500, eLongestAutopopMs = 65535, eMaxWidthWithoutWindow = 2000 };
    using TextSource = std::function<void(KxUString* text)>;
    using ShowHook = std::function<void(int32_t toolId)>;

    // The autopop delay in milliseconds; 0 gives the longest, 65535.
    KxOmWin32TooltipWindow(wxWindow* owner, int32_t autopopMs, TextSource source);
    // A tooltip of a tool list, shown until the pointer leaves its tool.
    explicit KxOmWin32TooltipWindow(wxWindow* owner);
    ~KxOmWin32TooltipWindow() override;

    void SetToolRect(const wxRect& rect);  // owner client coordinates
    const wxRect& GetToolRect() const { return m_toolRect; }
    void Reset();
    void RelayEvent(const KxOmWin32Message& message);
    void SetMaxTipWidth(int32_t pixels) { m_maxWidth = pixels; }
    int32_t GetMaxTipWidth() const { return m_maxWidth; }

    // Tools of a tool list (rectangles in owner client coordinates); ids are the caller's.
    void AddTool(int32_t id, const wxRect& rect, const wxString& text);
    void DeleteTool(int32_t id);
    // After tools were deleted and added again: the tip stays only when the tool under the pointer
    // came back unchanged.
    void EndToolUpdate();
    size_t CountTools() const { return m_tools.size(); }
    // Called just before a tool's tip shows, to place it.
    void SetShowHook(ShowHook hook) { m_showHook = std::move(hook); }
    // Moves the tip so that the top-left of its text lies at the screen point.
    void PlaceTextAt(const wxPoint& screen);
    wxPoint GetTextScreenPosition() const;
    int32_t GetShownTool() const { return IsShown() ? m_currentTool : 0; }

    int32_t GetInitialDelay() const { return eInitialDelayMs; }
    int32_t GetAutopopDelay() const { return m_autopopMs; }
    bool IsWaiting() const { return m_initialTimer.IsRunning(); }
    bool IsTipShown() const { return IsShown(); }
    const wxString& GetTipText() const { return m_tipText; }

private:
    enum class State { eIdle, eWaiting, eShown, ePopped };
    struct Tool {
        int32_t id;
        wxRect rect;
        wxString text;
    };
    void Build();
    void RelayToTools(const KxOmWin32Message& message);
    const Tool* FindTool(int32_t id) const;
    bool PointerInTool() const;
    void OnInitialDelay(wxTimerEvent& event);
    void OnAutopop(wxTimerEvent& event);
    void Hide(State next);

    TextSource m_source;
    wxStaticText* m_label;
    wxTimer m_initialTimer;
    wxTimer m_autopopTimer;
    int32_t m_autopopMs;
    int32_t m_maxWidth = 0;
    wxRect m_toolRect;
    State m_state = State::eIdle;
    wxString m_tipText;
    bool m_toolList = false;
    std::vector<Tool> m_tools;
    int32_t m_currentTool = 0;
    Tool m_replaced{0, wxRect(), wxString()};
    ShowHook m_showHook;
};
