// The stdio chunk file: 64-bit positions through fseeko and ftello, the length from fstat, or for
// a stream without a descriptor (fmemopen, open_memstream) from its end.
#include <sys/stat.h>

#include <limits>

#include "storage/chunk_file.h"

int64_t KxUChunkFileHandle::Tell() {
    if (!m_file) return -1;
    return int64_t(ftello(m_file));
}

bool KxUChunkFileHandle::Seek(uint64_t position) {
    if (!m_file || position > uint64_t(std::numeric_limits<off_t>::max())) return false;
    return fseeko(m_file, off_t(position), SEEK_SET) == 0;
}

bool KxUChunkFileHandle::Write(const void* data, uint32_t count) {
    if (!m_file) return false;
    if (count == 0) return true;
    return fwrite(data, 1, count, m_file) == count;
}

uint32_t KxUChunkFileHandle::Read(void* buffer, uint32_t count) {
    if (!m_file || count == 0) return 0;
    return uint32_t(fread(buffer, 1, count, m_file));
}

int64_t KxUChunkFileHandle::GetLength() {
    if (!m_file) return 0;
    // Bytes still in the stdio buffer of a writer belong to the file as well.
    fflush(m_file);
    const int descriptor = fileno(m_file);
    if (descriptor >= 0) {
        struct stat status;
        if (fstat(descriptor, &status) != 0) return 0;
        return int64_t(status.st_size);
    }
    const off_t here = ftello(m_file);
    if (here < 0 || fseeko(m_file, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(m_file);
    if (fseeko(m_file, here, SEEK_SET) != 0) return 0;
    return end < 0 ? 0 : int64_t(end);
}
