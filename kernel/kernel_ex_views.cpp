// What the extended kernel captures of the document into saved views: the records of the node
// overrides and of the material overrides that a view re-applies when it is shown.
#include "kernel/element_record.h"
#include "kernel/kernel_ex.h"
#include "kernel/node_overrides_element.h"
#include "scene/partition.h"
#include "views/view.h"

namespace {

// The material overrides' class is known here by its name alone.
constexpr const char* kMaterialClassName = "KxOpShadFragMaterialElement";

enum Kind { eOther, eNodeOverrides, eMaterials };

Kind KindOf(const KxOpOverrideHandle* handle) {
    const int32_t classIndex = handle->record ? handle->record->classIndex : -1;
    if (classIndex < 0) return eOther;
    const KxOpElementClass* nodeClass = KxOpNodeOverridesElement::GetClass();
    if (nodeClass && classIndex == nodeClass->index) return eNodeOverrides;
    return classIndex == KxOpElementClass::FindIndex(kMaterialClassName) ? eMaterials : eOther;
}

void AppendShared(KxOpView* view, KxOpElementRecord* record) {
    if (!record) return;
    record->AddRef();
    auto* handle = new KxOpOverrideHandle;
    handle->record = record;
    view->GetOverrides().PushBack(handle);
}

}  // namespace

void KxOpKernelEx::GetViewOverrideKinds(const KxOpView* view, bool* hasNodeOverrides, bool* hasMaterials) {
    *hasNodeOverrides = *hasMaterials = false;
    if (!view) return;
    const KxUPtrVector<KxOpOverrideHandle>& handles = view->GetOverrides();
    for (int32_t i = 0; i < handles.GetLength(); ++i) {
        const Kind kind = KindOf(handles[i]);
        if (kind == eNodeOverrides) *hasNodeOverrides = true;
        if (kind == eMaterials) *hasMaterials = true;
    }
}

void KxOpKernelEx::CaptureViewOverrides(KxOpView* view, bool withNodeOverrides, bool withMaterials, int32_t mode,
                                        KxOglAppearance*) {
    if (!view) return;
    bool hasNode = false;
    bool hasMaterial = false;
    KxUPtrVector<KxOpOverrideHandle>& handles = view->GetOverrides();
    for (int32_t i = handles.GetLength() - 1; i >= 0; --i) {
        const Kind kind = KindOf(handles[i]);
        if (kind == eOther) continue;
        const bool node = kind == eNodeOverrides;
        if (node ? withNodeOverrides : withMaterials) {
            (node ? hasNode : hasMaterial) = true;
            continue;
        }
        handles[i]->Release();
        handles.EraseAt(i);
    }
    const KxOpElementClass* nodeClass = KxOpNodeOverridesElement::GetClass();
    if (withNodeOverrides && !hasNode && nodeClass) {
        if (mode == 0) {
            AppendShared(view, GetElementRecord(nodeClass->index));
        } else if ((mode == 1 || mode == 2) && GetScene()) {
            auto* record = new KxOpElementRecord;
            KxOaNode* root = GetCurrentSceneRoot();
            record->Capture(root ? root : static_cast<KxOaNode*>(GetScene()), GetElement(nodeClass->index),
                            nodeClass->index);
            AppendShared(view, record);
        }
    }
    const int32_t materialIndex = KxOpElementClass::FindIndex(kMaterialClassName);
    if (withMaterials && !hasMaterial && materialIndex >= 0 && mode == 0)
        AppendShared(view, GetElementRecord(materialIndex));
}
