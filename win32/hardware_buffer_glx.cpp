// The pbuffer on GLX 1.3: a framebuffer configuration for pbuffers, the pbuffer of that size and a
// context made sharing the extension table's context. Every GLX call runs inside an X error trap,
// so a refusing server gives a warning instead of ending the program.
#include <GL/glx.h>

#include "runtime/error.h"
#include "win32/dib.h"
#include "win32/hardware_buffer.h"
#include "win32/pixel_format.h"
#include "win32/wgl_extensions_glx.h"
#include "win32/x_error_trap.h"

namespace {

// The three configuration requests, each ended by None.
const int kColourAttributes[] = {GLX_DRAWABLE_TYPE,
                                 GLX_PBUFFER_BIT,
                                 GLX_RENDER_TYPE,
                                 GLX_RGBA_BIT,
                                 GLX_RED_SIZE,
                                 8,
                                 GLX_GREEN_SIZE,
                                 8,
                                 GLX_BLUE_SIZE,
                                 8,
                                 GLX_DEPTH_SIZE,
                                 24,
                                 GLX_DOUBLEBUFFER,
                                 False,
                                 None};
// As kColourAttributes with GLX_STEREO added; that attribute defaults to False in a request, so it
// has to be asked for.
const int kStereoAttributes[] = {GLX_DRAWABLE_TYPE,
                                 GLX_PBUFFER_BIT,
                                 GLX_RENDER_TYPE,
                                 GLX_RGBA_BIT,
                                 GLX_RED_SIZE,
                                 8,
                                 GLX_GREEN_SIZE,
                                 8,
                                 GLX_BLUE_SIZE,
                                 8,
                                 GLX_DEPTH_SIZE,
                                 24,
                                 GLX_DOUBLEBUFFER,
                                 False,
                                 GLX_STEREO,
                                 True,
                                 None};
// Without the colour sizes GLX may give a configuration of any colour depth; the depth buffer and
// single buffering are still required.
const int kNoTextureAttributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE,
                                    GLX_RGBA_BIT,      GLX_DEPTH_SIZE,  24,
                                    GLX_DOUBLEBUFFER,  False,           None};

// The numbers fill the format's %d conversions in order; a format with fewer leaves the rest
// unread.
void Warn(const char* format, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
    KxUError::RaiseF(eWARNING, KxOwHardwareOpenGLBuffer::GetComponent(), format, a, b, c, d);
}

// A failed query gives 0. As a pbuffer limit in Create that refuses every positive size, so an
// unknown limit never lets an allocation through.
int ConfigAttribute(const KxOwWGLExtensions& table, GLXFBConfig config, int attribute) {
    int value = 0;
    if (kx_glx::GetFBConfigAttrib(table)(kx_glx::DisplayOf(table), config, attribute, &value) != Success)
        return 0;
    return value;
}

// The configuration's number in the display's device list, 0 when the list does not hold it.
int32_t FormatNumberOf(Display* display, int32_t fbConfigId) {
    // Format numbers start at 1, which leaves 0 free for "not found".
    const KxOwPixelDevice device = KxOwPixelDevice::OfDisplay(display);
    for (int32_t format = 1; format <= device.GetCount(); ++format)
        if (device.GetEntry(format)->fbConfigId == fbConfigId) return format;
    return 0;
}

}  // namespace

