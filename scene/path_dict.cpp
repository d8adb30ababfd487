/*
 * Keeps a set of node paths below one root node as a tree in which paths share their common
 * beginnings, and saves and loads that tree. Each entry holds a node; a path of the set runs from
 * the root entry to a leaf, and a leaf stands for its node's whole subtree. Insert adds paths, and
 * the iterator hands them out again for merging, box computation and writing. WriteIndexed numbers
 * the entries and ReadIndexed fills the matching table, so they come before the calls that write
 * or read path numbers. Freeing a dictionary's entries must also drop them from both tables.
 */
#include "scene/path_dict.h"

#include <algorithm>
#include <new>

#include "math/box.h"
#include "runtime/memory.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/node_contains.h"
#include "scene/node_tally.h"
#include "scene/object_io.h"
#include "scene/path_fit.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

namespace {

// Caps the room reserved on the word of a count in the stream: a count of 1000000 reserves 500,
// and the list grows further as children really arrive.
constexpr int32_t kPathDictReadReserve = 500;

// An entry is known by its address, so its key must be erased when it is freed; a later entry
// could be allocated at the same address and inherit the number.
uintptr_t PathDictKey(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Pre-order over a subtree with an explicit stack; visit sees each entry before its children.
template <typename Entry, typename Visit>
void PathDictWalk(Entry* top, Visit visit) {
    // The top must not be null, since the loop visits whatever it pops. Children are read after
    // visit returns, so visit must not free the entry it is given.
    KxUVoidPtrVector pending;
    pending.PushBack(const_cast<KxOaPathDictNode*>(top));
    while (!pending.IsEmpty()) {
        Entry* entry = static_cast<Entry*>(pending.GetAt(pending.GetLength() - 1));
        pending.Resize(pending.GetLength() - 1);
        visit(entry);
        // Pushed last to first, so that the first child is popped next and siblings are visited in
        // list order.
        for (int32_t i = entry->GetChildCount() - 1; i >= 0; --i) pending.PushBack(entry->GetChild(i));
    }
}

void* PathDictParentOf(void* entry) {
    return static_cast<KxOaPathDictNode*>(entry)->parent;
}

// The entries of a subtree, children after their parents.
void PathDictCollect(KxOaPathDictNode* top, KxUPtrVector<KxOaPathDictNode>* out) {
    out->Resize(0);
    PathDictWalk(top, [out](KxOaPathDictNode* entry) { out->PushBack(entry); });
}

}  // namespace

void* KxOaPathDictNode::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 1, 0);
    // The allocator reports failure with null, while a throwing operator new must not return null:
    // the constructor would run on it.
    if (!block) throw std::bad_alloc();
    return block;
}

void KxOaPathDictNode::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 1);
}

// The child must not be in another entry's list: that list would keep pointing at it, while its
// parent pointer names only this entry.
void KxOaPathDictNode::AddChild(KxOaPathDictNode* child) {
    child->parent = this;
    children.PushBack(child);
}

// Fills the gap with the last child instead of shifting the rest, so sibling order is not kept:
// removing index 1 from a, b, c, d leaves a, d, c. The removed child is neither freed nor told;
// that is left to the caller.
void KxOaPathDictNode::RemoveChildAt(int32_t index) {
    const int32_t last = children.GetLength() - 1;
    children[index] = children.GetAt(last);
    children.Resize(last);
}

int32_t KxOaPathDictNode::IndexOfChild(const KxOaPathDictNode* child) const {
    return children.IndexOf(const_cast<KxOaPathDictNode*>(child));
}

// Gives the first match, or -1. Insert asks here before adding, so it puts no second entry for the
// same node under one parent.
int32_t KxOaPathDictNode::IndexOfChildNode(const KxOaNode* child) const {
    for (int32_t i = 0; i < children.GetLength(); ++i)
        if (children.GetAt(i)->node == child) return i;
    return -1;
}

// Searches in pre-order, so a match higher on a branch wins over one below it; null when the node
// has no entry.
KxOaPathDictNode* KxOaPathDictNode::FindByNode(const KxOaNode* target) {
    KxOaPathDictNode* found = nullptr;
    KxUPtrVector<KxOaPathDictNode> pending;
    pending.PushBack(this);
    while (!pending.IsEmpty() && !found) {
        KxOaPathDictNode* entry = pending.GetAt(pending.GetLength() - 1);
        pending.Resize(pending.GetLength() - 1);
        if (entry->node == target) found = entry;
        for (int32_t i = entry->GetChildCount() - 1; i >= 0; --i) pending.PushBack(entry->GetChild(i));
    }
    return found;
}

