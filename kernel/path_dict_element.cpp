// Path dictionary elements: the dictionary's stream forms by purpose and version, and the seven
// delta kinds, each applied so that the same object holds the reverse change afterwards.
#include "kernel/path_dict_element.h"

#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/model_action.h"
#include "runtime/component.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/path.h"
#include "scene/path_dict.h"
#include "scene/path_fit.h"
#include "scene/path_identity.h"
#include "storage/object_stream.h"

namespace {

// Values hang on occurrences and nodes in m_dict, and each value has one holder at a time: the
// dictionary, a delta, or the entry lists of a numbered read. SetValue and RemoveValue only fill
// an edit delta and touch the class; ApplyDelta is where such a change reaches m_dict and where
// the old value moves into the delta. WriteState and ReadState pick one of three stream forms from
// purpose and version alone, as nothing in the bytes names the form, so both choices must change
// together. The numbered form relies on writer and reader walking the same tree in the same order
// with NextBelow.
KxUComponent g_path_dict_element_component;

// A record written under ePurposeUndo is read back under one of the replay purposes, so all three
// must give the same answer or the reader would expect another form.
bool IsUndoPurpose(int32_t purpose) {
    return purpose == KxOpElementRWContext::ePurposeUndo ||
           purpose == KxOpElementRWContext::ePurposeUndoReplay ||
           purpose == KxOpElementRWContext::ePurposeRedoReplay;
}

// The node paths of readers start at the document's current scene, or the context's root.
KxOaNode* ReadRootOf(const KxOpElementReadContext& context) {
    // The result must be the root the writer used as context.sceneRoot, since both the identity
    // paths and the pre-order numbers count from it.
    return context.document ? context.document->GetCurrentSceneRoot() : context.sceneRoot;
}

// A delta's key as its identity path from the scene root with child indices (-1 for none).
void WriteKey(KxOpElementWriteContext& context, KxOaInstanceLink* link) {
    KxOaPath path;
    // A null link skips the path and is written below as the none form, so a key always takes its
    // place in the stream and the reader stays in step.
    if (link) KxOaLinkGetNodePath(link, &path, context.sceneRoot);
    KxOaPathWriteIdentityOrNone(link ? &path : nullptr, context.GetStream(), kKxOaPathChildIndex);
}

KxOaInstanceLink* ReadKey(KxOpElementReadContext& context) {
    KxOaPath path;
    const int32_t state = KxOaPathReadIdentityOrNone(&path, ReadRootOf(context), context.GetStream());
    // A path that is not found, a failed stream and an empty path all come back as null. The
    // caller still has to read the value that follows the key.
    if (state == kKxOaPathStateNotFound || context.GetStream()->error || path.IsEmpty()) return nullptr;
    return KxOaPathFindLink(path);
}

// The pre-order successor of link in the tree of root; null past its last link.
KxOaInstanceLink* NextBelow(KxOaInstanceLink* link, const KxOaInstanceLink* root) {
    // Children come before siblings. With root 0, A 1, A's children 2 and 3, and B 4, the step
    // from 3 climbs to A and gives B, and the step from B climbs to root and gives null.
    if (link->firstChild) return link->firstChild;
    // The climb stops at root before looking at its sibling, so the walk stays within the tree.
    // The link must be root or lie below it, because nothing else ends the loop.
    for (; link != root; link = link->parent)
        if (link->nextSibling) return link->nextSibling;
    return nullptr;
}

// One entry of the numbered form: a link's pre-order number below the scene root, its value.
struct NumberedEntry {
    // The root itself has number 0, its first child number 1.
    uint32_t number;
    // Borrowed from the dictionary while writing; while reading, owned by the entry until it is
    // stored or released.
    void* value;
};

// Writes the count, then number and value for each entry. Without an owner just the numbers are
// written, and ReadEntries leaves out the values under the same condition.
void WriteEntries(KxUWriteStream* stream, const std::vector<NumberedEntry>& entries,
                  KxOaPathVoidPtrDictOwner* owner) {
    stream->WriteInt32Value(int32_t(entries.size()));
    for (const NumberedEntry& entry : entries) {
        stream->WriteUInt32(entry.number);
        if (owner) owner->WriteValue(stream, entry.value);
    }
}

// Numbers must rise: the writer lists entries in pre-order. Entries are kept only as far as bytes
// back them, so a count the stream cannot hold reserves nothing.
void ReadEntries(KxUReadStream* stream, std::vector<NumberedEntry>* entries,
                 KxOaPathVoidPtrDictOwner* owner) {
    const int32_t count = stream->ReadCount();
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        const uint32_t number = stream->ReadUInt32();
        void* value = owner ? owner->ReadValue(stream) : nullptr;
        // Equal numbers are refused as well as falling ones. ReadNumbered goes forward once, so
        // with 5 before 3 it would pass link 3 while waiting for 5. An empty list takes any first
        // number, the root's 0 included.
        if (!stream->error && (entries->empty() || number > entries->back().number)) {
            entries->push_back({number, value});
            continue;
        }
        // Set only on a stream without an error, so that a cut stream keeps the error it already
        // has. Either way the loop ends here.
        if (!stream->error) stream->SetError(16);
        // An owner may have made a value although the stream failed under it; no entry holds that
        // value, so it is released here.
        if (value) owner->Release(value);
    }
}

}  // namespace

