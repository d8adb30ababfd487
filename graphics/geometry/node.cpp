// The graphics node base and its type registry. The registry is a table of records indexed by
// type id (entry 0 always null) and a map from object-stream type ids back to node types; the
// stream types themselves live in the scene's stream format, reached through two hooks.
#include "graphics/geometry/node.h"

#include <new>

#include "runtime/component.h"
#include "runtime/dict.h"
#include "runtime/memory.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "storage/object_stream.h"

int32_t KxOglNode::s_type = 0;

namespace {

KxUComponent g_node_component;

// An unregistered type leaves a null slot instead of closing the gap, so the ids of other types
// never shift.
struct Registry {
    KxUPtrVector<KxOglNodeType> types;  // by id; entry 0 null
    KxUIntVector streamMap;             // stream id -> node type id, 0 for none
};

// Null outside Init and Term. RecordOf checks for that, so the queries built on it answer with
// null, 0 or false.
Registry* g_registry = nullptr;
KxOglRegisterStreamHook g_registerHook = nullptr;
KxOglUnregisterStreamHook g_unregisterHook = nullptr;
KxOglForeignObjectDisposer g_foreignDisposer = nullptr;

// Null for id 0, negative or too large ids, vacated slots and a missing registry alike, so callers
// need one check.
KxOglNodeType* RecordOf(int32_t type) {
    if (!g_registry || type <= 0 || type >= g_registry->types.GetLength()) return nullptr;
    return g_registry->types[type];
}

// Fills the gap with zeros, meaning no type: with a map of length 1 and stream id 3, it grows to
// length 4 before the entry is set. The id must not be negative.
void MapStreamId(int32_t streamId, int32_t type) {
    KxUIntVector& map = g_registry->streamMap;
    while (map.GetLength() <= streamId) map.PushBack(0);
    map[streamId] = type;
}

void ForgetStreamId(int32_t streamId) {
    // Records hold 0 when no stream type was asked for and -1 when none could be made; neither has
    // anything to undo.
    if (streamId <= 0) return;
    if (g_unregisterHook) g_unregisterHook(streamId);
    if (streamId < g_registry->streamMap.GetLength()) g_registry->streamMap[streamId] = 0;
}

void FreeRecord(KxOglNodeType* record) {
    // The record was built by placement new in a KxUMemory block, so it is destroyed by hand and
    // freed with the size it was allocated with.
    record->~KxOglNodeType();
    KxUMemory::Free(record, sizeof(KxOglNodeType), 1);
}

// A cast from void* adjusts no address, so the pointer must have been stored as a KxOglNode
// pointer.
KxOglNode* StreamObjectAsNode(void* object) {
    return static_cast<KxOglNode*>(object);
}

}  // namespace

void KxOglNode::Init() {
    if (!KxUComponent::Init(&g_node_component, "KxOglNode")) return;
    KxUString::Init();
    g_registry = new Registry;
    // Entry 0 is taken up front, so real ids start at 1 and 0 can mean none in both tables.
    g_registry->types.PushBack(nullptr);
    g_registry->streamMap.PushBack(0);
    // The root type has neither parent nor create function, so it gets id 1 and no stream type.
    RegisterType(&s_type, "KxOglNode", 0, nullptr, nullptr, nullptr);
}

void KxOglNode::Term() {
    if (!KxUComponent::Term(&g_node_component)) return;
    UnregisterType(&s_type);
    // Types whose modules never unregistered would otherwise leak with the table.
    for (int32_t i = 1; i < g_registry->types.GetLength(); ++i) {
        if (g_registry->types[i]) FreeRecord(g_registry->types[i]);
    }
    delete g_registry;
    g_registry = nullptr;
    KxUString::Term();
}

int32_t KxOglNode::IsInitialised() {
    return g_node_component.initCount;
}

void* KxOglNode::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 1, 0);
    if (!block) throw std::bad_alloc();
    return block;
}

void KxOglNode::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 1);
}

// Counts only what a node holds beyond itself; AddMemoryUsage adds the node's own size.
uint64_t KxOglNode::GetContentsMemoryUsage(KxUDict*, int32_t, uint32_t) const {
    return 0;
}

void KxOglNode::Write(KxUWriteStream*) {}

void KxOglNode::Read(KxUReadStream*) {}

void KxOglNode::WriteLegacy(KxUWriteStream*) {}

void KxOglNode::ReadLegacy(KxUReadStream*) {}

