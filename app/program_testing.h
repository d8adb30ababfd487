#pragma once
// The program as its tests start and watch it from outside: a child process in a working folder of
// the test's, the test's own connection to the display, the windows the X server shows, screen shots
// and their coloured boxes, pointer input through XTest, and the documents the tests open. Xlib's
// macros come with it: include it after every other header.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_testing.h"
#include "formats/scenes/scene_zav.h"
#include "kernel/kernel_tool.h"
#include "testing/gui_pump.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace program_testing {

struct Window {
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
};

// The program started in a working folder (the environment's unless given) with the test's
// environment; its standard output and error go to a file of its own, its log to logfile.log there.
class Program {
public:
    Program(const app_testing::Environment& environment, const std::vector<std::string>& arguments,
            const std::string& folder = std::string(), const std::string& executable = KX_QUARLO_PROGRAM) {
        std::vector<std::string> all = {executable};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string work = folder.empty() ? environment.Work().Path() : folder;
        m_log = work + "/logfile.log";
        const std::string output = m_outputFolder.File("output.txt");
        m_output = output;
        m_pid = fork();
        if (m_pid == 0) {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(125);
            if (chdir(work.c_str()) != 0) _exit(126);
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
        return Poll([&] { return app_testing::ReadFile(m_log).find(line) != std::string::npos; }, timeoutMs);
    }
    void Signal(int signal) const { kill(m_pid, signal); }
    // The exit status once the program has ended; none when it did not end in time.
    std::optional<int> WaitForExit(int timeoutMs) {
        Poll(
            [&] {
                int status = 0;
                if (waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
                return m_status.has_value();
            },
            timeoutMs);
        return m_status;
    }
    std::string Log() const { return app_testing::ReadFile(m_log); }
    // What the program wrote to its standard output and error so far.
    std::string Output() const { return app_testing::ReadFile(m_output); }

    // Pumps the test's own events while it polls, so that its windows stay served.
    static bool Poll(const std::function<bool()>& done, int timeoutMs) {
        return KxTestPumpUntil(done, timeoutMs);
    }

private:
    pid_t m_pid = -1;
    std::string m_log;
    KxTestTempDir m_outputFolder;
    std::string m_output;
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

inline std::string Title(Display* display, ::Window window) {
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

inline std::vector<::Window> Children(Display* display, ::Window window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<::Window> out;
    if (XQueryTree(display, window, &root, &parent, &children, &count))
        out.assign(children, children + count);
    if (children) XFree(children);
    return out;
}

// Where the window is on the screen and how large, when it is mapped and viewable.
inline std::optional<Window> Place(Display* display, ::Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return Window{Title(display, window), x, y, attributes.width, attributes.height};
}

// The mapped top-level window of that title on the display, as the X server places it.
inline std::optional<Window> FindWindow(const std::string& title) {
    XDisplay display;
    if (!*display) return std::nullopt;
    for (::Window child : Children(*display, display.Root())) {
        if (Title(*display, child) != title) continue;
        if (std::optional<Window> found = Place(*display, child)) return found;
    }
    return std::nullopt;
}

// The first viewable window below window whose class hint names that class; 0 when there is none.
inline ::Window FindByClass(Display* display, ::Window window, const std::string& name) {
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

inline ::Window TopLevelOf(Display* display, ::Window window) {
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

inline Screen Shoot(Display* display) {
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

// The screen once two shots 250 ms apart agree; the last shot when they never do in time.
inline Screen SteadyShot(Display* display, int timeoutMs) {
    Screen previous = Shoot(display);
    Program::Poll(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            Screen next = Shoot(display);
            const bool same = next == previous;
            previous = std::move(next);
            return same;
        },
        timeoutMs);
    return previous;
}

// Between two looks at the other process.
inline void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Shots of the screen until one shows what the test looks for; the last one when none does within
// the bound. The test's expectations then read the shot.
inline Screen ShotShowing(Display* display, const char* what,
                          const std::function<bool(const Screen&)>& shows) {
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

inline int Channel(uint32_t rgb, int shift) {
    return int((rgb >> shift) & 0xff);
}

inline bool Near(uint32_t rgb, uint32_t expected, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(rgb, shift) - Channel(expected, shift)) > tolerance) return false;
    return true;
}

// What a pixel of the coloured boxes shows: a face of the red or the blue cube (lit or not), or
// something else.
enum Kind { kOther, kRed, kBlue, kKinds };

inline Kind KindOf(uint32_t rgb) {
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
inline std::ostream& operator<<(std::ostream& out, const Bounds& b) {
    return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

struct Picture {
    Bounds kinds[kKinds];
};

// Each cube where the other picture has it, to 2 pixels; absent where it is absent.
inline void ExpectSamePicture(const Picture& seen, const Picture& expected, const char* when) {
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

// The triad's corner left out (app_testing::InTriadCorner).
inline Picture Seen(const Screen& screen, const Window& window) {
    Picture picture;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x)
            if (!app_testing::InTriadCorner(x, y, window.height))
                picture.kinds[KindOf(screen.At(window.x + x, window.y + y))].Add(x, y);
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
    // One notch of the wheel, away from the user (up) or towards.
    void Wheel(bool up) {
        const unsigned int button = up ? 4 : 5;
        XTestFakeButtonEvent(m_display, button, True, 0);
        XTestFakeButtonEvent(m_display, button, False, 0);
        XSync(m_display, False);
    }
    // A left click at that screen point.
    void Click(int x, int y) {
        MoveTo(x, y);
        Button(true);
        Button(false);
    }

private:
    Display* m_display;
};

// A key pressed and released, for the window that has the keyboard.
inline void PressKey(Display* display, KeySym key) {
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XSync(display, False);
}

// Text typed key by key into the window that has the keyboard: letters, digits and spaces.
inline void TypeText(Display* display, const std::string& text) {
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (const char c : text) {
        const bool upper = c >= 'A' && c <= 'Z';
        const KeySym key = c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str());
        if (upper) XTestFakeKeyEvent(display, shift, True, 0);
        PressKey(display, key);
        if (upper) XTestFakeKeyEvent(display, shift, False, 0);
    }
    XSync(display, False);
}

// The mapped top-level window of that title; 0 when there is none.
inline ::Window FindTopLevel(Display* display, const std::string& title) {
    for (::Window child : Children(display, DefaultRootWindow(display)))
        if (Title(display, child) == title && Place(display, child)) return child;
    return 0;
}

// Asks the frame to close as a window manager does.
inline void SendDeleteWindow(Display* display, ::Window frame) {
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

// The mapped top-level windows whose window type is the one named ("_NET_WM_WINDOW_TYPE_DIALOG",
// "_NET_WM_WINDOW_TYPE_POPUP_MENU", ...), untitled ones only when asked.
inline std::vector<::Window> WindowsOfType(Display* display, const char* typeName, bool untitledOnly) {
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom wanted = XInternAtom(display, typeName, False);
    std::vector<::Window> found;
    for (::Window child : Children(display, DefaultRootWindow(display))) {
        if (!Place(display, child) || (untitledOnly && !Title(display, child).empty())) continue;
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool match = XGetWindowProperty(display, child, type, 0, 1, False, XA_ATOM, &actual, &format,
                                              &items, &after, &data) == Success &&
                           items == 1 && *reinterpret_cast<Atom*>(data) == wanted;
        if (data) XFree(data);
        if (match) found.push_back(child);
    }
    return found;
}

// The mapped, untitled dialog window a native message box shows; 0 when none comes in time.
inline ::Window FindNativeBox(Display* display, int timeoutMs) {
    ::Window found = 0;
    Program::Poll(
        [&] {
            const std::vector<::Window> boxes = WindowsOfType(display, "_NET_WM_WINDOW_TYPE_DIALOG", true);
            found = boxes.empty() ? 0 : boxes.back();
            return found != 0;
        },
        timeoutMs);
    return found;
}

// The number of hues (of twelve sectors) that at least 100 clearly coloured pixels of the window
// show, the hue of its top right pixel (the background) left out.
inline long HuesBesidesBackground(const Screen& screen, const Window& window) {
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
    const int background = sector(screen.At(window.x + window.width - 1, window.y));
    int counts[12] = {};
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x)
            if (const int at = sector(screen.At(window.x + x, window.y + y)); at >= 0 && at != background)
                ++counts[at];
    return long(std::count_if(std::begin(counts), std::end(counts), [](int n) { return n >= 100; }));
}

// The fixture's coloured boxes with the rotate tool as the document's tool, and the view when given.
inline bool WriteColouredBoxes(const std::string& path, const KxNvViewPoint* view) {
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

// The program's render window and its frame on the display.
struct Shown {
    ::Window renderWindow = 0, frame = 0;
};

inline std::optional<Shown> WaitForRenderWindow(Display* display, int timeoutMs) {
    Shown shown;
    const bool found = Program::Poll(
        [&] {
            shown.renderWindow = FindByClass(display, DefaultRootWindow(display), "QuarloRenderWindow");
            if (!shown.renderWindow) return false;
            shown.frame = TopLevelOf(display, shown.renderWindow);
            return Place(display, shown.frame).has_value();
        },
        timeoutMs);
    if (!found) return std::nullopt;
    return shown;
}

}  // namespace program_testing
