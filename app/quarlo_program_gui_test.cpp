// The program itself, started as a user starts it, on the test's display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_testing.h"
#include "app/application_impl.h"
#include "formats/scenes/scene_zav.h"
#include "kernel/kernel_tool.h"
#include "kernel/view_settings.h"
#include "testing/wait.h"
#include "viewer/camera.h"
#include "viewer/navigator.h"

// Xlib's macros after every header of ours.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quarlo_program_gui_test {

namespace {

using app_testing::Environment;

struct Window {
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
};

// Between two looks at the other process.
void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The program started in the environment's working folder with its environment.
class Program {
public:
    Program(const Environment& environment, const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {KX_QUARLO_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string log = environment.Work().File("logfile.log");
        m_log = log;
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(environment.Work().Path().c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Program() {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool WaitForLog(const std::string& line, int timeoutMs) const {
        return KxTestPollFor(
            "the line in the program's log",
            [&] { return app_testing::ReadFile(m_log).find(line) != std::string::npos; }, Pause, timeoutMs);
    }
    void Signal(int signal) const { kill(m_pid, signal); }
    // The exit status once the program has ended; none when it did not end in time.
    std::optional<int> WaitForExit(int timeoutMs) {
        KxTestPollFor(
            "the program's exit",
            [&] {
                int status = 0;
                if (waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
                return m_status.has_value();
            },
            Pause, timeoutMs);
        return m_status;
    }
    std::string Log() const { return app_testing::ReadFile(m_log); }

private:
    pid_t m_pid = -1;
    std::string m_log;
    std::optional<int> m_status;
};

// The test's own connection to the display.
class XDisplay {
public:
    XDisplay() : m_display(XOpenDisplay(nullptr)) {}
    ~XDisplay() {
        if (m_display) XCloseDisplay(m_display);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    Display* operator*() const { return m_display; }
    ::Window Root() const { return DefaultRootWindow(m_display); }

private:
    Display* m_display;
};

std::string Title(Display* display, ::Window window) {
    XTextProperty property;
    if (!XGetWMName(display, window, &property)) return {};
    char** list = nullptr;
    int items = 0;
    std::string name;
    if (Xutf8TextPropertyToTextList(display, &property, &list, &items) == Success && items > 0)
        name = list[0];
    if (list) XFreeStringList(list);
    XFree(property.value);
    return name;
}

std::vector<::Window> Children(Display* display, ::Window window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<::Window> out;
    if (XQueryTree(display, window, &root, &parent, &children, &count))
        out.assign(children, children + count);
    if (children) XFree(children);
    return out;
}

// Where the window is on the screen and how large, when it is mapped and viewable.
std::optional<Window> Place(Display* display, ::Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return Window{Title(display, window), x, y, attributes.width, attributes.height};
}

// The mapped top-level window of that title on the display, as the X server places it.
std::optional<Window> FindWindow(const std::string& title) {
    XDisplay display;
    if (!*display) return std::nullopt;
    for (::Window child : Children(*display, display.Root())) {
        if (Title(*display, child) != title) continue;
        if (std::optional<Window> found = Place(*display, child)) return found;
    }
    return std::nullopt;
}

// The first viewable window below window whose class hint names that class; 0 when there is none.
::Window FindByClass(Display* display, ::Window window, const std::string& name) {
    for (::Window child : Children(display, window)) {
        XClassHint hint;
        if (XGetClassHint(display, child, &hint)) {
            const bool match = hint.res_class && name == hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
            if (match && Place(display, child)) return child;
        }
        if (::Window found = FindByClass(display, child, name)) return found;
    }
    return 0;
}

::Window TopLevelOf(Display* display, ::Window window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    while (XQueryTree(display, window, &root, &parent, &children, &count)) {
        if (children) XFree(children);
        children = nullptr;
        if (parent == root || parent == 0) break;
        window = parent;
    }
    return window;
}

// The whole screen as 0xRRGGBB pixels, row by row.
struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    bool operator==(const Screen& other) const = default;
};

Screen Shoot(Display* display) {
    XSync(display, False);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, DefaultRootWindow(display), &attributes);
    Screen screen;
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) return screen;
    screen.width = attributes.width;
    screen.height = attributes.height;
    screen.pixels.resize(size_t(screen.width) * size_t(screen.height));
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            screen.pixels[size_t(y) * size_t(screen.width) + size_t(x)] =
                uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return screen;
}

// Shots of the screen until one shows what the test looks for; the last one when none does within
// the bound. The test's expectations then read the shot.
Screen ShotShowing(Display* display, const char* what, const std::function<bool(const Screen&)>& shows) {
    Screen shot;
    KxTestPollFor(
        what,
        [&] {
            shot = Shoot(display);
            return shot.width > 0 && shows(shot);
        },
        Pause);
    return shot;
}

int Channel(uint32_t rgb, int shift) {
    return int((rgb >> shift) & 0xff);
}

bool Near(uint32_t rgb, uint32_t expected, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(rgb, shift) - Channel(expected, shift)) > tolerance) return false;
    return true;
}

// What a pixel of the coloured boxes shows: a face of the red or the blue cube (lit or not), or
// something else.
enum Kind { kOther, kRed, kBlue, kKinds };

Kind KindOf(uint32_t rgb) {
    const int r = Channel(rgb, 16), g = Channel(rgb, 8), b = Channel(rgb, 0);
    if (r > 60 && g < r / 4 && b < r / 4) return kRed;
    if (b > 60 && r < b / 4 && g < b / 4) return kBlue;
    return kOther;
}

// Pixel bounds of each kind within a w x h window; an absent kind has left > right.
struct Bounds {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void Add(int x, int y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    bool Empty() const { return left > right; }
    int Distance(const Bounds& other) const {
        return std::max({std::abs(left - other.left), std::abs(right - other.right),
                         std::abs(top - other.top), std::abs(bottom - other.bottom)});
    }
};
std::ostream& operator<<(std::ostream& out, const Bounds& b) {
    return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

struct Picture {
    Bounds kinds[kKinds];
};

Picture Seen(const Screen& screen, const Window& window) {
    Picture picture;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x)
            picture.kinds[KindOf(screen.At(window.x + x, window.y + y))].Add(x, y);
    return picture;
}

// The ray's entry distance into the box along it; none when it misses.
std::optional<double> Hit(const KxLLine3f& ray, const KxLBox3f& box) {
    double enter = 0, leave = 1e300;
    const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double low[3] = {box.min.x, box.min.y, box.min.z}, high[3] = {box.max.x, box.max.y, box.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (direction[axis] == 0) {
            if (origin[axis] < low[axis] || origin[axis] > high[axis]) return std::nullopt;
            continue;
        }
        double a = (low[axis] - origin[axis]) / direction[axis],
               b = (high[axis] - origin[axis]) / direction[axis];
        if (a > b) std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
    }
    if (enter > leave) return std::nullopt;
    return enter;
}

// The fixture's red and blue cubes.
const KxLBox3f kRedCube = {{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}};
const KxLBox3f kBlueCube = {{0.5, -1, -10.5}, {2.5, 1, -8.5}};

// The picture the camera makes of the two cubes in a w x h window: a ray through every pixel centre.
Picture Expected(KxNvCamera camera, int width, int height) {
    camera.aspect = double(width) / height;
    KxLBox3f both = kRedCube;
    KxLBox3fExtendByBox(&both, &kBlueCube);
    camera.FitNearFarToBox(both, 0, 0, 0, 0, 0.001);
    Picture picture;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            KxLLine3f ray;
            const KxLVec2f at = {2.0 * (x + 0.5) / width - 1.0, 1.0 - 2.0 * (y + 0.5) / height};
            if (!KxNvCamera::ScreenToWorldRay(camera, &ray, at)) continue;
            const std::optional<double> red = Hit(ray, kRedCube), blue = Hit(ray, kBlueCube);
            if (red && (!blue || *red <= *blue))
                picture.kinds[kRed].Add(x, y);
            else if (blue)
                picture.kinds[kBlue].Add(x, y);
        }
    }
    return picture;
}

// Pointer input through XTest, each event sent before the next.
class Pointer {
public:
    explicit Pointer(Display* display) : m_display(display) {}
    void MoveTo(int x, int y) {
        XTestFakeMotionEvent(m_display, -1, x, y, 0);
        XSync(m_display, False);
    }
    void Button(bool down) {
        XTestFakeButtonEvent(m_display, 1, down, 0);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

// Asks the frame to close as a window manager does.
void SendDeleteWindow(Display* display, ::Window frame) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = frame;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, frame, False, NoEventMask, &event);
    XSync(display, False);
}

// The mapped, untitled dialog window a native message box shows; 0 when none comes in time.
::Window FindNativeBox(Display* display, int timeoutMs) {
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialogType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    ::Window found = 0;
    KxTestPollFor(
        "a native message box",
        [&] {
            for (::Window child : Children(display, DefaultRootWindow(display))) {
                if (!Place(display, child) || !Title(display, child).empty()) continue;
                Atom actual = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                const bool dialog = XGetWindowProperty(display, child, type, 0, 1, False, XA_ATOM, &actual,
                                                       &format, &items, &after, &data) == Success &&
                                    items == 1 && *reinterpret_cast<Atom*>(data) == dialogType;
                if (data) XFree(data);
                if (dialog) found = child;
            }
            return found != 0;
        },
        Pause, timeoutMs);
    return found;
}

}  // namespace

