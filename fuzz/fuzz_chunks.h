#pragma once
#include <cstdio>

#include "storage/chunk_file.h"

// A chunk file over the input's bytes, read in place through the C library's memory streams.
class KxFuzzMemoryFile {
public:
    KxFuzzMemoryFile(const uint8_t* data, size_t size)
        : m_stream(size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr), m_file(m_stream) {}
    ~KxFuzzMemoryFile() {
        if (m_stream) fclose(m_stream);
    }
    KxFuzzMemoryFile(const KxFuzzMemoryFile&) = delete;
    KxFuzzMemoryFile& operator=(const KxFuzzMemoryFile&) = delete;

    bool IsOpen() const { return m_stream != nullptr; }
    KxUChunkFile* Get() { return &m_file; }

private:
    FILE* m_stream;
    KxUChunkFileHandle m_file;
};
