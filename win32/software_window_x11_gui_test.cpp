/*
 * Runs the software targets on a real X display and checks what they leave behind. Each test shows
 * a wx panel, sets a GL window on it and has the renderer make a target; most then draw or query
 * between StartFrame and EndFrame, and one looks at creation alone. Results are read from the X
 * server, the output image, a log of GL calls, byte counts or the registry. The fixture starts the
 * host, the renderer manager and the renderer in that order and ends them in reverse. A GL window
 * must outlive its target, whose destructor uses its context.
 */
#include "win32/software_window.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <string>
#include <vector>

#include "runtime/memory.h"
#include "runtime/option_set.h"
#include "runtime/registry.h"
#include "runtime/sys_error.h"
#include "testing/gl_call_log.h"
#include "testing/gl_pixel_view.h"
#include "testing/gui_pump.h"
#include "testing/log_capture.h"
#include "win32/application_testing.h"
#include "win32/dib.h"
#include "win32/driver_test.h"
#include "win32/gl_window.h"
#include "win32/renderer_manager.h"
#include "win32/software_renderer.h"

namespace software_window_x11_gui_test {

namespace {

constexpr const char* kHardwareOpenGLOption = "interface.display.drivers.enabled.hardware_opengl";
// Grey is 0.5 per channel: 127.5 of 255, expected as 128 or 0x80.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kGrey = 0x808080, kWhite = 0xFFFFFF;

// The fatal stop does not come back from its hook: the test's hook leaves by throwing.
struct Stopped {};
void StopHere() {
    throw Stopped{};
}

unsigned long XWindowOf(wxWindow* window) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window->GetHandle());
    return gdkWindow ? gdk_x11_window_get_xid(gdkWindow) : 0;
}

// The colour at GL window coordinates (x, y up) of a window of the given height, as 0xRRGGBB.
uint32_t XPixel(wxWindow* window, int height, int x, int y) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    // Waits until the server has handled the requests sent so far, so the read sees their result.
    XSync(display, False);
    // X counts rows from the top: y 160 in a window 200 high is row 39.
    XImage* image = XGetImage(display, XWindowOf(window), x, height - 1 - y, 1, 1, AllPlanes, ZPixmap);
    // Matches no colour, since the masked results below end at 0xFFFFFF.
    if (!image) return 0xDEADBEEF;
    const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// A quad in window pixels at z (under KxTestPixelProjection z 0 is depth 0.5, z -0.5 depth 0.75).
void Quad(float x0, float y0, float x1, float y1, float z, float r, float g, float b) {
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
    glEnd();
}

void ClearTo(float r, float g, float b) {
    glClearColor(r, g, b, 1.0f);
    // 1.0 is the farthest depth, so after a clear a quad at 0.5 or 0.75 passes GL_LESS.
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void DepthTest(bool on) {
    if (on) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    } else {
        // Without the test depth is not written either, so overlay quads leave the depth buffer as
        // it was.
        glDisable(GL_DEPTH_TEST);
    }
}

// The window layer's four steps with the renderer manager, whose start defines the driver options.
class SoftwareWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_host.Start(&m_language);
        KxOwRendererManager::Init();
        KxOwSoftwareOpenGLRenderer::Init();
        // Start-up lines would otherwise mix with those a test looks for.
        KxUSysError::ClearLog();
    }
    void TearDown() override {
        KxOwSoftwareOpenGLRenderer::Term();
        KxOwRendererManager::Term();
        // Destroy only schedules a frame for deletion; the pump below lets that happen while the
        // host still runs.
        for (wxFrame* frame : m_frames) frame->Destroy();
        KxTestPump();
        m_host.Stop();
    }
    static KxOwSoftwareOpenGLRenderer* Renderer() { return KxOwSoftwareOpenGLRenderer::Get(); }

    // A shown frame holding a panel of the given client size, the window a GL window is set on.
    wxPanel* NewWindow(int width, int height) {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "software");
        auto* panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(width, height));
        frame->SetClientSize(width, height);
        m_frames.push_back(frame);
        frame->Show();
        // Nothing can be read back from a window that is not on the screen yet.
        KxTestWaitFor("the frame on the screen", [frame] { return frame->IsShownOnScreen(); });
        KxTestSettle();
        return panel;
    }

    application_testing::Host m_host;
    KxUString m_language;
    std::vector<wxFrame*> m_frames;
};

}  // namespace

