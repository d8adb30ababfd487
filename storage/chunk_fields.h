/*
 * Writes and reads a container's fixed-width numbers at the current position of a chunk file. The
 * text flag and version given at construction select the layout, so a reader must be built with
 * the same settings as the writer and take the fields in the same order. The 64-bit calls fall
 * back on the 32-bit ones in old versions, and both readers share Get. An error code is stored
 * only on failure and is not cleared by a later success.
 */
#pragma once
#include <cstdint>

#include "runtime/format.h"
#include "storage/chunk_file.h"

// The container's fixed fields: 32-bit fields as 4 bytes or "%15X\n", 64-bit fields as 8 bytes
// or "%31I64X\n", and in versions 0 and 1 as 32-bit fields. Failures set the stream's error: 2
// for the file or a value too large for its field, 3 for text that is no number.
class KxUChunkFields {
public:
    // The file and the error variable are borrowed and must outlive this object.
    KxUChunkFields(KxUChunkFile* file, int32_t text, int32_t version, int32_t* error)
        : m_file(file), m_text(text != 0), m_wide(version >= 2), m_error(error) {}

    int32_t Size32() const { return m_text ? 16 : 4; }
    int32_t Size64() const { return m_wide ? (m_text ? 32 : 8) : Size32(); }

    bool Put32(uint32_t value) {
        if (!m_text) {
            uint8_t bytes[4];
            for (int32_t i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
            return Write(bytes, 4);
        }
        // Sixteen characters plus the terminator, which is not written: 255 becomes 13 blanks,
        // "FF" and a line feed.
        char line[17];
        KxUSysSnprintf(line, sizeof line, "%15X\n", value);
        return Write(line, 16);
    }

    bool Put64(uint64_t value) {
        if (!m_wide) {
            // Checked before anything is written, so a value such as 0x100000000 leaves the file
            // untouched.
            if (value > 0xFFFFFFFFull) return Fail(2);
            return Put32(uint32_t(value));
        }
        if (!m_text) {
            uint8_t bytes[8];
            for (int32_t i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (8 * i));
            return Write(bytes, 8);
        }
        char line[33];
        KxUSysSnprintf(line, sizeof line, "%31I64X\n", value);
        return Write(line, 32);
    }

    bool Get32(uint32_t* value) {
        uint64_t wide = 0;
        if (!Get(4, 16, &wide)) return false;
        // Only text can get here with too much: its 15 columns hold up to 60 bits, so "100000000"
        // parses but is refused.
        if (wide > 0xFFFFFFFFull) return Fail(3);
        *value = uint32_t(wide);
        return true;
    }

    bool Get64(uint64_t* value) {
        if (!m_wide) {
            uint32_t narrow = 0;
            if (!Get32(&narrow)) return false;
            *value = narrow;
            return true;
        }
        return Get(8, 32, value);
    }

private:
    bool Fail(int32_t code) {
        *m_error = code;
        return false;
    }

    bool Write(const void* data, uint32_t count) { return m_file->Write(data, count) || Fail(2); }

    bool Get(int32_t binarySize, int32_t textSize, uint64_t* value) {
        // Sized for the longest field, the 32-character text form. No terminator is added, so
        // ParseHex works by size alone.
        char bytes[32];
        const int32_t size = m_text ? textSize : binarySize;
        if (m_file->Read(bytes, uint32_t(size)) != uint32_t(size)) return Fail(2);
        if (!m_text) {
            uint64_t result = 0;
            // Starts at the last byte, the most significant, so 78 56 34 12 gives 0x12345678
            // whatever the byte order of the machine.
            for (int32_t i = size - 1; i >= 0; --i) result = result << 8 | uint8_t(bytes[i]);
            *value = result;
            return true;
        }
        return ParseHex(bytes, size, value) || Fail(3);
    }

    // Blanks, at least one hexadecimal digit, then only blanks and line ends.
    static bool ParseHex(const char* text, int32_t size, uint64_t* value) {
        int32_t at = 0;
        while (at < size && text[at] == ' ') ++at;
        uint64_t result = 0;
        int32_t digits = 0;
        for (; at < size; ++at, ++digits) {
            const char c = text[at];
            int32_t digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else {
                break;
            }
            // A set bit among the top four would be lost by the next shift. Leading zeros do not
            // count, so up to 16 significant digits pass.
            if (result >> 60) return false;
            result = result << 4 | uint64_t(digit);
        }
        if (digits == 0) return false;
        // Accepts a field padded at the end or closed by a carriage return, but refuses a second
        // number, as in "1 2".
        for (; at < size; ++at) {
            if (text[at] != ' ' && text[at] != '\n' && text[at] != '\r') return false;
        }
        *value = result;
        return true;
    }

    KxUChunkFile* m_file;
    bool m_text;
    bool m_wide;
    int32_t* m_error;
};