void KxOglNode::Release(KxOglNode* node) {
    // Counts of 0 and 1 both delete, so a node nobody ever referenced may be released too. The
    // node must not be null.
    if (node->m_refCount < 2) {
        delete node;
    } else {
        --node->m_refCount;
    }
}

// For nodes that may not have an owner yet: a node that someone holds is left to its holders.
void KxOglNode::ReleaseIfUnreferenced(KxOglNode* node) {
    if (node->m_refCount <= 0) delete node;
}

void KxOglNode::DisposeRefused(KxUReadStream* stream, int32_t number, KxOglNode* node) {
    // The number must still stand for this very node, or the reference merely pointed back to an
    // object defined earlier, which is not ours to delete. The same holds for a node that has
    // gained a holder.
    if (stream->ObjectByNumber(number) != node || node->m_refCount > 0) return;
    // Dropped from the stream before deletion, so that no later back reference can reach the freed
    // node.
    stream->DropObject(number);
    delete node;
}

void KxOglNode::RegisterType(int32_t* typeId, const char* name, int32_t parentType,
                             KxUStreamWriteFunction write, KxUStreamCreateFunction create,
                             KxUStreamReadFunction read) {
    if (!g_registry) return;
    const int32_t size = g_registry->types.GetLength();
    // A live id only gains a count; the name, parent and functions passed this time are ignored.
    if (*typeId > 0 && *typeId < size && g_registry->types[*typeId]) {
        ++g_registry->types[*typeId]->count;
        return;
    }
    // An id whose slot was vacated gets that slot back. With a table of length 5, id 3 over a null
    // slot stays 3, while id 0 is given 5.
    const bool reuse = *typeId > 0 && *typeId < size;
    const int32_t id = reuse ? *typeId : size;
    void* block = KxUMemory::Alloc(sizeof(KxOglNodeType), 1, 0);
    if (!block) throw std::bad_alloc();
    // The parent must already be registered, or the record gets a null parent and its chain of
    // ancestors ends here. Both stream ids start at 0 and the count at 1.
    KxOglNodeType* record = new (block) KxOglNodeType{id, name, RecordOf(parentType), 0, 0, 1};
    if (reuse) {
        g_registry->types[id] = record;
    } else {
        g_registry->types.PushBack(record);
    }
    *typeId = id;
    // Without a create function the stream id stays 0, which is what makes the type abstract.
    if (!create) return;
    // A type with a create function but no hooks could never be read back: refused.
    record->streamId = g_registerHook ? g_registerHook(name, write, create, read, id) : -1;
    // A stream id of -1 stays in the record but is never mapped.
    if (record->streamId >= 0) MapStreamId(record->streamId, id);
}

void KxOglNode::RegisterLegacyStream(int32_t typeId, const char* legacyName, KxUStreamCreateFunction create) {
    KxOglNodeType* record = RecordOf(typeId);
    if (!record) return;
    if (!g_registerHook) {
        record->legacyStreamId = -1;
        return;
    }
    // The legacy id maps to the same node type as the current one, so an object read under either
    // name is recognised as a node.
    record->legacyStreamId =
        g_registerHook(legacyName, WriteLegacyAdapter, create, ReadLegacyAdapter, typeId);
    if (record->legacyStreamId >= 0) MapStreamId(record->legacyStreamId, typeId);
}

void KxOglNode::UnregisterType(int32_t* typeId) {
    KxOglNodeType* record = RecordOf(*typeId);
    if (!record) return;
    // Registrations are counted, so the record stays until the last of them is withdrawn.
    if (--record->count > 0) return;
    // The stream types go with the record, so that no stream type maps to a freed type.
    ForgetStreamId(record->streamId);
    ForgetStreamId(record->legacyStreamId);
    // The caller's id is not reset, which lets RegisterType refill this slot. Records of derived
    // types point at their parent's record, so derived types must be unregistered before it.
    g_registry->types[*typeId] = nullptr;
    FreeRecord(record);
}

void KxOglNode::ReleaseStreamType(int32_t streamId) {
    if (!g_registry || streamId < 0) return;
    if (g_unregisterHook) g_unregisterHook(streamId);
    if (streamId < g_registry->streamMap.GetLength()) g_registry->streamMap[streamId] = 0;
}

void KxOglNode::SetForeignObjectDisposer(KxOglForeignObjectDisposer disposer) {
    g_foreignDisposer = disposer;
}

