#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "storage/stream_sink.h"

// The stream filter that enciphers with Blowfish (16 rounds, electronic codebook; each 8-byte
// block is two little-endian words, the first the left half). Every commit becomes one record: an
// enciphered header block holding the length (1 to 65,536) and the Adler-32 value of the
// plaintext, then the plaintext padded with zeros to whole blocks. A wrong key or damaged data
// reads as result 2. An unkeyed filter refuses to begin.
class KX_API KxUBlowfishFilter : public KxUStreamFilter {
public:
    KxUBlowfishFilter() = default;
    ~KxUBlowfishFilter() override;
    KxUBlowfishFilter(const KxUBlowfishFilter&) = delete;
    KxUBlowfishFilter& operator=(const KxUBlowfishFilter&) = delete;

    // For a filter without a buffer yet; keys of 1 to 56 bytes, longer ones cut at the 56th byte.
    // A length of 0 or less leaves the key as it was.
    void SetKey(int32_t length, const uint8_t* key);
    void Rekey(int32_t length, const uint8_t* key);
    void EncipherBlock(const uint8_t* input, uint8_t* output) const;  // 8 bytes each
    void DecipherBlock(const uint8_t* input, uint8_t* output) const;

    bool BeginWrite(KxUWriteStream* stream) override;
    bool GetWriteBuffer(uint8_t** buffer, int32_t* length) override;
    bool Commit(int32_t count) override;
    bool Flush() override;
    bool EndWrite() override;
    bool BeginRead(KxUReadStream* stream) override;
    int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) override;
    bool Consume(int32_t count) override;
    bool EndRead() override;
    const char* GetId() override { return "liblowfish"; }

private:
    bool TakeBuffer();
    void ReleaseBuffer();
    bool NextWriteWindow(uint8_t** window, int32_t* length);
    bool NextReadWindow(uint8_t** window, int32_t* length);
    void Encipher(uint32_t* left, uint32_t* right) const;
    void Decipher(uint32_t* left, uint32_t* right) const;
    uint32_t Round(uint32_t half) const;

    int32_t m_bufferSize = 65536;
    uint8_t* m_buffer = nullptr;
    uint8_t* m_pending = nullptr;  // the deciphered bytes not yet consumed; null when none
    int32_t m_pendingLength = 0;
    bool m_keyed = false;
    uint32_t m_p[18] = {};
    uint32_t m_s[4][256] = {};
};
