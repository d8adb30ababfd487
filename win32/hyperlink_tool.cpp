/*
 * Ties two other components to the tool's own: they start only when its Init returns true and
 * stop, in reverse order, only when its Term does, which keeps the calls paired.
 */
#include "win32/hyperlink_tool.h"

#include "runtime/component.h"
#include "runtime/option_set.h"
#include "win32/basic_string_convert.h"

namespace {

KxUComponent g_win32_hyperlink_tool_component;

}  // namespace

void KxOmWin32HyperlinkTool::Init() {
    if (!KxUComponent::Init(&g_win32_hyperlink_tool_component, "KxOmWin32HyperlinkTool")) return;
    KxOmWin32BasicString::Init();
    KxUOption::Init();
}

void KxOmWin32HyperlinkTool::Term() {
    if (!KxUComponent::Term(&g_win32_hyperlink_tool_component)) return;
    KxUOption::Term();
    KxOmWin32BasicString::Term();
}

int32_t KxOmWin32HyperlinkTool::IsInitialised() {
    return g_win32_hyperlink_tool_component.initCount;
}
