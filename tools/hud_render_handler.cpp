/*
 * Draws the heads-up overlay of a viewer in window coordinates: text boxes stacked up from the
 * lower left, the axis triad on top of them, the frame of a progressive render and the statistics
 * graphs. RenderOverlay runs the sequence and carries the height used so far; a box or triad that
 * is drawn adds its share, and one that is skipped leaves no gap. RefreshOptions copies the global
 * options into the handler's own switches, so it must run after an option changes. The sums behind
 * the average rates persist between frames, which makes the statistics text depend on earlier
 * calls.
 */
#include "tools/hud_render_handler.h"

#include <cmath>

#include "graphics/opengl/graphics.h"
#include "kernel/global_props.h"
#include "kernel/kernel_tool.h"
#include "kernel/kernel_tool_viewer.h"
#include "runtime/resource.h"
#include "runtime/timer.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "tools/grid_element.h"
#include "tools/render_handler_list.h"
#include "viewer/camera.h"
#include "viewer/viewer.h"

namespace {

constexpr KxLVec3f kBoxFill = {0.7, 0.7, 0.7};
constexpr KxLVec3f kBoxLine = {0.3, 0.3, 0.3};
constexpr KxLVec3f kWhite = {1.0, 1.0, 1.0};
// The fill lets half of the scene through: over black a channel comes to 0.7 * 0.5 = 0.35, over
// white to 0.35 + 0.5 = 0.85.
constexpr double kFillAlpha = 0.5;
constexpr double kLineAlpha = 0.7;
constexpr double kPolygonOffset = 1.0;
constexpr int32_t kTriadHeight = 130;
constexpr int32_t kMinGraphHeight = 100;

// The graph switches by the plot each one shows.
struct GraphSwitch {
    KxOpHudRenderHandler::Switch which;
    KxOaViewer::Plot plot;
};
// RenderOverlay walks this table to turn the viewer's plots on or off; a plot missing here keeps
// whatever state the viewer gave it.
constexpr GraphSwitch kGraphs[] = {
    {KxOpHudRenderHandler::eTimeGraph, KxOaViewer::eFrameTime},
    {KxOpHudRenderHandler::eTravTimeGraph, KxOaViewer::eTraversalTime},
    {KxOpHudRenderHandler::eTrisGraph, KxOaViewer::eGpuTriangles},
    {KxOpHudRenderHandler::eTravTrisGraph, KxOaViewer::eTrianglesTraversed},
    {KxOpHudRenderHandler::eGpuRateGraph, KxOaViewer::eGpuTriangleRate},
    {KxOpHudRenderHandler::eCpuRateGraph, KxOaViewer::eCpuTriangleRate},
    {KxOpHudRenderHandler::eMemUsageGraph, KxOaViewer::eProcessMemory},
    {KxOpHudRenderHandler::eMemAllocGraph, KxOaViewer::eAllocatedMemory},
};

struct Axis {
    KxLVec3f colour;
    // A member pointer, so one loop can read the same coordinate from the camera's right and up
    // vectors.
    double KxLVec3f::*component;
};
constexpr Axis kAxes[3] = {{{1, 0, 0}, &KxLVec3f::x}, {{0, 1, 0}, &KxLVec3f::y}, {{0, 0, 1}, &KxLVec3f::z}};

// The letters of the axes as strokes around their place: (x0, y0, x1, y1) per stroke.
struct Stroke {
    double x0, y0, x1, y1;
};
// Offsets from the letter's centre with y upwards. In the Y the short stroke ends at (0, 0), the
// middle of the long one. DrawTriad holds the stroke counts separately, so a changed letter needs
// its count changed there.
constexpr Stroke kLetterX[] = {{-5, -7, 5, 8}, {5, -8, -5, 7}};
constexpr Stroke kLetterY[] = {{-5, -7, 5, 7}, {-5, 7, 0, 0}};
constexpr Stroke kLetterZ[] = {{-5, -7, 5, -7}, {-5, -7, 5, 7}, {-5, 7, 5, 7}};

// The integer bounds of the text: width and height, 0 for a text the font cannot lay out.
void TextSize(KxOglGraphics& graphics, const KxOglTextFont* font, const char16_t* text, int32_t* width,
              int32_t* height) {
    KxOglTextBox box = {1, 1, 0, 0, 0, 0};
    graphics.GetTextBox(&box, font, text);
    // The negated comparisons also catch NaN bounds, whose conversion to an integer would be
    // undefined. Valid bounds are widened to whole units: from -0.4 to 10.2 gives 11 - (-1) = 12.
    if (!(box.maxX >= box.minX) || !(box.maxY >= box.minY)) {
        *width = *height = 0;
        return;
    }
    *width = int32_t(std::ceil(box.maxX) - std::floor(box.minX));
    *height = int32_t(std::ceil(box.maxY) - std::floor(box.minY));
}

void Line(KxOglGraphics& graphics, double x0, double y0, double x1, double y1) {
    graphics.DrawLine2D({x0, y0}, {x1, y1});
}

// Leaves the fill colour set, so callers choose their own colour before they draw on.
void FilledBox(KxOglGraphics& graphics, double x0, double y0, double x1, double y1) {
    graphics.SetColour(kBoxFill, kFillAlpha);
    graphics.SetPolygonOffset(kPolygonOffset);
    graphics.DrawRectangle2D({x0, y0}, {x1, y1}, true);
    // Put back to 0 so that the offset applies to this fill only and not to later polygons.
    graphics.SetPolygonOffset(0.0);
}

// Adds one closed outline to a complex polygon, so it belongs between BeginComplexPolygon and
// EndComplexPolygon.
void RectangleContour(KxOglGraphics& graphics, double x0, double y0, double x1, double y1) {
    graphics.BeginContour();
    for (const KxLVec3f& corner :
         {KxLVec3f{x0, y0, 0}, KxLVec3f{x1, y0, 0}, KxLVec3f{x1, y1, 0}, KxLVec3f{x0, y1, 0}})
        graphics.PolygonVertex(corner);
    graphics.EndContour();
}

}  // namespace

