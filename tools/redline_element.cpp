// The document's element of the redlines on the current view.
#include "tools/redline_element.h"

#include "kernel/state.h"
#include "runtime/component.h"

namespace {

KxUComponent g_redline_element_component;
KxOpElementClass* g_class;

}  // namespace

void KxOpRedlineElement::Init() {
    if (!KxUComponent::Init(&g_redline_element_component, kClassName)) return;
    KxOpElement::Init();
    g_class = KxOpElementClass::Register(kClassName, u"KxOpRedlineElement", 0, Create, 0, 3);
}

void KxOpRedlineElement::Term() {
    if (!KxUComponent::Term(&g_redline_element_component)) return;
    KxOpElementClass::Unregister(g_class);
    g_class = nullptr;
    KxOpElement::Term();
}

int32_t KxOpRedlineElement::IsInitialised() {
    return g_redline_element_component.initCount;
}

KxOpElementClass* KxOpRedlineElement::GetClass() {
    return g_class;
}

KxOpElement* KxOpRedlineElement::Create() {
    return new KxOpRedlineElement;
}

KxOpRedlineElement* KxOpRedlineElement::Of(KxOpState* document) {
    if (!document || !g_class) return nullptr;
    return dynamic_cast<KxOpRedlineElement*>(document->GetElement(g_class->index));
}
