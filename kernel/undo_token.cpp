// Undo tokens: the element records of a step written into the scratch store and read back from
// it, each record one transfer of an uncompressed archive without a header, so that the scene
// objects and node references elements write travel as they do in documents.
#include "kernel/undo_token.h"

#include "graphics/geometry/node.h"
#include "kernel/element_copy.h"
#include "kernel/kernel.h"
#include "scene/base.h"
#include "scene/instance_link.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/path_fit.h"
#include "scene/path_index_table.h"

namespace {

// Set in an entry's stored word when the object is a KxOglNode, clear when it is a KxOaBase. The
// tables keep plain void pointers, so this bit alone tells which type to cast back to.
constexpr uint32_t kTypedNodeBit = KxOpUndoWriteToken::kTypedNodeBit;

// The archive over the scratch: no filter, no header; the scene context bound to the document's
// root partition (none while the document has made none).
void SetUpArchive(KxOaArchive* archive, KxOpKernel* document) {
    archive->SetCompressed(false);
    archive->SetOpenFlag(0);
    KxOaStreamContext::SetPartition(&archive->GetSceneContext(),
                                    document ? document->GetRootPartition() : nullptr);
}

KxOaNode* SceneRootOf(KxOpKernel* document) {
    return document ? document->GetCurrentSceneRoot() : nullptr;
}

KxOpElementVector* ElementsOf(KxOpKernel* document) {
    return document ? document->GetElementTable() : nullptr;
}

// Whole-element records of classes that always exist and make copies travel as copies.
bool RecordsCopy(const KxOpElementClass* record, int32_t kind) {
    // Both flags are required, hence the comparison with the whole mask. WriteElement and Apply
    // must get the same answer for a record, because the copy form has a link map ahead of its
    // data and the direct form has none.
    const int32_t both = KxOpElementClass::eAlwaysExists | KxOpElementClass::eMakesCopies;
    return (record->flags & both) == both &&
           (kind == KxOpUndoWriteToken::eKindMask || kind == KxOpUndoWriteToken::eKindClass);
}

void Hold(void* object, uint32_t stored) {
    if (stored & kTypedNodeBit) {
        static_cast<KxOglNode*>(object)->AddRef();
    } else {
        static_cast<KxOaBase*>(object)->AddRef();
    }
}

void LetGo(void* object, uint32_t stored) {
    if (stored & kTypedNodeBit) {
        KxOglNode::Release(static_cast<KxOglNode*>(object));
    } else {
        KxOaBase::Release(static_cast<KxOaBase*>(object));
    }
}

}  // namespace

// Either bit is enough. The writer and ReadHeader both ask here, so that a node override is read
// as the same sort of reference, fragment or child, as was written.
bool KxOpUndoWriteToken::NamesFragments(const KxOpElementClass* record) {
    return record &&
           (record->notifyBit & (KxOpChangeFlags::eMaterialOverride | KxOpChangeFlags::eTransformOverride));
}

// The base is constructed before m_archive exists, so the archive's stream can only be attached in
// the body.
KxOpUndoWriteToken::KxOpUndoWriteToken(KxOpUndoStore* scratch, KxOpKernel* document, int32_t mode)
    : KxOpElementWriteContext(nullptr, mode, document, SceneRootOf(document), ElementsOf(document)),
      m_sink(scratch),
      m_archive(&m_sink, nullptr, nullptr),
      m_collect(&m_paths, this, nullptr) {
    SetUpArchive(&m_archive, document);
    AttachStream(&m_archive.GetWriteStream());
}

KxOpUndoWriteToken* KxOpUndoWriteToken::Create(KxOpUndoStore* scratch, KxOpKernel* document, int32_t mode) {
    return scratch ? new KxOpUndoWriteToken(scratch, document, mode) : nullptr;
}

KxOpUndoWriteToken::~KxOpUndoWriteToken() {
    // Detached first because m_archive is destroyed before the base class, which would otherwise
    // be left pointing at a dead stream.
    AttachStream(nullptr);
    for (int32_t i = 0; i < m_objects.GetLength(); ++i) LetGo(m_objects[i], uint32_t(m_stored[i]));
}

