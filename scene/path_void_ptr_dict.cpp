/*
 * Keeps caller-supplied pointers in two dictionaries, one keyed by the address of an instance link
 * and one by the address of a node. Values pass through Store on the way in and Drop on the way
 * out, and the owner does the actual freeing, cloning and streaming. Two stream forms exist, one
 * numbering keys through the context's path index table and one through a path dictionary. Each
 * reader first empties the dictionary and then takes fields in exactly the order its writer put
 * them, so the two must change together.
 */
#include "scene/path_void_ptr_dict.h"

#include "runtime/component.h"
#include "runtime/vector.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/path.h"
#include "scene/path_dict.h"
#include "scene/path_index_table.h"
#include "scene/stream_context.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_path_void_ptr_dict_component;

// The address itself is the key, so an entry is found only through the same object, and a key is
// cast back to a pointer wherever the object is needed.
uintptr_t VoidPtrDictKey(const void* key) {
    return reinterpret_cast<uintptr_t>(key);
}

// The keys of a dictionary, so that entries can be removed while they are gone through.
KxUVoidPtrVector VoidPtrDictKeys(const KxUDict& dict) {
    KxUVoidPtrVector keys;
    keys.Reserve(int32_t(dict.Count()));
    for (KxUDictIter* it = KxUDictIter::BeginMem(dict); it; KxUDictIter::NextMem(it))
        keys.PushBack(reinterpret_cast<void*>(it->Key()));
    return keys;
}

}  // namespace

void KxOaPathVoidPtrDict::Init() {
    if (!KxUComponent::Init(&g_path_void_ptr_dict_component, "KxOaPathVoidPtrDict")) return;
    KxOaBasePath::Init();
}

void KxOaPathVoidPtrDict::Term() {
    if (!KxUComponent::Term(&g_path_void_ptr_dict_component)) return;
    KxOaBasePath::Term();
}

int32_t KxOaPathVoidPtrDict::IsInitialised() {
    return g_path_void_ptr_dict_component.initCount;
}

KxOaPathVoidPtrDict::~KxOaPathVoidPtrDict() {
    ReleaseAll(true);
}

// The one place that calls Release. A null value never reaches the owner, so callers may pass
// whatever they hold.
void KxOaPathVoidPtrDict::Drop(void* value) {
    if (m_owner && value) m_owner->Release(value);
}

// Null also comes back for a key stored with a null value, as happens when reading without an
// owner. Use FindIntSlot on GetLinkValues to tell the two apart.
void* KxOaPathVoidPtrDict::FindLink(const KxOaInstanceLink* link) const {
    void* value = nullptr;
    m_linkValues.FindInt(VoidPtrDictKey(link), &value);
    return value;
}

void* KxOaPathVoidPtrDict::FindNode(const KxOaNode* node) const {
    void* value = nullptr;
    m_nodeValues.FindInt(VoidPtrDictKey(node), &value);
    return value;
}

// Setting 1 and then 2 under one key returns true, then false, and releases 1. The slot is
// overwritten before Drop, so the dictionary no longer holds the old value when the owner frees
// it.
bool KxOaPathVoidPtrDict::Store(KxUDict* values, const void* key, void* value) {
    void** slot = values->FindIntSlot(VoidPtrDictKey(key));
    if (!slot) return values->AddInt(VoidPtrDictKey(key), value);
    void* old = *slot;
    *slot = value;
    // Storing the same pointer again must not free it, as the slot still holds it.
    if (old != value) Drop(old);
    return false;
}

bool KxOaPathVoidPtrDict::Set(KxOaInstanceLink* link, void* value) {
    return Store(&m_linkValues, link, value);
}

bool KxOaPathVoidPtrDict::SetNode(KxOaNode* node, void* value) {
    return Store(&m_nodeValues, node, value);
}

// True reports that the key was there, even if its value was null.
bool KxOaPathVoidPtrDict::RemoveLink(KxOaInstanceLink* link) {
    void** slot = m_linkValues.FindIntSlot(VoidPtrDictKey(link));
    if (!slot) return false;
    // Taken out before the erase, which ends the entry the slot points into.
    void* value = *slot;
    m_linkValues.EraseInt(VoidPtrDictKey(link));
    Drop(value);
    return true;
}

// With release false the pointers are just forgotten, so somebody else must still hold them.
// Release is called during the walk and must not change this dictionary.
void KxOaPathVoidPtrDict::ReleaseAll(bool release) {
    if (release && m_owner) {
        for (const KxUDict* dict : {&m_linkValues, &m_nodeValues})
            for (KxUDictIter* it = KxUDictIter::BeginMem(*dict); it; KxUDictIter::NextMem(it))
                Drop(it->Value());
    }
    m_linkValues.Clear();
    m_nodeValues.Clear();
}

