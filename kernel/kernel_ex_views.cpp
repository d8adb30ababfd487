// The overrides a saved view carries: its node-override and material records, captured from the
// document shared (the cached records) or as copies of their own.
#include "kernel/element_record.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/node_overrides_element.h"
#include "math/box.h"
#include "selection/selection.h"
#include "viewer/navigator.h"
#include "views/shadow_material_copy.h"
#include "views/shadow_material_element.h"
#include "views/view.h"

namespace {

using Handles = KxUPtrVector<KxOpOverrideHandle>;

// A null class record gives -1, which IsOfClass takes as matching nothing.
int32_t IndexOf(const KxOpElementClass* record) {
    return record ? record->index : -1;
}

int32_t NodeOverridesIndex() {
    return IndexOf(KxOpNodeOverridesElement::GetClass());
}

int32_t MaterialIndex() {
    return IndexOf(KxOpShadFragMaterialElement::GetClass());
}

// The index test lets callers pass NodeOverridesIndex() or MaterialIndex() without checking that
// the class is registered. Without it, -1 could match a record whose own classIndex is negative.
bool IsOfClass(const KxOpOverrideHandle* handle, int32_t classIndex) {
    return classIndex >= 0 && handle && handle->record && handle->record->classIndex == classIndex;
}

// Whether the view keeps a record of the class: with keep, whether it has one; without, its
// records of the class go.
bool KeepOrDrop(Handles* handles, int32_t classIndex, bool keep) {
    bool present = false;
    // Walking from the end keeps the indices still to be visited valid when EraseAt removes an
    // entry.
    for (int32_t i = handles->GetLength() - 1; i >= 0; --i) {
        if (!IsOfClass((*handles)[i], classIndex)) continue;
        if (keep) {
            present = true;
            continue;
        }
        // The pointer is read before the erase, because the slot no longer holds this handle
        // afterwards.
        KxOpOverrideHandle* handle = (*handles)[i];
        handles->EraseAt(i);
        handle->Release();
    }
    return present;
}

// A null record adds nothing, so callers can pass the result of NewNodeOverridesRecord or
// NewMaterialRecord straight on, even when no record could be made.
void Append(Handles* handles, KxOpElementRecord* record) {
    if (!record) return;
    // The handle gets its own reference, which lets a cached record from GetElementRecord serve
    // both the document and the view.
    record->AddRef();
    auto* handle = new KxOpOverrideHandle;
    handle->record = record;
    handles->PushBack(handle);
}

// Captures the node overrides from the current scene root into a new record, apart from the one
// GetElementRecord hands out. Null without a scene root or while the class is not registered.
KxOpElementRecord* NewNodeOverridesRecord(KxOpKernelEx* kernel) {
    KxOaNode* root = kernel->GetCurrentSceneRoot();
    const int32_t index = NodeOverridesIndex();
    if (!root || index < 0) return nullptr;
    auto* record = new KxOpElementRecord;
    record->Capture(root, kernel->GetElement(index), index);
    return record;
}

// Mode 1 takes the primary viewer's run-time appearances, mode 2 those and the overridden
// fragments' own; the proxies read the viewer's table, so without a viewer there is no record.
KxOpElementRecord* NewMaterialRecord(KxOpKernelEx* kernel, int32_t mode, KxOglAppearance* appearance) {
    KxOaNode* root = kernel->GetCurrentSceneRoot();
    KxOaViewer* viewer = kernel->GetPrimaryViewer();
    if (!root || !viewer || !KxOpShadFragMaterialElement::Of(kernel)) return nullptr;
    KxOpFragmentRuntimeProxy runtime(viewer);
    KxOpFragmentRuntimeExProxy runtimeEx(viewer);
    // The cast gives both arms one type, so the reference binds to one of the two local proxies.
    // Any mode but 1 ends up with the Ex proxy.
    KxOpFragmentProxy& proxy = mode == 1 ? static_cast<KxOpFragmentProxy&>(runtime) : runtimeEx;
    auto* copy = new KxOpShadFragMaterialElementCopy(KxOpShadFragMaterialElement::GetClass());
    KxOpShadFragMaterialElementCopy::CaptureCopyWith(*copy, root, proxy, appearance);
    auto* record = new KxOpElementRecord;
    // Later lookups compare this index, so MaterialCopyOf would not find a record that lacks it.
    record->classIndex = MaterialIndex();
    record->copy = copy;
    return record;
}

// The last material record decides. If its copy is of another type the answer is null, and earlier
// records are not tried.
const KxOpShadFragMaterialElementCopy* MaterialCopyOf(const KxOpView& view) {
    const Handles& handles = view.GetOverrides();
    for (int32_t i = handles.GetLength() - 1; i >= 0; --i)
        if (IsOfClass(handles[i], MaterialIndex()))
            return dynamic_cast<const KxOpShadFragMaterialElementCopy*>(handles[i]->record->copy);
    return nullptr;
}

}  // namespace

