// The trailer is read field by field from T on; each field's end is checked against the end of the
// fields' area (S - 8) before the field is read, so that a damaged length ends the read before any
// buffer is sized by it.
#include "app/published_trailer.h"

#include <climits>
#include <vector>

#include "runtime/string.h"
#include "runtime/sys_file.h"

namespace {

constexpr uint64_t kTrailerOffsetBytes = 8;
constexpr uint32_t kTrailerVersion = 1;

// Reads the fields in order between a start and an end offset of the file.
class TrailerFieldReader {
public:
    TrailerFieldReader(FILE* file, uint64_t at, uint64_t end) : m_file(file), m_at(at), m_end(end) {}

    bool Seek() { return m_at < m_end && KxUSysFile::Seek(m_file, int64_t(m_at), true); }
    uint64_t Left() const { return m_end - m_at; }

    bool Bytes(void* buffer, uint64_t length) {
        if (length > Left()) return false;
        if (length == 0) return true;
        if (KxUSysFile::Read(buffer, size_t(length), 1, size_t(length), m_file) != size_t(length))
            return false;
        m_at += length;
        return true;
    }
    bool Skip(uint64_t length) {
        if (length > Left()) return false;
        m_at += length;
        return KxUSysFile::Seek(m_file, int64_t(m_at), true);
    }
    template <typename T>
    bool Integer(T* value) {
        uint8_t bytes[sizeof(T)];
        if (!Bytes(bytes, sizeof bytes)) return false;
        T v = 0;
        for (size_t i = sizeof bytes; i-- > 0;) v = T(v << 8) | T(bytes[i]);
        *value = v;
        return true;
    }

private:
    FILE* m_file;
    uint64_t m_at;
    uint64_t m_end;
};

}  // namespace

bool QuarloReadPublishedTrailer(FILE* file, uint64_t size, QuarloPublishedTrailer* out) {
    // Offsets are handed to the stream as signed 64-bit values.
    if (!file || !out || size < kTrailerOffsetBytes || size > uint64_t(INT64_MAX)) return false;
    const uint64_t fieldsEnd = size - kTrailerOffsetBytes;
    uint64_t trailerAt = 0;
    TrailerFieldReader last(file, fieldsEnd, size);
    if (!last.Seek() || !last.Integer(&trailerAt)) return false;
    if (trailerAt == 0 || trailerAt >= fieldsEnd) return false;

    TrailerFieldReader fields(file, trailerAt, fieldsEnd);
    uint32_t version = 0, passwordLength = 0, reserved = 0, titleLength = 0;
    uint64_t documentAt = 0;
    if (!fields.Seek() || !fields.Integer(&version) || version != kTrailerVersion) return false;
    if (!fields.Integer(&documentAt) || documentAt == 0 || documentAt >= trailerAt) return false;
    // The engine's texts count their units in 32 bits.
    if (!fields.Integer(&passwordLength) || passwordLength > fields.Left() || passwordLength > INT32_MAX)
        return false;
    std::vector<char> password;
    password.resize(passwordLength);
    if (!fields.Bytes(password.data(), passwordLength)) return false;
    if (!fields.Integer(&reserved)) return false;
    if (reserved == 1 && !fields.Skip(8)) return false;
    if (!fields.Integer(&titleLength) || uint64_t(titleLength) * 2 > fields.Left()) return false;
    std::vector<uint8_t> title(size_t(titleLength) * 2);
    if (!fields.Bytes(title.data(), title.size())) return false;

    QuarloPublishedTrailer read;
    read.documentOffset = documentAt;
    read.trailerOffset = trailerAt;
    read.passwordRequired = passwordLength > 0;
    if (passwordLength > 0) {
        KxUString text;
        KxUString::FromUtf8(password.data(), int32_t(passwordLength), &text);
        if (text.GetData()) read.password.assign(text.GetData(), size_t(text.GetLength()));
    }
    read.title.resize(titleLength);
    for (size_t i = 0; i < read.title.size(); ++i)
        read.title[i] = char16_t(title[2 * i] | (title[2 * i + 1] << 8));
    *out = std::move(read);
    return true;
}

void QuarloForgetText(std::u16string* text) {
    // Through a volatile pointer, so that the stores are not dropped as dead.
    volatile char16_t* units = text->data();
    for (size_t i = 0; i < text->size(); ++i) units[i] = 0;
    text->clear();
}
