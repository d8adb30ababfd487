#pragma once
#include <wx/popupwin.h>
#include <wx/timer.h>
#include <cstdint>
#include <functional>

class KxUString;
class wxStaticText;
struct KxOmWin32Message;

// A viewer window's tooltip: a popup with wrapped text over one tool, the owner's client area.
// Relayed pointer messages drive it as a tooltip control would be driven: a move inside the tool
// starts the initial delay unless it already runs or the tip is up; at the delay's end the text
// source gives the text, shown beside the pointer when it is not empty and hidden again after the
// autopop delay. A button hides it until the tool is reset; leaving the owner or the tool hides
// it. Reset drops everything (hidden, no delay running).
class KxOmWin32TooltipWindow : public wxPopupWindow {
public:
    enum : int32_t { eInitialDelayMs = 500, eLongestAutopopMs = 65535, eMaxWidthWithoutWindow = 2000 };
    using TextSource = std::function<void(KxUString* text)>;

    // The autopop delay in milliseconds; 0 gives the longest, 65535.
    KxOmWin32TooltipWindow(wxWindow* owner, int32_t autopopMs, TextSource source);
    ~KxOmWin32TooltipWindow() override;

    void SetToolRect(const wxRect& rect);  // owner client coordinates
    const wxRect& GetToolRect() const { return m_toolRect; }
    void Reset();
    void RelayEvent(const KxOmWin32Message& message);
    void SetMaxTipWidth(int32_t pixels) { m_maxWidth = pixels; }
    int32_t GetMaxTipWidth() const { return m_maxWidth; }

    int32_t GetInitialDelay() const { return eInitialDelayMs; }
    int32_t GetAutopopDelay() const { return m_autopopMs; }
    bool IsWaiting() const { return m_initialTimer.IsRunning(); }
    bool IsTipShown() const { return IsShown(); }
    const wxString& GetTipText() const { return m_tipText; }

private:
    enum class State { eIdle, eWaiting, eShown, ePopped };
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
};
