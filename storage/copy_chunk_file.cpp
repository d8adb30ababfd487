// The temporary file comes from the exclusive, link-refusing unique-file service; it holds
// decoded and deciphered contents, so nothing but Close may leave it behind.
#include "storage/copy_chunk_file.h"

#include "runtime/sys_file.h"
#include "storage/object_stream.h"

KxUCopyReadChunkFile::~KxUCopyReadChunkFile() {
    Close();
}

bool KxUCopyReadChunkFile::Open(KxUReadStream* served, KxUChunkFileSink* chunkSink, uint64_t expectedSize) {
    Close();
    if (!KxUSysFile::CreateUniqueFile(nullptr, u"vq", u"tmp", expectedSize, &m_path)) return false;
    m_stdio = KxUSysFile::Open(m_path.GetData(), 3, 3, 1, 0, 8, 0);
    if (!m_stdio) {
        Close();
        return false;
    }
    m_temp = new KxUChunkFileHandle(m_stdio);
    m_chunkSink = chunkSink;
    m_served = served;
    m_previousSink = served->GetSink();
    served->SetSink(&m_sink);
    m_position = 0;
    return true;
}

// Copies go through the URL layer's block cache; a chunk file without a URL entry is read in
// place instead, so there is nothing to copy from.
bool KxUCopyReadChunkFile::CopyRange(uint64_t, uint64_t, KxUProgress*, double, double) {
    return false;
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