TEST_F(SoftwareWindowTest, AnOverlayOnlyFrameShowsTheSavedSceneUnderItsOverlays) {
    wxPanel* window = NewWindow(200, 200);
    KxOmGLWnd glWindow(KxOmGLWnd::eCreateContext);
    KxOwRenderWindow* target = Renderer()->CreateWindowTarget(window, &glWindow, false);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->GetGraphics(), nullptr);

    ASSERT_TRUE(target->StartFrame(3, false));
    target->BindTarget(1, 0);
    KxTestPixelProjection(200, 200);
    ClearTo(1, 0, 0);
    DepthTest(true);
    Quad(0, 0, 100, 200, 0.0f, 0.5f, 0.5f, 0.5f);
    // Pass 2 after pass 1 saves red and grey here, so the blue quad drawn next stays out of the
    // stores.
    target->BindTarget(2, 0);
    DepthTest(false);
    Quad(10, 10, 30, 30, 0.0f, 0, 0, 1);
    target->Present(1);
    target->EndFrame();

    ASSERT_TRUE(target->StartFrame(2, false));
    EXPECT_TRUE(target->HasCachedScene());
    {
        // Logs from here to the end of the block: one colour draw puts the scene back, with no
        // depth, and a window's Present reads nothing.
        KxTestGLCallLog log;
        target->BindTarget(2, 0);
        KxTestPixelProjection(200, 200);
        DepthTest(false);
        Quad(150, 150, 170, 170, 0.0f, 0, 1, 0);
        target->Present(1);
        EXPECT_EQ(log.Count("glDrawPixels", {200, 200, GL_BGR, GL_UNSIGNED_BYTE}), 1) << log.ToString();
        EXPECT_EQ(log.Count("glDrawPixels", {200, 200, GL_DEPTH_COMPONENT}), 0);
        EXPECT_EQ(log.Count("glReadPixels"), 0);
    }
    target->EndFrame();
    wxWindow* surface = glWindow.GetSurfaceWindow();
    ASSERT_NE(surface, nullptr);
    // One swap brings the whole picture, so once the green quad shows, the other pixels can be
    // read without waiting.
    KxTestWaitFor("the green quad on the X server", [&] { return XPixel(surface, 200, 160, 160) == kGreen; });
    EXPECT_EQ(XPixel(surface, 200, 15, 15), kGrey);  // the first frame's blue overlay is gone
    EXPECT_EQ(XPixel(surface, 200, 50, 100), kGrey);
    EXPECT_EQ(XPixel(surface, 200, 150, 100), kRed);

    // A further scene pass in a frame starts again from the saved colour and depth: a quad behind
    // the grey one stays hidden on the left and shows on the right, where only the clear was.
    ASSERT_TRUE(target->StartFrame(2, false));
    target->BindTarget(1, 0);
    // Wipes colour and depth, so the grey on the left can come back only from the stores.
    ClearTo(0, 0, 0);
    {
        KxTestGLCallLog log;
        target->BindTarget(1, 0);
        EXPECT_EQ(log.Count("glDrawPixels", {200, 200, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT}), 1);
    }
    KxTestPixelProjection(200, 200);
    DepthTest(true);
    // Depth 0.75 fails against the stored 0.5 of the grey quad and passes against the cleared 1.0
    // on the right.
    Quad(0, 0, 200, 200, -0.5f, 1, 1, 1);
    target->Present(1);
    target->EndFrame();
    KxTestWaitFor("the white quad on the X server", [&] { return XPixel(surface, 200, 150, 100) == kWhite; });
    EXPECT_EQ(XPixel(surface, 200, 50, 100), kGrey);
    Renderer()->DestroyWindowTarget(target);
    EXPECT_TRUE(Renderer()->GetWindows().IsEmpty());
}

