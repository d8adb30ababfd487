// An archive owns the two streams over one sink and everything they share; progress stages are
// spliced into a stream's chain for one transfer and taken out again at its end.
#include "scene/archive.h"

#include "runtime/component.h"
#include "scene/base.h"
#include "scene/object_io.h"
#include "scene/type_registry.h"
#include "storage/z_filter.h"

namespace {

// Moves one scene partition through a byte sink, optionally via zlib, and lets a callback follow
// and cancel the transfer. Settings come first, then a begin, the partition operation and an end;
// a partition operation called while idle supplies the begin and end itself. The state field keeps
// a read and a write from mixing, since both streams share the scene context, the graphics context
// and the filter. With a callback set, the progress stages forward stream calls to the real sink
// or filter and feed the archive's counters, and a refusal travels back as a false return.
KxUComponent g_archive_component;

constexpr int32_t kZlibBufferSize = 65536;
constexpr int32_t kPartitionStreamType = 32;  // "KxOaPartition" in the fixed table
constexpr int32_t kLatin1EncodingUpTo = 3;
constexpr int32_t kUnitEncodingUpTo = 406;

// The class "KxOaPartition" registered, when one is; objects of its kind are scene objects.
bool IsPartition(const KxOaBase* object) {
    // Looked up on each call; a result of 0 means no class is registered under that stream type,
    // so no object qualifies.
    const int32_t partitionType = KxOaStreamTypeToType(kPartitionStreamType);
    if (!partitionType || !KxOaIsRegisteredType(object->GetType())) return false;
    // The second test backs the downcast to KxOaSceneBase in ReadPartition.
    return KxOaTypeIsKindOf(object->GetType(), partitionType) &&
           KxOaTypeIsKindOf(object->GetType(), KxOaSceneBase::GetClassType());
}

}  // namespace

void KxOaArchive::Initialise() {
    if (!KxUComponent::Init(&g_archive_component, "KxOaArchive")) return;
    KxUStream::Init();
    KxOaBase::Initialise();
}

void KxOaArchive::Terminate() {
    // A false result skips the teardown below, which runs in the reverse order of Initialise.
    if (!KxUComponent::Term(&g_archive_component)) return;
    KxOaBase::Terminate();
    KxUStream::Term();
}

int32_t KxOaArchive::IsInitialised() {
    return g_archive_component.initCount;
}

KxOaArchive::KxOaArchive(KxUStreamSink* sink, KxOaProgressCallback callback, void* userData)
    : m_write(sink),
      m_read(sink),
      m_zlib(new KxUZFilter(kZlibBufferSize)),
      m_callback(callback),
      m_userData(userData) {
    m_write.SetSchema(KxOaGetStreamFormat());
    KxOaStreamContext::Attach(m_write, &m_scene);
    KxOglDB::Attach(m_write, &m_graphics);
    m_read.knownSchemas.PushBack(KxOaGetStreamFormat());
    KxOaStreamContext::Attach(m_read, &m_scene);
    KxOglDB::Attach(m_read, &m_graphics);
    // SetCompressed clears only the filters lists, so this entry stays on the read stream even
    // when compression is off.
    m_read.availableFilters.PushBack(m_zlib);
    SetCompressed(true);
}

KxOaArchive::~KxOaArchive() {
    if (m_state == 1) {
        m_read.End(false);
        RemoveReadStage();
    } else if (m_state == 2) {
        EndWrite();
    }
    // The contexts are declared after the streams and so are destroyed before them; detaching
    // first keeps the streams from holding pointers to dead contexts.
    KxOaStreamContext::Attach(m_write, nullptr);
    KxOaStreamContext::Attach(m_read, nullptr);
    KxOglDB::Attach(m_write, nullptr);
    KxOglDB::Attach(m_read, nullptr);
    delete m_zlib;
}

void KxOaArchive::SetCompressed(bool compressed) {
    // Both lists are emptied first, so repeated calls do not add the filter twice.
    m_write.filters.Resize(0);
    m_read.filters.Resize(0);
    if (!compressed) return;
    m_write.filters.PushBack(m_zlib);
    m_read.filters.PushBack(m_zlib);
}

bool KxOaArchive::IsCompressed() const {
    // Asks the read stream because during a write with a callback, slot 0 of the write stream's
    // list holds the progress stage instead of the zlib filter.
    return m_read.filters.IndexOf(m_zlib) >= 0;
}

void KxOaArchive::SetStreamSetting(int32_t text) {
    m_write.text = text;
    m_read.text = text;
}

void KxOaArchive::SetSecondStreamSetting(int32_t typed) {
    m_write.typed = typed;
    m_read.typed = typed;
}

void KxOaArchive::SetDoubleReals(int32_t doubles) {
    m_write.doubles = doubles;
    m_read.doubles = doubles;
}

// Expects no stage to be spliced in: removing a stage that wraps the sink sets back the sink it
// was built over.
void KxOaArchive::SetSink(KxUStreamSink* sink) {
    m_write.SetSink(sink);
    m_read.SetSink(sink);
}

void KxOaArchive::SetContextFlag(int32_t split) {
    m_scene.splitProperties = split;
    m_graphics.paging = split;
}

