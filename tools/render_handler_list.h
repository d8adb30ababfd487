#pragma once
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"
#include "runtime/vector.h"

class KxOpKernelToolViewer;
class KxOpRenderHandler;

// The render handlers of a document, not owned, greater order first and equal orders in the
// order they joined. Every dispatch asks only the handlers that are enabled and accept the
// viewer's input mode. Walks that draw run backward, so the greatest order ends up on top, each
// handler inside a pass of its own so that nothing one leaves set reaches the next; they draw
// nothing while the viewer has no graphics. Handlers must not join or leave the list while a
// dispatch walks it.
class KX_API KxOpRenderHandlerList {
public:
    KxOpRenderHandlerList() = default;
    KxOpRenderHandlerList(const KxOpRenderHandlerList&) = delete;
    KxOpRenderHandlerList& operator=(const KxOpRenderHandlerList&) = delete;

    // Appends, then re-sorts the whole list by the handlers' orders; a handler already in the
    // list, or null, is not added again.
    void Add(KxOpRenderHandler* handler);
    void Remove(KxOpRenderHandler* handler);  // an absent handler is ignored
    int32_t GetLength() const { return m_handlers.GetLength(); }
    KxOpRenderHandler* GetAt(int32_t index) const { return m_handlers.GetAt(index); }
    int32_t IndexOf(KxOpRenderHandler* handler) const { return m_handlers.IndexOf(handler); }  // -1: absent

    // Forward.
    void BeginFrame(KxOpKernelToolViewer* viewer);
    uint32_t GetOverlayNeeds(KxOpKernelToolViewer* viewer);  // the answers or-ed; 0 for none
    KxLBox3f GetBounds(KxOpKernelToolViewer* viewer);        // the union from the empty box
    // Backward, each call inside a 3D pass.
    void Render(KxOpKernelToolViewer* viewer);
    void RenderFirst(KxOpKernelToolViewer* viewer);
    void RenderSecond(KxOpKernelToolViewer* viewer);
    // One depth clear, then backward, each call inside a screen pass of one unit per pixel, then
    // the graphics' hook after the overlays.
    void RenderOverlay(KxOpKernelToolViewer* viewer);
    // Forward, no pass.
    void BeforeOverlay(KxOpKernelToolViewer* viewer);
    void AfterOverlayRedraw(KxOpKernelToolViewer* viewer);
    // Forward until a handler answers: true with its answer in *value; false and *value as it was
    // when none does.
    bool AnswerViewerQuery(KxOpKernelToolViewer* viewer, uint32_t query, uint32_t* value);

private:
    using Pass = void (KxOpRenderHandler::*)(KxOpKernelToolViewer*);
    void RunForward(Pass pass, KxOpKernelToolViewer* viewer);
    void RunIn3DPasses(Pass pass, KxOpKernelToolViewer* viewer);
    static bool Asks(KxOpRenderHandler* handler, uint32_t inputMode);
    static uint32_t InputModeOf(KxOpKernelToolViewer* viewer);

    KxUPtrVector<KxOpRenderHandler> m_handlers;
};
