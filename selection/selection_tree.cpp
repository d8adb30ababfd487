// The model-tree interface: the base operations over the abstract ones, and the standard tree of
// the loaded models' occurrences.
#include "selection/selection_tree.h"

#include <algorithm>
#include <memory>

#include "kernel/node_overrides_element.h"
#include "kernel/progress.h"
#include "kernel/state.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/path.h"
#include "scene/pointer_map.h"
#include "selection/selection.h"
#include "selection/selection_tree_plugin.h"

namespace {

// eContent3 and eContent2 count as structure here, not as content, so a change carrying one of
// them maps to 1 rather than 12 in MapChangeFlags, although kStdWatchBits subscribes to them
// beside the content bits.
constexpr uint32_t kStructureBits = KxOpChangeFlags::eObject | KxOpChangeFlags::eDocumentWide |
                                    KxOpChangeFlags::eContent3 | KxOpChangeFlags::eContent2;
constexpr uint32_t kContentBits = KxOpChangeFlags::eNodeChange1 | KxOpChangeFlags::eContent1;
// The standard tree's constructor ORs these into the caller's mask. The selection, object and
// document-wide flags are not among them, so a caller that wants those must pass them itself.
constexpr uint32_t kStdWatchBits = kContentBits | KxOpChangeFlags::eContent3 | KxOpChangeFlags::eContent2;
// 48 is 16 | 32 and shares no bit with the 1, 2 and 12 that MapChangeFlags yields, so an owner can
// tell an overrides change from the rest.
constexpr uint32_t kOverridesChanged = 48;
constexpr uint32_t kHiddenBit = 0x1;
constexpr uint32_t kRequiredBit = 0x2;

// Hands the fraction of a selection operation to the kernel's progress.
class KernelProgress : public KxOpSelectionProgress {
public:
    // The kernel may be null here: SetItemSelected builds this object in either case, but then
    // passes a null progress pointer to the selection, so OnProgress is not reached without a
    // kernel.
    explicit KernelProgress(KxOpState* kernel) : m_kernel(kernel) {}
    // Without a kernel progress the answer is true, so the operation runs on as if nobody watched
    // it; otherwise SetFraction decides.
    bool OnProgress(double fraction) override {
        KxOpProgress* progress = m_kernel->GetProgress();
        return !progress || progress->SetFraction(fraction, 0);
    }

private:
    KxOpState* m_kernel;
};

// Items of the standard tree are the instance links themselves, passed as void*. The cast is valid
// just for those, not for items of another tree, and null stays null.
KxOaInstanceLink* LinkOf(void* item) {
    return static_cast<KxOaInstanceLink*>(item);
}

KxOpTreeIndexPath Extended(const KxOpTreeIndexPath& path, int32_t index) {
    KxOpTreeIndexPath longer(path);
    longer.PushBack(index);
    return longer;
}

// The first position of each child node in its group's list. Selections mostly list children in
// their order, so the position after the last one found is tried first; a group whose children
// come otherwise has its positions mapped once.
class ChildPositions {
public:
    // Returns the child's first position or -1. With children p, q, r: looking up p tries position
    // 0 and hits; looking up r next tries 1, finds q, builds the map and returns 2, so the
    // following guess is 3. A failed lookup leaves the guess where it was. Positions are
    // remembered, so the cache must not outlive a change to a group's child list.
    int32_t Find(KxOaGroup* group, const KxOaNode* child) {
        bool inserted = false;
        Entry* entry = m_groups.Insert(group, &inserted);
        const int32_t next = entry->last + 1;
        // The bound is tested before GetChild, as the guess runs one past the end once the last
        // child has been found.
        if (next < group->GetChildCount() && group->GetChild(next) == child && FirstAt(group, entry, next))
            return entry->last = next;
        if (!entry->positions) entry->positions = Map(group);
        const int32_t* position = entry->positions->Find(child);
        if (position) entry->last = *position;
        return position ? *position : -1;
    }

private:
    // A last of -1 makes the first guess position 0. The map pointer is borrowed from m_owned and
    // stays null until a guess fails or a node with several instances has to be checked.
    struct Entry {
        int32_t last = -1;
        KxOaPointerMap<int32_t>* positions = nullptr;
    };

