#include "tools/zone_tool.h"

#include "kernel/kernel_tool.h"

KxOpZoneTool::KxOpZoneTool(KxOpKernelTool* kernel) : m_kernel(kernel) {
    m_kernel->GetSecondHandlers()->PushBack(this);
    m_kernel->GetRenderHandlers()->Add(this);
}

KxOpZoneTool::~KxOpZoneTool() {
    m_kernel->GetRenderHandlers()->Remove(this);
    m_kernel->GetSecondHandlers()->Remove(this);
}
