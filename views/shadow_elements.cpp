/*
 * Brings the shadow element classes up and down together behind one counted component, so nested
 * users can each pair an Init with a Term.
 */
#include "views/shadow_elements.h"

#include "kernel/element.h"
#include "runtime/component.h"
#include "views/shadow_material_element.h"
#include "views/shadow_node_attribs_element.h"
#include "views/shadow_scene_elements.h"
#include "views/shadow_transform_element.h"

namespace {

KxUComponent g_shadow_component;

}  // namespace

void KxOpShadowElements::Init() {
    if (!KxUComponent::Init(&g_shadow_component, "KxOpShadowElements")) return;
    KxOpElement::Init();
    KxOpShadNodeAttribsElement::Init();
    KxOpShadOrientationElement::Init();
    KxOpShadSceneLightsElement::Init();
    KxOpShadFragTransformElement::Init();
    KxOpShadFragMaterialElement::Init();
}

void KxOpShadowElements::Term() {
    if (!KxUComponent::Term(&g_shadow_component)) return;
    // KxOpElement is initialised first and terminated last; the five classes between go in the
    // order of their Init, not in reverse.
    KxOpShadNodeAttribsElement::Term();
    KxOpShadOrientationElement::Term();
    KxOpShadSceneLightsElement::Term();
    KxOpShadFragTransformElement::Term();
    KxOpShadFragMaterialElement::Term();
    KxOpElement::Term();
}

// Answers the count itself, so compare it with zero.
int32_t KxOpShadowElements::IsInitialised() {
    return g_shadow_component.initCount;
}
