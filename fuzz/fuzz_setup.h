#pragma once
#include <cstdint>
#include <cstdlib>

#include "runtime/string.h"
#include "storage/chunk_stream.h"
#include "storage/object_stream.h"

// Brings up the components the readers need once per process, as a host does; libFuzzer never
// ends the process through a normal return, so nothing is taken down again.
inline void KxFuzzSetUp() {
    static const bool done = [] {
        KxUString::Init();
        KxUStream::Init();
        KxUChunkStream::Init();
        return true;
    }();
    (void)done;
}

// The leading bytes of an input that choose how the rest is read.
class KxFuzzInput {
public:
    KxFuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_used < m_size ? m_data[m_used++] : 0; }
    const uint8_t* Rest() const { return m_data + m_used; }
    size_t RestSize() const { return m_size - m_used; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_used = 0;
};
