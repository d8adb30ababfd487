// Groups of saved items: child lists, their look-ups and the children's binary form.
#include "views/group_item.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/element_item_path.h"
#include "runtime/dict.h"
#include "runtime/string.h"
#include "storage/guid.h"
#include "storage/object_stream.h"
#include "storage/progress.h"
#include "storage/xml_stream.h"
#include "views/saved_item_index.h"

namespace {

// Room reserved before reading children, whatever count the data claims.
constexpr int32_t kChildReserve = 1024;
// Groups read inside groups (binary or archive) nest their readers on the stack; a document nests
// a few levels, so a deeper chain is damaged or hostile data.
constexpr int32_t kMaxReadDepth = 256;
// Binary and archive reads on one thread share this count, so nesting adds up across both; a
// separate count per thread keeps parallel reads from disturbing each other.
thread_local int32_t t_readDepth = 0;

// Null and empty names both give an empty view, so the maps keyed by it treat the two as the same
// name.
std::u16string_view NameOf(const KxOpSavedItem* item) {
    return item->GetName() ? std::u16string_view(item->GetName()) : std::u16string_view();
}

// Counts one level of nested reading for as long as it lives. The destructor takes the level back
// on early returns too, so a failed read leaves the count as it found it. Copying is barred
// because a copy would lower the count without having raised it.
class DepthScope {
public:
    DepthScope() { ++t_readDepth; }
    ~DepthScope() { --t_readDepth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

}  // namespace

// The child list starts empty here, so CloneChildrenOf, which only appends, ends with the same
// children in the same order.
KxOpGroupItem::KxOpGroupItem(const KxOpGroupItem& other) : KxOpSavedItem(other) {
    CloneChildrenOf(other);
}

// Deleting a child that is itself a group runs this destructor again, so the whole tree below goes
// with its root.
KxOpGroupItem::~KxOpGroupItem() {
    DeleteChildren();
}

// Adds to whatever children are already here; a caller that wants a replacement must empty the
// list first, as Assign does. Clone is virtual, so a child keeps its own kind, and a child group
// brings copies of its own subtree.
void KxOpGroupItem::CloneChildrenOf(const KxOpGroupItem& other) {
    m_children.Reserve(m_children.GetLength() + other.GetChildCount());
    for (int32_t i = 0; i < other.GetChildCount(); ++i) {
        KxOpSavedItem* child = other.GetChild(i)->Clone();
        child->m_parent = this;
        m_children.PushBack(child);
    }
}

void KxOpGroupItem::Assign(const KxOpGroupItem& other) {
    // Without this check an assignment to itself would delete the very children it is about to
    // clone.
    if (this == &other) return;
    DeleteChildren();
    AssignParts(other);
    CloneChildrenOf(other);
}

// The question passes down through nested groups, and an empty group answers false.
bool KxOpGroupItem::ContainsView() const {
    for (int32_t i = 0; i < m_children.GetLength(); ++i)
        if (m_children.GetAt(i)->ContainsView()) return true;
    return false;
}

// The group applies nothing to itself: the call goes to the direct children, and nested groups
// hand it further down in the same way.
void KxOpGroupItem::ApplyTransform(const KxLTransform3f& transform) {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) m_children.GetAt(i)->ApplyTransform(transform);
}

void KxOpGroupItem::OnModelAction(KxOpModelAction& action) {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) m_children.GetAt(i)->OnModelAction(action);
}

int32_t KxOpGroupItem::IndexOfChild(const KxOpSavedItem* item) const {
    return m_children.IndexOf(const_cast<KxOpSavedItem*>(item));
}

// An empty name is turned into null before comparing, so a search for either asks for the same
// thing. With several children of one name the first position wins.
int32_t KxOpGroupItem::IndexOfChildByName(const char16_t* name) const {
    for (int32_t i = 0; i < m_children.GetLength(); ++i)
        if (KxUWcsEqual(m_children.GetAt(i)->GetName(), name && *name ? name : nullptr)) return i;
    return -1;
}

