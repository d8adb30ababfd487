// The hardware window and windowless targets: the frame protocol over a cached-scene pbuffer whose
// front buffer is copied into a texture at the end of each scene pass and drawn back as one quad.
#include "win32/hardware_window.h"

#include <GL/gl.h>

#include <cstring>

#include "graphics/opengl/opengl_graphics.h"
#include "graphics/opengl/opengl_options.h"
#include "graphics/opengl/prim.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "win32/dib.h"
#include "win32/gl_window.h"
#include "win32/hardware_buffer.h"
#include "win32/opengl_info.h"
#include "win32/wgl_extensions.h"

namespace {

KxUComponent g_window_component;
KxUComponent g_windowless_component;

// Eye 0 gives GL_BACK, which on a stereo window writes both back buffers at once; 1 is left and 2
// is right.
GLenum BackBufferOf(int32_t eye) {
    return eye == 1 ? GL_BACK_LEFT : eye == 2 ? GL_BACK_RIGHT : GL_BACK;
}

GLenum FrontBufferOf(int32_t eye) {
    return eye == 1 ? GL_FRONT_LEFT : eye == 2 ? GL_FRONT_RIGHT : GL_FRONT;
}

}  // namespace

// "S3" must match exactly while "ATI" is only a prefix: "ATI Technologies Inc." gives 0, but "S3
// Graphics" gives 2. The S3 force-clear switches are set even when a stored value then replaces
// the bits.
int32_t KxOwHardwareFeatureBits(const char* vendor) {
    int32_t bits = 2;
    if (vendor && std::strcmp(vendor, "S3") == 0) {
        KxOglOpenGLOptions::SetForceClear(true);
        KxOglPrim::SetForceClear(true);
        bits = 0;
    } else if (vendor && std::strncmp(vendor, "ATI", 3) == 0) {
        bits = 0;
    }
    const int32_t stored = KxOglOpenGLOptions::GetFeatureBits();
    return stored != -1 ? stored : bits;
}

// Both steps make a context current, so the GL window must still exist here. The derived part is
// already gone, so ReleaseImage resolves to the empty base version; the windowless class therefore
// calls its own from its own destructor.
template <class Base>
KxOwHardwareTarget<Base>::~KxOwHardwareTarget() {
    ReleaseCachedScene();
    ReleaseGraphics();
}

template <class Base>
void KxOwHardwareTarget<Base>::ReleaseGraphics() {
    if (!m_graphics.Get()) return;
    // The graphics restores GL state as it goes: in its own context.
    const bool current = m_glWindow && m_glWindow->MakeCurrent();
    m_graphics.Release();
    if (current) m_glWindow->ReleaseCurrent();
}

template <class Base>
bool KxOwHardwareTarget<Base>::Create(const KxOwWGLExtensions* extensions, const KxOwOpenGLInfo* info,
                                      KxOmGLWnd* glWindow, bool stereo) {
    const int32_t featureBits = KxOwHardwareFeatureBits(info ? info->vendor.GetData() : nullptr);
    m_glWindow = glWindow;
    m_stereo = stereo;
    m_extensions = extensions;
    // The windowless target needs its scene and image from the start, while the window target
    // waits for a StartFrame that asks for them. This runs before the window is made current
    // because it binds and releases the pbuffer itself.
    if (IsWindowless() && !CreateCachedScene()) {
        ReleaseCachedScene();
        return false;
    }
    if (!m_glWindow->MakeCurrent()) return false;
    m_graphics.Make(featureBits, m_glWindow->GetDepthBits(), m_glWindow->GetListSpace());
    // Mesa's software GLX takes a window's size when the context is first made current, which may be
    // before the window has its size, and asks again only after a swap: one swap now, while nothing
    // is shown, lets the first frame draw at the window's real size.
    if (m_glWindow->GetFlags() & KxOmGLWnd::eDoubleBuffer) m_glWindow->SwapBuffers();
    m_glWindow->ReleaseCurrent();
    return true;
}

// m_width and m_height are those of the last CreateCachedScene, so a resize makes this false, and
// so does having no pbuffer.
template <class Base>
bool KxOwHardwareTarget<Base>::IsValid() {
    int32_t w = 0, h = 0;
    m_glWindow->GetClientSize(&w, &h);
    if (w != m_width || h != m_height) return false;
    return m_pbuffer && m_pbuffer->IsNotLost();
}

template <class Base>
KxOglGraphics* KxOwHardwareTarget<Base>::GetGraphics() {
    return m_graphics.Get();
}

