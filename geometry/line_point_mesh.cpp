// The line and point kinds of entity mesh.
#include "geometry/line_point_mesh.h"

#include "runtime/component.h"

namespace {

KxUComponent g_line_mesh_component;
KxUComponent g_point_mesh_component;

}  // namespace

// The base class is initialised only when the component's own Init answers true. Term has the same
// gate, so the calls passed on stay paired as long as the callers' are.
void KxOgLineMesh::Init() {
    if (!KxUComponent::Init(&g_line_mesh_component, "KxOgLineMesh")) return;
    KxOgEntityMesh::Init();
}

void KxOgLineMesh::Term() {
    if (!KxUComponent::Term(&g_line_mesh_component)) return;
    KxOgEntityMesh::Term();
}

int32_t KxOgLineMesh::IsInitialised() {
    return g_line_mesh_component.initCount;
}

// Two corners per entity, which also makes one incidenceLinks element 8 bytes wide; the point mesh
// has one corner and 4 bytes.
KxOgLineMesh::KxOgLineMesh() : KxOgIncidenceMesh(2) {}

// The base Reset takes the corner count afresh, so the 2 here must agree with the constructor's.
void KxOgLineMesh::Reset() {
    KxOgEntityMesh::Reset(2);
    ResetIncidence();
}

void KxOgLineMesh::EmitGroup(KxOgMeshGroupContext* context) {
    EmitGroupAs<KxOgLineMesh>(this, context);
}

void KxOgPointMesh::Init() {
    if (!KxUComponent::Init(&g_point_mesh_component, "KxOgPointMesh")) return;
    KxOgEntityMesh::Init();
}

void KxOgPointMesh::Term() {
    if (!KxUComponent::Term(&g_point_mesh_component)) return;
    KxOgEntityMesh::Term();
}

int32_t KxOgPointMesh::IsInitialised() {
    return g_point_mesh_component.initCount;
}

KxOgPointMesh::KxOgPointMesh() : KxOgIncidenceMesh(1) {}

void KxOgPointMesh::Reset() {
    KxOgEntityMesh::Reset(1);
    ResetIncidence();
}

void KxOgPointMesh::EmitGroup(KxOgMeshGroupContext* context) {
    EmitGroupAs<KxOgPointMesh>(this, context);
}