    // Whether index is the child's first position: nothing before it holds the child again, as
    // is sure for a node that occurs once.
    bool FirstAt(KxOaGroup* group, Entry* entry, int32_t index) {
        // A single instance link proves a single occurrence, which spares the map. With children
        // p, q, p, asking for p, q, p again guesses position 2 for the last one; the map says 0,
        // so the guess is refused and Find returns 0.
        const KxOaInstanceLink* first = group->GetChild(index)->GetFirstLink();
        if (index == 0 || (first && !first->nextInstance)) return true;
        if (!entry->positions) entry->positions = Map(group);
        const int32_t* position = entry->positions->Find(group->GetChild(index));
        return position && *position == index;
    }
    KxOaPointerMap<int32_t>* Map(KxOaGroup* group) {
        m_owned.push_back(std::make_unique<KxOaPointerMap<int32_t>>());
        KxOaPointerMap<int32_t>* map = m_owned.back().get();
        map->Reserve(group->GetChildCount());
        bool inserted = false;
        for (int32_t i = 0; i < group->GetChildCount(); ++i) {
            if (!group->GetChild(i)) continue;
            int32_t* position = map->Insert(group->GetChild(i), &inserted);
            // Writing just on the first insertion keeps the lowest position of a node listed more
            // than once. Null children were skipped above but still use up a position.
            if (inserted) *position = i;
        }
        return map;
    }

    KxOaPointerMap<Entry> m_groups;
    // The maps sit behind unique_ptr so that growth of this vector does not move them; the
    // pointers in the entries stay valid for the life of the cache.
    std::vector<std::unique_ptr<KxOaPointerMap<int32_t>>> m_owned;
};

// The index path of the link in nodes' room; positions come from the cache when one is given,
// else by scanning the child list.
bool IndexPathOf(KxOpState* kernel, KxOaInstanceLink* link, KxOpTreeIndexPath* out, ChildPositions* cache,
                 KxOaPath* nodes) {
    // The output is emptied first and filled as the walk goes, so after a false return it may hold
    // part of a path and must not be used.
    out->Resize(0);
    if (!kernel || !link) return false;
    KxOaLinkGetNodePath(link, nodes, nullptr);
    const int32_t model = kernel->GetModelIndexOfPath(nodes);
    KxOaInstanceLink* modelRoot = model < 0 ? nullptr : kernel->GetModelRootLink(model);
    if (!modelRoot) return false;
    out->PushBack(model);
    // The model root's node is at depth - 1 in the node path. With depth 2 and nodes top, model,
    // g, n, the loop starts at i = 1 and adds the position of g in model, then of n in g, giving
    // model index, g, n. For the model root itself the loop does not run and the path is the model
    // index alone.
    const int32_t depth = KxOaLinkGetDepth(modelRoot);
    for (int32_t i = depth - 1; i >= 0 && i + 1 < nodes->GetLength(); ++i) {
        KxOaNode* upper = nodes->GetAt(i);
        if (!upper->IsGroup()) return false;
        auto* group = static_cast<KxOaGroup*>(upper);
        const int32_t position =
            cache ? cache->Find(group, nodes->GetAt(i + 1)) : group->Children().IndexOf(nodes->GetAt(i + 1));
        if (position < 0) return false;
        out->PushBack(position);
    }
    return true;
}

}  // namespace

KxOpSelectionTreeInterface::KxOpSelectionTreeInterface(KxOpState* kernel, uint32_t mask)
    : KxOpStateWatcher(kernel, mask) {}

KxOpSelectionTreeInterface::KxOpSelectionTreeInterface(KxOpStateWatcherDetached detached)
    : KxOpStateWatcher(detached) {}

// Gives back the reference that CreateFromPlugin acquired. A tree constructed directly has no
// plugin to release.
KxOpSelectionTreeInterface::~KxOpSelectionTreeInterface() {
    if (m_plugin) m_plugin->Release();
}

void* KxOpSelectionTreeInterface::GetItem(const KxOpTreeIndexPath&) {
    return nullptr;
}

// The base operations hand back the items they fetch through this call, and several of them, such
// as ReportSelected and FindByName, do so without testing for null. An override must therefore
// accept a null item.
void KxOpSelectionTreeInterface::ReleaseItem(const KxOpTreeIndexPath&, void*) {}

bool KxOpSelectionTreeInterface::GetItemRecord(const KxOpTreeIndexPath&, void*, KxOpFindSpec*) {
    return false;
}

bool KxOpSelectionTreeInterface::GetItemUserName(const KxOpTreeIndexPath&, void*) {
    return false;
}

