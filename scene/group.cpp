/*
 * Implements a scene node that owns an ordered, reference-counted list of children, and an
 * extended variant that clones onto itself. Adding, inserting and removing pass through
 * InsertChild and RemoveChild, which keep the counts, the change flags and, for a placed group,
 * the partition's instance tree in step. Reading gathers children in a local list and installs it
 * only after every check passes. Sorting, cloning and box computation remember nodes already met,
 * so a shared subtree is handled once. Initialise has to run before streams are read, because the
 * type ids it fills drive the checks.
 */
#include "scene/group.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "runtime/component.h"
#include "runtime/dict.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/graph_data.h"
#include "scene/graph_reader.h"
#include "scene/instance_link.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

int32_t KxOaGroup::s_type = 0;
int32_t KxOaExGroup::s_type = 0;

namespace {

KxUComponent g_group_component;
int32_t g_modifiedStreamType = 0;

// An old change record: two node lists that readers drop.
struct KxOaGroupModifiedRecord {
    static void* operator new(size_t size) {
        void* block = KxUMemory::Alloc(size, 1, 0);
        // An operator new that is not noexcept may not return null, because the new-expression
        // would construct the record there unchecked. Failure therefore becomes an exception.
        if (!block) throw std::bad_alloc();
        return block;
    }
    static void operator delete(void* block, size_t size) { KxUMemory::Free(block, size, 1); }

    ~KxOaGroupModifiedRecord() {
        KxOaReleaseObjectVector(&lists[0]);
        KxOaReleaseObjectVector(&lists[1]);
    }

    KxUPtrVector<KxOaBase> lists[2];
};

bool WriteModified(KxUWriteStream* stream, int32_t, void* object) {
    auto* record = static_cast<KxOaGroupModifiedRecord*>(object);
    return KxOaWriteNodeList(record->lists[0], stream) && KxOaWriteNodeList(record->lists[1], stream);
}

void* CreateModified(KxUReadStream*, int32_t classIndex, int32_t, int32_t* created) {
    *created = classIndex;
    return new KxOaGroupModifiedRecord;
}

bool ReadModified(KxUReadStream* stream, int32_t, void* object) {
    auto* record = static_cast<KxOaGroupModifiedRecord*>(object);
    // The second list is read only when the first succeeds. The outcome is then taken from the
    // stream's error code, not from these return values.
    KxOaReadObjectVector(&record->lists[0], stream) && KxOaReadObjectVector(&record->lists[1], stream);
    return stream->error == 0;
}

// The stream frees the record at its end rather than the group at once: a later reference to the
// same record number would otherwise reach freed memory.
void FinishModified(KxUReadStream*, int32_t, void* object, KxUStreamClass*) {
    delete static_cast<KxOaGroupModifiedRecord*>(object);
}

KxOaBase* CreateGroup() {
    return new KxOaGroup;
}

KxOaBase* CreateExGroup() {
    return new KxOaExGroup;
}

// The text a child sorts by.
const char16_t* SortKey(const KxOaNode* child) {
    // The text is borrowed, not copied, so the key is usable only while the child and its class
    // name stay unchanged. Null and empty texts both fall through: a child with user name "" and
    // class text "Bolt" sorts under "Bolt", and one with neither sorts as "ZZZ".
    const char16_t* name = child->UserName().GetData();
    if (name && name[0]) return name;
    if (const KxUName* className = child->GetClassName()) {
        const char16_t* text = className->GetUserName();
        if (text && text[0]) return text;
    }
    return KxOaGroup::kUnnamedSortKey;
}

struct SortEntry {
    const char16_t* key;
    KxOaNode* child;
};

}  // namespace

void KxOaGroup::Initialise() {
    if (!KxUComponent::Init(&g_group_component, "KxOaGroup")) return;
    // The node class comes first because its type id is passed as the parent in the next
    // registration. In the same way the group's own id must be set before the extended group is
    // registered under it.
    KxOaNode::Initialise();
    KxOaRegisterClass(&s_type, "KxOaGroup", KxOaNode::s_type, CreateGroup);
    g_modifiedStreamType =
        KxOaRegisterStreamType("KxOaGroupModified", WriteModified, CreateModified, ReadModified, 0);
    // The finish hook is set on the registered entry, so this needs the type number returned just
    // above.
    KxOaGetStreamFormat()->GetClass(g_modifiedStreamType)->finish = FinishModified;
    KxOaRegisterClass(&KxOaExGroup::s_type, "KxOaExGroup", s_type, CreateExGroup);
}

