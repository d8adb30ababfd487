/*
 * Runs GL windows against a live X server and checks flags, errors, log text and pixels that were
 * really drawn. A test makes a frame, hands it to SetupPixelFormat with a KxOmGLWnd, and draws
 * between MakeCurrent and ReleaseCurrent. The fixture starts the application host and routes the
 * component's errors and warnings through Record into g_errors, which HasError searches. Colours
 * are read either from the X server with XPixel or from the current context with glReadPixels.
 */
#include "win32/gl_window.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>

#include <string>
#include <vector>

#include "graphics/opengl/gl_entry_points.h"
#include "graphics/opengl/list_spaces.h"
#include "runtime/option_set.h"
#include "runtime/sys_error.h"
#include "testing/gui_pump.h"
#include "testing/log_capture.h"
#include "win32/application_testing.h"
#include "win32/gl_surface.h"
#include "win32/gl_window_component.h"
#include "win32/pixel_format.h"

namespace gl_window_gui_test {

namespace {

// Global because Record is registered as a plain function and has no fixture to reach; SetUp
// empties it so that one test's messages do not satisfy another's check.
std::vector<std::u16string> g_errors;

// Serves both severities. A null message is stored as an empty text, so the report still counts
// when a test expects g_errors to be empty.
int32_t Record(int32_t, KxUComponent*, int32_t, void*, const char16_t* message) {
    g_errors.emplace_back(message ? message : u"");
    return 1;
}

// Matches a part of a message, so the tests need not know the wording around it; warnings match as
// well as errors.
bool HasError(const std::u16string& text) {
    for (const std::u16string& e : g_errors)
        if (e.find(text) != std::u16string::npos) return true;
    return false;
}

// The colour of the pixel at (x, y) of an X window, as 0xRRGGBB.
uint32_t XPixel(unsigned long window, int x, int y) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    // Sends the queued requests and waits until the server has handled them, so the image shows
    // what this connection drew before.
    XSync(display, False);
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    // The top byte is set here and masked off below, so this value can never equal the colour of a
    // real pixel.
    if (!image) return 0xDEADBEEF;
    // A 32-bit visual may set the high byte: 0xFFFF0000 becomes 0xFF0000, which is the red the
    // tests compare with.
    const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Answers 0 for a widget that is not realized, since GTK gives it a GdkWindow only then.
unsigned long XWindowOf(wxWindow* window) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window->GetHandle());
    return gdkWindow ? gdk_x11_window_get_xid(gdkWindow) : 0;
}

// The GL windows are locals of the test bodies, so they are gone before TearDown destroys the
// frames they were set up on. m_frames does not own the frames; wxWidgets deletes them after
// Destroy.
class GLWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_host.Start(&m_language);
        g_errors.clear();
        KxUSysError::SetHandler(&Record, eERROR, KxOmGLWndComponent(), -1);
        KxUSysError::SetHandler(&Record, eWARNING, KxOmGLWndComponent(), -1);
        KxUSysError::ClearLog();
    }
    void TearDown() override {
        // The handlers go first, so nothing raised while the frames are destroyed reaches Record.
        KxUSysError::RemoveHandler(eERROR, KxOmGLWndComponent(), -1);
        KxUSysError::RemoveHandler(eWARNING, KxOmGLWndComponent(), -1);
        for (wxFrame* frame : m_frames) frame->Destroy();
        // Destroying a top-level window only queues its deletion; the pump carries it out while
        // the host still runs.
        KxTestPump();
        m_host.Stop();
    }
    // Left unshown, since several tests check the state before showing. The 200 x 150 client size
    // puts the centre at (100, 75), the point the pixel and paint checks use.
    wxFrame* NewFrame() {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "gl", wxDefaultPosition, wxDefaultSize);
        frame->SetClientSize(200, 150);
        m_frames.push_back(frame);
        return frame;
    }
    // Shown, with the exposes of its showing handled.
    static void ShowAndWait(wxFrame* frame) {
        frame->Show();
        // A failed assertion returns from this helper only; the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(KxTestWaitFor("the frame on the screen", [frame] { return frame->IsShownOnScreen(); }));
        KxTestSettle();
    }

    application_testing::Host m_host;
    KxUString m_language;
    std::vector<wxFrame*> m_frames;
    // Written by the paint handler of the redraw test. As members they stay valid even if a paint
    // comes after the test body has returned.
    int m_paints = 0;
    wxRect m_painted;
};

}  // namespace

