/*
 * Brings up the scene base, the navigation window and the renderer manager when the component's
 * Init answers true, takes them down in reverse order on Term, and reports its init count.
 */
#include "win32/viewer.h"

#include "runtime/component.h"
#include "scene/base.h"
#include "win32/nav_wnd.h"
#include "win32/renderer_manager.h"

namespace {

KxUComponent g_viewer_component;

}  // namespace

void KxOmViewer::Init() {
    if (!KxUComponent::Init(&g_viewer_component, "KxOmViewer")) return;
    KxOaBase::Initialise();
    KxOmNavWnd::Init();
    KxOwRendererManager::Init();
}

void KxOmViewer::Term() {
    if (!KxUComponent::Term(&g_viewer_component)) return;
    KxOwRendererManager::Term();
    KxOmNavWnd::Term();
    KxOaBase::Terminate();
}

int32_t KxOmViewer::IsInitialised() {
    return g_viewer_component.initCount;
}
