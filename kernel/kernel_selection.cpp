// The kernel's operations on the current selection: the selection element's occurrences, and the
// kernel's own copy of them, which is what the scene shows highlighted.
#include <memory>
#include <unordered_set>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/kernel.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "selection/selection.h"
#include "selection/selection_element.h"

namespace {

// The node paths of a selection's occurrences, in the form the model operations take them; they
// stay when the selection itself is cleared.
struct SelectedPaths {
    // A null selection counts as zero occurrences, so both lists stay empty and callers need no
    // null check of their own.
    explicit SelectedPaths(const KxOpSelection* selection) {
        const int32_t count = selection ? selection->GetCount() : 0;
        owned.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            owned.push_back(std::make_unique<KxOaPath>());
            KxOaLinkGetNodePath(selection->GetPath(i), owned.back().get(), nullptr);
            // This list holds plain pointers to the paths that `owned` keeps alive, so it must not
            // be used after this object is gone.
            paths.PushBack(owned.back().get());
        }
    }
    std::vector<std::unique_ptr<KxOaPath>> owned;
    KxUPtrVector<KxOaPath> paths;
};

}  // namespace

// Replaces whatever `out` held. A model without a root link is skipped, so the result can have
// fewer entries than there are models.
void KxOpState::SelectAllRoots(KxOpSelection* out) {
    out->Clear();
    const int32_t count = GetModelCount();
    for (int32_t i = 0; i < count; ++i)
        if (KxOaInstanceLink* root = GetModelRootLink(i)) out->AddPath(root);
}

KxOpSelection* KxOpKernel::GetSelection() {
    return KxOpSelectionElement::Find(this);
}

bool KxOpKernel::IsDeletableModelSelection() {
    const SelectedPaths selected(GetSelection());
    return IsDeletableModelPaths(selected.paths);
}

// A model is covered when its root link or an ancestor of it is selected; selecting only something
// below the root does not count. With three roots and only two of them covered, the third climb
// ends at null and the answer is false.
bool KxOpKernel::SelectionCoversScene(const KxOpSelection& selection) {
    if (!m_currentScene || selection.IsEmpty()) return false;
    const std::unordered_set<const KxOaInstanceLink*> selected(selection.Begin(),
                                                               selection.Begin() + selection.GetCount());
    const int32_t count = GetModelCount();
    for (int32_t i = 0; i < count; ++i) {
        const KxOaInstanceLink* link = GetModelRootLink(i);
        while (link && !selected.count(link)) link = link->parent;
        if (!link) return false;
    }
    return true;
}

// Edits the selection element under the document lock, then lets SyncSelection bring the kernel's
// copy into line. An empty selection returns before any lock is taken or change is fired.
void KxOpKernel::ClearSelection() {
    const KxOpSelection* current = GetSelection();
    if (!current || current->IsEmpty()) return;
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    if (KxOpStateRegistration* lock = LockDocument(KxOpChangeFlags::eSelection, true)) {
        if (auto* element = dynamic_cast<KxOpSelectionElement*>(GetElementForEdit(record->index, lock)))
            element->EditSelection().Clear();
        FireChange(lock, KxOpChangeFlags::eSelection);
        Release(lock);
    }
    SyncSelection();
}

void KxOpKernel::SyncSelection() {
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    if (!record) return;
    auto* element = dynamic_cast<KxOpSelectionElement*>(
        KxOpElementTable::GetOrCreate(&m_sceneRecord.elements, record->index));
    if (!element) return;
    const KxOpSelection& wanted = element->GetSelection();
    // When the copy already matches the element, there is no highlight work and no redraw.
    if (m_selection == wanted || !m_currentScene) return;
    m_rootPartition->UpdateHierarchy(1, nullptr);
    if (m_rootPartition->GetFirstLink()) {
        // The old highlight goes before the new one is set, so an occurrence in both selections
        // ends up highlighted.
        m_selection.SetHighlighted(false);
        // A sheet whose drawing has no geometry occurrences has nothing to mark.
        const bool bareSheet =
            m_currentScene->GetPlotMode() == 1 && !KxOaLinkFindFirstLeaf(m_currentScene->GetFirstLink());
        if (!bareSheet) wanted.SetHighlighted(true);
    }
    // Emptied first, so that only the partitions of the new paths stay watched.
    m_selection.Clear();
    m_selection.EnableObserver(true);
    m_selection.Assign(wanted);
    RedrawViewers(false, 2);
}

// Only the kernel's copy is emptied. The element keeps its occurrences, so a later SyncSelection
// can see a difference and highlight them again.
void KxOpKernel::DropCurrentSelection() {
    m_selection.SetHighlighted(false);
    m_selection.Clear();
}

void KxOpKernel::ApplyViewChange(uint32_t flags) {
    if (flags & KxOpChangeFlags::eSelection) SyncSelection();
    if (flags & KxOpChangeFlags::eRedrawBits) RedrawViewers(false, 2);
    // A view change that arrives while a view sync is running does not start another.
    if ((flags & KxOpChangeFlags::eCurrentView) && !IsViewSyncRunning()) SyncPrimaryViewer();
}

bool KxOpKernel::DeleteSelectedModels() {
    if (!IsDeletableModelSelection()) return false;
    // The paths must be taken before ClearSelection, which empties the selection they are read
    // from. The selection stays cleared even if the deletion then returns false.
    const SelectedPaths selected(GetSelection());
    ClearSelection();
    return DeleteModelPaths(selected.paths);
}