namespace {

// Whether the entry folds without looking below its children: its node is a group with as many
// children as the entry has child entries, and all of those are leaves.
bool PathDictCanFold(const KxOaPathDictNode* entry) {
    if (entry->IsLeaf() || !entry->node || !entry->node->IsGroup()) return false;
    // With fewer entries than the group has children a fold would widen the set: two leaves under
    // a group of three must stay, since a leaf for the group would take in the third child too.
    if (static_cast<KxOaGroup*>(entry->node)->GetChildCount() != entry->GetChildCount()) return false;
    for (int32_t i = 0; i < entry->GetChildCount(); ++i)
        if (!entry->GetChild(i)->IsLeaf()) return false;
    return true;
}

}  // namespace

// Works on the tree alone and knows nothing of a dictionary's numbers, which is why a dictionary
// folds its own entries through FoldEntry. The answer is whether this entry is a leaf afterwards,
// so it also holds for one that was a leaf before.
bool KxOaPathDictNode::Collapse(bool recursive) {
    if (!recursive) {
        if (PathDictCanFold(this)) FreeChildren();
        return IsLeaf();
    }
    // Children come after their parents in the collected order, so folding from its end sees every
    // entry after the entries below it.
    KxUPtrVector<KxOaPathDictNode> order;
    PathDictCollect(this, &order);
    // A fold frees entries that stand later in the order and have been passed already, so the
    // pointers left dangling there are not used again.
    for (int32_t i = order.GetLength() - 1; i >= 0; --i)
        if (PathDictCanFold(order.GetAt(i))) order.GetAt(i)->FreeChildren();
    return IsLeaf();
}

// With deep set, a leaf also answers for the nodes below its own node. An inner entry answers for
// its own node alone, as its children say which parts below it are in the set.
bool KxOaPathDictNode::ContainsNode(KxOaNode* target, bool deep) const {
    bool found = false;
    PathDictWalk(this, [&](const KxOaPathDictNode* entry) {
        // The walk cannot be stopped from here, so the entries after a match are just passed over.
        if (found) return;
        if (entry->node == target) {
            found = true;
        } else if (deep && entry->IsLeaf() && KxOaNodeContainsNode(entry->node, target)) {
            found = true;
        }
    });
    return found;
}

// Copies the entries but not the nodes, and keeps the order of children. The copy belongs to the
// caller.
KxOaPathDictNode* KxOaPathDictNode::Clone() const {
    auto* top = new KxOaPathDictNode(node);
    // Pairs of (source, copy) still to be filled with their children.
    KxUVoidPtrVector pending;
    pending.PushBack(const_cast<KxOaPathDictNode*>(this));
    pending.PushBack(top);
    while (!pending.IsEmpty()) {
        // The copy was pushed after its source, so it lies on top with the source right below; the
        // pushes in the loop must keep that order.
        auto* copy = static_cast<KxOaPathDictNode*>(pending.GetAt(pending.GetLength() - 1));
        auto* source = static_cast<const KxOaPathDictNode*>(pending.GetAt(pending.GetLength() - 2));
        pending.Resize(pending.GetLength() - 2);
        copy->children.Reserve(source->GetChildCount());
        for (int32_t i = 0; i < source->GetChildCount(); ++i) {
            auto* child = new KxOaPathDictNode(source->GetChild(i)->node);
            copy->AddChild(child);
            pending.PushBack(source->GetChild(i));
            pending.PushBack(child);
        }
    }
    return top;
}

// Climbs twice by parent links, first to count and then to fill from the back: three entries fill
// positions 2, 1 and 0, which puts the topmost node first.
void KxOaPathDictNode::GetPath(KxOaPath* out) const {
    int32_t length = 0;
    for (const KxOaPathDictNode* entry = this; entry; entry = entry->parent) ++length;
    out->SetLength(length);
    for (const KxOaPathDictNode* entry = this; entry; entry = entry->parent)
        out->SetAt(--length, entry->node);
}

// Clears the holder's pointer along with the tree. An entry that still has a parent must be taken
// out of its list first, as that list is not touched here.
void KxOaPathDictNode::Free(KxOaPathDictNode** entry) {
    if (!*entry) return;
    Delete(*entry, 1);
    *entry = nullptr;
}

void KxOaPathDictNode::FreeChildren() {
    Delete(this, 0);
}