int32_t KxOpGroupItem::IndexOfChildByGuid(const KxUGuid& guid) const {
    for (int32_t i = 0; i < m_children.GetLength(); ++i)
        if (m_children.GetAt(i)->GetGuid().Equals(guid)) return i;
    return -1;
}

void KxOpGroupItem::AppendChild(KxOpSavedItem* item) {
    InsertChild(m_children.GetLength(), item);
}

// A refused item is left untouched and still belongs to the caller, who can tell from the item's
// parent whether it was taken. Setting the parent here is what keeps the item from being put into
// a second group.
void KxOpGroupItem::InsertChild(int32_t index, KxOpSavedItem* item) {
    if (!item || item->m_parent) return;
    item->m_parent = this;
    m_children.InsertAt(index, item);
}

KxOpSavedItem* KxOpGroupItem::RemoveChildAt(int32_t index) {
    // The pointer must be fetched before the erase, which drops the slot but leaves the object
    // alive for the caller.
    KxOpSavedItem* child = m_children.GetAt(index);
    m_children.EraseAt(index);
    child->m_parent = nullptr;
    return child;
}

void KxOpGroupItem::DeleteChildren() {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        m_children.GetAt(i)->m_parent = nullptr;
        delete m_children.GetAt(i);
    }
    // The objects are already gone at this point; this only empties the list of pointers to them.
    m_children.Resize(0);
}

// Each stack entry holds a group and the position of its next child. With children A and C, where
// A holds B, the visit order is A, B, C. The visitor must not delete the item it is given when it
// answers true, because the item is asked afterwards whether it is a group.
KxOpSavedItem* KxOpGroupItem::VisitDescendants(Visitor visit, void* data) const {
    // An explicit stack: deep trees must not run out of the thread's stack.
    struct Level {
        const KxOpGroupItem* group;
        int32_t next;
    };
    std::vector<Level> stack{{this, 0}};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.group->GetChildCount()) {
            stack.pop_back();
            continue;
        }
        // The position moves on before the visit and before the push below, since push_back may
        // move the stack's storage and leave the level reference dangling.
        KxOpSavedItem* child = level.group->GetChild(level.next++);
        if (!visit(child, data)) return child;
        if (child->IsGroup()) stack.push_back({static_cast<const KxOpGroupItem*>(child), 0});
    }
    return nullptr;
}

// The visitor answers false on a match, which stops the walk and makes the matching item the
// result. The other searches here work the same way. The lambdas capture nothing because Visitor
// is a plain function pointer, so the wanted value travels through data.
KxOpSavedItem* KxOpGroupItem::FindByName(const char16_t* name) const {
    const char16_t* wanted = name && *name ? name : nullptr;
    return VisitDescendants(
        [](KxOpSavedItem* item, void* data) {
            return !KxUWcsEqual(item->GetName(), static_cast<const char16_t*>(data));
        },
        const_cast<char16_t*>(wanted));
}

// Climbs from the item through its parents instead of searching the children, so the cost depends
// on the depth and not on the size of the tree. A null item gives false.
bool KxOpGroupItem::Contains(const KxOpSavedItem* item) const {
    for (; item; item = item->GetParent())
        if (item == this) return true;
    return false;
}

// Gathers the names of the direct children in a temporary dictionary and leaves the choice to
// MakeUniqueWString. Names deeper in the tree do not count, and a child without a name is entered
// as the empty string.
bool KxOpGroupItem::UniqueChildName(KxUString* out, const char16_t* base, const char16_t* suffix) const {
    KxUDict names;
    KxUDict::NewWStringDict(&names);
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        const char16_t* name = m_children.GetAt(i)->GetName();
        names.AddWString(name ? name : u"", nullptr);
    }
    const bool taken = KxUDict::MakeUniqueWString(names, out, base ? base : u"", suffix);
    KxUDict::DestroyWStringDictFreeingKeys(&names);
    return taken;
}