bool KxOaArchive::SetWriteVersion(int32_t version) {
    KxUString8 tag;
    KxOaGetStreamFormatName(version, &tag);
    if (tag.GetLength() == 0) return false;
    // The stream takes a bare character pointer, so the text is copied into a member that outlives
    // the local tag.
    m_tag.Assign(tag.GetData());
    m_write.schemaName = m_tag.GetData();
    m_write.schemaVersion = version;
    // Version 3 gives encoding 1, versions 4 to 406 give 2, and 407 onwards gives 0.
    m_write.encoding = version <= kLatin1EncodingUpTo ? 1 : version <= kUnitEncodingUpTo ? 2 : 0;
    return true;
}

KxOaSceneBase* KxOaArchive::GetReadObject(int32_t number) const {
    // After an error the objects of the failed read may be gone, their numbers still listed.
    if (m_read.error) return nullptr;
    int32_t streamType = -1;
    void* object = m_read.ObjectByNumber(number, &streamType);
    // Only objects of scene classes may be asked for their type: names and graphics nodes share
    // the stream's object numbers.
    if (!object || KxOaStreamTypeToType(streamType) == 0) return nullptr;
    auto* base = static_cast<KxOaBase*>(object);
    if (!KxOaTypeIsKindOf(base->GetType(), KxOaSceneBase::GetClassType())) return nullptr;
    return static_cast<KxOaSceneBase*>(base);
}

int32_t KxOaArchive::GetObjectNumber(KxOaBase* object) const {
    // Looks in the write stream, whereas GetReadObject takes numbers of the read stream.
    return m_write.FindObject(object);
}

bool KxOaArchive::BeginRead(uint32_t total) {
    // Set before the stream begins and kept if that fails, so EndRead is needed after a failed
    // begin too.
    m_state = 1;
    m_total = total;
    // The check for an existing stage keeps a repeated begin from stacking a second one.
    if (m_callback && !m_readStage) {
        m_readStage = new KxOaReadProgress(m_read.GetSink(), this);
        m_read.SetSink(m_readStage);
    }
    if (!m_open) {
        m_read.SetSchema(m_write.schema);
        m_read.schemaName = m_write.schemaName;
        m_read.schemaVersion = m_write.schemaVersion;
    }
    return m_read.Begin(m_open != 0, true);
}

bool KxOaArchive::EndRead(int32_t skipRest) {
    m_state = 0;
    // The stream ends while the stage is still in its chain; removing the stage earlier would
    // delete a sink the stream still uses.
    const bool result = m_read.End(skipRest != 0);
    RemoveReadStage();
    return result;
}

void KxOaArchive::RemoveReadStage() {
    if (!m_readStage) return;
    m_read.SetSink(m_readStage->GetNext());
    delete m_readStage;
    m_readStage = nullptr;
}

bool KxOaArchive::BeginWrite(uint32_t total) {
    m_state = 2;
    m_total = total;
    if (m_callback && !m_writeStage) {
        if (m_write.filters.GetLength() > 0) {
            // Here the total is measured in bytes entering the first filter, before compression,
            // while the read stage counts bytes as they leave the sink.
            m_writeStage = new KxOaWriteProgress(m_write.filters[0], this, 1);
            m_write.filters[0] = m_writeStage;
        } else {
            m_writeStage = new KxOaWriteProgress(m_write.GetSink(), this, 0);
            m_write.SetSink(m_writeStage);
        }
    }
    return m_write.Begin(m_open != 0, m_header != 0);
}

bool KxOaArchive::EndWrite() {
    m_state = 0;
    const bool result = m_write.End();
    RemoveWriteStage();
    return result;
}

void KxOaArchive::RemoveWriteStage() {
    if (!m_writeStage) return;
    KxUStreamSink* target = m_writeStage->GetTarget();
    if (m_writeStage->GetMode() == 1) {
        const int32_t at = m_write.filters.IndexOf(m_writeStage);
        // The stage may be gone from the list, for instance after SetCompressed during the write;
        // then there is no slot to restore.
        if (at >= 0) m_write.filters[at] = static_cast<KxUStreamFilter*>(target);
        // The zlib filter is shared with the read stream, so the link made for this write is
        // cleared.
        static_cast<KxUStreamFilter*>(target)->SetNext(nullptr);
    } else {
        m_write.SetSink(target);
    }
    delete m_writeStage;
    m_writeStage = nullptr;
}

bool KxOaArchive::WritePartition(KxOaSceneBase* partition) {
    if (m_state == 1) return false;
    KxOaStreamContext::SetPartition(&m_scene, partition);
    const bool begins = m_state == 0;
    bool result = begins ? BeginWrite(0) : m_write.error == 0;
    if (result) KxOaWriteObject(&m_write, partition);
    // EndWrite runs even when BeginWrite failed, because it returns the state to 0 and removes the
    // stage.
    if (begins && !EndWrite()) result = false;
    return result;
}