void KxOaGroup::Terminate() {
    if (!KxUComponent::Term(&g_group_component)) return;
    // Unregistration runs in reverse, derived class before base, so no registered class outlives
    // its parent.
    KxOaUnregisterClass(&KxOaExGroup::s_type);
    KxOaUnregisterStreamType(g_modifiedStreamType);
    KxOaUnregisterClass(&s_type);
    KxOaNode::Terminate();
}

int32_t KxOaGroup::IsInitialised() {
    return g_group_component.initCount;
}

KxOaGroup::KxOaGroup() {
    m_flags |= kGroupBit;
}

KxOaGroup::~KxOaGroup() {
    ReleaseChildren();
}

void KxOaGroup::ReleaseChildren() {
    KxOaReleaseAll(&m_children);
}

uint64_t KxOaGroup::GetMemoryUsage(KxUDict* visited, int32_t typeFilter, uint32_t flags) const {
    return KxOaNode::GetMemoryUsage(visited, typeFilter, flags) +
           KxOaListMemoryUsage(this, m_children, visited, typeFilter, flags);
}

void KxOaGroup::AddChild(KxOaNode* child) {
    // An index equal to the length appends, so this shares all the bookkeeping of InsertChild.
    InsertChild(m_children.GetLength(), child);
}

void KxOaGroup::InsertChild(int32_t index, KxOaNode* child) {
    // The mark sits on the child, not on the slot, and BuildTraversalState reads it to give the
    // child a full visit. A child shared with other groups therefore shows it to them too.
    child->MarkOwnChanges(kChildAdded);
    child->AddRef();
    m_children.InsertAt(index, child);
    SetFlags(kChildAdded);
}

void KxOaGroup::PrepareRemoval(int32_t index) {
    // A partition that is a container drops its whole hierarchy, so nothing is reported for the
    // single child. Any other group reports the child and its index to the top partition, if there
    // is one. IsPartition must be tested first, since the casts are valid only then.
    if (IsPartition() && static_cast<KxOaPartition*>(this)->IsContainer()) {
        static_cast<KxOaPartition*>(this)->InvalidateHierarchy();
        return;
    }
    if (KxOaPartition* top = KxOaLinkGetTopPartition(GetFirstLink()))
        top->OnChildRemoved(this, m_children.GetAt(index), index);
}

void KxOaGroup::RemoveChild(int32_t index) {
    // This must precede the release, because the partition is handed the child and its index while
    // the list still holds it. The index has to name an existing child.
    if (GetFirstLink()) PrepareRemoval(index);
    KxOaBase::Release(m_children.GetAt(index));
    m_children.EraseAt(index);
    SetFlags(kChildRemoved);
}

void KxOaGroup::RemoveAllChildren() {
    // Erasing shifts only the slots above the index, so counting down keeps the remaining indices
    // valid: three children go as 2, 1, 0.
    for (int32_t i = m_children.GetLength() - 1; i >= 0; --i) RemoveChild(i);
}

void KxOaGroup::ReplaceChild(int32_t index, KxOaNode* child) {
    if (GetFirstLink()) {
        // Held across the removal: the node may be the child it replaces, held by this group alone.
        child->AddRef();
        RemoveChild(index);
        InsertChild(index, child);
        // InsertChild has taken the list's own reference by now, so dropping the temporary one
        // cannot reach zero. For a child replaced by itself and held only here, the count runs 1,
        // 2, 1, 2, 1.
        child->ReleaseWithoutDelete();
        return;
    }
    // The new reference is taken before the old one is released, so replacing a child by itself
    // does not free it.
    child->AddRef();
    KxOaBase::Release(m_children.GetAt(index));
    m_children[index] = child;
    SetFlags(kChildAdded | kChildRemoved);
}

