// GTK's view of the dialogs: native message dialogs have no wx window to drive, so buttons are
// found and pressed as GTK widgets, which wx dialogs are too.
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include "testing/gui_dialog.h"
#include "testing/gui_step_timer.h"

namespace {

constexpr int32_t kPollMs = 20;

// A button's label as a test names it: lower case, without mnemonic marks, and a GTK stock id
// ("gtk-ok") as its word.
std::string Normalised(const char* label) {
    std::string text = label ? label : "";
    if (text.rfind("gtk-", 0) == 0) text.erase(0, 4);
    std::string out;
    for (char c : text) {
        if (c == '_' || c == '&') continue;
        out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

void CollectButtons(GtkWidget* widget, std::vector<GtkButton*>* out) {
    if (GTK_IS_BUTTON(widget) && gtk_widget_get_visible(widget)) out->push_back(GTK_BUTTON(widget));
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c; c = c->next) CollectButtons(GTK_WIDGET(c->data), out);
        g_list_free(children);
    }
}

std::vector<GtkButton*> Buttons(void* window) {
    std::vector<GtkButton*> out;
    CollectButtons(GTK_WIDGET(window), &out);
    return out;
}

// The visible modal top-level window shown last.
GtkWindow* FindModal() {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (gtk_window_get_modal(window) && gtk_widget_get_mapped(GTK_WIDGET(window))) found = window;
    }
    g_list_free(windows);
    return found;
}

// A popup window is up: an entry's completion list shows as one.
bool PopupShown() {
    bool shown = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP &&
            gtk_widget_get_mapped(GTK_WIDGET(window)))
            shown = true;
    }
    g_list_free(windows);
    return shown;
}

}  // namespace

std::string KxTestDialog::Title() const {
    const char* title = gtk_window_get_title(GTK_WINDOW(m_window));
    return title ? title : "";
}

std::vector<std::string> KxTestDialog::ButtonLabels() const {
    std::vector<std::string> labels;
    for (GtkButton* button : Buttons(m_window)) labels.push_back(Normalised(gtk_button_get_label(button)));
    return labels;
}

bool KxTestDialog::Click(const std::string& label) const {
    for (GtkButton* button : Buttons(m_window)) {
        if (Normalised(gtk_button_get_label(button)) == label) {
            gtk_button_clicked(button);
            return true;
        }
    }
    return false;
}

void KxTestDialog::Close() const {
    gtk_window_close(GTK_WINDOW(m_window));
}

int32_t KxTestDialog::MessageType() const {
    if (!GTK_IS_MESSAGE_DIALOG(m_window)) return -1;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(G_OBJECT(m_window), "message-type", &type, nullptr);
    return int32_t(type);
}

std::string KxTestDialog::Text() const {
    if (!GTK_IS_MESSAGE_DIALOG(m_window)) return "";
    gchar* text = nullptr;
    g_object_get(G_OBJECT(m_window), "text", &text, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

wxDialog* KxTestDialog::GetWxDialog() const {
    for (wxWindow* window : wxTopLevelWindows) {
        if (window->GetHandle() == m_window) return wxDynamicCast(window, wxDialog);
    }
    return nullptr;
}

bool KxTestDialog::TakesKeys() const {
    return gtk_window_has_toplevel_focus(GTK_WINDOW(m_window)) && gtk_window_is_active(GTK_WINDOW(m_window));
}

bool KxTestDialog::FocusedEntryText(std::string* text) const {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(m_window));
    if (!focus || !GTK_IS_ENTRY(focus) || !gtk_widget_has_focus(focus)) return false;
    *text = gtk_entry_get_text(GTK_ENTRY(focus));
    return true;
}

bool KxTestDialog::DefaultTakesReturn() const {
    GtkWidget* button = gtk_window_get_default_widget(GTK_WINDOW(m_window));
    return !button || gtk_widget_is_sensitive(button);
}

bool KxTestDialog::IsShown() const {
    return gtk_widget_get_mapped(GTK_WIDGET(m_window));
}

// Without a window manager nothing gives a new dialog the keyboard focus: the test gives it, as a
// window manager would.
bool KxTestDialog::PressKeyToClose(int keyCode) const {
    gtk_window_present(GTK_WINDOW(m_window));
    if (!KxTestWaitFor("the dialog to take keys", [this] { return TakesKeys(); })) return false;
    wxUIActionSimulator().Char(keyCode);
    return KxTestWaitFor("the dialog to close on its key", [this] { return !IsShown(); });
}

bool KxTestDialog::TypeAndReturn(const std::string& text) const {
    std::string shown;
    gtk_window_present(GTK_WINDOW(m_window));
    if (!KxTestWaitFor("the dialog to take keys", [this] { return TakesKeys(); })) return false;
    wxUIActionSimulator input;
    if (FocusedEntryText(&shown)) input.Char('a', wxMOD_CONTROL);
    input.Text(text.c_str());
    // A file chooser takes a while to judge a typed name: until then its default button, the one
    // Return presses, stays insensitive and the Return is lost.
    if (!KxTestWaitFor(
            "an entry of the dialog to show the typed text, no completion up, the default button sensitive",
            [&] {
                return FocusedEntryText(&shown) && shown == text && !PopupShown() && DefaultTakesReturn();
            }))
        return false;
    input.Char(WXK_RETURN);
    return KxTestWaitFor("the dialog to take the typed text on Return and close",
                         [this] { return !IsShown(); });
}

KxTestOnNextModal::KxTestOnNextModal(std::function<void(const KxTestDialog&)> action, int32_t timeoutMs)
    : m_action(std::move(action)),
      m_timer(std::make_unique<KxTestStepTimer>([this] { Poll(); })),
      m_remainingPolls(timeoutMs / kPollMs) {
    m_timer->Start(kPollMs);
}

KxTestOnNextModal::~KxTestOnNextModal() {
    m_timer->Stop();
}

void KxTestOnNextModal::Poll() {
    if (GtkWindow* window = FindModal()) {
        m_timer->Stop();
        m_acted = true;
        m_action(KxTestDialog(window));
    } else if (--m_remainingPolls <= 0) {
        m_timer->Stop();
    }
}

// GTK keeps the windows of its drags (1 x 1 popups at (-99, -99)) mapped for the next drag: a window
// wholly off the screen counts as none.
bool KxTestAnyWindowShown() {
    bool shown = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* widget = GTK_WIDGET(w->data);
        if (!gtk_widget_get_mapped(widget)) continue;
        GdkWindow* window = gtk_widget_get_window(widget);
        int x = 0, y = 0;
        if (window) gdk_window_get_origin(window, &x, &y);
        if (x + gtk_widget_get_allocated_width(widget) <= 0 ||
            y + gtk_widget_get_allocated_height(widget) <= 0)
            continue;
        shown = true;
    }
    g_list_free(windows);
    return shown;
}