void KxOpGroupItem::WriteChildrenBinary(KxUWriteStream& stream) const {
    stream.WriteInt32Value(m_children.GetLength());
    for (int32_t i = 0; i < m_children.GetLength(); ++i) WriteItem(stream, m_children.GetAt(i));
}

void KxOpGroupItem::ReadChildrenBinary(KxUReadStream& stream, void* context) {
    DeleteChildren();
    const DepthScope depth;
    // The scope above has already counted this call, so 256 nested reads pass and the 257th fails.
    // The old children are gone by then, which leaves the group empty.
    if (t_readDepth > kMaxReadDepth) {
        stream.SetError(16);
        return;
    }
    const int32_t count = stream.ReadCount();
    // The claimed count sets the reserve only up to 1024, so a count of 2000000 in damaged data
    // does not take that much room ahead. Larger real lists grow as children arrive.
    m_children.Reserve(count < kChildReserve ? count : kChildReserve);
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        KxOpSavedItem* child = ReadItem(stream, context);
        if (!child) break;
        m_children.PushBack(child);
    }
    // Runs after a broken-off read as well, so the children that are kept have their parent set
    // just as after a full read.
    for (int32_t i = 0; i < m_children.GetLength(); ++i) m_children.GetAt(i)->m_parent = this;
}

void KxOpFolderItem::WriteBinary(KxUWriteStream& stream) const {
    KxOpSavedItem::WriteBinary(stream);
    WriteChildrenBinary(stream);
}

// Must read in the order WriteBinary writes, base form first, or the child count would be taken
// from the wrong place in the stream.
void KxOpFolderItem::ReadBinary(KxUReadStream& stream, void* context) {
    KxOpSavedItem::ReadBinary(stream, context);
    ReadChildrenBinary(stream, context);
}

// Items that are null or already have a parent are passed over by InsertChild, so fewer may join
// than the list holds; the items that join keep their order.
void KxOpGroupItem::AppendChildren(const KxUPtrVector<KxOpSavedItem>& items) {
    for (int32_t i = 0; i < items.GetLength(); ++i) AppendChild(items.GetAt(i));
}

void KxOpGroupItem::SetChild(int32_t index, KxOpSavedItem* item) {
    // Also covers putting a child back into its own slot: it has a parent, so the call ends here
    // before the old child, the same object, is deleted.
    if (!item || item->m_parent) return;
    KxOpSavedItem* old = m_children.GetAt(index);
    old->m_parent = nullptr;
    delete old;
    item->m_parent = this;
    m_children[index] = item;
}

// Does nothing when old is not a direct child, in which case item stays with the caller.
void KxOpGroupItem::ReplaceChild(KxOpSavedItem* old, KxOpSavedItem* item) {
    const int32_t index = IndexOfChild(old);
    if (index >= 0) SetChild(index, item);
}

void KxOpGroupItem::TakeChildrenFrom(KxOpGroupItem& other) {
    // Moving a group's children to itself would append each of them again and then empty the list,
    // losing them all.
    if (&other == this) return;
    m_children.Reserve(m_children.GetLength() + other.GetChildCount());
    for (int32_t i = 0; i < other.GetChildCount(); ++i) {
        KxOpSavedItem* child = other.GetChild(i);
        child->m_parent = this;
        m_children.PushBack(child);
    }
    // Only the pointers are dropped: the objects belong to this group now, so DeleteChildren would
    // be wrong here.
    other.m_children.Resize(0);
}

// The present children are deleted before the cloning starts, so the items passed in must not be
// among them or below them. The originals stay with their owner.
void KxOpGroupItem::AssignChildren(const KxUPtrVector<KxOpSavedItem>& items) {
    DeleteChildren();
    m_children.Reserve(items.GetLength());
    for (int32_t i = 0; i < items.GetLength(); ++i) {
        KxOpSavedItem* child = items.GetAt(i)->Clone();
        child->m_parent = this;
        m_children.PushBack(child);
    }
}