void KxOaGroup::ReadChildren(KxUReadStream* stream) {
    // The old children go before anything is read, so a failed read leaves the group empty rather
    // than with its former content.
    ReleaseChildren();
    KxUPtrVector<KxOaBase> read;
    if (!KxOaReadObjectVector(&read, stream)) return;
    int32_t childHeight = 0;
    for (int32_t i = 0; i < read.GetLength(); ++i) {
        const KxOaBase* child = read.GetAt(i);
        // This check is what permits the casts to node below and the final swap into a list of
        // nodes.
        if (!KxOaTypeIsKindOf(child->GetType(), KxOaNode::s_type)) {
            stream->SetError(24);
            break;
        }
        // A child still being read is this group or a group around it: keeping it makes a cycle.
        if (KxOaIsBeingRead(child)) {
            stream->SetError(16);
            break;
        }
        // The child's height is final here, since a group still being read was refused just above.
        // Children that are not groups count as 0.
        if (static_cast<const KxOaNode*>(child)->IsGroup())
            childHeight = std::max(childHeight, static_cast<const KxOaGroup*>(child)->m_readHeight);
    }
    // Equality is refused too, because this group would stand one level higher. A group of plain
    // nodes gets height 1, a group holding that one gets 2, and the greatest height accepted is
    // the limit itself.
    if (stream->error == 0 && childHeight >= kKxOaMaxNestedDefinitions) stream->SetError(16);
    if (stream->error) {
        // The loop may have stopped early, but the list holds references to all the objects read,
        // including those after the offending one, so the whole list is released.
        KxOaReleaseObjectVector(&read);
        return;
    }
    // The swap goes through the untyped base because the two lists have different element types.
    // It hands the references over without touching any count.
    read.KxUVoidPtrVector::Swap(m_children);
    m_readHeight = childHeight + 1;
}

void KxOaGroup::WriteChildren(KxUWriteStream* stream) {
    KxOaWriteNodeList(m_children, stream);
}

void KxOaGroup::Write(KxUWriteStream* stream) {
    KxOaNode::Write(stream);
    WriteChildren(stream);
}

void KxOaGroup::Read(KxUReadStream* stream) {
    KxOaNode::Read(stream);
    ReadChildren(stream);
    // Streams of these data versions carry a change record after the children, which must be
    // consumed to keep the position right. The result is ignored because FinishModified deletes
    // the record.
    if (stream->dataVersion <= 0 && stream->error == 0) stream->ReadObjectOfType(g_modifiedStreamType);
}

int32_t KxOaGroup::FindChildByTypeName(const char* name) const {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        const char* typeName = m_children.GetAt(i)->GetTypeName();
        // A child without a type name is skipped, whereas the two text searches below treat a
        // missing text as empty and can match it.
        if (typeName && KxUStrCompare(typeName, name) == 0) return i;
    }
    return -1;
}

int32_t KxOaGroup::FindChildByClassUserName(const char16_t* text) const {
    KxUString classText;
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        // The buffer is reused, so it is cleared first: a child that supplies no text must not be
        // compared with the previous child's.
        classText.Assign(nullptr);
        m_children.GetAt(i)->GetClassUserName(&classText);
        const char16_t* own = classText.GetData() ? classText.GetData() : u"";
        if (KxUWcsCompare(own, text) == 0) return i;
    }
    return -1;
}

int32_t KxOaGroup::FindChildByUserName(const char16_t* text) const {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        const char16_t* name = m_children.GetAt(i)->UserName().GetData();
        if (KxUWcsCompare(name ? name : u"", text) == 0) return i;
    }
    return -1;
}

void KxOaGroup::SortChildren(bool recursive) {
    KxUDict visited;
    SortChildrenOnce(&visited, recursive);
}

void KxOaGroup::SortChildrenOnce(KxUDict* visited, bool recursive) {
    // AddInt fails for a group already entered, so a group reached by several paths is sorted once
    // and the recursion ends even if a path leads back.
    if (!visited->AddInt(reinterpret_cast<uintptr_t>(this), nullptr)) return;
    const int32_t count = m_children.GetLength();
    std::vector<SortEntry> entries;
    entries.reserve(size_t(count));
    // Keys are looked up once per child rather than in each comparison, which the sort makes many
    // times.
    for (int32_t i = 0; i < count; ++i)
        entries.push_back({SortKey(m_children.GetAt(i)), m_children.GetAt(i)});
    std::sort(entries.begin(), entries.end(),
              [](const SortEntry& a, const SortEntry& b) { return KxUWcsCompareNoCase(a.key, b.key) < 0; });
    // The slots receive the same pointers in another order, so no reference count changes.
    for (int32_t i = 0; i < count; ++i) m_children[i] = entries[size_t(i)].child;
    if (GetFirstLink()) RethreadLinks();
    if (!recursive) return;
    for (int32_t i = 0; i < count; ++i) {
        KxOaNode* child = m_children.GetAt(i);
        if (child->IsGroup()) static_cast<KxOaGroup*>(child)->SortChildrenOnce(visited, true);
    }
}