TEST_F(GLWindowTest, AcceleratedSetUpOnAnUnshownFrameTakesADriverFormatThatDrawsRed) {
    wxFrame* frame = NewFrame();
    KxOmGLWnd glWindow(KxOmGLWnd::eCreateContext);
    ASSERT_TRUE(KxOmGLWnd::SetupPixelFormat(frame, &glWindow, true, false));
    EXPECT_FALSE(frame->IsShownOnScreen());
    EXPECT_TRUE(g_errors.empty());
    const int32_t format = glWindow.GetPixelFormat();
    const KxOwPixelDevice device = KxOwPixelDevice::OfWindow(frame, nullptr);
    ASSERT_NE(device.GetEntry(format), nullptr);
    // A driver format carries a nonzero GLX config id; the software test expects 0 in the same
    // field.
    EXPECT_NE(device.GetEntry(format)->fbConfigId, 0);
    EXPECT_EQ(glWindow.GetColourBits(), 24);
    EXPECT_EQ(glWindow.GetDepthBits(), 32);
    // The comparison is exact: 0x2 + 0x8 + 0x20 = 0x2A. It therefore also proves that the stereo,
    // swap-copy, own-DC, invalid and rendering flags are clear.
    EXPECT_EQ(glWindow.GetFlags(),
              uint32_t(KxOmGLWnd::eDoubleBuffer | KxOmGLWnd::eDepth | KxOmGLWnd::eCreateContext));
    // Without eOwnDC the drawable is let go after the set-up, and MakeCurrent takes it again
    // below.
    EXPECT_FALSE(glWindow.HasDeviceContext());
    const std::string log = KxTestLogText();
    EXPECT_NE(
        log.find("KxOmGLWnd: Attempting to set pixel format " + std::to_string(format) + " on window\n"),
        std::string::npos);
    EXPECT_NE(log.find("Accel(ICD), Buffer(Double), Stereo(No), Pixel(RGBA)\n"), std::string::npos);
    EXPECT_NE(log.find("KxOmGLWnd CS_OWNDC=0\n"), std::string::npos);

    ShowAndWait(frame);
    EXPECT_TRUE(glWindow.CanRender());
    ASSERT_TRUE(glWindow.MakeCurrent());
    glViewport(0, 0, 200, 150);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glWindow.SwapBuffers();
    // Must come while the context is still current; it waits for the drawing to finish before the
    // server's pixel is polled.
    glFinish();
    wxWindow* surface = glWindow.GetSurfaceWindow();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetClientSize(), wxSize(200, 150));
    KxTestWaitFor("the surface's centre red on the X server",
                  [&] { return XPixel(XWindowOf(surface), 100, 75) == 0xFF0000; });
    // Unbinding the context and letting the drawable go are separate steps: after this one the
    // device context is still held, and only ReleaseDC drops it.
    glWindow.ReleaseCurrent();
    EXPECT_TRUE(glWindow.HasDeviceContext()) << "held while drawing";
    glWindow.ReleaseDC();
    EXPECT_FALSE(glWindow.HasDeviceContext());

    // Without a kept device context the second format fails when the surface would be made, and
    // the GL window is released.
    EXPECT_FALSE(glWindow.SetPixelFormat(frame, format, true));
    EXPECT_TRUE(HasError(application_testing::Wide("Bad pixel format " + std::to_string(format))));
    EXPECT_EQ(glWindow.GetSurfaceWindow(), nullptr);
    EXPECT_FALSE(glWindow.HasRenderingContext());
}

