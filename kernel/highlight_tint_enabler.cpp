/*
 * Reads the sibling option down to its internal name and reports disabled at the first step that
 * fails: no set, no option, no value, no name.
 */
#include "kernel/highlight_tint_enabler.h"

#include <cstring>

#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_set.h"

bool KxOpHighlightTintEnabler::IsDisabled(KxUOptionSet* set, int32_t, void*) {
    const int32_t method = set ? set->FindWord("method", 6) : -1;
    if (method < 0) return true;
    KxUData value;
    if (set->GetValue(method, &value)) return true;
    const KxUName* name = value.GetName();
    const char* text = name ? name->GetInternalName() : nullptr;
    return !text || std::strcmp(text, "GUI_HighlightMethod:2") != 0;
}
