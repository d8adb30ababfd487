#include "views/shadow_elements.h"

#include "runtime/component.h"
#include "views/shadow_material_element.h"

namespace {

KxUComponent g_shadow_component;

}  // namespace

void KxOpShadowElements::Init() {
    if (!KxUComponent::Init(&g_shadow_component, "KxOpShadowElements")) return;
    KxOpShadFragMaterialElement::Init();
}

void KxOpShadowElements::Term() {
    if (!KxUComponent::Term(&g_shadow_component)) return;
    KxOpShadFragMaterialElement::Term();
}

int32_t KxOpShadowElements::IsInitialised() {
    return g_shadow_component.initCount;
}