TEST_F(GLWindowTest, AFormatTheDeviceLacksFallsBackToTheBestAcceleratedChoice) {
    // A number far above what a device is expected to offer, so the set-up must report it and then
    // choose for itself.
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32(kKxOmGLWndPixelFormatOption, 100000));
    wxFrame* frame = NewFrame();
    KxOmGLWnd glWindow(KxOmGLWnd::eCreateContext);
    EXPECT_TRUE(KxOmGLWnd::SetupPixelFormat(frame, &glWindow, true, false));
    EXPECT_TRUE(HasError(u"Bad pixel format 100000"));
    // These are the modes the set-up falls back on: the fastest acceleration for an accelerated
    // window, and best quality for colour and depth, which are the registered defaults.
    EXPECT_EQ(glWindow.GetPixelFormat(), KxOmGLWnd::ChoosePixelFormat(frame, eAccelFastest, eColorBestQuality,
                                                                      eDepthBestQuality, false));
    // The option is global, so it goes back to its default of 0 rather than staying in force
    // beyond this test.
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32(kKxOmGLWndPixelFormatOption, 0));
}

TEST_F(GLWindowTest, AWindowKeepingItsDeviceContextRefusesASecondFormat) {
    wxFrame* frame = NewFrame();
    KxOmGLWnd glWindow(KxOmGLWnd::eCreateContext | KxOmGLWnd::eOwnDC);
    ASSERT_TRUE(KxOmGLWnd::SetupPixelFormat(frame, &glWindow, true, false));
    EXPECT_TRUE(glWindow.HasDeviceContext());
    EXPECT_NE(KxTestLogText().find("KxOmGLWnd CS_OWNDC=1\n"), std::string::npos);
    // Drops anything the first set-up reported, so the message found below comes from the second
    // attempt.
    g_errors.clear();
    // Even the number already in use is refused: what counts is that a format was set, not whether
    // the new one differs.
    EXPECT_FALSE(glWindow.SetPixelFormat(frame, glWindow.GetPixelFormat(), true));
    EXPECT_TRUE(HasError(u"Already initialised"));
    // Another GL window on the same window: its format is fixed already.
    KxOmGLWnd other(KxOmGLWnd::eCreateContext);
    EXPECT_FALSE(other.SetPixelFormat(frame, 1, true));
    EXPECT_TRUE(HasError(u"Bad pixel format 1"));
    // Numbers below the device's range, which starts at 1, are refused too, and the message shows
    // the number with its sign.
    EXPECT_FALSE(other.SetPixelFormat(frame, 0, true));
    EXPECT_FALSE(other.SetPixelFormat(frame, -7, true));
    EXPECT_TRUE(HasError(u"Bad pixel format -7"));
}

TEST_F(GLWindowTest, SoftwareSetUpTakesAGenericFormatWhoseFramesReachTheWindow) {
    wxFrame* frame = NewFrame();
    KxOmGLWnd glWindow(KxOmGLWnd::eCreateContext);
    ASSERT_TRUE(KxOmGLWnd::SetupPixelFormat(frame, &glWindow, false, false));
    EXPECT_NE(KxTestLogText().find("Accel(Software), Buffer(Double)"), std::string::npos);
    const KxOwPixelDevice device = KxOwPixelDevice::OfWindow(frame, nullptr);
    ASSERT_NE(device.GetEntry(glWindow.GetPixelFormat()), nullptr);
    // No GLX config stands behind a generic format; its context draws into memory instead.
    EXPECT_EQ(device.GetEntry(glWindow.GetPixelFormat())->fbConfigId, 0);
    EXPECT_EQ(glWindow.GetDepthBits(), 24);
    ShowAndWait(frame);
    ASSERT_TRUE(glWindow.MakeCurrent());
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // For a software format this finishes the drawing and copies the memory rows into the window,
    // so no glFinish follows as in the accelerated test.
    glWindow.SwapBuffers();
    wxWindow* surface = glWindow.GetSurfaceWindow();
    ASSERT_NE(surface, nullptr);
    KxTestWaitFor("the surface's centre red on the X server",
                  [&] { return XPixel(XWindowOf(surface), 100, 75) == 0xFF0000; });
    glWindow.ReleaseCurrent();
}