void KxOglNode::SetStreamHooks(KxOglRegisterStreamHook registerHook,
                               KxOglUnregisterStreamHook unregisterHook) {
    g_registerHook = registerHook;
    g_unregisterHook = unregisterHook;
}

// Walks up the parent records starting with the type itself, so a registered type counts as
// derived from itself. An unregistered one derives from nothing.
bool KxOglNode::IsTypeDerivedFrom(int32_t type, int32_t ancestor) {
    for (const KxOglNodeType* record = RecordOf(type); record; record = record->parent) {
        if (record->id == ancestor) return true;
    }
    return false;
}

bool KxOglNode::IsRegisteredType(int32_t type) {
    return RecordOf(type) != nullptr;
}

// False also for an id that is not registered, so false alone does not mean that the type can be
// created.
bool KxOglNode::IsAbstractType(int32_t type) {
    const KxOglNodeType* record = RecordOf(type);
    return record && record->streamId <= 0;
}

const char* KxOglNode::GetTypeName(int32_t type) {
    const KxOglNodeType* record = RecordOf(type);
    return record ? record->name : nullptr;
}

// Answers 0 both for a type without a parent and for an unregistered one.
int32_t KxOglNode::GetParentType(int32_t type) {
    const KxOglNodeType* record = RecordOf(type);
    return record && record->parent ? record->parent->id : 0;
}

int32_t KxOglNode::GetStreamId(int32_t type) {
    const KxOglNodeType* record = RecordOf(type);
    return record ? record->streamId : 0;
}

int32_t KxOglNode::GetLegacyStreamId(int32_t type) {
    const KxOglNodeType* record = RecordOf(type);
    return record ? record->legacyStreamId : 0;
}

int32_t KxOglNode::GetRegistrationCount(int32_t type) {
    const KxOglNodeType* record = RecordOf(type);
    return record ? record->count : 0;
}

// Negative ids give 0, as happens when ReadNodeDefining asks with its initial -1.
int32_t KxOglNode::GetTypeForStreamId(int32_t streamId) {
    if (!g_registry || streamId < 0 || streamId >= g_registry->streamMap.GetLength()) return 0;
    return g_registry->streamMap[streamId];
}

void KxOglNode::ListDerivedTypes(int32_t type, bool creatableOnly, KxUIntVector* out) {
    const KxOglNodeType* base = RecordOf(type);
    if (!base) return;
    if (creatableOnly && base->streamId <= 0) return;
    // Runs in ascending id order, passes over vacated slots and leaves out the type itself.
    for (int32_t i = 1; i < g_registry->types.GetLength(); ++i) {
        if (i != type && g_registry->types[i] && IsTypeDerivedFrom(i, type)) out->PushBack(i);
    }
}

namespace {

// The node of the next reference; number is the object number the reference would define. Only an
// object the reference defined may be disposed of on failure: one read before may be held by
// others or be still reading (a back reference into its own definition).
KxOglNode* ReadNodeDefining(KxUReadStream* stream, int32_t* number) {
    int32_t streamId = -1;
    bool unknown = false;
    void* failed = nullptr;
    *number = stream->NextObjectNumber();
    void* object = stream->ReadObjectRefReporting(&streamId, nullptr, &unknown, &failed);
    // Decided from the stream id before any cast, because the object arrives as a void pointer and
    // only a known node may be treated as one.
    const bool isNode = KxOglNode::GetTypeForStreamId(streamId) != 0;
    if (failed) {
        // A node whose read failed is nobody's.
        if (isNode)
            KxOglNode::ReleaseIfUnreferenced(StreamObjectAsNode(failed));
        else if (g_foreignDisposer)
            g_foreignDisposer(stream, *number, failed, streamId);
        stream->SetError(24);
        return nullptr;
    }
    if (!object) {
        // A null reference is valid and leaves the stream's error alone; only an unknown type is
        // an error. Callers tell the two apart by the stream's error.
        if (unknown) stream->SetError(24);
        return nullptr;
    }
    if (!isNode) {
        stream->SetError(24);
        if (g_foreignDisposer) g_foreignDisposer(stream, *number, object, streamId);
        return nullptr;
    }
    // The object may be complete although the stream has failed; it is then refused, and deleted
    // only if this reference defined it and nobody holds it.
    if (stream->error) {
        KxOglNode::DisposeRefused(stream, *number, StreamObjectAsNode(object));
        return nullptr;
    }
    return StreamObjectAsNode(object);
}

}  // namespace

