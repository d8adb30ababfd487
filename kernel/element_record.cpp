// Element records and their two stream forms. The old form (stream versions up to 32) put the
// copy in a stream of its own, compressed and framed in blocks, bound to the partition the record
// names; the current form writes the copy inline through the element context of the stream.
#include "kernel/element_record.h"

#include <new>

#include "graphics/graphics_db.h"
#include "kernel/element.h"
#include "kernel/element_context.h"
#include "kernel/element_copy.h"
#include "kernel/kernel.h"
#include "kernel/model_action.h"
#include "runtime/component.h"
#include "runtime/page_out.h"
#include "scene/base.h"
#include "scene/node.h"
#include "scene/object_io.h"
#include "scene/path.h"
#include "scene/path_fit.h"
#include "scene/path_identity.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/z_filter.h"

namespace {

// IsInitialised answers this component's initCount directly, so callers get a count and not a
// plain flag.
KxUComponent g_record_component;
// Zero until Init has registered the type and again after Term. ReadShared refuses objects while
// it is zero.
int32_t g_streamType;

// Writers compare the stream's schemaVersion and readers its dataVersion: 32 takes the separate
// block stream, 33 the inline form.
constexpr int32_t kInlineCopyVersion = 33;   // from here the copy is written inline
constexpr int32_t kSharedRecordVersion = 5;  // from here records are object references
constexpr int32_t kZlibBufferSize = 65536;
// Caps only the first reservation in ReadAll. A count of 2147483647 reserves 128 slots, and the
// vector grows further only as records are really read.
constexpr int32_t kReserveLimit = 128;

// What the separate stream of an old-form record carries besides its sink: the scene format at
// the outer stream's version and encoding, doubles, a zlib filter and the scene contexts.
struct InnerStream {
    // The stream is handed the addresses of this object's members, so the object must stay alive
    // and in place until the stream has ended and Detach has run.
    template <typename Stream>
    InnerStream(Stream& inner, const KxUStreamSettings& outer, int32_t version) : zlib(kZlibBufferSize) {
        inner.SetSchema(KxOaGetStreamFormat());
        // The writer passes the outer schemaVersion and the reader the outer dataVersion, so the
        // inner content follows the same version rules as the stream around it.
        inner.schemaVersion = version;
        inner.encoding = outer.encoding;
        inner.doubles = 1;
        inner.filters.PushBack(&zlib);
        KxOaStreamContext::Attach(inner, &scene);
        KxOglDB::Attach(inner, &graphics);
    }
    // Needed on success and failure alike: the contexts belong to a local declared after the
    // stream, so they are destroyed while the stream object still exists.
    template <typename Stream>
    static void Detach(Stream& inner) {
        KxOaStreamContext::Attach(inner, nullptr);
        KxOglDB::Attach(inner, nullptr);
    }

    KxUZFilter zlib;
    KxOaStreamContext scene;
    KxOglDB graphics;
};

bool WriteRecordObject(KxUWriteStream* stream, int32_t, void* object) {
    static_cast<const KxOpElementRecord*>(object)->Write(stream);
    return stream->error == 0;
}

// The stream's own reference, given back when the stream ends.
void* CreateRecordObject(KxUReadStream*, int32_t, int32_t, int32_t*) {
    KxOpElementRecord* record = new (std::nothrow) KxOpElementRecord;
    // Takes refs from 0 to 1, so a record that no caller keeps still exists when a later reference
    // in the same stream asks for it.
    if (record) record->AddRef();
    return record;
}

// A record that could not be read back without a stream error stays, with its class index only.
bool ReadRecordObject(KxUReadStream* stream, int32_t, void* object) {
    // Read also answers false, with no stream error, for an old-form record it could not rebuild.
    // Only the error counts here, so such a record does not stop the stream; ReadShared recognises
    // it through IsFailed.
    static_cast<KxOpElementRecord*>(object)->Read(stream);
    return stream->error == 0;
}

// A record nobody kept has one reference here and is deleted; one that ReadAll stored once goes
// from 2 to 1.
void FinishRecordObject(KxUReadStream*, int32_t, void* object, KxUStreamClass*) {
    static_cast<KxOpElementRecord*>(object)->Release();
}

// Meant for records that came from a stream. Capture without an element makes the same pair in
// memory, but Write turns that into a null name, which reads back with class index -1 and is not a
// failure.
bool IsFailed(const KxOpElementRecord* record) {
    return record->classIndex >= 0 && !record->copy;
}

}  // namespace

