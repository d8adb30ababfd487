// The program itself, started as the README starts it, driven through its ribbon's three drop-downs
// by synthesized pointer and key input on the test's display: the modes they switch, the entries
// they mark, and the standard views, which must show a model upright and framed whatever axis it
// stands on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/application_impl.h"
#include "app/camera_testing.h"
#include "app/ribbon_layout.h"
#include "app/view_directions.h"
#include "kernel/kernel_tool.h"
#include "math/box.h"
#include "runtime/string.h"
#include "scene/partition.h"
#include "testing/gui_pump.h"
#include "viewer/camera.h"
#include "viewer/nav_base.h"

// Xlib's macros after every header of ours.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quarlo_program_menus_gui_test {

namespace {

// The one bound of every wait: the program draws with software GL on a shared machine.
constexpr int32_t kBound = 20000;

// Waits for the condition within the bound; a condition that never holds fails the test by its name.
bool Await(const std::string& condition, const std::function<bool()>& holds) {
    if (KxTestPumpUntil(holds, kBound)) return true;
    ADD_FAILURE() << "not within " << kBound << " ms: " << condition;
    return false;
}

// The program started on a document in a folder, its standard output and error in output.txt there.
class Program {
public:
    Program(const std::string& folder, const std::string& document) : m_output(folder + "/output.txt") {
        m_pid = fork();
        if (m_pid != 0) return;
        const int output = open(m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output < 0 || chdir(folder.c_str()) != 0) _exit(126);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        execl(KX_QUARLO_PROGRAM, KX_QUARLO_PROGRAM, document.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ~Program() {
        if (m_pid <= 0 || m_status) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void Signal(int signal) const { kill(m_pid, signal); }
    bool Ended() {
        int status = 0;
        if (!m_status && waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
        return m_status.has_value();
    }
    int ExitStatus() const { return m_status.value_or(-1); }
    std::string Output() const { return app_testing::ReadFile(m_output); }

private:
    std::string m_output;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// A rectangle of the screen.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect& other) const = default;
};

// What the test sees of the display, through a connection of its own.
class Screen {
public:
    Screen() : m_display(XOpenDisplay(nullptr)) {}
    ~Screen() {
        if (m_display) XCloseDisplay(m_display);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    Display* Get() const { return m_display; }
    ::Window Root() const { return DefaultRootWindow(m_display); }

    std::vector<::Window> ChildrenOf(::Window window) const {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<::Window> out;
        if (XQueryTree(m_display, window, &root, &parent, &children, &count) && children)
            out.assign(children, children + count);
        if (children) XFree(children);
        return out;
    }
    ::Window ParentOf(::Window window) const {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        return parent;
    }
    // Where a viewable window is on the screen; none while it is not viewable.
    std::optional<Rect> Place(::Window window, bool* overrideRedirect = nullptr) const {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
            return std::nullopt;
        if (overrideRedirect) *overrideRedirect = attributes.override_redirect;
        Rect rect{0, 0, attributes.width, attributes.height};
        ::Window child = 0;
        XTranslateCoordinates(m_display, window, Root(), 0, 0, &rect.x, &rect.y, &child);
        return rect;
    }
    std::string Name(::Window window) const {
        char* name = nullptr;
        std::string out;
        if (XFetchName(m_display, window, &name) && name) out = name;
        if (name) XFree(name);
        return out;
    }
    // The first viewable window under window whose class hint names that class; 0 when none is.
    ::Window OfClass(::Window window, const std::string& name) const {
        for (::Window child : ChildrenOf(window)) {
            XClassHint hint = {};
            if (XGetClassHint(m_display, child, &hint)) {
                const bool match = hint.res_class && name == hint.res_class;
                XFree(hint.res_name);
                XFree(hint.res_class);
                if (match && Place(child)) return child;
            }
            if (::Window found = OfClass(child, name)) return found;
        }
        return 0;
    }
    // The window of the root's that holds window.
    ::Window TopOf(::Window window) const {
        for (::Window parent = ParentOf(window); parent && parent != Root(); parent = ParentOf(window))
            window = parent;
        return window;
    }

    void MoveTo(int x, int y) const {
        XTestFakeMotionEvent(m_display, -1, x, y, 0);
        XSync(m_display, False);
    }
    void Click(int x, int y) const {
        MoveTo(x, y);
        XTestFakeButtonEvent(m_display, 1, True, 0);
        XTestFakeButtonEvent(m_display, 1, False, 0);
        XSync(m_display, False);
    }
    void Key(KeySym key) const {
        const KeyCode code = XKeysymToKeycode(m_display, key);
        XTestFakeKeyEvent(m_display, code, True, 0);
        XTestFakeKeyEvent(m_display, code, False, 0);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

// The pixels of a rectangle of the screen as 0xRRGGBB, row by row, at coordinates within it.
struct Shot {
    Rect area;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(area.width) + size_t(x)]; }
    bool Holds(int x, int y) const { return x >= 0 && y >= 0 && x < area.width && y < area.height; }
    bool operator==(const Shot& other) const = default;
};

Shot Take(const Screen& screen, const Rect& area) {
    XSync(screen.Get(), False);
    Shot shot{area, {}};
    XImage* image = XGetImage(screen.Get(), screen.Root(), area.x, area.y, unsigned(area.width),
                              unsigned(area.height), AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.pixels.reserve(size_t(area.width) * size_t(area.height));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            shot.pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return shot;
}

int Red(uint32_t rgb) {
    return int(rgb >> 16) & 0xFF;
}
int Green(uint32_t rgb) {
    return int(rgb >> 8) & 0xFF;
}
int Blue(uint32_t rgb) {
    return int(rgb) & 0xFF;
}
// Text, outlines and marks, against the light grounds of the ribbon and the menus.
bool Ink(uint32_t rgb) {
    return Red(rgb) + Green(rgb) + Blue(rgb) < 300;
}
// Arrows' pixels, their smoothed edges included.
bool Dim(uint32_t rgb) {
    return Red(rgb) + Green(rgb) + Blue(rgb) < 600;
}
// The toolkit's selected entry: its blue ground.
bool Selection(uint32_t rgb) {
    return Blue(rgb) > 150 && Blue(rgb) - Red(rgb) > 60;
}
// The render window's white ground.
bool Background(uint32_t rgb) {
    return Red(rgb) >= 250 && Green(rgb) >= 250 && Blue(rgb) >= 250;
}
// The sample's columns, lit or shaded: a neutral grey a little short of blue, not white.
bool ColumnGrey(uint32_t rgb) {
    const int r = Red(rgb), g = Green(rgb), b = Blue(rgb);
    return r >= 20 && r <= 245 && std::abs(r - g) <= 6 && b < r && r - b <= r / 8 + 4;
}

struct Point {
    int x = 0, y = 0;
};

// Pixel bounds on the screen, as the engine's plane boxes over pixel positions.
KxLBox2f NoPixels() {
    return {{1, 1}, {0, 0}};
}

void AddPixel(KxLBox2f* box, int x, int y) {
    const KxLVec2f at = {double(x), double(y)};
    KxLBox2fExtendByPoint(box, &at);
}

std::string TextOf(const KxLBox2f& b) {
    if (KxLBox2fIsEmpty(&b)) return "nothing";
    std::ostringstream text;
    text << "(" << b.min.x << ", " << b.min.y << ")-(" << b.max.x << ", " << b.max.y << ")";
    return text.str();
}

// Whether row y of the shot holds an ink pixel between x0 and x1 (both included, clipped).
bool InkIn(const Shot& shot, int y, int x0, int x1, bool (*ink)(uint32_t)) {
    if (y < 0 || y >= shot.area.height) return false;
    for (int x = std::max(0, x0); x <= std::min(shot.area.width - 1, x1); ++x)
        if (ink(shot.At(x, y))) return true;
    return false;
}

// The drop-down arrows of a ribbon: downward triangles of three or more rows, each row a run two
// pixels narrower than the one above and centred under it, with nothing dark just around them.
// Their centres on the screen, in reading order.
std::vector<Point> DropDownArrows(const Shot& ribbon) {
    std::vector<Point> arrows;
    for (int y = 1; y + 3 < ribbon.area.height; ++y) {
        for (int x = 0; x < ribbon.area.width;) {
            if (!Dim(ribbon.At(x, y))) {
                ++x;
                continue;
            }
            int end = x;
            while (end + 1 < ribbon.area.width && Dim(ribbon.At(end + 1, y))) ++end;
            const int width = end - x + 1;
            int rows = 1, left = x, right = end;
            while (right - left >= 2) {
                const int nextLeft = left + 1, nextRight = right - 1, row = y + rows;
                if (row >= ribbon.area.height || Dim(ribbon.At(nextLeft - 1, row)) ||
                    (nextRight + 1 < ribbon.area.width && Dim(ribbon.At(nextRight + 1, row))))
                    break;
                bool full = true;
                for (int i = nextLeft; i <= nextRight; ++i) full = full && Dim(ribbon.At(i, row));
                if (!full) break;
                left = nextLeft;
                right = nextRight;
                ++rows;
            }
            const bool alone = !InkIn(ribbon, y - 1, x - 2, end + 2, Dim) &&
                               !InkIn(ribbon, y + rows, x - 2, end + 2, Dim) &&
                               (x == 0 || !Dim(ribbon.At(x - 1, y)));
            if (width >= 4 && width <= 12 && rows >= 3 && right - left <= 1 && alone)
                arrows.push_back({ribbon.area.x + (x + end) / 2, ribbon.area.y + y + rows / 2});
            x = end + 1;
        }
    }
    return arrows;
}

// An entry of a drawn menu: its rows on the screen, the ink of its mark's place at its left, and
// whether it is drawn selected.
struct Entry {
    int top = 0, bottom = 0;
    int markInk = 0;
    bool selected = false;
    int Middle() const { return (top + bottom) / 2; }
};

// The menu's entries, from the rows of its text and marks; a selected entry's rows are its blue
// ground's. The mark's place is the menu's first 26 columns, left of every label.
std::vector<Entry> EntriesOf(const Shot& menu) {
    std::vector<Entry> entries;
    constexpr int kMarkColumns = 26, kBorder = 4;
    int gap = 1 << 30;
    for (int y = kBorder; y + kBorder < menu.area.height; ++y) {
        int ink = 0, selection = 0, marks = 0;
        for (int x = kBorder; x + kBorder < menu.area.width; ++x) {
            const uint32_t rgb = menu.At(x, y);
            if (Selection(rgb)) ++selection;
            if (Ink(rgb)) {
                ++ink;
                if (x < kMarkColumns) ++marks;
            }
        }
        const bool selected = selection > menu.area.width / 2;
        if (ink == 0 && !selected) {
            ++gap;
            continue;
        }
        if (gap >= 3 || entries.empty() || entries.back().selected != selected)
            entries.push_back({menu.area.y + y, menu.area.y + y, 0, selected});
        entries.back().bottom = menu.area.y + y;
        if (!selected) entries.back().markInk += marks;
        gap = 0;
    }
    return entries;
}

// A menu drawn whole: its border, one colour all round (but where a separator's line crosses it),
// stands at the window's edges (a window just mapped still shows what was on the screen there).
bool Framed(const Shot& menu) {
    const int w = menu.area.width, h = menu.area.height;
    if (w < 3 || h < 3) return false;
    const uint32_t border = menu.At(0, 0);
    if (menu.At(1, 1) == border) return false;
    for (int x = 0; x < w; ++x)
        if (menu.At(x, 0) != border || menu.At(x, h - 1) != border) return false;
    int crossed = 0;
    for (int y = 0; y < h; ++y) crossed += (menu.At(0, y) != border) + (menu.At(w - 1, y) != border);
    return crossed <= 2 * (h / 20);
}

// The entry whose mark's place holds clearly the most ink (a check item's box is drawn for every
// entry, its check only for the marked one); -1 when none stands out.
int MarkedEntry(const std::vector<Entry>& entries) {
    int marked = -1, most = 0, second = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].markInk > most) {
            second = most;
            most = entries[i].markInk;
            marked = int(i);
        } else {
            second = std::max(second, entries[i].markInk);
        }
    }
    return most >= second + 20 ? marked : -1;
}

// A drop-down's menu: a viewable override-redirect window of the root's that opens just under the
// arrow and across it (a tooltip is one such window too, elsewhere).
std::optional<Rect> MenuUnder(const Screen& screen, const Point& arrow) {
    for (::Window child : screen.ChildrenOf(screen.Root())) {
        bool popup = false;
        const std::optional<Rect> place = screen.Place(child, &popup);
        if (place && popup && place->y >= arrow.y && place->y <= arrow.y + 40 && place->x <= arrow.x &&
            place->x + place->width > arrow.x)
            return place;
    }
    return std::nullopt;
}

// The entries of a drop-down's ribbon layout, in their menu's order (separators left out).
std::vector<int32_t> MenuOf(int32_t dropDown) {
    std::vector<int32_t> ids;
    bool in = false;
    for (const RibbonEntry& entry : RibbonLayout()) {
        if (entry.kind == RibbonEntryKind::eDropDown) {
            in = entry.id == dropDown;
            continue;
        }
        if (!in) continue;
        if (entry.kind == RibbonEntryKind::eMenuItem || entry.kind == RibbonEntryKind::eMenuCheckItem)
            ids.push_back(entry.id);
        else if (entry.kind != RibbonEntryKind::eMenuSeparator)
            in = false;
    }
    return ids;
}

std::vector<int32_t> DropDowns() {
    std::vector<int32_t> ids;
    for (const RibbonEntry& entry : RibbonLayout())
        if (entry.kind == RibbonEntryKind::eDropDown) ids.push_back(entry.id);
    return ids;
}

// A plant document as the program's engine opens it: its model's axes and the scene's box.
struct Plant {
    QuarloModelAxes axes;
    KxLBox3f box;
};

class KernelDocument : public KxOpKernelTool {
public:
    KernelDocument() : KxOpKernelTool(nullptr) {}
    void SetCursor(int32_t) override {}
};

std::optional<Plant> ReadPlant(const std::string& path) {
    ApplicationImpl::InitialiseApi();
    std::optional<Plant> plant;
    {
        KernelDocument document;
        KxUString wide;
        KxUString::FromUtf8(path.c_str(), -1, &wide);
        if (document.Open(wide.GetData(), nullptr) < 64u && document.GetRootPartition()) {
            plant = Plant{QuarloModelAxes::Of(document.GetScene()), {}};
            document.GetRootPartition()->ComputeBoundingBox(false, &plant->box);
        }
    }
    ApplicationImpl::TerminateApi();
    return plant;
}

// The camera a standard view takes in the program: its navigator's up is the model's, its zoom
// aspect the render window's, its perspective angle the default one.
// The camera comes from another view than the one asked for, as it does in the test, so it does not
// turn around. The navigator's classes must be started.
KxNvCamera StandardView(const Plant& plant, int32_t projection, const QuarloViewDirection& view,
                        double aspect) {
    KxNvNavBase nav;
    nav.defaultUp = plant.axes.up;
    nav.zoomAspect = aspect;
    nav.ResetViewPoint();
    nav.viewPoint.camera.SetOrientation({1, 2, -3}, plant.axes.up);
    nav.SetProjection(projection);
    QuarloShowStandardView(&nav, plant.axes, view, plant.box);
    return nav.viewPoint.GetEffectiveCamera();
}

// The navigator's classes started for a scope.
struct NavigatorClasses {
    NavigatorClasses() { KxNvNavBase::Initialise(); }
    ~NavigatorClasses() { KxNvNavBase::Terminate(); }
};

// Where the camera shows a point in the render window, in pixels of the screen.
Point PixelOf(const KxNvCamera& camera, const KxLVec3f& point, const Rect& render) {
    const camera_testing::ScreenPoint at =
        camera_testing::Project(camera, point, double(render.width) / render.height);
    return {render.x + int(std::lround((at.x + 1) / 2 * render.width)),
            render.y + int(std::lround((1 - at.y) / 2 * render.height))};
}

// The render window's drawn model: the bounds of what is not its ground, how much of it there is,
// and how much of that is inside a drawn area (its four neighbours drawn too), which shaded faces
// are and a wireframe's lines are not.
struct Drawing {
    KxLBox2f bounds = NoPixels();
    int64_t pixels = 0, filled = 0;
    bool Shaded() const { return filled * 10 >= pixels * 8; }
    bool Wireframe() const { return filled * 10 < pixels * 6; }
};

Drawing DrawingOf(const Shot& render) {
    Drawing drawing;
    const auto drawn = [&](int x, int y) {
        return render.Holds(x, y) && !app_testing::InTriadCorner(x, y, render.area.height) &&
               !Background(render.At(x, y));
    };
    for (int y = 0; y < render.area.height; ++y) {
        for (int x = 0; x < render.area.width; ++x) {
            if (!drawn(x, y)) continue;
            AddPixel(&drawing.bounds, render.area.x + x, render.area.y + y);
            ++drawing.pixels;
            if (drawn(x - 1, y) && drawn(x + 1, y) && drawn(x, y - 1) && drawn(x, y + 1)) ++drawing.filled;
        }
    }
    return drawing;
}

// The toolkit's assertions, "can't check this item" among them, as it prints them.
void ExpectNoAssertion(const std::string& output) {
    for (const char* text : {"ssert", "can't check"})
        EXPECT_EQ(output.find(text), std::string::npos) << output;
}

// The program on one document: its frame, render window and ribbon, the drop-downs' arrows. However
// the test went, the program's output holds no assertion.
class Session {
public:
    Session(const app_testing::Environment& environment, const std::string& document,
            const std::string& title)
        : m_program(environment.Work().Path(), document) {
        if (!m_screen.Get()) {
            ADD_FAILURE() << "no display";
            return;
        }
        m_ready = Await("the frame " + title + " with its render window", [&] {
            const ::Window renderWindow = m_screen.OfClass(m_screen.Root(), "QuarloRenderWindow");
            if (!renderWindow) return false;
            const ::Window frameWindow = m_screen.TopOf(renderWindow);
            const std::optional<Rect> frame = m_screen.Place(frameWindow);
            const std::optional<Rect> render = m_screen.Place(renderWindow);
            if (!frame || !render || m_screen.Name(frameWindow) != title) return false;
            m_render = *render;
            m_ribbon = {frame->x, frame->y, frame->width, render->y - frame->y};
            return true;
        });
        if (!m_ready) return;
        // The pointer rests on the render window, where no earlier test may have left it.
        m_screen.MoveTo(m_render.x + m_render.width / 2, m_render.y + m_render.height / 2);
        m_ready = Await("the model drawn", [&] { return DrawingOf(Take(m_screen, m_render)).pixels > 1000; });
        if (!m_ready) return;
        // The panels' drop-downs: the lowest row of arrows, under their buttons' labels.
        m_ready = Await("three drop-down arrows in the ribbon", [&] {
            std::vector<Point> arrows = DropDownArrows(Take(m_screen, m_ribbon));
            if (arrows.empty()) return false;
            const int lowest = arrows.back().y;
            std::erase_if(arrows, [&](const Point& p) { return p.y < lowest - 2; });
            std::sort(arrows.begin(), arrows.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
            m_arrows = arrows;
            return m_arrows.size() == DropDowns().size();
        });
        if (!m_ready) return;
        // The frame's first update draws the shown panes' toggles pressed, in the rows of the buttons
        // above the arrows; from then on the ribbon stays as it is drawn now while no button is hovered.
        const int buttonsTop = m_arrows.front().y - m_ribbon.y - 70;
        m_ready = Await("the panes' toggles drawn pressed", [&] {
            m_unhovered = Take(m_screen, m_ribbon);
            int pressed = 0;
            for (int y = std::max(0, buttonsTop); y < m_ribbon.height; ++y)
                for (int x = 0; x < m_ribbon.width; ++x) pressed += Selection(m_unhovered.At(x, y));
            return pressed >= 1000;
        });
    }

    ~Session() { ExpectNoAssertion(m_program.Output()); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Ready() const { return m_ready; }
    const Rect& Render() const { return m_render; }
    Shot RenderShot() const { return Take(m_screen, m_render); }

    // Opens the drop-down and waits for its menu drawn with all its entries.
    std::optional<std::vector<Entry>> Open(int32_t dropDown) {
        const std::vector<int32_t> all = DropDowns();
        const size_t index = size_t(std::find(all.begin(), all.end(), dropDown) - all.begin());
        if (index >= m_arrows.size()) return std::nullopt;
        m_arrow = m_arrows[index];
        m_screen.Click(m_arrow.x, m_arrow.y);
        const size_t count = MenuOf(dropDown).size();
        std::vector<Entry> entries;
        const bool shown = Await("the menu of drop-down " + std::to_string(dropDown), [&] {
            const std::optional<Rect> menu = MenuUnder(m_screen, m_arrow);
            if (!menu) return false;
            m_menu = *menu;
            const Shot shot = Take(m_screen, m_menu);
            if (!Framed(shot)) return false;
            entries = EntriesOf(shot);
            return entries.size() == count;
        });
        if (!shown) return std::nullopt;
        return entries;
    }
    // The pointer on the entry, which the menu draws selected, then Return.
    bool Pick(const std::vector<Entry>& entries, size_t index) {
        const Entry& entry = entries[index];
        m_screen.MoveTo(m_menu.x + m_menu.width / 2, entry.Middle());
        const bool selected = Await("entry " + std::to_string(index) + " drawn selected", [&] {
            const std::vector<Entry> now = EntriesOf(Take(m_screen, m_menu));
            return std::any_of(now.begin(), now.end(), [&](const Entry& e) {
                return e.selected && e.top <= entry.Middle() && e.bottom >= entry.Middle();
            });
        });
        if (!selected) return false;
        m_screen.Key(XK_Return);
        return Closed();
    }
    bool Dismiss() {
        m_screen.Key(XK_Escape);
        return Closed();
    }
    bool Closed() {
        return Await("the menu closed", [&] { return !MenuUnder(m_screen, m_arrow); });
    }
    // The ribbon drawn as before any drop-down was used: no button left hovered or pressed.
    bool RibbonUnhovered() {
        Shot last;
        if (Await("the ribbon drawn with no button hovered",
                  [&] { return (last = Take(m_screen, m_ribbon)) == m_unhovered; }))
            return true;
        KxLBox2f changed = NoPixels();
        for (int y = 0; y < m_ribbon.height; ++y)
            for (int x = 0; x < m_ribbon.width; ++x)
                if (last.pixels.size() == m_unhovered.pixels.size() && last.At(x, y) != m_unhovered.At(x, y))
                    AddPixel(&changed, m_ribbon.x + x, m_ribbon.y + y);
        ADD_FAILURE() << "drawn otherwise in " << TextOf(changed);
        return false;
    }
    // Waits for the render window drawn the same in two shots in a row, and showing what shows holds.
    std::optional<Shot> Steady(const std::string& what, const std::function<bool(const Shot&)>& shows) {
        std::optional<Shot> previous;
        const bool held = Await(what, [&] {
            Shot next = Take(m_screen, m_render);
            const bool same = previous && next == *previous && shows(next);
            previous = std::move(next);
            return same;
        });
        if (!held) return std::nullopt;
        return previous;
    }
    // Ends the program by SIGTERM, which ends it with exit code 0.
    void End() {
        m_program.Signal(SIGTERM);
        if (Await("the program's end", [&] { return m_program.Ended(); })) {
            EXPECT_TRUE(WIFEXITED(m_program.ExitStatus()) && WEXITSTATUS(m_program.ExitStatus()) == 0)
                << m_program.ExitStatus();
        }
    }

private:
    Program m_program;
    Screen m_screen;
    bool m_ready = false;
    Rect m_render, m_ribbon, m_menu;
    std::vector<Point> m_arrows;
    Point m_arrow;  // the last drop-down's
    Shot m_unhovered;
};

// The tallest column of the plant standing on z, its axis's bottom and top, and the plant turned
// to stand on y by (x, y, z) -> (x, z, -y).
struct Column {
    KxLVec3f bottom, top;
};
constexpr Column kColumnOnZ = {{4, 6, 0}, {4, 6, 14}};
constexpr Column kColumnOnY = {{4, 0, -6}, {4, 14, -6}};

KxLVec3f Along(const KxLVec3f& from, const KxLVec3f& to, double t) {
    return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t};
}

// Each standard view of the view menu, picked in the menu's order: the program's picture stays inside
// the box as the view's camera projects it, fills a good part of the window without reaching its
// edges, shows the column's grey near its top (its end, along the up axis) where the camera puts it
// and white ground beside it; on the camera the column's top stands above its bottom (the views along
// the up axis aside).
void ExpectStandardViews(Session& session, const Plant& plant, const Column& column, int32_t projection) {
    const Rect render = session.Render();
    const double aspect = double(render.width) / render.height;
    const NavigatorClasses classes;
    const std::vector<int32_t> views = MenuOf(12816);
    ASSERT_EQ(views.size(), QuarloViewDirections().size());
    for (size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "view " << views[i] << ", projection " << projection);
        const QuarloViewDirection* view = QuarloFindViewDirection(views[i]);
        ASSERT_NE(view, nullptr);
        const KxNvCamera camera = StandardView(plant, projection, *view, aspect);
        EXPECT_TRUE(camera_testing::BoxInView(camera, plant.box, aspect));
        const KxLVec3f look = KxLVec3fUnitOf(camera.GetViewDir());
        const KxLVec3f up = KxLVec3fUnitOf(camera.GetUpDir());
        const bool alongUp = std::fabs(KxLVec3fDot(&look, &plant.axes.up)) > 0.999;
        const camera_testing::ScreenPoint bottom = camera_testing::Project(camera, column.bottom, aspect);
        const camera_testing::ScreenPoint top = camera_testing::Project(camera, column.top, aspect);
        if (!alongUp) {
            EXPECT_GT(top.y - bottom.y, 0.1) << "the column's top above its bottom";
            EXPECT_LT(std::fabs(top.x - bottom.x), 0.25 * (top.y - bottom.y)) << "and nearly straight";
        }
        KxLBox2f box = NoPixels();
        for (int corner = 0; corner < 8; ++corner) {
            const Point at = PixelOf(camera,
                                     {corner & 1 ? plant.box.max.x : plant.box.min.x,
                                      corner & 2 ? plant.box.max.y : plant.box.min.y,
                                      corner & 4 ? plant.box.max.z : plant.box.min.z},
                                     render);
            AddPixel(&box, at.x, at.y);
        }
        // Seen from a side, the column's shell near its top, above all else; seen along the up axis,
        // the end facing the camera.
        const KxLVec3f near = !alongUp ? Along(column.bottom, column.top, 13.0 / 14.0)
                              : KxLVec3fDot(&look, &plant.axes.up) < 0 ? column.top
                                                                       : column.bottom;
        const KxLVec3f right = KxLVec3fCrossOf(look, up);
        const Point grey = PixelOf(camera, near, render);
        // Two metres to either side: on one side at least the column stands before the ground.
        const Point sides[2] = {
            PixelOf(camera, {near.x + 2 * right.x, near.y + 2 * right.y, near.z + 2 * right.z}, render),
            PixelOf(camera, {near.x - 2 * right.x, near.y - 2 * right.y, near.z - 2 * right.z}, render)};
        // Inside the box grown by three pixels, and off the window's edges.
        const KxLBox2f allowed = {{box.min.x - 3, box.min.y - 3}, {box.max.x + 3, box.max.y + 3}};
        const KxLBox2f inner = {{render.x + 1.0, render.y + 1.0},
                                {render.x + render.width - 2.0, render.y + render.height - 2.0}};
        const auto at = [&](const Shot& shot, const Point& point, bool (*kind)(uint32_t)) {
            return shot.Holds(point.x - render.x, point.y - render.y) &&
                   kind(shot.At(point.x - render.x, point.y - render.y));
        };
        const auto shows = [&](const Shot& shot) {
            const KxLBox2f drawn = DrawingOf(shot).bounds;
            return !KxLBox2fIsEmpty(&drawn) && KxLBox2fContainsBox(&allowed, &drawn) &&
                   KxLBox2fContainsBox(&inner, &drawn) &&
                   (drawn.max.x - drawn.min.x > render.width * 0.4 ||
                    drawn.max.y - drawn.min.y > render.height * 0.4) &&
                   at(shot, grey, ColumnGrey) &&
                   std::any_of(std::begin(sides), std::end(sides),
                               [&](const Point& side) { return at(shot, side, Background); });
        };
        const std::optional<std::vector<Entry>> entries = session.Open(12816);
        ASSERT_TRUE(entries.has_value());
        ASSERT_TRUE(session.Pick(*entries, i));
        std::ostringstream expected;
        expected << "the model inside " << TextOf(box) << ", the column's grey at (" << grey.x << ", "
                 << grey.y << ") with ground at (" << sides[0].x << ", " << sides[0].y << ") or ("
                 << sides[1].x << ", " << sides[1].y << ")";
        if (!session.Steady(expected.str(), shows)) {
            const Shot last = session.RenderShot();
            ADD_FAILURE() << "drawn inside " << TextOf(DrawingOf(last).bounds);
        }
    }
    EXPECT_TRUE(session.RibbonUnhovered());
}

// The README's run command: the document it opens, as the README writes it.
std::string ReadmeDocument() {
    std::istringstream readme(app_testing::ReadFile(KX_README));
    const std::string program = "build/app/Quarlo ";
    for (std::string line; std::getline(readme, line);) {
        const size_t at = line.find(program);
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + program.size()));
        std::string document;
        words >> document;
        return document;
    }
    return {};
}

}  // namespace

// The sample the README's run command opens: each drop-down opens and switches its mode, the entry
// picked is marked at the next opening, no drop-down stays drawn hovered, and every standard view in
// parallel projection shows the plant upright and framed; nothing asserts, and a drop-down's menu
// open does not keep SIGTERM from ending the program.
TEST(QuarloProgram, DropDownsSwitchModesMarkThemAndShowTheSampleInStandardViews) {
    const std::string document = ReadmeDocument();
    ASSERT_EQ(document, "build/samples/plant.vqd");
    // The build's own folder stands for build/.
    const std::string path = std::string(KX_BUILD_DIR) + document.substr(std::string("build").size());
    app_testing::Environment environment;
    const std::optional<Plant> plant = ReadPlant(path);
    ASSERT_TRUE(plant.has_value()) << path;
    Session session(environment, path, "plant.vqd - Quarlo");
    ASSERT_TRUE(session.Ready());

    // The projection: perspective marked, parallel picked, then marked.
    std::optional<std::vector<Entry>> entries = session.Open(12849);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(MarkedEntry(*entries), 0);
    const Shot perspective = session.RenderShot();
    ASSERT_TRUE(session.Pick(*entries, 1));
    EXPECT_TRUE(session.Steady("the picture in parallel projection",
                               [&](const Shot& shot) { return !(shot == perspective); }));
    EXPECT_TRUE(session.RibbonUnhovered());
    entries = session.Open(12849);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(MarkedEntry(*entries), 1);
    ASSERT_TRUE(session.Dismiss());

    // The shading: shaded marked, wireframe picked draws far fewer pixels and is marked; shaded again.
    entries = session.Open(12850);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(MarkedEntry(*entries), 0);
    EXPECT_TRUE(DrawingOf(session.RenderShot()).Shaded());
    ASSERT_TRUE(session.Pick(*entries, 1));
    EXPECT_TRUE(session.Steady("the wireframe picture",
                               [&](const Shot& shot) { return DrawingOf(shot).Wireframe(); }));
    EXPECT_TRUE(session.RibbonUnhovered());
    entries = session.Open(12850);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(MarkedEntry(*entries), 1);
    ASSERT_TRUE(session.Pick(*entries, 0));
    EXPECT_TRUE(session.Steady("the shaded picture again",
                               [&](const Shot& shot) { return DrawingOf(shot).Shaded(); }));
    entries = session.Open(12850);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(MarkedEntry(*entries), 0);
    ASSERT_TRUE(session.Dismiss());

    ExpectStandardViews(session, *plant, kColumnOnZ, 1);

    // Back to perspective, marked; SIGTERM ends the program with the menu still open.
    entries = session.Open(12849);
    ASSERT_TRUE(entries.has_value());
    ASSERT_TRUE(session.Pick(*entries, 0));
    entries = session.Open(12849);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(MarkedEntry(*entries), 0);
    session.End();
}

// The same plant standing on y, as a tool that calls y up writes it: every standard view in
// perspective shows it upright and framed.
TEST(QuarloProgram, StandardViewsShowAPlantStandingOnYUpright) {
    app_testing::Environment environment;
    const std::string path = environment.Work().File("plant_y.vqd");
    ASSERT_EQ(std::system((std::string(KX_WRITE_SAMPLE) + " --y-up " + path).c_str()), 0);
    const std::optional<Plant> plant = ReadPlant(path);
    ASSERT_TRUE(plant.has_value());
    EXPECT_NEAR(plant->axes.up.y, 1, 1e-9);
    Session session(environment, path, "plant_y.vqd - Quarlo");
    ASSERT_TRUE(session.Ready());
    ExpectStandardViews(session, *plant, kColumnOnY, 0);
    session.End();
}

}  // namespace quarlo_program_menus_gui_test
