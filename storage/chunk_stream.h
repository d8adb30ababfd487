#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "storage/checksum.h"
#include "storage/object_stream.h"
#include "storage/stream_sink.h"

class KxUBlowfishFilter;
class KxUChunkFile;
class KxUFileURL;
class KxUProgress;
class KxUReadChunkStream;
class KxUWriteChunkStream;

// One named byte range of a chunk container, as listed in its table of contents. Flag 1: the
// contents shares the container's stream settings and has no header line of its own; flag 2: it
// is enciphered under the key text (its bytes, plus the terminating zero with key encoding 1).
class KX_API KxUChunk {
public:
    virtual ~KxUChunk() = default;

    KxUString8 name;
    int32_t multi = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t headerSize = 0;  // index bytes of a multi-chunk at its start and its end
    uint32_t footerSize = 0;
    uint32_t flags = 0;
    KxUString8 keyText;
    int32_t keyEncoding = 0;

protected:
    explicit KxUChunk(const char* chunkName) { name.Assign(chunkName); }
};

// The block sink that a chunk stream's main stream and all its chunks share: 64 KiB blocks to and
// from the chunk file. Reads stop after the remaining count of the range being read and report
// progress after each raw read; once the callback answers false every later raw read fails. It
// owns the chunk list.
class KX_API KxUChunkFileSink : public KxUStreamBlockSink {
public:
    explicit KxUChunkFileSink(KxUChunkFile* chunkFile) : KxUStreamBlockSink(65536, 0), file(chunkFile) {}
    ~KxUChunkFileSink() override;
    KxUChunkFileSink(const KxUChunkFileSink&) = delete;
    KxUChunkFileSink& operator=(const KxUChunkFileSink&) = delete;

    bool Flush() override;
    bool RawWrite(const uint8_t* data, int32_t count) override;
    int32_t RawRead(uint8_t* buffer, int32_t* count) override;
    int32_t RawReadPart(uint8_t* buffer, int32_t count, int32_t* got) override;

    KxUChunkFile* file;  // not owned
    uint64_t total = 0;
    uint64_t remaining = 0;
    KxUProgress* progress = nullptr;
    double progressBase = 0;
    double progressScale = 1;
    int32_t cancelled = 0;
    int32_t error = 0;  // the chunk stream's error code
    KxUPtrVector<KxUChunk> chunks;
    int32_t sectionHeader = 1;
    int32_t version = 1;

private:
    int32_t ReadRange(uint8_t* buffer, uint32_t limit, int32_t* count);
};

// The pass-through stage in front of a chunk's write chain that counts the bytes committed against
// an estimated total and reports their fraction. A false answer cancels: that commit and every
// later one fail. It cannot be read.
class KX_API KxUWriteProgress : public KxUStreamFilter {
public:
    void Start(KxUProgress* callback, double totalBytes);
    void Wrap(KxUStreamSink* stage, bool isFilter);
    KxUStreamSink* Unwrap();     // the stage it wrapped
    bool Count(uint32_t count);  // false once cancelled; true without a callback

    bool BeginWrite(KxUWriteStream* stream) override;
    bool GetWriteBuffer(uint8_t** buffer, int32_t* length) override;
    bool Commit(int32_t count) override;
    bool Flush() override;
    bool EndWrite() override;
    bool BeginRead(KxUReadStream* stream) override;
    int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) override;
    bool Consume(int32_t count) override;
    bool EndRead() override;
    const char* GetId() override;

    KxUProgress* progress = nullptr;
    double done = 0;
    double total = 0;
    int32_t cancelled = 0;

private:
    KxUStreamSink* Stage();  // the wrapped stage, passing on the next sink linked to this one

    KxUStreamSink* m_wrapped = nullptr;
    bool m_wrappedIsFilter = false;
};

// A chunk being read. Read reads it at most once; a flag-2 chunk needs its key text first.
class KX_API KxUReadChunk : public KxUChunk {
public:
    KxUReadChunk(KxUReadChunkStream* owner, const char* chunkName);
    ~KxUReadChunk() override;

    virtual void Describe(KxUString& text);          // appends one line
    virtual void DescribeContents(KxUString& text);  // empty unless the format says more
    virtual bool BeginRead(bool withHeader, bool withSchema);
    virtual void ReadBody(KxUReadStream& body) = 0;
    virtual void CancelPrefetch();
    virtual bool EndRead(bool skipRest);

    bool Read(KxUProgress* callback, double base, double scale);
    bool ReadIfNeeded();
    // Behind a file URL: asks for the chunk's whole range (not for a multi-chunk), once.
    void Prefetch();
    // Behind a file URL: asks for the index bytes at the chunk's start and end, once, unless the
    // whole chunk was asked for.
    void PrefetchHeaderFooter();
    KxUFileURL* GetURL() const;                              // the file URL behind the container, or null
    KxUProgress* GetProgress() const { return m_progress; }  // while the body is read