KxOglNode* KxOglNode::ReadNode(KxUReadStream* stream) {
    int32_t number = 0;
    return ReadNodeDefining(stream, &number);
}

KxOglNode* KxOglNode::ReadTyped(KxUReadStream* stream, int32_t expectedType) {
    int32_t number = 0;
    KxOglNode* node = ReadNodeDefining(stream, &number);
    if (!node) return nullptr;
    // A node of the wrong type is refused like a failed read. The object number is needed here so
    // that a node merely referred back to survives.
    if (!IsTypeDerivedFrom(node->GetType(), expectedType)) {
        stream->SetError(24);
        DisposeRefused(stream, number, node);
        return nullptr;
    }
    return node;
}

void KxOglNode::WriteTyped(KxUWriteStream* stream, KxOglNode* node) {
    if (!node) {
        stream->WriteObjectRef(nullptr, 0, nullptr);
        return;
    }
    const int32_t streamId = GetStreamId(node->GetType());
    // Covers both 0 for abstract or unregistered types and -1 for types registered without hooks.
    // Nothing is written then; the error is the only trace.
    if (streamId <= 0) {
        stream->SetError(19);
        return;
    }
    stream->WriteObjectRef(node, streamId, nullptr);
}

// The stream type comes from the type argument, not from the node, so a geometry reference can be
// written under the legacy name of the set it holds.
void KxOglNode::WriteTypedLegacy(KxUWriteStream* stream, KxOglNode* node, int32_t type) {
    if (!node) {
        stream->WriteObjectRef(nullptr, 0, nullptr);
        return;
    }
    const int32_t streamId = GetLegacyStreamId(type);
    if (streamId <= 0) {
        stream->SetError(19);
        return;
    }
    stream->WriteObjectRef(node, streamId, nullptr);
}

bool KxOglNode::IsEqual(const KxOglNode* a, const KxOglNode* b) {
    // Types are compared first, so an IsEqualTo override may cast its argument to its own class.
    // Neither node may be null.
    return b->GetType() == a->GetType() && a->IsEqualTo(b);
}

uint64_t KxOglNode::AddMemoryUsage(const KxOglNode* node, KxUDict* visited, int32_t filterType,
                                   uint32_t flags) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(node);
    void* seen = nullptr;
    if (visited->FindInt(key, &seen)) return 0;
    // Marked before the contents are visited, so a shared node counts once and a cycle of
    // references ends.
    visited->AddInt(key, nullptr);
    uint64_t usage = node->GetContentsMemoryUsage(visited, filterType, flags);
    // The filter decides only about the node's own size; its contents are visited either way, and
    // may hold matching nodes below one that does not match.
    if (filterType == 0 || IsTypeDerivedFrom(node->GetType(), filterType)) usage += node->GetSize();
    return usage;
}

// Each call starts with an empty visited set, so the results for two nodes that share a part both
// include it.
uint64_t KxOglNode::GetMemoryUsage(const KxOglNode* node, int32_t filterType, uint32_t flags) {
    KxUDict visited;
    return AddMemoryUsage(node, &visited, filterType, flags);
}

bool KxOglNode::WriteAdapter(KxUWriteStream* stream, int32_t, void* object) {
    StreamObjectAsNode(object)->Write(stream);
    // The answer is true whatever happened; a failure in Write shows only in the stream's error.
    return true;
}

// A node is nobody's while it reads, yet a part of it may hold it through a back reference: a part
// disposed of as refused would then release it to death in the middle of its own read. The reader
// holds it meanwhile and hands it on as nobody's again.
bool KxOglNode::ReadAdapter(KxUReadStream* stream, int32_t, void* object) {
    KxOglNode* node = StreamObjectAsNode(object);
    ++node->m_refCount;
    node->Read(stream);
    // A plain decrement, since Release would delete the node at a count of 1 when its reader still
    // has to hand it on.
    --node->m_refCount;
    return true;
}

bool KxOglNode::WriteLegacyAdapter(KxUWriteStream* stream, int32_t, void* object) {
    StreamObjectAsNode(object)->WriteLegacy(stream);
    return true;
}

bool KxOglNode::ReadLegacyAdapter(KxUReadStream* stream, int32_t, void* object) {
    KxOglNode* node = StreamObjectAsNode(object);
    // The same hold as in ReadAdapter, for the same reason: a refused part must not be able to
    // delete the node while it is being read.
    ++node->m_refCount;
    node->ReadLegacy(stream);
    --node->m_refCount;
    return true;
}
