// The temporary file comes from the exclusive, link-refusing unique-file service; it holds
// decoded and deciphered contents, so nothing but Close may leave it behind.
#include "storage/copy_chunk_file.h"

#include "runtime/memory.h"
#include "runtime/sys_file.h"
#include "storage/file_url.h"
#include "storage/object_stream.h"
#include "storage/progress.h"

namespace {

constexpr uint32_t kCopyBlock = 65536;

// Mode: temporary, unwritten bytes tracked, slot table; shared for reading and writing.
constexpr int32_t kTempMode = KxUFileURL::eTemporary | KxUFileURL::eTrackUnwritten | KxUFileURL::eSlotTable;
constexpr int32_t kTempShare = KxUFileURL::eShareRead | KxUFileURL::eShareWrite;

}  // namespace

KxUCopyReadChunkFile::~KxUCopyReadChunkFile() {
    Close();
}

bool KxUCopyReadChunkFile::Open(KxUReadStream* served, KxUChunkFileSink* chunkSink, uint64_t expectedSize) {
    Close();
    if (!KxUSysFile::CreateUniqueFile(nullptr, u"vq", u"tmp", expectedSize, &m_path)) return false;
    KxUFileURL* source = chunkSink && chunkSink->file ? chunkSink->file->GetURL() : nullptr;
    if (source) {
        m_url = source->manager->Acquire(m_path.GetData(), nullptr, kTempMode, kTempShare);
        if (!m_url) {
            Close();
            return false;
        }
        m_temp = new KxUChunkFileURLHandle(m_url);
    } else {
        m_stdio = KxUSysFile::Open(m_path.GetData(), 3, 3, 1, 0, 8, 0);
        if (!m_stdio) {
            Close();
            return false;
        }
        m_temp = new KxUChunkFileHandle(m_stdio);
    }
    m_chunkSink = chunkSink;
    m_served = served;
    m_previousSink = served->GetSink();
    served->SetSink(&m_sink);
    m_position = 0;
    return true;
}

// Copies go through the URL layer's block cache; a chunk file without a URL entry is read in
// place instead, so there is nothing to copy from. The whole range is asked for first, so the
// downloads run ahead of the copy.
bool KxUCopyReadChunkFile::CopyRange(uint64_t offset, uint64_t length, KxUProgress* callback, double base,
                                     double scale) {
    KxUChunkFile* source = m_chunkSink ? m_chunkSink->file : nullptr;
    KxUFileURL* url = source ? source->GetURL() : nullptr;
    if (!url || !m_temp || offset + length < offset) return false;
    url->manager->RequestRange(url, offset, length);
    if (m_url) m_url->manager->RequestRangeForWrite(m_url, 0, length);
    auto* buffer = static_cast<uint8_t*>(KxUMemory::Alloc(kCopyBlock, kCopyBlock, 0));
    if (!buffer) return false;
    const uint64_t fullBlocks = length / kCopyBlock;
    uint64_t blocksDone = 0;
    bool copied = true;
    for (uint64_t done = 0; done < length && copied;) {
        const uint32_t piece = length - done < kCopyBlock ? uint32_t(length - done) : kCopyBlock;
        copied = source->Seek(offset + done) && source->Read(buffer, piece) == piece && m_temp->Seek(done) &&
                 m_temp->Write(buffer, piece);
        done += piece;
        if (!copied || piece < kCopyBlock) continue;
        ++blocksDone;
        if (callback && !callback->Update(base + scale * double(blocksDone) / double(fullBlocks)))
            copied = false;
    }
    KxUMemory::Free(buffer, kCopyBlock, kCopyBlock);
    m_position = 0;
    return m_temp->Seek(0) && copied;
}

void KxUCopyReadChunkFile::Close() {
    if (m_served) m_served->SetSink(m_previousSink);
    m_served = nullptr;
    m_previousSink = nullptr;
    m_chunkSink = nullptr;
    delete m_temp;
    m_temp = nullptr;
    if (m_stdio) KxUSysFile::Close(m_stdio);
    m_stdio = nullptr;
    // A temporary entry deletes its file as it goes; the delete below covers a failed release.
    if (m_url) m_url->manager->Release(m_url);
    m_url = nullptr;
    if (m_path.GetLength()) KxUSysFile::DeleteFile(m_path.GetData(), true);
    m_path.SetEmpty();
    m_position = 0;
}

bool KxUCopyReadChunkFile::Seek(uint64_t position) {
    if (!m_temp || !m_temp->Seek(position)) return false;
    m_position = position;
    return true;
}

uint32_t KxUCopyReadChunkFile::Read(void* buffer, uint32_t count) {
    if (!m_temp) return 0;
    const uint32_t got = m_temp->Read(buffer, count);
    m_position += got;
    return got;
}
