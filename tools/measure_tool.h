#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/input_handler.h"
#include "kernel/kernel_timer_interface.h"
#include "kernel/state_event.h"
#include "kernel/state_watcher.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "tools/measure_label.h"
#include "tools/measure_result.h"
#include "tools/render_handler.h"
#include "viewer/camera.h"
#include "views/animation_engine.h"

class KxOaViewer;
class KxOcShape;
class KxOglGraphics;
class KxUString;
class KxOpCameraAnimation;
class KxOpMeasureTool;
class KxOpKernelEx;
class KxOpMeasureRenderer;
class KxOglTextFont;
class KxOpRedlineCreator;

// The display settings every measure tool shares.
struct KxOpMeasureSettings {
    bool redrawAfterClick = true;
    bool showSnapMarker = true;
    double markerSize = 10.0;
    int32_t stackSpacing = 0;
    int32_t stackEqualise = 1;
    double hoverLabelOffset[2] = {16.0, 16.0};
    const char16_t* labelFormat = nullptr;  // none: "%ls"; not owned
};

// Tells the measure tool when its zoom animation has ended.
class KX_API KxOpZoomAnimationObserver : public KxOpAnimationObserver {
public:
    explicit KxOpZoomAnimationObserver(KxOpMeasureTool* tool) : m_tool(tool) {}
    void OnAnimationEnded(KxOpAnimation* animation, double time, double endTime) override;

private:
    KxOpMeasureTool* m_tool;
};

