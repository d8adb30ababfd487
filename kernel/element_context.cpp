// Element contexts: a stream with the reason for the transfer, and the node references elements
// write through it (path table numbers, fitted paths, child positions).
#include "kernel/element_context.h"

#include "graphics/geometry/node.h"
#include "kernel/kernel.h"
#include "scene/core_shape.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/object_io.h"
#include "scene/path.h"
#include "scene/path_fit.h"
#include "scene/path_identity.h"
#include "scene/path_index_table.h"
#include "scene/stream_context.h"
#include "storage/object_stream.h"

namespace {

// A stream without a scene context gives null here, and node references through it then fail with
// error 16.
KxOaPathIndexTable* TableOf(const KxUStreamSettings& stream) {
    const KxOaStreamContext* context = KxOaStreamContext::Get(stream);
    return context ? context->pathIndexTable : nullptr;
}

// The group holding the node's first occurrence; null for a root or a node that does not occur.
KxOaGroup* OwnerOf(const KxOaNode* node) {
    // The parent of an occurrence link is the owner's own occurrence, so one step up gives the
    // owner. A node placed under several groups answers only the group of its first link.
    const KxOaInstanceLink* link = node ? node->GetFirstLink() : nullptr;
    KxOaNode* owner = link && link->parent ? link->parent->node : nullptr;
    return owner && owner->IsGroup() ? static_cast<KxOaGroup*>(owner) : nullptr;
}

}  // namespace

void KxOpElementRWContext::Bind(KxUStreamSettings* settings) {
    m_settings = settings;
    // The table is looked up once, at attach time. A table given to the stream afterwards goes
    // unnoticed until the stream is attached again.
    pathTable = settings ? TableOf(*settings) : nullptr;
}

KxOpElementWriteContext::KxOpElementWriteContext(KxUWriteStream* stream, int32_t purpose,
                                                 KxOpKernel* document, KxOaNode* sceneRoot,
                                                 KxOpElementVector* elements)
    : KxOpElementRWContext(purpose, document, sceneRoot, elements) {
    AttachStream(stream);
}

KxOpElementWriteContext::~KxOpElementWriteContext() {
    // Leaves no pointer to this dead context on the stream. The stream must therefore still exist
    // here, or have been detached before.
    AttachStream(nullptr);
}

void KxOpElementWriteContext::AttachStream(KxUWriteStream* stream) {
    // The pointer is cleared only while it still names this context; if another context has
    // attached to the same stream since, that one stays in place.
    if (m_stream && m_stream->GetElementContext() == this) m_stream->SetElementContext(nullptr);
    m_stream = stream;
    Bind(stream);
    if (stream) stream->SetElementContext(this);
}

KxOpElementWriteContext* KxOpElementWriteContext::Of(const KxUWriteStream* stream) {
    return stream ? stream->GetElementContext() : nullptr;
}

uint32_t KxOpElementWriteContext::WriteObject(KxOaBase* object) {
    KxOaWriteObject(m_stream, object);
    return 0;
}

uint32_t KxOpElementWriteContext::WriteTypedNode(KxOglNode* node) {
    KxOglNode::WriteTyped(m_stream, node);
    return 0;
}

void KxOpElementWriteContext::WriteNodeRef(KxOaInstanceLink* link) {
    if (!pathTable) {
        m_stream->SetError(16);
        return;
    }
    pathTable->WriteNodeRef(m_stream, link);
}

bool KxOpElementWriteContext::WriteNodePath(KxOaNode* node) {
    KxOaPath path;
    // A null node or one without an occurrence leaves the path empty, so both end in the error
    // below before anything is written.
    if (node && node->GetFirstLink()) KxOaLinkGetNodePath(node->GetFirstLink(), &path, sceneRoot);
    if (path.IsEmpty()) {
        m_stream->SetError(16);
        return false;
    }
    KxOaPathWriteIdentity(path, m_stream, kKxOaPathChildIndex);
    return m_stream->error == 0;
}

void KxOpElementWriteContext::WriteChildRef(KxOaNode* node) {
    KxOaGroup* owner = OwnerOf(node);
    // A null owner fails inside WriteNodePath with error 16, which also keeps the dereference
    // below from being reached. For the third child of a group the index written is 2.
    if (!WriteNodePath(owner)) return;
    m_stream->WriteInt32Value(owner->Children().IndexOf(node));
}

