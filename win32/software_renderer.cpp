// The software renderer: its singleton and component, and the targets it makes.
#include "win32/software_renderer.h"

#include <memory>

#include "runtime/component.h"
#include "runtime/string.h"
#include "win32/gl_window.h"
#include "win32/software_buffer.h"
#include "win32/software_window.h"

namespace {

KxUComponent g_software_renderer_component;
KxOwSoftwareOpenGLRenderer* g_renderer = nullptr;

// Get answers the derived type, and a pointer to a function returning that type does not convert
// to one returning the base, so the component below takes this wrapper.
KxOwRenderer* GetRenderer() {
    return KxOwSoftwareOpenGLRenderer::Get();
}

}  // namespace

const KxOwRendererComponent kKxOwSoftwareOpenGLRendererComponent = {
    &KxOwSoftwareOpenGLRenderer::Init, &KxOwSoftwareOpenGLRenderer::Term, &GetRenderer};

void KxOwSoftwareOpenGLRenderer::Init() {
    // True only for the start that takes the count from none to one; later starts are just counted
    // and must be matched by a Term each.
    if (!KxUComponent::Init(&g_software_renderer_component, "KxOwSoftwareOpenGLRenderer")) return;
    KxOwSoftwareOpenGLWindow::Init();
    KxOwSoftwareOpenGLBuffer::Init();
}

void KxOwSoftwareOpenGLRenderer::Term() {
    if (!KxUComponent::Term(&g_software_renderer_component)) return;
    // Deleting the renderer frees its list of windows but not the targets in it, so they have to
    // be destroyed first. The pointer is cleared for Get, which makes a new renderer after a later
    // Init. The target components then end in the reverse of their starting order.
    delete g_renderer;
    g_renderer = nullptr;
    KxOwSoftwareOpenGLBuffer::Term();
    KxOwSoftwareOpenGLWindow::Term();
}

int32_t KxOwSoftwareOpenGLRenderer::IsInitialised() {
    return g_software_renderer_component.initCount;
}

KxOwSoftwareOpenGLRenderer* KxOwSoftwareOpenGLRenderer::Get() {
    if (!g_renderer) g_renderer = new KxOwSoftwareOpenGLRenderer();
    return g_renderer;
}

bool KxOwSoftwareOpenGLRenderer::Activate() {
    m_active = true;
    return true;
}

bool KxOwSoftwareOpenGLRenderer::Deactivate() {
    m_active = false;
    return true;
}

void KxOwSoftwareOpenGLRenderer::GetDescription(KxUString* out) {
    out->Assign(u"Software OpenGL");
}

KxOwRenderWindow* KxOwSoftwareOpenGLRenderer::CreateWindowTarget(wxWindow* window, KxOmGLWnd* glWindow,
                                                                 bool) {
    // SetupPixelFormat below makes the context, so the share window has to be set before it. A
    // first window without a context has no lists to share, and the new one is then set up alone.
    if (!m_windows.IsEmpty()) {
        auto* listed = static_cast<KxOwRenderWindow*>(m_windows[0]);
        const KxOmGLWnd* first = static_cast<KxOwSoftwareOpenGLWindow*>(listed)->GetGLWindow();
        if (first->HasRenderingContext()) glWindow->SetShareWindow(first);
    }
    const bool formatSet = KxOmGLWnd::SetupPixelFormat(window, glWindow, false, false);
    // Lists are shared only when a context is made; the first window may go before this one.
    glWindow->SetShareWindow(nullptr);
    // Tested only after the share window is cleared, so a failed set-up does not leave glWindow
    // pointing at another target's window.
    if (!formatSet) return nullptr;
    // Held until listed: the fatal stop inside Create may leave through an abort hook that throws.
    auto target = std::make_unique<KxOwSoftwareOpenGLWindow>();
    if (!target->Create(glWindow)) return nullptr;
    // Listed as the interface it is destroyed through, so that the two addresses compare.
    m_windows.PushBack(static_cast<KxOwRenderWindow*>(target.get()));
    return target.release();
}

void KxOwSoftwareOpenGLRenderer::DestroyWindowTarget(KxOwRenderWindow* target) {
    if (!target) return;
    // Unlisted before it is deleted, because the next CreateWindowTarget reads entry 0. With A and
    // B listed, destroying A moves B to entry 0, and a third window shares B's lists.
    const int32_t index = m_windows.IndexOf(target);
    if (index >= 0) m_windows.EraseAt(index);
    delete target;
}

KxOwRenderBuffer* KxOwSoftwareOpenGLRenderer::CreateBufferTarget(int32_t width, int32_t height, bool image,
                                                                 bool accumulation, bool noTexture) {
    if (noTexture) return nullptr;
    auto buffer = std::make_unique<KxOwSoftwareOpenGLBuffer>();
    if (!buffer->Create(width, height, image, accumulation)) return nullptr;
    return buffer.release();
}

void KxOwSoftwareOpenGLRenderer::DestroyBufferTarget(KxOwRenderBuffer* buffer) {
    delete buffer;
}

KxOwRenderWindowless* KxOwSoftwareOpenGLRenderer::CreateWindowlessTarget(wxWindow* window,
                                                                         KxOmGLWnd* glWindow, bool) {
    if (!KxOmGLWnd::SetupPixelFormat(window, glWindow, false, false)) return nullptr;
    auto target = std::make_unique<KxOwSoftwareOpenGLWindowless>();
    if (!target->Create(glWindow)) return nullptr;
    return target.release();
}

void KxOwSoftwareOpenGLRenderer::DestroyWindowlessTarget(KxOwRenderWindowless* target) {
    delete target;
}
