// The program itself, started as a user starts it, on the test's display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/application_impl.h"
#include "kernel/kernel_ex.h"
#include "kernel/view_settings.h"
#include "runtime/string.h"
#include "testing/wait.h"
#include "viewer/camera.h"
#include "viewer/navigator.h"

// Xlib's macros after every header of ours.
#include "app/program_testing.h"

namespace quarlo_program_gui_test {

namespace {

using app_testing::Environment;
using namespace program_testing;
// Xlib's own types of these names stay global.
using program_testing::Screen;
using program_testing::Window;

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
            if (app_testing::InTriadCorner(x, y, height) || !KxNvCamera::ScreenToWorldRay(camera, &ray, at))
                continue;
            const std::optional<double> red = Hit(ray, kRedCube), blue = Hit(ray, kBlueCube);
            if (red && (!blue || *red <= *blue))
                picture.kinds[kRed].Add(x, y);
            else if (blue)
                picture.kinds[kBlue].Add(x, y);
        }
    }
    return picture;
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
    PressKey(*display, XK_Return);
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
    ExpectSamePicture(seen, expected, when);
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
    constexpr int steps = 10;
    struct Drag {
        std::vector<int> xs;
        std::vector<KxLVec2f> at;
    };
    const auto dragOf = [](int w, int h) {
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
// with the axis triad the program switches on at its bottom left (each world axis 36 pixels long
// from (90, 90) of the view along its direction as the view's camera sees it); closed by the window
// manager's delete message with exit code 0.
TEST(Quarlo, ShowsTheSampleDocumentInItsColoursAndTheAxisTriad) {
    Environment environment;
    ApplicationImpl::InitialiseApi();
    const bool viewSettings = KxOpCurrentViewElement::GetClass() != nullptr;
    std::optional<KxNvCamera> camera;
    if (viewSettings) {
        KxOpKernelEx kernel(nullptr, false);
        KxUString path;
        KxUString::FromUtf8(KX_SAMPLE_DOCUMENT, -1, &path);
        if (kernel.Open(path.GetData(), nullptr) < 64u && kernel.GetCurrentViewpoint())
            camera = kernel.GetCurrentViewpoint()->camera;
    }
    ApplicationImpl::TerminateApi();
    if (!viewSettings)
        GTEST_SKIP() << "the program's engine does not start the view-setting elements the sample stores";
    ASSERT_TRUE(camera.has_value()) << "the sample's stored view";
    const KxLVec3f right = camera->GetRightDir(), up = camera->GetUpDir();
    struct Axis {
        const char* name;
        double dx, dy;
        uint32_t colour;
    };
    const Axis axes[3] = {
        {"X", right.x, up.x, 0xFF0000}, {"Y", right.y, up.y, 0x00FF00}, {"Z", right.z, up.z, 0x0000FF}};

    std::remove(environment.Work().File("logfile.log").c_str());
    XDisplay display;
    ASSERT_NE(*display, nullptr);
    Program program(environment, {KX_SAMPLE_DOCUMENT});
    const std::optional<Shown> shown = WaitForRenderWindow(*display, 30000);
    ASSERT_TRUE(shown.has_value()) << program.Log();
    std::optional<Window> placed;
    // A pixel of the axis colour within a pixel of the point at the fraction of the axis, in the
    // view's pixels from its lower left.
    const auto along = [&](const Screen& screen, const Axis& axis, double fraction) {
        const int x = int(std::lround(90 + 36 * fraction * axis.dx));
        const int y = int(std::lround(90 + 36 * fraction * axis.dy));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int sx = placed->x + x + dx, sy = placed->y + placed->height - 1 - (y + dy);
                if (sx >= 0 && sy >= 0 && sx < screen.width && sy < screen.height &&
                    Near(screen.At(sx, sy), axis.colour, 60))
                    return true;
            }
        return false;
    };
    // Axes seen nearly end on are too short to look along.
    const auto seen = [](const Axis& axis) { return std::hypot(axis.dx, axis.dy) > 0.3; };
    const auto shows = [&](const Screen& screen) {
        placed = Place(*display, shown->renderWindow);
        if (!placed || HuesBesidesBackground(screen, *placed) < 3) return false;
        for (const Axis& axis : axes)
            if (seen(axis) && !along(screen, axis, 0.5)) return false;
        return true;
    };
    const Screen screen = ShotShowing(*display, "the sample and the triad drawn", shows);
    ASSERT_TRUE(placed.has_value());
    EXPECT_GE(HuesBesidesBackground(screen, *placed), 3);
    for (const Axis& axis : axes) {
        SCOPED_TRACE(axis.name);
        if (!seen(axis)) continue;
        EXPECT_TRUE(along(screen, axis, 0.5));
        EXPECT_TRUE(along(screen, axis, 0.9));
    }

    SendDeleteWindow(*display, shown->frame);
    const std::optional<int> status = program.WaitForExit(30000);
    ASSERT_TRUE(status.has_value()) << program.Log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    ExpectCloseLines(program.Log());
}

}  // namespace quarlo_program_gui_test