bool KxOaGroup::HoldsAChildTwice() const {
    std::vector<const KxOaNode*> children;
    children.reserve(size_t(m_children.GetLength()));
    for (int32_t i = 0; i < m_children.GetLength(); ++i) children.push_back(m_children.GetAt(i));
    // Sorting a copy of the pointers brings equal ones together, so one pass over neighbours finds
    // a repeat without comparing every pair.
    std::sort(children.begin(), children.end());
    return std::adjacent_find(children.begin(), children.end()) != children.end();
}

void KxOaGroup::RethreadLinks() {
    // Every instance's child list is emptied, then rebuilt by putting links in front from the last
    // slot to the first. For children A, B, C the list grows as C, then B C, then A B C, which
    // matches the slot order. Without the reset, old links would remain behind the new ones.
    for (KxOaInstanceLink* link = GetFirstLink(); link; link = link->nextInstance) link->firstChild = nullptr;
    // A node held twice has two links under each link of the group: each slot takes one of them
    // per parent link, so that no link is put in front twice (a cycle in the sibling list).
    const bool repeated = HoldsAChildTwice();
    KxUDict placed;
    KxUDict lastSlotOf;  // parent link -> 1 + the slot that last took a link under it
    for (int32_t i = m_children.GetLength() - 1; i >= 0; --i) {
        void* const slotMark = reinterpret_cast<void*>(uintptr_t(i) + 1);
        for (KxOaInstanceLink* link = m_children.GetAt(i)->GetFirstLink(); link; link = link->nextInstance) {
            KxOaInstanceLink* parent = link->parent;
            // A shared child also has links under instances of other groups; those lists are not
            // this group's to change.
            if (!parent || parent->node != this) continue;
            if (repeated) {
                const auto linkKey = reinterpret_cast<uintptr_t>(link);
                const auto parentKey = reinterpret_cast<uintptr_t>(parent);
                void** last = lastSlotOf.FindIntSlot(parentKey);
                // Suppose X sits in slots 0 and 2 with links L1 and L2 under one parent. Slot 2
                // takes L1 and then skips L2, as that parent already has its link for this slot.
                // Slot 0 skips L1 as placed and takes L2.
                if (placed.FindIntSlot(linkKey) || (last && *last == slotMark)) continue;
                placed.AddInt(linkKey, nullptr);
                lastSlotOf.AddInt(parentKey, slotMark);
            }
            link->nextSibling = parent->firstChild;
            parent->firstChild = link;
        }
    }
}

void KxOaGroup::CopyTo(KxOaCopyContext* context, KxOaGroup* target) {
    KxOaNode::CopyTo(context, target);
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        KxOaNode* child = m_children.GetAt(i);
        auto* clone = static_cast<KxOaNode*>(child->Clone(context));
        if (target != this) {
            clone->AddRef();
            target->m_children.PushBack(clone);
        } else if (clone != child) {
            clone->AddRef();
            KxOaBase::Release(child);
            m_children[i] = clone;
        }
    }
}

KxOaSceneBase* KxOaGroup::Clone(KxOaCopyContext* context) {
    // A group referenced from several places is cloned once, and later references get the same
    // copy, so sharing survives the cloning.
    if (KxOaBase* copy = context->FindCopy(this)) return static_cast<KxOaSceneBase*>(copy);
    return CloneIntoNewGroup(context);
}

KxOaSceneBase* KxOaGroup::CloneIntoNewGroup(KxOaCopyContext* context) {
    auto* copy = new KxOaExGroup;
    CopyTo(context, copy);
    // The pair is entered only after the children are cloned, so this relies on no child leading
    // back to this group.
    context->AddCopy(this, copy);
    return copy;
}