// Gives an object its id, the position in m_objects, and enters it on first sight; a repeated
// object gets its earlier id. The reference taken keeps the object alive until the table is
// written, and keeps its address from being reused by another object, which m_index would mistake
// for this one.
uint32_t KxOpUndoWriteToken::Enter(void* object, uint32_t typed) {
    if (!object) return 0;
    void* found = nullptr;
    if (m_index.FindInt(reinterpret_cast<uintptr_t>(object), &found))
        return uint32_t(reinterpret_cast<uintptr_t>(found) - 1) & ~kTypedNodeBit;
    const uint32_t stored = uint32_t(m_objects.GetLength()) | typed;
    Hold(object, stored);
    m_objects.PushBack(object);
    m_stored.PushBack(int32_t(stored));
    // The + 1 keeps the first entry, whose stored word can be 0, from being indexed as a null
    // pointer. The lookup above takes it off again: 0 is kept as 1 and returned as 0.
    m_index.AddInt(reinterpret_cast<uintptr_t>(object), reinterpret_cast<void*>(uintptr_t(stored) + 1));
    return stored & ~kTypedNodeBit;
}

uint32_t KxOpUndoWriteToken::WriteObject(KxOaBase* object) {
    return Enter(object, 0);
}

uint32_t KxOpUndoWriteToken::WriteTypedNode(KxOglNode* node) {
    return Enter(node, kTypedNodeBit);
}

// Writes one record in the order in which ReadHeader and Apply take it apart: header word,
// reference to the target, path entries, a link map for copies, then the data. A missing element
// ends after the header and is the one kind that may come without an element. On false the record
// has been dropped from the scratch.
bool KxOpUndoWriteToken::WriteElement(KxOpElementClass* record, KxOpElement* element, int32_t kind,
                                      void* object) {
    if (!record || (kind != eKindMissing && !element)) return false;
    if (!m_archive.BeginWrite(0)) {
        m_archive.EndWrite();
        m_sink.DropRecord();
        return false;
    }
    KxUWriteStream* stream = GetStream();
    lockObject = object;
    // The kind goes into the upper 16 bits and the class index into the lower: kind 1 of class 5
    // is 0x00010005.
    stream->WriteUInt32(uint32_t(kind) << 16 | (uint32_t(record->index) & 0xffff));
    if (kind == eKindNode) WriteNodePath(static_cast<KxOaNode*>(object));
    if (kind == eKindNodeOverride) {
        if (NamesFragments(record)) {
            WriteFragmentRef(static_cast<KxOaFragment*>(object));
        } else {
            WriteChildRef(static_cast<KxOaNode*>(object));
        }
    }
    if (kind != eKindMissing && !stream->error) {
        m_paths.Clear();
        m_paths.SetRootNode(sceneRoot);
        KxOpModelAction& collect = m_collect;
        collect.object = object;
        // The action is reused from record to record, so what it visited for the last element must
        // be forgotten, or paths of this one could be skipped.
        collect.visited.Clear();
        if (RecordsCopy(record, kind)) {
            KxOpElementCopy* copy = element->CreateCopy();
            if (copy && element->SaveToCopy(*copy, sceneRoot)) {
                copy->ApplyModelAction(collect);
                m_paths.WriteEntries(stream, kKxOaPathChildIndex);
                WriteLinkMap();
                copy->Write(*this);
            } else {
                stream->SetError(16);
            }
            delete copy;
        } else {
            element->ApplyModelAction(collect);
            m_paths.WriteEntries(stream, kKxOaPathChildIndex);
            element->Write(*this, 0);
        }
    }
    lockObject = nullptr;
    // The trailer is added only once the archive has closed without failure; otherwise the bytes
    // written so far are taken back.
    if (!m_archive.EndWrite() || !m_sink.FinishRecord(0)) {
        m_sink.DropRecord();
        return false;
    }
    ++m_records;
    return true;
}

void KxOpUndoWriteToken::WriteLinkMap() {
    KxUWriteStream* stream = GetStream();
    if (!pathTable) {
        stream->SetError(16);
        return;
    }
    // The table is filled anew from m_paths, so the element's paths must have been collected
    // before this runs.
    pathTable->Reset();
    KxOaPathDictIterator it;
    it.BeginAll(m_paths);
    for (it.Next(); it.current; it.Next()) pathTable->RegisterPath(it.path);
    pathTable->Write(stream, kKxOaPathChildIndex);
}

