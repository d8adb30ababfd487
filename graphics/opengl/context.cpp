// The OpenGL context component.
#include "graphics/opengl/context.h"

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "runtime/component.h"

namespace {

KxUComponent g_component;

}  // namespace

void KxOglContext::Init() {
    if (!KxUComponent::Init(&g_component, "KxOglContext")) return;
    KxOglNode::Init();
    KxOglMaterial::RegisterNodeType();
    KxOglAppearance::RegisterNodeType();
}

void KxOglContext::Term() {
    if (!KxUComponent::Term(&g_component)) return;
    KxOglMaterial::UnregisterNodeType();
    KxOglAppearance::UnregisterNodeType();
    KxOglNode::Term();
}

int32_t KxOglContext::IsInitialised() {
    return g_component.initCount;
}
