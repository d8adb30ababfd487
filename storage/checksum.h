#pragma once
#include "runtime/api.h"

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