// Bit 0 of flags frees the entry too; without it the entry stays as a leaf. The explicit stack
// keeps a very deep tree from exhausting the call stack.
void KxOaPathDictNode::Delete(KxOaPathDictNode* entry, uint32_t flags) {
    KxUPtrVector<KxOaPathDictNode> pending;
    for (int32_t i = 0; i < entry->GetChildCount(); ++i) pending.PushBack(entry->GetChild(i));
    entry->children.Resize(0);
    while (!pending.IsEmpty()) {
        KxOaPathDictNode* next = pending.GetAt(pending.GetLength() - 1);
        pending.Resize(pending.GetLength() - 1);
        // The children must be collected before the delete, which ends the list that names them.
        for (int32_t i = 0; i < next->GetChildCount(); ++i) pending.PushBack(next->GetChild(i));
        delete next;
    }
    if (flags & 1) delete entry;
}

// Writes node and child count in pre-order, which is enough to rebuild the shape: A with the
// leaves B and C becomes A 2, B 0, C 0.
void KxOaPathDictNode::Write(KxUWriteStream* stream) const {
    PathDictWalk(this, [stream](const KxOaPathDictNode* entry) {
        KxOaWriteObject(stream, entry->node);
        stream->WriteInt32Value(entry->GetChildCount());
    });
}

// On a stream error the entries read so far come back as a partial tree, which the caller has to
// free. For each node put in held the caller owes one release, error or not.
KxOaPathDictNode* KxOaPathDictNode::Read(KxUReadStream* stream, KxUPtrVector<KxOaNode>* held) {
    KxOaPathDictNode* top = nullptr;
    // The entries still waiting for children, with how many each still expects.
    KxUPtrVector<KxOaPathDictNode> open;
    KxUIntVector expected;
    while (!stream->error) {
        // Bounds how many entries can be waiting for children at once, and with that the nesting a
        // stream can ask for.
        if (open.GetLength() >= kKxOaMaxNestedDefinitions) {
            stream->SetError(16);
            break;
        }
        // Taken before the read, because reading an object definition uses up numbers.
        const int32_t number = stream->NextObjectNumber();
        KxOaBase* object = KxOaReadObject(stream);
        if (!object || !KxOaTypeIsKindOf(object->GetType(), KxOaNode::GetClassType())) {
            stream->SetError(16);
            if (object) KxOaDropUnclaimed(stream, number, object, KxOaGetStreamTypeOf(object->GetType()));
            break;
        }
        // One count for each entry, so a node that occurs twice in the tree is counted twice and
        // listed twice in held.
        object->AddRef();
        held->PushBack(static_cast<KxOaNode*>(object));
        auto* entry = new KxOaPathDictNode(static_cast<KxOaNode*>(object));
        if (open.IsEmpty()) {
            top = entry;
        } else {
            open.GetAt(open.GetLength() - 1)->AddChild(entry);
            // The child counts against its parent as soon as it is attached, before its own
            // children are read.
            --expected[expected.GetLength() - 1];
        }
        // A count of 0 leaves the entry a leaf that is never opened.
        const int32_t count = stream->ReadCount();
        if (count > 0) {
            entry->children.Reserve(count < kPathDictReadReserve ? count : kPathDictReadReserve);
            open.PushBack(entry);
            expected.PushBack(count);
        }
        // Entries whose children are all read close, innermost first.
        while (!open.IsEmpty() && expected.GetAt(expected.GetLength() - 1) == 0) {
            // In A 2, B 0, C 1, D 0 the leaf D brings C to 0 and closes it; A reached 0 when C was
            // attached, so it closes in the same loop.
            open.Resize(open.GetLength() - 1);
            expected.Resize(expected.GetLength() - 1);
        }
        // Nothing left open means the top entry is complete; a top without children ends here on
        // the first round.
        if (open.IsEmpty()) break;
    }
    return top;
}

KxOaPathDict::~KxOaPathDict() {
    KxOaPathDictNode::Free(&m_rootEntry);
}

// Follows the entries that match the path, then adds the rest: with A/B present, A/C/D stops at A
// and adds C and D. Null for an empty path or one that starts at another node. A path already
// there gives its existing entry, without any folding.
KxOaPathDictNode* KxOaPathDict::Insert(const KxOaPath& path, bool collapse) {
    if (path.IsEmpty() || path.GetAt(0) != m_rootNode) return nullptr;
    if (!m_rootEntry) m_rootEntry = new KxOaPathDictNode(m_rootNode);
    KxOaPathDictNode* entry = m_rootEntry;
    int32_t index = 1;
    for (; index < path.GetLength(); ++index) {
        const int32_t child = entry->IndexOfChildNode(path.GetAt(index));
        if (child < 0) break;
        entry = entry->GetChild(child);
    }
    if (index == path.GetLength()) return entry;
    for (; index < path.GetLength(); ++index) {
        auto* child = new KxOaPathDictNode(path.GetAt(index));
        entry->AddChild(child);
        entry = child;
    }
    if (!collapse) return entry;
    // Only entries above the new leaf can fold, and each only when the one below it did.
    for (KxOaPathDictNode* up = entry->parent; up && FoldEntry(up); up = up->parent) entry = up;
    return entry;
}

