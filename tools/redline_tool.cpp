// The redline tool's registration with its document and its options.
#include "tools/redline_tool.h"

#include "kernel/global_props.h"
#include "kernel/kernel_tool.h"
#include "runtime/component.h"
#include "tools/render_handler_list.h"

namespace {

KxUComponent g_redline_tool_component;

}  // namespace

void KxOpRedlineTool::Init() {
    // A false result returns before the three components below are started; Term has the same
    // guard, so their starts and ends stay paired.
    if (!KxUComponent::Init(&g_redline_tool_component, "KxOpRedlineTool")) return;
    KxOpInputHandler::Init();
    KxOpRenderHandler::Init();
    KxOpGlobalProps::Initialise();
}

void KxOpRedlineTool::Term() {
    if (!KxUComponent::Term(&g_redline_tool_component)) return;
    KxOpGlobalProps::Terminate();
    KxOpRenderHandler::Term();
    KxOpInputHandler::Term();
}

int32_t KxOpRedlineTool::IsInitialised() {
    return g_redline_tool_component.initCount;
}

KxLVec3f KxOpRedlineTool::GetColour() {
    return KxOpGlobalProps::GetRedlineColour();
}

void KxOpRedlineTool::SetColour(double red, double green, double blue) {
    KxOpGlobalProps::SetRedlineColour({red, green, blue});
}

int32_t KxOpRedlineTool::GetLineWidth() {
    return KxOpGlobalProps::GetRedlineLineWidth();
}

// Passes on whether the options accepted the width.
bool KxOpRedlineTool::SetLineWidth(int32_t width) {
    return KxOpGlobalProps::SetRedlineLineWidth(width);
}

// A null kernel is allowed: the tool then joins no list. Otherwise both lists hold this object's
// address, so the kernel has to outlive the tool.
KxOpRedlineTool::KxOpRedlineTool(KxOpKernelTool* kernel) : m_kernel(kernel) {
    if (!m_kernel) return;
    m_kernel->GetFirstHandlers()->PushBack(this);
    m_kernel->GetRenderHandlers()->Add(this);
}

// Both entries must go before the object does, or the next click or frame would call a destroyed
// handler.
KxOpRedlineTool::~KxOpRedlineTool() {
    if (!m_kernel) return;
    m_kernel->GetFirstHandlers()->Remove(this);
    m_kernel->GetRenderHandlers()->Remove(this);
}
