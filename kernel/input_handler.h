#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxOpKernelToolViewer;
class KxUString;

// The input vocabulary shared by the input interfaces: modifier flags, buttons and cursor ids.
class KX_API KxOpInputEnum {
public:
    // Pointer events carry Control as 4; key events as 2.
    enum Modifier : uint32_t { eShift = 0x1, eKeyControl = 0x2, ePointerControl = 0x4 };
    enum Button : uint32_t { eLeft = 1, eMiddle = 2, eRight = 3 };
    enum Cursor : int32_t {
        eCursorNone = 0,  // no answer: the next handler is asked
        eCursorKeep = 1,
        eCursorWalk = 2,
        eCursorFly = 3,
        eCursorOrbit = 4,
        eCursorSwivel = 5,
        eCursorExamine = 6,
        eCursorPan = 7,
        eCursorZoom = 8,
        eCursorTurntable = 9,
        eCursorFocus = 10,
        eCursorDefault = 11,
        eCursorZoomBox = 12,
        eCursorMeasure = 13,
        eCursorHyperhand = 14,
        eCursorPanWorld = 15,
        eCursorRoll = 16,
        eCursorStop = 17,
        eCursorMeasureEdge = 18,
        eCursorMeasureVertex = 19,
        eCursorRedline = 20,
        eCursorErase = 21,
        eCursorMiniWheel = 22,
        eCursorMarkupSelection = 23,
        eCursorMarkupSnapping = 24,
        eCursorMarkupEraser = 25,
        eCursorMarkupQuickPick = 26,
        eCursorMarkupBucket = 27,
        eCursorMarkupAutoPoly = 28,
        eCursorZoneDragLine = 29,
        kCursorCount = 30,
    };
    // The host's name of a cursor id; null for 0 (no answer), 1 (keep the cursor) and ids outside 0-29.
    static const char* GetCursorName(int32_t id);
    // Tools 600-612, whose input goes to navigation.
    static bool IsNavigationTool(int32_t tool) { return tool >= 600 && tool <= 612; }
};

// A tool's view of the input of a tool viewer. Positions are window pixels from the lower left,
// time is the host's (0 when it has none). An event operation answers non-zero when it consumed
// the event; the base consumes nothing. A handler leaves every vector it joined before it is
// destroyed (KxOpInputHandlerVector::Remove); the vectors do not own it.
class KX_API KxOpInputHandler : public KxOpInputEnum {
public:
    // The component "KxOpInputHandler": it brings up error reporting.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpInputHandler() = default;
    KxOpInputHandler(const KxOpInputHandler&) = delete;
    KxOpInputHandler& operator=(const KxOpInputHandler&) = delete;
    virtual ~KxOpInputHandler() = default;

    virtual bool AcceptsMode(int32_t viewMode);  // every mode but 5
    virtual bool IsBusy(KxOpKernelToolViewer* viewer);
    virtual int32_t OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t flags, int32_t x, int32_t y,
                                double time);
    virtual int32_t OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x,
                                 int32_t y, double time);
    virtual int32_t OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x,
                                int32_t y, double time);
    virtual int32_t OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x,
                               int32_t y, double time);
    virtual int32_t OnMouseLeave(KxOpKernelToolViewer* viewer, double time);
    virtual int32_t OnKeyDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time);
    virtual int32_t OnKeyModifiers(KxOpKernelToolViewer* viewer, uint32_t flags, double time);
    virtual int32_t OnKeyUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time);
    virtual int32_t OnModifierDown(KxOpKernelToolViewer* viewer, uint32_t modifier, double time);
    virtual int32_t OnModifierUp(KxOpKernelToolViewer* viewer, uint32_t modifier, double time);
    virtual int32_t OnMouseWheel(KxOpKernelToolViewer* viewer, uint32_t flags, int32_t x, int32_t y,
                                 int32_t wheel, double delta, double time);
    virtual int32_t GetCursor(KxOpKernelToolViewer* viewer, uint32_t flags);  // 0: no answer
    virtual int32_t QueryValue(KxOpKernelToolViewer* viewer, int32_t value);
    virtual int32_t QueryValue3(KxOpKernelToolViewer* viewer, int32_t a, int32_t b, int32_t c);
    // The item under the pixel, its text into out; null when there is none.
    virtual void* GetTooltip(KxOpKernelToolViewer* viewer, int32_t x, int32_t y, KxUString* out);
    virtual bool OnNotice(void* a, void* b, void* c, void* d, void* e);
};