KxOpHudRenderHandler::KxOpHudRenderHandler(KxOpKernelTool* kernel) : m_kernel(kernel) {
    // The kernel's list holds this object until the destructor removes it, so the kernel has to
    // outlive the handler.
    m_kernel->GetRenderHandlers()->Add(this);
    KxUString format;
    // The pack's text is outside data that becomes a format: only three texts may be asked for.
    if (KxUResource::LookUpString("KxOaHudLocationFormat", &format) && IsLocationFormat(format.GetData()))
        m_locationFormat.Swap(format);
    else
        m_locationFormat.Assign(kDefaultLocationFormat);
    KxOpGlobalProps::GetHudFontName(&m_fontName);
    m_fontSize = KxOpGlobalProps::GetHudFontSize();
    m_font = KxOglTextFont(m_fontName.GetData(), m_fontSize);
}

KxOpHudRenderHandler::~KxOpHudRenderHandler() {
    m_kernel->GetRenderHandlers()->Remove(this);
}

bool KxOpHudRenderHandler::IsActiveInMode(uint32_t inputMode) {
    return inputMode == 0 || inputMode == 1 || inputMode == 3 || inputMode == 6;
}

void KxOpHudRenderHandler::RefreshOptions() {
    using P = KxOpGlobalProps;
    m_fontSize = P::GetHudFontSize();
    // Stored by position, so the order here must be that of the Switch enumeration; a switch added
    // in one place only would shift the ones after it.
    const bool values[kSwitchCount] = {
        P::GetHudXyzTriad(),          P::GetHudShowPosition(),     P::GetHudShowGridLocation(),
        P::GetHudShowDivuvazStatus(), P::GetHudShowRendererName(), P::GetHudShowStats(),
        P::GetHudTimeGraph(),         P::GetHudTravTimeGraph(),    P::GetHudTrisGraph(),
        P::GetHudTravTrisGraph(),     P::GetHudGpuRateGraph(),     P::GetHudCpuRateGraph(),
        P::GetHudMemUsageGraph(),     P::GetHudMemAllocGraph(),
    };
    for (int32_t i = 0; i < kSwitchCount; ++i) m_switches[i] = values[i] ? 1 : 0;
}

