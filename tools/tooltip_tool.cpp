// The tooltip tool: smart tags of the object under the pointer.
#include "tools/tooltip_tool.h"

#include "kernel/global_props.h"
#include "kernel/kernel_tool.h"
#include "kernel/kernel_tool_viewer.h"
#include "runtime/component.h"
#include "runtime/string.h"
#include "scene/core_shape.h"
#include "selection/select_tool.h"

namespace {

// Turns a tooltip request into a pick at the pixel and then into text, either the host's own or
// the smart tags of the resolved link. The tool puts itself in its kernel's first handler vector
// and takes itself out when destroyed, so the kernel must outlive it.
KxUComponent g_tooltip_tool_component;

constexpr double kPickAperture = 1.0;
constexpr uint32_t kPickFlags = 0;
constexpr uint32_t kPickNearest = 16;

}  // namespace

void KxOpTooltipTool::Init() {
    if (!KxUComponent::Init(&g_tooltip_tool_component, "KxOpTooltipTool")) return;
    KxOpInputHandler::Init();
    KxOpGlobalProps::Initialise();
}

void KxOpTooltipTool::Term() {
    if (!KxUComponent::Term(&g_tooltip_tool_component)) return;
    // The reverse of the order in Init.
    KxOpGlobalProps::Terminate();
    KxOpInputHandler::Term();
}

int32_t KxOpTooltipTool::IsInitialised() {
    return g_tooltip_tool_component.initCount;
}

KxOpTooltipTool::KxOpTooltipTool(KxOpKernelTool* kernel) : m_kernel(kernel) {
    if (m_kernel) m_kernel->GetFirstHandlers()->PushBack(this);
}

KxOpTooltipTool::~KxOpTooltipTool() {
    if (m_kernel) m_kernel->GetFirstHandlers()->Remove(this);
}

void KxOpTooltipTool::SetEnabled(bool on) {
    KxOpGlobalProps::SetSmartTagsEnabled(on);
}

void* KxOpTooltipTool::GetTooltip(KxOpKernelToolViewer* viewer, int32_t x, int32_t y, KxUString* out) {
    // This test comes before SetEmpty, so with smart tags off the caller's text keeps what it
    // held.
    if (!KxOpGlobalProps::GetSmartTagsEnabled()) return nullptr;
    out->SetEmpty();
    KxOcShape* picked =
        viewer->PickAtPixel(double(x), double(y), kPickAperture, false, nullptr, kPickFlags, kPickNearest);
    if (!picked) return nullptr;
    // Zero means the host gave no text. Any other result keeps what it wrote to out and skips the
    // smart tags.
    if (m_kernel && m_kernel->GetTooltipText(picked, out) == 0) {
        auto* shape = dynamic_cast<KxOaCoreShape*>(picked);
        KxOaInstanceLink* resolved = KxOpSelectTool::ResolveLink(m_kernel, shape ? shape->link : nullptr,
                                                                 KxOpGlobalProps::GetPickResolution());
        m_kernel->GetSmartTagText(resolved, u"\r\n", out);
    }
    // Made from a KxOcShape pointer, so a caller must cast it back to that type first.
    return picked;
}
