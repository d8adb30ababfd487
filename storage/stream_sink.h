#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"

class KxUWriteStream;
class KxUReadStream;

// The byte end of an object stream, as a sink and as a source. A sink lends windows of its own
// memory: the caller fills or reads part of one and reports the count used. A window stays valid
// until the next call on the sink. Write operations fail with false, read operations with a
// non-zero result; nothing is raised or logged.
class KX_API KxUStreamSink {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    virtual ~KxUStreamSink();
    virtual bool BeginWrite(KxUWriteStream* stream);
    virtual bool GetWriteBuffer(uint8_t** buffer, int32_t* length) = 0;
    virtual bool Commit(int32_t count) = 0;  // more than the window refuses and changes nothing
    virtual bool Flush();
    virtual bool EndWrite();
    virtual bool BeginRead(KxUReadStream* stream);
    // 0 with a window of available bytes, 0 with null and 0 at the end of the data, else an error
    // (2: not ready to read).
    virtual int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) = 0;
    virtual bool Consume(int32_t count) = 0;
    virtual bool EndRead();
    // Whole allocation units of granularity-aligned memory; null when memory is short.
    virtual void* AllocBuffer(size_t size);
    virtual bool FreeBuffer(void* buffer, size_t size);
};

// A transforming stage between a stream and its sink. The stream links the next sink when it
// begins and unlinks it when it ends; the next sink is never owned.
class KX_API KxUStreamFilter : public KxUStreamSink {
public:
    virtual const char* GetId() = 0;  // the word object-stream headers record for the filter
    // Called before EndRead once a reader has taken everything the writer wrote: a filter whose data
    // carries its own end and check reads them now. 0, or the read result that failed them.
    virtual int32_t FinishRead();

    KxUStreamSink* GetNext() const { return m_next; }
    void SetNext(KxUStreamSink* next) { m_next = next; }

protected:
    KxUStreamSink* m_next = nullptr;
};

// A sink over one block buffer that moves whole blocks through RawWrite and RawRead. Writing sends
// a block as soon as it is full and the rest at EndWrite (a whole zero-filled block with the pad
// flag); a failed raw write keeps the pending bytes. Reading refills the block once it is used up.
// The block serves every stream the sink carries (a block of the allocator's system size costs a
// mapping each time it is taken) and goes with the sink.
class KX_API KxUStreamBlockSink : public KxUStreamSink {
public:
    KxUStreamBlockSink(int32_t blockSize, int32_t pad) : m_blockSize(blockSize), m_pad(pad) {}
    ~KxUStreamBlockSink() override;

    bool BeginWrite(KxUWriteStream* stream) override;
    bool GetWriteBuffer(uint8_t** buffer, int32_t* length) override;
    bool Commit(int32_t count) override;
    bool EndWrite() override;
    bool BeginRead(KxUReadStream* stream) override;
    int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) override;
    bool Consume(int32_t count) override;

    virtual bool RawWrite(const uint8_t* data, int32_t count) = 0;
    // Fills at most the block size into buffer; count 0 is the end of the data.
    virtual int32_t RawRead(uint8_t* buffer, int32_t* count) = 0;
    // Fills at most count bytes, fewer than a block, for ReadThrough; a count of -1 when the sink
    // reads whole blocks only, as by default.
    virtual int32_t RawReadPart(uint8_t* buffer, int32_t count, int32_t* got);

    // Long runs that bypass the block, for a sink whose output does not depend on how the bytes
    // arrive, which is one without the pad flag. Writing sends the pending bytes, then the run in
    // pieces of at most a block; false as for a failed raw write. Reading needs the block used up
    // and reads straight into buffer; got is the count read, less than asked at the end of the
    // data or when the sink cannot read the last part of a block; a non-zero result is a raw
    // read's error.
    bool PassesThrough() const { return m_pad == 0; }
    bool WriteThrough(const uint8_t* data, size_t count);
    int32_t ReadThrough(uint8_t* buffer, size_t count, size_t* got);

    // The bytes written since the last transfer, the cursor rewound; null when there are none.
    uint8_t* TakeBuffered(int32_t* count);

protected:
    bool TakeBuffer();  // a block buffer when there is none; false without memory

    int32_t m_blockSize;
    int32_t m_pad;
    uint8_t* m_buffer = nullptr;
    uint8_t* m_cursor = nullptr;  // reading: null while the block holds no data
    int32_t m_filled = 0;
};
