// A target's graphics: the context record, the screen-text factory over the surface's text device
// and the OpenGL graphics that owns both.
#include "win32/target_graphics.h"

#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/text/text_2d_renderer.h"
#include "graphics/text/text_device_context.h"

KxOwTargetGraphics::KxOwTargetGraphics() = default;

KxOwTargetGraphics::~KxOwTargetGraphics() {
    Release();
}

// Releasing first means a second Make never holds two graphics or two text devices at once.
void KxOwTargetGraphics::Make(int32_t featureBits, int32_t depthBits, int32_t listSpace) {
    Release();
    m_textDevice = quenlith::windows::TextDeviceContext::Create(0);
    auto context = std::make_unique<KxOglContext>();
    context->featureBits = featureBits;
    context->displayListsAllowed = 1;
    if (listSpace != 0) context->ShareListSpace(listSpace);
    auto factory = std::make_unique<quenlith::windows::Text2DRendererFactory>(m_textDevice);
    // Both raw pointers pass to the graphics, which owns them from here on; only the text device's
    // reference stays with this class.
    m_graphics = std::make_unique<KxOglOpenGLGraphics>(context.release(), factory.release(), depthBits);
}

// The graphics goes first because its text factory was built on the text device. Both members end
// up null, so a repeated call, such as the destructor's after an explicit release, does nothing.
void KxOwTargetGraphics::Release() {
    m_graphics.reset();
    if (!m_textDevice) return;
    m_textDevice->Invalidate();
    m_textDevice->Release();
    m_textDevice = nullptr;
}