// The measure tool of a document: active while the tool mode is 300-305, it picks snapped points
// under the cursor, keeps them with their constraints and computes the measurement of the mode
// the first point was added in. The host moves the system cursor and shows status texts.
class KX_API KxOpMeasureTool : public KxOpInputHandler,
                               public KxOpRenderHandler,
                               public KxOpStateWatcher,
                               public KxOpStateEvent,
                               public KxOpKernelTimerInterface {
public:
    enum : int32_t { eCursorDefault = 13, eCursorEdge = 18, eCursorVertex = 19 };
    enum : int32_t { eConstraintNone = 0, eConstraintWaiting = 1, eConstraintReady = 2 };
    // Snap kinds of the last pick.
    enum : int32_t {
        eSnapNone = 0,
        eSnapPoint = 1,
        eSnapLineVertex = 2,
        eSnapLineMiddle = 3,
        eSnapArcCentre = 4,
        eSnapOnLine = 5,
        eSnapSurfaceVertex = 6,
        eSnapSurfaceEdge = 7,
        eSnapSurface = 8,
    };

    // The component "KxOpMeasureTool": the transform-objects element class, the input and render
    // handlers and weak references.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static const KxOpMeasureSettings& GetSettings();
    static void SetSettings(const KxOpMeasureSettings& settings);
    // The pick flags of the snapping options.
    static uint32_t PickFlags();

    explicit KxOpMeasureTool(KxOpKernelEx* kernel);
    ~KxOpMeasureTool() override;

    int32_t OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t flags, int32_t x, int32_t y,
                        double time) override;
    int32_t OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                         double time) override;
    int32_t OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                       double time) override;
    int32_t OnKeyDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time) override;
    int32_t OnKeyUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time) override;
    int32_t GetCursor(KxOpKernelToolViewer* viewer, uint32_t flags) override;
    uint32_t GetOverlayNeeds(KxOpKernelToolViewer* viewer) override;  // 0 without points, else 2
    uint32_t GetOrder() override { return 10; }
    // The measurement's lines and anchors, then the hover feedback while a target is valid.
    void RenderOverlay(KxOpKernelToolViewer* viewer) override;
    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    void OnTimer(KxOpKernel* kernel, int32_t timerId) override;

    // The measurement as redlines of a new redline view, one undo step; the measurement goes.
    virtual bool ConvertToRedline(KxOpKernelToolViewer* viewer);
    // The measurement as redlines into the target, only with a valid value.
    virtual bool DrawAsRedlines(KxOpKernelToolViewer* viewer, KxOpRedlineCreator* target);
    // The host's cursor in view pixels, bottom-up y.
    virtual bool SetCursorPos(KxOpKernelToolViewer* viewer, int32_t x, int32_t y) = 0;
    virtual bool GetCursorPos(KxOpKernelToolViewer* viewer, int32_t* x, int32_t* y) = 0;
    virtual void ShowStatusText(KxOpKernelToolViewer* viewer, const char16_t* text);  // empty clears
    // Recomputes the result inside a watch of the tool's own event, so its watchers hear once.
    virtual void Update();

    void Clear(bool redraw);
    bool AddPoint(KxOpKernelToolViewer* viewer, int32_t x, int32_t y);
    void SetTwoPoints(const KxLVec3f& p1, const KxLVec3f& p2, uint32_t flags1, uint32_t flags2);
    void SetConstraint(int32_t kind);
    void ComputeResult();
    // Moves the selection by the next measured segment (or turns it by the measured angle), one
    // undo step with the segment count.
    void TransformObjects(KxOpKernelEx* kernel);

    KxOpKernelEx* GetKernel() const { return m_kernel; }
    int32_t GetPointCount() const { return int32_t(m_points.size()); }
    const KxLVec3f& GetPoint(int32_t index) const { return m_points[size_t(index)]; }
    uint32_t GetPointFlags(int32_t index) const { return m_flags[size_t(index)]; }
    int32_t GetPointConstraint(int32_t index) const { return m_constraints[size_t(index)]; }
    KxLVec3f GetPointColour(int32_t index) const { return GetConstraintColour(GetPointConstraint(index)); }
    static KxLVec3f GetConstraintColour(int32_t kind);
    int32_t GetResultKind() const;
    bool IsMeasureMode() const;
    bool HasValue() const { return (m_result.mask & KxOpMeasureResult::eValue) != 0; }
    const KxOpMeasureResult& GetResult() const { return m_result; }
    int32_t GetMeasurementMode() const { return m_mode; }
    int32_t GetConstraintKind() const { return m_constraint.kind; }
    int32_t GetConstraintState() const { return m_constraintState; }
    int32_t GetSnapKind() const { return m_snapKind; }
    double GetZoomFactor() const { return m_zoomFactor; }
    bool BracketsShown() const { return m_brackets; }
    int32_t GetBracketTimer() const { return m_bracketTimer; }
    // Where the user's mouse is relative to the shown cursor, in pixels.
    int32_t GetWarpX() const { return m_warpX; }
    int32_t GetWarpY() const { return m_warpY; }
    bool HasHoverTarget() const { return m_hoverValid; }
    const KxLVec3f& GetHoverTarget() const { return m_hoverPoint; }
    int32_t GetAnchorStyle() const;
    bool ShowsValueLabel() const;  // the option on and a valid value
    bool ShowsComponents() const;
    // The value in the display units: angular for angles, linear otherwise (areas squared, from
    // the current scene's unit); false, out untouched, without a valid value.
    bool FormatValue(KxUString* out) const;
    int32_t GetSceneLinearUnit() const;  // of the document's current scene; metres without one
    // The zoom of Enter: one camera animation of 0.1 s from one camera to the other.
    void StartZoomAnimation(const KxNvCamera& from, const KxNvCamera& to);
    void OnZoomAnimationEnded(KxOpAnimation* animation);
    bool IsZoomed() const { return m_zoomed; }
    bool IsAnimating() const { return m_animating; }
    const KxOpCameraAnimation* GetZoomAnimation() const { return m_animation; }
    const KxNvCamera& GetSavedCamera() const { return m_savedCamera; }
    void RedrawAll();
    void ClearPoints();
    // The sheet transform the material asset of the last picked geometry gives for the picked
    // index: false without an asset, identity from an asset that gives none.
    bool GetPickedSheetTransform(KxLMatrix3f* out) const;
    // The live distance from anchor to end over the hovered geometry, in the sheet space of the
    // measurement when the geometry shares it.
    double HoverDistance(const KxLVec3f& anchor, const KxLVec3f& end) const;
    bool HasSheetTransform() const { return !m_sheetIdentity; }
    const KxLMatrix3f& GetSheetTransform() const { return m_sheet; }

    // Drawing (measure_tool_drawing.cpp).
    static void PrepareOverlay(KxOglGraphics* graphics);  // lighting and depth test off
    void DrawMeasurement(KxOpKernelToolViewer* viewer, KxOpMeasureRenderer* renderer, bool withComponents);
    void DrawLines(KxOpKernelToolViewer* viewer, KxOpMeasureRenderer* renderer);
    void DrawAnchors(KxOpKernelToolViewer* viewer, KxOpMeasureRenderer* renderer);
    void DrawConstrainedSegment(KxOpMeasureRenderer* renderer);
    // The angle arc at the vertex: radius the smallest of both legs and 25 pixels there.
    void ComputeArc(KxOpKernelToolViewer* viewer, KxLVec3f* start, KxLVec3f* end, KxLVec3f* axis);
    virtual void RenderHover(KxOpKernelToolViewer* viewer);
    void DrawSnapMarker(KxOpKernelToolViewer* viewer, const KxLVec3f& target, const KxLVec3f& direction,
                        int32_t snapKind, const KxLVec3f& colour, float lineWidth);

    // Labels (measure_tool_labels.cpp), in window pixels; none without a text or a value.
    // A guide line of the placement: the pixels p with n . p = c, n of unit length.
    struct GuideLine {
        KxLVec2f n;
        double c;
    };
    static KxOpMeasureLabelRef MakeTextLabel(KxOpKernelToolViewer* viewer, const KxOglTextFont* font,
                                             const char16_t* text, const char16_t* format, bool centred,
                                             int32_t margin, const KxLVec3f& textColour,
                                             const KxLVec3f& background, bool fixed);
    KxOpMeasureLabelRef MakeValueLabel(KxOpKernelToolViewer* viewer, const KxOglTextFont* font, double value,
                                       int32_t margin, const KxLVec3f& textColour, const KxLVec3f& background,
                                       bool fixed) const;
    KxOpMeasureLabelRef MakeComponentLabel(KxOpKernelToolViewer* viewer, double value, const char16_t* name,
                                           const KxLVec3f& axisColour, const KxLVec3f& a,
                                           const KxLVec3f& b) const;
    KxOpMeasureLabelRef MakeResultLabel(KxOpKernelToolViewer* viewer) const;
    // Legs, when given, are two lines the label must not cross.
    static void PlaceLabel(KxOpKernelToolViewer* viewer, KxOpMeasureLabel* label, GuideLine guide,
                           const KxLVec2f& anchor, bool flip, double extra, const GuideLine* legs);
    static void PlaceOnSegment(KxOpKernelToolViewer* viewer, KxOpMeasureLabel* label, const KxLVec2f& p,
                               const KxLVec2f& q);
    static void PlaceAtCentreLine(KxOpKernelToolViewer* viewer, KxOpMeasureLabel* label,
                                  const KxLVec2f& point, const KxLVec2f& other);
    static bool PlaceResultLabel(KxOpKernelToolViewer* viewer, KxOpMeasureLabel* label,
                                 const KxLVec3f* points, int32_t count, int32_t mode);
    static bool LabelsOverlap(const KxOpMeasureLabel& a, const KxOpMeasureLabel& b);
    // From the higher point along Z, Y and X: a, corner 1, corner 2, b; the components' sizes.
    void ComputeComponentPath(KxOpKernelToolViewer* viewer, KxLVec3f path[4], KxLVec3f* components) const;
    void DrawComponents(KxOpKernelToolViewer* viewer, KxOpMeasureRenderer* renderer,
                        std::vector<KxOpMeasureLabelRef>* labels);
    // The live distance beside the hover target; the label is drawn when the viewer has graphics.
    KxOpMeasureLabelRef MakeHoverLabel(KxOpKernelToolViewer* viewer, const KxLVec3f& anchor,
                                       const KxLVec3f& end) const;

