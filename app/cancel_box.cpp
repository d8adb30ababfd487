// The cancel dialog is built in code, so it cannot be missing. It lives on the main thread: the
// operation's reports stand in for the thread that slept its delay and for that thread's message
// loop, so the dialog appears and answers only while the operation reports.
#include "app/cancel_box.h"

#include <memory>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "win32/tick_count.h"
#include "win32/wx_text.h"

namespace {

enum : int { kTextId = 313, kGaugeId = 312 };

}  // namespace

// The modeless progress dialog: the box's caption, two lines of text, the bar and Cancel.
class CThreadedCancelDialog : public wxDialog {
public:
    explicit CThreadedCancelDialog(CThreadedCancelMessageBox* owner)
        : wxDialog(nullptr, wxID_ANY, KxOwToWx(owner->GetCaption().c_str())), m_owner(owner) {
        auto* all = new wxBoxSizer(wxVERTICAL);
        m_text = new wxStaticText(this, kTextId, KxOwToWx(owner->GetText().c_str()));
        // Room for two lines whatever the first text is.
        m_text->SetMinSize(wxSize(FromDIP(300), 2 * GetCharHeight() + 2));
        all->Add(m_text, 0, wxEXPAND | wxALL, FromDIP(10));
        m_gauge = new wxGauge(this, kGaugeId, 1);
        all->Add(m_gauge, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(10));
        if (owner->GetRangeMinimum() < owner->GetRangeMaximum()) {
            m_gauge->SetRange(owner->GetRangeMaximum() - owner->GetRangeMinimum());
            SetGaugePosition(owner->GetPosition());
        } else {
            m_gauge->Hide();
        }
        all->Add(new wxButton(this, wxID_CANCEL, wxString::FromUTF8("取消")), 0, wxALIGN_CENTER | wxALL,
                 FromDIP(10));
        SetSizerAndFit(all);
        CentreOnScreen();
        Bind(wxEVT_BUTTON, &CThreadedCancelDialog::OnCancel, this, wxID_CANCEL);
        Bind(wxEVT_CLOSE_WINDOW, &CThreadedCancelDialog::OnClose, this);
    }

    void Detach() { m_owner = nullptr; }
    void SetBoxText(const char16_t* text) { m_text->SetLabel(KxOwToWx(text)); }
    void SetGaugePosition(int32_t position) {
        if (!m_owner || !m_gauge->IsShown()) return;
        const int32_t range = m_gauge->GetRange();
        int32_t value = position - m_owner->GetRangeMinimum();
        value = value < 0 ? 0 : (value > range ? range : value);
        m_gauge->SetValue(value);
    }

private:
    // Ending a modeless dialog hides it; the box destroys it when the operation ends.
    void OnCancel(wxCommandEvent&) {
        if (m_owner) m_owner->SetCancelled();
        Hide();
    }
    void OnClose(wxCloseEvent& event) {
        if (m_owner) m_owner->SetClosed();
        if (event.CanVeto()) event.Veto();
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        OnCancel(cancel);
    }

    CThreadedCancelMessageBox* m_owner;
    wxStaticText* m_text;
    wxGauge* m_gauge;
};

CThreadedCancelMessageBox::CThreadedCancelMessageBox(const char16_t* caption, const char16_t* text,
                                                     int32_t rangeMaximum)
    : m_caption(caption ? caption : u""),
      m_text(text ? text : u""),
      m_rangeMaximum(rangeMaximum),
      m_createdTick(KxOwGetTickCount()) {}

CThreadedCancelMessageBox::~CThreadedCancelMessageBox() {
    m_active = false;
    if (!m_dialog) return;
    m_dialog->Detach();
    // Not inside the dialog's own handlers: the operation has returned from its last report.
    delete m_dialog;
    m_dialog = nullptr;
}

wxDialog* CThreadedCancelMessageBox::GetDialog() const {
    return m_dialog;
}

int32_t CThreadedCancelMessageBox::SetPos(int32_t position) {
    const int32_t previous = m_position;
    m_position = position;
    if (m_dialog) m_dialog->SetGaugePosition(position);
    return previous;
}

void CThreadedCancelMessageBox::SetText(const char16_t* text) {
    m_text = text ? text : u"";
    if (m_dialog) m_dialog->SetBoxText(m_text.c_str());
}

void CThreadedCancelMessageBox::SetCaption(const char16_t* caption) {
    m_caption = caption ? caption : u"";
    if (m_dialog) m_dialog->SetTitle(KxOwToWx(m_caption.c_str()));
}

void CThreadedCancelMessageBox::CreateDialog() {
    m_dialog = new CThreadedCancelDialog(this);
    if (!m_onTop) return;
    m_dialog->Show();
    m_dialog->Raise();
}

void CThreadedCancelMessageBox::Pump() {
    if (!m_active || !wxTheApp) return;
    // Unsigned difference: a tick count that wrapped since the box was made still measures.
    if (!m_dialog && !m_cancelled && KxOwGetTickCount() - m_createdTick >= m_delaySeconds * 1000u)
        CreateDialog();
    if (!m_dialog || !m_dialog->IsShown()) return;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    // Before the main loop runs (a file opened from the command line) a loop of its own yields.
    std::unique_ptr<wxEventLoopBase> own;
    if (!loop) {
        own.reset(wxTheApp->GetTraits()->CreateEventLoop());
        loop = own.get();
    }
    if (!loop) return;
    wxWindowDisabler disabler(m_dialog);
    loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
}