void KxOpElementRecord::Init() {
    if (!KxUComponent::Init(&g_record_component, "KxOpElementRecord")) return;
    KxOpElement::Init();
    KxOaSceneBase::Initialise();
    g_streamType = KxOaRegisterStreamType("KxOpElementRecord", WriteRecordObject, CreateRecordObject,
                                          ReadRecordObject, 0);
    // The class is looked up by the number the registration returned, so this has to follow it.
    // Without the hook the reference taken in CreateRecordObject would not be given back.
    KxOaGetStreamFormat()->GetClass(g_streamType)->finish = FinishRecordObject;
}

void KxOpElementRecord::Term() {
    if (!KxUComponent::Term(&g_record_component)) return;
    // Term undoes Init in reverse: the type goes before the scene base and the element component
    // that were brought up ahead of it.
    KxOaUnregisterStreamType(g_streamType);
    g_streamType = 0;
    KxOaSceneBase::Terminate();
    KxOpElement::Term();
}

int32_t KxOpElementRecord::IsInitialised() {
    return g_record_component.initCount;
}

int32_t KxOpElementRecord::GetStreamType() {
    return g_streamType;
}

KxOpElementRecord::~KxOpElementRecord() {
    delete copy;
}

// Leaves refs alone, so those who hold the record keep it while its contents are replaced.
void KxOpElementRecord::Empty() {
    delete copy;
    copy = nullptr;
    classIndex = -1;
}

void KxOpElementRecord::Release() {
    // A new record has refs 0, so a creator that never called AddRef can end it with a single
    // Release; 0 and 1 both delete, 2 becomes 1.
    if (refs < 2) {
        delete this;
    } else {
        --refs;
    }
}

void KxOpElementRecord::Capture(KxOaNode* sceneRoot, KxOpElement* element, int32_t index) {
    Empty();
    // Set before the early return: a class index without a copy is what makes Apply and
    // ApplyToTable delete the element. A null answer from CreateCopy leaves the same state.
    classIndex = index;
    if (!element) return;
    copy = element->CreateCopy();
    if (copy) element->SaveToCopy(*copy, sceneRoot);
}

int32_t KxOpElementRecord::Apply(KxOpKernel* document, KxOpStateRegistration* lock, int32_t flags) {
    if (classIndex < 0 || !document) return 0;
    if (!copy) {
        document->DeleteElement(classIndex, lock);
        // The answer is 1 whether or not the document had such an element.
        return 1;
    }
    KxOpElement* element = document->GetElementForEdit(classIndex, lock);
    return element ? element->ApplyCopy(*copy, document->GetCurrentSceneRoot(), flags) : 0;
}

int32_t KxOpElementRecord::ApplyToTable(KxOaNode* sceneRoot, KxUPtrVector<KxOpElement>* table,
                                        int32_t flags) {
    // Checked before the table is touched, so a record without a class never uses the table
    // pointer.
    if (classIndex < 0) return 0;
    if (!copy) {
        KxOpElementTable::Delete(table, classIndex);
        return 1;
    }
    KxOpElement* element = KxOpElementTable::GetOrCreate(table, classIndex);
    return element ? element->ApplyCopy(*copy, sceneRoot, flags) : 0;
}

// Here a missing copy deletes nothing and simply answers 0. The record's class index is not
// compared with the element.
int32_t KxOpElementRecord::ApplyToElement(KxOaNode* sceneRoot, KxOpElement* element, int32_t flags) {
    return element && copy ? element->ApplyCopy(*copy, sceneRoot, flags) : 0;
}

void KxOpElementRecord::ApplyModelAction(KxOpModelAction& action) {
    if (!action.Visit(this) || !copy) return;
    copy->ApplyModelAction(action);
}

void KxOpElementRecord::ApplyModelAction(const KxUPtrVector<KxOpElementRecord>& records,
                                         KxOpModelAction& action) {
    // Runs from the last record to the first and skips null entries. A record that stands in the
    // vector twice is changed once, because the action's Visit turns the second call away.
    for (int32_t i = records.GetLength() - 1; i >= 0; --i)
        if (records[i]) records[i]->ApplyModelAction(action);
}