private:
    struct PickCache {
        KxOaViewer* viewer = nullptr;
        uint32_t frame = 0;
        int32_t x = 0;
        int32_t y = 0;
        double aperture = 0;
        uint32_t flags = 0;
        bool hit = false;
        // Read at the pick: the shape may be gone before the next frame.
        bool hasSheetTransform = false;
        KxLMatrix3f sheetTransform = {};
        KxLVec3f point = {0, 0, 0};
        uint32_t matched = 0;
        uint32_t primitive = 0;
        KxLVec3f normal = {0, 0, 0};
        KxLVec3f edge = {0, 0, 0};
        uint32_t index = 0;
    };

    // The snapping options of the picks, read again only after an option changed: reading
    // options by their paths costs more than a move over one pixel may.
    struct Snapping {
        const void* options = nullptr;
        int32_t revision = 0;
        uint32_t flags = 0;
        double tolerance = 0;
    };

    const Snapping& GetSnapping();
    bool PickPoint(KxOpKernelToolViewer* viewer, int32_t x, int32_t y, KxLVec3f* point, KxLVec3f* normal);
    bool PickConstraintSurface(KxOpKernelToolViewer* viewer, int32_t x, int32_t y);
    double Aperture(KxOpKernelToolViewer* viewer);
    void RestoreCursor(KxOpKernelToolViewer* viewer);
    void DropHover() { m_hoverValid = false; }
    void StartNewMeasurement();
    void ReleaseAnimation();
    bool ZoomIn(KxOpKernelToolViewer* viewer);
    void SetNavigatorCamera(KxOpKernelToolViewer* viewer, const KxNvCamera& camera);
    bool OnSheet(KxOpKernelToolViewer* viewer) const;
    int32_t ToolMode() const;

    KxOpKernelEx* m_kernel;
    std::vector<KxLVec3f> m_points;
    std::vector<uint32_t> m_flags;
    std::vector<int32_t> m_constraints;
    int32_t m_mode = 0;
    KxOpMeasureResult m_result;
    KxLMatrix3f m_sheet;
    bool m_sheetIdentity = true;
    KxOpMeasureConstraint m_constraint;
    int32_t m_constraintState = eConstraintNone;
    bool m_restart = false;
    int32_t m_pixelX = 0;
    int32_t m_pixelY = 0;
    PickCache m_cache;
    Snapping m_snapping;
    KxLVec3f m_lastRaw = {0, 0, 0};
    int32_t m_snapKind = eSnapNone;
    int32_t m_warpX = 0;
    int32_t m_warpY = 0;
    bool m_nearVertex = false;
    bool m_nearEdge = false;
    bool m_hoverValid = false;
    KxLVec3f m_hoverPoint = {0, 0, 0};
    KxLVec3f m_hoverNormal = {0, 0, 0};
    uint32_t m_hoverIndex = 0;
    double m_zoomFactor = 0.1;
    bool m_brackets = false;
    int32_t m_bracketTimer = 0;
    bool m_zoomed = false;
    bool m_animating = false;
    KxNvCamera m_savedCamera;
    KxNvCamera m_endCamera;
    // One reference each; the ended one may still be in the engine's walk.
    KxOpCameraAnimation* m_animation = nullptr;
    KxOpCameraAnimation* m_spentAnimation = nullptr;
    KxOpKernelToolViewer* m_zoomViewer = nullptr;
    std::unique_ptr<KxOpZoomAnimationObserver> m_observer;
    bool m_keyDown = false;
    bool m_mouseInTool = false;
};
