// The fragment interface: every operation acts on the core shape it is the base of.
#include "scene/fragment.h"

#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/render_state.h"
#include "graphics/opengl/context.h"
#include "runtime/component.h"
#include "runtime/name.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/run_transform.h"
#include "scene/unit.h"

namespace {

// The two components are counted separately, so starting or stopping one leaves the other's count
// alone.
KxUComponent g_fragment_component;
KxUComponent g_fragment_explicit_component;

}  // namespace

// The culling hierarchy is started only when Init answers true, and Terminate stops it under the
// matching condition, so its starts and stops stay paired.
void KxOaFragment::Initialise() {
    if (!KxUComponent::Init(&g_fragment_component, "KxOaFragment")) return;
    KxOcTraversable::Init();
}

void KxOaFragment::Terminate() {
    if (!KxUComponent::Term(&g_fragment_component)) return;
    KxOcTraversable::Term();
}

int32_t KxOaFragment::IsInitialised() {
    return g_fragment_component.initCount;
}

// Follows the same pairing with its own counter, and starts the names rather than the culling
// hierarchy.
void KxOaFragment::InitialiseExplicit() {
    if (!KxUComponent::Init(&g_fragment_explicit_component, "KxOaExplicit")) return;
    KxUName::Init();
}

void KxOaFragment::TerminateExplicit() {
    if (!KxUComponent::Term(&g_fragment_explicit_component)) return;
    KxUName::Term();
}

int32_t KxOaFragment::IsExplicitInitialised() {
    return g_fragment_explicit_component.initCount;
}

// The downcast is unchecked. It is valid only because a fragment exists as the base of a core
// shape; using it on a fragment created by itself would be undefined behaviour.
KxOaCoreShape* KxOaFragment::Shape() {
    return static_cast<KxOaCoreShape*>(this);
}

const KxOaCoreShape* KxOaFragment::Shape() const {
    return static_cast<const KxOaCoreShape*>(this);
}

bool KxOaFragment::GetLevelTransform(int32_t from, int32_t to, KxLTransform3f* out) {
    return Shape()->GetLevelTransform(from, to, out);
}

bool KxOaFragment::GetTransform(KxLTransform3f* out) {
    *out = KxLTransform3f();
    // The result was set to the identity beforehand, so it holds a defined transform even if the
    // shape answers false without writing one.
    return Shape()->GetTransform(out);
}

void KxOaFragment::UpdateTransform(const KxLTransform3f* delta) {
    Shape()->UpdateTransform(delta);
}

void KxOaFragment::SetWorldTransform(const KxLTransform3f* transform, bool mirrored, bool dynamic) {
    Shape()->SetWorldTransform(transform, mirrored, dynamic);
}

void KxOaFragment::SetPlacementTransform(const KxLTransform3f* transform, bool mirrored, bool dynamic) {
    Shape()->SetPlacementTransform(transform, mirrored, dynamic);
}

void KxOaFragment::RevertTransform() {
    Shape()->RevertTransform();
}

void KxOaFragment::CommitOverrides() {
    Shape()->CommitOverrides();
}

void KxOaFragment::MakeDynamic() {
    Shape()->MakeDynamic();
}

void KxOaFragment::MakeStatic() {
    Shape()->MakeStatic();
}

bool KxOaFragment::IsDynamic() const {
    return Shape()->HasDynamicTransform();
}

KxOglAppearance* KxOaFragment::GetAppearance() const {
    return Shape()->appearance;
}

void KxOaFragment::SetAppearance(KxOglAppearance* appearance) {
    Shape()->SetAppearance(appearance);
}

void KxOaFragment::SetOverrideAppearance(KxOglAppearance* appearance) {
    Shape()->SetOverrideAppearance(appearance);
}

void KxOaFragment::RestoreAppearance() {
    Shape()->RestoreAppearance();
}

// The saved appearance doubles as the marker of an override: while it is non-null the shape is
// bound, and GetModelAppearance returns that same pointer.
bool KxOaFragment::IsBound() const {
    return Shape()->savedAppearance != nullptr;
}

KxOglAppearance* KxOaFragment::GetModelAppearance() const {
    return Shape()->savedAppearance;
}

uint32_t KxOaFragment::GetOverrideIndex() const {
    return (Shape()->shapeFlags & KxOaCoreShape::kOverrideIndexMask) >> KxOaCoreShape::kOverrideIndexShift;
}