// Values held before are forgotten, not released; Assign is the variant that frees them first.
// Without an owner both dictionaries end up with the same pointers.
void KxOaPathVoidPtrDict::Copy(const KxOaPathVoidPtrDict& other) {
    // Copying from itself would clear the source before it is read.
    if (&other == this) return;
    m_owner = other.m_owner;
    m_linkValues.Clear();
    m_nodeValues.Clear();
    const KxUDict* sources[] = {&other.m_linkValues, &other.m_nodeValues};
    KxUDict* targets[] = {&m_linkValues, &m_nodeValues};
    for (int32_t i = 0; i < 2; ++i) {
        for (KxUDictIter* it = KxUDictIter::BeginMem(*sources[i]); it; KxUDictIter::NextMem(it)) {
            void* value = it->Value();
            targets[i]->AddInt(it->Key(), m_owner && value ? m_owner->Clone(value) : value);
        }
    }
}

// The release has to come before Copy, because Copy replaces m_owner and the old values belong to
// the old owner. The self test keeps it from freeing the very values it is to clone.
void KxOaPathVoidPtrDict::Assign(const KxOaPathVoidPtrDict& other) {
    if (&other == this) return;
    ReleaseAll(true);
    Copy(other);
}

// The owner travels with its values, so each is later released by the owner it came with. Nothing
// is cloned or freed.
void KxOaPathVoidPtrDict::Swap(KxOaPathVoidPtrDict& other) {
    KxOaPathVoidPtrDictOwner* owner = m_owner;
    m_owner = other.m_owner;
    other.m_owner = owner;
    m_linkValues.Swap(other.m_linkValues);
    m_nodeValues.Swap(other.m_nodeValues);
}

// Works on copies of the keys, since entries are erased on the way. Node keys are dereferenced to
// reach their links, so those nodes must still exist when this is called.
void KxOaPathVoidPtrDict::Validate(KxOaPathValidator* validator) {
    const KxUVoidPtrVector links = VoidPtrDictKeys(m_linkValues);
    for (int32_t i = 0; i < links.GetLength(); ++i) {
        auto* link = static_cast<KxOaInstanceLink*>(links.GetAt(i));
        if (!validator->IsLinkValid(link)) RemoveLink(link);
    }
    const KxUVoidPtrVector nodes = VoidPtrDictKeys(m_nodeValues);
    for (int32_t i = 0; i < nodes.GetLength(); ++i) {
        auto* node = static_cast<KxOaNode*>(nodes.GetAt(i));
        // Stays false for a node without any link, so a node that no longer occurs anywhere loses
        // its entry.
        bool valid = false;
        for (KxOaInstanceLink* link = node->GetFirstLink(); link && !valid; link = link->nextInstance)
            valid = validator->IsLinkValid(link);
        if (valid) continue;
        void* value = FindNode(node);
        m_nodeValues.EraseInt(VoidPtrDictKey(node));
        Drop(value);
    }
}

void KxOaPathVoidPtrDict::AddKeysTo(KxOaPathDict* dict) const {
    KxOaPath path;
    for (KxUDictIter* it = KxUDictIter::BeginMem(m_linkValues); it; KxUDictIter::NextMem(it)) {
        KxOaLinkGetNodePath(reinterpret_cast<KxOaInstanceLink*>(it->Key()), &path, dict->GetRootNode());
        dict->AddPath(path);
    }
    for (KxUDictIter* it = KxUDictIter::BeginMem(m_nodeValues); it; KxUDictIter::NextMem(it))
        dict->AddNode(reinterpret_cast<KxOaNode*>(it->Key()));
}

// An owner must accept the same values here and in WriteByTable, which refers to keys by the
// numbers the table gave them. Here Accept gets the context as its first argument, there the
// stream.
void KxOaPathVoidPtrDict::RegisterKeys(KxOaStreamContext* context, KxOaPathIndexTable* table,
                                       void* extra) const {
    if (!m_owner || !m_owner->IsFiltering(context, table, extra)) {
        table->RegisterLinkKeys(m_linkValues);
        table->RegisterNodeKeys(m_nodeValues);
        return;
    }
    for (KxUDictIter* it = KxUDictIter::BeginMem(m_linkValues); it; KxUDictIter::NextMem(it))
        if (m_owner->Accept(context, it->Value()))
            table->RegisterLink(reinterpret_cast<KxOaInstanceLink*>(it->Key()));
    for (KxUDictIter* it = KxUDictIter::BeginMem(m_nodeValues); it; KxUDictIter::NextMem(it))
        if (m_owner->Accept(context, it->Value()))
            table->RegisterNode(reinterpret_cast<KxOaNode*>(it->Key()));
}