void KxOpSelectionTreeInterface::GetItemColour(const KxOpTreeIndexPath&, void*, double* red, double* green,
                                               double* blue) {
    *red = *green = *blue = 0;
}

int32_t KxOpSelectionTreeInterface::GetIconIndex(const KxOpTreeIndexPath&, void*) {
    return 0;
}

int32_t KxOpSelectionTreeInterface::GetSelectedIconIndex(const KxOpTreeIndexPath& path, void* item) {
    return GetIconIndex(path, item);
}

bool KxOpSelectionTreeInterface::HasRoots() {
    return GetRootCount() != 0;
}

bool KxOpSelectionTreeInterface::HasChildren(const KxOpTreeIndexPath& path, void* item) {
    return GetChildCount(path, item) != 0;
}

// The parent is ignored and the whole path is resolved afresh. A tree that can step straight from
// parent to child overrides this, as the standard tree does.
void* KxOpSelectionTreeInterface::GetChild(const KxOpTreeIndexPath& path, void*) {
    return GetItem(path);
}

// A path of length 1 names a root, which has no parent to step from, so it goes to GetItem; other
// paths go through GetChild with the parent the caller holds.
void* KxOpSelectionTreeInterface::FetchItem(const KxOpTreeIndexPath& path, void* parent) {
    return path.GetLength() == 1 ? GetItem(path) : GetChild(path, parent);
}

// Walks the tree from the roots and lets ReportSelected descend. The item is released before the
// stop is honoured, so an early end by the callback leaks nothing.
void KxOpSelectionTreeInterface::ForEachSelectedItem(const KxOpSelection& selection,
                                                     KxOpTreeItemCallback callback, void* data) {
    KxOpTreeIndexPath path;
    const int32_t roots = GetRootCount();
    for (int32_t i = 0; i < roots; ++i) {
        path.Resize(0);
        path.PushBack(i);
        void* item = GetItem(path);
        const bool more = ReportSelected(&path, item, selection, callback, data);
        ReleaseItem(path, item);
        if (!more) return;
    }
}

// An item that holds nothing selected is skipped with its subtree. One whose links are all
// selected is reported with 0 and not entered. A partly selected item is entered, and if it has no
// children it is reported with 1 instead. For an item with links p and q and p selected, the walk
// enters it, reports a child standing for p with 0 and skips one standing for q. False means the
// callback asked to stop; a null item returns true so that its siblings are still visited.
bool KxOpSelectionTreeInterface::ReportSelected(KxOpTreeIndexPath* path, void* item,
                                                const KxOpSelection& selection, KxOpTreeItemCallback callback,
                                                void* data) {
    if (!item) return true;
    KxOpSelection links;
    GetItemSelection(*path, item, &links);
    if (!links.ContainsAny(selection)) return true;
    if (selection.IsSupersetOf(links)) return callback(0, *path, item, data) != 0;
    const int32_t children = GetChildCount(*path, item);
    if (children == 0) return callback(1, *path, item, data) != 0;
    for (int32_t c = 0; c < children; ++c) {
        path->PushBack(c);
        void* child = GetChild(*path, item);
        const bool more = ReportSelected(path, child, selection, callback, data);
        // The release needs the child's own path, so it comes before the last index is dropped.
        // The path is shared by the whole recursion and must be back at this item's before the
        // next child is pushed.
        ReleaseItem(*path, child);
        path->Resize(path->GetLength() - 1);
        if (!more) return false;
    }
    return true;
}

// Descends greedily: the first item on a level that contains the link is entered, and its siblings
// are not tried again. For a link under path 1, 0: root 0 fails and is popped, root 1 matches and
// the search restarts at its child 0, which matches too. When no deeper child matches, the last
// match is the answer. If the caller takes the item, it must release it.
bool KxOpSelectionTreeInterface::FindItemForLink(KxOaInstanceLink* link, KxOpTreeIndexPath* path,
                                                 void** item) {
    if (!link) return false;
    KxOpTreeIndexPath at;
    void* found = nullptr;
    int32_t count = GetRootCount();
    for (int32_t i = 0; i < count;) {
        at.PushBack(i);
        void* candidate = at.GetLength() == 1 ? GetChild(at, nullptr) : GetItem(at);
        KxOpSelection links;
        if (candidate) GetItemSelection(at, candidate, &links);
        if (candidate && links.Contains(link)) {
            // The path already ends in the new match, so the former match, its parent, is released
            // under the path without the last index.
            if (found) ReleaseItem(KxOpTreeIndexPath(at.Begin(), at.End() - 1), found);
            found = candidate;
            count = GetChildCount(at, candidate);
            i = 0;
            continue;
        }
        ReleaseItem(at, candidate);
        // Dropping the failed index leaves the path at the last match, which is what it must name
        // when the loop runs out of children.
        at.Resize(at.GetLength() - 1);
        ++i;
    }
    if (!found) return false;
    if (path) path->Assign(at);
    if (item)
        *item = found;
    else
        ReleaseItem(at, found);
    return true;
}

