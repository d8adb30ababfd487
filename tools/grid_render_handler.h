#pragma once
#include <cstdint>

#include "graphics/text/text_font.h"
#include "kernel/input_handler.h"
#include "kernel/state_watcher.h"
#include "math/line_plane.h"
#include "math/vector.h"
#include "runtime/string.h"
#include "tools/render_handler.h"

class KxOglGraphics;
class KxOpGridElement;
class KxOpGridIntersection;
class KxOpGridLevel;
class KxOpGridRenderHandler;
class KxOpGridSegment;
class KxOpGridSystem;
class KxOpKernelTool;
struct KxLPickFrustum;
struct KxOpSectionVolume;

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

// Forgets the grid's hover state when the document is reset, and redraws the views as well when
// the grid element changes.
class KX_API KxOpGridRenderHandlerStateWatcher : public KxOpStateWatcher {
public:
    KxOpGridRenderHandlerStateWatcher(KxOpKernelTool* kernel, KxOpGridRenderHandler* handler);
    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;

private:
    KxOpKernelTool* m_kernel;

private:
    KxOpGridRenderHandler* m_handler;
};

// A grid segment placed on a level: the 3D line between its ends, or the arc about its centre
// from start to end around the level's normal.
struct KX_API KxOpGridSegmentGeometry {
    static bool Make(const KxOpGridSegment& segment, const KxOpGridLevel& level,
                     KxOpGridSegmentGeometry* out);
    // The points where the geometry meets the plane n . x = d; at most two.
    int32_t Crossings(const KxLVec3f& n, double d, KxLVec3f* points, KxLVec3f* tangents) const;

    bool arc = false;
    KxLVec3f start;
    KxLVec3f end;
    KxLVec3f centre;
    KxLVec3f normal;
};

// The grid overlay of a document: a render handler in its document's list and an input handler
// of its first vector that tracks the cursor and never consumes an event. It draws the active
// system of the document's grid element in every view and owns the options "interface.grids".
// Without an active system it draws and hovers nothing.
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
    // The active system's box while enabled, else the empty box.
    KxLBox3f GetBounds(KxOpKernelToolViewer* viewer) override;
    void RenderSecond(KxOpKernelToolViewer* viewer) override;
    // The label of the hovered intersection.
    void RenderOverlay(KxOpKernelToolViewer* viewer) override;
    int32_t OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t flags, int32_t x, int32_t y,
                        double time) override;

    // Label size, enabled, x-ray and the three colours again; the font face stays.
    void ReloadOptions();
    void ResetHover();
    // Of the document's grid element: none and 0 without one.
    KxOpGridSystem* GetActiveSystem() const;
    int32_t GetRenderMode() const;
    // False unless an intersection is hovered; else its position.
    bool GetHoveredIntersection(KxLVec3f* out) const;
    const KxOpGridLevel* GetLevelBelow() const { return m_levelBelow; }
    const KxOpGridLevel* GetLevelAbove() const { return m_levelAbove; }

    bool IsEnabled() const { return m_enabled; }
    bool IsXray() const { return m_xray; }
    int32_t GetHoverLevel() const { return m_hoverLevel; }
    int32_t GetLabelFontSize() const { return m_labelFontSize; }
    const KxUString& GetLabelFontName() const { return m_labelFontName; }
    const KxLVec3f& GetBelowColour() const { return m_belowColour; }
    const KxLVec3f& GetAboveColour() const { return m_aboveColour; }
    const KxLVec3f& GetOtherColour() const { return m_otherColour; }

private:
    KxOpGridElement* GetElement() const;
    // The highest (last) or lowest (first) level whose box meets the section volume.
    KxOpGridLevel* LastLevelInSection(const KxOpGridSystem& system) const;
    KxOpGridLevel* FirstLevelInSection(const KxOpGridSystem& system) const;
    // Pass 0 draws solid with the depth test, pass 1 the x-ray stipple through everything.
    void SetLevelColour(KxOglGraphics& graphics, int32_t pass, int32_t distance, bool above) const;
    void DrawLevel(KxOpKernelToolViewer* viewer, const KxOpGridLevel& level, int32_t distance, bool above);
    void DrawGeometry(KxOglGraphics& graphics, const KxOpGridSegmentGeometry& geometry) const;
    void DrawLabels(KxOpKernelToolViewer* viewer, const KxOpGridLevel& level, bool above);
    // Window positions of labels where the geometry leaves the view and where the section cuts it.
    int32_t PlaceEdgeLabels(KxOpKernelToolViewer* viewer, const KxOpGridSegmentGeometry& geometry,
                            const KxLVec2f& c, KxLVec3f* out) const;
    int32_t PlaceSectionLabels(KxOpKernelToolViewer* viewer, const KxOpGridSegmentGeometry& geometry,
                               const KxLVec2f& c, KxLVec3f* out) const;
    void DrawEndLabel(KxOpKernelToolViewer* viewer, const KxLVec3f& point, const KxLVec3f& direction,
                      const char16_t* name, const KxLVec2f& c);
    void DrawLevelOutline(KxOpKernelToolViewer* viewer, const KxOpGridLevel& level);
    const KxOpGridIntersection* HitIntersection(KxOpKernelToolViewer* viewer, const KxOpGridLevel* level,
                                                int32_t x, int32_t y, const KxLPickFrustum& frustum,
                                                bool perspective, const KxLVec3f& eye) const;
    // The window point one step along direction from the point seen at s, as a unit window vector.
    bool WindowDirection(KxOpKernelToolViewer* viewer, const KxLVec3f& s, const KxLVec3f& point,
                         const KxLVec3f& direction, KxLVec2f* out) const;

    KxOpKernelTool* m_kernel;
    KxOpGridRenderHandlerStateWatcher* m_watcher = nullptr;
    KxOglTextFont m_labelFont;
    KxOpSectionVolume* m_volume;  // owned; the clip planes of the view being drawn
    const KxOpGridLevel* m_levelBelow = nullptr;
    const KxOpGridLevel* m_levelAbove = nullptr;
    const KxOpGridIntersection* m_hovered = nullptr;
    KxUString m_labelFontName;
    int32_t m_labelFontSize = 0;
    bool m_enabled = false;
    bool m_xray = false;
    int32_t m_hoverLevel = eHoverNone;
    KxLVec3f m_belowColour{0, 0, 0};
    KxLVec3f m_aboveColour{0, 0, 0};
    KxLVec3f m_otherColour{0, 0, 0};
};