KxOaSceneBase* KxOaArchive::ReadPartition() {
    if (m_state == 2) return nullptr;
    // The scene context is shared with writing, so the partition set by an earlier WritePartition
    // is replaced.
    KxOaStreamContext::SetPartition(&m_scene, nullptr);
    const bool begins = m_state == 0;
    const bool go = begins ? BeginRead(0) : m_read.error == 0;
    KxOaBase* object = go ? KxOaReadObject(&m_read) : nullptr;
    // A stream error discards even a complete partition, so the caller gets either a usable object
    // or null.
    if (object && (m_read.error || !IsPartition(object))) {
        KxOaBase::DropFloating(object);
        object = nullptr;
    }
    // EndRead comes first in the condition so that it runs even without an object; if it fails, an
    // object already read is dropped.
    if (begins && !EndRead(1) && object) {
        KxOaBase::DropFloating(object);
        object = nullptr;
    }
    return static_cast<KxOaSceneBase*>(object);
}

bool KxOaArchive::Report(double fraction, void* first, void* second) {
    if (!m_callback) return true;
    if (m_callback(fraction, m_userData, first, second)) return true;
    // Stays set after the transfer ends, until the next BeginProgress clears it.
    m_cancelled = 1;
    return false;
}

bool KxOaArchive::BeginProgress(void* first, void* second) {
    m_done = 0;
    m_cancelled = 0;
    return Report(0.0, first, second);
}

bool KxOaArchive::EndProgress(void* first, void* second) {
    return Report(1.0, first, second);
}

// With a total of 1000, a step of 250 bytes reports 0.25. With no total, the byte count is ignored
// and each call adds 0.01, so the 250th call reports 2.5 and the ceiling is reached at call 9500.
bool KxOaArchive::StepProgress(int32_t count, void* first, void* second) {
    double fraction;
    if (m_total != 0) {
        m_done += uint32_t(count);
        fraction = double(m_done) / double(m_total);
    } else {
        m_done += 1;
        fraction = double(m_done) / 100.0;
    }
    // The ceiling is 95 itself, not 0.95: with no total the fraction counts steps.
    if (fraction < 0.0) fraction = 0.0;
    if (fraction > 95.0) fraction = 95.0;
    return Report(fraction, first, second);
}

// ---- Read stage ----

bool KxOaReadProgress::BeginWrite(KxUWriteStream*) {
    return true;
}

bool KxOaReadProgress::GetWriteBuffer(uint8_t**, int32_t*) {
    return false;
}

bool KxOaReadProgress::Commit(int32_t) {
    return false;
}

bool KxOaReadProgress::Flush() {
    return true;
}

bool KxOaReadProgress::EndWrite() {
    return true;
}

bool KxOaReadProgress::BeginRead(KxUReadStream* stream) {
    // The callback is asked first; if it refuses, the sink's BeginRead is not called.
    return m_archive->BeginProgress(nullptr, nullptr) && m_next->BeginRead(stream);
}

int32_t KxOaReadProgress::GetReadBuffer(uint8_t** buffer, int32_t* length) {
    return m_next->GetReadBuffer(buffer, length);
}

bool KxOaReadProgress::Consume(int32_t count) {
    // On a refusal the window is left unconsumed in the sink and the stream receives false.
    return m_archive->StepProgress(count, nullptr, nullptr) && m_next->Consume(count);
}

bool KxOaReadProgress::EndRead() {
    return m_archive->EndProgress(nullptr, nullptr) && m_next->EndRead();
}

// ---- Write stage ----

void KxOaWriteProgress::LinkTarget() {
    // The cast holds only in mode 1, where the target was taken from the filter list; in mode 0 it
    // is a plain sink.
    if (m_mode == 1) static_cast<KxUStreamFilter*>(m_target)->SetNext(m_next);
}

bool KxOaWriteProgress::BeginWrite(KxUWriteStream* stream) {
    return m_archive->BeginProgress(nullptr, nullptr) && m_target->BeginWrite(stream);
}

bool KxOaWriteProgress::GetWriteBuffer(uint8_t** buffer, int32_t* length) {
    // Repeated before each buffer request, so the target follows whatever successor this stage has
    // at that moment.
    LinkTarget();
    return m_target->GetWriteBuffer(buffer, length);
}

bool KxOaWriteProgress::Commit(int32_t count) {
    // Progress is counted before the target takes the bytes, so a refused commit never reaches it.
    return m_archive->StepProgress(count, nullptr, nullptr) && m_target->Commit(count);
}

bool KxOaWriteProgress::Flush() {
    return m_target->Flush();
}

bool KxOaWriteProgress::EndWrite() {
    return m_archive->EndProgress(nullptr, nullptr) && m_target->EndWrite();
}

bool KxOaWriteProgress::BeginRead(KxUReadStream*) {
    return true;
}

int32_t KxOaWriteProgress::GetReadBuffer(uint8_t**, int32_t*) {
    return 2;
}

bool KxOaWriteProgress::Consume(int32_t) {
    return false;
}

bool KxOaWriteProgress::EndRead() {
    return true;
}

const char* KxOaWriteProgress::GetId() {
    return m_mode == 1 ? static_cast<KxUStreamFilter*>(m_target)->GetId() : "";
}
