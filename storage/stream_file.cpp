// Block sinks over C file streams (the handle form borrows an open stream, the named form opens
// and closes its own) and over file URL handles.
#include "storage/stream_file.h"

#include <algorithm>

#include "runtime/sys_file.h"
#include "storage/file_url.h"
#include "storage/object_stream.h"

bool KxUStreamFileHandle::RawWrite(const uint8_t* data, int32_t count) {
    return m_file && std::fwrite(data, 1, size_t(count), m_file) == size_t(count);
}

int32_t KxUStreamFileHandle::RawRead(uint8_t* buffer, int32_t* count) {
    *count = 0;
    if (!m_file) return 2;
    const size_t got = std::fread(buffer, 1, size_t(m_blockSize), m_file);
    // A disk error must not pass for the end of the file: the reader would see a short stream.
    if (std::ferror(m_file)) return 2;
    *count = int32_t(got);
    return 0;
}

bool KxUStreamFileHandle::Flush() {
    int32_t pending = 0;
    uint8_t* bytes = TakeBuffered(&pending);
    if (bytes && (!m_file || std::fwrite(bytes, 1, size_t(pending), m_file) != size_t(pending))) return false;
    return m_file && std::fflush(m_file) == 0;
}

KxUStreamFile::KxUStreamFile(const char16_t* path) : KxUStreamFileHandle(nullptr) {
    m_path.Assign(path);
}

KxUStreamFile::~KxUStreamFile() {
    Close();
}

bool KxUStreamFile::Open(int32_t access, int32_t creation, int32_t text) {
    Close();
    // Shared for reading and writing, readable and writable when created.
    m_file = KxUSysFile::Open(m_path.GetData(), access, creation, text ? 2 : 1, 3, 0, 0x180);
    return m_file != nullptr;
}

bool KxUStreamFile::Close() {
    if (!m_file) return true;
    const bool closed = KxUSysFile::Close(m_file);
    m_file = nullptr;
    return closed;
}

bool KxUStreamFile::BeginWrite(KxUWriteStream* stream) {
    if (!Open(1, 1, stream ? stream->text : 0)) return false;
    return KxUStreamFileHandle::BeginWrite(stream);
}

bool KxUStreamFile::EndWrite() {
    const bool written = KxUStreamFileHandle::EndWrite();
    return Close() && written;
}

bool KxUStreamFile::BeginRead(KxUReadStream* stream) {
    if (!Open(0, 3, stream ? stream->text : 0)) return false;
    return KxUStreamFileHandle::BeginRead(stream);
}

bool KxUStreamFile::EndRead() {
    return Close();
}

int32_t KxUStreamFileURLHandle::RawRead(uint8_t* buffer, int32_t* count) {
    *count = 0;
    if (!m_handle) return 2;
    const uint64_t last = std::min(m_handle->size, m_end);
    const uint64_t left = last > m_position ? last - m_position : 0;
    const uint32_t n = uint32_t(std::min<uint64_t>(uint64_t(m_blockSize), left));
    if (n == 0) return 0;
    const int32_t result = m_handle->manager->Read(m_handle, 0, m_position, buffer, n);
    if (result != 0) return result;
    *count = int32_t(n);
    m_position += n;
    return 0;
}

bool KxUStreamFileURLHandle::RawWrite(const uint8_t* data, int32_t count) {
    if (!m_handle || count < 0) return false;
    if (m_handle->manager->Write(m_handle, 0, m_position, data, uint32_t(count)) != 0) return false;
    m_position += uint64_t(count);
    return true;
}

bool KxUStreamFileURLHandle::Flush() {
    int32_t pending = 0;
    uint8_t* bytes = TakeBuffered(&pending);
    return !bytes || RawWrite(bytes, pending);
}
