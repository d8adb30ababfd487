#pragma once
#include <cstdint>

#include "runtime/string.h"
#include "tools/render_handler.h"

class KxOpKernelTool;

// The heads-up display of a document's views: statistics boxes, the axis triad and the viewer's
// graphs, each part switched by an option of "interface.display.hud". It is in its document's
// render-handler list from construction to destruction.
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

    explicit KxOpHudRenderHandler(KxOpKernelTool* kernel);
    ~KxOpHudRenderHandler() override;

    // Input modes 0, 1, 3 and 6.
    bool IsActiveInMode(uint32_t inputMode) override;
    // Drawn over every other overlay.
    uint32_t GetOrder() override { return 20; }
    // The font size and the switches again; the font face stays.
    void RefreshOptions();

    bool IsOn(Switch which) const { return m_switches[which] != 0; }
    int32_t GetFontSize() const { return m_fontSize; }
    const KxUString& GetFontName() const { return m_fontName; }
    const KxUString& GetLocationFormat() const { return m_locationFormat; }

private:
    KxOpKernelTool* m_kernel;
    uint8_t m_switches[kSwitchCount] = {};
    KxUString m_locationFormat;
    KxUString m_fontName;
    int32_t m_fontSize = 0;
};
