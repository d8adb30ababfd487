// The graphics database and the component that brings up the graphics node family.
#include "graphics/graphics_db.h"

#include "graphics/geometry/attribute_sets.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "storage/object_stream.h"

namespace {

// The stream user word that carries the database; the other words belong to the scene context,
// the schema context and the cross-reference table.
constexpr int32_t kDatabaseUserWord = 2;

KxUComponent g_component;

void AttachTo(KxUStreamSettings& stream, KxOglDB* database) {
    stream.userWords[kDatabaseUserWord] = uint64_t(reinterpret_cast<uintptr_t>(database));
}

}  // namespace

void KxOglDB::Init(KxOglRegisterStreamHook registerHook, KxOglUnregisterStreamHook unregisterHook) {
    if (!KxUComponent::Init(&g_component, "KxOglDB")) return;
    KxUError::Init();
    KxUStream::Init();
    KxURegistry::Init();
    KxOglCompressAlg::Init();
    KxOglNode::Init();
    KxOglNode::SetStreamHooks(registerHook, unregisterHook);
    // The node families: registered only now, while the hooks make them stream types.
    KxOglArray::Init();
    KxOglCoordSet::Init();
    KxOglTexCoordSet::Init();
    KxOglNormalSet::Init();
    KxOglColorSet::Init();
}

void KxOglDB::Term() {
    if (!KxUComponent::Term(&g_component)) return;
    KxOglColorSet::Term();
    KxOglNormalSet::Term();
    KxOglTexCoordSet::Term();
    KxOglCoordSet::Term();
    KxOglArray::Term();
    KxOglNode::SetStreamHooks(nullptr, nullptr);
    KxOglNode::Term();
    KxOglCompressAlg::Term();
    KxURegistry::Term();
    KxUStream::Term();
    KxUError::Term();
}

int32_t KxOglDB::IsInitialised() {
    return g_component.initCount;
}

KxOglDB::KxOglDB() = default;

KxOglDB::~KxOglDB() = default;

void KxOglDB::Attach(KxUWriteStream& stream, KxOglDB* database) {
    AttachTo(stream, database);
}

void KxOglDB::Attach(KxUReadStream& stream, KxOglDB* database) {
    AttachTo(stream, database);
}

KxOglDB* KxOglDB::Get(const KxUStreamSettings& stream) {
    return reinterpret_cast<KxOglDB*>(uintptr_t(stream.userWords[kDatabaseUserWord]));
}

void KxOglDB::WriteNodeRef(KxUWriteStream* stream, KxOglNode* node) {
    if (indexMode) {
        stream->WriteInt32Value(sharedNodes.IndexOf(node));
    } else {
        KxOglNode::WriteTyped(stream, node);
    }
}

KxOglNode* KxOglDB::ReadNodeRef(KxUReadStream* stream) const {
    if (indexMode) return sharedNodes.Get(stream->ReadInt32());
    return KxOglNode::ReadNode(stream);
}

void KxOglDB::WriteIndexTable(KxUWriteStream* stream) {
    if (!indexMode) return;
    // The table's own nodes are stored in full.
    indexMode = 0;
    sharedNodes.Write(stream);
    indexMode = 1;
}
