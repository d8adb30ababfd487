#pragma once
#include <cstdint>

#include "graphics/graphics_db.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "scene/stream_context.h"
#include "storage/object_stream.h"
#include "storage/stream_sink.h"

class KxOaArchive;
class KxOaBase;
class KxOaSceneBase;
class KxUZFilter;

// Told how far a read or write has come (0 at the begin, 1 at the end, at most 95 in between when
// no total was given); false cancels the transfer. The two pointers are passed through from the
// caller of BeginProgress and EndProgress, and are null from the stream stages.
using KxOaProgressCallback = bool (*)(double fraction, void* userData, void* first, void* second);

// The stage an archive puts in front of its read stream's sink while it reads with a callback:
// every consumed window reports progress, and a refusal fails the read.
class KX_API KxOaReadProgress : public KxUStreamSink {
public:
    KxOaReadProgress(KxUStreamSink* next, KxOaArchive* archive) : m_next(next), m_archive(archive) {}

    bool BeginWrite(KxUWriteStream* stream) override;
    bool GetWriteBuffer(uint8_t** buffer, int32_t* length) override;
    bool Commit(int32_t count) override;
    bool Flush() override;
    bool EndWrite() override;
    bool BeginRead(KxUReadStream* stream) override;
    int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) override;
    bool Consume(int32_t count) override;
    bool EndRead() override;

    KxUStreamSink* GetNext() const { return m_next; }

private:
    KxUStreamSink* m_next;
    KxOaArchive* m_archive;
};

// The stage an archive puts in front of its write stream's first filter (mode 1) or, without
// filters, in front of its sink (mode 0) while it writes with a callback. It names its target's
// filter id, so that stream headers do not see it.
class KX_API KxOaWriteProgress : public KxUStreamFilter {
public:
    KxOaWriteProgress(KxUStreamSink* target, KxOaArchive* archive, int32_t mode)
        : m_target(target), m_archive(archive), m_mode(mode) {}

    bool BeginWrite(KxUWriteStream* stream) override;
    // In mode 1 the target filter is first linked to what the stream linked behind this stage.
    bool GetWriteBuffer(uint8_t** buffer, int32_t* length) override;
    bool Commit(int32_t count) override;
    bool Flush() override;
    bool EndWrite() override;
    bool BeginRead(KxUReadStream* stream) override;
    int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) override;
    bool Consume(int32_t count) override;
    bool EndRead() override;
    const char* GetId() override;

    KxUStreamSink* GetTarget() const { return m_target; }
    int32_t GetMode() const { return m_mode; }

private:
    void LinkTarget();

    KxUStreamSink* m_target;
    KxOaArchive* m_archive;
    int32_t m_mode;
};

// One partition and everything it references, written to or read from a byte sink through a
// write stream and a read stream over that sink, with the graphics database and the scene stream
// context attached to both and, by default, compressed by a zlib filter. States: 0 idle, 1 reading, 2
// writing; a partition operation called while idle begins and ends the transfer itself. Stream errors stay
// readable on the streams.
class KX_API KxOaArchive {
public:
    // Component "KxOaArchive": the object streams and the scene base.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();

    KxOaArchive(KxUStreamSink* sink, KxOaProgressCallback callback, void* userData);
    // Ends a transfer still open.
    ~KxOaArchive();
    KxOaArchive(const KxOaArchive&) = delete;
    KxOaArchive& operator=(const KxOaArchive&) = delete;

    bool BeginRead(uint32_t total);  // total: bytes expected, 0 when unknown
    bool EndRead(int32_t skipRest);
    bool BeginWrite(uint32_t total);
    bool EndWrite();

    // False while reading; otherwise the write's outcome (inside a begun write: whether the stream
    // was still without error; the object's own outcome shows in the stream's error).
    bool WritePartition(KxOaSceneBase* partition);
    // Null while writing, on a stream error, or for an object that is not a partition (none is
    // one while no class "KxOaPartition" is registered). Returned without a reference of the
    // caller's.
    KxOaSceneBase* ReadPartition();

    // Applied to both streams alike.
    void SetStreamSetting(int32_t text);
    void SetSecondStreamSetting(int32_t typed);
    void SetDoubleReals(int32_t doubles);
    void SetSink(KxUStreamSink* sink);
    void SetCompressed(bool compressed);
    // Whether the partition streams its node properties in separate pages and the graphics
    // database pages geometry.
    void SetContextFlag(int32_t split);
    // The format version to write, with its tag and string encoding. False, changing nothing, for
    // a version that has no format tag.
    bool SetWriteVersion(int32_t version);
    // 0: the streams neither open the sink nor carry a header; a read then takes the scene format
    // at the write stream's version.
    void SetOpenFlag(int32_t open) { m_open = open; }

    bool IsCompressed() const;
    // The scene object read under an object number; null for none, for an object of another kind
    // and once the read stream has an error.
    KxOaSceneBase* GetReadObject(int32_t number) const;
    int32_t GetObjectNumber(KxOaBase* object) const;  // 0 when not written

    // Reports 0 and 1 to the callback outside a stream stage; false when the callback refuses.
    bool BeginProgress(void* first, void* second);
    bool EndProgress(void* first, void* second);
    // One step of n bytes (a stage's consume or commit); false when the callback refuses.
    bool StepProgress(int32_t count, void* first, void* second);

    int32_t GetState() const { return m_state; }
    int32_t IsCancelled() const { return m_cancelled; }
    KxUWriteStream& GetWriteStream() { return m_write; }
    KxUReadStream& GetReadStream() { return m_read; }
    KxOaStreamContext& GetSceneContext() { return m_scene; }
    KxOglDB& GetGraphicsContext() { return m_graphics; }
    KxUZFilter* GetZlibFilter() const { return m_zlib; }

private:
    bool Report(double fraction, void* first, void* second);
    void RemoveReadStage();
    void RemoveWriteStage();

    KxUWriteStream m_write;
    KxUReadStream m_read;
    int32_t m_state = 0;
    KxUZFilter* m_zlib;
    int32_t m_open = 1;
    int32_t m_header = 1;
    KxOglDB m_graphics;
    KxOaStreamContext m_scene;
    KxUString8 m_tag;
    KxOaProgressCallback m_callback;
    void* m_userData;
    uint32_t m_total = 0;
    uint32_t m_done = 0;
    int32_t m_cancelled = 0;
    KxOaReadProgress* m_readStage = nullptr;    // between BeginRead and EndRead
    KxOaWriteProgress* m_writeStage = nullptr;  // between BeginWrite and EndWrite
};