// A link whose node path does not begin at the root node gets null from Insert.
KxOaPathDictNode* KxOaPathDict::InsertLink(KxOaInstanceLink* link, bool collapse) {
    if (!link) return nullptr;
    KxOaPath path;
    KxOaLinkGetNodePath(link, &path, m_rootNode);
    return Insert(path, collapse);
}

// Adds one path for each occurrence of the node. It stops with false at the first occurrence not
// under the root node, and paths added before that stay. A node without occurrences also gives
// false, while the root node itself gives true.
bool KxOaPathDict::AddNode(KxOaNode* node) {
    if (!m_rootEntry) m_rootEntry = new KxOaPathDictNode(m_rootNode);
    if (node == m_rootNode) return true;
    KxOaPath path;
    bool any = false;
    for (KxOaInstanceLink* link = node->GetFirstLink(); link; link = link->nextInstance) {
        KxOaLinkGetNodePath(link, &path, m_rootNode);
        if (!Insert(path, false)) return false;
        any = true;
    }
    return any;
}

// Leaves are enough, as Insert creates the inner entries on the way. Paths from a dictionary with
// a different root node are all refused by Insert.
void KxOaPathDict::AddAll(const KxOaPathDict& other) {
    KxOaPathDictIterator it;
    for (it.BeginLeaves(other); it.current; it.NextLeaf()) Insert(it.path, false);
}

int32_t KxOaPathDict::Lookup(const KxOaPath& path, KxOaPathDictNode** out) const {
    *out = nullptr;
    if (path.IsEmpty() || !m_rootEntry || path.GetAt(0) != m_rootEntry->node) return kAbsent;
    KxOaPathDictNode* entry = m_rootEntry;
    for (int32_t index = 1; index < path.GetLength(); ++index) {
        // Tested before the child search, because a leaf has no children to find and yet covers
        // what lies below it. With the leaf A/B, the path A/B/C gives kBelowLeaf and the entry of
        // B, whereas A/X gives kAbsent and null.
        if (entry->IsLeaf()) {
            *out = entry;
            return kBelowLeaf;
        }
        const int32_t child = entry->IndexOfChildNode(path.GetAt(index));
        if (child < 0) return kAbsent;
        entry = entry->GetChild(child);
    }
    *out = entry;
    return entry->IsLeaf() ? kLeaf : kInner;
}

// A path below a leaf has no entry of its own and gives -1, as does an entry added since the last
// numbering.
int32_t KxOaPathDict::FindNumber(const KxOaPath& path) const {
    KxOaPathDictNode* entry = nullptr;
    const int32_t code = Lookup(path, &entry);
    return code == kInner || code == kLeaf ? NumberOf(entry) : -1;
}

// Deletes only when the path ends exactly at a leaf; for an inner entry, a path below a leaf or an
// absent one the tree stays as it is.
int32_t KxOaPathDict::RemovePath(const KxOaPath& path, bool climb) {
    KxOaPathDictNode* entry = nullptr;
    const int32_t code = Lookup(path, &entry);
    if (code != kLeaf) return code;
    DeleteEntry(entry, climb);
    return kInner;
}

void KxOaPathDict::RemoveNode(const KxOaNode* node, bool climb) {
    while (m_rootEntry) {
        // Searched again from the root after each deletion, since that may have freed any entry
        // seen earlier, or the root entry itself. Each round frees at least one entry, so the loop
        // ends.
        KxOaPathDictNode* entry = m_rootEntry->FindByNode(node);
        if (!entry) return;
        DeleteEntry(entry, climb);
    }
}

// With climb, ancestors that would be left without children go too: in A/B/C without branches,
// deleting C removes the whole tree. Without climb B stays and becomes a leaf.
void KxOaPathDict::DeleteEntry(KxOaPathDictNode* entry, bool climb) {
    if (climb)
        while (entry->parent && entry->parent->GetChildCount() == 1) entry = entry->parent;
    // Must come before the entries are freed, because it walks them to find their keys.
    ForgetSubtree(entry);
    if (entry->parent) {
        entry->parent->RemoveChildAt(entry->parent->IndexOfChild(entry));
        KxOaPathDictNode::Delete(entry, 1);
    } else {
        KxOaPathDictNode::Free(&m_rootEntry);
    }
}

