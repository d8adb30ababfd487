// The graphics database and the component that brings up the graphics node family.
#include "graphics/graphics_db.h"

#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material_asset.h"
#include "graphics/geometry/array.h"
#include "graphics/geometry/billboard.h"
#include "graphics/geometry/external_geometry.h"
#include "graphics/geometry/geom_page_file.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/parametric.h"
#include "graphics/geometry/point_set.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/prim.h"
#include "graphics/text/text_node.h"
#include "graphics/text/text_style.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "storage/object_stream.h"

namespace {

// The stream user word that carries the database; the other words belong to the scene context,
// the schema context and the cross-reference table.
constexpr int32_t kDatabaseUserWord = 2;

// Both Init and Term go through this record, and its initCount is what IsInitialised reports.
KxUComponent g_graphics_db_component;

// Takes the settings type so that one body serves write and read streams alike. A null database is
// stored as zero, which Get turns back into null.
void AttachTo(KxUStreamSettings& stream, KxOglDB* database) {
    stream.userWords[kDatabaseUserWord] = uint64_t(reinterpret_cast<uintptr_t>(database));
}

}  // namespace

void KxOglDB::Init(KxOglRegisterStreamHook registerHook, KxOglUnregisterStreamHook unregisterHook) {
    // When this answers false the call ends before any work, so the hooks passed with it are
    // ignored.
    if (!KxUComponent::Init(&g_graphics_db_component, "KxOglDB")) return;
    KxUError::Init();
    KxUStream::Init();
    KxURegistry::Init();
    KxOglCompressAlg::Init();
    KxOglNode::Init();
    KxOglNode::SetStreamHooks(registerHook, unregisterHook);
    // The node families: registered only now, while the hooks make them stream types.
    KxOglArray::Init();
    KxOglContext::Init();
    KxOglTriStripSet::Init();
    KxOglLineStripSet::Init();
    KxOglPointSet::Init();
    KxOglTextNode::Init();
    KxOglParametricCircle::Init();
    KxOglParametricCylinder::Init();
    KxOglTextStyle::Init();
    KxOglPrim::Init();
    KxOglBillboard::Init();
    KxOglExternalGeometry::Init();
    KxOglLustreAsset::Init();
    KxOglJsonLustreAsset::Init();
    // The meshes come after every type of the family is registered, and Term drops them before it
    // ends any type.
    KxOglParametricCircle::InitMeshes();
    KxOglParametricCylinder::InitMeshes();
}

void KxOglDB::Term() {
    if (!KxUComponent::Term(&g_graphics_db_component)) return;
    // From here down the calls mirror Init backwards, so a module ends before the ones started
    // ahead of it.
    KxOglParametricCylinder::TermMeshes();
    KxOglParametricCircle::TermMeshes();
    KxOglJsonLustreAsset::Term();
    KxOglLustreAsset::Term();
    KxOglExternalGeometry::Term();
    KxOglBillboard::Term();
    KxOglPrim::Term();
    KxOglTextStyle::Term();
    KxOglParametricCylinder::Term();
    KxOglParametricCircle::Term();
    KxOglTextNode::Term();
    KxOglPointSet::Term();
    KxOglLineStripSet::Term();
    KxOglTriStripSet::Term();
    KxOglContext::Term();
    KxOglArray::Term();
    // The hooks stay in place until the last node family has ended, so types that unregister on
    // the way down can still reach the unregister hook.
    KxOglNode::SetStreamHooks(nullptr, nullptr);
    KxOglNode::Term();
    KxOglCompressAlg::Term();
    KxURegistry::Term();
    KxUStream::Term();
    KxUError::Term();
}

int32_t KxOglDB::IsInitialised() {
    return g_graphics_db_component.initCount;
}

KxOglDB::KxOglDB() {
    // Only this dictionary needs a kind set, because its keys are wide text; m_sharedNodes is
    // keyed by the node's address as an integer.
    KxUDict::NewWStringDict(&m_namedNodes);
}

KxOglDB::~KxOglDB() {
    Clear();
    SetPageFile(nullptr);
}