TEST_F(GLWindowTest, RedrawRequestsRefreshTheCentrePixelAndStopWhileRendering) {
    wxFrame* frame = NewFrame();
    KxOmGLWnd glWindow(KxOmGLWnd::eCreateContext);
    glWindow.RequestRedraw();  // without a surface: only the flag
    EXPECT_TRUE(glWindow.GetFlags() & KxOmGLWnd::eInvalid);
    EXPECT_FALSE(glWindow.CanRender());
    ASSERT_TRUE(KxOmGLWnd::SetupPixelFormat(frame, &glWindow, true, false));
    EXPECT_FALSE(glWindow.CanRender());  // not shown
    ShowAndWait(frame);
    // An alias of the member the handler counts in, so resetting it here resets the handler's
    // count.
    int& paints = m_paints;
    wxWindow* surface = glWindow.GetSurfaceWindow();
    surface->Bind(wxEVT_PAINT, [this, surface](wxPaintEvent& event) {
        ++m_paints;
        // The update region is only meaningful during the paint event, so its box is copied here
        // for the check afterwards.
        m_painted = surface->GetUpdateRegion().GetBox();
        // Lets the surface's own paint handling run as well.
        event.Skip();
    });
    ASSERT_TRUE(glWindow.MakeCurrent());
    EXPECT_FALSE(glWindow.GetFlags() & KxOmGLWnd::eInvalid);
    glWindow.ReleaseCurrent();
    // Handles paints still pending from the showing; otherwise one of them could end the wait
    // below without the requested redraw.
    KxTestSettle();
    paints = 0;
    glWindow.RequestRedraw();
    EXPECT_TRUE(glWindow.GetFlags() & KxOmGLWnd::eInvalid);
    KxTestWaitFor("the redraw's paint", [&] { return paints > 0; });
    // GTK widens the canvas's update region to the whole window; the centre pixel is in it.
    EXPECT_TRUE(m_painted.Contains(100, 75));
    // This call is more than a query: it sets eRendering, and that flag is what makes the next
    // RequestRedraw do nothing.
    EXPECT_TRUE(glWindow.CanRender());
    EXPECT_TRUE(glWindow.GetFlags() & KxOmGLWnd::eRendering);
    paints = 0;
    // Cleared by hand, so that finding it clear after the request proves the request did not set
    // it.
    glWindow.ClearFlags(KxOmGLWnd::eInvalid);
    glWindow.RequestRedraw();
    EXPECT_FALSE(glWindow.GetFlags() & KxOmGLWnd::eInvalid);
    // A paint asked for now would come within a frame of GDK's frame clock, before the timer.
    KxTestWaitForTimer(200);
    EXPECT_EQ(paints, 0);
    // Only a window manager iconifies a frame; plain Xvfb runs none.
    if (gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                            gdk_atom_intern_static_string("_NET_WM_STATE_HIDDEN"))) {
        frame->Iconize();
        KxTestWaitFor("the frame iconized", [frame] { return frame->IsIconized(); });
        EXPECT_FALSE(glWindow.CanRender());
    }
}

