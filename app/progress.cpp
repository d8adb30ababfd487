// The caption carries the percentage of the whole operation, the bar the fraction of the current
// step. Reports are throttled to one per 100 ms while the caption stands still, so a reader that
// reports every few bytes costs no window work; the user's Cancel is answered by the next report
// past the throttle.
#include "app/progress.h"

#include <wx/weakref.h>
#include <wx/window.h>

#include "app/cancel_box.h"
#include "kernel/kernel.h"
#include "kernel/state_hooks.h"
#include "math/real_to_int.h"
#include "runtime/error.h"
#include "win32/message_box.h"
#include "win32/tick_count.h"

namespace {

// A step fraction is scaled to this range, so 0.25 puts the bar at 2500.
constexpr int32_t kRangeMaximum = 10000;
constexpr uint32_t kThrottleMs = 100;
constexpr size_t kLineUnits = 60;

// Icon and buttons of the engine's message box.
constexpr int32_t kButtonsOk = 2;
constexpr int32_t kIconWarning = 3;

bool MessageHolds(const std::u16string& text, const char16_t* part) {
    return text.find(part) != std::u16string::npos;
}

}  // namespace

// Defined here so that the header can do with a forward declaration of wxWindow. The weak
// reference turns null by itself when the window is destroyed.
struct QuarloProgressImpl::FocusRef {
    wxWeakRef<wxWindow> window;
};

// The focus is read before the box is made, so the box can't be the window that is remembered. A
// null caption gives an empty base for later captions.
QuarloProgressImpl::QuarloProgressImpl(KxOpProgress* owner, const char16_t* caption, const char16_t* text)
    : m_owner(owner), m_captionBase(caption ? caption : u""), m_focus(new FocusRef) {
    m_focus->window = wxWindow::FindFocus();
    m_box.reset(new CThreadedCancelMessageBox(caption, text, kRangeMaximum));
}

// Defaulted here because the unique_ptr members need the complete types of the box and of FocusRef
// to delete them.
QuarloProgressImpl::~QuarloProgressImpl() = default;

void QuarloProgressImpl::DeleteBox() {
    m_box.reset();
}

wxWindow* QuarloProgressImpl::GetFocusWindow() const {
    return m_focus->window.get();
}

bool QuarloProgressImpl::UpdateCaption(double overall) {
    if (!m_box) return false;
    // Going through an integer cuts to tenths: 0.4259 becomes 425 and then 42.5. The saturating
    // conversion keeps huge and infinite values within int32 for the clamp below.
    float percentage = float(KxLRealToInt32Saturated(overall * 1000.0)) / 10.0f;
    if (!(percentage >= 0.0f)) percentage = 0.0f;
    if (percentage > 100.0f) percentage = 100.0f;
    // Exact comparison works because equal tenths come from the same division. The initial -1
    // equals no clamped value, so the first call sets the caption even at 0.
    if (percentage == m_lastPercentage) return false;
    KxUString number;
    number.FormatFixed(double(percentage), 1, 0);
    std::u16string caption = m_captionBase;
    caption += u" (";
    caption += number.GetData() ? number.GetData() : u"";
    caption += u"%)";
    m_box->SetCaption(caption.c_str());
    m_lastPercentage = percentage;
    return true;
}

int32_t QuarloProgressImpl::Report(double overall, double step) {
    const bool changed = UpdateCaption(overall);
    const uint32_t now = KxOwGetTickCount();
    // After a report at tick 1000, ticks 1001 to 1099 are held back, while 1000 and 1100 pass. A
    // held report leaves m_lastTick alone, so a steady stream of them still gets one through after
    // 100 ms.
    if (!changed && m_lastTick < now && now < m_lastTick + kThrottleMs) return 1;
    m_lastTick = now;
    if (!m_box) return 1;
    int32_t position = KxLRealToInt32Saturated(step * double(kRangeMaximum));
    position = position < 0 ? 0 : (position > kRangeMaximum ? kRangeMaximum : position);
    if (position != m_lastBar) {
        m_box->SetPos(position);
        m_lastBar = position;
    }
    // Pumping comes before the cancel flag is read, so a Cancel handled by this pump is answered
    // by this same report.
    m_box->Pump();
    return m_box->IsCancelled() ? 0 : 1;
}

void QuarloProgressImpl::SetText(const char16_t* text) {
    if (!m_box) return;
    const char16_t* shown = text ? text : u"";
    // The flag tells an empty text from no text yet, so a first empty text still reaches the box.
    // The constructor's text is not recorded here.
    if (m_hasLastText && m_lastText == shown) return;
    m_lastText = shown;
    m_hasLastText = true;
    m_box->SetText(shown);
    m_box->Pump();
}

