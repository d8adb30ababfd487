#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/api.h"

class KxUFileURL;

// The random-access file under a chunk container: positions are absolute 64-bit byte offsets.
class KX_API KxUChunkFile {
public:
    virtual ~KxUChunkFile() = default;
    virtual int64_t Tell() = 0;
    virtual bool Seek(uint64_t position) = 0;
    virtual bool Write(const void* data, uint32_t count) = 0;  // true when all bytes were written
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;   // the count read; short at the end
    virtual KxUFileURL* GetURL() = 0;                          // the URL entry behind it, or null
    virtual int64_t GetLength() = 0;
};

// A chunk file over a C stdio file that its owner opened and closes. It has no URL entry; the
// length is the descriptor's, 0 without a file.
class KX_API KxUChunkFileHandle : public KxUChunkFile {
public:
    explicit KxUChunkFileHandle(FILE* file) : m_file(file) {}

    int64_t Tell() override;
    bool Seek(uint64_t position) override;
    bool Write(const void* data, uint32_t count) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    KxUFileURL* GetURL() override { return nullptr; }
    int64_t GetLength() override;

private:
    FILE* m_file;
};

// A chunk file over a file URL handle that its owner acquired and releases: a 64-bit position
// of its own (seeking always succeeds), transfers through the handle's blocks, waiting for them.
// Reads stop at the handle's size; a failed transfer reads 0 bytes or answers false.
class KX_API KxUChunkFileURLHandle : public KxUChunkFile {
public:
    explicit KxUChunkFileURLHandle(KxUFileURL* handle) : m_handle(handle) {}

    int64_t Tell() override { return int64_t(m_position); }
    bool Seek(uint64_t position) override {
        m_position = position;
        return true;
    }
    bool Write(const void* data, uint32_t count) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    KxUFileURL* GetURL() override { return m_handle; }
    int64_t GetLength() override;
    // Null leaves the chunk file without a file: reads give 0 bytes, writes fail.
    void SetURL(KxUFileURL* handle) { m_handle = handle; }

private:
    KxUFileURL* m_handle;
    uint64_t m_position = 0;
};
