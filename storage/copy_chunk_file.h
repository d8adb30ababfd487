#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/api.h"
#include "runtime/string.h"
#include "storage/chunk_file.h"
#include "storage/chunk_stream.h"

class KxUProgress;
class KxUReadStream;

// A temporary local file that a read stream is served from instead of its chunk file. Open makes
// a unique "vq…tmp" file in the private temporary folder and puts the copy's own 64 KiB block
// sink in place of the stream's sink; Close (and destruction) gives the sink back and deletes the
// file, whatever state the reads left it in. Behind a file URL the file is a temporary entry of
// the URL layer too, so that its bytes live in the same block cache.
class KX_API KxUCopyReadChunkFile : public KxUChunkFile {
public:
    KxUCopyReadChunkFile() : m_sink(this) {}
    ~KxUCopyReadChunkFile() override;
    KxUCopyReadChunkFile(const KxUCopyReadChunkFile&) = delete;
    KxUCopyReadChunkFile& operator=(const KxUCopyReadChunkFile&) = delete;

    bool Open(KxUReadStream* served, KxUChunkFileSink* chunkSink, uint64_t expectedSize);
    // Copies need a source behind a URL entry, which local chunk files never have: false for them.
    // The bytes land at 0 in the copy; a false progress answer stops the copy.
    bool CopyRange(uint64_t offset, uint64_t length, KxUProgress* callback, double base, double scale);
    void Close();

    int64_t Tell() override { return int64_t(m_position); }
    bool Seek(uint64_t position) override;
    bool Write(const void*, uint32_t) override { return false; }
    uint32_t Read(void* buffer, uint32_t count) override;
    KxUFileURL* GetURL() override { return m_temp ? m_temp->GetURL() : nullptr; }
    int64_t GetLength() override { return 0; }

    KxUChunkFileSink& GetSink() { return m_sink; }  // what the served stream reads through
    const KxUString& GetPath() const { return m_path; }

protected:
    KxUChunkFileSink m_sink;
    KxUReadStream* m_served = nullptr;
    KxUStreamSink* m_previousSink = nullptr;
    KxUChunkFileSink* m_chunkSink = nullptr;
    KxUString m_path;
    FILE* m_stdio = nullptr;
    KxUChunkFile* m_temp = nullptr;
    KxUFileURL* m_url = nullptr;  // acquired when the chunk file is behind a URL
    uint64_t m_position = 0;
};