// An item may stand for many links, so the change is applied as one set operation with progress.
// Without a kernel it still happens, just unreported. BeginProgress and EndProgress must stay
// paired under the same kernel test.
void KxOpSelectionTreeInterface::SetItemSelected(const KxOpTreeIndexPath& path, void* item, bool remove,
                                                 KxOpSelection* selection) {
    if (!item || !selection) return;
    KxOpSelection links;
    GetItemSelection(path, item, &links);
    KxOpState* kernel = GetState();
    if (kernel) kernel->BeginProgress(false, nullptr, nullptr);
    KernelProgress progress(kernel);
    KxOpSelectionProgress* told = kernel ? &progress : nullptr;
    if (remove)
        selection->RemovePaths(links.GetPaths(), told);
    else
        selection->Union(links, told);
    if (kernel) kernel->EndProgress();
}

void KxOpSelectionTreeInterface::SelectOnly(const KxOpTreeIndexPath& path, void* item,
                                            KxOpSelection* selection) {
    if (!selection) return;
    // The selection is cleared before the item is looked at, so a null item leaves it empty.
    selection->Clear();
    SetItemSelected(path, item, false, selection);
}

bool KxOpSelectionTreeInterface::IsItemSelected(const KxOpTreeIndexPath& path, void* item,
                                                const KxOpSelection& selection) {
    if (!item) return false;
    KxOpSelection links;
    GetItemSelection(path, item, &links);
    return selection.IsSupersetOf(links);
}

// Asks the reverse of IsInsideSelection: here the item's links must contain something selected,
// there the selection must contain all of the item's links.
bool KxOpSelectionTreeInterface::HasSelectedDescendant(const KxOpTreeIndexPath& path, void* item,
                                                       const KxOpSelection& selection) {
    if (!item) return false;
    KxOpSelection links;
    GetItemSelection(path, item, &links);
    return links.ContainsAny(selection);
}

bool KxOpSelectionTreeInterface::IsInsideSelection(const KxOpTreeIndexPath& path, void* item,
                                                   const KxOpSelection& selection) {
    if (!item) return false;
    KxOpSelection links;
    GetItemSelection(path, item, &links);
    return selection.ContainsAll(links);
}

bool KxOpSelectionTreeInterface::ContainsLink(const KxOpTreeIndexPath& path, void* item,
                                              KxOaInstanceLink* link) {
    if (!item || !link) return false;
    KxOpSelection links;
    GetItemSelection(path, item, &links);
    return links.Contains(link);
}

// Returns the index of the one item with this name, -1 if there is none and -2 if the name is
// ambiguous. Among x, y, x, the name y gives 1 while x gives -2, decided at the second hit without
// looking further. The path is the parent's, empty for roots.
int32_t KxOpSelectionTreeInterface::FindByName(const KxOpTreeIndexPath& path, void* parent, int32_t count,
                                               const char16_t* name) {
    int32_t found = -1;
    KxUString text;
    for (int32_t i = 0; i < count; ++i) {
        const KxOpTreeIndexPath at = Extended(path, i);
        void* item = FetchItem(at, parent);
        // Cleared on each round so that an item whose GetItemName writes nothing is not compared
        // under its predecessor's name.
        text.Assign(nullptr);
        if (item) GetItemName(at, item, &text);
        const bool matches = item && KxUWcsEqual(text.GetData(), name);
        ReleaseItem(at, item);
        if (!matches) continue;
        if (found >= 0) return -2;
        found = i;
    }
    return found;
}

int32_t KxOpSelectionTreeInterface::FindRootByName(const char16_t* name) {
    return FindByName(KxOpTreeIndexPath(), nullptr, GetRootCount(), name);
}

