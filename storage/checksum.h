#pragma once
#include "runtime/api.h"
#include "storage/stream_sink.h"

// Incremental Adler-32: bytes, integers and strings in any number of pieces give the value of
// Adler-32 over all their bytes in order. Both sums are reduced once per 5,552 bytes (the most
// that cannot overflow b), and GetValue leaves the state reduced so that adding can go on.
class KX_API KxUChecksum {
public:
    KxUChecksum() { Reset(); }

    static void Init();
    static void Term();
    static int32_t IsInitialised();

    void Reset();
    void Update(const void* data, size_t length);
    void UpdateInt32s(const void* values, size_t count);  // 4 bytes each, as they lie in memory
    void UpdateInt64s(const void* values, size_t count);  // 8 bytes each
    void UpdateString8(const char* text);                 // null adds one zero byte
    void UpdateWideString(const char16_t* text);          // UTF-16LE units; null adds one zero byte
    uint32_t GetValue();

private:
    void Reduce();

    uint32_t m_a;
    uint32_t m_b;
    int64_t m_bytesLeft;
};

// A write-only sink that learns the Adler-32 value of everything written to it, block by block,
// without keeping the data. The value is stored by each successful EndWrite.
class KX_API KxUChecksumSink : public KxUStreamBlockSink {
public:
    KxUChecksumSink() : KxUStreamBlockSink(4096, 0) {}

    bool BeginWrite(KxUWriteStream* stream) override;
    bool Flush() override;
    bool EndWrite() override;
    bool BeginRead(KxUReadStream* stream) override;  // refused: there is nothing to read
    bool EndRead() override;
    bool RawWrite(const uint8_t* data, int32_t count) override;
    int32_t RawRead(uint8_t* buffer, int32_t* count) override;

    uint32_t GetValue() const { return m_value; }

private:
    KxUChecksum m_checksum;
    uint32_t m_value = 0;
};
