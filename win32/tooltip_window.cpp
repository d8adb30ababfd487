/*
 * Shows a popup tip over an owner window, driven by relayed pointer messages and two one-shot
 * timers. A move over a tool takes the state from idle to waiting; the initial timer then fetches
 * the text, sizes and places the popup and starts the autopop timer. Hide is the common way back:
 * it stops both timers, hides the popup and sets the next state. After eIdle a move may start a
 * new delay, while ePopped keeps the tip away until a leave, another tool or a reset returns it to
 * idle.
 */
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
    Build();
    // The owner's client size is read once here; a later resize reaches the tool only through
    // SetToolRect.
    m_toolRect = wxRect(wxPoint(0, 0), owner->GetClientSize());
}

KxOmWin32TooltipWindow::KxOmWin32TooltipWindow(wxWindow* owner)
    : wxPopupWindow(owner, wxBORDER_SIMPLE),
      m_initialTimer(this, kTooltipInitialTimer),
      m_autopopTimer(this, kTooltipAutopopTimer),
      m_autopopMs(eLongestAutopopMs),
      m_toolList(true) {
    Build();
    // The tip repeats the owner's text in place, so in the owner's font.
    m_label->SetFont(owner->GetFont());
    // An in-place tip lies under the pointer: the owner then reports a leave that is none, and the
    // pointer's leaving the tip is the real one unless it went back into the tool.
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        event.Skip();
        if (!PointerInTool()) Hide(State::eIdle);
    });
}

bool KxOmWin32TooltipWindow::PointerInTool() const {
    const Tool* tool = FindTool(m_currentTool);
    wxWindow* owner = GetParent();
    // Tool rectangles are in owner client coordinates and the mouse position in screen
    // coordinates, so it is converted before the test.
    return tool && owner && tool->rect.Contains(owner->ScreenToClient(wxGetMousePosition()));
}

void KxOmWin32TooltipWindow::Build() {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
    m_label = new wxStaticText(this, wxID_ANY, wxString());
    m_label->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_label, 0, wxALL, kTooltipPadding);
    SetSizer(sizer);
    Bind(wxEVT_TIMER, &KxOmWin32TooltipWindow::OnInitialDelay, this, kTooltipInitialTimer);
    Bind(wxEVT_TIMER, &KxOmWin32TooltipWindow::OnAutopop, this, kTooltipAutopopTimer);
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
    // The base class must be named: Hide(State) hides the inherited Hide() from lookup.
    if (IsShown()) wxPopupWindow::Hide();
    m_state = next;
}

// An id must not be 0, because m_currentTool uses 0 for no tool.
void KxOmWin32TooltipWindow::AddTool(int32_t id, const wxRect& rect, const wxString& text) {
    m_tools.push_back(Tool{id, rect, text});
}

void KxOmWin32TooltipWindow::DeleteTool(int32_t id) {
    for (size_t i = 0; i < m_tools.size(); ++i)
        if (m_tools[i].id == id) {
            // The copy outlives the erased entry so that EndToolUpdate can compare it with the
            // tool added again under the same id.
            if (id == m_currentTool) m_replaced = m_tools[i];
            m_tools.erase(m_tools.begin() + std::ptrdiff_t(i));
            break;
        }
}

void KxOmWin32TooltipWindow::EndToolUpdate() {
    if (!m_currentTool) return;
    const Tool* tool = FindTool(m_currentTool);
    if (tool && tool->rect == m_replaced.rect && tool->text == m_replaced.text) return;
    m_currentTool = 0;
    Hide(State::eIdle);
}

const KxOmWin32TooltipWindow::Tool* KxOmWin32TooltipWindow::FindTool(int32_t id) const {
    for (const Tool& tool : m_tools)
        if (tool.id == id) return &tool;
    return nullptr;
}

wxPoint KxOmWin32TooltipWindow::GetTextScreenPosition() const {
    return m_label->GetScreenPosition();
}

// With a border of 1 and a padding of 3, a text point of (100, 50) puts the popup at (96, 46). The
// label must already be laid out, since its position is read here.
void KxOmWin32TooltipWindow::PlaceTextAt(const wxPoint& screen) {
    // The label's place inside the popup: its border, then the padding.
    const wxSize border = (GetSize() - GetClientSize()) / 2;
    Move(screen - m_label->GetPosition() - wxPoint(border.x, border.y));
}

// The first rectangle that holds the point wins where tools overlap. Entering another tool, or
// none, passes through idle, so a tip popped over one tool can still appear over the next.
void KxOmWin32TooltipWindow::RelayToTools(const KxOmWin32Message& message) {
    const int32_t x = message.GetX(), y = message.GetY();
    int32_t id = 0;
    for (const Tool& tool : m_tools)
        if (tool.rect.Contains(x, y)) {
            id = tool.id;
            break;
        }
    if (id != m_currentTool) {
        Hide(State::eIdle);
        m_currentTool = id;
    }
    if (!id || m_state != State::eIdle) return;
    m_state = State::eWaiting;
    m_initialTimer.StartOnce(eInitialDelayMs);
}

void KxOmWin32TooltipWindow::RelayEvent(const KxOmWin32Message& message) {
    if (message.kind == KxOmWin32Message::eMouseLeave) {
        if (m_toolList && IsShown() && PointerInTool()) return;
        Hide(State::eIdle);
        return;
    }
    if (message.IsButton()) {
        // Popped rather than idle, or the next move inside the tool would start the delay again.
        Hide(State::ePopped);
        return;
    }
    if (message.kind != KxOmWin32Message::eMouseMove) return;
    if (m_toolList) {
        RelayToTools(message);
        return;
    }
    if (!m_toolRect.Contains(message.GetX(), message.GetY())) {
        Hide(State::eIdle);
        return;
    }
    if (m_state != State::eIdle) return;
    m_state = State::eWaiting;
    m_initialTimer.StartOnce(eInitialDelayMs);
}

void KxOmWin32TooltipWindow::OnInitialDelay(wxTimerEvent&) {
    if (m_toolList) {
        const Tool* tool = FindTool(m_currentTool);
        m_tipText = tool ? tool->text : wxString();
    } else {
        KxUString text;
        if (m_source) m_source(&text);
        m_tipText = text.GetLength() ? KxOwToWx(text.GetData()) : wxString();
    }
    if (m_tipText.empty()) {
        // An empty text counts as popped, so the source is not asked again on each further move in
        // the tool.
        m_state = State::ePopped;
        return;
    }
    m_label->SetLabel(m_tipText);
    // Wrapping follows SetLabel, which replaces the text, and precedes Fit, which takes the
    // popup's size from the wrapped label. The show hook runs after both because placing the text
    // needs the final layout.
    if (m_maxWidth > 0) m_label->Wrap(m_maxWidth);
    GetSizer()->Fit(this);
    if (m_toolList && m_showHook) {
        m_showHook(m_currentTool);
    } else {
        const wxPoint pointer = wxGetMousePosition();
        Position(pointer + wxPoint(0, kTooltipPointerGap), wxSize(0, 0));
    }
    Show();
    Raise();
    m_state = State::eShown;
    m_autopopTimer.StartOnce(m_autopopMs);
}

void KxOmWin32TooltipWindow::OnAutopop(wxTimerEvent&) {
    Hide(State::ePopped);
}
