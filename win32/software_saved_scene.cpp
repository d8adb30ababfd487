// The saved scene of the software targets: stores made at the client size, the frame protocol
// that saves the scene when the first overlay pass begins and draws it back for overlay-only
// frames, and the creation checks that stop a program whose hardware driver gave no GL at all.
#include "win32/software_saved_scene.h"

#include <GL/gl.h>

#include <limits>

#include "graphics/opengl/opengl_graphics.h"
#include "graphics/opengl/opengl_options.h"
#include "graphics/opengl/prim.h"
#include "kernel/background_element.h"
#include "runtime/memory.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "win32/dib.h"
#include "win32/driver_test.h"
#include "win32/gl_window.h"
#include "win32/renderer.h"

namespace {

constexpr const char* kHardwareOpenGLOption = "interface.display.drivers.enabled.hardware_opengl";

// The depth store's size in bytes; 0 for a size it cannot have.
size_t DepthBytes(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    // Widened before multiplying: 30000 by 20000 comes to 2,400,000,000, above the int32_t limit
    // of 2,147,483,647, and answers 0, while 200 by 200 answers 160,000.
    const int64_t bytes = int64_t(width) * height * 4;
    return bytes > std::numeric_limits<int32_t>::max() ? 0 : size_t(bytes);
}

std::unique_ptr<KxOwDIB> MakeImage(int32_t width, int32_t height) {
    auto image = std::make_unique<KxOwDIB>();
    if (!image->Create(width, height)) return nullptr;
    return image;
}

}  // namespace

// The name is kept as a pointer and read when a line is logged, so it has to outlive the object;
// the targets pass literals.
KxOwSoftwareSavedScene::KxOwSoftwareSavedScene(const char* className, bool withOutput)
    : m_className(className), m_withOutput(withOutput) {}

KxOwSoftwareSavedScene::~KxOwSoftwareSavedScene() {
    ReleaseStores();
    // The graphics restores GL state as it goes, so it goes in its own context.
    if (m_glWindow && m_graphics.Get() && m_glWindow->MakeCurrent()) {
        m_graphics.Release();
        m_glWindow->ReleaseCurrent();
    }
}

bool KxOwSoftwareSavedScene::Create(KxOmGLWnd* glWindow) {
    m_glWindow = glWindow;
    glWindow->GetClientSize(&m_width, &m_height);
    if (!MakeStores()) return false;
    glWindow->MakeCurrent();
    if (!glGetString(GL_EXTENSIONS)) {
        LogMissingExtensions("Create:");
        if (KxUOptionSet::GetGlobalBool(kHardwareOpenGLOption)) {
            // The next start then runs without the hardware renderer and finds its driver marked bad.
            KxUSysError::Log("Forcing KxOwHardwareOpenGLRenderer to disable\n");
            KxUOptionSet::SetGlobalBool(kHardwareOpenGLOption, false);
            KxOwDriverTestBegin("Hardware OpenGL");
            // Does not come back, so the option and the driver test are written before it.
            KxUSysError::Abort();
        }
    }
    int32_t featureBits = KxOglOpenGLOptions::GetFeatureBits();
    if (featureBits == -1) featureBits = 2;
    m_graphics.Make(featureBits, glWindow->GetDepthBits(), glWindow->GetListSpace());
    glWindow->ReleaseCurrent();
    return true;
}

// The saved image answers for the depth store too, since MakeStores keeps the whole set or none.
// Comparing with the live client size makes a resize invalidate the stores until StartFrame makes
// new ones.
bool KxOwSoftwareSavedScene::IsValid() const {
    if (!m_glWindow || !m_savedImage || (m_withOutput && !m_outputImage)) return false;
    int32_t width = 0;
    int32_t height = 0;
    m_glWindow->GetClientSize(&width, &height);
    return width == m_width && height == m_height;
}

bool KxOwSoftwareSavedScene::StartFrame(uint32_t flags, bool direct) {
    // Flags of 0, or flags with the keep bit, leave stores that still fit; other flags or a
    // changed size drop them, and the new ones hold no scene until SaveScene fills them.
    if ((flags != 0 && !(flags & kKxOwFrameKeepsCachedScene)) || !IsValid()) ReleaseStores();
    if (!IsValid()) {
        int32_t width = 0;
        int32_t height = 0;
        m_glWindow->GetClientSize(&width, &height);
        // An empty window gets no stores; the IsValid test below then skips the frame.
        if (width > 0 && height > 0) {
            m_width = width;
            m_height = height;
            if (!MakeStores()) return false;
        }
    }
    if (!m_glWindow->MakeCurrent()) return false;
    if (!glGetString(GL_EXTENSIONS)) LogMissingExtensions("StartFrame():");
    if (!IsValid()) {
        // A skipped frame gets no EndFrame: it must not keep the context or the surface.
        m_glWindow->ReleaseCurrent();
        return false;
    }
    m_scenePasses = 0;
    m_previousPass = 0;
    m_direct = direct;
    return true;
}