int32_t KxOpSelectionTreeInterface::FindChildByName(const KxOpTreeIndexPath& path, void* item,
                                                    const char16_t* name) {
    if (!item) return -1;
    return FindByName(path, item, GetChildCount(path, item), name);
}

// A name path is of use only if it leads back to the same item, so each name is looked up again
// among its siblings and must give the index it came from. Two siblings of one name make the
// lookup return -2 and the whole call false; names then keeps the levels above the failure.
bool KxOpSelectionTreeInterface::GetNamePath(KxOpTreeNamePath* names, const KxOpTreeIndexPath& path) {
    names->clear();
    if (path.IsEmpty()) return false;
    KxOpTreeIndexPath at;
    void* parent = nullptr;
    KxUString text;
    bool resolved = true;
    for (int32_t i = 0; i < path.GetLength() && resolved; ++i) {
        // A copy of the parent's path from before the push, needed for the lookup among the
        // siblings and for releasing the parent.
        const KxOpTreeIndexPath above(at);
        at.PushBack(path.GetAt(i));
        void* item = FetchItem(at, parent);
        text.Assign(nullptr);
        if (item) GetItemName(at, item, &text);
        const int32_t found = !item    ? -1
                              : i == 0 ? FindRootByName(text.GetData())
                                       : FindChildByName(above, parent, text.GetData());
        resolved = found == path.GetAt(i);
        if (resolved) names->push_back(text.GetData() ? text.GetData() : u"");
        if (parent) ReleaseItem(above, parent);
        parent = item;
    }
    if (parent) ReleaseItem(at, parent);
    return resolved;
}

// Inverse of GetNamePath. A missing name (-1) and an ambiguous one (-2) both end it with false,
// leaving the levels resolved so far in path and item unwritten. An empty name list succeeds with
// an empty path and a null item. On success the caller must release the item it receives.
bool KxOpSelectionTreeInterface::ResolveNamePath(const KxOpTreeNamePath& names, KxOpTreeIndexPath* path,
                                                 void** item) {
    path->Resize(0);
    void* previous = nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        const KxOpTreeIndexPath above(*path);
        const int32_t index =
            i == 0 ? FindRootByName(names[i].c_str()) : FindChildByName(above, previous, names[i].c_str());
        if (index < 0) {
            if (previous) ReleaseItem(above, previous);
            return false;
        }
        path->PushBack(index);
        // The parent is released after the child has been fetched, because FetchItem may step from
        // it.
        void* next = FetchItem(*path, previous);
        if (previous) ReleaseItem(above, previous);
        previous = next;
    }
    if (item)
        *item = previous;
    else if (previous)
        ReleaseItem(*path, previous);
    return true;
}

int32_t KxOpSelectionTreeInterface::GetItemState(KxOpState* kernel, const KxOaInstanceLink* link) {
    if (!link) return eStateNormal;
    const KxOpNodeOverridesElement* overrides = kernel ? KxOpNodeOverridesElement::Find(kernel) : nullptr;
    const uint32_t bits = KxOpNodeOverridesElement::EffectiveBits(overrides, link);
    // Hidden is tested first, so a link with both bits set (0x3) is reported as hidden, not
    // required.
    if (bits & kHiddenBit) return eStateHidden;
    if (bits & kRequiredBit) return eStateRequired;
    return eStateNormal;
}

int32_t KxOpSelectionTreeInterface::GetKindIcon(const KxOaNode* node) {
    if (!node) return 0;
    // A partition can itself serve as a group, so it is tested before the collapse codes, which
    // would otherwise choose its icon.
    if (node->IsPartition()) return 1;
    if (node->IsGeometry()) return 8;
    if (!node->IsGroup()) return 0;
    const auto* group = static_cast<const KxOaGroup*>(node);
    switch (node->GetCollapseCode()) {
        case 1:
            // With collapse code 1, a group holding exactly one child that is geometry gets 7; no
            // child, a null child, several children or a child of another kind gives 6.
            return group->GetChildCount() == 1 && group->GetChild(0) && group->GetChild(0)->IsGeometry() ? 7
                                                                                                         : 6;
        case 2:
            return 2;
        case 3:
            return 3;
        case 4:
            return 5;
        default:
            return 4;
    }
}

