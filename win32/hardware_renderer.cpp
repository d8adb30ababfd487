// The hardware renderer: activation on the test window, its renderer operations and its component.
#include "win32/hardware_renderer.h"

#include "graphics/opengl/list_spaces.h"
#include "kernel/option_access.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "win32/driver_test.h"
#include "win32/gl_window.h"
#include "win32/hardware_buffer.h"
#include "win32/hardware_test_window.h"
#include "win32/hardware_window.h"
#include "win32/opengl_info.h"
#include "win32/pixel_format.h"
#include "win32/wgl_extensions.h"
#include "win32/window_x11.h"

namespace {

KxUComponent g_renderer_component;
KxOwHardwareOpenGLRenderer* g_renderer = nullptr;

constexpr const char* kSystemName = "Hardware OpenGL";
// Format is given one argument, so this text too must hold exactly one %s.
constexpr const char16_t* kBuiltInBadDriver =
    u"The %s driver ended the program the last time it was tested; it stays switched off.";

// The user name of the driver option, or the system name when the texts have none.
void DriverUserName(KxUString* out) {
    // Held for the whole function, so the look-up and the copy of the name happen under one lock.
    KxUOptionGlobalLock lock;
    int32_t index = -1;
    KxUOptionSet* set = KxUOptionSet::ResolveGlobal(kKxOwHardwareOpenGLOption, &index);
    const char16_t* name = set && index >= 0 ? set->GetOptionUserName(index) : nullptr;
    if (name)
        out->Assign(name);
    else
        out->AssignAscii(kSystemName);
}

template <class Target>
Target* MakeTarget(const KxOwWGLExtensions* extensions, const KxOwOpenGLInfo* info, KxOmGLWnd* glWindow,
                   bool stereo) {
    // The target is deleted here when its Create fails; otherwise the caller owns it until it
    // comes back through the matching Destroy method.
    auto target = std::make_unique<Target>();
    if (!target->Create(extensions, info, glWindow, stereo)) return nullptr;
    return target.release();
}

}  // namespace

const KxOwRendererComponent kKxOwHardwareOpenGLRendererComponent = {
    &KxOwHardwareOpenGLRenderer::Init, &KxOwHardwareOpenGLRenderer::Term,
    [] { return static_cast<KxOwRenderer*>(KxOwHardwareOpenGLRenderer::Get()); }};

// Walks the text and counts "%s" and "%ls"; "%%" is skipped as a pair and any other use of "%"
// refuses the text at once. "100%% %s" passes with one conversion, "%s %s" fails with two, and
// "%5s" or a "%" at the end fails inside the loop. Null fails as well.
bool KxOwIsSingleTextFormat(const char16_t* text) {
    if (!text) return false;
    int32_t conversions = 0;
    for (const char16_t* p = text; *p; ++p) {
        if (*p != u'%') continue;
        // Both characters are passed over, so the s in "%%s" is plain text and that format counts
        // no conversion.
        if (p[1] == u'%') {
            ++p;
        } else if (p[1] == u's') {
            ++conversions;
            ++p;
        } else if (p[1] == u'l' && p[2] == u's') {
            ++conversions;
            p += 2;
        } else {
            return false;
        }
    }
    return conversions == 1;
}

void KxOwHardwareOpenGLRenderer::Init() {
    if (!KxUComponent::Init(&g_renderer_component, "KxOwHardwareOpenGLRenderer")) return;
    KxOwHardwareOpenGLWindow::Init();
    KxOwHardwareOpenGLWindowless::Init();
    KxOwHardwareOpenGLBuffer::Init();
    KxOwWGLExtensions::Init();
    KxOwOpenGLInfo::Init();
    KxOmGLWnd::RegisterOptions();
}

void KxOwHardwareOpenGLRenderer::Term() {
    if (!KxUComponent::Term(&g_renderer_component)) return;
    // Deleted before the components below end, since its destructor still takes down the extension
    // table, the driver information and the test window.
    delete g_renderer;
    g_renderer = nullptr;
    KxOmGLWnd::TerminateOptions();
    KxOwOpenGLInfo::Term();
    KxOwWGLExtensions::Term();
    KxOwHardwareOpenGLWindowless::Term();
    KxOwHardwareOpenGLWindow::Term();
    KxOwHardwareOpenGLBuffer::Term();
}

int32_t KxOwHardwareOpenGLRenderer::IsInitialised() {
    return g_renderer_component.initCount;
}

KxOwHardwareOpenGLRenderer* KxOwHardwareOpenGLRenderer::Get() {
    if (!g_renderer) g_renderer = new KxOwHardwareOpenGLRenderer();
    return g_renderer;
}

KxOwHardwareOpenGLRenderer::KxOwHardwareOpenGLRenderer() = default;

