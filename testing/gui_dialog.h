#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxDialog;
class wxTimer;

// The modal dialog that is up: a wx dialog or a native GTK message dialog, seen through GTK so
// that both look the same to a test. Valid only inside the action given to KxTestOnNextModal.
class KxTestDialog {
public:
    explicit KxTestDialog(void* gtkWindow) : m_window(gtkWindow) {}

    std::string Title() const;
    // The labels of its buttons in the order GTK holds them: lower case, without mnemonic marks,
    // stock ids as their word ("ok", "cancel", "try again").
    std::vector<std::string> ButtonLabels() const;
    // Presses the button of that (lower-case) label as a click would; false when there is none.
    bool Click(const std::string& label) const;
    // The close box: the window is asked to close, as the window manager would ask it.
    void Close() const;
    // A native message dialog's GtkMessageType (0 info, 1 warning, 2 question, 3 error, 4 other);
    // -1 for any other dialog.
    int32_t MessageType() const;
    // A native message dialog's message (UTF-8); empty for any other dialog.
    std::string Text() const;
    // The wx dialog behind the window; null for a native one.
    wxDialog* GetWxDialog() const;

private:
    void* m_window;
};

// Watches for the next modal dialog from construction on: once one is shown, the action runs on it
// (inside the dialog's modal loop, as a user's input would). Stops watching when destroyed.
class KxTestOnNextModal {
public:
    explicit KxTestOnNextModal(std::function<void(const KxTestDialog&)> action, int32_t timeoutMs = 10000);
    ~KxTestOnNextModal();
    KxTestOnNextModal(const KxTestOnNextModal&) = delete;
    KxTestOnNextModal& operator=(const KxTestOnNextModal&) = delete;

    bool Acted() const { return m_acted; }

private:
    class Timer;
    void Poll();

    std::function<void(const KxTestDialog&)> m_action;
    std::unique_ptr<Timer> m_timer;
    int32_t m_remainingPolls;
    bool m_acted = false;
};

// True while any top-level window of the process is mapped on the display.
bool KxTestAnyWindowShown();
