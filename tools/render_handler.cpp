// The render-handler interface with its defaults, and the handler that is in its document's list
// for as long as it lives.
#include "tools/render_handler.h"

#include "kernel/kernel_tool.h"
#include "runtime/component.h"
#include "tools/render_handler_list.h"

namespace {

KxUComponent g_render_handler_component;

}  // namespace

void KxOpRenderHandler::Init() {
    KxUComponent::Init(&g_render_handler_component, "KxOpRenderHandler");
}

void KxOpRenderHandler::Term() {
    KxUComponent::Term(&g_render_handler_component);
}

int32_t KxOpRenderHandler::IsInitialised() {
    // A count rather than a flag: after two Init calls it is 2, and two Term calls bring it back
    // to 0.
    return g_render_handler_component.initCount;
}

bool KxOpRenderHandler::IsActiveInMode(uint32_t inputMode) {
    return inputMode == 0 || inputMode == 1 || inputMode == 3 || inputMode == 7;
}

void KxOpRenderHandler::BeginFrame(KxOpKernelToolViewer*) {}

KxLBox3f KxOpRenderHandler::GetBounds(KxOpKernelToolViewer*) {
    // Min above max on all three axes is what makes the box read as empty.
    return {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
}

void KxOpRenderHandler::Render(KxOpKernelToolViewer*) {}

void KxOpRenderHandler::RenderFirst(KxOpKernelToolViewer*) {}

uint32_t KxOpRenderHandler::GetOverlayNeeds(KxOpKernelToolViewer*) {
    return 0;
}

void KxOpRenderHandler::RenderOverlay(KxOpKernelToolViewer*) {}

void KxOpRenderHandler::RenderSecond(KxOpKernelToolViewer*) {}

void KxOpRenderHandler::BeforeOverlay(KxOpKernelToolViewer*) {}

void KxOpRenderHandler::AfterOverlayRedraw(KxOpKernelToolViewer*) {}

bool KxOpRenderHandler::AnswerViewerQuery(KxOpKernelToolViewer*, uint32_t, uint32_t*) {
    // False sends the list on to its next handler.
    return false;
}

uint32_t KxOpRenderHandler::GetOrder() {
    return 1;
}

KxOpRenderHandlerNotify::KxOpRenderHandlerNotify(KxOpKernelTool* owner) : m_owner(owner) {
    // A handler without an owner joins no list, and the destructor makes the same test.
    if (m_owner) m_owner->GetRenderHandlers()->Add(this);
}

KxOpRenderHandlerNotify::~KxOpRenderHandlerNotify() {
    // A derived class's part is already destroyed here while the list still holds the pointer, so
    // a handler must not be destroyed during a walk. The owner has to outlive the handler, as its
    // list is reached through it.
    if (m_owner) m_owner->GetRenderHandlers()->Remove(this);
}
