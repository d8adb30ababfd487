/*
 * Holds one shared wx data format, made by the Init call that starts the component and freed by
 * the Term call that ends it.
 */
#include "win32/drag_drop_data.h"

#include <wx/dataobj.h>

#include <memory>

#include "runtime/component.h"

namespace {

KxUComponent g_drag_drop_data_component;
std::unique_ptr<wxDataFormat> g_format;

}  // namespace

void KxOmWin32DragDropData::Init() {
    if (!KxUComponent::Init(&g_drag_drop_data_component, "KxOmWin32DragDropData")) return;
    g_format = std::make_unique<wxDataFormat>(wxString("Quarlo.BuiltInData.1"));
}

void KxOmWin32DragDropData::Term() {
    if (!KxUComponent::Term(&g_drag_drop_data_component)) return;
    // Pointers handed out by GetFormat become invalid here.
    g_format.reset();
}

int32_t KxOmWin32DragDropData::IsInitialised() {
    return g_drag_drop_data_component.initCount;
}

const wxDataFormat* KxOmWin32DragDropData::GetFormat() {
    return g_format.get();
}