// The handlers a tool viewer offers its events to, in insertion order; not owned. An event goes
// to each handler that accepts the viewer's view mode (passed by the caller, read once per event)
// until one consumes it. Dispatch is re-entrant; a handler removed while a walk runs is skipped
// from then on and its slot closed when the outermost walk ends.
class KX_API KxOpInputHandlerVector : public KxUPtrVector<KxOpInputHandler> {
public:
    KxOpInputHandlerVector() = default;
    KxOpInputHandlerVector(const KxOpInputHandlerVector&) = delete;
    KxOpInputHandlerVector& operator=(const KxOpInputHandlerVector&) = delete;
    virtual ~KxOpInputHandlerVector() = default;

    virtual int32_t DispatchModifierDown(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t modifier,
                                         double time);
    virtual int32_t DispatchModifierUp(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t modifier,
                                       double time);

    // 1 at the first handler that consumed the event, else 0.
    int32_t DispatchMouseMove(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t flags, int32_t x,
                              int32_t y, double time);
    int32_t DispatchButtonDown(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t flags,
                               uint32_t button, int32_t x, int32_t y, double time);
    int32_t DispatchMouseDrag(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t flags, uint32_t button,
                              int32_t x, int32_t y, double time);
    int32_t DispatchButtonUp(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t flags, uint32_t button,
                             int32_t x, int32_t y, double time);
    int32_t DispatchMouseLeave(KxOpKernelToolViewer* viewer, int32_t viewMode, double time);
    int32_t DispatchKeyDown(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t flags, uint32_t key,
                            double time);
    int32_t DispatchKeyModifiers(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t flags, double time);
    int32_t DispatchKeyUp(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t flags, uint32_t key,
                          double time);
    int32_t DispatchMouseWheel(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t flags, int32_t x,
                               int32_t y, int32_t wheel, double delta, double time);
    // The first non-zero answer, else 0.
    int32_t DispatchCursor(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t flags);
    int32_t DispatchQueryValue(KxOpKernelToolViewer* viewer, int32_t viewMode, int32_t value);
    int32_t DispatchQueryValue3(KxOpKernelToolViewer* viewer, int32_t viewMode, int32_t a, int32_t b,
                                int32_t c);
    // The first item found; the handler that gave it into *handler when asked for.
    void* FindTooltip(KxOpKernelToolViewer* viewer, int32_t viewMode, int32_t x, int32_t y, KxUString* out,
                      KxOpInputHandler** handler);
    // Whether any handler is busy, whatever the mode.
    bool AnyBusy(KxOpKernelToolViewer* viewer);
    // Every handler is asked, whatever the mode; true when one answered true.
    bool BroadcastNotice(void* a, void* b, void* c, void* d, void* e);
    // Removes the handler when present: at once, or by emptying its slot while a walk runs.
    void Remove(KxOpInputHandler* handler);
    int32_t GetDispatchDepth() const { return m_depth; }

private:
    class Walk;
    // Calls ask(handler) for every live handler in order, each accepting viewMode unless anyMode,
    // until one answers non-zero; that answer, else 0.
    template <typename Result, typename Ask>
    Result First(int32_t viewMode, bool anyMode, Ask ask);
    void CloseGaps();

    int32_t m_depth = 0;
    bool m_hasGaps = false;
};