int32_t KxOpSelectionTreeInterface::GetLinkIcon(KxOpState* kernel, const KxOaInstanceLink* link) {
    if (!link) return 0;
    return AddStateToIcon(GetItemState(kernel, link), GetKindIcon(link->node));
}

// Structure gives 1, selection 2 and content 12 (4 | 8), and they add up: a change with content
// and selection but no structure bit gives 12 | 2 = 14.
uint32_t KxOpSelectionTreeInterface::MapChangeFlags(uint32_t kernelFlags) {
    return (kernelFlags & kStructureBits ? 1u : 0u) | (kernelFlags & kContentBits ? 12u : 0u) |
           (kernelFlags & KxOpChangeFlags::eSelection ? 2u : 0u);
}

// A single lookup scans the child lists; the position cache pays off just for many links in a row,
// as in the standard ForEachSelectedItem.
bool KxOpSelectionTreeInterface::GetIndexPath(KxOpState* kernel, KxOaInstanceLink* link,
                                              KxOpTreeIndexPath* out) {
    KxOaPath nodes;
    return IndexPathOf(kernel, link, out, nullptr, &nodes);
}

// Inverse of GetIndexPath. The first index picks the model and the others pick children, so 0, 2,
// 1 means the second child of the third child of model 0's root. The walk collects nodes and looks
// up the link for the finished node path at the end. An index out of range, a null child or a step
// below a node that is not a group gives null.
KxOaInstanceLink* KxOpSelectionTreeInterface::ResolveIndexPath(KxOpState* kernel,
                                                               const KxOpTreeIndexPath& path) {
    if (!kernel || path.IsEmpty()) return nullptr;
    KxOaInstanceLink* root = kernel->GetModelRootLink(path.GetAt(0));
    if (!root) return nullptr;
    KxOaPath nodes;
    KxOaLinkGetNodePath(root, &nodes, nullptr);
    for (int32_t i = 1; i < path.GetLength(); ++i) {
        KxOaNode* last = nodes.GetLast();
        if (!last->IsGroup()) return nullptr;
        auto* group = static_cast<KxOaGroup*>(last);
        const int32_t index = path.GetAt(i);
        if (index < 0 || index >= group->GetChildCount() || !group->GetChild(index)) return nullptr;
        nodes.Append(group->GetChild(index));
    }
    return KxOaPathFindLink(nodes);
}

KxOpSelectionTreeInterface* KxOpSelectionTreeInterface::CreateFromPlugin(KxOpSelectionTreePlugin* plugin,
                                                                         KxOpState* kernel, int32_t flags) {
    if (!plugin) return nullptr;
    KxOpSelectionTreeInterface* tree = plugin->CreateTreeInterface(kernel, flags);
    if (!tree) return nullptr;
    tree->m_plugin = plugin;
    // The tree keeps its own reference on the plugin, which the destructor releases. It is taken
    // once a tree exists, so a failed creation leaves the plugin's count alone.
    plugin->Acquire();
    return tree;
}

KxOpStdSelectionTreeInterface::KxOpStdSelectionTreeInterface(KxOpState* kernel, uint32_t mask)
    : KxOpSelectionTreeInterface(kernel, mask | kStdWatchBits) {
    // Overrides changes arrive through NotifyElementClass, not through the flags of the mask, and
    // they matter because the overrides decide an item's icon and colour.
    AddElementClassWatch(KxOpNodeOverridesElement::GetClass());
}

void KxOpStdSelectionTreeInterface::Notify(uint32_t flags, int32_t) {
    // The extra argument repeats the structure and content mapping but leaves selection out: a
    // pure selection change reaches the owner as flags 2 with extra 0.
    const uint32_t extra = (flags & kStructureBits ? 1u : 0u) | (flags & kContentBits ? 12u : 0u);
    if (m_owner) m_owner->OnTreeChanged(MapChangeFlags(flags), this, extra);
}

void KxOpStdSelectionTreeInterface::NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags,
                                                       int32_t channel) {
    // Notifications for other element classes go on to the base class, so a watch added elsewhere
    // on this tree keeps working.
    if (elementClass != KxOpNodeOverridesElement::GetClass()) {
        KxOpSelectionTreeInterface::NotifyElementClass(elementClass, flags, channel);
        return;
    }
    if (m_owner) m_owner->OnTreeChanged(kOverridesChanged, this, kOverridesChanged);
}

