#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "kernel/kernel_progress.h"

class CThreadedCancelMessageBox;
class KxOpKernel;
class KxOpProgress;
class wxWindow;

// What the program shows of one long operation: the percentage in the cancel box's caption (at
// most one bar update per 100 ms unless the caption changes), the step's bar, the text, and the
// user's Cancel. Messages go to a warning box and the log. No password is asked while loading.
class QuarloProgressImpl {
public:
    // Remembers the focus window, then makes the cancel box. The owner's label is the detail that
    // a message can carry.
    QuarloProgressImpl(KxOpProgress* owner, const char16_t* caption, const char16_t* text);
    virtual ~QuarloProgressImpl();
    QuarloProgressImpl(const QuarloProgressImpl&) = delete;
    QuarloProgressImpl& operator=(const QuarloProgressImpl&) = delete;

    // Non-zero to go on.
    virtual int32_t Report(double overall, double step);
    virtual void SetText(const char16_t* text);
    virtual int32_t ShowMessage(int32_t code, const char16_t* text, int32_t flag);
    virtual int32_t AskPassword(int32_t flag);
    virtual int32_t AskPasswordInto(KxUString* out, int32_t flag);  // 2: no password given

    // The text a message box shows: line breaks kept, lines broken at their last space once longer
    // than 60 units, the detail after an empty line when asked for and not in the text yet.
    static std::u16string BuildMessage(const char16_t* text, const char16_t* detail, bool withDetail);

    void DeleteBox();
    CThreadedCancelMessageBox* GetBox() const { return m_box.get(); }
    wxWindow* GetFocusWindow() const;  // null once that window is destroyed
    const std::u16string& GetCaptionBase() const { return m_captionBase; }

private:
    // True when the percentage, and so the caption, changed.
    bool UpdateCaption(double overall);

    KxOpProgress* m_owner;
    std::unique_ptr<CThreadedCancelMessageBox> m_box;
    std::u16string m_captionBase;
    struct FocusRef;
    std::unique_ptr<FocusRef> m_focus;
    std::u16string m_lastText;
    bool m_hasLastText = false;
    float m_lastPercentage = -1.0f;
    int32_t m_lastBar = -1;
    uint32_t m_lastTick = 0;
};

// The program's progress of a document's kernel: it passes reports, texts, messages and password
// requests to its QuarloProgressImpl, and brackets the operation with the engine's busy and notify
// hooks. Without an implementation it goes on, shows nothing and gives no password.
class QuarloProgress : public KxOpKernelProgress {
public:
    explicit QuarloProgress(KxOpKernel* kernel);
    ~QuarloProgress() override;  // deletes the implementation and a box left

    QuarloProgressImpl* Begin(const char16_t* caption, const char16_t* text);
    // Deletes the box, gives the focus back where it was, ends the hooks.
    void Finish();
    QuarloProgressImpl* GetImpl() const { return m_impl.get(); }

    bool OnProgress(double position, double fraction) override;
    void OnText(const char16_t* text) override;
    // A message no longer cancels: the operation's own result decides its success.
    bool OnError(int32_t code, const char16_t* text, int32_t flag) override;
    int32_t AskPassword(bool retry) override;
    int32_t AskPassword(bool retry, KxUString* out) override;

private:
    std::unique_ptr<QuarloProgressImpl> m_impl;
    bool m_begun = false;
};