TEST_F(SoftwareWindowTest, StoresFollowTheClientSizeAndListsAreShared) {
    wxPanel* window = NewWindow(200, 200);
    KxOmGLWnd glWindow(KxOmGLWnd::eCreateContext);
    const uint64_t before = KxUMemory::GetMallocBytes();
    auto* target =
        static_cast<KxOwSoftwareOpenGLWindow*>(Renderer()->CreateWindowTarget(window, &glWindow, true));
    ASSERT_NE(target, nullptr);
    EXPECT_FALSE(target->IsStereo());
    const uint64_t depth200 = 200 * 200 * 4;
    // A row of 200 pixels is 600 bytes with no padding: 120,000 for the image and 160,000 for the
    // depth make 280,000.
    EXPECT_EQ(target->GetScene().GetStoreBytes(), 600u * 200 + depth200);
    const uint64_t withStores = KxUMemory::GetMallocBytes();
    EXPECT_GE(withStores - before, depth200);

    // A display list made in the first target's context is a list in the second's.
    ASSERT_TRUE(target->StartFrame(3, false));
    // Lists belong to the current context, so this has to happen between StartFrame and EndFrame.
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glEndList();
    target->EndFrame();
    wxPanel* second = NewWindow(60, 40);
    KxOmGLWnd secondGLWindow(KxOmGLWnd::eCreateContext);
    KxOwRenderWindow* other = Renderer()->CreateWindowTarget(second, &secondGLWindow, false);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(Renderer()->GetWindows().GetLength(), 2);
    ASSERT_TRUE(other->StartFrame(3, false));
    // Asked in the second context, which knows the name only through sharing.
    EXPECT_TRUE(glIsList(list));
    other->EndFrame();
    Renderer()->DestroyWindowTarget(other);

    // Taken after the second target is gone, so that only the first one's stores change from here.
    const uint64_t beforeEmpty = KxUMemory::GetMallocBytes();
    // An empty window drops the stores, and the byte count is expected to fall by the depth's
    // 160,000 alone; the image is not in it.
    window->SetSize(0, 0);
    KxTestPump();
    EXPECT_FALSE(target->StartFrame(3, false));
    EXPECT_FALSE(target->HasCachedScene());
    EXPECT_EQ(target->GetScene().GetStoreBytes(), 0u);
    // Other modules' small blocks come and go meanwhile.
    EXPECT_NEAR(double(KxUMemory::GetMallocBytes()), double(beforeEmpty - depth200), 256);

    window->SetSize(120, 80);
    KxTestPump();
    ASSERT_TRUE(target->StartFrame(3, false));
    EXPECT_TRUE(target->HasCachedScene());
    // 360 bytes a row by 80 is 28,800, and the depth adds 38,400: 67,200 in all.
    EXPECT_EQ(target->GetScene().GetStoreBytes(), 360u * 80 + 120 * 80 * 4);
    EXPECT_NEAR(double(KxUMemory::GetMallocBytes()), double(beforeEmpty - depth200 + 120 * 80 * 4), 256);
    target->EndFrame();
    Renderer()->DestroyWindowTarget(target);
}

