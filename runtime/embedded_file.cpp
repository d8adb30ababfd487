// Embedded file records. The stream layout is fixed by the documents that carry it: type and
// extension as wide strings, the size as an unsigned 64-bit value, then the bytes in arrays of
// 8192 (the last shorter, none for an empty file). Both directions keep that layout whole, so a
// local file that fails is reported through the stream's error rather than by a short record.
#include "runtime/embedded_file.h"

#include <cstdio>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "storage/object_stream.h"

namespace {

constexpr int32_t kPiece = 8192;
constexpr int32_t kMaxPrefix = 30;
constexpr int32_t kMaxExtension = 16;
constexpr int32_t kLocalFileError = 23;
const char16_t kDefaultType[] = u"zizur";

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// One part of a file name from document text: no separators or other reserved units, no control
// characters, never "." or "..", at most max units without splitting a pair.
void SafeNamePart(const char16_t* text, int32_t max, KxUString* out) {
    KxUSysFile::MakeValidFileName(text, out);
    char16_t* units = out->GetBuffer();
    for (int32_t i = 0; i < out->GetLength(); ++i)
        if (units[i] < 0x20 || units[i] == 0x7F) units[i] = u'_';
    if (KxUWcsEqual(out->GetData(), u".") || KxUWcsEqual(out->GetData(), u"..")) out->Assign(u"_");
    if (out->GetLength() > max) {
        const int32_t end = IsHighSurrogate(out->GetData()[max - 1]) ? max - 1 : max;
        out->Mid(0, end, out);
    }
}

// Reads up to count bytes, fewer only at the end of the file or on a failure.
size_t ReadPiece(FILE* file, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (file && done < count) {
        const size_t got = KxUSysFile::Read(buffer + done, count - done, 1, count - done, file);
        if (got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace

void* KxUEmbeddedFile::operator new(size_t size) {
    return KxUMemory::Alloc(size, 8, 0);
}

void KxUEmbeddedFile::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 8);
}

KxUEmbeddedFile::KxUEmbeddedFile(const char16_t* path) {
    if (!path || !KxUSysFile::Exists(path)) return;
    KxUWcsAssign(&m_localPath, path);
    m_type = KxUWcsDup(kDefaultType);
    AssignExtensionOf(path);
}

KxUEmbeddedFile::KxUEmbeddedFile(const char16_t* path, const char16_t* type, const char16_t* extension)
    : m_type(KxUWcsDup(type)), m_extension(KxUWcsDup(extension)) {
    if (!path || !KxUSysFile::Exists(path)) return;
    KxUWcsAssign(&m_localPath, path);
    if (!type || !type[0]) KxUWcsAssign(&m_type, kDefaultType);
    if (!extension || !extension[0]) AssignExtensionOf(path);
}

KxUEmbeddedFile::KxUEmbeddedFile(const char16_t* type, const char16_t* extension)
    : m_type(KxUWcsDup(type)), m_extension(KxUWcsDup(extension)) {
    CreateOwnFile();
}

KxUEmbeddedFile::~KxUEmbeddedFile() {
    RemoveOwnFile();
    KxUWcsFree(m_localPath);
    KxUWcsFree(m_extension);
    KxUWcsFree(m_type);
}

void KxUEmbeddedFile::Release() {
    if (--m_refCount == 0) delete this;
}

void KxUEmbeddedFile::AssignExtensionOf(const char16_t* path) {
    KxUString extension;
    KxUSysFile::GetExtension(path, &extension);
    KxUWcsAssign(&m_extension, extension.GetData() ? extension.GetData() : u"");
}

bool KxUEmbeddedFile::CreateOwnFile() {
    KxUString prefix, extension, path;
    SafeNamePart(m_type, kMaxPrefix, &prefix);
    if (prefix.GetLength() == 0) prefix.Assign(kDefaultType);
    SafeNamePart(m_extension, kMaxExtension, &extension);
    KxUWcsFree(m_localPath);
    m_localPath = nullptr;
    m_owned = false;
    if (!KxUSysFile::CreateUniqueFile(nullptr, prefix.GetData(), extension.GetData(), 0, &path)) return false;
    m_localPath = KxUWcsDup(path.GetData());
    m_owned = true;
    return true;
}

void KxUEmbeddedFile::RemoveOwnFile() {
    if (!m_owned) return;
    if (m_localPath && m_localPath[0]) KxUSysFile::DeleteFile(m_localPath, false);
    KxUWcsFree(m_localPath);
    m_localPath = nullptr;
    m_owned = false;
}

void KxUEmbeddedFile::Assign(const KxUEmbeddedFile& other) {
    if (&other == this) return;
    RemoveOwnFile();
    KxUWcsAssign(&m_type, other.m_type);
    KxUWcsAssign(&m_extension, other.m_extension);
    if (!other.m_localPath || !other.m_localPath[0]) {
        KxUWcsFree(m_localPath);
        m_localPath = nullptr;
        m_owned = false;
        return;
    }
    KxUString previous;
    previous.Assign(m_localPath);
    if (CreateOwnFile() && KxUSysFile::CopyFile(other.m_localPath, m_localPath, false)) return;
    // The failed copy leaves the previous path text, which the record does not own.
    RemoveOwnFile();
    KxUWcsAssign(&m_localPath, previous.GetData());
}

void KxUEmbeddedFile::Detach() {
    KxUWcsFree(m_localPath);
    m_localPath = nullptr;
    m_owned = false;
}

void KxUEmbeddedFile::AdoptFile(const char16_t* path) {
    if (path && KxUWcsEqual(path, m_localPath)) {
        m_owned = true;
        return;
    }
    RemoveOwnFile();
    KxUWcsAssign(&m_localPath, path);
    m_owned = path && path[0];
}

void KxUEmbeddedFile::Write(KxUWriteStream* stream) const {
    stream->WriteWideString(m_type);
    stream->WriteWideString(m_extension);
    const bool hasFile = m_localPath && m_localPath[0];
    const uint64_t size = hasFile ? KxUSysFile::GetSize64(m_localPath) : 0;
    stream->WriteUInt64(size);
    if (size == 0) return;
    FILE* file = KxUSysFile::Open(m_localPath, 0, 3, 1, 0, 4, 0);
    uint8_t buffer[kPiece];
    bool lost = false;
    for (uint64_t left = size; left > 0;) {
        const size_t piece = left < uint64_t(kPiece) ? size_t(left) : size_t(kPiece);
        const size_t got = lost ? 0 : ReadPiece(file, buffer, piece);
        if (got < piece) {
            std::memset(buffer + got, 0, piece - got);
            lost = true;
        }
        stream->WriteBytes(buffer, int32_t(piece));
        left -= piece;
    }
    if (!lost && ReadPiece(file, buffer, 1) != 0) lost = true;
    if (file) KxUSysFile::Close(file);
    if (lost) stream->SetError(kLocalFileError);
}

void KxUEmbeddedFile::Read(KxUReadStream* stream) {
    KxUString type, extension;
    stream->ReadWideString(type);
    stream->ReadWideString(extension);
    if (!m_localPath || !m_localPath[0]) {
        KxUWcsAssign(&m_type, type.GetData());
        KxUWcsAssign(&m_extension, extension.GetData());
        CreateOwnFile();
    } else if (!m_owned) {
        CreateOwnFile();
    }
    const uint64_t size = stream->ReadUInt64();
    if (size == 0 || stream->error) return;
    FILE* file = m_owned ? KxUSysFile::Open(m_localPath, 1, 4, 1, 0, 4, 0) : nullptr;
    if (!file) RemoveOwnFile();
    uint8_t buffer[kPiece];
    bool written = true;
    for (uint64_t left = size; left > 0 && stream->error == 0;) {
        const int32_t piece = left < uint64_t(kPiece) ? int32_t(left) : kPiece;
        stream->ReadBytes(buffer, piece);
        if (stream->error) break;
        if (file && written) written = KxUSysFile::Write(buffer, 1, size_t(piece), file) == size_t(piece);
        left -= uint64_t(piece);
    }
    if (!file) return;
    // A local file cut short by a full disk would pass for the document's copy: drop it, as when
    // none could be made.
    if (!KxUSysFile::Close(file) || !written) RemoveOwnFile();
}