KxOpPathDictLinkTable::KxOpPathDictLinkTable(const KxOaPathVoidPtrDict& dict) {
    const KxUDict& values = dict.GetLinkValues();
    const size_t count = values.Count();
    // Leaves m_slots empty, which is what IsEmpty and Find test for.
    if (count == 0) return;
    while ((size_t(1) << m_bits) < count * 2) ++m_bits;
    // At least twice as many slots as entries: 5 entries get 16 slots, 20 entries get 64. Half the
    // slots or more stay free, which is what ends every probe in Find. Key 0 marks a free slot, as
    // no link has that address.
    m_slots.assign(size_t(1) << m_bits, Slot{0, nullptr});
    for (KxUDictIter* it = KxUDictIter::BeginMem(values); it; KxUDictIter::NextMem(it)) {
        // A taken slot sends the entry on to the next one, and the mask wraps the last slot round
        // to slot 0.
        size_t at = SlotOf(it->Key());
        while (m_slots[at].key) at = (at + 1) & Mask();
        m_slots[at] = Slot{it->Key(), it->Value()};
    }
}

size_t KxOpPathDictLinkTable::SlotOf(uintptr_t key) const {
    // Keeps the top m_bits bits of the product, so 4 bits give slots 0 to 15. The low bits of
    // aligned addresses hardly differ and would make a poor slot number. As m_bits starts at 4,
    // the shift stays below 64.
    return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> (64 - m_bits));
}

void* KxOpPathDictLinkTable::Find(const KxOaInstanceLink* link) const {
    // Without slots there is nothing to probe, and indexing the vector would be out of range.
    if (m_slots.empty()) return nullptr;
    const uintptr_t key = reinterpret_cast<uintptr_t>(link);
    for (size_t at = SlotOf(key);; at = (at + 1) & Mask()) {
        if (m_slots[at].key == key) return m_slots[at].value;
        // A free slot proves the key absent: entries are never erased, so the constructor would
        // have put the key here at the latest.
        if (!m_slots[at].key) return nullptr;
    }
}

// Whatever value the delta still holds goes with it, so a value handed to the dictionary must have
// been taken out of the delta before.
KxOpPathDictElementDelta::~KxOpPathDictElementDelta() {
    SetValue(nullptr);
}

void KxOpPathDictElementDelta::SetValue(void* newValue) {
    // Setting the same pointer again must not release it, since the delta goes on holding it.
    if (value && value != newValue && protocol) protocol->Release(value);
    value = newValue;
}

void KxOpPathDictElementDelta::ApplyModelAction(KxOpModelAction& action) {
    // Actions of other kinds leave the delta as it is. A delta of kind eNothing adds neither link
    // nor node.
    if (action.kind != KxOpModelAction::eCollect) return;
    if (IsLinkKind()) action.AddLink(GetLink());
    if (IsNodeKind()) action.AddNode(GetNode());
}

void KxOpPathDictElementDelta::Write(KxOpElementWriteContext& context) {
    KxUWriteStream* stream = context.GetStream();
    // The kind goes first because it tells the reader whether a key and a value follow. Kind 0 is
    // this word alone, and a removal ends after its key.
    stream->WriteKind11Word(uint32_t(kind));
    if (IsLinkKind()) {
        WriteKey(context, GetLink());
    } else if (IsNodeKind()) {
        KxOaNode* node = GetNode();
        // A node has no path of its own, so it is written as the path of its first link; Read goes
        // from the link found back to its node.
        WriteKey(context, node ? node->GetFirstLink() : nullptr);
    }
    if (CarriesValue() && protocol) protocol->WriteValue(stream, value);
}

