#include "tools/rect_tracker_render_handler.h"

#include "kernel/kernel_tool.h"

KxOpRectTrackerRenderHandler* KxOpRectTrackerRenderHandler::Create(KxOpKernelTool* kernel) {
    return new KxOpRectTrackerRenderHandler(kernel);
}

KxOpRectTrackerRenderHandler::KxOpRectTrackerRenderHandler(KxOpKernelTool* kernel) : m_kernel(kernel) {
    m_kernel->GetRenderHandlers()->Add(this);
}

KxOpRectTrackerRenderHandler::~KxOpRectTrackerRenderHandler() {
    m_kernel->GetRenderHandlers()->Remove(this);
}
