#pragma once
#include "runtime/api.h"
#include "runtime/string.h"
#include "storage/progress.h"

class KxOaExPublishAttribute;

// The progress a long kernel operation reports into: nested steps, the item being worked on
// (label), cancellation, failed files and password requests. Update reports into the open step,
// so a reader that takes a plain KxUProgress fills the step it was given.
class KX_API KxOpProgress : public KxUProgress {
public:
    KxOpProgress() = default;
    KxOpProgress(const KxOpProgress&) = delete;
    KxOpProgress& operator=(const KxOpProgress&) = delete;
    ~KxOpProgress() override = default;

    bool Update(double fraction) override { return SetFraction(fraction, 0); }

    virtual bool SetFraction(double fraction, int32_t arg) = 0;
    virtual void Cancel() {}
    virtual void BeginStep(double fraction, const KxUString& text);
    virtual void BeginStep(double fraction, const KxUWcsHolder& text);
    virtual void BeginStep(double fraction, const char16_t* text) = 0;
    virtual void EndStep(int32_t success) = 0;
    virtual bool IsCancelled() = 0;
    // The open password of a protected document into out, or, without out, a confirmation before
    // the document is shown. The publish information is null unless the document lets the request
    // show it. 0 given (or confirmed), 1 cancelled, 2 no password is available; 0 without out.
    virtual int32_t RequestPassword(const KxOaExPublishAttribute* publishInfo, KxUString* out);
    // The password that opened the document.
    virtual void RememberPassword(const char16_t*) {}
    virtual void SetText(const char16_t* text) = 0;
    virtual bool ReportError(int32_t code, const char16_t* text, int32_t flag) = 0;
    virtual void SetError(int32_t code, const char16_t* text);

    int32_t GetErrorCode() const { return m_errorCode; }
    const char16_t* GetErrorText() const { return m_errorText.GetData(); }
    KxUString& GetLabel() { return m_label; }

    // The code a missing password implementation reports.
    enum : int32_t { ePasswordNotImplemented = 49 };

protected:
    // The translated "no password implementation" text.
    static void GetPasswordMissingText(KxUString* out);

    KxUString m_label;
    int32_t m_errorCode = 0;
    KxUString m_errorText;
};

// One step of a simple progress: [start, start + length] of the overall range, and how far into
// it the operation got.
struct KX_API KxOpProgressRange {
    KxOpProgressRange* parent;  // null for the root step
    KxUString text;
    double start;
    double length;
    double fraction;
};

// The arithmetic of nested steps over one overall position 0-1; a subclass only displays, through
// the hooks. Cancellation is sticky: once cancelled, no hook runs again and SetFraction answers
// false. The memory manager's exhausted state counts as cancellation.
class KX_API KxOpSimpleProgress : public KxOpProgress {
public:
    KxOpSimpleProgress() = default;
    ~KxOpSimpleProgress() override;

    using KxOpProgress::BeginStep;
    bool SetFraction(double fraction, int32_t arg) override;
    void BeginStep(double fraction, const char16_t* text) override;
    void EndStep(int32_t success) override;
    bool IsCancelled() override { return m_cancelled != 0; }
    void Cancel() override { m_cancelled = 1; }
    int32_t RequestPassword(const KxOaExPublishAttribute* publishInfo, KxUString* out) override;
    void SetText(const char16_t* text) override { OnText(text); }
    bool ReportError(int32_t code, const char16_t* text, int32_t flag) override;

    virtual void OnBegin(const char16_t*) {}
    virtual void OnEnd() {}
    virtual bool OnProgress(double position, double fraction) = 0;  // false cancels
    virtual void OnText(const char16_t*) {}
    virtual bool OnError(int32_t, const char16_t*, int32_t) { return false; }

    // A begin inside a running progress is a step of half of what remains.
    void Begin(const char16_t* text);
    // Elapsed seconds since Begin; 0 when this only closed an open step.
    double End();
    void GetText(KxUString* out) const;
    void ResetError();

    double GetPosition() const { return m_position; }

private:
    // Cancelled unless the hook agrees and memory is not exhausted.
    void Report(double fraction);
    void FreeSteps();

    int32_t m_cancelled = 0;
    int64_t m_startTime = 0;
    double m_position = 0.0;
    KxOpProgressRange* m_step = nullptr;
};

// A progress that shows nothing and never cancels: what a state makes when no host supplies one.
class KX_API KxOpDummyProgress : public KxOpProgress {
public:
    using KxOpProgress::BeginStep;
    bool SetFraction(double, int32_t) override { return true; }
    void BeginStep(double, const char16_t*) override {}
    void EndStep(int32_t) override {}
    bool IsCancelled() override { return false; }
    void SetText(const char16_t*) override {}
    bool ReportError(int32_t, const char16_t*, int32_t) override { return true; }
};