    KxUReadChunkStream* owner;
    KxUReadStream stream;
    int32_t isPrefetched = 0;
    int32_t isHeaderFooterPrefetched = 0;
    int32_t isRead = 0;
    int32_t isUnknown = 0;
    int32_t endMode = 1;
    KxUBlowfishFilter* cipher = nullptr;  // owned while the chunk is read, always in stream.filters

    // Takes the cipher out of the stream's filters before deleting it, so that no later read of the
    // stream reaches a stage that is gone.
    void DropCipher();

private:
    KxUProgress* m_progress = nullptr;
};

// What the reader makes of a name that its format does not know: never fetched or read.
class KX_API KxUUnknownChunk : public KxUReadChunk {
public:
    KxUUnknownChunk(KxUReadChunkStream* owner, const char* chunkName);
    void ReadBody(KxUReadStream& body) override;
};

// A chunk to be written; constructing it appends it to its owner, so chunks are written in the
// order of their construction.
class KX_API KxUWriteChunk : public KxUChunk {
public:
    KxUWriteChunk(KxUWriteChunkStream* owner, const char* chunkName);

    virtual bool BeginWrite(bool withHeader, bool withSchema);
    virtual void WriteBody(KxUWriteStream& body) = 0;
    virtual bool EndWrite();
    virtual uint64_t GetSizeEstimate();  // only scales progress

    KxUWriteChunkStream* owner;
    KxUWriteStream stream;
};

// The common base of chunk containers being read or written, and the module's component. The
// check words of the table are enciphered under a process-wide 32-byte key; they detect damage
// to the table, nothing more.
class KX_API KxUChunkStream {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static void SetCheckKey(const uint8_t* key);  // 32 bytes
    static void GetCheckKey(uint8_t* key);

    int32_t GetError() const { return sink.error; }
    KxUChunk* GetFailedChunk() const { return m_failedChunk; }
    int32_t GetVersion() const { return sink.version; }
    int32_t GetChunkCount() const { return sink.chunks.GetLength(); }
    bool Fail(int32_t code, KxUChunk* chunk = nullptr);  // sets the error (and failed chunk); false

    KxUChunkFileSink sink;
    int32_t schemaFlag = 1;

protected:
    explicit KxUChunkStream(KxUChunkFile* file) : sink(file) {}
    ~KxUChunkStream() = default;

    KxUChunk* m_failedChunk = nullptr;
    KxUChecksum m_check;
};

// A container being read: Open reads the header and the table of contents and makes one record
// per entry, through CreateChunk or as a KxUUnknownChunk. Failures leave an error code (1 to 12)
// and, for 5 and 10, the failed chunk.
class KX_API KxUReadChunkStream : public KxUChunkStream {
public:
    explicit KxUReadChunkStream(KxUChunkFile* file);
    virtual ~KxUReadChunkStream();
    virtual KxUReadChunk* CreateChunk(const char* chunkName) = 0;  // null for an unknown name

    bool Open();
    int32_t FindChunk(const char* chunkName) const;  // -1 when absent
    KxUReadChunk* GetChunk(int32_t index) const { return static_cast<KxUReadChunk*>(sink.chunks[index]); }
    uint64_t GetTotalSize(int32_t unreadOnly) const;
    void PrefetchAll();
    // Behind a file URL, every pending fetch request of the URL layer goes too.
    void CancelPrefetch();
    bool ReadAll(KxUProgress* callback, double base, double scale);
    bool BeginChunk(KxUReadChunk* chunk);
    uint64_t GetTablePosition() const { return m_tablePosition; }  // or the end offset below 7

    KxUReadStream stream;

private:
    bool OpenSection(uint64_t length);
    bool ReadListed(bool withTable);
    bool OpenFront(uint64_t length);
    bool OpenTrailer(int64_t start, uint64_t length, const uint8_t* header, int32_t headerLength);
    bool CheckTable(uint32_t first, uint32_t second);

    uint64_t m_tablePosition = 0;
};

// A container being written: the owner sets the version (0 to 7) and the main stream's settings,
// then Open writes the header, WriteChunks writes the chunks constructed since the last call
// (below version 7 only once) and Close writes the version-7 table and trailer.
class KX_API KxUWriteChunkStream : public KxUChunkStream {
public:
    explicit KxUWriteChunkStream(KxUChunkFile* file);
    virtual ~KxUWriteChunkStream();

    void SetVersion(int32_t containerVersion) { sink.version = containerVersion; }
    bool Open();
    bool WriteChunks(KxUProgress* callback);
    bool Close();
    bool ReportProgress(uint32_t count);  // bytes a body wrote straight to the chunk file

    KxUWriteStream stream;

private:
    KxUWriteChunk* GetChunk(int32_t index) const { return static_cast<KxUWriteChunk*>(sink.chunks[index]); }
    bool Prepare(int32_t first);
    bool WriteFront(int32_t first);
    bool WriteOne(KxUWriteChunk* chunk);
    bool FillTable(int32_t first);
    bool WriteHeader();

    int32_t m_firstUnwritten = 0;
    bool m_wroteBatch = false;  // below version 7 only one batch is allowed
    uint64_t m_tableOffset = 0;
    KxUWriteProgress* m_progress;
};