void KxOaPathDict::CollapseAll() {
    if (!m_rootEntry) return;
    KxUPtrVector<KxOaPathDictNode> order;
    PathDictCollect(m_rootEntry, &order);
    // From the end, so children fold before their parents and one pass is enough for folds that
    // reach several levels up.
    for (int32_t i = order.GetLength() - 1; i >= 0; --i) FoldEntry(order.GetAt(i));
}

bool KxOaPathDict::FoldEntry(KxOaPathDictNode* entry) {
    if (!PathDictCanFold(entry)) return false;
    // The entry itself outlives the fold and keeps its number; just the entries below it are
    // forgotten.
    for (int32_t i = 0; i < entry->GetChildCount(); ++i) ForgetSubtree(entry->GetChild(i));
    entry->FreeChildren();
    return true;
}

// The root node is kept, so Insert can start a new tree under it.
void KxOaPathDict::Clear() {
    FreeTree();
}

// The caller owns the copy, which has no numbers in this dictionary; null when there is no tree.
KxOaPathDictNode* KxOaPathDict::CloneTree() const {
    return m_rootEntry ? m_rootEntry->Clone() : nullptr;
}

// Starts from an inverted box, its first corner above its second on each axis, which is also the
// answer for a dictionary without paths. Each leaf then extends it in the root node's coordinates.
void KxOaPathDict::ComputeBoundingBox(KxLBox3f* out) const {
    *out = KxLBox3f{{1, 1, 1}, {0, 0, 0}};
    KxOaPathDictIterator it;
    KxLBox3f box;
    for (it.BeginLeaves(*this); it.current; it.NextLeaf()) {
        KxOaPathComputeBoundingBox(it.path, &box);
        KxLBox3fExtendByBox(out, &box);
    }
}

bool KxOaPathDict::ContainsNode(KxOaNode* node) const {
    return m_rootEntry && m_rootEntry->ContainsNode(node, true);
}

// Unlike ContainsNode, does not look below leaves: when a group is a leaf, a node inside that
// group is contained but has no entry.
bool KxOaPathDict::HasEntryForNode(KxOaNode* node) const {
    return m_rootEntry && m_rootEntry->ContainsNode(node, false);
}

// Null has two causes: a number outside the table, or one whose entry has been forgotten since.
KxOaPathDictNode* KxOaPathDict::GetEntry(int32_t number) const {
    return number >= 0 && number < m_entries.GetLength() ? m_entries.GetAt(number) : nullptr;
}

// A number outside the table gets 6, the same state ForgetSubtree leaves for a forgotten entry.
int32_t KxOaPathDict::GetState(int32_t number) const {
    return number >= 0 && number < m_states.GetLength() ? m_states.GetAt(number) : 6;
}

// Leaves out untouched when it returns false.
bool KxOaPathDict::GetEntryPath(int32_t number, KxOaPath* out) const {
    const KxOaPathDictNode* entry = GetEntry(number);
    if (!entry) return false;
    entry->GetPath(out);
    return true;
}

void KxOaPathDict::WriteTree(KxUWriteStream* stream) const {
    stream->WriteBoolWord(m_rootEntry ? 1 : 0);
    if (m_rootEntry) m_rootEntry->Write(stream);
}

void KxOaPathDict::ReadTree(KxUReadStream* stream) {
    FreeTree();
    bool has = false;
    stream->ReadBool(has);
    if (!has || stream->error) return;
    // Must be noted before the tree is read, because the release at the end uses it to tell nodes
    // this read defined from older ones.
    const int32_t firstNumber = stream->NextObjectNumber();
    KxUPtrVector<KxOaNode> held;
    m_rootEntry = KxOaPathDictNode::Read(stream, &held);
    const bool failed = stream->error != 0;
    // The nodes a failed read defined are freed below, so no entry may keep them.
    if (failed) KxOaPathDictNode::Free(&m_rootEntry);
    KxOaReleaseNodesRead(stream, firstNumber, held, failed);
}

int32_t KxOaPathDict::NumberOf(const KxOaPathDictNode* entry) const {
    void* value = nullptr;
    // Whether a number exists is told by the find result and not by the value: number 0 is stored
    // as a null pointer.
    if (!entry || !m_numbers.FindInt(PathDictKey(entry), &value)) return -1;
    return int32_t(reinterpret_cast<uintptr_t>(value));
}

