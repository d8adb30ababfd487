// The tree control's window face: the window's events become the control's operations (the bound
// handlers stand for the replaced window procedure), a paint draws into one buffered DC that is
// copied to the window at once, and the scroll bars, tooltips, focus and clipboard are the window's.
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcbuffer.h>
#include <wx/font.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <vector>

#include "win32/gui_font.h"
#include "win32/nav_wnd.h"
#include "win32/tooltip_window.h"
#include "win32/tree_ctrl.h"
#include "win32/wx_text.h"

namespace {

// The window's events that reach the control (tags are objects made at start-up, so a list made on
// first use).
const std::vector<wxEventType>& BoundEvents() {
    // Attach binds from this list, and Detach and OnDestroy unbind from it, so the two sides
    // cannot drift apart. An event type that HandleEvent is to handle must be listed here too.
    static const std::vector<wxEventType> events = {
        wxEVT_PAINT,
        wxEVT_ERASE_BACKGROUND,
        wxEVT_MOTION,
        wxEVT_LEFT_DOWN,
        wxEVT_LEFT_UP,
        wxEVT_LEFT_DCLICK,
        wxEVT_RIGHT_DOWN,
        wxEVT_RIGHT_UP,
        wxEVT_MIDDLE_DOWN,
        wxEVT_MIDDLE_UP,
        wxEVT_LEAVE_WINDOW,
        wxEVT_MOUSEWHEEL,
        wxEVT_KEY_DOWN,
        wxEVT_CHAR,
        wxEVT_SCROLLWIN_TOP,
        wxEVT_SCROLLWIN_BOTTOM,
        wxEVT_SCROLLWIN_LINEUP,
        wxEVT_SCROLLWIN_LINEDOWN,
        wxEVT_SCROLLWIN_PAGEUP,
        wxEVT_SCROLLWIN_PAGEDOWN,
        wxEVT_SCROLLWIN_THUMBTRACK,
        wxEVT_SCROLLWIN_THUMBRELEASE,
        wxEVT_SIZE,
        wxEVT_SET_FOCUS,
        wxEVT_KILL_FOCUS,
        wxEVT_HELP,
        wxEVT_DESTROY,
    };
    return events;
}

// The last pointer position relayed to a tooltip, for every tree of the process.
wxPoint g_lastRelayed(-1, -1);

// These are the Win32 scroll bar codes, used for both directions, and what OnVScroll and OnHScroll
// take. The event types are objects set at run time, not constants, so a switch cannot be used.
// Any other type gives -1.
int32_t ScrollCode(wxEventType type) {
    if (type == wxEVT_SCROLLWIN_LINEUP) return 0;
    if (type == wxEVT_SCROLLWIN_LINEDOWN) return 1;
    if (type == wxEVT_SCROLLWIN_PAGEUP) return 2;
    if (type == wxEVT_SCROLLWIN_PAGEDOWN) return 3;
    if (type == wxEVT_SCROLLWIN_THUMBRELEASE) return 4;
    if (type == wxEVT_SCROLLWIN_THUMBTRACK) return 5;
    if (type == wxEVT_SCROLLWIN_TOP) return 6;
    if (type == wxEVT_SCROLLWIN_BOTTOM) return 7;
    return -1;
}

bool IsScrollEvent(wxEventType type) {
    return ScrollCode(type) >= 0;
}

// The GUI font, normal and bold, or the toolkit's GUI font while the GUI font cannot be made. A paint
// takes what is there; only attaching tries to make it, for a failed search is slow.
void ChooseFonts(const wxFont** normal, const wxFont** bold, bool make) {
    // Static because callers keep pointers to these fonts after the call returns.
    static const wxFont fallback = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    static const wxFont fallbackBold = fallback.Bold();
    // The fonts are looked up again on each call, so a paint picks up a GUI font made since the
    // window was attached. Normal and bold fall back separately.
    if (make) KxOmWin32LocaleCreator();
    *normal = KxOmWin32GuiFont::GetNormal() ? KxOmWin32GuiFont::GetNormal() : &fallback;
    *bold = KxOmWin32GuiFont::GetBold() ? KxOmWin32GuiFont::GetBold() : &fallbackBold;
}

wxColour Sys(wxSystemColour colour) {
    return wxSystemSettings::GetColour(colour);
}

// Draws the rows on a DC with the system colours of an enabled or a disabled window.
class DcPainter : public KxOmWin32TreePainter {
public:
    // Holds references to the DC and the fonts, so it must not outlive them. PaintInto makes a new
    // one for each paint, which also picks up changed system colours and the enabled state.
    DcPainter(wxDC& dc, bool enabled, const wxFont* normal, const wxFont* bold)
        : m_dc(dc), m_normal(*normal), m_bold(*bold), m_enabled(enabled) {
        m_background = Sys(enabled ? wxSYS_COLOUR_WINDOW : wxSYS_COLOUR_BTNFACE);
        m_text = Sys(enabled ? wxSYS_COLOUR_WINDOWTEXT : wxSYS_COLOUR_GRAYTEXT);
        m_selectedText = Sys(enabled ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_GRAYTEXT);
        m_highlight = Sys(wxSYS_COLOUR_HIGHLIGHT);
        const wxColour windowText = Sys(wxSYS_COLOUR_WINDOWTEXT);
        // Inverts a channel and takes seven tenths, truncated: black text at 0 gives lines of 178,
        // a light grey, and a channel of 255 gives 0.
        const auto light = [](unsigned char channel) {
            return static_cast<unsigned char>(0.7 * (255 - channel));
        };
        m_lines = wxColour(light(windowText.Red()), light(windowText.Green()), light(windowText.Blue()));
        m_focus = windowText;
        // Text leaves the pixels between its strokes alone, so a highlight filled beforehand stays
        // visible behind it.
        m_dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    }
    const wxColour& Background() const { return m_background; }

