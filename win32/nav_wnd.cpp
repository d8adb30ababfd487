#include "win32/nav_wnd.h"

#include "runtime/component.h"
#include "viewer/navigator.h"
#include "win32/gl_window.h"

namespace {

KxUComponent g_nav_wnd_component;

}  // namespace

void KxOmNavWnd::Init() {
    if (!KxUComponent::Init(&g_nav_wnd_component, "KxOmNavWnd")) return;
    KxOmGLWnd::RegisterOptions();
    KxNvNavDriver::Init();
}

void KxOmNavWnd::Term() {
    if (!KxUComponent::Term(&g_nav_wnd_component)) return;
    KxOmGLWnd::TerminateOptions();
    KxNvNavDriver::Term();
}

int32_t KxOmNavWnd::IsInitialised() {
    return g_nav_wnd_component.initCount;
}