void KxOglDB::SetPageFile(KxOglGeomPageFile* pageFile) {
    if (pageFile == m_pageFile) return;
    // The new file is counted before the old one is released, in case that release drops the last
    // other hold on the new file. Setting the same file again has already returned, so its count
    // does not grow.
    if (pageFile) pageFile->AddReference();
    if (m_pageFile) m_pageFile->Release();
    m_pageFile = pageFile;
}

void KxOglDB::AddSharedNode(KxOglNode* key, KxOglNode* value) {
    // Counted before the old value goes: adding the value already stored takes its count from 1 to
    // 2 and back to 1 instead of through zero.
    value->AddRef();
    void** slot = m_sharedNodes.FindIntSlot(reinterpret_cast<uintptr_t>(key));
    if (slot) {
        KxOglNode::Release(static_cast<KxOglNode*>(*slot));
        *slot = value;
        return;
    }
    // The key is counted once, when its entry is made. A replacement returns earlier and leaves
    // that one reference alone.
    key->AddRef();
    m_sharedNodes.AddInt(reinterpret_cast<uintptr_t>(key), value);
}

KxOglNode* KxOglDB::FindSharedNode(const KxOglNode* key) const {
    void* value = nullptr;
    if (!m_sharedNodes.FindInt(reinterpret_cast<uintptr_t>(key), &value)) return nullptr;
    return static_cast<KxOglNode*>(value);
}

void KxOglDB::AddNamedNode(const char16_t* name, KxOglNode* node) {
    // The same order as in AddSharedNode, for the same reason. A known name keeps its entry and
    // only the node changes.
    node->AddRef();
    void** slot = m_namedNodes.FindWStringSlot(name);
    if (slot) {
        KxOglNode::Release(static_cast<KxOglNode*>(*slot));
        *slot = node;
        return;
    }
    m_namedNodes.AddWString(name, node);
}

KxOglNode* KxOglDB::FindNamedNode(const char16_t* name) const {
    void* value = nullptr;
    if (!m_namedNodes.FindWString(name, &value)) return nullptr;
    return static_cast<KxOglNode*>(value);
}

void KxOglDB::Clear() {
    // Emptied before the releases: a released node may free others that are keys here.
    KxUPtrVector<KxOglNode> held;
    for (KxUDictIter* it = KxUDictIter::Begin(m_sharedNodes); it; KxUDictIter::Next(it)) {
        // Key and value are listed separately, one release for each reference taken. A node stored
        // under itself is therefore listed twice.
        held.PushBack(reinterpret_cast<KxOglNode*>(it->Key()));
        held.PushBack(static_cast<KxOglNode*>(it->Value()));
    }
    // Only the values are nodes here; the keys are copied texts, freed with the dictionary's
    // contents below.
    for (KxUDictIter* it = KxUDictIter::Begin(m_namedNodes); it; KxUDictIter::Next(it))
        held.PushBack(static_cast<KxOglNode*>(it->Value()));
    m_sharedNodes.Clear();
    m_namedNodes.ClearWStringsFreeingKeys();
    for (int32_t i = 0; i < held.GetLength(); ++i) KxOglNode::Release(held[i]);
}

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
        // The index is handed out at first use: writing b, a, b into an empty table stores 0, 1,
        // 0. A null node is stored as -1.
        stream->WriteInt32Value(sharedNodes.IndexOf(node));
    } else {
        KxOglNode::WriteTyped(stream, node);
    }
}

KxOglNode* KxOglDB::ReadNodeRef(KxUReadStream* stream) const {
    // An index with no entry, -1 among them, gives null. The table must be loaded before
    // references are read this way.
    if (indexMode) return sharedNodes.Get(stream->ReadInt32());
    return KxOglNode::ReadNode(stream);
}

void KxOglDB::WriteIndexTable(KxUWriteStream* stream) {
    if (!indexMode) return;
    // The table's own nodes are stored in full.
    indexMode = 0;
    // With the mode off, a WriteNodeRef reached while the table is being written stores the node
    // itself, not an index into the table still being stored.
    sharedNodes.Write(stream);
    indexMode = 1;
}