TEST_F(SoftwareWindowTest, AWindowlessTargetReadsPresentedFramesIntoItsImage) {
    wxPanel* window = NewWindow(30, 20);
    KxOmGLWnd glWindow(KxOmGLWnd::eCreateContext);
    KxOwRenderWindowless* target = Renderer()->CreateWindowlessTarget(window, &glWindow, true);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(Renderer()->GetWindows().IsEmpty());
    EXPECT_FALSE(target->IsStereo());
    ASSERT_TRUE(target->StartFrame(3, false));
    target->BindTarget(1, 0);
    KxTestPixelProjection(30, 20);
    ClearTo(0, 0, 1);
    Quad(0, 0, 10, 10, 0.0f, 1, 0, 0);
    // Saves the scene of blue and red before the green overlay; Present(1) then reads the picture
    // with the overlay in it.
    target->BindTarget(2, 0);
    Quad(20, 12, 25, 17, 0.0f, 0, 1, 0);
    target->Present(1);
    const KxOwDIB* image = target->GetImage();
    ASSERT_NE(image, nullptr);
    auto at = [image](int x, int y) {
        // Steps by the stride since rows are padded: 30 pixels fill only 90 bytes. The bytes come
        // as blue, green, red.
        const uint8_t* p = image->GetPixels() + y * image->GetStride() + x * 3;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(at(0, 0), kRed);  // rows bottom-up
    EXPECT_EQ(at(15, 15), kBlue);
    EXPECT_EQ(at(22, 14), kGreen);

    // Mode 0 puts the saved scene back in GL and leaves the image as presented.
    target->Present(0);
    // Read before EndFrame, while the context is current: (22, 14) lies in the green quad, which
    // the saved scene does not have.
    GLubyte rgb[3] = {};
    glReadPixels(22, 14, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    EXPECT_EQ(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2], kBlue);
    EXPECT_EQ(at(22, 14), kGreen);
    target->EndFrame();
    Renderer()->DestroyWindowlessTarget(target);
}

// A GL window set up without a rendering context leaves no context current, so the extension
// text is missing: with hardware OpenGL enabled the program is stopped, marked for the next start.
TEST_F(SoftwareWindowTest, NoExtensionTextWithHardwareOpenGLOnStopsTheProgram) {
    KxUSysError::SetAbortHook(&StopHere);
    struct Case {
        const char* name;
        bool hardwareOn;
    };
    // Off comes first: the case with it on leaves the driver test's value in the registry, where
    // the first expects to find none and get the default 77.
    for (const Case c : {Case{"hardware OpenGL off", false}, Case{"hardware OpenGL on", true}}) {
        SCOPED_TRACE(c.name);
        KxUSysError::ClearLog();
        ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kHardwareOpenGLOption, c.hardwareOn));
        wxPanel* window = NewWindow(40, 30);
        KxOmGLWnd glWindow(0);
        KxOwRenderWindow* target = nullptr;
        bool stopped = false;
        try {
            // When this throws, the renderer's unique_ptr deletes the target before it is listed,
            // so the list is still empty and target stays null.
            target = Renderer()->CreateWindowTarget(window, &glWindow, false);
        } catch (const Stopped&) {
            stopped = true;
        }
        EXPECT_EQ(stopped, c.hardwareOn);
        EXPECT_EQ(target != nullptr, !c.hardwareOn);  // with the option off creation goes on
        const std::string log = KxTestLogText();
        EXPECT_NE(
            log.find("ERROR: KxOwSoftwareOpenGLWindow::Create: glGetString(GL_EXTENSIONS) returned NULL.\n"),
            std::string::npos)
            << log;
        EXPECT_EQ(log.find("Forcing KxOwHardwareOpenGLRenderer to disable\n") != std::string::npos,
                  c.hardwareOn);
        // False in both cases: set so in the first, switched off by Create in the second.
        EXPECT_FALSE(KxUOptionSet::GetGlobalBool(kHardwareOpenGLOption));
        EXPECT_EQ(KxURegistry::ReadDWord8("Graphics", "Driver Test Hardware OpenGL", 77,
                                          KxURegistry::eUser | KxURegistry::eQuiet),
                  c.hardwareOn ? 1u : 77u);
        // Null after a stop, which DestroyWindowTarget accepts.
        Renderer()->DestroyWindowTarget(target);
        EXPECT_TRUE(Renderer()->GetWindows().IsEmpty());
    }
    KxUSysError::SetAbortHook(nullptr);
    // Ends the driver test begun by the stopped creation, so that its mark does not stay behind.
    KxOwDriverTestEnd("Hardware OpenGL");
}

}  // namespace software_window_x11_gui_test
