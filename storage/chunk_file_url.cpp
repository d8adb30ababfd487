// The chunk file over a file URL handle: every transfer goes through the handle's block cache.
#include <algorithm>

#include "storage/chunk_file.h"
#include "storage/file_url.h"

bool KxUChunkFileURLHandle::Write(const void* data, uint32_t count) {
    if (!m_handle) return false;
    if (count == 0) return true;
    if (m_handle->manager->Write(m_handle, 0, m_position, data, count) != 0) return false;
    m_position += count;
    return true;
}

uint32_t KxUChunkFileURLHandle::Read(void* buffer, uint32_t count) {
    if (!m_handle || m_position >= m_handle->size) return 0;
    const uint32_t n = uint32_t(std::min<uint64_t>(count, m_handle->size - m_position));
    if (n == 0 || m_handle->manager->Read(m_handle, 0, m_position, buffer, n) != 0) return 0;
    m_position += n;
    return n;
}

int64_t KxUChunkFileURLHandle::GetLength() {
    return m_handle ? int64_t(m_handle->size) : 0;
}