    int32_t GetFontHeight(bool bold) override {
        m_dc.SetFont(bold ? m_bold : m_normal);
        return int32_t(m_dc.GetCharHeight());
    }
    // Also prepares DrawText: the converted string is kept in m_string, and DrawText draws that,
    // not its own argument. Measuring another text in between would draw the wrong one.
    void MeasureText(const char16_t* text, int32_t length, bool bold, int32_t* width,
                     int32_t* height) override {
        m_dc.SetFont(bold ? m_bold : m_normal);
        // A missing text arrives with length 0, so the pointer is converted only when there is a
        // length. The length is otherwise not used: the conversion reads the text to its end.
        m_string = length ? KxOwToWx(text) : wxString();
        wxCoord w = 0, h = 0;
        if (length) m_dc.GetTextExtent(m_string, &w, &h);
        *width = int32_t(w);
        *height = int32_t(h);
    }
    void FillRect(const KxOmWin32Rect& rect, bool highlight) override {
        // Without a pen no outline is drawn, so the brush alone covers the rectangle; right and
        // bottom are exclusive.
        m_dc.SetPen(*wxTRANSPARENT_PEN);
        m_dc.SetBrush(wxBrush(highlight ? m_highlight : m_background));
        m_dc.DrawRectangle(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    void FrameRect(const KxOmWin32Rect& rect, Pen pen) override {
        m_dc.SetPen(PenOf(pen));
        // The hollow brush keeps whatever is already drawn inside the frame.
        m_dc.SetBrush(*wxTRANSPARENT_BRUSH);
        m_dc.DrawRectangle(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    // The text was measured just before: the owner's text pointer is the same.
    void DrawText(const char16_t*, int32_t length, bool bold, int32_t x, int32_t y, Ink ink,
                  uint32_t rgb) override {
        if (!length) return;
        // The font is set again because the DC holds whichever one was used last, possibly the
        // other weight.
        m_dc.SetFont(bold ? m_bold : m_normal);
        // Selection wins over the item's own colour, and that colour is used only in an enabled
        // window. An rgb of 0xFF007F splits into red 255, green 0 and blue 127.
        m_dc.SetTextForeground(ink == Ink::eSelectedText ? m_selectedText
                               : ink == Ink::eItem && m_enabled
                                   ? wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)
                                   : m_text);
        m_dc.DrawText(m_string, x, y);
    }
    void DrawBox(const KxOmWin32Rect& box, bool filled) override {
        m_dc.SetPen(wxPen(m_text, 1));
        // An unfilled box lets the row's background show through.
        m_dc.SetBrush(filled ? wxBrush(m_highlight) : *wxTRANSPARENT_BRUSH);
        m_dc.DrawRoundedRectangle(box.left, box.top, box.right - box.left, box.bottom - box.top, 2);
    }
    void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Pen pen) override {
        m_dc.SetPen(PenOf(pen));
        m_dc.DrawLine(x0, y0, x1, y1);
    }

private:
    wxPen PenOf(Pen pen) const {
        // The box pen follows the text colour and greys with a disabled window; the focus pen
        // keeps the window text colour in both states.
        switch (pen) {
            case Pen::eLines:
                return wxPen(m_lines, 1);
            case Pen::eBackground:
                return wxPen(m_background, 1);
            case Pen::eBox:
                return wxPen(m_text, 1);
            case Pen::eFocus:
                return wxPen(m_focus, 1, wxPENSTYLE_DOT);
            case Pen::eSelectedBox:
                return wxPen(m_selectedText, 1);
            case Pen::eHighlight:
                return wxPen(m_highlight, 1);
        }
        // Reached only by a value outside the listed pens.
        return wxPen(m_text, 1);
    }

    wxDC& m_dc;
    const wxFont& m_normal;
    const wxFont& m_bold;
    bool m_enabled;  // a disabled window greys every text, coloured items' too
    // Carries the converted text from MeasureText to the DrawText that follows it.
    wxString m_string;
    wxColour m_background, m_text, m_selectedText, m_highlight, m_lines, m_focus;
};

}  // namespace

void KxOmWin32TreeCtrl::Attach(wxWindow* window) {
    // Lets go of an earlier window first, so handlers are never bound twice. With a null window
    // the call ends there, detached.
    Detach();
    if (!window) return;
    m_window = window;
    m_informationMask = 0xD9;
    // Comes after m_window is set, so that SetBar also reaches the window's own scroll bars and
    // starts them empty.
    SetBar(true, 0, 1, 0);
    SetBar(false, 0, 1, 0);
    // Retagging each type as a plain wxEvent lets one handler take every class of event. The
    // window now holds a pointer to this control, so the control must unbind before it goes away.
    for (const wxEventType type : BoundEvents())
        window->Bind(wxEventTypeTag<wxEvent>(type), &KxOmWin32TreeCtrl::HandleEvent, this);
    m_bound = true;
    // The one call that may try to make the GUI font; paints pass false.
    ChooseFonts(&m_normalFont, &m_boldFont, true);
    window->SetFont(*m_normalFont);
    // Only direct children get the font, not their own children.
    for (wxWindow* child : window->GetChildren()) child->SetFont(*m_normalFont);
    m_tooltip = new KxOmWin32TooltipWindow(window);
    // The hook captures this control. It forwards the tool's id to OnNotify, which places the text
    // over the row, and does nothing while the tree is inactive.
    m_tooltip->SetShowHook([this](int32_t id) {
        if (IsActive()) OnNotify(eTooltipShow, id);
    });
    // No tree of this program accepts a format, so no window becomes a drop target.
    CollectFormats();
    // Takes the present size at once, without waiting for a size event.
    const wxSize size = window->GetClientSize();
    SetClientSize(size.x, size.y);
}

// Lets go of a window that lives on, so the tooltip is destroyed here, unlike in OnDestroy. A
// second call finds m_window null and does nothing.
void KxOmWin32TreeCtrl::Detach() {
    if (!m_window) return;
    if (m_bound)
        for (const wxEventType type : BoundEvents())
            m_window->Unbind(wxEventTypeTag<wxEvent>(type), &KxOmWin32TreeCtrl::HandleEvent, this);
    m_bound = false;
    if (m_tooltip) m_tooltip->Destroy();
    m_tooltip = nullptr;
    m_window = nullptr;
}

void KxOmWin32TreeCtrl::ReleaseWindow() {
    // Detach clears m_window, so the pointer is saved first. Detaching before Destroy also means
    // the window's destroy event no longer reaches HandleEvent.
    wxWindow* window = m_window;
    Detach();
    if (window) window->Destroy();
}

// Called by HandleEvent while the window is being destroyed, so it only drops pointers and
// destroys nothing. Afterwards m_window is null, and methods that test it do nothing.
int32_t KxOmWin32TreeCtrl::OnDestroy() {
    // The window takes its tooltip popup with it.
    if (m_window && m_bound)
        for (const wxEventType type : BoundEvents())
            m_window->Unbind(wxEventTypeTag<wxEvent>(type), &KxOmWin32TreeCtrl::HandleEvent, this);
    m_bound = false;
    m_tooltip = nullptr;
    m_window = nullptr;
    return 0;
}

void KxOmWin32TreeCtrl::Repaint() {
    // Counted even without a window, so repaint requests can be observed on a windowless tree.
    ++m_repaints;
    // Only marks the window for a later paint event. No erase is asked for, since PaintInto clears
    // the whole area itself.
    if (m_window) m_window->Refresh(false);
}

void KxOmWin32TreeCtrl::SetBar(bool vertical, int32_t max, int32_t page, int32_t pos) {
    KxOmWin32ScrollBar& bar = vertical ? m_verticalBar : m_horizontalBar;
    // The values are stored before the window is looked at, so a tree without a window still
    // reports its bars.
    bar.max = max;
    bar.page = page;
    bar.pos = pos;
    // max is the last position, while wxWidgets wants the number of positions: a max of 19 becomes
    // a range of 20. A max of 0 with a page of 1 gives a range of 1, all on one page, so nothing
    // scrolls.
    if (m_window) m_window->SetScrollbar(vertical ? wxVERTICAL : wxHORIZONTAL, pos, page, max + 1);
}

void KxOmWin32TreeCtrl::AddTool(int32_t id, const KxOmWin32Rect& rect, const std::u16string& text) {
    if (m_tooltip)
        m_tooltip->AddTool(id, wxRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                           KxOwToWx(text.c_str()));
}

void KxOmWin32TreeCtrl::RemoveTool(int32_t id) {
    if (m_tooltip) m_tooltip->DeleteTool(id);
}

void KxOmWin32TreeCtrl::FocusWindow() {
    if (m_window) m_window->SetFocus();
}

void KxOmWin32TreeCtrl::CopyToClipboard(const char16_t* text) {
    // If the clipboard cannot be opened, the copy is dropped silently.
    if (!wxTheClipboard->Open()) return;
    // The clipboard takes ownership of the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(KxOwToWx(text)));
    wxTheClipboard->Close();
}

int32_t KxOmWin32TreeCtrl::OnNotify(uint32_t code, int32_t id) {
    // Ids count rows from 1, so id 3 means m_rows[2]. An id of 0 would wrap to a huge index, and a
    // row may be gone since its tool was added, so both ends are checked first.
    if (code != eTooltipShow || !m_tooltip || !m_window || id < 1 || size_t(id) > m_rows.size()) {
        PassOn();
        return 0;
    }
    const KxOmWin32Rect& rect = m_rows[size_t(id) - 1].textRect;
    // The row's rectangle is in client coordinates, but the tooltip is placed on the screen.
    m_tooltip->PlaceTextAt(m_window->ClientToScreen(wxPoint(rect.left, rect.top)));
    return 0;
}

int32_t KxOmWin32TreeCtrl::OnEraseBkgnd(wxDC* dc) {
    if (!dc || !m_window) return 0;
    dc->SetBackground(wxBrush(Sys(wxSYS_COLOUR_WINDOW)));
    dc->Clear();
    return 0;
}

int32_t KxOmWin32TreeCtrl::Paint() {
    if (!m_window) return 0;
    // wxWidgets expects a paint DC to be made in every paint handler, even one that draws no rows.
    // The buffer reaches the window when this object goes out of scope.
    wxBufferedPaintDC dc(m_window);
    if (!m_redrawEnabled) return 0;
    PaintInto(&dc);
    return 0;
}

void KxOmWin32TreeCtrl::PaintInto(wxDC* dc) {
    if (!m_window) return;
    const wxSize size = m_window->GetClientSize();
    // The size and the fonts are refreshed before anything is drawn: PaintWith lays out by the
    // size, and the painter keeps references to the chosen fonts.
    SetClientSize(size.x, size.y);
    ChooseFonts(&m_normalFont, &m_boldFont, false);
    DcPainter painter(*dc, m_window->IsEnabled(), m_normalFont, m_boldFont);
    dc->SetBackground(wxBrush(painter.Background()));
    dc->Clear();
    PaintWith(&painter);
    // Closes the tooltip's tool update only after PaintWith has finished with the rows.
    if (m_tooltip) m_tooltip->EndToolUpdate();
}

void KxOmWin32TreeCtrl::HandleEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    // Destroy and help events travel up from child windows. Without this test, the destruction of
    // a child would detach the tree from its own window.
    if (!m_window || event.GetEventObject() != m_window) {
        event.Skip();
        return;
    }
    // Cleared for each event, so an earlier PassOn cannot leak into this one; the flag is read at
    // the end.
    m_passOn = false;
    m_current = KxOmWin32Message();
    m_current.window = m_window;
    // Paint, destroy and help are handled even while the tree is inactive, and they return without
    // using the pass-on flag.
    if (type == wxEVT_PAINT) {
        Paint();
        return;
    }
    if (type == wxEVT_DESTROY) {
        OnDestroy();
        // Skipped so that other handlers also hear of the destruction. OnDestroy has cleared
        // m_window, so nothing below may run.
        event.Skip();
        return;
    }
    if (type == wxEVT_HELP) {
        OnHelp();
        return;
    }
    if (auto* mouse = dynamic_cast<wxMouseEvent*>(&event)) {
        m_current = KxOmWin32MakeMouseMessage(m_window, *mouse);
        const bool move = type == wxEVT_MOTION;
        // The tooltip is served before the activity test, so it also follows the mouse over an
        // inactive tree. A motion event that repeats the last relayed position is held back;
        // presses and leaving are relayed regardless.
        if (m_tooltip && (m_current.IsButton() || type == wxEVT_LEAVE_WINDOW ||
                          (move && mouse->GetPosition() != g_lastRelayed))) {
            if (move) g_lastRelayed = mouse->GetPosition();
            if (type == wxEVT_LEAVE_WINDOW) m_current.kind = KxOmWin32Message::eMouseLeave;
            m_tooltip->RelayEvent(m_current);
        }
    }
    // An inactive tree leaves the event to the window's default handling.
    if (!IsActive()) {
        event.Skip();
        return;
    }
    if (auto* mouse = dynamic_cast<wxMouseEvent*>(&event)) {
        // Set before the handler runs, because the key states are kept in the control and not
        // passed in full. RawControlDown means the physical Control key on macOS too.
        SetKeyStates(mouse->ShiftDown(), mouse->RawControlDown(), mouse->AltDown());
        const uint64_t keys = KxOmMouseKeyState(*mouse);
        const int32_t x = mouse->GetX(), y = mouse->GetY();
        if (type == wxEVT_MOTION)
            OnMouseMove(keys, x, y);
        else if (type == wxEVT_LEFT_DOWN)
            OnLButtonDown(keys, x, y);
        else if (type == wxEVT_LEFT_UP)
            OnLButtonUp(keys, x, y);
        else if (type == wxEVT_LEFT_DCLICK)
            OnLButtonDblClk(keys, x, y);
        else if (type == wxEVT_RIGHT_DOWN) {
            OnRButtonDown(keys, x, y);
            // wxGTK makes the context menu of a right press that goes on, after its selection.
            PassOn();
        } else if (type == wxEVT_RIGHT_UP)
            OnRButtonUp(keys, x, y);
        else if (type == wxEVT_MOUSEWHEEL && mouse->GetWheelAxis() == wxMOUSE_WHEEL_VERTICAL)
            OnMouseWheel(mouse->GetWheelRotation(), mouse->GetWheelDelta());
        else
            PassOn();
    } else if (auto* key = dynamic_cast<wxKeyEvent*>(&event)) {
        SetKeyStates(key->ShiftDown(), key->RawControlDown(), key->AltDown());
        const int code = key->GetKeyCode();
        uint32_t virtualKey = 0;
        if (type == wxEVT_KEY_DOWN) {
            // A key press may come twice, as a key-down and then as a character. Zeroing the plus
            // and minus keys here passes the key-down on, which lets wxWidgets send the character
            // event; that one is handled in the branch below.
            virtualKey = KxOmVirtualKeyOf(code);
            // The '+' and '-' keys are read from their characters, where the modifiers they need are known.
            if (virtualKey == eVkScanPlus || virtualKey == eVkScanMinus) virtualKey = 0;
        } else if (!key->RawControlDown() && !key->AltDown() && (code == '+' || code == '-')) {
            // The character already reflects shift and the keyboard layout, so any key that types
            // '+' counts.
            virtualKey = code == '+' ? eVkScanPlus : eVkScanMinus;
        }
        // A key that has no code here, or that OnKeyDown answers with 0, goes on to the toolkit.
        if (!virtualKey || !OnKeyDown(virtualKey)) PassOn();
    } else if (IsScrollEvent(type)) {
        auto& scroll = static_cast<wxScrollWinEvent&>(event);
        if (scroll.GetOrientation() == wxVERTICAL)
            OnVScroll(ScrollCode(type), scroll.GetPosition());
        else
            OnHScroll(ScrollCode(type), scroll.GetPosition());
    } else if (type == wxEVT_ERASE_BACKGROUND) {
        // Not passed on, so the toolkit does not erase the background again.
        OnEraseBkgnd(static_cast<wxEraseEvent&>(event).GetDC());
    } else if (type == wxEVT_SIZE) {
        // The client size is asked for because the event's own size includes borders and scroll
        // bars.
        const wxSize size = m_window->GetClientSize();
        OnSize(0, size.x, size.y);
        PassOn();
    } else if (type == wxEVT_SET_FOCUS) {
        // Focus events are always passed on, since the toolkit does its own work with them.
        OnSetFocus();
        PassOn();
    } else if (type == wxEVT_KILL_FOCUS) {
        OnKillFocus();
        PassOn();
    } else {
        PassOn();
    }
    // Skipping lets the event continue to default handling; without it, the event ends here.
    if (m_passOn) event.Skip();
}