int32_t KxOpStdSelectionTreeInterface::GetRootCount() {
    KxOpState* kernel = GetState();
    return kernel ? std::max(kernel->GetModelCount(), 0) : 0;
}

void* KxOpStdSelectionTreeInterface::GetItem(const KxOpTreeIndexPath& path) {
    return ResolveIndexPath(GetState(), path);
}

// Counts the group's child list rather than the sibling chain of links, so that indices agree with
// ResolveIndexPath, which steps through the same list.
int32_t KxOpStdSelectionTreeInterface::GetChildCount(const KxOpTreeIndexPath&, void* item) {
    const KxOaInstanceLink* link = LinkOf(item);
    if (!link || !link->node->IsGroup()) return 0;
    return static_cast<const KxOaGroup*>(link->node)->GetChildCount();
}

void KxOpStdSelectionTreeInterface::GetItemSelection(const KxOpTreeIndexPath&, void* item,
                                                     KxOpSelection* out) {
    out->Clear();
    out->AddPath(LinkOf(item));
}

// Tries the node's own user name, then, for a group with collapse code 1, a name its children
// agree on, then the class name.
void KxOpStdSelectionTreeInterface::GetItemName(const KxOpTreeIndexPath&, void* item, KxUString* out) {
    out->Assign(nullptr);
    const KxOaInstanceLink* link = LinkOf(item);
    if (!link) return;
    const KxOaNode* node = link->node;
    if (node->UserName().GetLength() > 0) {
        out->Assign(node->UserName().GetData());
        return;
    }
    if (node->IsGroup() && node->GetCollapseCode() == 1) {
        const auto* group = static_cast<const KxOaGroup*>(node);
        const char16_t* agreed = nullptr;
        // Starts false for a group without children. Children P, P give P, while P, Q fall through
        // to the class name. Unnamed children before the first named one are passed over; an
        // unnamed child after it ends the agreement. If none is named, agreed stays null and the
        // class name is used.
        bool agree = group->GetChildCount() > 0;
        for (int32_t i = 0; i < group->GetChildCount() && agree; ++i) {
            const KxOaNode* child = group->GetChild(i);
            const char16_t* name =
                child && child->UserName().GetLength() > 0 ? child->UserName().GetData() : nullptr;
            if (!agreed && !name) continue;
            agree = name && (!agreed || KxUWcsEqual(agreed, name));
            agreed = name;
        }
        if (agree && agreed) {
            out->Assign(agreed);
            return;
        }
    }
    node->GetClassUserName(out);
}

// Looks at the node's own name alone, without the fallbacks of GetItemName. The text stays in
// m_userName until the next call overwrites it.
bool KxOpStdSelectionTreeInterface::GetItemUserName(const KxOpTreeIndexPath&, void* item) {
    m_userName.Assign(nullptr);
    const KxOaInstanceLink* link = LinkOf(item);
    if (link) link->node->GetUserName(&m_userName);
    return m_userName.GetLength() > 0;
}

void KxOpStdSelectionTreeInterface::GetItemColour(const KxOpTreeIndexPath&, void* item, double* red,
                                                  double* green, double* blue) {
    *red = *green = *blue = 0;
    if (!item) return;
    const int32_t state = GetItemState(GetState(), LinkOf(item));
    // Required items are pure red (1, 0, 0), hidden ones mid grey; a normal or null item stays
    // black.
    if (state == eStateRequired) *red = 1;
    if (state == eStateHidden) *red = *green = *blue = 0.5;
}

int32_t KxOpStdSelectionTreeInterface::GetIconIndex(const KxOpTreeIndexPath&, void* item) {
    return GetLinkIcon(GetState(), LinkOf(item));
}

// Reads just the last index and steps from the parent's first child link: for path 0, 2 that is
// two siblings on. The parent must therefore be the item at the path without its last index. A
// sibling chain shorter than the index gives null.
void* KxOpStdSelectionTreeInterface::GetChild(const KxOpTreeIndexPath& path, void* parent) {
    KxOaInstanceLink* link = LinkOf(parent);
    if (!link || !link->node->IsGroup() || path.IsEmpty()) return nullptr;
    const int32_t index = path.GetAt(path.GetLength() - 1);
    if (index < 0 || index >= static_cast<const KxOaGroup*>(link->node)->GetChildCount()) return nullptr;
    KxOaInstanceLink* child = link->firstChild;
    for (int32_t i = 0; i < index && child; ++i) child = child->nextSibling;
    return child;
}

