// The software window and windowless targets: faces of the saved scene they share.
#include "win32/software_window.h"

#include "graphics/opengl/opengl_graphics.h"
#include "graphics/text/text_2d_renderer.h"
#include "runtime/component.h"

namespace {

KxUComponent g_software_window_component;

}  // namespace

// Defined here because turning the KxOglOpenGLGraphics pointer into its base needs the complete
// type, which the header only declares; the two instantiations below supply the body to other
// files.
template <typename Base>
KxOglGraphics* KxOwSoftwareTarget<Base>::GetGraphics() {
    return m_scene.GetGraphics();
}

template class KxOwSoftwareTarget<KxOwRenderWindow>;
template class KxOwSoftwareTarget<KxOwRenderWindowless>;

void KxOwSoftwareOpenGLWindow::Init() {
    if (!KxUComponent::Init(&g_software_window_component, "KxOwSoftwareOpenGLWindow")) return;
    KxOglOpenGLGraphics::Init();
    quenlith::windows::Text2DRenderer::Init();
}

void KxOwSoftwareOpenGLWindow::Term() {
    if (!KxUComponent::Term(&g_software_window_component)) return;
    // Ends in the reverse of the starting order, and only for the Term that matches the first
    // Init.
    quenlith::windows::Text2DRenderer::Term();
    KxOglOpenGLGraphics::Term();
}

int32_t KxOwSoftwareOpenGLWindow::IsInitialised() {
    return g_software_window_component.initCount;
}
