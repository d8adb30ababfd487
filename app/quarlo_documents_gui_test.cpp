// The program's documents as a user keeps them, the program itself started on the test's display:
// documents of the engine's own writers, Save of what the user changed without editing, and the
// recent-file list across working folders and removed files.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/toolbar.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_testing.h"
#include "app/application_impl.h"
#include "app/main_frame.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel_tool.h"
#include "kernel/view_settings.h"
#include "math/box.h"
#include "scene/group.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "testing/gui_pump.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "viewer/camera.h"
#include "views/view.h"

// Xlib's macros after every header of ours.
#include "app/program_testing.h"

namespace quarlo_documents_gui_test {

namespace {

using app_testing::Environment;
using app_testing::ReadFile;
using namespace program_testing;
// Xlib's own types of these names stay global.
using program_testing::Screen;
using program_testing::Window;

// The one bound of every wait.
constexpr int kBound = 20000;

// Screen points the tests click, as the program lays out its frame on this display: the program's
// frame and one started in the test's process both cover the screen from its top left corner.
struct Layout {
    wxPoint invert, hide, showAll, select, rectangle;  // ribbon buttons
    wxPoint fileMenu, save;                            // quick-access tools: the file tool's arrow, Save
    bool operator==(const Layout& other) const = default;
};

std::optional<wxPoint> RibbonButton(wxWindow* window, int id) {
    if (auto* bar = dynamic_cast<wxRibbonButtonBar*>(window); bar && bar->GetItemById(id)) {
        const wxRect rect = bar->GetItemRect(id);
        if (rect.IsEmpty()) return std::nullopt;
        return bar->ClientToScreen(rect.GetPosition() + rect.GetSize() / 2);
    }
    for (wxWindow* child : window->GetChildren())
        if (std::optional<wxPoint> found = RibbonButton(child, id)) return found;
    return std::nullopt;
}

std::optional<wxPoint> WidgetCentre(GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GdkWindow* window = top ? gtk_widget_get_window(top) : nullptr;
    int x = 0, y = 0, originX = 0, originY = 0;
    if (!window || !gtk_widget_get_mapped(widget) ||
        !gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y))
        return std::nullopt;
    const int width = gtk_widget_get_allocated_width(widget),
              height = gtk_widget_get_allocated_height(widget);
    if (width < 2 || height < 2) return std::nullopt;
    gdk_window_get_origin(window, &originX, &originY);
    return wxPoint(originX + x + width / 2, originY + y + height / 2);
}

// The GTK tool bar at or below widget; null when there is none.
GtkToolbar* FindToolbar(GtkWidget* widget) {
    if (GTK_IS_TOOLBAR(widget)) return GTK_TOOLBAR(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkToolbar* found = nullptr;
    for (GList* child = children; child && !found; child = child->next)
        found = FindToolbar(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

std::optional<Layout> Measure(QuarloMainFrame* frame) {
    Layout layout;
    for (auto [point, id] :
         {std::pair{&layout.invert, 12808}, std::pair{&layout.hide, 12804}, std::pair{&layout.showAll, 12806},
          std::pair{&layout.select, 12774}, std::pair{&layout.rectangle, 12775}}) {
        const std::optional<wxPoint> found = RibbonButton(frame, id);
        if (!found) return std::nullopt;
        *point = *found;
    }
    wxToolBar* tools = frame->GetToolBar();
    GtkToolbar* bar = tools ? FindToolbar(tools->GetHandle()) : nullptr;
    GtkToolItem* file = bar ? gtk_toolbar_get_nth_item(bar, 0) : nullptr;
    GtkToolItem* save = bar ? gtk_toolbar_get_nth_item(bar, tools->GetToolPos(57603)) : nullptr;
    if (!file || !save) return std::nullopt;
    // The drop-down tool's box holds its button, then the arrow that opens the menu.
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(file));
    GList* parts = GTK_IS_CONTAINER(box) ? gtk_container_get_children(GTK_CONTAINER(box)) : nullptr;
    GList* last = g_list_length(parts) == 2 ? g_list_last(parts) : nullptr;
    const std::optional<wxPoint> arrow = last ? WidgetCentre(GTK_WIDGET(last->data)) : std::nullopt;
    g_list_free(parts);
    const std::optional<wxPoint> saved = WidgetCentre(GTK_WIDGET(save));
    if (!arrow || !saved) return std::nullopt;
    layout.fileMenu = *arrow;
    layout.save = *saved;
    return layout;
}

// The layout of a frame started here, once two looks agree; none when it did not settle.
std::optional<Layout> MeasureLayout() {
    Environment environment;
    app_testing::ScopedApp app;
    app->SetArguments({"Quarlo"});
    if (!app->OnInit()) return std::nullopt;
    std::optional<Layout> layout, previous;
    const bool settled = KxTestPumpUntil(
        [&] {
            previous = layout;
            QuarloMainFrame* frame = QuarloMainFrame::Get();
            layout = frame && frame->IsShownOnScreen() ? Measure(frame) : std::nullopt;
            return layout && layout == previous;
        },
        kBound);
    if (!app.CloseFrameAndExit() || !settled) return std::nullopt;
    return layout;
}

// The mapped top-level window of that title.
std::optional<::Window> WaitForTopLevel(Display* display, const std::string& title, int timeoutMs) {
    std::optional<::Window> found;
    Program::Poll(
        [&] {
            for (::Window child : Children(display, DefaultRootWindow(display)))
                if (Title(display, child) == title && Place(display, child)) found = child;
            return found.has_value();
        },
        timeoutMs);
    return found;
}

void Click(Pointer& pointer, const wxPoint& at) {
    pointer.Click(at.x, at.y);
}

// The program's render window where the display shows it, once it is there.
std::optional<Window> RenderWindow(Display* display) {
    const std::optional<Shown> shown = WaitForRenderWindow(display, kBound);
    return shown ? Place(display, shown->renderWindow) : std::nullopt;
}

// SIGTERM ends the program with exit code 0.
void ExpectEndsOnSigterm(Program& program) {
    program.Signal(SIGTERM);
    const std::optional<int> status = program.WaitForExit(kBound);
    ASSERT_TRUE(status.has_value()) << "the program's end" << program.Log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// Pixels of the render window that stand out from the background, which the viewer clears to one
// colour per row: those far from the row's last pixel, the triad's corner left out.
int64_t DrawnPixels(const Screen& screen, const Window& render) {
    int64_t drawn = 0;
    for (int y = 0; y < render.height; ++y) {
        const uint32_t background = screen.At(render.x + render.width - 1, render.y + y);
        for (int x = 0; x < render.width; ++x)
            if (!app_testing::InTriadCorner(x, y, render.height) &&
                !Near(screen.At(render.x + x, render.y + y), background, 40))
                ++drawn;
    }
    return drawn;
}

// The screen's pixels in a square of side 17 about the point.
std::vector<uint32_t> Around(const Screen& screen, const wxPoint& at) {
    std::vector<uint32_t> pixels;
    for (int y = at.y - 8; y <= at.y + 8; ++y)
        for (int x = at.x - 8; x <= at.x + 8; ++x) pixels.push_back(screen.At(x, y));
    return pixels;
}

bool NoCube(const Picture& picture) {
    return picture.kinds[kRed].Empty() && picture.kinds[kBlue].Empty();
}

// The file's bytes once they differ from before: a save's rename has happened.
bool WaitForRewrite(const std::string& path, const std::string& before) {
    return Program::Poll(
        [&] {
            const std::string now = ReadFile(path);
            return !now.empty() && now != before;
        },
        kBound);
}

// The file tool's menu, then its recent-file list's first entry, by keys: the last item is Exit,
// the one above it the list, whose first entry Right selects.
void ChooseTheFirstRecentFile(Display* display, Pointer& pointer, const Layout& layout) {
    const auto menus = [&] {
        return WindowsOfType(display, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", false).size() +
               WindowsOfType(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", false).size();
    };
    Click(pointer, layout.fileMenu);
    ASSERT_TRUE(Program::Poll([&] { return menus() == 1; }, kBound)) << "the file menu";
    PressKey(display, XK_End);
    PressKey(display, XK_Up);
    PressKey(display, XK_Right);
    ASSERT_TRUE(Program::Poll([&] { return menus() == 2; }, kBound)) << "the recent-file list";
    PressKey(display, XK_Return);
    ASSERT_TRUE(Program::Poll([&] { return menus() == 0; }, kBound)) << "the menus closed";
}

std::string Profile(const Environment& environment) {
    return ReadFile(environment.Config().File("vizodazaza/Quarlo.conf"));
}

// The pixel at the centre of a kind's bounds in the render window, on the screen.
wxPoint CentreOf(const Bounds& bounds, const Window& render) {
    return {render.x + (bounds.left + bounds.right) / 2, render.y + (bounds.top + bounds.bottom) / 2};
}

// A selected object is drawn in the highlight colour (0, 0.2, 1.0) shaded: blue well above the red
// of the cube's own colour.
bool Highlighted(uint32_t rgb) {
    return Channel(rgb, 0) > 60 && Channel(rgb, 16) < Channel(rgb, 0) / 2;
}

int64_t HighlightedPixels(const Screen& screen, const Window& render) {
    int64_t count = 0;
    for (int y = 0; y < render.height; ++y)
        for (int x = 0; x < render.width; ++x) count += Highlighted(screen.At(render.x + x, render.y + y));
    return count;
}

// The document's tool kernel as the program makes it, less the viewer and the host's cursor.
class PlainDocument : public KxOpKernelTool {
public:
    PlainDocument() : KxOpKernelTool(nullptr) {}
    void SetCursor(int32_t) override {}
};

// The path from node down to the first node of that name, depth first; false when there is none.
bool FindNamed(KxOaNode* node, const std::u16string& name, KxOaPath* path) {
    path->Append(node);
    if (node->UserName().GetData() && name == node->UserName().GetData()) return true;
    if (auto* group = dynamic_cast<KxOaGroup*>(node))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            if (FindNamed(group->GetChild(i), name, path)) return true;
    path->SetLength(path->GetLength() - 1);
    return false;
}

// Screen rectangles of named objects of a document in its stored view, in a render window of that
// place: the engine's camera projects each object's box.
struct Projected {
    wxRect tank, pumps[2];
};

std::optional<Projected> Project(const std::string& path, const Window& render) {
    ApplicationImpl::InitialiseApi();
    KxOpSceneProps::Init();
    std::optional<Projected> out;
    {
        PlainDocument document;
        KxUString text;
        KxUString::FromUtf8(path.c_str(), -1, &text);
        KxOaPartition* root =
            document.Open(text.GetData(), nullptr) < 64u ? document.GetRootPartition() : nullptr;
        const auto* current = root ? static_cast<const KxOpCurrentViewElement*>(
                                         document.GetElement(KxOpCurrentViewElement::GetClass()->index))
                                   : nullptr;
        if (current) {
            const KxNvCamera camera = current->GetView().GetViewPoint().camera;
            const double aspect = double(render.width) / render.height;
            const auto rect = [&](const char16_t* name) -> std::optional<wxRect> {
                KxOaPath path;
                if (!FindNamed(root, name, &path)) return std::nullopt;
                KxLBox3f box;
                KxOaPathComputeBoundingBox(path, &box);
                const KxLBox2f unit = camera.GetScreenRect(box, aspect);
                if (unit.min.x > unit.max.x) return std::nullopt;
                const int left = render.x + int(unit.min.x * render.width),
                          right = render.x + int(unit.max.x * render.width),
                          top = render.y + int((1 - unit.max.y) * render.height),
                          bottom = render.y + int((1 - unit.min.y) * render.height);
                return wxRect(wxPoint(left, top), wxPoint(right, bottom));
            };
            const std::optional<wxRect> tank = rect(u"Tank T-101"), first = rect(u"Pump P-101"),
                                        second = rect(u"Pump P-102");
            if (tank && first && second) out = Projected{*tank, {*first, *second}};
        }
    }
    KxOpSceneProps::Term();
    ApplicationImpl::TerminateApi();
    return out;
}

// The pixel of the rectangle nearest its centre that the test accepts; none when no pixel does.
std::optional<wxPoint> PixelWhere(const Screen& screen, const wxRect& rect,
                                  const std::function<bool(uint32_t rgb, const wxPoint& at)>& accepts) {
    std::optional<wxPoint> best;
    int64_t bestDistance = 0;
    const wxPoint centre = rect.GetPosition() + rect.GetSize() / 2;
    for (int y = std::max(rect.GetTop(), 0); y <= std::min(rect.GetBottom(), screen.height - 1); ++y)
        for (int x = std::max(rect.GetLeft(), 0); x <= std::min(rect.GetRight(), screen.width - 1); ++x) {
            if (!accepts(screen.At(x, y), {x, y})) continue;
            const int64_t distance =
                int64_t(x - centre.x) * (x - centre.x) + int64_t(y - centre.y) * (y - centre.y);
            if (!best || distance < bestDistance) best = wxPoint(x, y), bestDistance = distance;
        }
    return best;
}

// The sample's tank grey (0.72, 0.76, 0.82) and pump green (0.10, 0.55, 0.30), shaded.
bool TankGrey(uint32_t rgb) {
    const int r = Channel(rgb, 16), g = Channel(rgb, 8), b = Channel(rgb, 0);
    return r > 60 && b >= r && b - r < 40 && std::abs(g - (r + b) / 2) < 12;
}

bool PumpGreen(uint32_t rgb) {
    const int r = Channel(rgb, 16), g = Channel(rgb, 8), b = Channel(rgb, 0);
    return g > 40 && g > 3 * r && g > b + b / 2;
}

}  // namespace

// Documents of 10^3 and 2 x 10^5 geometries written by the engine's writer (the document benchmarks'
// writer, with the chunks of the engine's test elements, which the program does not know) open;
// the smaller one is drawn. (The larger row is 4 x 10^5 units long and 0.85 high: fitted, its
// triangles are far below a pixel, and the navigator refuses every step from a view in which the
// scene covers less than 10^-4 of the window.) A cut copy shows the kernel's cause, which the log
// keeps, then the feedback box.
TEST(QuarloDocuments, OpensTheEnginesWrittenDocumentsAndNamesTheCauseOfACutOne) {
    Environment environment;
    const std::string small = environment.Work().File("g1000.zor"),
                      large = environment.Work().File("g200000.zor"),
                      cut = environment.Work().File("cut.zor");
    // The kernel's cause of a damaged document (its message 4), as the program's string table has it.
    const std::string cause = "无法打开 " + cut + "，因为内容已损坏或其当前不可用。";
    {
        zor_plugin_testing::DocumentEngine engine(environment.Work().Path());
        ASSERT_NE(engine.plugin, nullptr);
        ASSERT_TRUE(zor_plugin_testing::WriteGeometriesDocument(small, 1000));
        ASSERT_TRUE(zor_plugin_testing::WriteGeometriesDocument(large, 200000));
    }
    std::filesystem::copy_file(large, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(large) / 2);
    XDisplay display;
    ASSERT_NE(*display, nullptr);
    Pointer pointer(*display);
    for (const std::string& document : {small, large}) {
        SCOPED_TRACE(document);
        std::remove(environment.Work().File("logfile.log").c_str());
        Program program(environment, {document});
        const std::string title = std::filesystem::path(document).filename().string() + " - Quarlo";
        ASSERT_TRUE(Program::Poll([&] { return FindWindow(title).has_value(); }, kBound))
            << "the document's title" << program.Log();
        const std::optional<Window> render = RenderWindow(*display);
        ASSERT_TRUE(render.has_value()) << "the render window" << program.Log();
        if (document == small) {
            // Fitted into the window, the row's triangles are below a pixel each: the wheel moves
            // the camera towards the row's middle until they show.
            pointer.MoveTo(render->x + render->width / 2, render->y + render->height / 2);
            int64_t drawn = 0;
            int notches = 0;
            EXPECT_TRUE(Program::Poll(
                [&] {
                    drawn = DrawnPixels(Shoot(*display), *render);
                    if (drawn >= 1000) return true;
                    pointer.Wheel(true);
                    ++notches;
                    return false;
                },
                kBound))
                << "the model drawn: " << drawn << " pixels after " << notches << " notches";
        }
        ExpectEndsOnSigterm(program);
        EXPECT_EQ(program.Log().find("打开文件竟然失败"), std::string::npos);
    }
    {
        SCOPED_TRACE("the cut copy");
        std::remove(environment.Work().File("logfile.log").c_str());
        Program program(environment, {cut});
        const ::Window box = FindNativeBox(*display, kBound);
        ASSERT_NE(box, 0u) << "the box with the cause" << program.Log();
        EXPECT_NE(program.Log().find(cause), std::string::npos) << cause << "\n" << program.Log();
        XSetInputFocus(*display, box, RevertToParent, CurrentTime);
        PressKey(*display, XK_Return);
        ASSERT_TRUE(
            Program::Poll([&] { return FindWindow("不可思议，打开文件竟然失败了!").has_value(); }, kBound))
            << "the feedback box" << program.Log();
        ExpectEndsOnSigterm(program);
    }
}

// A first start with an empty configuration folder is quiet on the terminal. Save writes what only
// the view or the objects' visibility changed, and the document opens as saved; the recent-file
// list keeps the full path of a document opened by a relative one, so its entry opens it from
// another working folder; once the file is gone, choosing the entry says so and the entry leaves.
TEST(QuarloDocuments, SaveKeepsTheViewAndTheHiddenObjectsAndTheRecentListKeepsFullPaths) {
    const std::optional<Layout> layout = MeasureLayout();
    ASSERT_TRUE(layout.has_value()) << "the frame's buttons on the screen";
    Environment environment;
    const std::string document = environment.Work().File("view.zor");
    ApplicationImpl::InitialiseApi();
    ASSERT_TRUE(WriteColouredBoxes(document, nullptr));
    ApplicationImpl::TerminateApi();
    // The registry in the configuration folder, as a user's is, and nothing there yet.
    KxTestScopedEnv userRegistry("KX_REGISTRY_DIR", nullptr);
    ASSERT_FALSE(std::filesystem::exists(environment.Config().File("VizodaZaza")));
    XDisplay display;
    ASSERT_NE(*display, nullptr);
    Pointer pointer(*display);
    Picture orbited;
    {
        SCOPED_TRACE("the first start: the view changed and saved");
        Program program(environment, {"view.zor"});
        const std::optional<Window> render = RenderWindow(*display);
        ASSERT_TRUE(render.has_value()) << "the render window" << program.Log();
        const Picture opened = Seen(SteadyShot(*display, kBound), *render);
        ASSERT_FALSE(opened.kinds[kRed].Empty()) << "the red cube drawn";
        // A drag of the document's rotate tool along the middle row; released once the view has
        // followed, so that it does not spin on.
        const int y = render->y + render->height / 2, x = render->x + render->width / 2;
        pointer.MoveTo(x, y);
        pointer.Button(true);
        int step = 0;
        ASSERT_TRUE(Program::Poll(
            [&] {
                if (Seen(Shoot(*display), *render).kinds[kRed].Distance(opened.kinds[kRed]) > 5) return true;
                // On along the row while the view has not followed, up to a fifth of the width.
                if (step < 20) pointer.MoveTo(x + render->width * ++step / 100, y);
                return false;
            },
            kBound))
            << "the view orbited";
        pointer.Button(false);
        orbited = Seen(SteadyShot(*display, kBound), *render);
        const std::string before = ReadFile(document);
        Click(pointer, layout->save);
        ASSERT_TRUE(WaitForRewrite(document, before)) << "the document saved" << program.Log();
        ExpectEndsOnSigterm(program);
        const std::string output = program.Output();
        EXPECT_EQ(output.find("Error reading from registry"), std::string::npos) << output;
        EXPECT_EQ(output.find("Init: "), std::string::npos) << output;
        EXPECT_EQ(output.find("Term: "), std::string::npos) << output;
        EXPECT_NE(program.Log().find("Init: "), std::string::npos) << "the log keeps the components";
        EXPECT_FALSE(std::filesystem::exists(document + "~"));
        EXPECT_NE(Profile(environment).find("file1=" + document + "\n"), std::string::npos)
            << Profile(environment);
    }
    {
        SCOPED_TRACE("the second start: the saved view; both cubes hidden and saved");
        Program program(environment, {"view.zor"});
        const std::optional<Window> render = RenderWindow(*display);
        ASSERT_TRUE(render.has_value()) << "the render window" << program.Log();
        ExpectSamePicture(Seen(SteadyShot(*display, kBound), *render), orbited, "reopened");
        // Hide is enabled once Invert Selection has selected both cubes.
        pointer.MoveTo(layout->invert.x, layout->invert.y);
        const std::vector<uint32_t> disabled = Around(SteadyShot(*display, kBound), layout->hide);
        Click(pointer, layout->invert);
        ASSERT_TRUE(Program::Poll([&] { return Around(Shoot(*display), layout->hide) != disabled; }, kBound))
            << "the hide button enabled";
        Click(pointer, layout->hide);
        ASSERT_TRUE(Program::Poll([&] { return DrawnPixels(Shoot(*display), *render) == 0; }, kBound))
            << "the cubes hidden";
        const std::string before = ReadFile(document);
        Click(pointer, layout->save);
        ASSERT_TRUE(WaitForRewrite(document, before)) << "the document saved" << program.Log();
        ExpectEndsOnSigterm(program);
        EXPECT_EQ(program.Output().find("Error reading from registry"), std::string::npos)
            << program.Output();
    }
    {
        SCOPED_TRACE("the third start, in another folder: the recent file, hidden as saved; then gone");
        KxTestTempDir elsewhere;
        Program program(environment, {}, elsewhere.Path());
        const std::string untitled = "无标题 - Quarlo";
        ASSERT_TRUE(Program::Poll([&] { return FindWindow(untitled).has_value(); }, kBound))
            << untitled << program.Log();
        ChooseTheFirstRecentFile(*display, pointer, *layout);
        ASSERT_TRUE(Program::Poll([&] { return FindWindow("view.zor - Quarlo").has_value(); }, kBound))
            << "the recent file opened" << program.Log();
        const std::optional<Window> render = RenderWindow(*display);
        ASSERT_TRUE(render.has_value()) << "the render window" << program.Log();
        EXPECT_EQ(DrawnPixels(SteadyShot(*display, kBound), *render), 0) << "both cubes hidden";
        Click(pointer, layout->showAll);
        ASSERT_TRUE(Program::Poll([&] { return !NoCube(Seen(Shoot(*display), *render)); }, kBound))
            << "the cubes shown again";
        ExpectSamePicture(Seen(SteadyShot(*display, kBound), *render), orbited, "shown again");

        ASSERT_EQ(std::remove(document.c_str()), 0);
        ChooseTheFirstRecentFile(*display, pointer, *layout);
        // The document manager's box, titled with the program's name.
        const std::optional<::Window> box = WaitForTopLevel(*display, "Quarlo", kBound);
        ASSERT_TRUE(box.has_value()) << "the message" << program.Log();
        const std::string message = "File \"" + document + "\" could not be opened for reading.";
        EXPECT_TRUE(program.WaitForLog(message, kBound)) << message << program.Log();
        XSetInputFocus(*display, *box, RevertToParent, CurrentTime);
        PressKey(*display, XK_Return);
        ASSERT_TRUE(Program::Poll([&] { return !FindWindow("Quarlo").has_value(); }, kBound))
            << "the message closed";
        ExpectEndsOnSigterm(program);
        EXPECT_EQ(Profile(environment).find("view.zor"), std::string::npos) << Profile(environment);
    }
}

// The select tool in the program's view: after 选择 a click on the red cube highlights it and
// leaves the blue one in its colour, Escape gives it its colour back, a click on empty space keeps
// nothing; after 窗选 a rectangle drawn around the red cube highlights it alone; a double click
// zooms to the selection.
TEST(QuarloDocuments, ClicksAndRectanglesSelectInTheViewAndEscapeClears) {
    const std::optional<Layout> layout = MeasureLayout();
    ASSERT_TRUE(layout.has_value()) << "the frame's buttons on the screen";
    Environment environment;
    ApplicationImpl::InitialiseApi();
    ASSERT_TRUE(WriteColouredBoxes(environment.Work().File("select.zor"), nullptr));
    ApplicationImpl::TerminateApi();
    XDisplay display;
    ASSERT_NE(*display, nullptr);
    Pointer pointer(*display);
    Program program(environment, {"select.zor"});
    const std::optional<Window> render = RenderWindow(*display);
    ASSERT_TRUE(render.has_value()) << "the render window" << program.Log();
    const Screen opened = SteadyShot(*display, kBound);
    const Picture seen = Seen(opened, *render);
    ASSERT_FALSE(seen.kinds[kRed].Empty() || seen.kinds[kBlue].Empty()) << "both cubes drawn";
    const wxPoint red = CentreOf(seen.kinds[kRed], *render), blue = CentreOf(seen.kinds[kBlue], *render);
    ASSERT_EQ(KindOf(opened.At(red.x, red.y)), kRed);
    ASSERT_EQ(KindOf(opened.At(blue.x, blue.y)), kBlue);
    const uint32_t redColour = opened.At(red.x, red.y), blueColour = opened.At(blue.x, blue.y);
    const auto redHighlighted = [&] {
        const Screen shot = Shoot(*display);
        return Highlighted(shot.At(red.x, red.y)) && Near(shot.At(blue.x, blue.y), blueColour, 3);
    };
    const auto ownColours = [&] {
        const Screen shot = Shoot(*display);
        return Near(shot.At(red.x, red.y), redColour, 3) && Near(shot.At(blue.x, blue.y), blueColour, 3);
    };

    Click(pointer, layout->select);
    Click(pointer, red);
    ASSERT_TRUE(Program::Poll(redHighlighted, kBound)) << "the clicked red cube highlighted" << program.Log();
    PressKey(*display, XK_Escape);
    ASSERT_TRUE(Program::Poll(ownColours, kBound)) << "Escape: both cubes in their colours";
    Click(pointer, red);
    ASSERT_TRUE(Program::Poll(redHighlighted, kBound)) << "the red cube clicked again";
    Click(pointer, {render->x + render->width - 2, render->y + 2});
    ASSERT_TRUE(Program::Poll(ownColours, kBound)) << "a click on empty space: nothing selected";

    Click(pointer, layout->rectangle);
    const Bounds& box = seen.kinds[kRed];
    const wxPoint from{render->x + box.left - 4, render->y + box.top - 4},
        to{render->x + box.right + 4, render->y + box.bottom + 4};
    pointer.MoveTo(from.x, from.y);
    pointer.Button(true);
    for (int step = 1; step <= 10; ++step)
        pointer.MoveTo(from.x + (to.x - from.x) * step / 10, from.y + (to.y - from.y) * step / 10);
    pointer.Button(false);
    ASSERT_TRUE(Program::Poll(redHighlighted, kBound)) << "the red cube inside the rectangle highlighted";
    PressKey(*display, XK_Escape);
    ASSERT_TRUE(Program::Poll(ownColours, kBound)) << "Escape after the rectangle";

    // A double click under 选择 zooms to the selection: the highlighted cube fills more of the view.
    Click(pointer, layout->select);
    Click(pointer, red);
    ASSERT_TRUE(Program::Poll(redHighlighted, kBound)) << "the red cube selected before the double click";
    const int64_t highlightedBefore = HighlightedPixels(SteadyShot(*display, kBound), *render);
    Click(pointer, red);
    Click(pointer, red);
    ASSERT_TRUE(Program::Poll(
        [&] { return HighlightedPixels(Shoot(*display), *render) > 2 * highlightedBefore; }, kBound))
        << "the view zoomed to the selected cube" << program.Log();
    ExpectEndsOnSigterm(program);
}

// A file dragged from another program onto the program's view opens as File Open opens it: the
// program started with no document shows the dropped copy of the sample, drawn in its colours. Then
// the select tool on it: after 选择 a click where the tank T-101's own colour shows highlights the
// tank and leaves the pumps green; after 窗选 a rectangle around the pumps P-101 and P-102 (the
// engine's camera projects their boxes from the stored view) highlights both and no tank; Escape
// gives every object its own colour back.
TEST(QuarloDocuments, AFileDroppedOnTheViewOpensAndItsTankAndPumpsSelect) {
    const std::optional<Layout> layout = MeasureLayout();
    ASSERT_TRUE(layout.has_value()) << "the frame's buttons on the screen";
    Environment environment;
    const std::string dropped = environment.Work().File("dropped.zor");
    std::filesystem::copy_file(KX_SAMPLE_DOCUMENT, dropped);
    XDisplay display;
    ASSERT_NE(*display, nullptr);
    Pointer pointer(*display);
    Program program(environment, {});
    ASSERT_TRUE(Program::Poll([&] { return FindWindow("无标题 - Quarlo").has_value(); }, kBound))
        << "the untitled frame" << program.Log();
    const std::optional<Window> render = RenderWindow(*display);
    ASSERT_TRUE(render.has_value()) << "the render window" << program.Log();
    const wxPoint centre{render->x + render->width / 2, render->y + render->height / 2};
    {
        SCOPED_TRACE("the drop");
        Program source(environment, {dropped, std::to_string(render->x + 5), std::to_string(render->y + 5)},
                       std::string(), KX_DRAG_FILES_PROGRAM);
        std::optional<Window> from;
        ASSERT_TRUE(Program::Poll([&] { return (from = FindWindow("kx drag files")).has_value(); }, kBound))
            << "the drag program's frame" << source.Output();
        wxPoint at{from->x + from->width / 2, from->y + from->height / 2};
        pointer.MoveTo(at.x, at.y);
        pointer.Button(true);
        // Steps of 10 pixels, each through the server before the next, so that GTK's threshold and
        // the messages between the programs pass; then on about the centre until the program has
        // answered for the file.
        while (at != centre) {
            at.x += std::clamp(centre.x - at.x, -10, 10);
            at.y += std::clamp(centre.y - at.y, -10, 10);
            pointer.MoveTo(at.x, at.y);
        }
        int jiggle = 0;
        ASSERT_TRUE(Program::Poll(
            [&] {
                pointer.MoveTo(centre.x + (++jiggle % 2), centre.y);
                return source.Output().find("action 2\n") != std::string::npos;
            },
            kBound))
            << "the program accepts the copy" << source.Output();
        pointer.MoveTo(centre.x, centre.y);
        pointer.Button(false);
        EXPECT_TRUE(
            Program::Poll([&] { return source.Output().find("drag result 2") != std::string::npos; }, kBound))
            << "the drag ends as a copy: " << source.Output();
    }
    ASSERT_TRUE(Program::Poll([&] { return FindWindow("dropped.zor - Quarlo").has_value(); }, kBound))
        << "the dropped document's title" << program.Log();
    const std::optional<Projected> projected = Project(dropped, *render);
    ASSERT_TRUE(projected.has_value()) << "the tank's and the pumps' boxes in the stored view";
    const Screen opened = SteadyShot(*display, kBound);
    const auto background = [&](const wxPoint& at) { return opened.At(render->x + render->width - 1, at.y); };
    const std::optional<wxPoint> tank = PixelWhere(
        opened, projected->tank,
        [&](uint32_t rgb, const wxPoint& at) { return TankGrey(rgb) && !Near(rgb, background(at), 24); });
    ASSERT_TRUE(tank.has_value()) << "the tank drawn in its colour in its box";
    std::optional<wxPoint> pumps[2];
    for (int i = 0; i < 2; ++i) {
        pumps[i] = PixelWhere(opened, projected->pumps[i],
                              [](uint32_t rgb, const wxPoint&) { return PumpGreen(rgb); });
        ASSERT_TRUE(pumps[i].has_value()) << "pump " << i << " drawn in its colour in its box";
    }
    const uint32_t tankColour = opened.At(tank->x, tank->y);
    const uint32_t pumpColours[2] = {opened.At(pumps[0]->x, pumps[0]->y),
                                     opened.At(pumps[1]->x, pumps[1]->y)};
    const auto shows = [&](bool tankHighlighted, bool pumpsHighlighted) {
        const Screen shot = Shoot(*display);
        if (tankHighlighted ? !Highlighted(shot.At(tank->x, tank->y))
                            : !Near(shot.At(tank->x, tank->y), tankColour, 3))
            return false;
        for (int i = 0; i < 2; ++i) {
            const uint32_t rgb = shot.At(pumps[i]->x, pumps[i]->y);
            if (pumpsHighlighted ? !Highlighted(rgb) : !Near(rgb, pumpColours[i], 3)) return false;
        }
        return true;
    };

    Click(pointer, layout->select);
    Click(pointer, *tank);
    ASSERT_TRUE(Program::Poll([&] { return shows(true, false); }, kBound))
        << "the clicked tank highlighted, the pumps green" << program.Log();

    Click(pointer, layout->rectangle);
    const wxRect around = projected->pumps[0].Union(projected->pumps[1]).Inflate(4);
    const wxPoint from = around.GetTopLeft(), to = around.GetBottomRight();
    pointer.MoveTo(from.x, from.y);
    pointer.Button(true);
    for (int step = 1; step <= 10; ++step)
        pointer.MoveTo(from.x + (to.x - from.x) * step / 10, from.y + (to.y - from.y) * step / 10);
    pointer.Button(false);
    ASSERT_TRUE(Program::Poll([&] { return shows(false, true); }, kBound))
        << "both pumps inside the rectangle highlighted, the tank not" << program.Log();
    PressKey(*display, XK_Escape);
    ASSERT_TRUE(Program::Poll([&] { return shows(false, false); }, kBound))
        << "Escape: every object's colour";
    ExpectEndsOnSigterm(program);
}

}  // namespace quarlo_documents_gui_test
