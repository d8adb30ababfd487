// Locator paths through the selection-set tree kept naming the same items while the sets change.
#include "selection/find_locator.h"

#include "kernel/state.h"
#include "selection/selection_sets_element.h"
#include "views/group_item.h"
#include "views/saved_item.h"

namespace {

constexpr const char* kSetTreeKey = "kxop_selection_set_tree";

std::u16string NameOf(const KxOpSavedItem* item) {
    const char16_t* name = item ? item->GetName() : nullptr;
    return name ? std::u16string(name) : std::u16string();
}

// The path names the changed item: its key is the set tree's, its names lead from the root group
// through the groups of the index path (each position in range) to the item's name at that depth.
bool NamesChangedItem(const KxOpFindLocatorPath& path, const KxOpGroupItem* root,
                      const KxUIntVector& indexPath, const std::u16string& itemName) {
    const int32_t depth = indexPath.GetLength();
    if (!path.key || *path.key != kSetTreeKey || depth == 0 || int32_t(path.names.size()) < depth)
        return false;
    if (path.names[size_t(depth - 1)] != itemName) return false;
    const KxOpGroupItem* group = root;
    for (int32_t d = 0; d + 1 < depth; ++d) {
        const int32_t index = indexPath[d];
        if (!group || index < 0 || index >= group->GetChildCount()) return false;
        const KxOpSavedItem* child = group->GetChild(index);
        if (NameOf(child) != path.names[size_t(d)]) return false;
        group = child->IsGroup() ? static_cast<const KxOpGroupItem*>(child) : nullptr;
    }
    return true;
}

// The names of the item's ancestors and its own, from the root group down, in place of the path's
// first ones; the names below the item stay.
void RenameFromPlace(KxOpFindLocatorPath* path, const KxOpGroupItem* root, const KxOpSavedItem* item,
                     int32_t oldDepth) {
    KxUIntVector place;
    KxOpSavedItem::GetIndexPath(item, &place);
    std::vector<std::u16string> names;
    names.reserve(size_t(place.GetLength()) + path->names.size() - size_t(oldDepth));
    const KxOpGroupItem* group = root;
    for (int32_t d = 0; d < place.GetLength() && group; ++d) {
        const KxOpSavedItem* child = group->GetChild(place[d]);
        names.push_back(NameOf(child));
        group = child->IsGroup() ? static_cast<const KxOpGroupItem*>(child) : nullptr;
    }
    names.insert(names.end(), path->names.begin() + oldDepth, path->names.end());
    path->names.swap(names);
}

}  // namespace

bool KxOpFindLocator::UpdateForSetChange(KxOpState* kernel, const KxOpSelectionSetChange& change) {
    const KxOpElementClass* record = KxOpSelectionSetsElement::GetClass();
    auto* element = record && kernel
                        ? dynamic_cast<KxOpSelectionSetsElement*>(kernel->GetElement(record->index))
                        : nullptr;
    if (!element) {
        if (HasPaths()) m_selection.Clear();
        m_paths.clear();
        return true;
    }
    const int32_t kind = change.kind;
    if (kind == 2 || !change.item) return false;
    const bool renamed =
        kind == KxOpSelectionSetChange::eRenamed || kind == KxOpSelectionSetChange::eNameChanged;
    const std::u16string itemName = renamed ? change.oldName : NameOf(change.item);
    const KxOpGroupItem* root = element->GetRoot();
    const int32_t depth = change.indexPath.GetLength();
    bool changed = false;
    for (int32_t i = int32_t(m_paths.size()) - 1; i >= 0; --i) {
        KxOpFindLocatorPath& path = m_paths[size_t(i)];
        if (!NamesChangedItem(path, root, change.indexPath, itemName)) continue;
        if (kind == KxOpSelectionSetChange::eRemoved) {
            m_paths.erase(m_paths.begin() + i);
            changed = true;
        } else if (renamed) {
            const KxOpSavedItem* now = root->GetItemAtPath(change.indexPath);
            if (!now || NameOf(now) == change.oldName) continue;
            path.names[size_t(depth - 1)] = NameOf(now);
            changed = true;
        } else if (kind == KxOpSelectionSetChange::eMoved) {
            RenameFromPlace(&path, root, change.item, depth);
            changed = true;
        }
    }
    if (changed) m_selection.Clear();
    return changed;
}