// Numbers in pre-order from 0, the order in which WriteEntries passes the entries. For root A with
// the leaf B and with C above the leaf D this gives A 0, B 1, C 2, D 3.
void KxOaPathDict::NumberEntries() {
    m_numbers.Clear();
    if (!m_rootEntry) return;
    uintptr_t next = 0;
    PathDictWalk(m_rootEntry, [&](const KxOaPathDictNode* entry) {
        m_numbers.AddInt(PathDictKey(entry), reinterpret_cast<void*>(next++));
    });
}

void KxOaPathDict::ForgetSubtree(const KxOaPathDictNode* entry) {
    // Without numbers or a table there is nothing to forget, which spares plain dictionaries the
    // walk.
    if (m_numbers.IsEmpty() && m_entries.IsEmpty()) return;
    // Gathers the addresses first, so that the table is gone through once and not once per entry.
    KxUDict gone;
    PathDictWalk(entry, [&](const KxOaPathDictNode* below) {
        m_numbers.EraseInt(PathDictKey(below));
        gone.AddInt(PathDictKey(below), nullptr);
    });
    for (int32_t i = 0; i < m_entries.GetLength(); ++i) {
        if (m_entries.GetAt(i) && gone.FindIntSlot(PathDictKey(m_entries.GetAt(i)))) {
            // The slot is emptied, not removed: numbers are positions in the table, and later
            // entries must keep theirs.
            m_entries[i] = nullptr;
            m_states[i] = 6;
        }
    }
}

void KxOaPathDict::FreeTree() {
    KxOaPathDictNode::Free(&m_rootEntry);
    m_numbers.Clear();
    m_entries.Resize(0);
    m_states.Resize(0);
}

// A leading word tells the form: 0 for no tree, 1 for a root entry alone, 2 for a list of the
// entries below the root.
void KxOaPathDict::WriteEntries(KxUWriteStream* stream, uint32_t flags) const {
    if (!m_rootEntry || m_rootEntry->IsLeaf()) {
        stream->WriteKind11Word(m_rootEntry ? 1 : 0);
        return;
    }
    stream->WriteKind11Word(2);
    flags &= KxOaPathFlagMaskForStream(stream);
    KxOaPathFit::WriteStreamFlags(stream, flags);
    KxOaPathFit fit;
    KxOaPathDictIterator it;
    it.BeginAll(*this);
    // Steps past the root entry, which the reader gets from its caller; this also makes sure that
    // each entry written has a parent.
    for (it.Next(); it.current; it.Next()) {
        const int32_t depth = it.path.GetLength() - 1;
        // The sign marks leaves: with B a leaf under the root and C above the leaf D, the depths
        // are -1, 1, -2.
        stream->WriteInt32Value(it.current->IsLeaf() ? -depth : depth);
        int32_t hint = 0;
        fit.WriteEntry(stream, flags, it.current->parent->node, it.current->node, &hint);
        if (it.current->IsLeaf()) fit.WriteBoxes(stream, flags, it.path);
    }
    // Ends the list. No entry can have this depth, since those below the root start at 1.
    stream->WriteInt32Value(0);
}

// References to paths written after this call use these numbers. Entries inserted later have none
// and are written as -1 until the tree is numbered again.
void KxOaPathDict::WriteIndexed(KxUWriteStream* stream, uint32_t flags) {
    WriteEntries(stream, flags);
    NumberEntries();
}