// Clears the old index and puts in the new one, leaving the other shape flags alone. The mask
// after the shift drops bits that do not fit, so with 10 bits an index of 1025 is stored as 1
// instead of spilling into neighbouring flags.
void KxOaFragment::SetOverrideIndex(uint32_t index) {
    KxOaCoreShape* shape = Shape();
    shape->shapeFlags = (shape->shapeFlags & ~uint32_t(KxOaCoreShape::kOverrideIndexMask)) |
                        ((index << KxOaCoreShape::kOverrideIndexShift) & KxOaCoreShape::kOverrideIndexMask);
}

void KxOaFragment::SetStyled(bool on) {
    Shape()->SetShapeFlag(KxOaCoreShape::kStyled, on);
}

KxOglGeometry* KxOaFragment::GetGeometry() {
    KxOglGeomRef* reference = Shape()->geometryRef;
    return reference ? reference->GetGeometry(0) : nullptr;
}

void KxOaFragment::GetGeometryBounds(KxLBox3f* out) const {
    const KxOglGeomRef* reference = Shape()->geometryRef;
    // A minimum of 1 above a maximum of 0 marks the box as empty, which a box of zeros would not,
    // since that is a point at the origin.
    if (!reference) {
        *out = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
        return;
    }
    KxOaConvertFloatBounds(reference->box, out);
}

// A shape without a reference weighs 1, not 0.
double KxOaFragment::GetWeight() const {
    const KxOglGeomRef* reference = Shape()->geometryRef;
    return reference ? double(reference->weight) : 1.0;
}

KxOglGeometry* KxOaFragment::ReplaceGeometry(KxOglGeometry* geometry) {
    return Shape()->ReplaceGeometry(geometry);
}

// A null argument selects the shape's own reference, which may itself be null and is then passed
// on as such.
uint32_t KxOaFragment::EnsureChecksum(KxOglGeomRef* reference) {
    return KxOaCoreShape::EnsureChecksum(reference ? reference : Shape()->geometryRef);
}

// Applies directly to a context the same two rules that ApplyCullAndClipToState writes into a
// render state; a change to one must be made in the other, or the two ways of drawing would
// differ.
void KxOaFragment::ApplyCullAndClip(KxOglContext* context) const {
    const KxOaCoreShape* shape = Shape();
    context->ApplyCullMode((shape->shapeFlags & KxOaCoreShape::kClosed) != 0);
    context->EnableClipPlanes((shape->flags & KxOcBaseTraversable::eIgnoreClip) == 0);
}

void KxOaFragment::ApplyCullAndClipToState(KxOglRenderState* state) const {
    const KxOaCoreShape* shape = Shape();
    state->SetCullMode((shape->shapeFlags & KxOaCoreShape::kClosed) != 0);
    state->SetClipPlanesOn((shape->flags & KxOcBaseTraversable::eIgnoreClip) == 0);
}

void KxOaFragment::ScaleToModelUnits(KxOaModelUnitSize* target) const {
    // Leaves modelUnits as the caller set it, as does a walk that finds no partition.
    if (target->metres == 0.0f) return;
    // Climbs from the shape's own link towards the root and stops at the first partition, so with
    // nested partitions the innermost unit counts.
    for (const KxOaInstanceLink* at = Shape()->link; at; at = at->parent) {
        if (!at->node->IsPartition()) continue;
        const auto unit = int32_t(static_cast<const KxOaPartition*>(at->node)->GetLinearUnit());
        // The product is formed in double and narrowed once at the end. With a partition in
        // millimetres, 0.5 metres gives 500.
        target->modelUnits =
            float(double(target->metres) * KxOaUnit::GetLinearConversion(KxOaUnit::eMetres, unit));
        return;
    }
}

KxOaInstanceLink* KxOaFragment::FindByPath(const KxOaPath& path) {
    // An empty path has no first or last node to look at, so it must be turned away before either
    // is read.
    if (path.GetLength() == 0) return nullptr;
    KxOaNode* first = path.GetAt(0);
    // The partition test must come before the cast below, which is unchecked.
    if (!first->IsPartition() || !path.GetLast()->IsGeometry()) return nullptr;
    return static_cast<const KxOaPartition*>(first)->FindGeometryLink(path);
}