// Both GL implementations are made current in turn, twice over, with no release in between. Each
// must then receive the calls meant for it, whether made by linked name or through a looked-up
// pointer.
TEST_F(GLWindowTest, GlxAndOsMesaContextsInOneProcessEachDrawTheirOwnColour) {
    wxFrame* frame = NewFrame();
    KxOmGLWnd glxWindow(KxOmGLWnd::eCreateContext);
    ASSERT_TRUE(KxOmGLWnd::SetupPixelFormat(frame, &glxWindow, true, false));
    ShowAndWait(frame);
    KxOwPixelFormatDescriptor generic;
    ASSERT_TRUE(KxOwPixelDevice::Generic().Describe(1, &generic));
    void* osmesa = KxOwCreateOsMesaContext(generic, nullptr);
    ASSERT_NE(osmesa, nullptr);
    // OSMesa draws straight into this buffer, four bytes for each of 16 x 16 pixels, 1024 in all,
    // so it must outlive the drawing.
    std::vector<uint8_t> memory(16 * 16 * 4);
    using ClearColor = void (*)(float, float, float, float);
    using GetString = const GLubyte* (*)(GLenum);
    for (int round = 0; round < 2; ++round) {
        for (const bool onGlx : {true, false}) {
            SCOPED_TRACE(onGlx ? "GLX" : "OSMesa");
            if (onGlx) {
                ASSERT_TRUE(glxWindow.MakeCurrent());
            } else {
                ASSERT_TRUE(KxOwMakeOsMesaCurrent(osmesa, memory.data(), 16, 16));
            }
            // GLX clears to green and reads back 0, 255, 0; OSMesa clears to blue and reads back
            // 0, 0, 255. A call that went to the wrong context would show the other colour.
            const float green = onGlx ? 1.0f : 0.0f;
            auto clearColor = reinterpret_cast<ClearColor>(KxOglEntryPoints::Find("glClearColor"));
            auto getString = reinterpret_cast<GetString>(KxOglEntryPoints::Find("glGetString"));
            ASSERT_NE(clearColor, nullptr);
            ASSERT_NE(getString, nullptr);
            // The first round sets the colour through the linked function, the second through the
            // pointer from KxOglEntryPoints.
            if (round == 0) {
                glClearColor(0, green, 1 - green, 1);
            } else {
                clearColor(0, green, 1 - green, 1);
            }
            glClear(GL_COLOR_BUFFER_BIT);
            uint8_t rgba[4] = {};
            // Reads from the buffer just cleared, so no swap is needed; (1, 1) lies inside both
            // surfaces.
            glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            EXPECT_EQ(rgba[0], 0);
            EXPECT_EQ(rgba[1], onGlx ? 255 : 0);
            EXPECT_EQ(rgba[2], onGlx ? 0 : 255);
            EXPECT_NE(glGetString(GL_RENDERER), nullptr);
            EXPECT_NE(getString(GL_RENDERER), nullptr);
        }
    }
    glxWindow.ReleaseCurrent();
    KxOwDestroyOsMesaContext(osmesa);
}

