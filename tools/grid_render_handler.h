#pragma once
#include <cstdint>

#include "kernel/input_handler.h"
#include "kernel/state_watcher.h"
#include "math/vector.h"
#include "runtime/string.h"
#include "tools/render_handler.h"

class KxOpGridRenderHandler;
class KxOpKernelTool;

// The options of "interface.grids", read and written in the current option tree.
KX_API bool KxOpGetGridsEnabled();
KX_API bool KxOpSetGridsEnabled(bool on);
KX_API KxLVec3f KxOpGetGridAboveColour();
KX_API void KxOpSetGridAboveColour(const KxLVec3f& colour);
KX_API KxLVec3f KxOpGetGridBelowColour();
KX_API void KxOpSetGridBelowColour(const KxLVec3f& colour);
KX_API KxLVec3f KxOpGetGridOtherColour();
KX_API void KxOpSetGridOtherColour(const KxLVec3f& colour);
KX_API int32_t KxOpGetGridLabelFontSize();
KX_API bool KxOpSetGridLabelFontSize(int32_t size);
KX_API bool KxOpGetGridXray();
KX_API bool KxOpSetGridXray(bool on);

// Forgets the grid's hover state when the document is reset.
class KX_API KxOpGridRenderHandlerStateWatcher : public KxOpStateWatcher {
public:
    KxOpGridRenderHandlerStateWatcher(KxOpKernelTool* kernel, KxOpGridRenderHandler* handler);
    void Notify(uint32_t flags, int32_t channel) override;

private:
    KxOpGridRenderHandler* m_handler;
};

// The grid overlay of a document: a render handler in its document's list and an input handler
// of its first vector that tracks the cursor and never consumes an event. It owns the options
// "interface.grids". Without a grid system (none exists yet) it draws and hovers nothing.
class KX_API KxOpGridRenderHandler : public KxOpRenderHandler, public KxOpInputHandler {
public:
    enum HoverLevel : int32_t { eHoverBelow = 0, eHoverAbove = 1, eHoverNone = 2 };

    // The component "KxOpGridRenderHandler": the input and render handlers, then the options
    // "interface.grids" (display key "option_INTERFACE_GRIDS"); the last Term removes them.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpGridRenderHandler(KxOpKernelTool* kernel);
    ~KxOpGridRenderHandler() override;

    // Input modes 0, 1, 2, 3, 5 and 7, for drawing and for input alike.
    bool IsActiveInMode(uint32_t inputMode) override;
    bool AcceptsMode(int32_t viewMode) override;
    uint32_t GetOverlayNeeds(KxOpKernelToolViewer* viewer) override;  // 2 while enabled

    // Label size, enabled, x-ray and the three colours again; the font face stays.
    void ReloadOptions();
    void ResetHover() { m_hoverLevel = eHoverNone; }
    // The document's grid object; none until grids exist.
    void* GetGridObject() const { return nullptr; }

    bool IsEnabled() const { return m_enabled; }
    bool IsXray() const { return m_xray; }
    int32_t GetHoverLevel() const { return m_hoverLevel; }
    int32_t GetLabelFontSize() const { return m_labelFontSize; }
    const KxUString& GetLabelFontName() const { return m_labelFontName; }
    const KxLVec3f& GetBelowColour() const { return m_belowColour; }
    const KxLVec3f& GetAboveColour() const { return m_aboveColour; }
    const KxLVec3f& GetOtherColour() const { return m_otherColour; }

private:
    KxOpKernelTool* m_kernel;
    KxOpGridRenderHandlerStateWatcher* m_watcher = nullptr;
    KxUString m_labelFontName;
    int32_t m_labelFontSize = 0;
    bool m_enabled = false;
    bool m_xray = false;
    int32_t m_hoverLevel = eHoverNone;
    KxLVec3f m_belowColour{0, 0, 0};
    KxLVec3f m_aboveColour{0, 0, 0};
    KxLVec3f m_otherColour{0, 0, 0};
};