// Records the view already has are kept, not refreshed, whatever the mode; one is added only where
// the view had none. Passing false for a kind removes its records. With node overrides true,
// materials false and mode 0, an empty view gains the cached node-override record if there is one,
// and nothing else. A mode other than 0, 1 or 2 still removes but adds nothing.
void KxOpKernelEx::CaptureViewOverrides(KxOpView* view, bool withNodeOverrides, bool withMaterials,
                                        int32_t mode, KxOglAppearance* appearance) {
    if (!view) return;
    Handles* handles = &view->GetOverrides();
    const bool hasNodeOverrides = KeepOrDrop(handles, NodeOverridesIndex(), withNodeOverrides);
    const bool hasMaterials = KeepOrDrop(handles, MaterialIndex(), withMaterials);
    if (withNodeOverrides && !hasNodeOverrides) {
        if (mode == 0) {
            Append(handles, GetElementRecord(NodeOverridesIndex()));
        } else if (mode == 1 || mode == 2) {
            Append(handles, NewNodeOverridesRecord(this));
        }
    }
    if (withMaterials && !hasMaterials) {
        if (mode == 0) {
            Append(handles, GetElementRecord(MaterialIndex()));
        } else if (mode == 1 || mode == 2) {
            Append(handles, NewMaterialRecord(this, mode, appearance));
        }
    }
}

// The view is returned even when one or both records could not be made, for example without a
// scene root.
KxOpView* KxOpKernelEx::NewViewFromOverrides() {
    auto* view = new KxOpView;
    Append(&view->GetOverrides(), NewNodeOverridesRecord(this));
    Append(&view->GetOverrides(), NewMaterialRecord(this, 2, nullptr));
    return view;
}

// The output is emptied first, so a null view or one without material records leaves it empty.
// Links follow in group order, and a link held by two groups appears twice.
void KxOpKernelEx::GetViewMaterialPaths(const KxOpView* view, KxUPtrVector<KxOaInstanceLink>* out) {
    out->Resize(0);
    const KxOpShadFragMaterialElementCopy* copy = view ? MaterialCopyOf(*view) : nullptr;
    if (!copy) return;
    for (int32_t i = 0; i < copy->groups.GetLength(); ++i) {
        const KxUPtrVector<KxOaInstanceLink>& links = copy->groups[i]->links;
        for (int32_t j = 0; j < links.GetLength(); ++j) out->PushBack(links[j]);
    }
}

void KxOpKernelEx::GetViewOverrideKinds(const KxOpView* view, bool* hasNodeOverrides, bool* hasMaterials) {
    *hasNodeOverrides = *hasMaterials = false;
    if (!view) return;
    const Handles& handles = view->GetOverrides();
    // The flags are combined with OR, so a later handle of another class cannot clear what an
    // earlier one set.
    for (int32_t i = 0; i < handles.GetLength(); ++i) {
        *hasNodeOverrides = *hasNodeOverrides || IsOfClass(handles[i], NodeOverridesIndex());
        *hasMaterials = *hasMaterials || IsOfClass(handles[i], MaterialIndex());
    }
}

void KxOpKernelEx::SelectHiddenInView(const KxOpView* view, KxOpSelection* out) {
    out->Clear();
    if (!view) return;
    const Handles& handles = view->GetOverrides();
    for (int32_t i = handles.GetLength() - 1; i >= 0; --i) {
        if (!IsOfClass(handles[i], NodeOverridesIndex())) continue;
        // The return sits inside the type check: a record with another kind of copy is passed over
        // and the search goes on to earlier ones, unlike in MaterialCopyOf.
        if (const auto* copy = dynamic_cast<const KxOpNodeOverridesElementCopy*>(handles[i]->record->copy)) {
            copy->SelectHidden(out);
            return;
        }
    }
}

// The zoom goes to the camera reached through the view's value. The primary viewer only lends its
// navigator's zoomAspect, but without it nothing happens.
void KxOpKernelEx::ZoomViewToSelection(const KxOpSelection* selection, KxOpView* view) {
    KxOpKernelViewer* viewer = GetPrimaryViewer();
    if (!view || !GetScene() || !viewer || !viewer->navigator || !selection || selection->GetCount() == 0)
        return;
    KxLBox3f box;
    selection->ComputeBoundingBox(&box, 0);
    view->GetValue().GetViewPoint().camera.ZoomToBox(box, viewer->navigator->zoomAspect);
}
