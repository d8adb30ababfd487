#pragma once
#include <cstdint>
#include <string>

class CThreadedCancelDialog;
class wxDialog;

// The cancel box of a long operation: the record the dialog shows (caption, text, bar) and the
// user's answer. GTK lets only the main thread touch windows, so there is no second thread: the
// operation's own reports make the dialog once the delay has passed and then let it take its
// events, while every other window refuses input as a busy thread would.
class CThreadedCancelMessageBox {
public:
    CThreadedCancelMessageBox(const char16_t* caption, const char16_t* text, int32_t rangeMaximum);
    ~CThreadedCancelMessageBox();  // destroys the dialog at once
    CThreadedCancelMessageBox(const CThreadedCancelMessageBox&) = delete;
    CThreadedCancelMessageBox& operator=(const CThreadedCancelMessageBox&) = delete;

    // Answers the previous position.
    int32_t SetPos(int32_t position);
    void SetText(const char16_t* text);
    void SetCaption(const char16_t* caption);
    // A report or text change of the operation: makes the dialog when it is due and lets a shown
    // dialog take its events.
    void Pump();

    // The dialog's Cancel (and Esc); its close box also marks the box closed.
    void SetCancelled() { m_cancelled = true; }
    void SetClosed() { m_closed = true; }
    bool IsCancelled() const { return m_cancelled; }
    bool IsClosed() const { return m_closed; }

    wxDialog* GetDialog() const;  // null until the dialog is made
    const std::u16string& GetCaption() const { return m_caption; }
    const std::u16string& GetText() const { return m_text; }
    int32_t GetRangeMinimum() const { return m_rangeMinimum; }
    int32_t GetRangeMaximum() const { return m_rangeMaximum; }
    int32_t GetStep() const { return m_step; }
    int32_t GetPosition() const { return m_position; }
    bool IsOnTop() const { return m_onTop; }

private:
    void CreateDialog();

    bool m_active = true;
    uint32_t m_delaySeconds = 1;
    bool m_closed = false;
    std::u16string m_caption;
    std::u16string m_text;
    bool m_onTop = true;
    int32_t m_rangeMinimum = 0;
    int32_t m_rangeMaximum;
    int32_t m_step = 10;
    int32_t m_position = 0;
    bool m_cancelled = false;
    uint32_t m_createdTick;
    CThreadedCancelDialog* m_dialog = nullptr;
};