// Goes through the virtual Clone to keep the real kind and its own fields. The whole subtree is
// copied first and then thrown away, so the cost grows with the tree.
KxOpGroupItem* KxOpGroupItem::CloneWithoutChildren() const {
    auto* copy = static_cast<KxOpGroupItem*>(Clone());
    copy->DeleteChildren();
    return copy;
}

// The address of the parameter can be handed over because the walk finishes before this method
// returns.
KxOpSavedItem* KxOpGroupItem::FindByType(int32_t typeId) const {
    return VisitDescendants(
        [](KxOpSavedItem* item, void* data) { return item->GetTypeId() != *static_cast<int32_t*>(data); },
        &typeId);
}

KxOpSavedItem* KxOpGroupItem::FindByTypeAndName(int32_t typeId, const char16_t* name) const {
    struct Wanted {
        int32_t typeId;
        const char16_t* name;
    } wanted{typeId, name && *name ? name : nullptr};
    return VisitDescendants(
        [](KxOpSavedItem* item, void* data) {
            const auto* w = static_cast<const Wanted*>(data);
            return item->GetTypeId() != w->typeId || !KxUWcsEqual(item->GetName(), w->name);
        },
        &wanted);
}

// The visitor never answers false, so the walk covers the whole tree; the group itself is not
// counted.
int32_t KxOpGroupItem::CountDescendants() const {
    int32_t count = 0;
    VisitDescendants(
        [](KxOpSavedItem*, void* data) {
            ++*static_cast<int32_t*>(data);
            return true;
        },
        &count);
    return count;
}

// The plain form looks at direct children only, the recursive one at everything below. Each
// comparison adds 0 or 1.
int32_t KxOpGroupItem::CountOfType(int32_t typeId, bool recursive) const {
    if (!recursive) {
        int32_t count = 0;
        for (int32_t i = 0; i < m_children.GetLength(); ++i)
            count += m_children.GetAt(i)->GetTypeId() == typeId;
        return count;
    }
    struct Counting {
        int32_t typeId;
        int32_t count;
    } counting{typeId, 0};
    VisitDescendants(
        [](KxOpSavedItem* item, void* data) {
            auto* c = static_cast<Counting*>(data);
            c->count += item->GetTypeId() == c->typeId;
            return true;
        },
        &counting);
    return counting.count;
}

void KxOpGroupItem::ForwardModelEvent(const KxUPtrVector<KxOpSavedItem>& items, KxOpModelAction& action) {
    for (int32_t i = 0; i < items.GetLength(); ++i) items.GetAt(i)->OnModelAction(action);
}

// Follows one position per level: {1, 0} is the first child of the second child. An empty path
// gives the group itself.
KxOpSavedItem* KxOpGroupItem::GetItemAtPath(const KxUIntVector& indexPath) const {
    const KxOpSavedItem* item = this;
    for (int32_t i = 0; i < indexPath.GetLength(); ++i) {
        if (!item->IsGroup()) return nullptr;
        const auto* group = static_cast<const KxOpGroupItem*>(item);
        const int32_t position = indexPath[i];
        if (position < 0 || position >= group->GetChildCount()) return nullptr;
        item = group->GetChild(position);
    }
    return const_cast<KxOpSavedItem*>(item);
}

// For the text "a", line feed, "b" the child a is looked up first and then b within it. Where
// siblings share a name only the first is followed, with no return to try the next one.
KxOpSavedItem* KxOpGroupItem::FindByPathText(const char16_t* text) const {
    const KxOpSavedItem* item = this;
    const char16_t* rest = text ? text : u"";
    KxUString component;
    while (*rest) {
        const char16_t* end = rest;
        while (*end && *end != u'\n') ++end;
        if (!item->IsGroup()) return nullptr;
        component.AssignN(rest, int32_t(end - rest));
        const auto* group = static_cast<const KxOpGroupItem*>(item);
        const int32_t index = group->IndexOfChildByName(component.GetData());
        if (index < 0) return nullptr;
        item = group->GetChild(index);
        // Steps over the line feed, or stays on the terminator so that the loop ends. One line
        // feed after the last component therefore changes nothing.
        rest = *end ? end + 1 : end;
    }
    return const_cast<KxOpSavedItem*>(item);
}

