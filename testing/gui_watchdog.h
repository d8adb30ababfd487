#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/modalhook.h>

#include "testing/gui_pump.h"

class KxTestStepTimer;
class wxDialog;

// How long a modal dialog of a test may stay open: past one wait inside it, so that a wait that
// fails there names its condition before the dialog is ended.
constexpr int32_t kKxTestModalMs = kKxTestWaitMs + 10000;

// Ends every modal dialog open longer than kKxTestModalMs as its Cancel would (a native GTK dialog,
// the file chooser too, by its cancel response; a wx one by EndModal(wxID_CANCEL)) and fails the
// running test, naming the dialog: one dialog that never gets its input stops neither the program
// nor the tests after it. Native dialogs such a dialog opened itself go first.
class KxTestModalWatchdog : public wxModalDialogHook {
public:
    KxTestModalWatchdog();
    ~KxTestModalWatchdog() override;
    KxTestModalWatchdog(const KxTestModalWatchdog&) = delete;
    KxTestModalWatchdog& operator=(const KxTestModalWatchdog&) = delete;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    struct Open {
        wxDialog* dialog;
        std::chrono::steady_clock::time_point since;
        bool ended;
    };
    void Check();

    std::vector<Open> m_open;
    std::unique_ptr<KxTestStepTimer> m_timer;
};