// Accepts a format only if it consumes exactly three strings, the arguments PositionText passes;
// any other conversion would read them as the wrong type. "%s, %s, %s" and "100%% %s %s %s" pass,
// while "%d %s %s" and "%s %s" fail.
bool KxOpHudRenderHandler::IsLocationFormat(const char16_t* format) {
    if (!format) return false;
    int32_t texts = 0;
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') continue;
        ++p;
        // A doubled percent sign prints one and takes no argument, so it does not count.
        if (*p == u'%') continue;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') ++p;
        while (*p >= u'0' && *p <= u'9') ++p;
        if (*p == u'.') {
            ++p;
            while (*p >= u'0' && *p <= u'9') ++p;
        }
        // Wide texts only: the arguments are wide strings.
        if (*p == u'l' || *p == u'w') ++p;
        // Also stops a format that ends in a lone percent sign, before the loop could step past
        // the terminator, and a width given as *, which would take an argument of its own.
        if (*p != u's') return false;
        ++texts;
    }
    return texts == 3;
}

// Draws one box on a stack already h high and returns what it adds: the box of th + 10 and a gap
// of 10. With th = 12 and h = 0 the box spans y 30 to 52 and 32 is returned, so the next one
// starts at 62. A text measured as 0 by 0 still gets a 10 by 10 box.
int32_t KxOpHudRenderHandler::DrawTextBox(KxOglGraphics& graphics, const char16_t* text, int32_t h) {
    int32_t tw = 0, th = 0;
    TextSize(graphics, &m_font, text, &tw, &th);
    const double x0 = 30, y0 = h + 30, x1 = 30 + tw + 10, y1 = h + 30 + th + 10;
    // The fill goes first because the outline and the text are drawn over it.
    FilledBox(graphics, x0, y0, x1, y1);
    graphics.SetColour(kBoxLine, kLineAlpha);
    graphics.SetLineWidth(1.0f);
    graphics.DrawRectangle2D({x0, y0}, {x1, y1}, false);
    graphics.SetColour(kWhite, 1.0);
    graphics.DrawBitmapText3D(&m_font, text, {35, double(h + 35), 0}, 0, 0);
    return th + 20;
}

// Appends a leading space and three significant digits with a suffix: 1500 becomes " 1.5K" and
// 1234567 becomes " 1.23M". From 1e9 on it uses three decimals instead, so 2.5e9 becomes "
// 2.500G".
void KxOpHudRenderHandler::FormatCount(double x, KxUString* out) {
    if (x < 1000)
        out->AppendFormat(u" %.3g", x);
    else if (x < 1000000)
        out->AppendFormat(u" %.3gK", x / 1000);
    else if (x < 1e9)
        out->AppendFormat(u" %.3gM", x / 1000000);
    else
        out->AppendFormat(u" %.3fG", x / 1e9);
}

void KxOpHudRenderHandler::FormatRates(double fps, double cpu, double gpu, KxUString* out) {
    // No space follows the colon because FormatCount brings its own, as in "60 fps, CPU: 1.2M t/s,
    // GPU: 3.4M t/s".
    out->AppendFormat(u"%.3g fps, CPU:", fps);
    FormatCount(cpu, out);
    out->Append(u" t/s, GPU:");
    FormatCount(gpu, out);
    out->Append(u" t/s");
}

// Has a side effect: an interactive frame with valid rates adds them to the sums, so a second call
// for the same frame would count it twice. A still frame only reads them.
void KxOpHudRenderHandler::BuildStatsText(KxOaViewer& viewer, KxUString* out) {
    out->SetEmpty();
    if (viewer.IsInteractiveFrame()) {
        out->Append(u"Interactive: ");
        if (!viewer.AreRatesValid()) {
            out->Append(u"...");
            // Rates that are not valid yet start a new average, so figures from an earlier run
            // don't mix with the coming ones.
            m_sumRates[0] = m_sumRates[1] = m_sumRates[2] = 0.0;
            m_summed = 0;
            return;
        }
        FormatRates(viewer.framesPerSecond, viewer.cpuTriangleRate, viewer.gpuTriangleRate, out);
        m_sumRates[0] += viewer.framesPerSecond;
        m_sumRates[1] += viewer.cpuTriangleRate;
        m_sumRates[2] += viewer.gpuTriangleRate;
        ++m_summed;
        return;
    }
    int64_t now = 0;
    KxUTime::Now(&now);
    // The time from the start of the frame to this moment, so it grows if a still frame is drawn
    // again without a new start.
    const double seconds = KxUTime::SecondsBetween(now, viewer.frameStart);
    out->AppendFormat(seconds < 1.0 ? u" %.3g s, " : u" %.4g s, ", seconds);
    FormatCount(double(viewer.GetTrianglesDrawn()), out);
    out->Append(u" tris");
    // Guards the divisions below when no interactive frame has been summed.
    if (m_summed == 0) return;
    out->Append(u" (Avg Interactive: ");
    // The mean over the summed frames: 20 and 40 fps give 30. The sums stay, so redrawing a still
    // view repeats the same average.
    FormatRates(m_sumRates[0] / m_summed, m_sumRates[1] / m_summed, m_sumRates[2] / m_summed, out);
    out->Append(u")");
}