bool KxOpGroupItem::AllHaveGuids(bool recursive) const {
    if (!recursive) {
        for (int32_t i = 0; i < m_children.GetLength(); ++i)
            if (!m_children.GetAt(i)->HasGuid()) return false;
        return true;
    }
    // The walk stops at the first item without a GUID, so a null result means that none lacks one.
    // An empty group gives true in both forms.
    return !VisitDescendants([](KxOpSavedItem* item, void*) { return item->HasGuid(); }, nullptr);
}

// The same seed, names and order give the same input to the hasher, so the result does not depend
// on chance as NewGuid would. The order of children with equal names matters, because their
// occurrence number is hashed too.
void KxOpGroupItem::AssignDerivedGuids(const KxUGuid& seed, bool recursive) {
    std::unordered_map<std::u16string_view, int32_t> occurrences;
    KxUGuidNameHasher hasher = KxUGuidNameHasher::Create();
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        KxOpSavedItem* child = m_children.GetAt(i);
        if (child->HasGuid()) continue;
        const char16_t* name = child->GetName() ? child->GetName() : u"";
        // For children A, B, A without GUIDs the numbers are 0, 0 and 1, which keeps the two A's
        // apart. Children that have a GUID were skipped above and use up no number.
        const int32_t occurrence = occurrences[NameOf(child)]++;
        KxUGuid guid;
        if (hasher.Begin(seed)) {
            hasher.AddWideString(name);
            hasher.AddInt32(occurrence);
            hasher.Finish(&guid);
        }
        child->SetGuid(guid);
    }
    hasher.Delete();
    if (!recursive) return;
    // A second pass, because each child group passes its own GUID on as the seed and must have
    // received it first. Groups that already had one are entered as well.
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        KxOpSavedItem* child = m_children.GetAt(i);
        if (child->IsGroup()) static_cast<KxOpGroupItem*>(child)->AssignDerivedGuids(child->GetGuid(), true);
    }
}

void KxOpGroupItem::AdjustIndexPath(const KxUIntVector& changedPath, KxUIntVector* path, bool inserted) {
    const int32_t depth = changedPath.GetLength();
    // A path shorter than the changed one names an item above the change or in a different branch,
    // and its positions do not move.
    if (depth == 0 || path->GetLength() < depth) return;
    for (int32_t i = 0; i + 1 < depth; ++i)
        if ((*path)[i] != changedPath[i]) return;
    // Only the position at the level of the change can shift. After an insertion at {0, 2}, the
    // path {0, 4, 1} becomes {0, 5, 1}, while {0, 1} and {1, 4} stay as they are.
    int32_t& position = (*path)[depth - 1];
    if (position < changedPath[depth - 1]) return;
    position += inserted ? 1 : -1;
}

// The sort is stable, so names that differ only in case keep their order. Items b, A and a folder
// Z end up as Z, A, b. Index paths taken before the sort may name other items afterwards.
void KxOpGroupItem::SortChildren(bool recursive) {
    std::stable_sort(m_children.Begin(), m_children.End(),
                     [](const KxOpSavedItem* a, const KxOpSavedItem* b) {
                         // Only the plain folder type counts as a folder here; other kinds of
                         // group are sorted by name among the remaining items.
                         const bool folderA = a->GetTypeId() == eTypeFolder;
                         const bool folderB = b->GetTypeId() == eTypeFolder;
                         if (folderA != folderB) return folderA;
                         return KxUWcsCompareNoCase(a->GetName(), b->GetName()) < 0;
                     });
    if (!recursive) return;
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        KxOpSavedItem* child = m_children.GetAt(i);
        if (child->IsGroup()) static_cast<KxOpGroupItem*>(child)->SortChildren(true);
    }
}

