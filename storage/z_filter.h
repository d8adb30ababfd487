#pragma once
#include <cstdint>

#include "storage/stream_sink.h"

struct z_stream_s;

// The compression stage of a stream chain ("kxz"): deflate on the way out, one zlib stream per
// flush; inflate on the way in, zlib or gzip wrapped, any number of streams one after the other.
// Nothing is copied on the way: the stream writes into the filter's buffer and zlib writes
// straight into the next sink's window; decompressed bytes are read in place from the buffer.
// Every zlib failure is false on the write side and read result 2 on the read side.
class KX_API KxUZFilter : public KxUStreamFilter {
public:
    explicit KxUZFilter(int32_t bufferSize);
    ~KxUZFilter() override;
    KxUZFilter(const KxUZFilter&) = delete;
    KxUZFilter& operator=(const KxUZFilter&) = delete;

    bool BeginWrite(KxUWriteStream* stream) override;
    bool GetWriteBuffer(uint8_t** buffer, int32_t* length) override;  // the whole buffer
    bool Commit(int32_t count) override;
    bool Flush() override;  // completes the zlib stream; the next write starts another
    bool EndWrite() override;
    bool BeginRead(KxUReadStream* stream) override;
    int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) override;
    bool Consume(int32_t count) override;
    bool EndRead() override;
    const char* GetId() override;
    // Inflates the rest of the current zlib stream, so that its end and its Adler-32 or CRC are
    // checked: a reader that stops after its last value never reaches them otherwise.
    int32_t FinishRead() override;

    // Taken by the next zlib stream begun: the deflate strategy (2: Huffman codes only) and a
    // preset dictionary, used by deflate and by inflate when a stream asks for one. The bytes are
    // not copied: they must outlive the streams that use them. Null (or length 0) clears it.
    void SetStrategy(int32_t strategy) { m_strategy = strategy; }
    int32_t GetStrategy() const { return m_strategy; }
    void SetDictionary(const uint8_t* bytes, int32_t length);
    const uint8_t* GetDictionary() const { return m_dictionary; }

private:
    bool Compress(int32_t mode);
    bool SetDeflateDictionary();
    bool TakeBuffer();
    void EndZlib();
    int32_t Decompress();

    // 0 idle; -1 compressing, -2 a zlib stream finished by a flush; 1 decompressing, 2 a zlib
    // stream ended (another may follow), 3 no more compressed input.
    int32_t m_state = 0;
    int32_t m_bufferSize;
    uint8_t* m_buffer = nullptr;
    uint8_t* m_pending = nullptr;  // the decompressed bytes not yet consumed, up to m_decoded
    uint8_t* m_decoded = nullptr;
    uint8_t* m_output = nullptr;  // the next sink's window that zlib writes into, while held
    int32_t m_level = -1;
    int32_t m_memoryLevel = 8;
    int32_t m_strategy = 0;
    const uint8_t* m_dictionary = nullptr;
    int32_t m_dictionaryLength = 0;
    int32_t m_open = 0;          // 1 a deflate state, 2 an inflate state
    int32_t m_openStrategy = 0;  // the deflate state's
    bool m_ended = false;        // the current zlib stream reached its end and passed its check
    bool m_asked = false;        // a read through the filter has begun since BeginRead
    z_stream_s* m_zlib;
};
