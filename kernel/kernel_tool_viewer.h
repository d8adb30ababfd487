#pragma once
#include <cstdint>
#include <memory>

#include "kernel/input_handler.h"
#include "kernel/kernel_viewer.h"
#include "kernel/nav_input.h"

class KxOpKernelTool;
class KxOpRenderHandlerList;

// The kernel viewer that tools see input and draw through: as the host's input it routes each
// event to its document's first handler vector, to navigation and to the second vector by the
// current tool and the view mode; the tool passes of each frame go to the document's render
// handlers. Without a tool document (or any document) no tool is asked.
class KX_API KxOpKernelToolViewer : public KxOpKernelViewer, public KxOpNavInput {
public:
    explicit KxOpKernelToolViewer(KxOpKernel* kernel);
    ~KxOpKernelToolViewer() override;

    // The viewer query that answers the navigation flags.
    enum : uint32_t { eNavigationQuery = 1 };

    // The frame's hooks go to the document's render handlers: in scene to Render, scene end to
    // RenderFirst, pass end to RenderSecond, overlays to RenderOverlay, late to BeforeOverlay and
    // final to AfterOverlayRedraw.
    void DrawToolsInScene() override;
    void DrawToolsSceneEnd() override;
    uint32_t GetToolBufferNeeds() override;
    void DrawToolOverlays() override;
    void DrawToolsPassEnd() override;
    void DrawToolsLate() override;
    int32_t DrawToolsFinal() override;
    // The first handler's answer to the navigation query, else the viewer's own.
    uint32_t GetNavigationFlags() override;
    void GetToolBounds(KxLBox3f* out) override;
    // A camera move that records another navigation tool in the primary viewer's navigator makes
    // that the document's current tool.
    void OnViewpointChanged(const KxNvViewPoint& viewpoint) override;

    // Input routing. Under a navigation tool whose press or drag drives the zoom box, the
    // rubber band begins at the press and follows the drag before navigation sees them; a
    // release that navigation sees ends it.
    int32_t OnMouseMove(uint32_t flags, int32_t x, int32_t y, double time) override;
    int32_t OnButtonDown(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) override;
    int32_t OnMouseDrag(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) override;
    int32_t OnButtonUp(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) override;
    int32_t WasInputSeen() override { return m_inputSeen; }
    int32_t OnKeyDown(uint32_t flags, uint32_t key, double time) override;
    int32_t OnKeyModifiers(uint32_t flags, double time) override;
    int32_t OnKeyUp(uint32_t flags, uint32_t key, double time) override;
    int32_t OnModifierDown(uint32_t modifier, double time) override;
    int32_t OnModifierUp(uint32_t modifier, double time) override;
    int32_t OnMouseWheel(uint32_t flags, int32_t x, int32_t y, int32_t wheel, double delta,
                         double time) override;
    int32_t GetCursor(uint32_t flags) override;

    // The handlers' own questions, the first vector first.
    bool AnyBusy();
    int32_t OnMouseLeave(double time);  // 0 while the document is busy
    int32_t QueryValue(int32_t value);
    int32_t QueryValue3(int32_t a, int32_t b, int32_t c);

    void ClearInputSeen() { m_inputSeen = 0; }
    // 1 from construction until a tool's drag has started.
    void ClearNavigationFlag() { m_navigationFlag = 0; }
    int32_t GetNavigationFlag() const { return m_navigationFlag; }
    // While set, the next button release picks the navigation pivot instead of any input.
    void SetPivotPick(bool on) { m_pivotPick = on ? 1 : 0; }
    bool IsPivotPick() const { return m_pivotPick != 0; }
    bool IsInteractive() { return GetViewMode() != eFixedViewMode; }
    KxOpNavDirectInput* GetDirectInput() { return m_directInput.get(); }
    KxOpKernelTool* GetToolKernel();             // null without a tool document
    KxOpRenderHandlerList* GetRenderHandlers();  // the tool document's; null without one
    // The navigator looks at the point (a 2D sheet: its focus takes the point's x and y) from where
    // it stands, the point at its focal distance.
    void SetPivot(const KxLVec3f& point);

private:
    // The tool document when it takes input now: attached and not busy.
    KxOpKernelTool* InputKernel();
    // Pointer events skip navigation in mode 5, and left-button ones in tool 100.
    bool NavigatesPointer(KxOpKernelTool* kernel, uint32_t button);
    // The first vector, then navigation when it navigates (answering for a navigation tool), then
    // the second vector.
    template <typename Dispatch, typename Navigate>
    int32_t RoutePointer(KxOpKernelTool* kernel, bool navigates, Dispatch dispatch, Navigate navigate);
    // The first vector, then the second, or navigation for a navigation tool outside mode 5.
    template <typename Dispatch, typename Navigate>
    int32_t RouteKey(Dispatch dispatch, Navigate navigate);
    // Whether a press or drag of the button drives the zoom box of a navigation tool, so that
    // the viewer's rubber band follows it.
    bool TracksZoomBox(KxOpKernelTool* kernel, uint32_t flags, uint32_t button);
    // The pivot becomes the hit under the pixel; false when nothing is there.
    bool PickPivot(int32_t x, int32_t y);

    int32_t m_pivotPick = 0;
    std::unique_ptr<KxOpKernelToolViewerNavInput> m_directInput;
    int32_t m_inputSeen = 1;
    int32_t m_navigationFlag = 1;
};
