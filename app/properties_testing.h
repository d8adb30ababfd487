#pragma once
// What the tests of the properties and viewpoints panes look up in the sample plant and in the
// properties pane's grid.
#include <wx/propgrid/propgrid.h>

#include <cstring>
#include <string>

#include "kernel/state.h"
#include "runtime/string.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/property.h"
#include "selection/property_node.h"
#include "selection/property_profile.h"
#include "win32/wx_text.h"

namespace properties_testing {

inline std::string Utf8(const char16_t* text) {
    return KxOwToWx(text ? text : u"").utf8_string();
}

// The first link at or below link (and its later siblings) whose node has the name.
inline KxOaInstanceLink* Find(KxOaInstanceLink* link, const char16_t* name) {
    for (; link; link = link->nextSibling) {
        const char16_t* own = link->node ? link->node->UserName().GetData() : nullptr;
        if (own && std::u16string(own) == name) return link;
        if (KxOaInstanceLink* below = Find(link->firstChild, name)) return below;
    }
    return nullptr;
}

// The grid's row that shows the path's property of that internal name; null when none does.
inline wxPGProperty* RowOf(wxPropertyGrid* grid, KxOpState* state, KxOaInstanceLink* path,
                           const char* internalName) {
    KxOpPropertyNode node(state, nullptr, 0);
    node.SetItem(path, KxOpProfileProps::GetProfileMask());
    for (int32_t i = 0; i < node.GetCategoryCount(); ++i) {
        KxOaPropertyVector rows;
        if (node.IsCategoryHidden(i) || !node.GetCategoryProperties(i, &rows, true)) continue;
        for (int32_t j = 0; j < rows.GetLength(); ++j)
            if (std::strcmp(rows.GetAt(j)->GetInternalName(), internalName) == 0)
                return grid->GetPropertyByName(wxString::Format("c%dr%d", int(i), int(j)));
    }
    return nullptr;
}

}  // namespace properties_testing
