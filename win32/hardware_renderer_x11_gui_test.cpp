/*
 * Runs the hardware renderer against a real X display and checks it by its log, its flags and the
 * pixels that come out. A fixture starts the window layer for each test and supplies the renderer,
 * while a helper frame provides a window whose X surface can be read back. The drawing tests
 * activate the renderer, make a target, wait until the surface is viewable, then go through start,
 * bind, draw, present and end before they read pixels. Replaced entry-point lookups, options and a
 * private sysfs folder bring about the failures and driver descriptions. Those are process-wide
 * settings, so they have to be put back before the next test.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "graphics/opengl/context.h"
#include "graphics/opengl/graphics.h"
#include "graphics/opengl/list_spaces.h"
#include "kernel/background_element.h"
#include "kernel/option_access.h"
#include "runtime/error.h"
#include "runtime/option_set.h"
#include "runtime/registry.h"
#include "testing/gl_pixel_view.h"
#include "testing/gui_pump.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "viewer/camera.h"
#include "win32/application_testing.h"
#include "win32/dib.h"
#include "win32/gl_window.h"
#include "win32/hardware_buffer.h"
#include "win32/hardware_renderer.h"
#include "win32/hardware_window.h"
#include "win32/opengl_info.h"
#include "win32/pixel_format.h"
#include "win32/renderer_manager.h"
#include "win32/wgl_extensions.h"
#include "win32/win32_kernel.h"
#include "win32/window_x11.h"
#include "win32/x_error_trap.h"

namespace hardware_renderer_x11_gui_test {

namespace {

using Rgb = std::array<int, 3>;
// Full or zero channels survive the trip through floats and 8-bit storage unchanged, so the tests
// can compare pixels for equality without a tolerance.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};

uint32_t DriverTestMark() {
    return KxURegistry::ReadDWord8("Graphics", "Driver Test Hardware OpenGL", 77,
                                   KxURegistry::eUser | KxURegistry::eQuiet);
}

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// The warnings one component raises while the scope lives.
class Warnings {
public:
    // The list is static because the handler is a static function and gets no object, so each new
    // scope empties it. Two scopes alive at once would therefore share one list, and the later one
    // would wipe what the earlier one caught.
    explicit Warnings(KxUComponent* component) : m_scope(&Catch, eWARNING, component, -1) {
        Messages().clear();
    }
    static std::vector<std::u16string>& Messages() {
        static std::vector<std::u16string> messages;
        return messages;
    }

private:
    static int32_t Catch(int32_t, KxUComponent*, int32_t, void*, const char16_t* message) {
        // A null message is kept as an empty text, so the warning still counts when a test
        // compares the whole list.
        Messages().emplace_back(message ? message : u"");
        return 1;
    }
    KxUErrorHandlerScope m_scope;
};

// The window layer started over temporary folders, with the sysfs reading pointed at a folder of
// the test's own.
class HardwareRenderer : public ::testing::Test {
protected:
    // The sysfs root is redirected before any test can activate the renderer, since activation
    // reads the driver description. With the folder still empty, the driver counts as unknown
    // whatever machine runs the test.
    void SetUp() override {
        KxUString language;
        m_host.Start(&language);
        KxOwHardwareOpenGLRenderer::Init();
        KxOwOpenGLInfo::SetSystemRoot(m_sys.Path().c_str());
        renderer = KxOwHardwareOpenGLRenderer::Get();
    }
    // The root and the lookup are global and outlast the test object, so they are reset here even
    // for tests that did not change them. The renderer's component ends before the host it was
    // started on.
    void TearDown() override {
        KxOwOpenGLInfo::SetSystemRoot(nullptr);
        KxOwWGLExtensions::SetLookup(nullptr);
        KxOwHardwareOpenGLRenderer::Term();
        application_testing::Host::Stop();
    }
    void WriteSys(const std::string& file, const std::string& bytes) {
        const std::string path = m_sys.File(file);
        // Makes each parent folder in turn, starting behind the root's own slash: for
        // "module/amdgpu/version" it makes "module", then "module/amdgpu". A folder that exists
        // already makes mkdir fail, which does no harm, so two files can share a path.
        for (size_t at = path.find('/', m_sys.Path().size() + 1); at != std::string::npos;
             at = path.find('/', at + 1))
            mkdir(path.substr(0, at).c_str(), 0700);
        std::ofstream(path) << bytes;
    }

    application_testing::Host m_host;
    KxTestTempDir m_sys;
    KxOwHardwareOpenGLRenderer* renderer = nullptr;
};

// A shown frame whose panel is the render window, at a given client size.
struct TestFrame {
    TestFrame(int w, int h) {
        frame = new wxFrame(nullptr, wxID_ANY, "hardware");
        panel = new wxPanel(frame);
        frame->SetClientSize(w, h);
        frame->Show();
        // Show only asks for the window; the size and visibility arrive with later events, and a
        // target made before that could get a surface of the wrong size.
        KxTestWaitFor("the panel on the screen at its size",
                      [&] { return panel->IsShownOnScreen() && panel->GetClientSize() == wxSize(w, h); });
    }
    ~TestFrame() {
        // Destroy on a frame is deferred by wxWidgets, so the pump lets the deletion happen here.
        // The member glWindow is destroyed after this body and thus after the panel.
        frame->Destroy();
        KxTestPump();
    }
    // Needs a GL window that already has its surface, so a target must have been created first.
    // The new size reaches the panel, the GL window and the X window one after another, and the
    // method returns once they agree or the wait gives up.
    void Resize(int w, int h) {
        frame->SetClientSize(w, h);
        KxTestWaitFor("the panel at its new size", [&] { return panel->GetClientSize() == wxSize(w, h); });
        auto* display = static_cast<Display*>(KxOwGetXDisplay());
        const ::Window xWindow = ::Window(glWindow.GetSurface()->GetDrawable());
        KxTestWaitFor("the GL window and its X surface at the new size", [&] {
            // XSync sends the queued requests and waits until the server has handled them, so the
            // attributes read next are current.
            XSync(display, False);
            XWindowAttributes attributes = {};
            int32_t cw = 0, ch = 0;
            glWindow.GetClientSize(&cw, &ch);
            return cw == w && ch == h && XGetWindowAttributes(display, xWindow, &attributes) &&
                   attributes.width == w && attributes.height == h;
        });
    }
    // Xvfb keeps no contents of a window that was not viewable when drawn, and the surface takes the
    // window's size at the next size event: tests wait for both first.
    bool WaitViewable() {
        // The surface must exist already, as its drawable is taken once before the wait. The
        // expected size is also read once, so the X window has to catch up with the size the GL
        // window has at this moment.
        auto* display = static_cast<Display*>(KxOwGetXDisplay());
        const ::Window xWindow = ::Window(glWindow.GetSurface()->GetDrawable());
        int32_t w = 0, h = 0;
        glWindow.GetClientSize(&w, &h);
        return KxTestWaitFor("the X surface viewable at the window's size", [&] {
            XSync(display, False);
            XWindowAttributes attributes = {};
            return XGetWindowAttributes(display, xWindow, &attributes) &&
                   attributes.map_state == IsViewable && attributes.width == w && attributes.height == h;
        });
    }
    // The pixel at GL window coordinates (y up) of the surface as X holds it.
    Rgb At(int x, int y) {
        auto* display = static_cast<Display*>(KxOwGetXDisplay());
        const ::Window xWindow = ::Window(glWindow.GetSurface()->GetDrawable());
        XSync(display, False);
        XWindowAttributes attributes = {};
        XGetWindowAttributes(display, xWindow, &attributes);
        KxOwXErrorTrap trap;
        // X counts rows from the top, so y is turned over: in a window 200 high, y 15 is read from
        // row 184.
        XImage* image = XGetImage(display, xWindow, x, attributes.height - 1 - y, 1, 1, AllPlanes, ZPixmap);
        // XGetImage raises an X error for a window that is not viewable or a point outside it, and
        // Xlib's default handler would end the process. The trap turns that into -1 values, which
        // equal no real colour.
        if (trap.Pop() != 0 || !image) return {-1, -1, -1};
        // The shifts rely on a visual with 8 bits per channel and red in the highest of the three
        // bytes.
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)};
    }
    // The pixel once X shows the colour there (a swap reaches the server behind the pending events),
    // else the last one read.
    Rgb Shows(int x, int y, const Rgb& colour) {
        Rgb seen{};
        // Each poll stores what it read, so when the wait runs out the caller's comparison prints
        // the wrong colour instead of just a timeout.
        KxTestWaitFor("the colour on the X server", [&] { return (seen = At(x, y)) == colour; });
        return seen;
    }
    wxFrame* frame;
    wxPanel* panel;
    KxOmGLWnd glWindow{KxOmGLWnd::eInvalid | KxOmGLWnd::eCreateContext | KxOmGLWnd::eOwnDC};
};

void ClearTo(const Rgb& c) {
    glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// A square in window pixels, in a pixel projection of the viewport w x h.
void Square(int w, int h, int x, int y, int size, const Rgb& c) {
    // Depth test and texturing are switched off so the plain colour reaches the pixels whatever
    // state the renderer left behind; they stay off afterwards. The far edges are exclusive: 10,
    // 10 with size 20 covers pixels 10 to 29 both ways.
    KxTestPixelProjection(w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glColor3ub(GLubyte(c[0]), GLubyte(c[1]), GLubyte(c[2]));
    glRecti(x, y, x + size, y + size);
}

}  // namespace

TEST_F(HardwareRenderer, ActivatesOnTheDisplayAndDescribesTheDriver) {
    KxOwRendererManager* manager = KxOwRendererManager::Get();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetRenderer(KxOwRendererManager::eHardwareEntry), renderer);
    KxOmWin32Kernel kernel(nullptr, false);
    // Emptied just before the choice, so the lines looked for below come from this activation.
    KxUSysError::ClearLog();
    ASSERT_EQ(manager->ChooseRenderer(&kernel), renderer) << KxTestLogText();
    EXPECT_TRUE(renderer->IsActive());
    EXPECT_EQ(renderer->GetFlags(), 0xC4u);  // no stereo configuration on Mesa
    EXPECT_EQ(DriverTestMark(), 0u);
    const KxOwOpenGLInfo* info = renderer->GetInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->accelerated);
    EXPECT_TRUE(info->nonPowerOfTwo);
    EXPECT_TRUE(info->offScreenCapable);
    EXPECT_GT(info->textureUnits, 1);
    const std::string log = KxTestLogText();
    for (const std::string& line : std::vector<std::string>{
             "KxOwHardwareOpenGLRenderer: Created internal render window.\n",
             "KxOwHardwareOpenGLRenderer:   Acceleration mode = 1\n",
             "KxOwHardwareOpenGLRenderer:   Color mode = 5\n",
             "KxOwHardwareOpenGLRenderer:   Depth mode = 6\n", "KxOwOpenGLInfo::Load\n", "WGL Extensions: ",
             "KxOmViewer, OpenGL Vendor(" + std::string(info->vendor.GetData()) + "), Renderer(" +
                 info->renderer.GetData() + "), version(" + info->version.GetData() + ")\n",
             "KxOmViewer, OpenGL Extentions: " + std::string(info->extensions.GetData()) + "\n",
             "KxOmViewer, OpenGL Driver Version: ",
             "KxOwRendererManager: Attempt to activate renderer KxOwHardwareOpenGLRenderer\n",
             "KxOwRendererManager: Successfully activated renderer KxOwHardwareOpenGLRenderer\n",
             "KxOwRendererManager: Using renderer KxOwHardwareOpenGLRenderer\n"})
        EXPECT_TRUE(Contains(log, line)) << line;
    EXPECT_TRUE(Contains(log, "libGLX_"));
    KxUString description;
    renderer->GetDescription(&description);
    EXPECT_EQ(std::u16string(description.GetData()), u"Hardware OpenGL [unknown driver]");

    // The driver description is gathered during activation, so the renderer has to go down and up
    // again to notice the files written now. The first file gives the driver's name and PCI id;
    // the name then selects the module folder that holds the version.
    renderer->Deactivate();
    WriteSys("class/drm/card0/device/uevent", "DRIVER=amdgpu\nPCI_ID=1002:73BF\n");
    WriteSys("module/amdgpu/version", "5.18.13\n");
    ASSERT_TRUE(renderer->Activate());
    EXPECT_EQ(std::u16string(renderer->GetInfo()->adapter.GetData()), u"amdgpu 1002:73BF (5.18.13)");
    renderer->GetDescription(&description);
    EXPECT_EQ(std::u16string(description.GetData()), u"Hardware OpenGL [amdgpu 1002:73BF (5.18.13)]");
    EXPECT_TRUE(Contains(KxTestLogText(), "KxOmViewer, Graphics Driver: amdgpu 1002:73BF (5.18.13)\n"));
}

// Hides a single entry point and passes the other names on to GLX, as if a driver advertised
// pbuffers but lacked one of the functions.
KxOglProc MissingQueryDrawable(const char* name) {
    if (std::string(name) == "glXQueryDrawable") return nullptr;
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

TEST_F(HardwareRenderer, ALookupMissingOnePbufferEntryPointLoadsNoneOfThem) {
    ASSERT_TRUE(renderer->Activate());
    const KxOwWGLExtensions* loaded = renderer->GetExtensions();
    EXPECT_TRUE(loaded->HasPbuffers() && loaded->HasPixelFormats() && loaded->HasRenderTexture());
    KxOwWGLExtensions::SetLookup(&MissingQueryDrawable);
    {
        Warnings warnings(KxOwWGLExtensions::GetComponent());
        // A second table is built on the handles of the active one, so the changed lookup is tried
        // without disturbing the renderer's own table.
        KxOwWGLExtensions table(loaded->display, loaded->drawable, loaded->context, loaded->pixelFormat);
        EXPECT_EQ(Warnings::Messages(),
                  std::vector<std::u16string>{u"WGL_ARB_pbuffer advertised but not all entry points found"});
        // Five of these could have been found, yet they are null too: the set loads as a whole or
        // not at all, so testing for the set is enough before calling its members. The pixel
        // format set is judged separately.
        for (KxOglProc entry :
             {table.glXCreatePbuffer, table.glXDestroyPbuffer, table.glXQueryDrawable,
              table.glXCreateNewContext, table.glXMakeContextCurrent, table.glCopyTexSubImage2D})
            EXPECT_EQ(entry, nullptr);
        EXPECT_TRUE(table.HasPixelFormats());
    }
    // The running renderer still holds the complete table. Only a fresh activation goes through
    // the reduced lookup, and it must fail because the screen-size pbuffer cannot be made.
    renderer->Deactivate();
    Warnings warnings(KxOwWGLExtensions::GetComponent());
    EXPECT_FALSE(renderer->Activate());
    EXPECT_FALSE(renderer->GetInfo());
    EXPECT_EQ(renderer->GetFlags(), 0xC6u);
}

// The extension text a test gives in place of the server's.
const char* g_extension_text = nullptr;

// Takes the place of glXQueryExtensionsString and so must keep its signature. The lookup hands out
// a bare function pointer with no room for data, which is why the text travels through a global.
const char* TestExtensionText(Display*, int) {
    return g_extension_text;
}

KxOglProc WithTestExtensionText(const char* name) {
    if (std::string(name) == "glXQueryExtensionsString")
        return reinterpret_cast<KxOglProc>(&TestExtensionText);
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

TEST_F(HardwareRenderer, AnEmptyOrLongExtensionTextIsLoggedWholeAndChangesNoSet) {
    ASSERT_TRUE(renderer->Activate());
    const KxOwWGLExtensions* loaded = renderer->GetExtensions();
    KxOwWGLExtensions::SetLookup(&WithTestExtensionText);
    // Each name ends in the length reached so far, so the names differ. The loop stops at the
    // first length of 65536 or more, which would show up a fixed-size buffer on the way to the
    // log.
    std::string longText;
    while (longText.size() < 65536) longText += "GLX_EXT_long_name_" + std::to_string(longText.size()) + " ";
    for (const char* text : {static_cast<const char*>(nullptr), longText.c_str()}) {
        SCOPED_TRACE(text ? "64 KiB" : "null");
        g_extension_text = text;
        KxUSysError::ClearLog();
        KxOwWGLExtensions table(loaded->display, loaded->drawable, loaded->context, loaded->pixelFormat);
        const std::string log = KxTestLogText();
        EXPECT_EQ(Contains(log, "WGL Extensions: "), text != nullptr);
        if (text) {
            EXPECT_TRUE(Contains(log, "WGL Extensions: " + longText + "\n"));
        }
        // Neither text names a real extension, yet the three sets are there: they depend on the
        // entry points found, not on this text.
        EXPECT_TRUE(table.HasPbuffers() && table.HasPixelFormats() && table.HasRenderTexture());
    }
    g_extension_text = nullptr;
}

TEST_F(HardwareRenderer, FailuresLeaveFlagTwoAndNoTestWindowUntilDeactivated) {
    struct Case {
        const char* name;
        void (*set)();
        void (*reset)();
    };
    // Each case breaks activation through a global setting and must undo exactly that, since the
    // loop goes on to activate successfully before the next case.
    const Case cases[] = {
        {"extensions switched off", [] { KxUOptionSet::SetGlobalBool(kKxOwUseWGLExtensionsOption, false); },
         [] { KxUOptionSet::SetGlobalBool(kKxOwUseWGLExtensionsOption, true); }},
        {"a generic pixel format",
         [] {
             const KxOwPixelDevice device = KxOwPixelDevice::OfDisplay(KxOwGetXDisplay());
             int32_t generic = 0;
             // Formats count from 1, and the loop goes down from the last one while entries have
             // no driver configuration, ending on the lowest of that closing run. With formats 8
             // to 10 generic out of 10, it passes 10 and 9, keeps 8 and stops at 7.
             for (int32_t f = device.GetCount(); f >= 1 && device.GetEntry(f)->fbConfigId == 0; --f)
                 generic = f;
             KxOpSetInt32(kKxOmGLWndSet, "pixel_format", generic);
         },
         [] { KxOpSetInt32(kKxOmGLWndSet, "pixel_format", 0); }},
    };
    KxOwRendererManager* manager = KxOwRendererManager::Get();
    KxOmWin32Kernel kernel(nullptr, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        KxUSysError::ClearLog();
        EXPECT_NE(manager->ChooseRenderer(&kernel), renderer);
        EXPECT_TRUE(Contains(KxTestLogText(), "Failed to activate renderer KxOwHardwareOpenGLRenderer\n"));
        EXPECT_EQ(renderer->GetFlags(), 0xC6u);
        EXPECT_FALSE(renderer->HasTestWindow());
        EXPECT_EQ(DriverTestMark(), 0u);
        KxUSysError::ClearLog();
        // The 2 in the flags keeps the manager from trying again, so the cleared log does not
        // mention the renderer at all. Without this, each choice would repeat the failing driver
        // test.
        EXPECT_NE(manager->ChooseRenderer(&kernel), renderer);
        EXPECT_FALSE(Contains(KxTestLogText(), "KxOwHardwareOpenGLRenderer"));
        c.reset();
        // Putting the setting right is not enough for the manager to consider the renderer again;
        // Deactivate has to remove the 2 first. The direct Activate then proves that the failure
        // left nothing behind.
        renderer->Deactivate();
        EXPECT_EQ(renderer->GetFlags(), 0xC4u);
        EXPECT_TRUE(renderer->Activate());
        renderer->Deactivate();
    }
}

TEST_F(HardwareRenderer, OverlayFramesDrawOverTheCachedSceneWithoutRedrawingIt) {
    ASSERT_TRUE(renderer->Activate());
    TestFrame window(200, 200);
    KxOwRenderWindow* target = renderer->CreateWindowTarget(window.panel, &window.glWindow, false);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(window.WaitViewable());
    EXPECT_NE(target->GetGraphics(), nullptr);
    EXPECT_FALSE(target->IsStereo());

    // In the first argument, 1 stands for drawing the scene and 2 for keeping it in the cache, so
    // 3 does both. Pass 1 fills the cache and pass 2 draws on top of it in the window.
    ASSERT_TRUE(target->StartFrame(3, false));
    target->BindTarget(1, 0);
    ClearTo(kRed);
    target->BindTarget(2, 0);
    Square(200, 200, 10, 10, 20, kBlue);
    target->Present(1);
    target->EndFrame();
    EXPECT_EQ(window.Shows(15, 15, kBlue), kBlue);
    EXPECT_EQ(window.Shows(100, 100, kRed), kRed);

    EXPECT_TRUE(target->HasCachedScene());
    // With 2 alone the scene comes from the cache and pass 1 is left out. The blue square belonged
    // to the earlier overlay, not to the scene, so red must show at 15, 15 again.
    ASSERT_TRUE(target->StartFrame(2, false));
    target->BindTarget(2, 0);
    Square(200, 200, 150, 150, 20, kGreen);
    target->Present(1);
    target->EndFrame();
    EXPECT_EQ(window.Shows(15, 15, kRed), kRed);
    EXPECT_EQ(window.Shows(100, 100, kRed), kRed);
    EXPECT_EQ(window.Shows(160, 160, kGreen), kGreen);

    // The cached scene has the old size, so a resize makes it useless at once, before any new
    // frame starts. The next frame then makes a pbuffer of 300 by 200.
    window.Resize(300, 200);
    EXPECT_FALSE(target->HasCachedScene());
    KxUSysError::ClearLog();
    ASSERT_TRUE(target->StartFrame(3, false));
    target->EndFrame();
    EXPECT_TRUE(Contains(KxTestLogText(), "KxOmPBuffer::Create (300, 200), format "));
    EXPECT_FALSE(Contains(KxTestLogText(), "format 0\n"));

    // The true makes the frame start without a cached scene although the size is unchanged, so
    // pass 1 has to draw again.
    ASSERT_TRUE(target->StartFrame(3, true));
    EXPECT_FALSE(target->HasCachedScene());
    target->BindTarget(1, 0);
    ClearTo(kGreen);
    target->BindTarget(2, 0);
    target->Present(1);
    target->EndFrame();
    EXPECT_EQ(window.Shows(100, 100, kGreen), kGreen);
    // This point lies beyond the old width of 200, so green here shows that the scene was stored
    // and copied at the new size.
    EXPECT_EQ(window.Shows(250, 150, kGreen), kGreen);
    renderer->DestroyWindowTarget(target);
}

TEST_F(HardwareRenderer, AFrameWithoutTheCachedSceneFlagDrawsItsScenePassIntoTheWindow) {
    ASSERT_TRUE(renderer->Activate());
    TestFrame window(120, 80);
    KxOwRenderWindow* target = renderer->CreateWindowTarget(window.panel, &window.glWindow, false);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(window.WaitViewable());
    // With 1 alone there is no cache in between: what pass 1 draws goes straight to the window's
    // own buffer, and Present has just to show it.
    ASSERT_TRUE(target->StartFrame(1, false));
    EXPECT_FALSE(target->HasCachedScene());
    target->BindTarget(1, 0);
    ClearTo(kBlue);
    // The default background must leave the blue clear visible, which the pixel check at the end
    // of the frame confirms.
    target->DrawBackground(KxOpBackground(), KxNvCamera(), KxLVec3f{0, 0, 1});
    target->BindTarget(2, 0);
    target->Present(1);
    target->EndFrame();
    EXPECT_EQ(window.Shows(60, 40, kBlue), kBlue);

    // A second window's context shares the lists of the test window, and so their space.
    TestFrame other(60, 40);
    KxOwRenderWindow* second = renderer->CreateWindowTarget(other.panel, &other.glWindow, false);
    ASSERT_NE(second, nullptr);
    const int32_t space = window.glWindow.GetListSpace();
    EXPECT_NE(space, 0);
    EXPECT_EQ(other.glWindow.GetListSpace(), space);
    EXPECT_EQ(target->GetGraphics()->GetOglContext()->listSpace, space);
    EXPECT_EQ(second->GetGraphics()->GetOglContext()->listSpace, space);
    renderer->DestroyWindowTarget(second);
    renderer->DestroyWindowTarget(target);
    // The targets and the test window are gone by now, but both GL windows are still in scope.
    // Their contexts share the lists, so the space must outlive the renderer that first made it.
    renderer->Deactivate();
    EXPECT_TRUE(KxOglListSpaces::IsLive(space)) << "held by the windows' contexts while they live";
}

TEST_F(HardwareRenderer, WindowlessFramesAndBufferTargetsFillTheirImages) {
    ASSERT_TRUE(renderer->Activate());
    TestFrame window(30, 20);
    KxOwRenderWindowless* windowless =
        renderer->CreateWindowlessTarget(window.panel, &window.glWindow, false);
    ASSERT_NE(windowless, nullptr);
    ASSERT_TRUE(window.WaitViewable());
    KxOwDIB* image = windowless->GetImage();
    ASSERT_NE(image, nullptr);
    // Rows are padded to a multiple of 4 bytes: 30 pixels of 3 bytes make 90, rounded up to 92.
    EXPECT_EQ(image->GetStride(), 92);
    ASSERT_TRUE(windowless->StartFrame(3, false));
    windowless->BindTarget(1, 0);
    ClearTo(kRed);
    windowless->BindTarget(2, 0);
    Square(30, 20, 0, 0, 1, kBlue);
    windowless->Present(1);
    windowless->EndFrame();
    const uint8_t* pixels = image->GetPixels();
    EXPECT_EQ((Rgb{pixels[2], pixels[1], pixels[0]}), kBlue);  // bottom-left first, BGR
    EXPECT_EQ((Rgb{pixels[5], pixels[4], pixels[3]}), kRed);
    // Row 19 is the top one of 20 and starts at byte 1748. Red there shows that the padding was
    // respected and the whole height was copied.
    EXPECT_EQ((Rgb{pixels[92 * 19 + 2], pixels[92 * 19 + 1], pixels[92 * 19]}), kRed);

    ASSERT_TRUE(windowless->StartFrame(3, false));
    windowless->BindTarget(1, 0);
    ClearTo(kGreen);
    windowless->BindTarget(2, 0);
    // Present with 0 ends the frame without updating the image, so the red of the frame before
    // must remain although the scene was cleared to green.
    windowless->Present(0);
    windowless->EndFrame();
    EXPECT_EQ((Rgb{pixels[5], pixels[4], pixels[3]}), kRed);
    renderer->DestroyWindowlessTarget(windowless);

    KxOwRenderBuffer* buffer = renderer->CreateBufferTarget(64, 48, true, false, false);
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(buffer->GetGraphics(), nullptr);
    EXPECT_EQ(buffer->GetPixelFormat(), renderer->GetExtensions()->pixelFormat);
    ASSERT_TRUE(buffer->BeginPasses(1));
    buffer->SelectFrontBuffer();
    ClearTo(kBlue);
    // The square covers columns 32 to 39 and rows 24 to 31 from the bottom. The checks below read
    // column 34 of row 26, inside it, and column 0 of the same row, outside it.
    Square(64, 48, 32, 24, 8, kGreen);
    buffer->AccumulatePass(0);
    EXPECT_TRUE(buffer->End());
    const KxOwDIB* bufferImage = buffer->GetImage();
    ASSERT_NE(bufferImage, nullptr);
    const uint8_t* row = bufferImage->GetPixels() + bufferImage->GetStride() * 26;
    EXPECT_EQ((Rgb{row[34 * 3 + 2], row[34 * 3 + 1], row[34 * 3]}), kGreen);
    EXPECT_EQ((Rgb{row[2], row[1], row[0]}), kBlue);
    renderer->DestroyBufferTarget(buffer);
}

TEST_F(HardwareRenderer, RefusesBufferSizesOutsideThePbufferLimitsAndStereoScenes) {
    ASSERT_TRUE(renderer->Activate());
    // Zero, a negative side, and a size that is positive but too large for a pbuffer each have to
    // end in null and exactly one warning.
    const std::pair<int32_t, int32_t> sizes[] = {{0, 0}, {-1, 5}, {5000, 5000}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Warnings warnings(KxOwHardwareOpenGLBuffer::GetComponent());
        EXPECT_EQ(renderer->CreateBufferTarget(w, h, true, false, false), nullptr);
        KxUString message;
        message.Format(u"Failed to create %dx%d pbuffer", w, h);
        EXPECT_EQ(Warnings::Messages(), std::vector<std::u16string>{message.GetData()});
    }
    TestFrame window(40, 40);
    // A stereo target can be created even where no stereo pbuffer format exists. The lack comes to
    // light when a frame wants to cache its scene, so callers must check the result of StartFrame
    // as well.
    KxOwRenderWindow* stereo = renderer->CreateWindowTarget(window.panel, &window.glWindow, true);
    ASSERT_NE(stereo, nullptr);
    EXPECT_TRUE(stereo->IsStereo());
    Warnings warnings(KxOwHardwareOpenGLBuffer::GetComponent());
    EXPECT_FALSE(stereo->StartFrame(3, false));
    EXPECT_EQ(Warnings::Messages(),
              std::vector<std::u16string>{u"No compatible pbuffer pixel format available"});
    renderer->DestroyWindowTarget(stereo);
}

}  // namespace hardware_renderer_x11_gui_test
