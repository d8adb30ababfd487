#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/gui_pump.h"

class KxTestStepTimer;
class wxDialog;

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
    // True while the window holds the display's keyboard focus, so that simulated keys reach it.
    bool TakesKeys() const;
    // The text of the entry that has the window's keyboard focus (UTF-8); false when no entry has it.
    bool FocusedEntryText(std::string* text) const;
    // True while the window is mapped on the display.
    bool IsShown() const;
    // True when Return would press the dialog's default button: it has none, or a sensitive one.
    bool DefaultTakesReturn() const;
    // Presses a key that ends the dialog (Escape, Return) once the dialog takes keys; true once it has
    // closed. A step that does not come fails the test, naming what it waited for.
    bool PressKeyToClose(int keyCode) const;
    // Types text into the entry that takes it, as a user would (a file chooser's name or location
    // entry; what the entry held is replaced), and presses Return once the entry shows the text and
    // no completion is up; true once the dialog has closed. A step that does not come fails the test.
    bool TypeAndReturn(const std::string& text) const;

private:
    void* m_window;
};

// Watches for the next modal dialog from construction on: once one is shown, the action runs on it
// (inside the dialog's modal loop, as a user's input would). Stops watching when destroyed.
class KxTestOnNextModal {
public:
    explicit KxTestOnNextModal(std::function<void(const KxTestDialog&)> action,
                               int32_t timeoutMs = kKxTestWaitMs);
    ~KxTestOnNextModal();
    KxTestOnNextModal(const KxTestOnNextModal&) = delete;
    KxTestOnNextModal& operator=(const KxTestOnNextModal&) = delete;

    bool Acted() const { return m_acted; }

private:
    void Poll();

    std::function<void(const KxTestDialog&)> m_action;
    std::unique_ptr<KxTestStepTimer> m_timer;
    int32_t m_remainingPolls;
    bool m_acted = false;
};

// True while any top-level window of the process is mapped on the screen (GTK's off-screen drag
// windows do not count).
bool KxTestAnyWindowShown();