template <class Base>
bool KxOwHardwareTarget<Base>::CreateCachedScene() {
    m_glWindow->GetClientSize(&m_width, &m_height);
    m_pbuffer = std::make_unique<KxOwHardwareOpenGLBuffer>(m_extensions);
    if (!m_pbuffer->Create(m_width, m_height, false, m_stereo, false)) {
        m_pbuffer.reset();
        return false;
    }
    KxUComponent* component = GetWarningComponent();
    if (!m_pbuffer->MakeCurrent()) {
        KxUError::RaiseF(eWARNING, component, "Can't make pbuffer context current");
        ReleaseCachedScene();
        return false;
    }
    const int32_t eyes = m_stereo ? 2 : 1;
    // The textures are made with the pbuffer current but drawn with the GL window current, so both
    // must see the same texture objects.
    glGenTextures(eyes, m_textures);
    if (m_textures[0] == 0) {
        KxUError::RaiseF(eWARNING, component, "Can't create texture for pbuffer");
        m_pbuffer->ReleaseCurrent();
        ReleaseCachedScene();
        return false;
    }
    for (int32_t eye = 0; eye < eyes; ++eye) {
        glBindTexture(GL_TEXTURE_2D, m_textures[eye]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // This only reserves storage at the client size; Unbind fills it after each scene pass.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, m_width, m_height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    m_pbuffer->ReleaseCurrent();
    if (!CreateImage()) {
        ReleaseCachedScene();
        return false;
    }
    return true;
}

// This also serves as the clean-up for a half-built scene: a missing pbuffer or texture is
// skipped, and resetting the members makes a second call harmless.
template <class Base>
void KxOwHardwareTarget<Base>::ReleaseCachedScene() {
    if (m_pbuffer && m_textures[0] && m_pbuffer->MakeCurrent()) {
        glDeleteTextures(m_stereo ? 2 : 1, m_textures);
        m_pbuffer->ReleaseCurrent();
    }
    m_textures[0] = m_textures[1] = 0;
    m_pbuffer.reset();
    ReleaseImage();
}

// Flags of 0 leave a valid scene as it is, and other flags without the keep bit drop it. An
// invalid scene is always dropped, then rebuilt if the keep bit is set or the target is
// windowless. After a resize from 800x600 to 1024x768, for example, a keeping frame gets a new
// pbuffer and textures at the new size.
template <class Base>
bool KxOwHardwareTarget<Base>::StartFrame(uint32_t flags, bool direct) {
    const bool keep = (flags & kKxOwFrameKeepsCachedScene) != 0;
    bool valid = IsValid();
    if ((!keep && flags != 0) || !valid) {
        ReleaseCachedScene();
        valid = false;
    }
    if (!valid && (keep || IsWindowless()) && !CreateCachedScene()) return false;
    if (!m_glWindow->MakeCurrent()) return false;
    m_direct = direct;
    m_bound = eWindow;
    return true;
}

// Leaving the cached scene is what publishes it: the copy reads the current read buffer, so it
// must come before the pbuffer is released.
template <class Base>
void KxOwHardwareTarget<Base>::Unbind() {
    if (m_bound == eWindow) {
        m_glWindow->ReleaseCurrent();
    } else if (m_bound == eCachedScene) {
        glFinish();
        // The GPU copy that stands for binding the pbuffer as a texture.
        const int32_t eyes = m_stereo ? 2 : 1;
        for (int32_t eye = 0; eye < eyes; ++eye) {
            glReadBuffer(m_stereo ? (eye == 0 ? GL_FRONT_LEFT : GL_FRONT_RIGHT) : GL_FRONT);
            glBindTexture(GL_TEXTURE_2D, m_textures[eye]);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, m_width, m_height);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        m_pbuffer->ReleaseCurrent();
    }
    m_bound = eNone;
}

template <class Base>
void KxOwHardwareTarget<Base>::EndFrame() {
    Unbind();
}

// Pass 1 draws the scene, and pass 2 starts by drawing the cached image. Going from 1 to 2 changes
// the wanted surface, so Unbind copies the pbuffer into the textures before the window is bound
// and the quad is drawn. A direct frame stays on the window and draws no quad.
template <class Base>
void KxOwHardwareTarget<Base>::BindTarget(int32_t pass, int32_t eye) {
    const bool toScene = pass == 1 && !m_direct && m_pbuffer && m_textures[0];
    const int32_t wanted = toScene ? eCachedScene : eWindow;
    // A target already bound is kept, so drawing eye 1 and then eye 2 in pass 1 causes one copy,
    // after both are done.
    if (wanted != m_bound) {
        Unbind();
        const bool bound = wanted == eWindow ? m_glWindow->MakeCurrent() : m_pbuffer->MakeCurrent();
        m_bound = wanted;
        if (!bound) KxUError::RaiseF(eWARNING, GetWarningComponent(), "Failed to bind target %d", pass);
    }
    if (m_bound == eWindow && eye >= 0 && eye <= 2) glDrawBuffer(BackBufferOf(eye));
    if (m_direct) return;
    if (pass == 2) {
        // GL_BACK would put one image into both back buffers, so each eye's texture is drawn on
        // its own. GL_BACK is then selected again so that the overlay reaches both eyes.
        if (eye == 0 && m_stereo) {
            glDrawBuffer(GL_BACK_LEFT);
            DrawCachedScene(1);
            glDrawBuffer(GL_BACK_RIGHT);
            DrawCachedScene(2);
            glDrawBuffer(GL_BACK);
        } else if (eye >= 0 && eye <= 2) {
            DrawCachedScene(eye == 2 ? 2 : 1);
        }
    } else if (m_bound == eCachedScene && eye >= 0 && eye <= 2) {
        // The scene goes to the front buffer because that is where Unbind reads it.
        glDrawBuffer(FrontBufferOf(eye));
    }
}

// eye 1 is the left (or only) texture, 2 the right one.
template <class Base>
void KxOwHardwareTarget<Base>::DrawCachedScene(int32_t eye) {
    const uint32_t texture = m_textures[eye == 2 && m_stereo ? 1 : 0];
    if (!texture) return;
    // With this projection one unit is one pixel, and the texture has the same size, so nearest
    // filtering copies texels exactly. At width 800, pixel centre 400.5 gives s = 400.5/800, which
    // is texel 400.
    const double w = m_width, h = m_height;
    // glPushAttrib does not save matrix contents, so each of the three stacks is pushed and popped
    // by hand. The viewport is set before the attribute push and so stays at the full client size
    // afterwards.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, m_width, m_height);
    glOrtho(0.0, w, 0.0, h, -1.0, 1.0);

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    // With an RGB texture GL_DECAL takes the texel colour as it is, so the current colour does not
    // tint the image.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    for (GLenum plane = GL_CLIP_PLANE0; plane <= GL_CLIP_PLANE5; ++plane) glDisable(plane);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Turning the depth test off also stops depth writes, so the quad leaves the window's depth
    // buffer unchanged.
    glDisable(GL_DEPTH_TEST);
    glFrontFace(GL_CCW);

    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2d(0.0, 0.0);
    glVertex3d(0.0, 0.0, 0.0);
    glTexCoord2d(1.0, 0.0);
    glVertex3d(w, 0.0, 0.0);
    glTexCoord2d(1.0, 1.0);
    glVertex3d(w, h, 0.0);
    glTexCoord2d(0.0, 1.0);
    glVertex3d(0.0, h, 0.0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);

    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

template <class Base>
void KxOwHardwareTarget<Base>::DrawBackground(const KxOpBackground& background, const KxNvCamera& camera,
                                              const KxLVec3f& view) {
    if (m_pbuffer) m_pbuffer->DrawBackground(background, camera, view);
}

template <class Base>
bool KxOwHardwareTarget<Base>::HasCachedScene() {
    return IsValid() && !m_direct;
}

// The member bodies live in this file and the header declares these instantiations extern, so a
// new Base needs its own line here or it will not link.
template class KxOwHardwareTarget<KxOwRenderWindow>;
template class KxOwHardwareTarget<KxOwRenderWindowless>;

void KxOwHardwareOpenGLWindow::Init() {
    KxUComponent::Init(&g_window_component, "KxOwHardwareOpenGLWindow");
}

void KxOwHardwareOpenGLWindow::Term() {
    KxUComponent::Term(&g_window_component);
}

KxUComponent* KxOwHardwareOpenGLWindow::GetComponent() {
    return &g_window_component;
}

void KxOwHardwareOpenGLWindow::Present(int32_t mode) {
    if (mode != 0 && (m_glWindow->GetFlags() & KxOmGLWnd::eDoubleBuffer)) m_glWindow->SwapBuffers();
}

void KxOwHardwareOpenGLWindowless::Init() {
    KxUComponent::Init(&g_windowless_component, "KxOwHardwareOpenGLWindowless");
}

void KxOwHardwareOpenGLWindowless::Term() {
    KxUComponent::Term(&g_windowless_component);
}

KxUComponent* KxOwHardwareOpenGLWindowless::GetComponent() {
    return &g_windowless_component;
}

KxOwHardwareOpenGLWindowless::~KxOwHardwareOpenGLWindowless() {
    ReleaseImage();
}

void KxOwHardwareOpenGLWindowless::Present(int32_t mode) {
    if (mode == 0 || !m_image) return;
    // Rows are padded to a multiple of 4 bytes: a width of 3 gives 9 bytes of BGR, stored as 12.
    // The image was created with the same m_width and m_height, which keeps the read within its
    // size.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, m_width, m_height, GL_BGR, GL_UNSIGNED_BYTE, m_image->GetPixels());
}

bool KxOwHardwareOpenGLWindowless::CreateImage() {
    m_image = std::make_unique<KxOwDIB>();
    if (m_image->Create(m_width, m_height)) return true;
    // A failed image is dropped so that Present and GetImage see null, not an unusable object.
    m_image.reset();
    return false;
}

void KxOwHardwareOpenGLWindowless::ReleaseImage() {
    m_image.reset();
}