// Writes the object table as the newest record, after the element records whose writing filled it.
// A step without objects still gets a table with count 0, since the reader takes the top record
// for the table. The token is deleted on success and failure alike, so the caller must not use it
// again.
bool KxOpUndoWriteToken::Finish(KxOpUndoWriteToken* token) {
    if (!token) return false;
    bool ok = token->m_archive.BeginWrite(0);
    if (ok) {
        KxUWriteStream* stream = token->GetStream();
        stream->WriteInt32Value(token->m_objects.GetLength());
        for (int32_t i = 0; i < token->m_objects.GetLength() && !stream->error; ++i) {
            const uint32_t stored = uint32_t(token->m_stored[i]);
            stream->WriteUInt32(stored);
            if (stored & kTypedNodeBit) {
                KxOglNode::WriteTyped(stream, static_cast<KxOglNode*>(token->m_objects[i]));
            } else {
                KxOaWriteObject(stream, static_cast<KxOaBase*>(token->m_objects[i]));
            }
        }
    }
    // EndWrite stands first so that the archive is closed even when BeginWrite or an object
    // failed; FinishRecord runs only if all went well.
    ok = token->m_archive.EndWrite() && ok && token->m_sink.FinishRecord(0);
    if (!ok) token->m_sink.DropRecord();
    delete token;
    return ok;
}

KxOpUndoReadToken::KxOpUndoReadToken(KxOpUndoStore* scratch, KxOpKernel* document, int32_t mode)
    : KxOpElementReadContext(nullptr, mode, document, SceneRootOf(document), ElementsOf(document)),
      m_scratch(scratch),
      m_sink(scratch),
      m_archive(&m_sink, nullptr, nullptr) {
    SetUpArchive(&m_archive, document);
    AttachStream(&m_archive.GetReadStream());
}

// The table is read at once, as the element records refer to objects by id. A damaged table does
// not make this return null.
KxOpUndoReadToken* KxOpUndoReadToken::Create(KxOpUndoStore* scratch, KxOpKernel* document, int32_t mode) {
    if (!scratch) return nullptr;
    auto* token = new KxOpUndoReadToken(scratch, document, mode);
    token->ReadTable();
    return token;
}

KxOpUndoReadToken::~KxOpUndoReadToken() {
    AttachStream(nullptr);
    ReleaseObjects();
}

void KxOpUndoReadToken::ReleaseObjects() {
    for (int32_t i = 0; i < m_objects.GetLength(); ++i) LetGo(m_objects[i], uint32_t(m_stored[i]));
    m_objects.Resize(0);
    m_stored.Resize(0);
}

void KxOpUndoReadToken::ReadTable() {
    if (!m_scratch->HasRecords()) return;
    if (m_archive.BeginRead(0)) {
        KxUReadStream* stream = GetStream();
        const int32_t count = stream->ReadInt32();
        // Each entry takes bytes of its own: a count beyond the record's bytes cannot be true.
        if (!stream->error && (count < 0 || uint64_t(count) > m_sink.GetReadLeft())) stream->SetError(16);
        for (int32_t i = 0; i < count && !stream->error; ++i) {
            const uint32_t stored = stream->ReadUInt32();
            if (stream->error) break;
            // Ids are used directly as positions, so the third entry must carry 2, with or without
            // the type bit.
            if ((stored & ~kTypedNodeBit) != uint32_t(i)) {
                stream->SetError(16);
                break;
            }
            void* object = stored & kTypedNodeBit
                               ? static_cast<void*>(KxOglNode::ReadTyped(stream, KxOglNode::GetClassType()))
                               : static_cast<void*>(KxOaReadObject(stream));
            if (stream->error) break;
            // A null object takes no reference but still gets its slot, so that the ids after it
            // stay in step.
            if (object) Hold(object, stored);
            m_objects.PushBack(object);
            m_stored.PushBack(int32_t(stored));
        }
        m_tableFailed = stream->error != 0;
    } else {
        m_tableFailed = true;
    }
    if (!m_archive.EndRead(0)) m_tableFailed = true;
    if (m_tableFailed) {
        // Nothing of a damaged table is kept: its ids read null.
        for (int32_t i = 0; i < m_objects.GetLength(); ++i)
            if (m_objects[i]) LetGo(m_objects[i], uint32_t(m_stored[i]));
        m_objects.Resize(0);
        m_stored.Resize(0);
    }
    // Popped even when damaged, so that the newest element record is on top next. EndRead comes
    // before, as the read runs over blocks that Pop may free.
    m_scratch->Pop();
}

// The pointer is borrowed: the token keeps the reference, so a caller that needs the object longer
// must take its own. An id out of range or of a typed node gives null.
KxOaBase* KxOpUndoReadToken::ReadObject(int32_t id) {
    if (id < 0 || id >= m_objects.GetLength() || (uint32_t(m_stored[id]) & kTypedNodeBit)) return nullptr;
    return static_cast<KxOaBase*>(m_objects[id]);
}

