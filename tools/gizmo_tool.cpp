#include "tools/gizmo_tool.h"

#include "kernel/kernel_tool.h"
#include "runtime/component.h"

namespace {

KxUComponent g_gizmo_tool_component;

}  // namespace

void KxOpGizmoTool::Init() {
    if (!KxUComponent::Init(&g_gizmo_tool_component, "KxOpGizmoTool")) return;
    KxOpInputHandler::Init();
    KxOpRenderHandler::Init();
}

void KxOpGizmoTool::Term() {
    if (!KxUComponent::Term(&g_gizmo_tool_component)) return;
    KxOpRenderHandler::Term();
    KxOpInputHandler::Term();
}

int32_t KxOpGizmoTool::IsInitialised() {
    return g_gizmo_tool_component.initCount;
}

KxOpGizmoTool::KxOpGizmoTool(KxOpKernelTool* kernel) : m_kernel(kernel) {
    m_kernel->GetFirstHandlers()->PushBack(this);
    m_kernel->GetRenderHandlers()->Add(this);
}

KxOpGizmoTool::~KxOpGizmoTool() {
    m_kernel->GetRenderHandlers()->Remove(this);
    m_kernel->GetFirstHandlers()->Remove(this);
}
