// A target's drag as GTK's drag context describes it: the actions the source allows and the
// targets (formats) it offers.
#include <gtk/gtk.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>

#include "win32/drag_source.h"

uint32_t KxOmWin32DragAllowedEffects(const wxDropTarget& target) {
    if (!target.m_dragContext) return eKxOmEffectNone;
    const GdkDragAction actions = gdk_drag_context_get_actions(target.m_dragContext);
    uint32_t effects = eKxOmEffectNone;
    if (actions & GDK_ACTION_COPY) effects |= eKxOmEffectCopy;
    if (actions & GDK_ACTION_MOVE) effects |= eKxOmEffectMove;
    if (actions & GDK_ACTION_LINK) effects |= eKxOmEffectLink;
    return effects;
}

bool KxOmWin32DragOffers(const wxDropTarget& target, const wxDataFormat& format) {
    if (!target.m_dragContext) return false;
    const GdkAtom wanted = format.GetFormatId();
    for (GList* item = gdk_drag_context_list_targets(target.m_dragContext); item; item = item->next)
        if (GDK_POINTER_TO_ATOM(item->data) == wanted) return true;
    return false;
}