// Writes the link count and the link entries, then the node count and the node entries. With link
// values 7 and 5, node value 8 and an owner accepting values below 8, that is 2, two entries, and
// 0.
void KxOaPathVoidPtrDict::WriteByTable(KxUWriteStream* stream, void* first, void* second) const {
    const KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    const KxOaPathIndexTable* table = context ? context->pathIndexTable : nullptr;
    if (!table) {
        stream->SetError(16);
        return;
    }
    const bool filtering = m_owner && m_owner->IsFiltering(stream, first, second);
    const KxUDict* dicts[] = {&m_linkValues, &m_nodeValues};
    for (int32_t kind = 0; kind < 2; ++kind) {
        const KxUDict& dict = *dicts[kind];
        int32_t count = int32_t(dict.Count());
        // The count precedes the entries, so accepted values are counted in a pass of their own.
        // Accept is asked again while writing and must give the same answer, or count and entries
        // disagree.
        if (filtering) {
            count = 0;
            for (KxUDictIter* it = KxUDictIter::BeginMem(dict); it; KxUDictIter::NextMem(it))
                count += m_owner->Accept(stream, it->Value()) ? 1 : 0;
        }
        stream->WriteInt32Value(count);
        for (KxUDictIter* it = KxUDictIter::BeginMem(dict); it; KxUDictIter::NextMem(it)) {
            if (filtering && !m_owner->Accept(stream, it->Value())) continue;
            if (kind == 0) {
                table->WriteNodeRef(stream, reinterpret_cast<KxOaInstanceLink*>(it->Key()));
            } else {
                table->WriteNodeByLinks(stream, reinterpret_cast<KxOaNode*>(it->Key()));
            }
            // Without an owner nothing follows the key, so the reading side must lack one too to
            // stay in step.
            if (m_owner) m_owner->WriteValue(stream, it->Value());
        }
    }
}

// Old values go before the table is looked for, so a failed read also leaves the dictionary empty.
void KxOaPathVoidPtrDict::ReadByTable(KxUReadStream* stream) {
    ReleaseAll(true);
    const KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    const KxOaPathIndexTable* table = context ? context->pathIndexTable : nullptr;
    if (!table) {
        stream->SetError(16);
        return;
    }
    for (int32_t kind = 0; kind < 2; ++kind) {
        const int32_t count = stream->ReadCount();
        for (int32_t i = 0; i < count && !stream->error; ++i) {
            void* key = kind == 0 ? static_cast<void*>(table->ReadNodeRef(stream, 0))
                                  : static_cast<void*>(table->ReadNodeByLinks(stream));
            // Read before the key is judged, because an entry that is dropped must still be
            // consumed for the next one to start at the right place.
            void* value = m_owner ? m_owner->ReadValue(stream) : nullptr;
            // A value cut short is not kept either, nor one its owner read as nothing.
            if (key && !stream->error && (value || !m_owner)) {
                Store(kind == 0 ? &m_linkValues : &m_nodeValues, key, value);
            } else {
                Drop(value);
            }
        }
    }
}

// One count covers both kinds, so each entry starts with its kind, 0 for a link and 1 for a node.
// A link with 7 and a node with 8 give 2, 0, link reference, 7, 1, node references, 8. The owner's
// filter is not asked in this form.
void KxOaPathVoidPtrDict::WriteByDict(KxUWriteStream* stream, const KxOaPathDict& dict) const {
    stream->WriteInt32Value(int32_t(m_linkValues.Count() + m_nodeValues.Count()));
    for (KxUDictIter* it = KxUDictIter::BeginMem(m_linkValues); it; KxUDictIter::NextMem(it)) {
        stream->WriteInt32Value(0);
        dict.WriteLinkRef(stream, reinterpret_cast<KxOaInstanceLink*>(it->Key()));
        if (m_owner) m_owner->WriteValue(stream, it->Value());
    }
    for (KxUDictIter* it = KxUDictIter::BeginMem(m_nodeValues); it; KxUDictIter::NextMem(it)) {
        stream->WriteInt32Value(1);
        dict.WriteNodeRefs(stream, reinterpret_cast<const KxOaNode*>(it->Key()));
        if (m_owner) m_owner->WriteValue(stream, it->Value());
    }
}

void KxOaPathVoidPtrDict::ReadByDict(KxUReadStream* stream, const KxOaPathDict& dict) {
    ReleaseAll(true);
    const int32_t count = stream->ReadCount();
    KxOaPath path;
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        const int32_t kind = stream->ReadInt32();
        // Leaves before the result of a failed read can be taken for a kind.
        if (stream->error) break;
        if (kind == 0) {
            const int32_t state = dict.ReadPathRef(stream, &path);
            void* value = m_owner ? m_owner->ReadValue(stream) : nullptr;
            // A fitted path can name no single occurrence any more; its value goes like any other
            // that finds no key.
            KxOaInstanceLink* link = state != 6 ? KxOaPathFindLink(path) : nullptr;
            if (link && (value || !m_owner)) {
                // If two entries name the same link, the later value stays and the earlier one is
                // released.
                Set(link, value);
            } else {
                Drop(value);
            }
        } else if (kind == 1) {
            // Starts null so that a reference that sets no node counts as not found.
            KxOaNode* node = nullptr;
            const int32_t state = dict.ReadNodeByPathRefs(stream, &node);
            void* value = m_owner ? m_owner->ReadValue(stream) : nullptr;
            if (state != 6 && node && (value || !m_owner)) {
                SetNode(node, value);
            } else {
                Drop(value);
            }
        } else {
            // The length of an unknown entry cannot be told, so it cannot be skipped; the error
            // also ends the loop.
            stream->SetError(16);
        }
    }
}