// Started in an empty folder with no window manager: a frame over the whole 1280 x 1024 screen,
// closed by SIGTERM with exit code 0, and the whole run in logfile.log there.
TEST(Quarlo, StartsWithANewDocumentAndEndsWithZeroOnSigterm) {
    Environment environment;
    // The untitled name is the program's own text, from its string table.
    const std::string title = "无标题 - Quarlo";
    std::remove(environment.Work().File("logfile.log").c_str());
    Program program(environment, {});
    ASSERT_TRUE(program.WaitForLog("ApplicationImpl::InitialiseApi - Exit\n", 30000)) << program.Log();
    std::optional<Window> window;
    ASSERT_TRUE(KxTestPollFor(
        "the untitled frame", [&] { return (window = FindWindow(title)).has_value(); }, Pause, 30000))
        << title;
    EXPECT_EQ(window->x, 0);
    EXPECT_EQ(window->y, 0);
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 1024);
    program.Signal(SIGTERM);
    const std::optional<int> status = program.WaitForExit(30000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const std::string log = program.Log();
    app_testing::ExpectRunLines(log);
    EXPECT_EQ(log.find("*** Component "), std::string::npos) << log;
}

// A document on the command line opens in the frame; SIGINT closes it as SIGTERM does.
TEST(Quarlo, OpensTheDocumentOfTheCommandLine) {
    Environment environment;
    ApplicationImpl::InitialiseApi();
    ASSERT_TRUE(app_testing::WriteDocument(environment.Work().File("a.zor")));
    ApplicationImpl::TerminateApi();
    std::remove(environment.Work().File("logfile.log").c_str());
    Program program(environment, {"a.zor"});
    ASSERT_TRUE(program.WaitForLog("ApplicationImpl::InitialiseApi - Exit\n", 30000)) << program.Log();
    ASSERT_TRUE(KxTestPollFor(
        "the frame of a.zor", [&] { return FindWindow("a.zor - Quarlo").has_value(); }, Pause, 30000))
        << program.Log();
    program.Signal(SIGINT);
    const std::optional<int> status = program.WaitForExit(30000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    app_testing::ExpectRunLines(program.Log());
}

// A file that does not open shows the box with the cause, then the feedback box over the start;
// SIGTERM then ends the box and the program as it ends any other run.
TEST(Quarlo, EndsWithZeroOnSigtermWhileTheFeedbackBoxIsOpen) {
    Environment environment;
    {
        std::ofstream corrupt(environment.Work().File("corrupt.zor"), std::ios::binary);
        corrupt << "not a document";
    }
    std::remove(environment.Work().File("logfile.log").c_str());
    Program program(environment, {"corrupt.zor"});
    // The native box with the cause comes first, untitled: Return answers it.
    XDisplay display;
    ASSERT_TRUE(*display);
    const ::Window cause = FindNativeBox(*display, 30000);
    ASSERT_NE(cause, 0u) << program.Log();
    XSetInputFocus(*display, cause, RevertToParent, CurrentTime);
    const KeyCode enter = XKeysymToKeycode(*display, XK_Return);
    XTestFakeKeyEvent(*display, enter, True, 0);
    XTestFakeKeyEvent(*display, enter, False, 0);
    XSync(*display, False);
    const std::string title = "不可思议，打开文件竟然失败了!";
    ASSERT_TRUE(KxTestPollFor(
        "the box that the open failed", [&] { return FindWindow(title).has_value(); }, Pause, 30000))
        << program.Log();
    program.Signal(SIGTERM);
    const std::optional<int> status = program.WaitForExit(30000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    app_testing::ExpectRunLines(program.Log());
}

namespace {

// The viewpoint the program's viewer opens the coloured boxes with, the stored one when given, else
// the navigator's reset viewpoint zoomed onto the scene at the window's aspect; then the viewpoint
// a navigator bound as the program binds it reaches over the same drag (unit positions, y up).
struct Navigation {
    KxNvViewPoint start, end;
};

Navigation Navigate(const KxNvViewPoint* stored, int width, int height, const std::vector<KxLVec2f>& drag) {
    KxNvNavigator::Init();
    Navigation out;
    {
        KxNvNavigator navigator;
        navigator.SetDefaultBindings(38, 40, 37, 39);
        KxLBox3f both = kRedCube;
        KxLBox3fExtendByBox(&both, &kBlueCube);
        navigator.zoomAspect = double(width) / height;
        navigator.SetSceneBox(both);
        if (stored) {
            navigator.SetViewPoint(*stored);
        } else {
            navigator.ResetViewPoint();
            navigator.ZoomToScene();
            navigator.SetTool(611);
        }
        out.start = navigator.viewPoint;
        navigator.ButtonDown(0, 1, drag.front(), 0.0);
        for (size_t i = 1; i < drag.size(); ++i) navigator.Move(0, 1, drag[i], 0.0);
        navigator.ButtonUp(0, 1, drag.back(), 0.0);
        out.end = navigator.viewPoint;
    }
    KxNvNavigator::Term();
    return out;
}

// The fixture's coloured boxes with the rotate tool as the document's tool, and the view when given.
bool WriteColouredBoxes(const std::string& path, const KxNvViewPoint* view) {
    zor_testing::Components components;
    zor_testing::Model model;
    model.colouredBoxes = true;
    model.viewpoint = view;
    const auto rotate = [](KxOpSceneZav& scene) {
        auto* tool = static_cast<KxOpToolElement*>(
            KxOpElementTable::GetOrCreate(&scene.elements, KxOpToolElement::GetClass()->index));
        tool->tool = 611;
    };
    return zor_plugin_testing::WriteDocumentFile(path, model, {}, nullptr, 0, rotate);
}

// The close's lines of logfile.log, each present and in this order.
void ExpectCloseLines(const std::string& log) {
    app_testing::ExpectInOrder(log, {
                                        "KxOmViewer::~KxOmViewer\n",
                                        "ApplicationImpl::TerminateApi - Entry\n",
                                        "ApplicationImpl::TerminateResources - Entry\n",
                                        "ApplicationImpl::TerminateResources - Exit\n",
                                        "ApplicationImpl::TerminateApi - Exit\n",
                                        "ApplicationImpl::TerminateErrorHandling\n",
                                    });
}

// The program's render window and its frame on the display.
struct Shown {
    ::Window renderWindow = 0, frame = 0;
};

std::optional<Shown> WaitForRenderWindow(Display* display, int timeoutMs) {
    Shown shown;
    const bool found = KxTestPollFor(
        "the program's render window",
        [&] {
            shown.renderWindow = FindByClass(display, DefaultRootWindow(display), "QuarloRenderWindow");
            if (!shown.renderWindow) return false;
            shown.frame = TopLevelOf(display, shown.renderWindow);
            return Place(display, shown.frame).has_value();
        },
        Pause, timeoutMs);
    if (!found) return std::nullopt;
    return shown;
}

// Each cube within 2 pixels of where the camera puts it, and none the camera leaves out.
bool BoundsNear(const Picture& seen, const Picture& expected) {
    for (Kind kind : {kRed, kBlue}) {
        const bool near = expected.kinds[kind].Empty() ? seen.kinds[kind].Empty()
                                                       : seen.kinds[kind].Distance(expected.kinds[kind]) <= 2;
        if (!near) return false;
    }
    return true;
}

// A cube the camera leaves out must be missing from the window too; at least one is in view.
void ExpectBoundsNear(const Picture& seen, const Picture& expected, const char* when) {
    ASSERT_FALSE(expected.kinds[kRed].Empty() && expected.kinds[kBlue].Empty()) << when;
    for (Kind kind : {kRed, kBlue}) {
        if (expected.kinds[kind].Empty()) {
            EXPECT_TRUE(seen.kinds[kind].Empty())
                << when << " kind " << kind << ": seen " << seen.kinds[kind];
            continue;
        }
        EXPECT_LE(seen.kinds[kind].Distance(expected.kinds[kind]), 2)
            << when << " kind " << kind << ": seen " << seen.kinds[kind] << ", expected "
            << expected.kinds[kind];
    }
}

}  // namespace

// The coloured boxes opened from the command line: drawn in the render window under the ribbon,
// orbited by a left drag of the rotate tool as the engine's navigator orbits, closed by the window
// manager's delete message with exit code 0 and the shutdown in the log's order.
TEST(Quarlo, DrawsOrbitsAndClosesTheOpenedDocument) {
    Environment environment;
    ApplicationImpl::InitialiseApi();
    // No stored view: the program fits the scene, which the test's navigator does too (the stored
    // view's own drawing is the view test's).
    const KxNvViewPoint* view = nullptr;
    ASSERT_TRUE(WriteColouredBoxes(environment.Work().File("doc.zor"), view));
    ApplicationImpl::TerminateApi();
    std::remove(environment.Work().File("logfile.log").c_str());
    XDisplay display;
    ASSERT_NE(*display, nullptr);
    Program program(environment, {"doc.zor"});
    const std::optional<Shown> shown = WaitForRenderWindow(*display, 30000);
    ASSERT_TRUE(shown.has_value()) << program.Log();

    // The drag along the middle row of a w x h window, in window pixels and as the engine's unit
    // positions.
    const int steps = 10;
    struct Drag {
        std::vector<int> xs;
        std::vector<KxLVec2f> at;
    };
    const auto dragOf = [steps](int w, int h) {
        Drag drag;
        for (int i = 0; i <= steps; ++i) {
            drag.xs.push_back(w / 2 + int(std::lround(0.15 * w * i / steps)));
            drag.at.push_back({double(drag.xs.back()) / w, double(h - h / 2 - 1) / h});
        }
        return drag;
    };
    // The document drawn as the fitted camera shows it, in the render window's place once the
    // frame's layout has settled: the picture is made anew whenever the place changes.
    std::optional<Window> placed;
    Picture before;
    const auto drawnAsOpened = [&](const Screen& shot) {
        const std::optional<Window> now = Place(*display, shown->renderWindow);
        if (!now) return false;
        if (!placed || now->width != placed->width || now->height != placed->height) {
            const Navigation start =
                Navigate(view, now->width, now->height, dragOf(now->width, now->height).at);
            before = Expected(start.start.camera, now->width, now->height);
        }
        placed = now;
        return BoundsNear(Seen(shot, *placed), before);
    };
    const Screen first =
        ShotShowing(*display, "the opened document drawn in the render window", drawnAsOpened);
    ASSERT_EQ(first.width, 1280);
    const std::optional<Window> top = Place(*display, shown->frame);
    ASSERT_TRUE(top && placed);
    EXPECT_EQ(top->title, "doc.zor - Quarlo");
    EXPECT_EQ(top->x, 0);
    EXPECT_EQ(top->y, 0);
    EXPECT_EQ(top->width, 1280);
    EXPECT_EQ(top->height, 1024);
    const Window render = *placed;
    const int w = render.width, h = render.height, y = h / 2;
    const Drag drag = dragOf(w, h);
    const std::vector<int>& xs = drag.xs;
    const Navigation navigation = Navigate(view, w, h, drag.at);
    const Picture seen = Seen(first, render);
    ExpectBoundsNear(seen, before, "opened");
    // Unlit, each cube shows its own colour.
    for (const auto& [kind, colour] : {std::pair{kRed, 0xff0000u}, std::pair{kBlue, 0x0000ffu}}) {
        const Bounds& b = before.kinds[kind];
        const uint32_t middle =
            first.At(render.x + (b.left + b.right) / 2, render.y + (b.top + b.bottom) / 2);
        EXPECT_TRUE(Near(middle, colour, 3)) << std::hex << middle;
    }
    EXPECT_EQ(KindOf(first.At(render.x + w - 1, render.y)), kOther);
    // The ribbon is drawn between the frame's top and the render window.
    std::set<uint32_t> band;
    for (int row = top->y; row < render.y; ++row)
        for (int x = 0; x < first.width; x += 7) band.insert(first.At(x, row));
    EXPECT_GT(band.size(), 1u);

    // The pauses pace the drag as a hand would, in the server's event times: nothing waits on them.
    Pointer pointer(*display);
    pointer.MoveTo(render.x + xs.front(), render.y + y);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pointer.Button(true);
    for (int i = 1; i <= steps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pointer.MoveTo(render.x + xs[size_t(i)], render.y + y);
    }
    // Held still before the release, so that the orbit ends where the pointer stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pointer.Button(false);
    const Picture after = Expected(navigation.end.camera, w, h);
    const Screen moved =
        ShotShowing(*display, "the orbited document drawn in the render window",
                    [&](const Screen& shot) { return BoundsNear(Seen(shot, render), after); });
    const Picture seenAfter = Seen(moved, render);
    ExpectBoundsNear(seenAfter, after, "orbited");
    EXPECT_GT(seenAfter.kinds[kRed].Distance(seen.kinds[kRed]), 5) << seenAfter.kinds[kRed];

    SendDeleteWindow(*display, shown->frame);
    const std::optional<int> status = program.WaitForExit(30000);
    ASSERT_TRUE(status.has_value()) << program.Log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    ExpectCloseLines(program.Log());
}

// The sample document the build writes: drawn in at least three colours besides the background,
// closed by the window manager's delete message with exit code 0.
TEST(Quarlo, ShowsTheSampleDocumentInItsColours) {
    Environment environment;
    ApplicationImpl::InitialiseApi();
    const bool viewSettings = KxOpCurrentViewElement::GetClass() != nullptr;
    ApplicationImpl::TerminateApi();
    if (!viewSettings)
        GTEST_SKIP() << "the program's engine does not start the view-setting elements the sample stores";
    std::remove(environment.Work().File("logfile.log").c_str());
    XDisplay display;
    ASSERT_NE(*display, nullptr);
    Program program(environment, {KX_SAMPLE_DOCUMENT});
    const std::optional<Shown> shown = WaitForRenderWindow(*display, 30000);
    ASSERT_TRUE(shown.has_value()) << program.Log();
    // Pixels of clear colour counted by hue in twelve sectors; the background's sector left out.
    const auto sector = [](uint32_t rgb) {
        const double r = Channel(rgb, 16) / 255.0, g = Channel(rgb, 8) / 255.0, b = Channel(rgb, 0) / 255.0;
        const double high = std::max({r, g, b}), low = std::min({r, g, b});
        if (high < 0.15 || high - low < 0.3 * high) return -1;
        double hue = high == r   ? (g - b) / (high - low)
                     : high == g ? 2 + (b - r) / (high - low)
                                 : 4 + (r - g) / (high - low);
        if (hue < 0) hue += 6;
        return int(hue * 2) % 12;
    };
    // The sectors of at least 100 such pixels in the render window.
    std::optional<Window> placed;
    const auto colours = [&](const Screen& screen) {
        placed = Place(*display, shown->renderWindow);
        if (!placed) return 0L;
        const Window& render = *placed;
        const int background = sector(screen.At(render.x + render.width - 1, render.y));
        int counts[12] = {};
        for (int y = 0; y < render.height; ++y)
            for (int x = 0; x < render.width; ++x)
                if (const int at = sector(screen.At(render.x + x, render.y + y)); at >= 0 && at != background)
                    ++counts[at];
        return long(std::count_if(std::begin(counts), std::end(counts), [](int n) { return n >= 100; }));
    };
    const Screen screen = ShotShowing(*display, "the sample drawn in three colours besides the background",
                                      [&](const Screen& shot) { return colours(shot) >= 3; });
    ASSERT_TRUE(placed.has_value());
    EXPECT_GE(colours(screen), 3);

    SendDeleteWindow(*display, shown->frame);
    const std::optional<int> status = program.WaitForExit(30000);
    ASSERT_TRUE(status.has_value()) << program.Log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    ExpectCloseLines(program.Log());
}

}  // namespace quarlo_program_gui_test
