#include "win32/tooltip_window.h"

#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "runtime/string.h"
#include "win32/win32_handler.h"
#include "win32/wx_text.h"

namespace {

enum : int { kTooltipInitialTimer = 1, kTooltipAutopopTimer = 2 };
// Where the tip stands below the pointer's hotspot, clear of the cursor image.
constexpr int kTooltipPointerGap = 20;
constexpr int kTooltipPadding = 3;

}  // namespace

KxOmWin32TooltipWindow::KxOmWin32TooltipWindow(wxWindow* owner, int32_t autopopMs, TextSource source)
    : wxPopupWindow(owner, wxBORDER_SIMPLE),
      m_source(std::move(source)),
      m_initialTimer(this, kTooltipInitialTimer),
      m_autopopTimer(this, kTooltipAutopopTimer),
      m_autopopMs(autopopMs > 0 ? autopopMs : int32_t(eLongestAutopopMs)) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
    m_label = new wxStaticText(this, wxID_ANY, wxString());
    m_label->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_label, 0, wxALL, kTooltipPadding);
    SetSizer(sizer);
    Bind(wxEVT_TIMER, &KxOmWin32TooltipWindow::OnInitialDelay, this, kTooltipInitialTimer);
    Bind(wxEVT_TIMER, &KxOmWin32TooltipWindow::OnAutopop, this, kTooltipAutopopTimer);
    m_toolRect = wxRect(wxPoint(0, 0), owner->GetClientSize());
}

KxOmWin32TooltipWindow::~KxOmWin32TooltipWindow() {
    m_initialTimer.Stop();
    m_autopopTimer.Stop();
}

void KxOmWin32TooltipWindow::SetToolRect(const wxRect& rect) {
    m_toolRect = rect;
    Reset();
}

void KxOmWin32TooltipWindow::Reset() {
    Hide(State::eIdle);
}

void KxOmWin32TooltipWindow::Hide(State next) {
    m_initialTimer.Stop();
    m_autopopTimer.Stop();
    if (IsShown()) wxPopupWindow::Hide();
    m_state = next;
}

void KxOmWin32TooltipWindow::RelayEvent(const KxOmWin32Message& message) {
    if (message.kind == KxOmWin32Message::eMouseLeave) {
        Hide(State::eIdle);
        return;
    }
    if (message.IsButton()) {
        Hide(State::ePopped);
        return;
    }
    if (message.kind != KxOmWin32Message::eMouseMove) return;
    if (!m_toolRect.Contains(message.GetX(), message.GetY())) {
        Hide(State::eIdle);
        return;
    }
    if (m_state != State::eIdle) return;
    m_state = State::eWaiting;
    m_initialTimer.StartOnce(eInitialDelayMs);
}

void KxOmWin32TooltipWindow::OnInitialDelay(wxTimerEvent&) {
    KxUString text;
    if (m_source) m_source(&text);
    if (text.GetLength() == 0) {
        m_state = State::ePopped;
        return;
    }
    m_tipText = KxOwToWx(text.GetData());
    m_label->SetLabel(m_tipText);
    if (m_maxWidth > 0) m_label->Wrap(m_maxWidth);
    GetSizer()->Fit(this);
    const wxPoint pointer = wxGetMousePosition();
    Position(pointer + wxPoint(0, kTooltipPointerGap), wxSize(0, 0));
    Show();
    Raise();
    m_state = State::eShown;
    m_autopopTimer.StartOnce(m_autopopMs);
}

void KxOmWin32TooltipWindow::OnAutopop(wxTimerEvent&) {
    Hide(State::ePopped);
}
