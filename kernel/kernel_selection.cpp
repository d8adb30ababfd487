// The kernel's operations on the current selection: the selection element's occurrences.
#include <memory>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/kernel.h"
#include "scene/instance_link.h"
#include "scene/path.h"
#include "selection/selection.h"
#include "selection/selection_element.h"

namespace {

// The node paths of a selection's occurrences, in the form the model operations take them; they
// stay when the selection itself is cleared.
struct SelectedPaths {
    explicit SelectedPaths(const KxOpSelection* selection) {
        const int32_t count = selection ? selection->GetCount() : 0;
        owned.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            owned.push_back(std::make_unique<KxOaPath>());
            KxOaLinkGetNodePath(selection->GetPath(i), owned.back().get(), nullptr);
            paths.PushBack(owned.back().get());
        }
    }
    std::vector<std::unique_ptr<KxOaPath>> owned;
    KxUPtrVector<KxOaPath> paths;
};

}  // namespace

KxOpSelection* KxOpKernel::GetSelection() {
    return KxOpSelectionElement::Find(this);
}

bool KxOpKernel::IsDeletableModelSelection() {
    const SelectedPaths selected(GetSelection());
    return IsDeletableModelPaths(selected.paths);
}

void KxOpKernel::ClearSelection() {
    const KxOpSelection* current = GetSelection();
    if (!current || current->IsEmpty()) return;
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, this, 0, nullptr);
    auto* element =
        dynamic_cast<KxOpSelectionElement*>(GetElementForEdit(record->index, lock.GetRegistration()));
    if (element) element->EditSelection().Clear();
}

bool KxOpKernel::DeleteSelectedModels() {
    if (!IsDeletableModelSelection()) return false;
    const SelectedPaths selected(GetSelection());
    ClearSelection();
    return DeleteModelPaths(selected.paths);
}
