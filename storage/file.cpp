// The stdio stream holder and the text writer for hosts.
#include "storage/file.h"

#include <cerrno>

#include "runtime/string.h"
#include "runtime/sys_file.h"

namespace {

// Owner read and write for a file the holder creates.
constexpr int32_t kNewFilePermission = 0x180;

}  // namespace

KxUFile::KxUFile(const char16_t* path, int32_t access, int32_t creation, int32_t translation, int32_t sharing,
                 int32_t flags) {
    Reopen(path, access, creation, translation, sharing, flags);
}

KxUFile::~KxUFile() {
    Close();
}

// The old stream is closed before the new one is tried, so a failed open leaves the holder empty
// rather than on its former file. A null path only closes, and answers false.
bool KxUFile::Reopen(const char16_t* path, int32_t access, int32_t creation, int32_t translation,
                     int32_t sharing, int32_t flags) {
    Close();
    if (path)
        m_stream = KxUSysFile::Open(path, access, creation, translation, sharing, flags, kNewFilePermission);
    return m_stream != nullptr;
}

void KxUFile::Close() {
    // Through the file layer, so that a delete-on-close file goes with its stream.
    if (m_stream) KxUSysFile::Close(m_stream);
    m_stream = nullptr;
}

FILE* KxUFile::Detach() {
    FILE* stream = m_stream;
    m_stream = nullptr;
    return stream;
}

// Clamps count to the whole elements that fit: with a 10-byte buffer and 4-byte elements, a count
// of 5 becomes 2. The zero test comes first because elementSize is the divisor.
size_t KxUFile::Read(void* buffer, size_t bufferSize, size_t elementSize, size_t count) {
    if (!m_stream || elementSize == 0) return 0;
    const size_t fit = bufferSize / elementSize;
    return KxUSysFile::Read(buffer, bufferSize, elementSize, count < fit ? count : fit, m_stream);
}

size_t KxUFile::Write(const void* data, size_t elementSize, size_t count) {
    return m_stream ? KxUSysFile::Write(data, elementSize, count, m_stream) : 0;
}

void KxUFile::Seek(uint64_t offset) {
    // A larger offset would turn negative in the signed conversion, so it is ignored and the
    // position stays.
    if (m_stream && offset <= uint64_t(INT64_MAX)) KxUSysFile::Seek(m_stream, int64_t(offset), true);
}

void KxUFile::Skip(int32_t offset) {
    if (m_stream) KxUSysFile::Seek(m_stream, offset, false);
}

int64_t KxUFile::Tell() const {
    return m_stream ? KxUSysFile::Tell(m_stream) : 0;
}

bool KxUFile::IsEof() const {
    return !m_stream || feof(m_stream) != 0;
}

uint32_t KxUFile::GetError() const {
    // errno is read now, not when the stream failed, so ask before another library call can change
    // it.
    return m_stream && ferror(m_stream) ? uint32_t(errno) : 0;
}

bool KxUFileTextWriter::Write(const char* text) {
    return m_stream && text && fputs(text, m_stream) != EOF;
}

bool KxUFileTextWriter::Write(const KxUString8& text) {
    return Write(text.GetData());
}

bool KxUFileTextWriter::WriteLine(const char* text) {
    const bool written = Write(text);
    // The line end is tried even when the text failed, but a null text gets none.
    if (m_stream && text) fputs("\n", m_stream);
    return written;
}

bool KxUFileTextWriter::WriteLine(const KxUString8& text) {
    return WriteLine(text.GetData());
}
