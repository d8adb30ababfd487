/*
 * Turns notices from the document into a dirty mark and a redraw of its views, and holds both back
 * while an edit is open. The constructor enters the tool in two of its kernel's handler lists and
 * the destructor takes it out, so the kernel must outlive the tool. The notice methods all end in
 * OnChanged, which relies on the edit count that NotifyObject keeps.
 */
#include "tools/hyperlink_tool.h"

#include "kernel/global_props.h"
#include "kernel/kernel_tool.h"
#include "runtime/component.h"
#include "tools/render_handler_list.h"

namespace {

KxUComponent g_hyperlink_tool_component;

constexpr int32_t kRedrawChanged = 2;

}  // namespace

void KxOpHyperlinkTool::Init() {
    if (!KxUComponent::Init(&g_hyperlink_tool_component, "KxOpHyperlinkTool")) return;
    KxOpInputHandler::Init();
    KxOpRenderHandler::Init();
}

void KxOpHyperlinkTool::Term() {
    if (!KxUComponent::Term(&g_hyperlink_tool_component)) return;
    KxOpRenderHandler::Term();
    KxOpInputHandler::Term();
}

int32_t KxOpHyperlinkTool::IsInitialised() {
    return g_hyperlink_tool_component.initCount;
}

KxOpHyperlinkTool::KxOpHyperlinkTool(KxOpKernelTool* kernel)
    : KxOpStateWatcher(KxOpStateWatcherDetached{}), m_kernel(kernel) {
    m_kernel->GetFirstHandlers()->PushBack(this);
    m_kernel->GetRenderHandlers()->Add(this);
}

KxOpHyperlinkTool::~KxOpHyperlinkTool() {
    // The watch ends first, so no notice reaches a tool that is already being taken apart.
    Detach();
    m_kernel->GetRenderHandlers()->Remove(this);
    m_kernel->GetFirstHandlers()->Remove(this);
}

void KxOpHyperlinkTool::Invalidate(bool force) {
    m_dirty = 1;
    // The mark is set even when no redraw follows, so the icons are known to be stale once the
    // option is on again.
    if (!force && !KxOpGlobalProps::GetHyperlinksEnabled()) return;
    m_kernel->RedrawViewers(false, kRedrawChanged);
}

void KxOpHyperlinkTool::SetEnabled(KxOpHyperlinkTool* tool, bool enabled) {
    KxOpGlobalProps::SetHyperlinksEnabled(enabled);
    if (!tool) return;
    tool->m_dirty = 1;
    tool->m_kernel->RedrawViewers(false, kRedrawChanged);
}

void KxOpHyperlinkTool::OnChanged() {
    if (m_editCount != 0) return;
    m_dirty = 1;
    if (KxOpGlobalProps::GetHyperlinksEnabled()) m_kernel->RedrawViewers(false, kRedrawChanged);
}

void KxOpHyperlinkTool::Notify(uint32_t, int32_t) {
    OnChanged();
}

void KxOpHyperlinkTool::NotifyElementClass(KxOpElementClass*, uint32_t, int32_t) {
    OnChanged();
}

void KxOpHyperlinkTool::NotifyObject(void* object, int32_t) {
    // Counting comes before OnChanged: a begin is already inside the edit and stays silent, while
    // the outermost end brings the count from 1 to 0 and its own notice then redraws. An end
    // without a begin leaves the count at 0.
    if (object == m_kernel->GetBeginEditEvent()) {
        ++m_editCount;
    } else if (object == m_kernel->GetEndEditEvent() && m_editCount > 0) {
        --m_editCount;
    }
    if (object == m_kernel->GetLoadFileEvent() || object == m_kernel->GetAppendFileEvent())
        KxOpGlobalProps::ResetCategoriesRefresh();
    OnChanged();
}
