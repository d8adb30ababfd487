// The render handler interface and the document's list of render handlers.
#include "tools/render_handler.h"

#include "graphics/opengl/graphics.h"
#include "math/box.h"
#include "runtime/component.h"

namespace {

KxUComponent g_render_handler_component;

constexpr int32_t kRefusedMode = 5;

}  // namespace

void KxOpRenderHandler::Init() {
    KxUComponent::Init(&g_render_handler_component, "KxOpRenderHandler");
}

void KxOpRenderHandler::Term() {
    KxUComponent::Term(&g_render_handler_component);
}

int32_t KxOpRenderHandler::IsInitialised() {
    return g_render_handler_component.initCount;
}

bool KxOpRenderHandler::AcceptsMode(int32_t viewMode) {
    return viewMode != kRefusedMode;
}

void KxOpRenderHandler::BeginFrame(KxOpKernelToolViewer*) {}

void KxOpRenderHandler::GetBounds(KxOpKernelToolViewer*, KxLBox3f*) {}

void KxOpRenderHandler::DrawInScene(KxOpKernelToolViewer*) {}

void KxOpRenderHandler::DrawSceneEnd(KxOpKernelToolViewer*) {}

uint32_t KxOpRenderHandler::GetOverlayNeeds(KxOpKernelToolViewer*) {
    return 0;
}

void KxOpRenderHandler::DrawOverlays(KxOpKernelToolViewer*) {}

void KxOpRenderHandler::DrawPassEnd(KxOpKernelToolViewer*) {}

void KxOpRenderHandler::DrawLate(KxOpKernelToolViewer*) {}

void KxOpRenderHandler::DrawFinal(KxOpKernelToolViewer*) {}

bool KxOpRenderHandler::GetNavigationFlags(KxOpKernelToolViewer*, uint32_t*) {
    return false;
}

void KxOpRenderHandlerList::Add(KxOpRenderHandler* handler) {
    if (handler && IndexOf(handler) < 0) PushBack(handler);
}

void KxOpRenderHandlerList::Remove(KxOpRenderHandler* handler) {
    const int32_t at = handler ? IndexOf(handler) : -1;
    if (at >= 0) EraseAt(at);
}

void KxOpRenderHandlerList::RunPassReversed(Pass pass, KxOpKernelToolViewer* viewer, int32_t viewMode,
                                            KxOglGraphics* graphics) {
    for (int32_t i = GetLength() - 1; i >= 0; --i) {
        KxOpRenderHandler* handler = (*this)[i];
        if (!Considers(handler, viewMode)) continue;
        if (graphics) graphics->PushMatrix();
        (handler->*pass)(viewer);
        if (graphics) graphics->PopMatrix();
    }
}

void KxOpRenderHandlerList::RunInOrder(Pass pass, KxOpKernelToolViewer* viewer, int32_t viewMode) {
    for (int32_t i = 0; i < GetLength(); ++i)
        if (KxOpRenderHandler* handler = (*this)[i]; Considers(handler, viewMode)) (handler->*pass)(viewer);
}

void KxOpRenderHandlerList::BeginFrame(KxOpKernelToolViewer* viewer, int32_t viewMode) {
    RunInOrder(&KxOpRenderHandler::BeginFrame, viewer, viewMode);
}

void KxOpRenderHandlerList::GetBounds(KxOpKernelToolViewer* viewer, int32_t viewMode, KxLBox3f* out) {
    *out = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    for (int32_t i = 0; i < GetLength(); ++i) {
        KxOpRenderHandler* handler = (*this)[i];
        if (!Considers(handler, viewMode)) continue;
        KxLBox3f box = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
        handler->GetBounds(viewer, &box);
        KxLBox3fExtendByBox(out, &box);
    }
}

void KxOpRenderHandlerList::DrawInScene(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                        KxOglGraphics* graphics) {
    RunPassReversed(&KxOpRenderHandler::DrawInScene, viewer, viewMode, graphics);
}

void KxOpRenderHandlerList::DrawSceneEnd(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                         KxOglGraphics* graphics) {
    RunPassReversed(&KxOpRenderHandler::DrawSceneEnd, viewer, viewMode, graphics);
}

uint32_t KxOpRenderHandlerList::GetOverlayNeeds(KxOpKernelToolViewer* viewer, int32_t viewMode) {
    uint32_t needs = 0;
    for (int32_t i = 0; i < GetLength(); ++i)
        if (KxOpRenderHandler* handler = (*this)[i]; Considers(handler, viewMode))
            needs |= handler->GetOverlayNeeds(viewer);
    return needs;
}

void KxOpRenderHandlerList::DrawOverlays(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                         KxOglGraphics* graphics) {
    RunPassReversed(&KxOpRenderHandler::DrawOverlays, viewer, viewMode, graphics);
}

void KxOpRenderHandlerList::DrawPassEnd(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                        KxOglGraphics* graphics) {
    RunPassReversed(&KxOpRenderHandler::DrawPassEnd, viewer, viewMode, graphics);
}

void KxOpRenderHandlerList::DrawLate(KxOpKernelToolViewer* viewer, int32_t viewMode) {
    RunInOrder(&KxOpRenderHandler::DrawLate, viewer, viewMode);
}

void KxOpRenderHandlerList::DrawFinal(KxOpKernelToolViewer* viewer, int32_t viewMode) {
    RunInOrder(&KxOpRenderHandler::DrawFinal, viewer, viewMode);
}

bool KxOpRenderHandlerList::GetNavigationFlags(KxOpKernelToolViewer* viewer, int32_t viewMode,
                                               uint32_t* flags) {
    for (int32_t i = 0; i < GetLength(); ++i)
        if (KxOpRenderHandler* handler = (*this)[i];
            Considers(handler, viewMode) && handler->GetNavigationFlags(viewer, flags))
            return true;
    return false;
}