// Works in steps, and a failing step drops what the earlier ones made: choose a configuration,
// bound the size, make the pbuffer, make the sharing context, check the size the server gave, then
// make the image. The width and height are stored only after all of them, and the graphics are
// left to InitGraphics.
bool KxOwHardwareOpenGLBuffer::Create(int32_t w, int32_t h, bool image, bool stereo, bool noTexture) {
    Release();
    const KxOwWGLExtensions& table = *m_extensions;
    if (!table.HasPbuffers() || !table.HasPixelFormats()) return false;
    Display* display = kx_glx::DisplayOf(table);
    // noTexture is looked at first: with both flags set the stereo request is dropped.
    const int* attributes = noTexture ? kNoTextureAttributes : stereo ? kStereoAttributes : kColourAttributes;
    KxOwXErrorTrap trap;
    int count = 0;
    GLXFBConfig* configs = kx_glx::ChooseFBConfig(table)(display, DefaultScreen(display), attributes, &count);
    if (!configs || count < 1) {
        // A returned array can be empty and still has to be freed.
        if (configs) XFree(configs);
        Warn("No compatible pbuffer pixel format available");
        return false;
    }
    // GLX sorts the matches best first. The handle is copied out before the array goes; freeing
    // the array does not end the configuration.
    const GLXFBConfig config = configs[0];
    XFree(configs);
    // Mesa's software GLX takes any size and allocates it at the first draw: bound it here.
    if (w <= 0 || h <= 0 || w > ConfigAttribute(table, config, GLX_MAX_PBUFFER_WIDTH) ||
        h > ConfigAttribute(table, config, GLX_MAX_PBUFFER_HEIGHT)) {
        Warn("Failed to create %dx%d pbuffer", w, h);
        return false;
    }
    const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH,
                                     w,
                                     GLX_PBUFFER_HEIGHT,
                                     h,
                                     GLX_PRESERVED_CONTENTS,
                                     True,
                                     GLX_LARGEST_PBUFFER,
                                     False,
                                     None};
    m_pbuffer = kx_glx::CreatePbuffer(table)(display, config, pbufferAttributes);
    // The X server can refuse after the call has returned a number, so the trapped error decides,
    // not the number alone.
    if (trap.Pop() != 0) m_pbuffer = 0;
    if (!m_pbuffer) {
        Warn("Failed to create %dx%d pbuffer", w, h);
        return false;
    }
    KxOwXErrorTrap contextTrap;
    GLXContext shared = kx_glx::CreateNewContext(table)(display, config, GLX_RGBA_TYPE,
                                                        static_cast<GLXContext>(table.context), True);
    if (contextTrap.Pop() != 0) shared = nullptr;
    if (!shared) {
        // Only a context of its own: the buffer could not draw the window's display lists.
        KxOwXErrorTrap unsharedTrap;
        // Tried only to choose the warning: if a context without sharing can be made, sharing was
        // the obstacle. It is destroyed at once, and Create fails either way.
        GLXContext own = kx_glx::CreateNewContext(table)(display, config, GLX_RGBA_TYPE, nullptr, True);
        if (unsharedTrap.Pop() == 0 && own) {
            glXDestroyContext(display, own);
            Warn("pbuffer can't share lists with window");
        } else {
            Warn("Failed to create context for pbuffer");
        }
        Release();
        return false;
    }
    m_context = shared;
    // Both start at 0, so a query that writes nothing fails the comparison below, where w and h
    // are at least 1.
    unsigned int gotWidth = 0, gotHeight = 0;
    {
        KxOwXErrorTrap queryTrap;
        kx_glx::QueryDrawable(table)(display, GLXDrawable(m_pbuffer), GLX_WIDTH, &gotWidth);
        kx_glx::QueryDrawable(table)(display, GLXDrawable(m_pbuffer), GLX_HEIGHT, &gotHeight);
    }
    if (int32_t(gotWidth) != w || int32_t(gotHeight) != h) {
        Warn("Created %dx%d pbuffer, wanted %dx%d", int32_t(gotWidth), int32_t(gotHeight), w, h);
        Release();
        return false;
    }
    if (image) {
        m_image = std::make_unique<KxOwDIB>();
        if (!m_image->Create(w, h)) {
            Release();
            return false;
        }
    }
    width = w;
    height = h;
    KxUDebugPrintf("KxOmPBuffer::Create (%d, %d), format %d\n", w, h,
                   FormatNumberOf(display, ConfigAttribute(table, config, GLX_FBCONFIG_ID)));
    return true;
}

void KxOwHardwareOpenGLBuffer::Release() {
    // What the graphics hold in OpenGL has to be freed with this context current, so this comes
    // before the context is destroyed. The second release below covers a context that could not be
    // made current.
    if (graphics.Get() && MakeCurrent()) {
        graphics.Release();
        ReleaseCurrent();
    }
    graphics.Release();
    Display* display = kx_glx::DisplayOf(*m_extensions);
    if (display && (m_context || m_pbuffer)) {
        KxOwXErrorTrap trap;
        if (m_context) glXDestroyContext(display, static_cast<GLXContext>(m_context));
        if (m_pbuffer) kx_glx::DestroyPbuffer (*m_extensions)(display, GLXPbuffer(m_pbuffer));
    }
    // Cleared so that a further Release, from Create or the destructor, finds nothing to destroy.
    m_context = nullptr;
    m_pbuffer = 0;
    m_image.reset();
}

bool KxOwHardwareOpenGLBuffer::IsNotLost() {
    if (!m_pbuffer) return false;
    unsigned int w = 0;
    KxOwXErrorTrap trap;
    kx_glx::QueryDrawable (*m_extensions)(kx_glx::DisplayOf(*m_extensions), GLXDrawable(m_pbuffer), GLX_WIDTH,
                                          &w);
    // Create stored the width; w stays 0 when the query writes nothing, which no successfully made
    // buffer has as its width.
    return trap.Pop() == 0 && int32_t(w) == width;
}

bool KxOwHardwareOpenGLBuffer::MakeCurrent() {
    if (!m_pbuffer || !m_context) return false;
    KxOwXErrorTrap trap;
    const Bool made =
        kx_glx::MakeContextCurrent(*m_extensions)(kx_glx::DisplayOf(*m_extensions), GLXDrawable(m_pbuffer),
                                                  GLXDrawable(m_pbuffer), static_cast<GLXContext>(m_context));
    // Both tests are needed: the call can report failure by its result or by an X error.
    return trap.Pop() == 0 && made;
}

bool KxOwHardwareOpenGLBuffer::ReleaseCurrent() {
    Display* display = kx_glx::DisplayOf(*m_extensions);
    // With no display or no entry point there is nothing to call, which counts as released.
    if (!display || !m_extensions->glXMakeContextCurrent) return true;
    KxOwXErrorTrap trap;
    kx_glx::MakeContextCurrent (*m_extensions)(display, None, None, nullptr);
    return true;
}
