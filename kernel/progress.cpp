// Nested progress steps over one overall position. Each step takes its fraction of what is left of
// its parent from the current position, so steps that follow each other share out the remainder;
// ending a step with success re-bases the parent so that the parent's own fraction still maps onto
// the position reached.
#include "kernel/progress.h"

#include "runtime/page_out.h"
#include "runtime/resource.h"
#include "runtime/timer.h"

void KxOpProgress::BeginStep(double fraction, const KxUString& text) {
    BeginStep(fraction, text.GetData());
}

void KxOpProgress::BeginStep(double fraction, const KxUWcsHolder& text) {
    BeginStep(fraction, text.Get());
}

void KxOpProgress::GetPasswordMissingText(KxUString* out) {
    KxUResource::LookUpString("kxodp_password_required_and_no_impl", out);
}

int32_t KxOpProgress::RequestPassword(const KxOaExPublishAttribute*, KxUString* out) {
    if (!out) return 0;
    KxUString text;
    GetPasswordMissingText(&text);
    ReportError(ePasswordNotImplemented, text.GetData(), 1);
    return 2;
}

void KxOpProgress::SetError(int32_t code, const char16_t* text) {
    m_errorCode = code;
    m_errorText.Assign(text);
}

KxOpSimpleProgress::~KxOpSimpleProgress() {
    FreeSteps();
}

void KxOpSimpleProgress::FreeSteps() {
    // The walk goes from the innermost step up to the root. The parent is read before its child is
    // deleted, and m_step ends null, so a second call does nothing.
    while (KxOpProgressRange* step = m_step) {
        m_step = step->parent;
        delete step;
    }
}

void KxOpSimpleProgress::Report(double fraction) {
    // The hook comes first in the condition, so it sees the position even when memory is
    // exhausted. The flag is overwritten, not merged, which is why SetFraction, BeginStep and
    // EndStep return before this call once cancelled.
    m_cancelled = (!OnProgress(m_position, fraction) || KxUPageOut::IsOutOfMemory()) ? 1 : 0;
}

void KxOpSimpleProgress::Begin(const char16_t* text) {
    m_label.Assign(nullptr);
    if (m_step) {
        BeginStep(0.5, text);
        return;
    }
    OnBegin(text);
    KxUTime::Now(&m_startTime);
    m_position = 0.0;
    m_step = new KxOpProgressRange{nullptr, {}, 0.0, 1.0, 0.0};
    m_step->text.Assign(text);
    OnText(text);
    Report(0.0);
}

double KxOpSimpleProgress::End() {
    // An idle progress has no start to measure from.
    if (!m_step) return 0.0;
    if (m_step->parent) {
        EndStep(1);
        return 0.0;
    }
    // The steps are freed only after the hook, so GetText still answers inside OnEnd; the time the
    // hook takes counts as elapsed.
    OnEnd();
    int64_t now = 0;
    KxUTime::Now(&now);
    FreeSteps();
    return KxUTime::SecondsBetween(now, m_startTime);
}

void KxOpSimpleProgress::BeginStep(double fraction, const char16_t* text) {
    // Steps opened before Begin hang off an implicit root, so the arithmetic always has a parent.
    if (!m_step) m_step = new KxOpProgressRange{nullptr, {}, 0.0, 1.0, 0.0};
    KxOpProgressRange* parent = m_step;
    // With the parent at [0, 1] and the position at 0.5, a fraction of 0.5 gives a step that
    // starts at 0.5 and is 0.25 long.
    const double remaining = parent->start + parent->length - m_position;
    KxOpProgressRange* step = new KxOpProgressRange{parent, {}, m_position, fraction * remaining, 0.0};
    step->text.Assign(text ? text : parent->text.GetData());
    m_step = step;
    // The step is already linked at this point, so a caller's EndStep stays paired with its
    // BeginStep after a cancellation.
    if (m_cancelled) return;
    OnText(step->text.GetData());
    Report(0.0);
}

bool KxOpSimpleProgress::SetFraction(double fraction, int32_t arg) {
    if (m_cancelled) return false;
    // Written as a negation so that NaN becomes 0 too.
    if (!(fraction >= 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    if (m_step) {
        m_position = fraction * m_step->length + m_step->start;
        m_step->fraction = fraction;
    } else {
        m_position = fraction;
    }
    Report(double(arg));
    return !m_cancelled;
}

void KxOpSimpleProgress::EndStep(int32_t success) {
    KxOpProgressRange* step = m_step;
    // Closing the root is left to End.
    if (!step || !step->parent) return;
    m_position = success ? step->start + step->length : step->start;
    KxOpProgressRange* parent = step->parent;
    m_step = parent;
    delete step;
    if (m_cancelled) return;
    if (success) {
        const double b = parent->fraction;
        const double s = parent->start;
        const double e = parent->start + parent->length;
        if (b < 1.0) {
            // Solves start + b * (e - start) = m_position for start. With b = 0.5, e = 1 and a
            // position of 0.75 the new start is (0.75 - 0.5) / 0.5 = 0.5, and half of [0.5, 1] is
            // again 0.75.
            const double start = (m_position - b * e) / (1.0 - b);
            // A start below the old one would widen the parent and a start at its end would leave
            // it no length, so in both cases the range is kept.
            if (start > s && start < e) {
                parent->start = start;
                parent->length = e - start;
            }
        }
    }
    OnText(parent->text.GetData());
    Report(parent->fraction);
}

bool KxOpSimpleProgress::ReportError(int32_t code, const char16_t* text, int32_t flag) {
    if (!OnError(code, text, flag)) m_cancelled = 1;
    return !m_cancelled;
}

int32_t KxOpSimpleProgress::RequestPassword(const KxOaExPublishAttribute*, KxUString* out) {
    if (!out) return 0;
    KxUString text;
    GetPasswordMissingText(&text);
    // The hook is called directly with code 0 and the progress is cancelled whatever it answers;
    // the base version leaves that decision to ReportError.
    OnError(0, text.GetData(), 1);
    m_cancelled = 1;
    return 2;
}

void KxOpSimpleProgress::GetText(KxUString* out) const {
    out->Assign(m_step ? m_step->text.GetData() : nullptr);
}

// Only the recorded error goes; a cancellation stays in force.
void KxOpSimpleProgress::ResetError() {
    m_errorCode = 0;
    m_errorText.Assign(nullptr);
}