namespace {

// The transformed boxes of shared children met during one box computation. A node's box does not
// depend on the path to it, so a graph of shared groups costs one visit per node, not one per path
// (which grows as 2^depth when each group lists the next twice).
struct SharedChildBoxes {
    KxUDict positions;  // node -> its index in boxes, plus one
    std::vector<KxLBox3f> boxes;
};
// Set only while a box computation runs on this thread; each thread has its own, so no locking is
// needed.
thread_local SharedChildBoxes* t_sharedChildBoxes = nullptr;

// The outermost box computation of a thread owns the shared boxes.
class SharedChildBoxesScope {
public:
    SharedChildBoxesScope() {
        // A nested scope finds the pointer set and leaves m_own empty, so its destructor does not
        // clear it. The boxes die with the outermost scope, so a later computation never meets
        // boxes from before a change.
        if (!t_sharedChildBoxes) t_sharedChildBoxes = &m_own.emplace();
    }
    ~SharedChildBoxesScope() {
        if (m_own) t_sharedChildBoxes = nullptr;
    }
    SharedChildBoxesScope(const SharedChildBoxesScope&) = delete;
    SharedChildBoxesScope& operator=(const SharedChildBoxesScope&) = delete;

private:
    std::optional<SharedChildBoxes> m_own;
};

void TransformedChildBox(KxOaNode* child, KxLBox3f* out) {
    // A child held once is reached by this path alone.
    if (child->GetRefCount() <= 1) {
        child->GetTransformedBoundingBox(out, 1);
        return;
    }
    // Valid only inside a SharedChildBoxesScope, which GetBoundingBox opens before it visits any
    // child.
    SharedChildBoxes* shared = t_sharedChildBoxes;
    const auto key = reinterpret_cast<uintptr_t>(child);
    void* position = nullptr;
    if (shared->positions.FindInt(key, &position)) {
        *out = shared->boxes[reinterpret_cast<uintptr_t>(position) - 1];
        return;
    }
    child->GetTransformedBoundingBox(out, 1);
    // The child's own computation may have added boxes, so the position is taken after this push:
    // with 3 boxes present, the new one is stored as position 4 and read back at index 3.
    shared->boxes.push_back(*out);
    shared->positions.AddInt(key, reinterpret_cast<void*>(uintptr_t(shared->boxes.size())));
}

}  // namespace

void KxOaGroup::GetBoundingBox(KxLBox3f* out, uint32_t) {
    const SharedChildBoxesScope scope;
    // The minimum lies above the maximum, which marks the box as empty. A group without children
    // returns it like this.
    out->min = {1, 1, 1};
    out->max = {0, 0, 0};
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        KxLBox3f child;
        TransformedChildBox(m_children.GetAt(i), &child);
        KxLBox3fExtendByBox(out, &child);
    }
}

void KxOaGroup::BuildTraversalState(KxOaGraphReader* reader, KxOaGraphNodeData* record,
                                    KxOaGraphState* state) {
    // The node's part runs first because the children are visited with the state it leaves.
    KxOaNode::BuildTraversalState(reader, record, state);
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        KxOaNode* child = m_children.GetAt(i);
        // A new child has nothing settled yet: it is visited as in a full pass.
        if (state->update == 0 || (child->GetOwnChanges() & kChildAdded))
            reader->VisitNode(child, state->changed, eKxOaGraphAllBits, 0, state);
        else
            reader->VisitNode(child, state->changed, state->mask, state->update, state);
    }
}

void KxOaExGroup::Write(KxUWriteStream* stream) {
    KxOaGroup::Write(stream);
    WriteNamesBefore22(stream);
}

void KxOaExGroup::Read(KxUReadStream* stream) {
    KxOaGroup::Read(stream);
    ReadNamesBefore22(stream);
}

KxOaSceneBase* KxOaExGroup::Clone(KxOaCopyContext* context) {
    // The pair entered below makes a second reference return here, so the children are not cloned
    // again.
    if (KxOaBase* copy = context->FindCopy(this)) return static_cast<KxOaSceneBase*>(copy);
    // With itself as target, CopyTo swaps clones into the existing slots instead of appending
    // them.
    CopyTo(context, this);
    context->AddCopy(this, this);
    return this;
}
