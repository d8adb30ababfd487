#include "viewer/render_context.h"

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "runtime/component.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/render_traversal.h"

namespace {

KxUComponent g_render_context_component;

}  // namespace

void KxOaGLContext::Init() {
    if (!KxUComponent::Init(&g_render_context_component, "KxOaGLContext")) return;
    KxOcContext::Init();
}

void KxOaGLContext::Term() {
    if (!KxUComponent::Term(&g_render_context_component)) return;
    KxOcContext::Term();
}

int32_t KxOaGLContext::IsInitialised() {
    return g_render_context_component.initCount;
}

KxOaGLContext::KxOaGLContext(KxOaViewer* owner) : viewer(owner) {
    defaultAppearance = new KxOglAppearance();
    defaultAppearance->AddRef();
    defaultAppearance->SetMaterial(new KxOglMaterial());
    defaultAppearance->lighting = 1;
    defaultAppearance->shadeModel = 0x1D01;  // GL_SMOOTH
    defaultAppearance->polygonMode = KxOglAppearance::kFill;
    defaultAppearance->flags |=
        KxOglAppearance::kHasLighting | KxOglAppearance::kHasShadeModel | KxOglAppearance::kHasPolygonMode;
}

KxOaGLContext::~KxOaGLContext() {
    KxOglNode::Release(defaultAppearance);
}

void KxOaGLContext::VisitShape(KxOcShape* shape) {
    ++shapeCount;
    primitiveCount += shape->primitiveCount;
    if (traversal) {
        ++traversal->shapesDrawn;
        traversal->primitivesDrawn += shape->primitiveCount;
    }
    shape->RenderGL(this);
}

KxOglAppearance* KxOaGLContext::GetOverrideAppearance(uint32_t index) const {
    if (index == 0 || index >= overrideCount || !overrideAppearances) return nullptr;
    return overrideAppearances[index];
}