KxOglNode* KxOpUndoReadToken::ReadTypedNode(int32_t id) {
    if (id < 0 || id >= m_objects.GetLength() || !(uint32_t(m_stored[id]) & kTypedNodeBit)) return nullptr;
    return static_cast<KxOglNode*>(m_objects[id]);
}

void KxOpUndoReadToken::ReadLinkMap() {
    if (!pathTable) {
        GetStream()->SetError(16);
        return;
    }
    KxOaNode* root = SceneRootOf(document);
    KxOaInstanceLink* rootLink = root ? KxOaLinkGetRoot(root->GetFirstLink()) : nullptr;
    pathTable->Reset();
    pathTable->SetPartition(rootLink);
    pathTable->Read(GetStream());
}

// On success the read stays open behind the target reference, and Apply must follow to read the
// rest and pop the record. On failure the read is closed, the record stays in the scratch, and the
// outputs are null and -1. An empty scratch gives the same false as a damaged record.
bool KxOpUndoReadToken::ReadHeader(KxOpElementClass** record, int32_t* kind, void** object) {
    *record = nullptr;
    *kind = -1;
    *object = nullptr;
    if (!m_scratch->HasRecords() || !m_archive.BeginRead(0)) {
        m_archive.EndRead(0);
        return false;
    }
    KxUReadStream* stream = GetStream();
    const uint32_t header = stream->ReadUInt32();
    const int32_t classIndex = int32_t(header & 0xffff);
    const int32_t k = int32_t(header >> 16);
    KxOpElementClass* found =
        classIndex < KxOpElementClass::GetCount() ? KxOpElementClass::Get(classIndex) : nullptr;
    const bool kindKnown = k == 0 || k == 1 || k == 2 || k == 3 || k == 5;
    void* target = nullptr;
    if (!stream->error && found && kindKnown) {
        if (k == KxOpUndoWriteToken::eKindNode) target = ReadNodePath();
        if (k == KxOpUndoWriteToken::eKindNodeOverride)
            target = KxOpUndoWriteToken::NamesFragments(found) ? static_cast<void*>(ReadFragmentRef())
                                                               : static_cast<void*>(ReadChildRef());
        // These kinds have no reference in the record; the class itself serves as the target.
        if (k == KxOpUndoWriteToken::eKindClass || k == KxOpUndoWriteToken::eKindMissing) target = found;
    }
    const bool needsTarget = k != KxOpUndoWriteToken::eKindMask;
    if (stream->error || !found || !kindKnown || (needsTarget && !target)) {
        m_archive.EndRead(0);
        return false;
    }
    *record = found;
    *kind = k;
    *object = target;
    return true;
}

// Takes what ReadHeader returned and continues in the same open record. A missing element is
// deleted from the table; for the other kinds it is created if needed and then filled.
bool KxOpUndoReadToken::Apply(KxOpElementVector* elements, KxOpElementClass* record, void* object,
                              int32_t kind) {
    KxUReadStream* stream = GetStream();
    if (kind == KxOpUndoWriteToken::eKindMissing) {
        KxOpElementTable::Delete(elements, record->index);
    } else {
        KxOpElement* element = KxOpElementTable::GetOrCreate(elements, record->index);
        if (!element) stream->SetError(16);
        m_paths.ReadEntries(SceneRootOf(document), stream, 2, nullptr, nullptr);
        const bool copied = RecordsCopy(record, kind);
        // For a class record the object is the class entry and not a scene object, so it is not
        // passed on here.
        lockObject = kind == KxOpUndoWriteToken::eKindClass ? nullptr : object;
        if (element && !stream->error && copied) {
            ReadLinkMap();
            KxOpElementCopy* copy = KxOpElementClass::CreateEmptyCopy(record);
            if (copy) {
                copy->Read(*this);
                // The copy is applied only after it was read without error, so a half-read one
                // never reaches the element.
                if (!stream->error && !element->ApplyCopy(*copy, SceneRootOf(document), 0))
                    stream->SetError(16);
            } else {
                stream->SetError(16);
            }
            delete copy;
        } else if (element && !stream->error) {
            element->Read(*this, 0);
        }
        lockObject = nullptr;
    }
    // Errors set above reach the caller only through this result. On false the record stays on top
    // of the scratch.
    if (!m_archive.EndRead(1)) return false;
    m_scratch->Pop();
    return true;
}