void KxOpElementRecord::Write(KxUWriteStream* stream) const {
    if (!copy || !copy->elementClass) {
        // Only the null name goes out, so the class index is lost: the record reads back with -1,
        // and applying it then does nothing.
        stream->WriteString(nullptr);
        return;
    }
    stream->WriteString(copy->elementClass->name);
    if (stream->schemaVersion < kInlineCopyVersion) {
        WriteOldForm(stream);
        return;
    }
    if (KxOpElementWriteContext* attached = KxOpElementWriteContext::Of(stream)) {
        copy->Write(*attached);
        return;
    }
    // Without an attached context a temporary one without a scene root serves for this copy alone.
    KxOpElementWriteContext context(stream, KxOpElementRWContext::ePurposeFileSet, nullptr, nullptr, nullptr);
    copy->Write(context);
}

void KxOpElementRecord::WriteOldForm(KxUWriteStream* stream) const {
    // The path of the record's partition: the one-node path of the scene root.
    stream->WriteInt32Value(1);
    const KxOpElementWriteContext* outer = KxOpElementWriteContext::Of(stream);
    KxUStreamBlockBuffer buffer;
    KxUWriteStream inner(&buffer);
    InnerStream parts(inner, *stream, stream->schemaVersion);
    bool written = inner.Begin(false, false);
    if (written) {
        {
            // The braces end the context before End is called on the stream it was made for.
            KxOpElementWriteContext context(&inner, KxOpElementRWContext::ePurposeFileSet, nullptr,
                                            outer ? outer->sceneRoot : nullptr, nullptr);
            copy->Write(context);
        }
        written = inner.End();
    }
    InnerStream::Detach(inner);
    // A copy that did not make it into its stream must not leave the record's framing unwritten.
    if (!written) {
        stream->SetError(16);
        return;
    }
    KxOpElementSerializedCopy::WriteFramed(stream, buffer.GetFirst(), buffer.GetLast(), buffer.GetFill());
}

bool KxOpElementRecord::Read(KxUReadStream* stream) {
    Empty();
    KxUString8 name;
    stream->ReadString(name);
    if (stream->error) return false;
    // A null name is a valid record without a class, so the answer is true and classIndex stays
    // -1.
    if (!name.GetData()) return true;
    // The stream carries the name, not the index, so the index is looked up among the classes
    // known now.
    classIndex = KxOpElementClass::FindIndex(name.GetData());
    if (classIndex < 0) {
        stream->SetError(16);
        return false;
    }
    if (stream->dataVersion < kInlineCopyVersion) return ReadOldForm(stream);
    KxOpElementCopy* made = KxOpElementClass::CreateEmptyCopy(KxOpElementClass::Get(classIndex));
    if (!made) {
        stream->SetError(16);
        return false;
    }
    if (KxOpElementReadContext* attached = KxOpElementReadContext::Of(stream)) {
        made->Read(*attached);
    } else {
        KxOpElementReadContext context(stream, KxOpElementRWContext::ePurposeFileSet, nullptr, nullptr,
                                       nullptr);
        made->Read(context);
    }
    // The copy stays local until the stream is known to be without error, so the record never
    // holds a half-read one. Its class index stays set.
    if (stream->error) {
        delete made;
        return false;
    }
    copy = made;
    return true;
}

bool KxOpElementRecord::ReadOldForm(KxUReadStream* stream) {
    const KxOpElementReadContext* outer = KxOpElementReadContext::Of(stream);
    KxOaPath path;
    const int32_t state = KxOaPathReadIdentityCounted(&path, outer ? outer->sceneRoot : nullptr, stream);
    KxOpElementSerializedCopy blocks(nullptr);
    // Read before the path is judged, so the outer stream stands behind the record even when its
    // partition cannot be used, and the next record can follow.
    blocks.ReadBlocks(stream);
    if (state == kKxOaPathStateNotFound || path.IsEmpty() || stream->error) return false;
    KxOaNode* partition = path.GetLast();
    if (!partition || !partition->IsPartition()) return false;
    KxOpElementCopy* made = KxOpElementClass::CreateEmptyCopy(KxOpElementClass::Get(classIndex));
    if (!made) return false;
    KxUStreamBlockBuffer buffer;
    buffer.SetBlocks(blocks.firstBlock, blocks.lastBlock, blocks.lastBlockSize);
    KxUReadStream inner(&buffer);
    InnerStream parts(inner, *stream, stream->dataVersion);
    KxOaStreamContext::SetPartition(&parts.scene, partition);
    bool read = inner.Begin(false, false);
    if (read) {
        {
            KxOpElementReadContext context(&inner, KxOpElementRWContext::ePurposeFileSet, nullptr, partition,
                                           nullptr);
            made->Read(context);
        }
        read = inner.End(true);
    }
    InnerStream::Detach(inner);
    // A damaged inner stream fails only this record: the outer stream's error is left as it was,
    // unlike the inline form, whose errors are the stream's own.
    if (!read) {
        delete made;
        return false;
    }
    copy = made;
    return true;
}