// Replaces the tree with the paths that can be fitted to the model under root. After a stream
// error the paths fitted before it stay in, so a caller must look at the stream's error as well as
// the result.
int32_t KxOaPathDict::ReadEntries(KxOaNode* root, KxUReadStream* stream, int32_t fitMode,
                                  KxUPtrVector<KxOaPathDictNode>* entries, KxUIntVector* states) {
    FreeTree();
    m_rootNode = root;
    const uint32_t mode = stream->ReadKind11Word();
    if (stream->error) return kKxOaPathStateNotFound;
    if (mode == 0) return kKxOaPathStateExact;
    if (mode == 1) {
        KxOaPath path;
        path.Append(root);
        Insert(path, false);
        return kKxOaPathStateExact;
    }
    if (mode != 2) {
        stream->SetError(16);
        return kKxOaPathStateNotFound;
    }
    KxOaPathFit fit(root ? root->GetFirstLink() : nullptr, fitMode, stream->dataVersion, 32);
    fit.ReadStreamFlags(stream);
    KxOaPathFitRecorder recorder(entries, states, PathDictParentOf);
    int32_t result = kKxOaPathStateExact;
    for (;;) {
        const int32_t depth = stream->ReadInt32();
        if (stream->error || depth == 0) break;
        // The magnitude in 64 bits: -2^31 has none in 32.
        const int64_t levels = depth < 0 ? -int64_t(depth) : int64_t(depth);
        // A depth may not go beyond the levels held so far. For -2^31 the magnitude 2147483648 is
        // larger than any 32-bit count and is refused here too.
        if (levels > fit.GetLevelCount()) {
            stream->SetError(16);
            return kKxOaPathStateNotFound;
        }
        // Drops what the previous branch left at this depth and deeper, so the new entry continues
        // the right parent.
        fit.TruncateLevels(int32_t(levels));
        fit.ReadEntry(stream);
        // An inner entry just adds its level; it enters the tree as part of the path of a leaf
        // below it.
        if (depth > 0) continue;
        fit.ReadBoxes(stream);
        // A path cut short is not fitted: what its entry or boxes lack would be read as zeros.
        if (stream->error) break;
        int32_t state = kKxOaPathStateNotFound;
        const KxOaPath& path = fit.Run(&state);
        // A leaf that cannot be fitted is left out without failing the read; if none fits, the
        // return below reports not found.
        if (state == kKxOaPathStateNotFound) continue;
        // Keeps the highest state code among the fitted leaves.
        result = std::max(result, state);
        KxOaPathDictNode* entry = Insert(path, false);
        if (entry && entries) recorder.Record(fit, entry, state, path.GetLength());
    }
    return m_rootEntry ? result : kKxOaPathStateNotFound;
}

int32_t KxOaPathDict::ReadIndexed(KxOaNode* root, KxUReadStream* stream, int32_t flags) {
    m_entries.Resize(0);
    m_states.Resize(0);
    const int32_t result = ReadEntries(root, stream, flags | 2, &m_entries, &m_states);
    // The table can still be empty here, for instance when the stream held no list; number 0 needs
    // its slot all the same.
    if (m_entries.IsEmpty()) {
        m_entries.PushBack(nullptr);
        m_states.PushBack(kKxOaPathStateNone);
    }
    // Number 0 is the root entry, which the list in the stream leaves out.
    m_entries[0] = m_rootEntry;
    m_states[0] = kKxOaPathStateExact;
    return result;
}

void KxOaPathDict::WritePathRef(KxUWriteStream* stream, const KxOaPath& path) const {
    stream->WriteInt32Value(FindNumber(path));
}

// Writes -1 for a null path, which ReadPathRefOrNone reads back as no path.
void KxOaPathDict::WritePathRefOrNone(KxUWriteStream* stream, const KxOaPath* path) const {
    stream->WriteInt32Value(path ? FindNumber(*path) : -1);
}

void KxOaPathDict::WriteLinkRef(KxUWriteStream* stream, KxOaInstanceLink* link) const {
    if (!link) {
        stream->WriteInt32Value(-1);
        return;
    }
    KxOaPath path;
    KxOaLinkGetNodePath(link, &path, m_rootNode);
    WritePathRef(stream, path);
}

void KxOaPathDict::WritePathRefsOf(KxUWriteStream* stream, const KxOaPathDict& other) const {
    KxOaPathDictIterator it;
    for (it.BeginLeaves(other); it.current; it.NextLeaf()) {
        const int32_t number = FindNumber(it.path);
        // Paths without a number are skipped, because a -1 among them would end the list for the
        // reader.
        if (number >= 0) stream->WriteInt32Value(number);
    }
    stream->WriteInt32Value(-1);
}

// Lists the numbers of the leaves that hold this node, ended by -1; ReadNodeByPathRefs turns such
// a list back into a node.
void KxOaPathDict::WriteNodeRefs(KxUWriteStream* stream, const KxOaNode* node) const {
    KxOaPathDictIterator it;
    for (it.BeginLeaves(*this); it.current; it.NextLeaf()) {
        if (it.current->node != node) continue;
        const int32_t number = NumberOf(it.current);
        if (number >= 0) stream->WriteInt32Value(number);
    }
    stream->WriteInt32Value(-1);
}

int32_t KxOaPathDict::ReadPathRef(KxUReadStream* stream, KxOaPath* out) const {
    const int32_t number = stream->ReadInt32();
    const KxOaPathDictNode* entry = stream->error ? nullptr : GetEntry(number);
    if (!entry) {
        out->Clear();
        return 6;
    }
    entry->GetPath(out);
    return GetState(number);
}