void KxOpGroupItem::OnItemPathRenamed(const KxOpElementItemPath& oldPath,
                                      const KxOpElementItemPath& newPath) {
    for (int32_t i = 0; i < m_children.GetLength(); ++i)
        m_children.GetAt(i)->OnItemPathRenamed(oldPath, newPath);
}

void KxOpGroupItem::OnItemNotify(void* a, void* b) {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) m_children.GetAt(i)->OnItemNotify(a, b);
}

void KxOpGroupItem::MergeFrom(KxOpSavedItem& other) {
    KxOpSavedItem::MergeFrom(other);
    // Merging with itself must stop here, since the swap below would empty the list that is being
    // merged into.
    if (!other.IsGroup() || &other == this) return;
    auto& source = static_cast<KxOpGroupItem&>(other);
    // Children without a GUID by name (the first of a name), those with one by GUID.
    // Keys view the children's own names, which stay put while the merge runs.
    std::unordered_map<std::u16string_view, KxOpSavedItem*> byName;
    byName.reserve(size_t(m_children.GetLength()));
    KxOpSavedItemIndex byGuid;
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        KxOpSavedItem* child = m_children.GetAt(i);
        if (child->HasGuid())
            byGuid.Add(child, 0);
        else
            byName.emplace(NameOf(child), child);
    }
    KxUPtrVector<KxOpSavedItem> incoming;
    // Takes the whole list at once, so other is empty from here on and this method must place or
    // delete each incoming child.
    incoming.Swap(source.m_children);
    for (int32_t i = 0; i < incoming.GetLength(); ++i) {
        KxOpSavedItem* child = incoming.GetAt(i);
        // AppendChild refuses an item that has a parent, so the old one has to be cleared first.
        child->m_parent = nullptr;
        KxOpSavedItem* target = nullptr;
        if (child->HasGuid()) {
            target = byGuid.Find(child->GetGuid());
        } else {
            const auto found = byName.find(NameOf(child));
            if (found != byName.end()) target = found->second;
        }
        // Kinds never merge into one another: such a pair stays side by side.
        if (target && target->GetTypeId() == child->GetTypeId()) {
            target->MergeFrom(*child);
            delete child;
        } else {
            // Appended children are not entered in the two look-ups, so later incoming ones are
            // matched only against the children that were here at the start.
            AppendChild(child);
        }
    }
}

// Works in two passes over direct children: first GUIDs are checked against other's whole tree,
// then names against other's direct children. Child groups are handled by the nested Reconcile
// calls. Only items on this side are given new GUIDs or names.
bool KxOpGroupItem::Reconcile(KxOpSavedItem& other, const KxOpSavedItemIndex& otherIndex,
                              KxOpMergeListener* listener) {
    if (!other.IsGroup()) return false;
    const auto& peer = static_cast<const KxOpGroupItem&>(other);
    KxUDict names;
    KxUDict::NewWStringDict(&names);
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        KxOpSavedItem* child = m_children.GetAt(i);
        if (!child->HasGuid()) {
            const char16_t* name = child->GetName() ? child->GetName() : u"";
            void* present = nullptr;
            // Only children without a GUID enter the dictionary, and the first of a name stands
            // for that name in the second pass.
            if (!names.FindWString(name, &present)) names.AddWString(name, child);
            continue;
        }
        KxOpSavedItem* found = otherIndex.Find(child->GetGuid());
        if (!found) continue;
        // The GUID may stay only if other holds it directly in the matching group, on the same
        // kind, and the two can be reconciled. The tests run in this order so that Reconcile is
        // called for a fitting pair only.
        if (found->GetParent() == &peer && found->GetTypeId() == child->GetTypeId() &&
            child->Reconcile(*found, otherIndex, listener))
            continue;
        // Copied before SetGuid, as the listener is told both the old and the new value.
        const KxUGuid old = child->GetGuid();
        child->SetGuid(KxUGuid::NewGuid());
        if (listener) KxOpElementTable::NotifyItemIdChanged(listener, old, child->GetGuid());
    }
    // The listener's data is read as a text here, so whoever sets it must supply a wide string or
    // null.
    const char16_t* suffix = listener ? static_cast<const char16_t*>(listener->data) : nullptr;
    for (int32_t i = 0; i < peer.GetChildCount(); ++i) {
        KxOpSavedItem* theirs = peer.GetChild(i);
        void* value = nullptr;
        if (!names.FindWString(theirs->GetName() ? theirs->GetName() : u"", &value)) continue;
        auto* mine = static_cast<KxOpSavedItem*>(value);
        if (mine->GetTypeId() == theirs->GetTypeId() && mine->Reconcile(*theirs, otherIndex, listener))
            continue;
        KxUString renamed;
        KxUDict::MakeUniqueWString(names, &renamed, mine->GetName() ? mine->GetName() : u"", suffix);
        KxOpElementItemPath oldPath;
        if (listener) oldPath.kind.Assign(listener->className);
        // The path has to be taken before SetName, because afterwards it would already contain the
        // new name.
        GetPathText(mine, &oldPath.path);
        mine->SetName(renamed.GetData());
        // Entering the new name keeps later renames in this pass from choosing it again.
        names.AddWString(renamed.GetData(), mine);
        if (listener) KxOpElementTable::NotifyItemRenamed(listener, oldPath, renamed.GetData());
    }
    KxUDict::DestroyWStringDictFreeingKeys(&names);
    return true;
}

