// The chunk file over a file URL entry: positional transfers through the entry's manager.
#include "storage/chunk_file.h"
#include "storage/file_url.h"

bool KxUChunkFileURLHandle::Write(const void* data, uint32_t count) {
    if (!m_url || !m_url->manager) return false;
    if (count == 0) return true;
    if (m_url->manager->Write(m_url, 0, m_position, data, count) != KxUFileURLImpl::eDone) return false;
    m_position += count;
    return true;
}

uint32_t KxUChunkFileURLHandle::Read(void* buffer, uint32_t count) {
    if (!m_url || !m_url->manager || m_position >= m_url->size) return 0;
    const uint64_t left = m_url->size - m_position;
    const uint32_t n = left < count ? uint32_t(left) : count;
    if (n == 0 || m_url->manager->Read(m_url, 0, m_position, buffer, n) != KxUFileURLImpl::eDone) return 0;
    m_position += n;
    return n;
}

int64_t KxUChunkFileURLHandle::GetLength() {
    return m_url ? int64_t(m_url->size) : 0;
}