void KxOpPathDictElementDelta::Read(KxOpElementReadContext& context) {
    KxUReadStream* stream = context.GetStream();
    // Read may run on a delta that was used before; its old value is released before the kind and
    // key change.
    SetValue(nullptr);
    key = nullptr;
    const uint32_t read = stream->ReadKind11Word();
    // An unknown kind such as 9, or a failed read, becomes eNothing, so neither key nor value is
    // read after it.
    kind = read <= uint32_t(eReplaceNode) && !stream->error ? int32_t(read) : eNothing;
    if (IsLinkKind() || IsNodeKind()) {
        KxOaInstanceLink* link = ReadKey(context);
        key = IsNodeKind() ? static_cast<void*>(link ? link->node : nullptr) : static_cast<void*>(link);
    }
    if (CarriesValue() && protocol) {
        // Read even when the key was not found, so that the stream moves past the value.
        void* readValue = protocol->ReadValue(stream);
        // A value without its key, or cut short, is not kept.
        if (key && !stream->error) {
            // SetValue(nullptr) above has emptied the field, so a plain assignment loses nothing.
            value = readValue;
        } else if (readValue) {
            protocol->Release(readValue);
        }
    }
}

void KxOpPathDictElement::Init() {
    // The dictionary's component is started only when this call answers true, and Term stops it
    // under the matching condition, which keeps starts and stops paired.
    if (!KxUComponent::Init(&g_path_dict_element_component, "KxOpPathDictElement")) return;
    KxOaPathVoidPtrDict::Init();
}

void KxOpPathDictElement::Term() {
    if (!KxUComponent::Term(&g_path_dict_element_component)) return;
    KxOaPathVoidPtrDict::Term();
}

int32_t KxOpPathDictElement::IsInitialised() {
    return g_path_dict_element_component.initCount;
}

void KxOpPathDictElement::FinishMerge(KxOpElement* source, void*, int32_t) {
    auto* other = static_cast<KxOpPathDictElement*>(source);
    // Merging an element into itself would end with ReleaseAll(false) emptying the very dictionary
    // that should keep the values.
    if (other == this) return;
    KxOaPathVoidPtrDict& from = other->m_dict;
    for (KxUDictIter* it = KxUDictIter::BeginMem(from.GetLinkValues()); it; KxUDictIter::NextMem(it))
        m_dict.Set(reinterpret_cast<KxOaInstanceLink*>(it->Key()), it->Value());
    for (KxUDictIter* it = KxUDictIter::BeginMem(from.GetNodeValues()); it; KxUDictIter::NextMem(it))
        m_dict.SetNode(reinterpret_cast<KxOaNode*>(it->Key()), it->Value());
    // The values now stand in both dictionaries. Releasing them here would leave this element with
    // pointers to released values.
    from.ReleaseAll(false);
}

void KxOpPathDictElement::CopyFrom(const KxOpElement& other) {
    m_dict.Assign(static_cast<const KxOpPathDictElement&>(other).m_dict);
}

uint32_t KxOpPathDictElement::GetMemoryUsage() {
    // A flat estimate that leaves out the size of the values: two link entries and one node entry
    // count as 96 bytes.
    return uint32_t((m_dict.GetLinkValues().Count() + m_dict.GetNodeValues().Count()) * eBytesPerEntry);
}

KxOpDelta* KxOpPathDictElement::CreateDelta() {
    // The delta gets the dictionary's owner so that it can release and stream values by itself;
    // the owner must therefore outlive the deltas. ApplyDelta casts to this type unchecked, so an
    // override must return it or a type derived from it.
    return new KxOpPathDictElementDelta(m_dict.GetOwner());
}

void KxOpPathDictElement::ApplyModelActionToState(KxOpModelAction& action) {
    // The numbered form of undo records refers to no path of the record's table.
    if (action.kind == KxOpModelAction::eCollect && action.context && IsUndoPurpose(action.context->purpose))
        return;
    action.FilterDictionary(&m_dict);
}

void KxOpPathDictElement::WriteIndexed(KxOpElementWriteContext& context, uint32_t pathFlags) {
    KxUWriteStream* stream = context.GetStream();
    KxOaPathDict paths;
    paths.SetRootNode(context.sceneRoot);
    m_dict.AddKeysTo(&paths);
    // The paths go first, because the reader has to rebuild this numbering before the entries that
    // refer to it mean anything.
    paths.WriteIndexed(stream, pathFlags);
    m_dict.WriteByDict(stream, paths);
}