bool KxOpElementRecord::ReadShared(KxUReadStream* stream, KxOpElementRecord** record) {
    *record = nullptr;
    if (stream->dataVersion < kSharedRecordVersion) {
        // Has refs 0 and no other holder, so the Release on failure deletes it. A record read by
        // reference is also held by the stream.
        KxOpElementRecord* inline_record = new KxOpElementRecord;
        if (!inline_record->Read(stream)) {
            inline_record->Release();
            return false;
        }
        *record = inline_record;
        return true;
    }
    int32_t found = -1;
    KxUStreamRemainder* remainder = nullptr;
    bool unknown = false;
    void* failed = nullptr;
    const int32_t number = stream->NextObjectNumber();
    void* object = stream->ReadObjectRefReporting(&found, &remainder, &unknown, &failed);
    if (remainder) remainder->Release();
    // A failed record of ours is the stream's to free when it ends; other objects go now.
    if (failed && found != g_streamType) KxOaDropUnclaimed(stream, number, failed, found);
    if (unknown) stream->SetError(24);
    if (!object) return stream->error == 0;
    // The second test matters while the type is not registered: found could then be 0 as well and
    // would match.
    if (found != g_streamType || !g_streamType) {
        stream->SetError(24);
        KxOaDropUnclaimed(stream, number, object, found);
        return false;
    }
    KxOpElementRecord* shared = static_cast<KxOpElementRecord*>(object);
    // The stream keeps the failed record, so later references to it find the same object and fail
    // in the same way, without a stream error.
    if (IsFailed(shared)) return false;
    *record = shared;
    return true;
}

void KxOpElementRecord::WriteShared(KxUWriteStream* stream, KxOpElementRecord* record) {
    if (stream->schemaVersion < kSharedRecordVersion) {
        if (record) {
            record->Write(stream);
        } else {
            // Below version 5 a null record becomes a null name and reads back as an empty record
            // that ReadAll keeps; from 5 it is a null reference, which ReadAll leaves out.
            stream->WriteString(nullptr);
        }
        return;
    }
    stream->WriteObjectRef(record, g_streamType, nullptr);
}

bool KxOpElementRecord::ReadAll(KxUReadStream* stream, KxUPtrVector<KxOpElementRecord>* records) {
    ReleaseAll(records);
    const int32_t count = stream->ReadInt32();
    if (stream->error) return false;
    if (count < 0) {
        stream->SetError(16);
        return false;
    }
    if (count == 0) return true;
    KxUPageOut::PageOutMemory(0, 0, nullptr);
    records->Reserve(count < kReserveLimit ? count : kReserveLimit);
    bool all = true;
    // Ends at the first stream error, so a count far beyond the data stops where the data does. A
    // record that fails without one is only skipped.
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        KxOpElementRecord* record = nullptr;
        if (!ReadShared(stream, &record)) {
            all = false;
            continue;
        }
        // A null reference stands for no record: nothing is kept for it.
        if (!record) continue;
        // An inline record goes from 0 to 1. A referenced one goes from 1 to 2 and falls back when
        // the stream ends.
        record->AddRef();
        records->PushBack(record);
    }
    return all && stream->error == 0;
}

void KxOpElementRecord::WriteAll(KxUWriteStream* stream, const KxUPtrVector<KxOpElementRecord>& records) {
    // Null entries are counted too, since WriteShared writes something for each of them.
    stream->WriteInt32Value(records.GetLength());
    for (int32_t i = 0; i < records.GetLength(); ++i) WriteShared(stream, records[i]);
}

void KxOpElementRecord::ReleaseAll(KxUPtrVector<KxOpElementRecord>* records) {
    for (int32_t i = 0; i < records->GetLength(); ++i)
        if ((*records)[i]) (*records)[i]->Release();
    // Clears the pointers that were just given back. A record held in two slots has been released
    // twice, once for each.
    records->Resize(0);
}
