#pragma once
#include <vector>

#include <wx/modalhook.h>

class wxDialog;

// The modal dialogs open at this moment, the toolkit's own and the native message boxes alike, as
// the toolkit announces them while it lives.
class QuarloOpenModals : public wxModalDialogHook {
public:
    QuarloOpenModals() { Register(); }
    ~QuarloOpenModals() override { Unregister(); }
    QuarloOpenModals(const QuarloOpenModals&) = delete;
    QuarloOpenModals& operator=(const QuarloOpenModals&) = delete;

    bool Empty() const { return m_open.empty(); }
    // Ends each open dialog as its close box would: it returns wxID_CANCEL to its caller.
    void CancelAll() const;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::vector<wxDialog*> m_open;
};