// Traced by frame: passes 1 then 2 save the scene before the overlay is drawn; 2 alone puts the
// saved colour back; 1, 2, 1 restores colour and depth at the second 1, which wipes the overlay. A
// second 2 in a row does neither, so overlays add up. A direct frame neither saves nor restores.
void KxOwSoftwareSavedScene::BindTarget(int32_t pass) {
    glDrawBuffer(GL_BACK);
    if (m_direct) return;
    if (pass == 1) {
        if (m_scenePasses > 0) RestoreScene(true);
        ++m_scenePasses;
    } else if (m_previousPass == 1) {
        SaveScene();
    } else if (m_previousPass == 0) {
        RestoreScene(false);
    }
    m_previousPass = pass;
}

void KxOwSoftwareSavedScene::Present(int32_t mode) {
    if (mode == 0) {
        RestoreScene(true);
    } else if (m_withOutput) {
        if (!m_outputImage) return;
        // Alignment 4 pads each row to a multiple of four bytes, the row layout of the image: 30
        // pixels are 90 bytes and take 92.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, m_width, m_height, GL_BGR, GL_UNSIGNED_BYTE, m_outputImage->GetPixels());
    } else if (m_glWindow->GetFlags() & KxOmGLWnd::eDoubleBuffer) {
        m_glWindow->SwapBuffers();
    }
}

void KxOwSoftwareSavedScene::EndFrame() {
    m_glWindow->ReleaseCurrent();
    m_previousPass = 0;
}

void KxOwSoftwareSavedScene::DrawBackground(const KxOpBackground& background, const KxNvCamera& camera,
                                            const KxLVec3f& view) {
    KxOglPrim::ClearToColour(KxLVec3f{0.0, 0.0, 0.0});
    glClear(GL_DEPTH_BUFFER_BIT);
    background.DrawOpenGL(m_width, m_height, camera, view);
}

void KxOwSoftwareSavedScene::SaveScene() {
    if (!m_savedImage || !m_savedDepth) return;
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, m_width, m_height, GL_BGR, GL_UNSIGNED_BYTE, m_savedImage->GetPixels());
    glReadPixels(0, 0, m_width, m_height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, m_savedDepth);
}

// Draws in window pixels by replacing both matrices for the time of the call. The viewport is set
// before the attributes are pushed and the unpack alignment is client state, so neither is put
// back at the end.
void KxOwSoftwareSavedScene::RestoreScene(bool depth) {
    if (!m_savedImage || !m_savedDepth) return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, m_width, m_height);
    glOrtho(0, m_width, 0, m_height, -1, 1);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // A clip plane could cut off the raster position, and glDrawPixels would then draw nothing;
    // texture, fog, blending and the alpha test would act on the drawn pixels.
    for (GLenum plane = GL_CLIP_PLANE0; plane <= GL_CLIP_PLANE5; ++plane) glDisable(plane);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glRasterPos2i(0, 0);
    // With the depth test off no depth is written, so the colour goes in without touching the
    // depth buffer.
    glDisable(GL_DEPTH_TEST);
    glDrawPixels(m_width, m_height, GL_BGR, GL_UNSIGNED_BYTE, m_savedImage->GetPixels());
    if (depth) {
        // Depth is written only while the test is enabled, and GL_ALWAYS lets each stored value
        // through. Depth pixels also carry the current raster colour, which the colour mask keeps
        // out.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        // An overlay pass may have left depth writes off; the pushed attributes bring them back.
        glDepthMask(GL_TRUE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDrawPixels(m_width, m_height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, m_savedDepth);
    }
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

uint64_t KxOwSoftwareSavedScene::GetStoreBytes() const {
    uint64_t bytes = m_savedDepth ? DepthBytes(m_width, m_height) : 0;
    if (m_savedImage) bytes += m_savedImage->GetImageSize();
    if (m_outputImage) bytes += m_outputImage->GetImageSize();
    return bytes;
}

// The depth pointer is a plain one, so the old store must be gone before this runs; StartFrame
// releases it first.
bool KxOwSoftwareSavedScene::MakeStores() {
    const size_t depthBytes = DepthBytes(m_width, m_height);
    if (depthBytes == 0) return false;
    if (m_withOutput) m_outputImage = MakeImage(m_width, m_height);
    m_savedImage = MakeImage(m_width, m_height);
    // Flag 1: a refusal gives no store (the frame is skipped) rather than the allocator's stop.
    m_savedDepth = static_cast<uint32_t*>(KxUMemory::MallocTracked(depthBytes, 1));
    if ((m_withOutput && !m_outputImage) || !m_savedImage || !m_savedDepth) {
        ReleaseStores();
        return false;
    }
    return true;
}

void KxOwSoftwareSavedScene::ReleaseStores() {
    m_outputImage.reset();
    m_savedImage.reset();
    KxUMemory::FreeMalloc(m_savedDepth);
    m_savedDepth = nullptr;
}

// The operation brings its own punctuation: "Create:" from the window target gives "ERROR:
// KxOwSoftwareOpenGLWindow::Create: glGetString(GL_EXTENSIONS) returned NULL."
void KxOwSoftwareSavedScene::LogMissingExtensions(const char* operation) const {
    KxUString8 line;
    line.Format("ERROR: %s::%s glGetString(GL_EXTENSIONS) returned NULL.\n", m_className, operation);
    KxUSysError::Log(line.GetData());
}
