#pragma once
#include <cstdint>

#include "graphics/text/text_font.h"
#include "runtime/string.h"
#include "tools/render_handler.h"

class KxNvCamera;
class KxOaViewer;
class KxOglGraphics;
class KxOpKernelTool;

// The heads-up display of a document's views: statistics boxes stacked up from the bottom-left
// corner (the statistics line, the progressive renderer's status, the renderer name, the camera
// position, the grid location), the axis triad and, above them, the viewer's graphs, each part
// switched by an option of "interface.display.hud". It is in its document's render-handler list
// from construction to destruction.
class KX_API KxOpHudRenderHandler : public KxOpRenderHandler {
public:
    // The switches in the order of their options.
    enum Switch : int32_t {
        eXyzTriad,
        eShowPosition,
        eShowGridLocation,
        eShowDivuvazStatus,
        eShowRendererName,
        eShowStats,
        eTimeGraph,
        eTravTimeGraph,
        eTrisGraph,
        eTravTrisGraph,
        eGpuRateGraph,
        eCpuRateGraph,
        eMemUsageGraph,
        eMemAllocGraph,
        kSwitchCount
    };
    static constexpr const char16_t* kDefaultLocationFormat = u"%s  %s  %s";

    // The location format is the text pack's when it formats exactly three texts, else the
    // default; the font is built from the font options.
    explicit KxOpHudRenderHandler(KxOpKernelTool* kernel);
    ~KxOpHudRenderHandler() override;

    // Input modes 0, 1, 3 and 6.
    bool IsActiveInMode(uint32_t inputMode) override;
    // Drawn over every other overlay.
    uint32_t GetOrder() override { return 20; }
    // The font size and the switches again; the font face stays.
    void RefreshOptions();
    // The boxes from the bottom up, the triad, then the graphs in the height left.
    void RenderOverlay(KxOpKernelToolViewer* viewer) override;

    // A box around the text at height h: x 30 to 30 + tw + 10, y h + 30 to h + 40 + th; the
    // height it takes with the gap above it, th + 20.
    int32_t DrawTextBox(KxOglGraphics& graphics, const char16_t* text, int32_t h);
    // Interactive frames: their rates, which are summed; still frames: the time since the frame
    // began, its triangles and the average of the last interactive frames.
    void BuildStatsText(KxOaViewer& viewer, KxUString* out);
    // "fps, CPU: t/s, GPU: t/s", appended.
    static void FormatRates(double fps, double cpu, double gpu, KxUString* out);
    // " 999", " 1.5K", " 2.5M", " 3.000G", appended.
    static void FormatCount(double x, KxUString* out);
    // The ring around the view and the status box in its top-left corner.
    void DrawProgressiveFrame(KxOglGraphics& graphics, int32_t width, int32_t height, bool running);
    // The world axes as the camera sees them, from (90, h + 90).
    static void DrawTriad(KxOglGraphics& graphics, const KxNvCamera& camera, int32_t h);
    // Exactly three text conversions, no argument taken by a width or precision.
    static bool IsLocationFormat(const char16_t* format);

    bool IsOn(Switch which) const { return m_switches[which] != 0; }
    int32_t GetFontSize() const { return m_fontSize; }
    const KxUString& GetFontName() const { return m_fontName; }
    const KxUString& GetLocationFormat() const { return m_locationFormat; }
    const KxOglTextFont& GetFont() const { return m_font; }
    int32_t GetSummedFrames() const { return m_summed; }

private:
    bool PositionText(const KxNvCamera& camera, KxUString* out);
    bool GridLocationText(const KxNvCamera& camera, KxUString* out);

    KxOpKernelTool* m_kernel;
    uint8_t m_switches[kSwitchCount] = {};
    double m_sumRates[3] = {0.0, 0.0, 0.0};  // frame rate, CPU and GPU triangle rates
    int32_t m_summed = 0;
    KxUString m_locationFormat;
    KxUString m_fontName;
    int32_t m_fontSize = 0;
    KxOglTextFont m_font;
};