KxOwHardwareOpenGLRenderer::~KxOwHardwareOpenGLRenderer() {
    Deactivate();
}

bool KxOwHardwareOpenGLRenderer::IsEnabled() {
    return KxUOptionSet::GetGlobalBool(kKxOwHardwareOpenGLOption);
}

// Writes message and detail only when it returns true. The driver's name is the one argument put
// into the text.
bool KxOwHardwareOpenGLRenderer::CheckBadDriver(KxUString* message, int32_t* detail) {
    if (!KxOwDriverTestIsBad()) return false;
    KxUString name;
    DriverUserName(&name);
    const char16_t* translated = KxUResource::LookUp("varuda_bad_graphics_driver_ogs_%s", nullptr);
    // The text comes from outside the program: it may only read the one argument there is.
    message->Format(KxOwIsSingleTextFormat(translated) ? translated : kBuiltInBadDriver, name.GetData());
    *detail = 0;
    return true;
}

void KxOwHardwareOpenGLRenderer::ClearBadDriver() {
    KxOwDriverTestReset();
}

void KxOwHardwareOpenGLRenderer::Disable() {
    KxUOptionSet::SetGlobalBool(kKxOwHardwareOpenGLOption, false);
}

// A format of 0 lets the scoring choose; any other number is taken as it is. chosen is written
// once a format is settled, even if the window then fails. The list space is made last, so a false
// result never leaves a new one behind.
bool KxOwHardwareOpenGLRenderer::CreateTestWindow(void* display, const KxOwPixelDevice& device,
                                                  int32_t format, int32_t colour, int32_t depth,
                                                  int32_t* chosen) {
    if (!display) return false;
    if (format == 0)
        format = KxOmGLWnd::ScorePixelFormat(device, kKxOwPfdDrawToWindow, eAccelFastest, colour, depth,
                                             eBufferDouble, eAccumAny, false);
    if (format == 0) return false;
    m_testWindow = KxOwTestWindow::Create(display, device, format);
    *chosen = format;
    if (!m_testWindow) return false;
    m_listSpace = KxOglListSpaces::Create();
    return true;
}

// Proves the driver before the renderer counts as active: it makes the test window, reads the
// extensions and driver information through it, then makes a pbuffer of the screen's size.
// KxOwDriverTestEnd must be reached with the same name on both ways out. A failed proof leaves the
// renderer marked kKxOwRendererUnusable.
bool KxOwHardwareOpenGLRenderer::Activate() {
    KxOwDriverTestBegin(kSystemName);
    const int32_t option = KxOpGetInt32(kKxOmGLWndSet, "pixel_format");
    const int32_t colour = KxOpReadEnum(kKxOmGLWndColorOption);
    const int32_t depth = KxOpReadEnum(kKxOmGLWndDepthOption);
    // Without an X display there is no test window (and no hardware driver).
    void* display = KxOwGetXDisplay();
    const KxOwPixelDevice device = display ? KxOwPixelDevice::OfDisplay(display) : KxOwPixelDevice::Generic();
    int32_t format = 0;
    if (!CreateTestWindow(display, device, option, colour, depth, &format)) {
        // This call has made no list space, extension table or driver information yet, so the
        // window is all there is to drop.
        m_testWindow.reset();
        m_flags |= kKxOwRendererUnusable;
        KxOwDriverTestEnd(kSystemName);
        return false;
    }
    KxUDebugPrintf("KxOwHardwareOpenGLRenderer: Created internal render window.\n");
    KxUDebugPrintf("KxOwHardwareOpenGLRenderer:   Pixel format = %d\n", format);
    KxUDebugPrintf("KxOwHardwareOpenGLRenderer:   Acceleration mode = %d\n", 1);
    KxUDebugPrintf("KxOwHardwareOpenGLRenderer:   Color mode = %d\n", colour);
    KxUDebugPrintf("KxOwHardwareOpenGLRenderer:   Depth mode = %d\n", depth);

    // Built on the test window's display, drawable and context, so the window has to outlive it.
    m_extensions = std::make_unique<KxOwWGLExtensions>(
        m_testWindow->GetDisplay(), m_testWindow->GetDrawable(), m_testWindow->GetContext(), format);
    KxOwPixelFormatDescriptor descriptor;
    device.Describe(format, &descriptor);
    m_info = std::make_unique<KxOwOpenGLInfo>();
    m_info->Load(m_testWindow.get(), format, descriptor, m_extensions.get());

    bool proved = false;
    int32_t screenWidth = 0, screenHeight = 0;
    if (m_info->offScreenCapable && KxOwGetScreenSize(&screenWidth, &screenHeight)) {
        // Borrows m_extensions and is gone at the end of this block, before Deactivate can reset
        // the table.
        KxOwHardwareOpenGLBuffer screen(m_extensions.get());
        proved = screen.Create(screenWidth, screenHeight, false, false, false);
    }
    if (proved) {
        const int32_t stereo =
            KxOmGLWnd::ScorePixelFormat(device, kKxOwPfdDrawToWindow, eAccelFastest, eColorBestQuality,
                                        eDepthBestQuality, eBufferDouble, eAccumAny, true);
        // A non-zero format alone does not settle it: the described format must also carry the
        // stereo flag.
        KxOwPixelFormatDescriptor stereoDescriptor;
        if (stereo != 0 && device.Describe(stereo, &stereoDescriptor) &&
            (stereoDescriptor.flags & kKxOwPfdStereo))
            m_flags |= kKxOwRendererStereo;
        m_active = true;
    } else {
        Deactivate();
        // Set after Deactivate, which overwrites m_flags as a whole and would wipe an earlier
        // mark.
        m_flags |= kKxOwRendererUnusable;
    }
    KxOwDriverTestEnd(kSystemName);
    return proved;
}

