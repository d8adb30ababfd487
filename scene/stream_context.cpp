/*
 * Keeps what a scene read or write has to remember between objects, and ties it to a stream
 * through one of the stream's user words. Attach stores the context's address there and hands over
 * the schema and cross-reference parts; Get takes the address back out. Substitutes and
 * conversions hold counted references that Clear gives back, while object indices are kept by bare
 * address.
 */
#include "scene/stream_context.h"

#include "graphics/geometry/geom_ref.h"
#include "scene/base.h"
#include "scene/node.h"
#include "scene/path_index_table.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

namespace {

// Word 3 holds the schema part, word 4 the cross-reference part.
constexpr int32_t kSceneContextUserWord = 1;

}  // namespace

KxOaStreamContext::KxOaStreamContext() = default;

KxOaStreamContext::~KxOaStreamContext() {
    Clear();
    // Clear only resets this table, so the object itself is freed here.
    delete pathIndexTable;
}

void KxOaStreamContext::AttachParts(KxUStreamSettings& stream, KxOaStreamContext* context) {
    // The stream holds a plain address and owns nothing, so the context must outlive its use
    // through the stream; a null context detaches it.
    stream.userWords[kSceneContextUserWord] = uint64_t(reinterpret_cast<uintptr_t>(context));
    KxUSchemaStreamContext::Attach(stream, context ? &context->schemas : nullptr);
}

void KxOaStreamContext::Attach(KxUWriteStream& stream, KxOaStreamContext* context) {
    AttachParts(stream, context);
    stream.SetXRefTable(context ? &context->xrefs : nullptr);
}

void KxOaStreamContext::Attach(KxUReadStream& stream, KxOaStreamContext* context) {
    AttachParts(stream, context);
    stream.SetXRefTable(context ? &context->xrefs : nullptr);
}

KxOaStreamContext* KxOaStreamContext::Get(const KxUStreamSettings& stream) {
    return reinterpret_cast<KxOaStreamContext*>(uintptr_t(stream.userWords[kSceneContextUserWord]));
}

void KxOaStreamContext::Clear() {
    // Gives back both references taken by AddSubstitute, on the key and on the value, before the
    // entries that name them are dropped.
    for (KxUDictIter* it = KxUDictIter::Begin(m_substitutes); it; KxUDictIter::Next(it)) {
        KxOaBase::Release(reinterpret_cast<KxOaBase*>(it->Key()));
        KxOaBase::Release(static_cast<KxOaBase*>(it->Value()));
    }
    m_substitutes.Clear();
    for (KxUDictIter* it = KxUDictIter::Begin(m_conversions); it; KxUDictIter::Next(it)) {
        KxOglNode::Release(reinterpret_cast<KxOglGeomRef*>(it->Key()));
        KxOglNode::Release(static_cast<KxOglGeomRef*>(it->Value()));
    }
    m_conversions.Clear();
    names.ReleaseAll();
    // Reset along with the names just released, so that it cannot refer to one of them.
    lastInternedName = nullptr;
    m_objectIndex.Clear();
    if (pathIndexTable) pathIndexTable->Reset();
    pathDictionary.Clear();
    linkTable.Resize(0);
}

void KxOaStreamContext::SetPartition(KxOaStreamContext* context, KxOaSceneBase* partition) {
    context->partition = partition;
    if (!context->pathIndexTable) context->pathIndexTable = new KxOaPathIndexTable;
    // The partition's first link is the root of its tree; a stand-in that is no node has none.
    const auto* node = dynamic_cast<const KxOaNode*>(partition);
    context->pathIndexTable->SetPartition(node ? node->GetFirstLink() : nullptr);
}

void KxOaStreamContext::AddObjectIndex(KxOaStreamContext* context, const void* object, int32_t index) {
    // The index itself is stored in the pointer-sized value. Index 0 therefore looks like a null
    // pointer, and a lookup must go by whether the key was found.
    context->m_objectIndex.AddInt(reinterpret_cast<uintptr_t>(object),
                                  reinterpret_cast<void*>(intptr_t(index)));
}

bool KxOaStreamContext::FindObjectIndex(const KxUStreamSettings& stream, const void* object, int32_t* index) {
    const KxOaStreamContext* context = Get(stream);
    void* value = nullptr;
    // Without a context or an entry, the caller's index is left untouched.
    if (!context || !context->m_objectIndex.FindInt(reinterpret_cast<uintptr_t>(object), &value))
        return false;
    *index = int32_t(reinterpret_cast<intptr_t>(value));
    return true;
}

KxOaBase* KxOaStreamContext::FindSubstitute(const KxOaBase* source) const {
    // Starts as null because the lookup's own result is ignored; a miss is reported as null.
    void* value = nullptr;
    m_substitutes.FindInt(reinterpret_cast<uintptr_t>(source), &value);
    return static_cast<KxOaBase*>(value);
}

void KxOaStreamContext::AddSubstitute(KxOaBase* source, KxOaBase* substitute) {
    // The key is an address, so the source is kept alive too; otherwise a new object at the same
    // address could match a stale entry.
    source->AddRef();
    substitute->AddRef();
    m_substitutes.AddInt(reinterpret_cast<uintptr_t>(source), substitute);
}

KxOglGeomRef* KxOaStreamContext::FindConversion(const KxOglGeomRef* source) const {
    void* value = nullptr;
    m_conversions.FindInt(reinterpret_cast<uintptr_t>(source), &value);
    return static_cast<KxOglGeomRef*>(value);
}

void KxOaStreamContext::AddConversion(KxOglGeomRef* source, KxOglGeomRef* converted) {
    // Both sides are counted here, as for substitutes, and Clear releases them.
    source->AddRef();
    converted->AddRef();
    m_conversions.AddInt(reinterpret_cast<uintptr_t>(source), converted);
}
