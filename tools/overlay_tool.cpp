// The overlay text tool: host text over every view, with colour macros.
#include "tools/overlay_tool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "graphics/opengl/graphics.h"
#include "kernel/input_handler.h"
#include "kernel/kernel_tool.h"
#include "kernel/kernel_tool_viewer.h"
#include "runtime/component.h"
#include "tools/render_handler_list.h"

namespace {

KxUComponent g_overlay_tool_component;

constexpr uint32_t kDrawsOverlays = 2;
constexpr int32_t kRedrawChanged = 2;
constexpr std::u16string_view kRgbMarker = u"$RGB";

struct NamedMacro {
    std::u16string_view name;
    KxLVec3f colour;
};

constexpr NamedMacro kNamedMacros[] = {
    {u"$COLOR_RED", {1.0, 0.0, 0.0}},   {u"$COLOR_GREEN", {0.0, 1.0, 0.0}}, {u"$COLOR_BLUE", {0.0, 0.0, 1.0}},
    {u"$COLOR_WHITE", {1.0, 1.0, 1.0}}, {u"$COLOR_BLACK", {0.0, 0.0, 0.0}},
};

// The rim: one pixel below, above, left and right of the line.
constexpr int32_t kRimOffsets[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// One "%d" of sscanf at *at: blanks, a sign, at least one digit; false for no digits or a value
// beyond 32 bits.
bool ReadInt(std::u16string_view text, size_t* at, int32_t* out) {
    size_t i = *at;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const size_t digits = i;
    int64_t value = 0;
    const int64_t limit = negative ? -int64_t(std::numeric_limits<int32_t>::min())
                                   : int64_t(std::numeric_limits<int32_t>::max());
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > limit) return false;
    }
    if (i == digits) return false;
    *out = int32_t(negative ? -value : value);
    *at = i;
    return true;
}

// "%d,%d,%d" as sscanf reads it: what follows the third number does not matter.
bool ParseTriple(std::u16string_view text, int32_t values[3]) {
    size_t at = 0;
    for (int32_t k = 0; k < 3; ++k) {
        if (k > 0) {
            if (at >= text.size() || text[at] != u',') return false;
            ++at;
        }
        if (!ReadInt(text, &at, &values[k])) return false;
    }
    return true;
}

// Every occurrence of pattern (not overlapping, from the left) removed, in one pass.
void RemoveAll(KxUString* line, std::u16string_view pattern) {
    const std::u16string_view text(line->GetData(), size_t(line->GetLength()));
    std::u16string kept;
    kept.reserve(text.size());
    size_t from = 0;
    for (size_t at = text.find(pattern); at != std::u16string_view::npos; at = text.find(pattern, from)) {
        kept.append(text.substr(from, at - from));
        from = at + pattern.size();
    }
    kept.append(text.substr(from));
    line->AssignN(kept.data(), int32_t(kept.size()));
}

int32_t Floor(double value) {
    return int32_t(std::floor(value));
}

int32_t Ceil(double value) {
    return int32_t(std::ceil(value));
}

}  // namespace

void KxOpOverlayTool::Init() {
    if (!KxUComponent::Init(&g_overlay_tool_component, "KxOpOverlayTool")) return;
    KxOpInputHandler::Init();
    KxOpRenderHandler::Init();
}

void KxOpOverlayTool::Term() {
    if (!KxUComponent::Term(&g_overlay_tool_component)) return;
    KxOpRenderHandler::Term();
    KxOpInputHandler::Term();
}

int32_t KxOpOverlayTool::IsInitialised() {
    return g_overlay_tool_component.initCount;
}

KxOpOverlayTool::KxOpOverlayTool(KxOpKernelTool* owner_) : owner(owner_) {
    if (owner) owner->GetRenderHandlers()->Add(this);
}

KxOpOverlayTool::~KxOpOverlayTool() {
    if (owner) owner->GetRenderHandlers()->Remove(this);
}

