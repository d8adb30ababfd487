// The document side of animation: everything goes through the elements' own operations, so the
// viewers and watchers hear of each change as they would of a user's edit, but the temporary
// state takes no undo step.
#include "kernel/state_model_interface.h"

#include "kernel/auto_lock.h"
#include "kernel/element_record.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_viewer.h"
#include "kernel/view_settings.h"
#include "math/transform.h"
#include "math/vector.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "tools/redline_element.h"
#include "viewer/viewpoint.h"
#include "views/shadow_material_element.h"
#include "views/shadow_transform_element.h"
#include "views/view.h"

namespace {

using Material = KxOpShadFragMaterialElement;
using Transform = KxOpShadFragTransformElement;

// Null when the class has no record, the kernel is null or the kernel returns no element, so
// callers have one test to make.
KxOpCurrentViewElement* CurrentView(KxOpKernelEx* kernel) {
    const KxOpElementClass* record = KxOpCurrentViewElement::GetClass();
    return record && kernel ? static_cast<KxOpCurrentViewElement*>(kernel->GetElement(record->index))
                            : nullptr;
}

// The first leaf with fragments at or below the first path; null without one.
KxOaInstanceLink* FirstLeaf(const KxOpModelInterface::Links& selection) {
    // Only the first path counts; the getters below ignore the rest of a selection.
    if (selection.IsEmpty() || !selection[0]) return nullptr;
    for (KxOaLeafIterator it(selection[0]); it.current; it.Next()) {
        const KxOaGeometryLink* leaf = KxOaLinkAsGeometry(it.current);
        // Leaves without fragments are passed over: with leaves of 0, 0 and 3 fragments, the third
        // is returned.
        if (leaf && leaf->shapes.GetLength()) return it.current;
    }
    return nullptr;
}

}  // namespace

// Opens the edit that EndUpdate closes, so the two must be called in pairs. The kernel pointer is
// set only in the constructor, so both make the same choice when it is null.
void KxOpStateModelInterface::BeginUpdate(double) {
    if (m_kernel) m_kernel->BeginEdit(nullptr);
}

KxOpAnonView KxOpStateModelInterface::GetCurrentView() {
    KxOpCurrentViewElement* element = CurrentView(m_kernel);
    return element ? element->GetView() : KxOpAnonView();
}

void KxOpStateModelInterface::SetCurrentView(const KxOpAnonView& view) {
    KxOpCurrentViewElement* element = CurrentView(m_kernel);
    if (!element) return;
    // Taken only once the element is known to exist, and held until return so that the assignment
    // happens under it.
    KxOpAutoLock lock = KxOpAutoLock::LockMask(m_kernel, KxOpCurrentViewElement::kNotifyBit, nullptr);
    element->GetView().Assign(view);
}

// Handles that are null or carry no record are dropped, so the list may be shorter than the input:
// five handles, two of them without a record, give three entries.
void KxOpStateModelInterface::ApplyElementRecords(const KxUPtrVector<KxOpOverrideHandle>& records) {
    if (!m_kernel) return;
    KxUPtrVector<KxOpElementRecord> list;
    list.Reserve(records.GetLength());
    for (int32_t i = 0; i < records.GetLength(); ++i)
        if (records[i] && records[i]->record) list.PushBack(records[i]->record);
    m_kernel->ApplyElementRecords(list, nullptr, 0);
}

void KxOpStateModelInterface::ShowRedlines(const KxOpRedlineList& redlines) {
    KxOpElementClass* record = KxOpRedlineElement::GetClass();
    if (!record || !m_kernel) return;
    // Must come before the element is fetched, since GetElementForEdit takes this lock's
    // registration, and must outlive the writes below.
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, m_kernel, 0, nullptr);
    auto* element =
        dynamic_cast<KxOpRedlineElement*>(m_kernel->GetElementForEdit(record->index, lock.GetRegistration()));
    // Also covers an element of another type, for which the cast gives null; nothing has been
    // changed by then.
    if (!element) return;
    // The caller's list is const, so a copy is swapped in. The previous redlines end up in the
    // copy and go with it on return.
    KxOpRedlineList copy(redlines);
    copy.world3d = redlines.world3d;
    element->redlines.Swap(copy);
    element->owner.Assign(kRedlineOwner);
    // Without a current viewpoint the element keeps the camera it had.
    if (const KxNvViewPoint* viewpoint = m_kernel->GetCurrentViewpoint())
        element->camera = viewpoint->GetEffectiveCamera();
}