bool KxOpElementWriteContext::WriteFragmentRef(KxOaFragment* fragment) {
    // The downcast is unchecked, so callers must pass fragments that are core shapes; the shape's
    // link leads to the occurrence that lists it.
    KxOaCoreShape* shape = fragment ? static_cast<KxOaCoreShape*>(fragment) : nullptr;
    KxOaGeometryLink* leaf = shape ? KxOaLinkAsGeometry(shape->link) : nullptr;
    const int32_t index = leaf ? leaf->shapes.IndexOf(shape) : -1;
    KxOaPath path;
    // A shape missing from its leaf's list has index -1 and gets no path, so the unsigned cast
    // below only sees indices from 0 up.
    if (index >= 0) KxOaLinkGetNodePath(leaf, &path, sceneRoot);
    if (path.IsEmpty()) {
        m_stream->SetError(16);
        return false;
    }
    KxOaPathWriteIdentity(path, m_stream, kKxOaPathChildIndex);
    m_stream->WriteUInt32(uint32_t(index));
    return m_stream->error == 0;
}

KxOpElementReadContext::KxOpElementReadContext(KxUReadStream* stream, int32_t purpose, KxOpKernel* document,
                                               KxOaNode* sceneRoot, KxOpElementVector* elements)
    : KxOpElementRWContext(purpose, document, sceneRoot, elements) {
    AttachStream(stream);
}

KxOpElementReadContext::~KxOpElementReadContext() {
    AttachStream(nullptr);
}

void KxOpElementReadContext::AttachStream(KxUReadStream* stream) {
    // The old stream is released before the new one is bound, so attaching the same stream again
    // clears its pointer and then restores it.
    if (m_stream && m_stream->GetElementContext() == this) m_stream->SetElementContext(nullptr);
    m_stream = stream;
    Bind(stream);
    if (stream) stream->SetElementContext(this);
}

KxOpElementReadContext* KxOpElementReadContext::Of(const KxUReadStream* stream) {
    return stream ? stream->GetElementContext() : nullptr;
}

KxOaBase* KxOpElementReadContext::ReadObject(int32_t) {
    return KxOaReadObject(m_stream);
}

KxOglNode* KxOpElementReadContext::ReadTypedNode(int32_t) {
    return KxOglNode::ReadTyped(m_stream, KxOglNode::GetClassType());
}

KxOaInstanceLink* KxOpElementReadContext::ReadNodeRef() {
    if (!pathTable) {
        m_stream->SetError(16);
        return nullptr;
    }
    return pathTable->ReadNodeRef(m_stream, 0);
}

KxOaNode* KxOpElementReadContext::ReadNodePath() {
    // sceneRoot counts only when there is no document, whereas WriteNodePath always passes
    // sceneRoot.
    KxOaNode* root = document ? document->GetCurrentSceneRoot() : sceneRoot;
    KxOaPath path;
    const int32_t state = KxOaPathReadIdentityCounted(&path, root, m_stream);
    // Every state but not found is accepted, so a path that did not fit exactly can still give a
    // node; ReadFragmentRef demands an exact fit.
    if (state == kKxOaPathStateNotFound || m_stream->error || path.IsEmpty()) return nullptr;
    return path.GetLast();
}

KxOaNode* KxOpElementReadContext::ReadChildRef() {
    KxOaNode* owner = ReadNodePath();
    // Read even when the owner was not found, so that the stream ends up past the whole reference
    // and the data after it stays aligned.
    const int32_t index = m_stream->ReadInt32();
    if (!owner || !owner->IsGroup() || m_stream->error) return nullptr;
    const KxOaGroup* group = static_cast<KxOaGroup*>(owner);
    // The group may differ from the one written. With 3 children, 0 to 2 are accepted, while 3 and
    // the -1 that WriteChildRef stores for a non-child give null.
    return index >= 0 && index < group->GetChildCount() ? group->GetChild(index) : nullptr;
}

KxOaFragment* KxOpElementReadContext::ReadFragmentRef() {
    KxOaNode* root = document ? document->GetCurrentSceneRoot() : sceneRoot;
    KxOaPath path;
    const int32_t state = KxOaPathReadIdentityCounted(&path, root, m_stream);
    // As in ReadChildRef, the index is consumed before the path's state is judged.
    const uint32_t index = m_stream->ReadUInt32();
    if (state != kKxOaPathStateExact || m_stream->error || path.IsEmpty()) return nullptr;
    KxOaGeometryLink* leaf = KxOaLinkAsGeometry(KxOaPathFindLink(path));
    // The index is compared unsigned before it is cast: with 2 shapes, 0xFFFFFFFF fails the test
    // instead of becoming subscript -1.
    return leaf && index < uint32_t(leaf->shapes.GetLength()) ? leaf->shapes[int32_t(index)] : nullptr;
}