void KxOpOverlayTool::SetVisible(bool on) {
    if (on == visible) return;
    visible = on;
    if (owner) owner->RedrawViewers(false, kRedrawChanged);
}

uint32_t KxOpOverlayTool::GetOverlayNeeds(KxOpKernelToolViewer*) {
    return kDrawsOverlays;
}

void KxOpOverlayTool::RenderOverlay(KxOpKernelToolViewer* viewer) {
    if (!visible || text.GetLength() == 0) return;
    drawn = false;
    lineY = 0;
    KxLVec3f running = defaultColour;
    const std::u16string_view all(text.GetData(), size_t(text.GetLength()));
    // The lines' starts and ends, so that either direction walks them once.
    std::vector<std::u16string_view> lines;
    for (size_t from = 0; from <= all.size();) {
        const size_t end = std::min(all.find(u'\n', from), all.size());
        if (end > from) lines.push_back(all.substr(from, end - from));
        from = end + 1;
    }
    KxUString line;
    const size_t count = lines.size();
    for (size_t k = 0; k < count; ++k) {
        const std::u16string_view part = lines[alignment == eBottomUp ? count - 1 - k : k];
        line.AssignN(part.data(), int32_t(part.size()));
        running = ParseColourMacro(&line, running);
        DrawTextLine(viewer, line.GetData() ? line.GetData() : u"", running);
    }
}

KxLVec3f KxOpOverlayTool::ParseColourMacro(KxUString* line, const KxLVec3f& running) {
    const std::u16string_view text(line->GetData(), size_t(line->GetLength()));
    const size_t open = text.find(kRgbMarker);
    if (open != std::u16string_view::npos) {
        const size_t from = open + kRgbMarker.size();
        const size_t close = text.find(kRgbMarker, from);
        int32_t rgb[3] = {};
        if (close != std::u16string_view::npos && ParseTriple(text.substr(from, close - from), rgb)) {
            // The whole macro, both markers with the numbers between, is what goes.
            const std::u16string macro(text.substr(open, close + kRgbMarker.size() - open));
            RemoveAll(line, macro);
            return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0};
        }
    }
    for (const NamedMacro& named : kNamedMacros) {
        if (text.find(named.name) == std::u16string_view::npos) continue;
        RemoveAll(line, named.name);
        return named.colour;
    }
    return running;
}

void KxOpOverlayTool::DrawTextLine(KxOpKernelToolViewer* viewer, const char16_t* line,
                                   const KxLVec3f& colour) {
    KxOglGraphics* graphics = viewer->graphics;
    if (!graphics) return;
    int32_t width = 0, height = 0;
    viewer->GetWindowSize(&width, &height);
    KxOglTextBox box = {1, 1, 0, 0, 0, 0};
    graphics->GetTextBox(&box, &font, line);
    const int32_t y0 = Floor(box.minY), y1 = Ceil(box.maxY);
    // Line positions move by a line's height per line: far below 32 bits for any text a frame
    // can hold, so the sums are done wide and kept in range only against overflow.
    int64_t y = lineY;
    if (alignment == eBottomUp) {
        y = std::max<int64_t>(y - y0 + 3, 0);
    } else {
        // The first line of the frame starts at the top edge.
        if (!drawn) y = height - 1;
        y = std::min<int64_t>(y - y1 - 3, height - 1);
    }
    drawn = true;
    const KxLVec3f at = {1.0, double(y), 0.0};
    graphics->SetColour({0.0, 0.0, 0.0}, 1.0);
    for (const auto& offset : kRimOffsets) graphics->DrawBitmapText3D(&font, line, at, offset[0], offset[1]);
    graphics->SetColour(colour, 1.0);
    graphics->DrawBitmapText3D(&font, line, at, 0, 0);
    y += alignment == eBottomUp ? y1 : y0;
    lineY = int32_t(std::clamp<int64_t>(y, std::numeric_limits<int32_t>::min() / 2,
                                        std::numeric_limits<int32_t>::max() / 2));
}