// Goes through the selection instead of the tree, so the cost follows the number of selected links
// and the callback sees them in selection order, always with 0. Links for which no index path can
// be built are skipped. The callback must not alter child lists, since the positions are cached
// for the whole loop.
void KxOpStdSelectionTreeInterface::ForEachSelectedItem(const KxOpSelection& selection,
                                                        KxOpTreeItemCallback callback, void* data) {
    KxOpState* kernel = GetState();
    if (!kernel || !kernel->GetScene()) return;
    ChildPositions positions;
    KxOpTreeIndexPath path;
    KxOaPath nodes;
    for (int32_t i = 0; i < selection.GetCount(); ++i) {
        KxOaInstanceLink* link = selection.GetPath(i);
        if (!IndexPathOf(kernel, link, &path, &positions, &nodes)) continue;
        if (callback(0, path, link, data) == 0) return;
    }
}

// The index path is computed from the link directly, so the level-by-level search of the base
// class is not needed, and the item handed out is the link itself.
bool KxOpStdSelectionTreeInterface::FindItemForLink(KxOaInstanceLink* link, KxOpTreeIndexPath* path,
                                                    void** item) {
    KxOpTreeIndexPath found;
    if (!GetIndexPath(GetState(), link, &found)) return false;
    if (path) path->Assign(found);
    if (item) *item = link;
    return true;
}

// One item is one link, so it is added or removed directly, without the temporary selection and
// the progress of the base version.
void KxOpStdSelectionTreeInterface::SetItemSelected(const KxOpTreeIndexPath&, void* item, bool remove,
                                                    KxOpSelection* selection) {
    if (!item || !selection) return;
    if (remove)
        selection->RemovePath(LinkOf(item));
    else
        selection->AddPath(LinkOf(item), false);
}

bool KxOpStdSelectionTreeInterface::IsItemSelected(const KxOpTreeIndexPath&, void* item,
                                                   const KxOpSelection& selection) {
    if (!item) return false;
    // The index answers for the very selection object given to BeginSelectionQueries, recognised
    // by address; other selections are asked directly.
    if (m_indexed == &selection) return m_members->Find(LinkOf(item)) != nullptr;
    return selection.IsSelected(LinkOf(item));
}

// Takes a snapshot for many IsItemSelected calls in a row. Links added or removed afterwards are
// not seen until the next call, so the selection must stay unchanged until EndSelectionQueries.
// The map's values are unused; being present is the answer.
void KxOpStdSelectionTreeInterface::BeginSelectionQueries(const KxOpSelection& selection) {
    m_members = std::make_unique<KxOaPointerMap<bool>>();
    m_members->Reserve(selection.GetCount());
    bool inserted = false;
    for (int32_t i = 0; i < selection.GetCount(); ++i)
        if (selection.GetPath(i)) m_members->Insert(selection.GetPath(i), &inserted);
    m_indexed = &selection;
}

void KxOpStdSelectionTreeInterface::EndSelectionQueries() {
    // The address must be forgotten along with the map: IsItemSelected dereferences m_members
    // whenever it matches.
    m_indexed = nullptr;
    m_members.reset();
}

bool KxOpStdSelectionTreeInterface::HasSelectedDescendant(const KxOpTreeIndexPath& path, void* item,
                                                          const KxOpSelection& selection) {
    if (!item) return false;
    // A link without children has no descendant but itself: one membership question, not a climb
    // from every selected link.
    if (!LinkOf(item)->firstChild) return IsItemSelected(path, item, selection);
    // The test includes the link itself, so a selected item counts as having a selected
    // descendant.
    for (int32_t i = 0; i < selection.GetCount(); ++i)
        if (selection.GetPath(i) && KxOaLinkIsAncestorOrSelf(LinkOf(item), selection.GetPath(i))) return true;
    return false;
}

bool KxOpStdSelectionTreeInterface::IsInsideSelection(const KxOpTreeIndexPath&, void* item,
                                                      const KxOpSelection& selection) {
    return item && selection.Contains(LinkOf(item));
}

// Asks the link hierarchy directly, where the base version would first build a selection for the
// item.
bool KxOpStdSelectionTreeInterface::ContainsLink(const KxOpTreeIndexPath&, void* item,
                                                 KxOaInstanceLink* link) {
    return item && link && KxOaLinkIsAncestorOrSelf(LinkOf(item), link);
}