TEST_F(GLWindowTest, AShareWindowOfTheSameKindLendsItsDisplayListsAtCreation) {
    wxFrame* frame = NewFrame();
    KxOmGLWnd first(KxOmGLWnd::eCreateContext);
    ASSERT_TRUE(KxOmGLWnd::SetupPixelFormat(frame, &first, true, false));
    ShowAndWait(frame);
    ASSERT_TRUE(first.MakeCurrent());
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    // With GL_COMPILE the call is only recorded. Blue takes effect when the sharing context runs
    // the list, which is why its third byte reads 255 below.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glEndList();
    first.ReleaseCurrent();

    wxFrame* second = NewFrame();
    KxOmGLWnd shared(KxOmGLWnd::eCreateContext);
    // Has to precede the set-up, because sharing is settled when the context is created. The first
    // window is declared earlier and so outlives this one.
    shared.SetShareWindow(&first);
    ASSERT_TRUE(KxOmGLWnd::SetupPixelFormat(second, &shared, true, false));
    ShowAndWait(second);
    ASSERT_TRUE(shared.MakeCurrent());
    EXPECT_TRUE(glIsList(list));
    glCallList(list);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t rgba[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[2], 255);
    shared.ReleaseCurrent();

    // A software window ignores a share window of the other kind: it gets a context of its own.
    wxFrame* third = NewFrame();
    KxOmGLWnd generic(KxOmGLWnd::eCreateContext);
    generic.SetShareWindow(&first);
    ASSERT_TRUE(KxOmGLWnd::SetupPixelFormat(third, &generic, false, false));
    ASSERT_TRUE(generic.MakeCurrent());
    EXPECT_FALSE(glIsList(list));
    generic.ReleaseCurrent();

    // The list spaces follow: the sharing window's context holds the first one's space.
    const int32_t space = first.GetListSpace();
    EXPECT_NE(space, 0);
    EXPECT_EQ(shared.GetListSpace(), space);
    EXPECT_NE(generic.GetListSpace(), space);
    EXPECT_NE(generic.GetListSpace(), 0);
    // Gives up one of two holds on the space. It stays live through the sharing context and ends
    // only when that is released too.
    first.Release();
    EXPECT_EQ(first.GetListSpace(), 0);
    EXPECT_TRUE(KxOglListSpaces::IsLive(space)) << "the lists live on in the sharing context";
    shared.Release();
    EXPECT_FALSE(KxOglListSpaces::IsLive(space));
}

TEST_F(GLWindowTest, AnEmptyWindowDrawsAndRedrawsWithoutHarm) {
    wxFrame* frame = NewFrame();
    auto* empty = new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(0, 0));
    KxOmGLWnd glWindow(KxOmGLWnd::eCreateContext);
    ASSERT_TRUE(KxOmGLWnd::SetupPixelFormat(empty, &glWindow, false, false));
    // Starts at -1 so that the zeros checked below must have been written by the call.
    int32_t width = -1, height = -1;
    glWindow.GetClientSize(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_FALSE(glWindow.CanRender());
    glWindow.RequestRedraw();
    ASSERT_TRUE(glWindow.MakeCurrent());
    glClear(GL_COLOR_BUFFER_BIT);
    glWindow.SwapBuffers();
    glWindow.ReleaseCurrent();
    // Lets any refresh asked for above be handled while the surface still exists.
    KxTestPump();
    glWindow.Release();
    EXPECT_EQ(glWindow.GetSurfaceWindow(), nullptr);
    EXPECT_EQ(glWindow.GetPixelFormat(), 0);
    // After Release the object must still accept a redraw request, although it has neither window
    // nor surface.
    glWindow.RequestRedraw();
    EXPECT_FALSE(glWindow.CanRender());
}

TEST_F(GLWindowTest, AGLWindowOutlivingItsWindowForgetsIt) {
    // Made directly instead of through NewFrame, since TearDown would otherwise call Destroy on a
    // frame that is already deleted.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "gone");
    frame->SetClientSize(64, 48);
    KxOmGLWnd glWindow(KxOmGLWnd::eCreateContext);
    ASSERT_TRUE(KxOmGLWnd::SetupPixelFormat(frame, &glWindow, true, false));
    ShowAndWait(frame);
    frame->Destroy();
    // The deletion happens later in the event loop. The pointer is only compared with the list
    // entries, never followed, so it may dangle here.
    ASSERT_TRUE(KxTestWaitFor("the frame destroyed", [frame] { return !wxTopLevelWindows.Find(frame); }));
    EXPECT_EQ(glWindow.GetWindow(), nullptr);
    EXPECT_EQ(glWindow.GetSurfaceWindow(), nullptr);
    EXPECT_FALSE(glWindow.CanRender());
    // Nothing is checked after these two calls; the test passes if they return with the window
    // gone.
    glWindow.RequestRedraw();
    glWindow.SwapBuffers();
}

}  // namespace gl_window_gui_test
