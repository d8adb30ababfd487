// A dialog's modal loop is a GLib main loop, so the watchdog's timer fires inside it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <string>

#include "testing/gui_step_timer.h"
#include "testing/gui_watchdog.h"

namespace {

constexpr int32_t kCheckMs = 500;

bool IsWxWindow(GtkWidget* widget) {
    for (wxWindow* window : wxTopLevelWindows) {
        if (window->GetHandle() == widget) return true;
    }
    return false;
}

// The native dialogs up that no wx dialog stands for: those that GTK itself runs, such as the file
// chooser's question before it overwrites. Each answers Cancel, so that its loop ends.
void CancelNativeDialogs() {
    std::vector<GtkDialog*> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* widget = GTK_WIDGET(w->data);
        if (GTK_IS_DIALOG(widget) && gtk_window_get_modal(GTK_WINDOW(widget)) &&
            gtk_widget_get_mapped(widget) && !IsWxWindow(widget))
            found.push_back(GTK_DIALOG(widget));
    }
    g_list_free(windows);
    for (GtkDialog* dialog : found) gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
}

// A native dialog under wx (a message box, the file chooser) ends on its response, which wx turns
// into the dialog's result; a dialog of wx's own ends its modal loop.
void Cancel(wxDialog* dialog) {
    GtkWidget* widget = dialog->GetHandle();
    if (widget && GTK_IS_DIALOG(widget)) {
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
    } else if (dialog->IsModal()) {
        dialog->EndModal(wxID_CANCEL);
    }
}

std::string TitleOf(wxDialog* dialog) {
    GtkWidget* widget = dialog->GetHandle();
    const char* title = widget && GTK_IS_WINDOW(widget) ? gtk_window_get_title(GTK_WINDOW(widget)) : nullptr;
    return title ? title : dialog->GetTitle().utf8_string();
}

}  // namespace

KxTestModalWatchdog::KxTestModalWatchdog() : m_timer(std::make_unique<KxTestStepTimer>([this] { Check(); })) {
    Register();
}

KxTestModalWatchdog::~KxTestModalWatchdog() {
    Unregister();
    m_timer->Stop();
}

int KxTestModalWatchdog::Enter(wxDialog* dialog) {
    m_open.push_back({dialog, std::chrono::steady_clock::now(), false});
    if (!m_timer->IsRunning()) m_timer->Start(kCheckMs);
    return wxID_NONE;
}

void KxTestModalWatchdog::Exit(wxDialog* dialog) {
    // A dialog may be announced twice (a native one by its own class and by wxDialog); one goes.
    const auto it = std::find_if(m_open.begin(), m_open.end(),
                                 [dialog](const Open& open) { return open.dialog == dialog; });
    if (it != m_open.end()) m_open.erase(it);
    if (m_open.empty()) m_timer->Stop();
}

void KxTestModalWatchdog::Check() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<wxDialog*> overdue;
    for (Open& open : m_open) {
        if (open.ended || now - open.since <= std::chrono::milliseconds(kKxTestModalMs)) continue;
        if (std::find(overdue.begin(), overdue.end(), open.dialog) == overdue.end())
            overdue.push_back(open.dialog);
    }
    if (overdue.empty()) return;
    for (Open& open : m_open) {
        if (std::find(overdue.begin(), overdue.end(), open.dialog) != overdue.end()) open.ended = true;
    }
    CancelNativeDialogs();
    // The innermost dialog first: an outer loop ends only after the inner one.
    for (auto it = overdue.rbegin(); it != overdue.rend(); ++it) {
        ADD_FAILURE() << "the modal dialog \"" << TitleOf(*it) << "\" was still open after " << kKxTestModalMs
                      << " ms: it never got the input that ends it, and was cancelled";
        Cancel(*it);
    }
}
