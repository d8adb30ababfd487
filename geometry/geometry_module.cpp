// The components of the analytic geometry module.
#include "geometry/geometry_module.h"

#include "geometry/curve2d.h"
#include "geometry/surface.h"
#include "runtime/component.h"

namespace {

KxUComponent g_geometry_module_component;
KxUComponent g_brep_faceter_component;

}  // namespace

void KxOgGeometry::Init() {
    // A repeated start returns here, before the three entity classes are started a second time.
    if (!KxUComponent::Init(&g_geometry_module_component, "KxOgGeometry")) return;
    KxOgCurve::Init();
    KxOgSurface::Init();
    KxOgCurve2d::Init();
}

void KxOgGeometry::Term() {
    if (!KxUComponent::Term(&g_geometry_module_component)) return;
    // Stopping runs in the reverse of the order used by Init, so the curves, started first, are
    // stopped last.
    KxOgCurve2d::Term();
    KxOgSurface::Term();
    KxOgCurve::Term();
}

int32_t KxOgGeometry::IsInitialised() {
    // Hands back the raw count, so callers should test for nonzero, not for 1.
    return g_geometry_module_component.initCount;
}

void KxOgBRepFaceter::Init() {
    KxUComponent::Init(&g_brep_faceter_component, "KxOgBRepFaceter");
}

void KxOgBRepFaceter::Term() {
    KxUComponent::Term(&g_brep_faceter_component);
}

int32_t KxOgBRepFaceter::IsInitialised() {
    return g_brep_faceter_component.initCount;
}