// The information goes before the extension table it was loaded with, and the table before the
// test window whose context it uses. The destructor runs this too. Buffers made by
// CreateBufferTarget borrow the table, so they must be destroyed before this runs.
bool KxOwHardwareOpenGLRenderer::Deactivate() {
    m_active = false;
    m_info.reset();
    m_extensions.reset();
    m_testWindow.reset();
    KxOglListSpaces::Release(m_listSpace);
    m_listSpace = 0;
    m_flags = 0xC4;
    return true;
}

void KxOwHardwareOpenGLRenderer::GetDescription(KxUString* out) {
    // No information exists while the renderer is inactive, and the description may be empty; both
    // end in the unknown text.
    if (m_info && m_info->description.GetLength() > 0)
        out->Format(u"Hardware OpenGL [%s]", m_info->description.GetData());
    else
        out->Assign(u"Hardware OpenGL [unknown driver]");
}

// The window's context shares display lists with the test window's, which GLX allows only when
// the context is made: the share is given before the format is set.
bool KxOwHardwareOpenGLRenderer::PrepareWindow(wxWindow* window, KxOmGLWnd* glWindow, bool stereo) {
    // An inactive renderer has no test window to share with, so this test guards the dereferences
    // below.
    if (!m_active || !glWindow) return false;
    glWindow->SetShareContext(m_testWindow->GetContext(),
                              m_testWindow->GetDisplay() ? KxOwGLSurface::eGlx : KxOwGLSurface::eOsMesa,
                              m_listSpace);
    return KxOmGLWnd::SetupPixelFormat(window, glWindow, true, stereo);
}

KxOwRenderWindow* KxOwHardwareOpenGLRenderer::CreateWindowTarget(wxWindow* window, KxOmGLWnd* glWindow,
                                                                 bool stereo) {
    if (!PrepareWindow(window, glWindow, stereo)) return nullptr;
    return MakeTarget<KxOwHardwareOpenGLWindow>(m_extensions.get(), m_info.get(), glWindow, stereo);
}

void KxOwHardwareOpenGLRenderer::DestroyWindowTarget(KxOwRenderWindow* target) {
    delete target;
}

// Needs no window, only the extension table. The unnamed argument is ignored, so a buffer target
// is never asked to be stereo. Until the last line the unique_ptr owns the buffer, and a failed
// Create frees it.
KxOwRenderBuffer* KxOwHardwareOpenGLRenderer::CreateBufferTarget(int32_t width, int32_t height, bool image,
                                                                 bool, bool noTexture) {
    if (!m_active) return nullptr;
    auto buffer = std::make_unique<KxOwHardwareOpenGLBuffer>(m_extensions.get());
    if (!buffer->Create(width, height, image, false, noTexture)) return nullptr;
    // Runs after Create because it has to make the new context current.
    buffer->InitGraphics();
    return buffer.release();
}

void KxOwHardwareOpenGLRenderer::DestroyBufferTarget(KxOwRenderBuffer* buffer) {
    delete buffer;
}

KxOwRenderWindowless* KxOwHardwareOpenGLRenderer::CreateWindowlessTarget(wxWindow* window,
                                                                         KxOmGLWnd* glWindow, bool stereo) {
    // Also starts from a window: its format and sharing are prepared just as for a window target.
    if (!PrepareWindow(window, glWindow, stereo)) return nullptr;
    return MakeTarget<KxOwHardwareOpenGLWindowless>(m_extensions.get(), m_info.get(), glWindow, stereo);
}

void KxOwHardwareOpenGLRenderer::DestroyWindowlessTarget(KxOwRenderWindowless* target) {
    delete target;
}
