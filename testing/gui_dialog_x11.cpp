// GTK's view of the dialogs: native message dialogs have no wx window to drive, so buttons are
// found and pressed as GTK widgets, which wx dialogs are too.
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "testing/gui_dialog.h"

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

class KxTestOnNextModal::Timer : public wxTimer {
public:
    explicit Timer(KxTestOnNextModal* owner) : m_owner(owner) {}
    void Notify() override { m_owner->Poll(); }

private:
    KxTestOnNextModal* m_owner;
};

KxTestOnNextModal::KxTestOnNextModal(std::function<void(const KxTestDialog&)> action, int32_t timeoutMs)
    : m_action(std::move(action)),
      m_timer(std::make_unique<Timer>(this)),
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

bool KxTestAnyWindowShown() {
    bool shown = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        if (gtk_widget_get_mapped(GTK_WIDGET(w->data))) shown = true;
    }
    g_list_free(windows);
    return shown;
}