void KxOpHudRenderHandler::DrawProgressiveFrame(KxOglGraphics& graphics, int32_t width, int32_t height,
                                                bool running) {
    const double w = width, hh = height;
    graphics.SetColour(kBoxFill, kFillAlpha);
    // The second outline, inset by 5, cuts the inside out of the first, so only a border 5 wide is
    // tinted and the scene within stays clear.
    graphics.BeginComplexPolygon(0);
    RectangleContour(graphics, 0, 0, w, hh);
    RectangleContour(graphics, 5, 5, w - 5, hh - 5);
    graphics.EndComplexPolygon();

    KxUString status;
    const char* key = running ? "KxOpHudRenderHandler_render_divuvaz_runing_mark"
                              : "KxOpHudRenderHandler_render_divuvaz_finished_mark";
    // A missing text becomes a single space, so there is still a string to measure and draw.
    if (!KxUResource::LookUpString(key, &status)) status.Assign(u" ");
    int32_t tw = 0, th = 0;
    TextSize(graphics, &m_font, status.GetData(), &tw, &th);
    // The label sits in the upper left corner inside the border. With a height of 300 and a text
    // of 60 by 12 it spans x 5 to 75 and y 273 to 295, the text plus 5 on each side.
    const double left = 5, right = tw + 15, bottom = hh - (th + 10) - 5, top = hh - 5;

    graphics.SetColour(kBoxLine, kLineAlpha);
    graphics.SetLineWidth(1.0f);
    // Follows the inner edge of the border but goes around the label box, so that border and label
    // share one outline.
    const KxLVec2f around[] = {{5, 5},       {5, bottom},     {right, bottom}, {right, top},
                               {w - 5, top}, {w - 5, hh - 5}, {w - 5, 5},      {5, 5}};
    for (size_t i = 0; i + 1 < sizeof(around) / sizeof(around[0]); ++i)
        graphics.DrawLine2D(around[i], around[i + 1]);
    graphics.DrawRectangle2D({1, 0}, {w, hh - 1}, false);

    FilledBox(graphics, left, bottom, right, top);
    graphics.SetColour(kWhite, 1.0);
    graphics.DrawBitmapText3D(&m_font, status.GetData(), {left + 5, bottom + 7, 0}, 0, 0);
}

// Looking along -z with +y up, X ends at (126, h + 90) and Y at (90, h + 126), while Z shrinks to
// a point and only its letter shows, at the centre.
void KxOpHudRenderHandler::DrawTriad(KxOglGraphics& graphics, const KxNvCamera& camera, int32_t h) {
    const KxLVec3f right = camera.GetRightDir();
    const KxLVec3f up = camera.GetUpDir();
    const double cx = 90, cy = h + 90;
    graphics.SetLineWidth(1.0f);
    for (int32_t a = 0; a < 3; ++a) {
        // The world axis in camera space, right and up: where it points on the screen.
        const double dx = right.*kAxes[a].component;
        const double dy = up.*kAxes[a].component;
        graphics.SetColour(kAxes[a].colour, 1.0);
        Line(graphics, cx, cy, cx + 36 * dx, cy + 36 * dy);
        // Letters stand at 48, beyond the arm's 36, and shrink towards the centre with it when the
        // axis turns to or from the viewer.
        const double lx = cx + 48 * dx, ly = cy + 48 * dy;
        const Stroke* begin = a == 0 ? kLetterX : a == 1 ? kLetterY : kLetterZ;
        const size_t count = a == 0 ? 2 : a == 1 ? 2 : 3;
        for (size_t s = 0; s < count; ++s)
            Line(graphics, lx + begin[s].x0, ly + begin[s].y0, lx + begin[s].x1, ly + begin[s].y1);
    }
}

