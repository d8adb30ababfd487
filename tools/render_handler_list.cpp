// A document's ordered render handlers and the walks the viewer's frames make over them.
#include "tools/render_handler_list.h"

#include <algorithm>

#include "graphics/opengl/graphics.h"
#include "kernel/kernel_tool_viewer.h"
#include "tools/render_handler.h"

void KxOpRenderHandlerList::Add(KxOpRenderHandler* handler) {
    if (!handler || m_handlers.IndexOf(handler) >= 0) return;
    m_handlers.PushBack(handler);
    // The sort swaps the untyped slots of the underlying vector, hence the casts in the
    // comparison.
    KxUVoidPtrVector& slots = m_handlers;
    // Stability keeps equal orders in joining order: A(1), B(1), 10 and 20 joined in that turn end
    // as 20, 10, A, B. The comparison has to stay strict, since the sort needs equal orders to
    // compare false both ways.
    std::stable_sort(slots.Begin(), slots.End(), [](void* a, void* b) {
        return static_cast<KxOpRenderHandler*>(a)->GetOrder() >
               static_cast<KxOpRenderHandler*>(b)->GetOrder();
    });
}

void KxOpRenderHandlerList::Remove(KxOpRenderHandler* handler) {
    // The search goes by address and asks no handler for its order, so it also works from a
    // handler's destructor.
    const int32_t at = handler ? m_handlers.IndexOf(handler) : -1;
    if (at >= 0) m_handlers.EraseAt(at);
}

bool KxOpRenderHandlerList::Asks(KxOpRenderHandler* handler, uint32_t inputMode) {
    return handler->enabled && handler->IsActiveInMode(inputMode);
}

uint32_t KxOpRenderHandlerList::InputModeOf(KxOpKernelToolViewer* viewer) {
    return uint32_t(viewer->GetViewMode());
}

void KxOpRenderHandlerList::RunForward(Pass pass, KxOpKernelToolViewer* viewer) {
    // Read once, so the whole walk uses one mode even if a handler changes the viewer's.
    const uint32_t mode = InputModeOf(viewer);
    for (int32_t i = 0; i < m_handlers.GetLength(); ++i)
        if (KxOpRenderHandler* handler = m_handlers[i]; Asks(handler, mode)) (handler->*pass)(viewer);
}

void KxOpRenderHandlerList::RunIn3DPasses(Pass pass, KxOpKernelToolViewer* viewer) {
    KxOglGraphics* graphics = viewer->graphics;
    if (!graphics) return;
    const uint32_t mode = InputModeOf(viewer);
    for (int32_t i = m_handlers.GetLength() - 1; i >= 0; --i) {
        KxOpRenderHandler* handler = m_handlers[i];
        if (!Asks(handler, mode)) continue;
        // The pass opens after the check, so a skipped handler costs no pass. The member pointer
        // still dispatches virtually and reaches the derived class's override.
        graphics->BeginPass3D();
        (handler->*pass)(viewer);
        graphics->EndPass3D();
    }
}

void KxOpRenderHandlerList::BeginFrame(KxOpKernelToolViewer* viewer) {
    RunForward(&KxOpRenderHandler::BeginFrame, viewer);
}

uint32_t KxOpRenderHandlerList::GetOverlayNeeds(KxOpKernelToolViewer* viewer) {
    const uint32_t mode = InputModeOf(viewer);
    uint32_t needs = 0;
    for (int32_t i = 0; i < m_handlers.GetLength(); ++i)
        if (KxOpRenderHandler* handler = m_handlers[i]; Asks(handler, mode))
            needs |= handler->GetOverlayNeeds(viewer);
    return needs;
}

KxLBox3f KxOpRenderHandlerList::GetBounds(KxOpKernelToolViewer* viewer) {
    const uint32_t mode = InputModeOf(viewer);
    // Stays as it is when no handler is asked, so the caller gets an empty box.
    KxLBox3f bounds = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    for (int32_t i = 0; i < m_handlers.GetLength(); ++i) {
        KxOpRenderHandler* handler = m_handlers[i];
        if (!Asks(handler, mode)) continue;
        const KxLBox3f box = handler->GetBounds(viewer);
        KxLBox3fExtendByBox(&bounds, &box);
    }
    return bounds;
}

void KxOpRenderHandlerList::Render(KxOpKernelToolViewer* viewer) {
    RunIn3DPasses(&KxOpRenderHandler::Render, viewer);
}

void KxOpRenderHandlerList::RenderFirst(KxOpKernelToolViewer* viewer) {
    RunIn3DPasses(&KxOpRenderHandler::RenderFirst, viewer);
}

void KxOpRenderHandlerList::RenderSecond(KxOpKernelToolViewer* viewer) {
    RunIn3DPasses(&KxOpRenderHandler::RenderSecond, viewer);
}

void KxOpRenderHandlerList::RenderOverlay(KxOpKernelToolViewer* viewer) {
    KxOglGraphics* graphics = viewer->graphics;
    if (!graphics) return;
    const uint32_t mode = InputModeOf(viewer);
    // Cleared once ahead of the walk, not per handler, so the overlays start without the scene's
    // depth but share what they write among themselves. This and the closing hook run even when no
    // handler is asked.
    graphics->ClearDepth();
    for (int32_t i = m_handlers.GetLength() - 1; i >= 0; --i) {
        KxOpRenderHandler* handler = m_handlers[i];
        if (!Asks(handler, mode)) continue;
        graphics->BeginScreenPass();
        handler->RenderOverlay(viewer);
        graphics->EndScreenPass();
    }
    graphics->ReservedHookA();
}

void KxOpRenderHandlerList::BeforeOverlay(KxOpKernelToolViewer* viewer) {
    RunForward(&KxOpRenderHandler::BeforeOverlay, viewer);
}

void KxOpRenderHandlerList::AfterOverlayRedraw(KxOpKernelToolViewer* viewer) {
    RunForward(&KxOpRenderHandler::AfterOverlayRedraw, viewer);
}

bool KxOpRenderHandlerList::AnswerViewerQuery(KxOpKernelToolViewer* viewer, uint32_t query, uint32_t* value) {
    const uint32_t mode = InputModeOf(viewer);
    for (int32_t i = 0; i < m_handlers.GetLength(); ++i) {
        KxOpRenderHandler* handler = m_handlers[i];
        // Each handler works on a fresh copy, so one that writes and then returns false changes
        // neither the caller's value nor what the next handler sees. The caller must set *value
        // beforehand, because it is read here.
        uint32_t answer = *value;
        if (Asks(handler, mode) && handler->AnswerViewerQuery(viewer, query, &answer)) {
            *value = answer;
            return true;
        }
    }
    return false;
}