void KxOpPathDictElement::ReadIndexed(KxOpElementReadContext& context) {
    KxUReadStream* stream = context.GetStream();
    KxOaPathDict paths;
    paths.ReadIndexed(ReadRootOf(context), stream, 0);
    // Without the paths no entry can be given its key, so the element is left empty rather than
    // with its former values.
    if (stream->error) {
        m_dict.ReleaseAll(true);
        return;
    }
    m_dict.ReadByDict(stream, paths);
}

void KxOpPathDictElement::WriteNumbered(KxOpElementWriteContext& context) {
    KxUWriteStream* stream = context.GetStream();
    std::vector<NumberedEntry> links;
    std::vector<NumberedEntry> nodes;
    KxOaInstanceLink* root = context.sceneRoot ? context.sceneRoot->GetFirstLink() : nullptr;
    const KxOpPathDictLinkTable linkValues(m_dict);
    const bool anyNode = m_dict.GetNodeValues().Count() > 0;
    uint32_t number = 0;
    // An empty dictionary skips the walk through the scene and just writes two counts of 0. The
    // number advances with each link, whether or not it has a value.
    for (KxOaInstanceLink* link = !linkValues.IsEmpty() || anyNode ? root : nullptr; link;
         link = NextBelow(link, root), ++number) {
        if (void* value = linkValues.Find(link)) links.push_back({number, value});
        // A node with several occurrences is met several times, so it is listed only at its first
        // link. With links 4 and 9 and the first link at 4, it gets number 4.
        if (!anyNode || link != link->node->GetFirstLink()) continue;
        if (void* value = m_dict.FindNode(link->node)) nodes.push_back({number, value});
    }
    // Both counts are written even when 0, links before nodes, as ReadNumbered expects them.
    WriteEntries(stream, links, m_dict.GetOwner());
    WriteEntries(stream, nodes, m_dict.GetOwner());
}

void KxOpPathDictElement::ReadNumbered(KxOpElementReadContext& context) {
    KxUReadStream* stream = context.GetStream();
    m_dict.ReleaseAll(true);
    std::vector<NumberedEntry> links;
    std::vector<NumberedEntry> nodes;
    // Both lists are read in full before the walk, since the nodes follow the links in the stream
    // while the walk serves both lists at once.
    ReadEntries(stream, &links, m_dict.GetOwner());
    ReadEntries(stream, &nodes, m_dict.GetOwner());
    KxOaNode* sceneRoot = ReadRootOf(context);
    KxOaInstanceLink* root = sceneRoot ? sceneRoot->GetFirstLink() : nullptr;
    size_t nextLink = 0;
    size_t nextNode = 0;
    uint32_t number = 0;
    for (KxOaInstanceLink* link = links.empty() && nodes.empty() ? nullptr : root;
         link && (nextLink < links.size() || nextNode < nodes.size());
         link = NextBelow(link, root), ++number) {
        // A value the owner read as nothing leaves its key without an entry.
        if (nextLink < links.size() && links[nextLink].number == number) {
            // The index advances even for a null value; otherwise the walk would wait at this
            // entry and never match the later ones.
            if (void* value = links[nextLink++].value) m_dict.Set(link, value);
        }
        // Tested apart from the link above, because one link can carry its own value and be the
        // place of its node's value.
        if (nextNode < nodes.size() && nodes[nextNode].number == number) {
            if (void* value = nodes[nextNode++].value) m_dict.SetNode(link->node, value);
        }
    }
    // Numbers past the tree find no link: their values go.
    KxOaPathVoidPtrDictOwner* owner = m_dict.GetOwner();
    // With links 1 and 100000 in a small tree the walk stores the first and ends with nextLink at
    // 1, so the second is released here. Without a scene root all values end here.
    for (; owner && nextLink < links.size(); ++nextLink) owner->Release(links[nextLink].value);
    for (; owner && nextNode < nodes.size(); ++nextNode) owner->Release(nodes[nextNode].value);
}

void KxOpPathDictElement::WriteState(KxOpElementWriteContext& context, int32_t) {
    KxUWriteStream* stream = context.GetStream();
    // Asked before the version, so undo records take the numbered form in streams of any version.
    if (IsUndoPurpose(context.purpose)) {
        WriteNumbered(context);
    } else if (stream->schemaVersion >= eTableFormVersion) {
        m_dict.WriteByTable(stream, &context, nullptr);
    } else if (context.purpose == KxOpElementRWContext::ePurposeDocument) {
        WriteIndexed(context, kKxOaPathChildIndex);
    } else if (context.purpose == KxOpElementRWContext::ePurposeFileSet) {
        WriteIndexed(context, KxOaPathFlagMaskForStream(stream));
    } else {
        stream->SetError(16);
    }
}

