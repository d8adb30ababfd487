/*
 * Keeps the list of open modal dialogs up to date as wxWidgets calls Enter and Exit around each
 * one, so that CancelAll can end them all from outside.
 */
#include "app/open_modals.h"

#include <gtk/gtk.h>

#include <algorithm>

#include <wx/dialog.h>

void QuarloOpenModals::CancelAll() const {
    for (wxDialog* dialog : m_open) {
        if (dialog->IsModal()) {
            dialog->EndModal(wxID_CANCEL);
            continue;
        }
        // A native message box runs GTK's own loop, which only a response ends.
        GtkWidget* widget = dialog->GetHandle();
        if (widget && GTK_IS_DIALOG(widget)) gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
    }
}

int QuarloOpenModals::Enter(wxDialog* dialog) {
    m_open.push_back(dialog);
    // wxID_NONE lets the dialog open as usual; another value would become its result without it
    // being shown.
    return wxID_NONE;
}

void QuarloOpenModals::Exit(wxDialog* dialog) {
    m_open.erase(std::remove(m_open.begin(), m_open.end(), dialog), m_open.end());
}