void KxOpStateModelInterface::GetTransform(const Links& selection, KxLTransform3f* transform) {
    *transform = KxLTransform3f();
    // The output was reset above, so a selection without a usable leaf yields a
    // default-constructed transform and not the caller's old value.
    if (KxOaInstanceLink* leaf = FirstLeaf(selection)) Transform::GetTempTransform(m_kernel, leaf, transform);
}

void KxOpStateModelInterface::ApplyTransform(const Links& paths, bool, const KxLTransform3f& transform) {
    for (int32_t i = 0; i < paths.GetLength(); ++i)
        Transform::ApplyTempTransform(m_kernel, paths[i], transform);
}

void KxOpStateModelInterface::ResetTransforms() {
    Transform::RemoveTempTransforms(m_kernel, nullptr);
}

bool KxOpStateModelInterface::GetColour(const Links& selection, KxLVec3f* colour) {
    KxOaInstanceLink* leaf = FirstLeaf(selection);
    double value[3];
    // Read into a local array first, so the caller's colour is written only on success. Without a
    // leaf the material element isn't asked at all.
    if (!leaf || !Material::GetTempColour(m_kernel, leaf, value)) return false;
    *colour = {value[0], value[1], value[2]};
    return true;
}

// Hands over the whole path list in one call, where ApplyTransform goes path by path.
void KxOpStateModelInterface::SetColour(const Links& paths, const KxLVec3f& colour) {
    Material::OverrideTempColour(m_kernel, paths, colour.x, colour.y, colour.z);
}

void KxOpStateModelInterface::ResetColours() {
    Material::ClearAllTempColour(m_kernel);
}

bool KxOpStateModelInterface::GetTransparency(const Links& selection, double* value) {
    KxOaInstanceLink* leaf = FirstLeaf(selection);
    // A selection without a leaf returns false and leaves the value untouched.
    return leaf && Material::GetTempTransparency(m_kernel, leaf, value);
}

void KxOpStateModelInterface::SetTransparency(const Links& paths, double value) {
    Material::OverrideTempTransparency(m_kernel, paths, value);
}

void KxOpStateModelInterface::ResetTransparencies() {
    Material::ClearAllTempTransparency(m_kernel);
}

void KxOpStateModelInterface::ResetAppearances() {
    Material::ClearAllTemp(m_kernel);
}

// Acts on the fragments directly and not through an element, so unlike its neighbours it doesn't
// use the kernel.
void KxOpStateModelInterface::SetHidden(const Links& paths, bool hidden) {
    for (int32_t i = 0; i < paths.GetLength(); ++i) {
        if (!paths[i]) continue;
        for (KxOaLeafIterator it(paths[i]); it.current; it.Next()) {
            KxOaGeometryLink* leaf = KxOaLinkAsGeometry(it.current);
            if (!leaf) continue;
            // The choice is made per fragment: a path over two leaves with 3 and 1 fragments makes
            // four calls.
            for (int32_t k = 0; k < leaf->shapes.GetLength(); ++k) {
                if (hidden) {
                    leaf->shapes[k]->MakeDynamic();
                } else {
                    leaf->shapes[k]->MakeStatic();
                }
            }
        }
    }
}

void KxOpStateModelInterface::EndUpdate() {
    if (m_kernel) m_kernel->EndEdit();
}

void KxOpStateModelInterface::StartPlayback() {
    // A null kernel yields a null viewer, so one test covers both cases.
    if (KxOpKernelViewer* viewer = m_kernel ? m_kernel->GetPrimaryViewer() : nullptr)
        viewer->BeginProgressive();
}

void KxOpStateModelInterface::StopPlayback() {
    // The primary viewer is looked up again and not remembered from StartPlayback, so the call
    // goes to whichever viewer is primary now.
    if (KxOpKernelViewer* viewer = m_kernel ? m_kernel->GetPrimaryViewer() : nullptr)
        viewer->EndProgressive();
}
