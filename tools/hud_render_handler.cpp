#include "tools/hud_render_handler.h"

#include "kernel/global_props.h"
#include "kernel/kernel_tool.h"
#include "runtime/resource.h"

KxOpHudRenderHandler::KxOpHudRenderHandler(KxOpKernelTool* kernel) : m_kernel(kernel) {
    m_kernel->GetRenderHandlers()->Add(this);
    if (!KxUResource::LookUpString("KxOaHudLocationFormat", &m_locationFormat))
        m_locationFormat.Assign(u"%s  %s  %s");
    KxOpGlobalProps::GetHudFontName(&m_fontName);
    m_fontSize = KxOpGlobalProps::GetHudFontSize();
}

KxOpHudRenderHandler::~KxOpHudRenderHandler() {
    m_kernel->GetRenderHandlers()->Remove(this);
}

bool KxOpHudRenderHandler::IsActiveInMode(uint32_t inputMode) {
    return inputMode == 0 || inputMode == 1 || inputMode == 3 || inputMode == 6;
}

void KxOpHudRenderHandler::RefreshOptions() {
    using P = KxOpGlobalProps;
    m_fontSize = P::GetHudFontSize();
    const bool values[kSwitchCount] = {
        P::GetHudXyzTriad(),          P::GetHudShowPosition(),     P::GetHudShowGridLocation(),
        P::GetHudShowDivuvazStatus(), P::GetHudShowRendererName(), P::GetHudShowStats(),
        P::GetHudTimeGraph(),         P::GetHudTravTimeGraph(),    P::GetHudTrisGraph(),
        P::GetHudTravTrisGraph(),     P::GetHudGpuRateGraph(),     P::GetHudCpuRateGraph(),
        P::GetHudMemUsageGraph(),     P::GetHudMemAllocGraph(),
    };
    for (int32_t i = 0; i < kSwitchCount; ++i) m_switches[i] = values[i] ? 1 : 0;
}