bool KxOpHudRenderHandler::PositionText(const KxNvCamera& camera, KxUString* out) {
    const KxOaPartition* scene = m_kernel->GetScene();
    // Without a scene there is no unit to convert from; false tells RenderOverlay to skip the box.
    if (!scene) return false;
    const int32_t unit = int32_t(scene->GetLinearUnit());
    KxUString xyz[3];
    const double values[3] = {camera.position.x, camera.position.y, camera.position.z};
    for (int32_t i = 0; i < 3; ++i) KxOaUnit::FormatLengthInDisplayUnits(values[i], unit, &xyz[i], true, 1);
    // An empty string stands in for a null pointer, which a string conversion must not be given.
    // The format passed IsLocationFormat or is the built-in default.
    out->Format(m_locationFormat.GetData(), xyz[0].GetData() ? xyz[0].GetData() : u"",
                xyz[1].GetData() ? xyz[1].GetData() : u"", xyz[2].GetData() ? xyz[2].GetData() : u"");
    return true;
}

bool KxOpHudRenderHandler::GridLocationText(const KxNvCamera& camera, KxUString* out) {
    if (!m_kernel->GetScene() || !camera.IsPerspective()) return false;
    const KxOpGridElement* grid = KxOpGridElement::Of(m_kernel);
    // An empty label counts as failure too, so no blank box is drawn.
    return grid && grid->GetLocationLabel(camera.position, 1.0, out) && out->GetLength() > 0;
}

void KxOpHudRenderHandler::RenderOverlay(KxOpKernelToolViewer* viewer) {
    if (!viewer->graphics) return;
    KxOglGraphics& graphics = *viewer->graphics;
    int32_t width = 0, height = 0;
    viewer->GetWindowSize(&width, &height);
    // The boxes rely on blending; without it their alpha of 0.5 and 0.7 would have no effect and
    // they would hide the scene.
    graphics.EnableBlending(true);
    KxNvCamera camera;
    viewer->GetCamera(&camera);
    // Height of the stack so far, handed to the next box or the triad as its base.
    int32_t h = 0;
    KxUString text;
    if (IsOn(eShowStats)) {
        BuildStatsText(*viewer, &text);
        h += DrawTextBox(graphics, text.GetData(), h);
    }
    bool running = false;
    // The border depends on the render status alone; the switch below decides only about the extra
    // box with the status text.
    if (viewer->GetProgressiveStatus(&text, &running) && graphics.SupportsProgressiveRender()) {
        DrawProgressiveFrame(graphics, width, height, running);
        if (IsOn(eShowDivuvazStatus) && text.GetLength() > 0) h += DrawTextBox(graphics, text.GetData(), h);
    }
    if (IsOn(eShowRendererName)) {
        viewer->GetRendererName(&text);
        if (text.GetLength() > 0) h += DrawTextBox(graphics, text.GetData(), h);
    }
    if (IsOn(eShowPosition) && PositionText(camera, &text)) h += DrawTextBox(graphics, text.GetData(), h);
    if (IsOn(eShowGridLocation) && viewer->GetViewMode() != 6) {
        // The string is shared by the boxes above, so it is cleared before the label is built.
        text.SetEmpty();
        if (GridLocationText(camera, &text)) h += DrawTextBox(graphics, text.GetData(), h);
    }
    if (IsOn(eXyzTriad)) {
        DrawTriad(graphics, camera, h);
        h += kTriadHeight;
    }
    // Written on each overlay and for off as well as on, so a plot disappears once its switch is
    // cleared. It comes before DrawStatistics, which draws the plots.
    for (const GraphSwitch& graph : kGraphs)
        viewer->statistics[graph.plot].enabled = IsOn(graph.which) ? 1 : 0;
    // The graphs get the space over the stack, with 60 taken off the width, and are left out when
    // it is too low: a window 400 high with h = 96 leaves 274 and draws them, with h = 270 it
    // leaves 100 and does not.
    if (height - (h + 30) > kMinGraphHeight)
        viewer->DrawStatistics(&m_font, 30, h, width - 60, height - (h + 30));
}
