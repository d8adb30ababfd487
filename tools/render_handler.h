#pragma once
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"

class KxOpKernelTool;
class KxOpKernelToolViewer;

// A tool's or overlay's hook into the frames of its document's viewers. The document's list asks
// a handler only while it is enabled and accepts the painted viewer's input mode; the viewer is
// the one being painted or asked. The base draws nothing, has no bounds, needs no overlay pass,
// answers no viewer query and has order 1.
class KX_API KxOpRenderHandler {
public:
    // The component "KxOpRenderHandler".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpRenderHandler() = default;
    KxOpRenderHandler(const KxOpRenderHandler&) = delete;
    KxOpRenderHandler& operator=(const KxOpRenderHandler&) = delete;
    virtual ~KxOpRenderHandler() = default;

    virtual bool IsActiveInMode(uint32_t inputMode);  // modes 0, 1, 3 and 7
    virtual void BeginFrame(KxOpKernelToolViewer* viewer);
    virtual KxLBox3f GetBounds(KxOpKernelToolViewer* viewer);  // the empty box (1, 1, 1)-(0, 0, 0)
    virtual void Render(KxOpKernelToolViewer* viewer);
    virtual void RenderFirst(KxOpKernelToolViewer* viewer);
    // Bit 2: the handler draws in the overlay pass, so a change of its own can be shown by an
    // overlay-only redraw.
    virtual uint32_t GetOverlayNeeds(KxOpKernelToolViewer* viewer);
    virtual void RenderOverlay(KxOpKernelToolViewer* viewer);
    virtual void RenderSecond(KxOpKernelToolViewer* viewer);
    virtual void BeforeOverlay(KxOpKernelToolViewer* viewer);
    virtual void AfterOverlayRedraw(KxOpKernelToolViewer* viewer);
    // True when the handler answers the query, its answer in *value.
    virtual bool AnswerViewerQuery(KxOpKernelToolViewer* viewer, uint32_t query, uint32_t* value);
    // Greater orders draw later, so on top, and are asked first.
    virtual uint32_t GetOrder();

    bool enabled = true;
};

// A render handler in its owner document's list from construction to destruction. The list
// reads the order when the handler joins it, inside this constructor, so a derived class's own
// order is not seen: the handler sorts with order 1.
class KX_API KxOpRenderHandlerNotify : public KxOpRenderHandler {
public:
    explicit KxOpRenderHandlerNotify(KxOpKernelTool* owner);
    ~KxOpRenderHandlerNotify() override;

    KxOpKernelTool* GetOwner() const { return m_owner; }

private:
    KxOpKernelTool* m_owner;
};