std::u16string QuarloProgressImpl::BuildMessage(const char16_t* text, const char16_t* detail,
                                                bool withDetail) {
    std::u16string out;
    size_t lineStart = 0;
    size_t lastSpace = std::u16string::npos;  // in the current line
    for (const char16_t* c = text ? text : u""; *c; ++c) {
        // A carriage return before a line feed is part of that line break.
        if (*c == u'\r' && c[1] == u'\n') continue;
        if (*c == u'\n') {
            out += u'\n';
            lineStart = out.size();
            lastSpace = std::u16string::npos;
            continue;
        }
        if (*c == u' ') lastSpace = out.size();
        out += *c;
        // The last space is overwritten by the break, so the length stays the same and nothing is
        // scanned twice. With a space at index 59, unit 61 triggers the break and the next line
        // starts at 60. A word longer than 60 units runs on until a space follows it.
        if (out.size() - lineStart > kLineUnits && lastSpace != std::u16string::npos) {
            out[lastSpace] = u'\n';
            lineStart = lastSpace + 1;
            lastSpace = std::u16string::npos;
        }
    }
    if (withDetail && detail && *detail && !MessageHolds(out, detail)) {
        out += u"\n\n";
        out += detail;
    }
    return out;
}

// The box gets the wrapped message, the log the unwrapped text. The answer is 1 whatever the code,
// so a message doesn't stop the operation.
int32_t QuarloProgressImpl::ShowMessage(int32_t /*code*/, const char16_t* text, int32_t flag) {
    const std::u16string message =
        BuildMessage(text, m_owner ? m_owner->GetLabel().GetData() : nullptr, flag != 0);
    // The log keeps the kernel's cause as the kernel gave it, also once the box is gone.
    KxUErrorPrintfW(u"%ls\n", text ? text : u"");
    KxOwMessageBoxHook(message.c_str(), kButtonsOk, kIconWarning, 0);
    return 1;
}

int32_t QuarloProgressImpl::AskPassword(int32_t flag) {
    return AskPasswordInto(nullptr, flag);
}

// The output string is left untouched.
int32_t QuarloProgressImpl::AskPasswordInto(KxUString* /*out*/, int32_t /*flag*/) {
    return 2;
}

QuarloProgress::QuarloProgress(KxOpKernel* kernel) : KxOpKernelProgress(kernel) {}

QuarloProgress::~QuarloProgress() = default;

QuarloProgressImpl* QuarloProgress::Begin(const char16_t* caption, const char16_t* text) {
    KxOpBusyHookBegin();
    KxOpNotifyHookBegin(nullptr, nullptr, nullptr);
    m_begun = true;
    m_impl.reset(new QuarloProgressImpl(this, caption, text));
    KxOpSimpleProgress::Begin(text);
    return m_impl.get();
}

// The implementation outlives its box, so later reports still find it and go on. The hooks end in
// the reverse of the order in Begin, and m_begun keeps a second call from ending them again.
void QuarloProgress::Finish() {
    if (m_impl) {
        m_impl->DeleteBox();
        KxOpKernel* kernel = GetKernel();
        // The busy depth keeps the viewer from taking the focus change as navigation input.
        if (kernel) kernel->RaiseBusyDepth();
        // The box is already gone here, and the window may be too, in which case the focus stays
        // where it is.
        if (wxWindow* focus = m_impl->GetFocusWindow()) focus->SetFocus();
        if (kernel) kernel->LowerBusyDepth();
    }
    if (!m_begun) return;
    m_begun = false;
    KxOpNotifyHookEnd(nullptr, nullptr, nullptr);
    KxOpBusyHookEnd();
}

bool QuarloProgress::OnProgress(double position, double fraction) {
    return m_impl ? m_impl->Report(position, fraction) != 0 : true;
}

void QuarloProgress::OnText(const char16_t* text) {
    if (m_impl) m_impl->SetText(text);
}

bool QuarloProgress::OnError(int32_t code, const char16_t* text, int32_t flag) {
    return m_impl ? m_impl->ShowMessage(code, text, flag) != 0 : true;
}

int32_t QuarloProgress::AskPassword(bool retry) {
    return m_impl ? m_impl->AskPassword(retry ? 1 : 0) : 2;
}

int32_t QuarloProgress::AskPassword(bool retry, KxUString* out) {
    return m_impl ? m_impl->AskPasswordInto(out, retry ? 1 : 0) : 2;
}