// Differs from ReadPathRef in taking a negative number as no path, with state 0; a number that has
// no entry still gives 6. On a stream error out is left as it was.
int32_t KxOaPathDict::ReadPathRefOrNone(KxUReadStream* stream, KxOaPath* out) const {
    const int32_t number = stream->ReadInt32();
    if (stream->error) return 6;
    if (number < 0) {
        out->Clear();
        return 0;
    }
    const KxOaPathDictNode* entry = GetEntry(number);
    if (!entry) {
        out->Clear();
        return 6;
    }
    entry->GetPath(out);
    return GetState(number);
}

KxOaInstanceLink* KxOaPathDict::ReadLinkRef(KxUReadStream* stream, int32_t* state) const {
    KxOaPath path;
    *state = ReadPathRef(stream, &path);
    // The link can be null even with a good state, when the path does not lead to an occurrence in
    // the instance tree.
    return *state != 0 && *state != 6 ? KxOaPathFindLink(path) : nullptr;
}

// Returns 4 when each number had an entry, 5 when at least one had none, and 6 for an empty list
// or a stream error. With only 3 known, the list 3, 7, -1 inserts one path and gives 5.
int32_t KxOaPathDict::ReadPathRefsInto(KxUReadStream* stream, KxOaPathDict* target) const {
    int32_t numbers = 0;
    bool missing = false;
    KxOaPath path;
    for (;;) {
        const int32_t number = stream->ReadInt32();
        if (stream->error) return 6;
        if (number < 0) break;
        ++numbers;
        if (GetEntryPath(number, &path)) {
            target->Insert(path, false);
        } else {
            missing = true;
        }
    }
    if (numbers == 0) return 6;
    return missing ? 5 : 4;
}

int32_t KxOaPathDict::ReadNodeByPathRefs(KxUReadStream* stream, KxOaNode** out) const {
    *out = nullptr;
    KxOaNodeTally tally;
    for (;;) {
        const int32_t number = stream->ReadInt32();
        if (stream->error) return 0;
        if (number < 0) break;
        // Numbers without an entry are passed over, so they do not affect the state; a list of
        // nothing else gives 6.
        if (const KxOaPathDictNode* entry = GetEntry(number)) tally.Add(entry->node);
    }
    if (tally.GetNodeCount() == 0) return 6;
    *out = tally.GetMost();
    // The numbers may lead to different nodes: 4 says they agreed on one, 5 that the tally had to
    // choose.
    return tally.GetNodeCount() == 1 ? 4 : 5;
}

// Keeps one position for each level below the root, so positions are one fewer than the nodes in
// path. The tree must not change during the iteration, which holds on to an entry and to child
// indices.
void KxOaPathDictIterator::BeginAll(const KxOaPathDict& dict) {
    current = dict.GetRootEntry();
    path.Clear();
    m_positions.Resize(0);
    if (current) path.Append(current->node);
}

void KxOaPathDictIterator::BeginLeaves(const KxOaPathDict& dict) {
    BeginAll(dict);
    while (current && !current->IsLeaf()) Next();
}

void KxOaPathDictIterator::Next() {
    if (!current) return;
    if (!current->IsLeaf()) {
        // Down to the first child, whose index is 0; an inner entry has at least one.
        m_positions.PushBack(0);
        current = current->GetChild(0);
        path.Append(current->node);
        return;
    }
    while (!m_positions.IsEmpty()) {
        const int32_t depth = m_positions.GetLength() - 1;
        const int32_t position = m_positions.GetAt(depth) + 1;
        KxOaPathDictNode* parent = current->parent;
        if (position < parent->GetChildCount()) {
            m_positions[depth] = position;
            current = parent->GetChild(position);
            // A sibling has the same depth, so only the last node of the path is replaced.
            path.SetAt(path.GetLength() - 1, current->node);
            return;
        }
        // The last sibling is done: go up one level, shortening positions and path together, and
        // try the parent's next sibling. With the leaf B and C/D under A, the order is A, B, C, D,
        // and then two climbs end it.
        m_positions.Resize(depth);
        path.SetLength(path.GetLength() - 1);
        current = parent;
    }
    current = nullptr;
}

// One step can land on an inner entry, so it goes on until a leaf or the end.
void KxOaPathDictIterator::NextLeaf() {
    Next();
    while (current && !current->IsLeaf()) Next();
}