void KxOpGroupItem::SerialiseContent(KxUXMLStream& archive) {
    KxOpSavedItem::SerialiseContent(archive);
    const int32_t mode = archive.IsWriting();
    if (mode == 1) {
        // Nested groups have a parent and report nothing, so the progress counts the root's direct
        // children only: with four, the second one written reports 0.5.
        KxUProgress* progress = m_parent ? nullptr : archive.GetProgress();
        const int32_t count = m_children.GetLength();
        for (int32_t i = 0; i < count; ++i) {
            KxOpSavedItem* child = m_children.GetAt(i);
            // A child that is not persistent is skipped before the progress update, so it still
            // counts in the total but reports no step of its own.
            if (!child->IsPersistent()) continue;
            child->WriteElement(archive);
            if (progress && !progress->Update(double(i + 1) / double(count))) break;
        }
    } else if (mode == 0) {
        // Unlike the binary form, this read does not delete the children already present; those it
        // reads are added after them.
        const DepthScope depth;
        if (t_readDepth > kMaxReadDepth) {
            archive.SetError(16, u"Saved items nested too deep");
            return;
        }
        KxUString name;
        while (archive.NextChildElement(&name)) {
            if (KxOpSavedItem* child = CreateByTypeId(GetTypeIdByName(name.GetData()))) {
                child->Serialise(archive);
                AppendChild(child);
            }
            // Closes the element whether or not a child was made from it, so the next one is found
            // after an unknown name too.
            archive.EndElement(name.GetData());
        }
    }
}

// Goes down into a group that has children, otherwise on to the next sibling, climbing as far as
// needed. From a start holding A and C, where A holds B, the calls give A, B, C and then null.
// Positions are plain indexes, so the child lists being walked must not change between calls.
KxOpSavedItem* KxOpSavedItemWalker::Next() {
    if (m_current && m_current->IsGroup()) {
        auto* group = static_cast<KxOpGroupItem*>(m_current);
        if (group->GetChildCount() > 0) {
            m_groups.push_back(group);
            m_positions.push_back(0);
            return m_current = group->GetChild(0);
        }
    }
    while (!m_groups.empty()) {
        // The last position is that of the child just finished, so it is raised before use. Once
        // the start group itself is popped the stack is empty and the walk ends, without touching
        // the start item's own siblings.
        const int32_t next = ++m_positions.back();
        if (next < m_groups.back()->GetChildCount()) return m_current = m_groups.back()->GetChild(next);
        m_groups.pop_back();
        m_positions.pop_back();
    }
    return m_current = nullptr;
}