void KxOpPathDictElement::ReadState(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    if (IsUndoPurpose(context.purpose)) {
        ReadNumbered(context);
    } else if (stream->schemaVersion >= eTableFormVersion) {
        m_dict.ReadByTable(stream);
    } else {
        // The purpose is not asked here: the older documents and file sets differ only in the path
        // flags given when writing.
        ReadIndexed(context);
    }
}

KxOpDelta* KxOpPathDictElement::ApplyDelta(KxOpDelta* delta) {
    auto* change = static_cast<KxOpPathDictElementDelta*>(delta);
    // A delta whose key was not found when read has nothing to act on and goes back unchanged.
    if (!change->key) return change;
    const bool link = change->IsLinkKind();
    switch (change->kind) {
        case KxOpPathDictElementDelta::eAddLink:
        case KxOpPathDictElementDelta::eAddNode: {
            void* value = change->value;
            // The dictionary takes the value over, so the delta must let go of it or its
            // destructor would release it a second time.
            change->value = nullptr;
            // Add and remove lie two apart: 1 becomes 3 and 2 becomes 4, and the removal below
            // goes back the same way.
            change->kind += 2;
            // An add without a value is the reverse of removing an absent key, and storing nothing
            // is the right undo for it.
            if (value) Store(link, change->key, value);
            break;
        }
        case KxOpPathDictElementDelta::eRemoveLink:
        case KxOpPathDictElementDelta::eRemoveNode:
            change->kind -= 2;
            change->SetValue(Take(link, change->key));
            break;
        case KxOpPathDictElementDelta::eReplaceLink:
        case KxOpPathDictElementDelta::eReplaceNode: {
            // Taken out first, because Store would release the old value that the reverse change
            // needs.
            void* old = Take(link, change->key);
            if (change->value) Store(link, change->key, change->value);
            // A plain assignment, as SetValue would release the value the dictionary has just
            // taken over. The kind stays, since a swap is its own reverse.
            change->value = old;
            break;
        }
        default:
            break;
    }
    return change;
}

void KxOpPathDictElement::Store(bool link, void* key, void* value) {
    if (link) {
        m_dict.Set(static_cast<KxOaInstanceLink*>(key), value);
    } else {
        m_dict.SetNode(static_cast<KxOaNode*>(key), value);
    }
}

void* KxOpPathDictElement::Take(bool link, void* key) {
    // The dictionary hands out its maps read-only; the value moves on unreleased, so the entry is
    // erased from the map itself.
    auto& values = const_cast<KxUDict&>(link ? m_dict.GetLinkValues() : m_dict.GetNodeValues());
    return values.RemoveInt(reinterpret_cast<uintptr_t>(key));
}

int32_t KxOpPathDictElement::SetValue(KxOpState* document, int32_t classIndex, KxOaInstanceLink* link,
                                      void* value) {
    auto* element = dynamic_cast<KxOpPathDictElement*>(document->GetElement(classIndex));
    if (element) {
        auto* delta = static_cast<KxOpPathDictElementDelta*>(element->NewEditDelta());
        // An add over an existing value would let Store release the old one, and undo could not
        // bring it back; a replacement keeps it in the delta.
        delta->kind = element->m_dict.FindLink(link) ? KxOpPathDictElementDelta::eReplaceLink
                                                     : KxOpPathDictElementDelta::eAddLink;
        delta->key = link;
        delta->value = value;
        return KxOpTouchElementClass(document, classIndex) ? 1 : 0;
    }
    KxOpElementClass* record = KxOpElementClass::Get(classIndex);
    if (!record) return 0;
    // Held to the end of the function, so it covers both making the element and storing the value.
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, document, 0, nullptr);
    element =
        dynamic_cast<KxOpPathDictElement*>(document->GetElementForEdit(classIndex, lock.GetRegistration()));
    if (!element) return 0;
    if (value) element->m_dict.Set(link, value);
    return 1;
}

void KxOpPathDictElement::RemoveValue(KxOpState* document, int32_t classIndex, KxOaInstanceLink* link) {
    auto* element = dynamic_cast<KxOpPathDictElement*>(document->GetElement(classIndex));
    if (!element) return;
    // The key is not looked up first: removing an absent one leaves an add without a value, which
    // stores nothing when undone.
    auto* delta = static_cast<KxOpPathDictElementDelta*>(element->NewEditDelta());
    delta->kind = KxOpPathDictElementDelta::eRemoveLink;
    delta->key = link;
    KxOpTouchElementClass(document, classIndex);
}
