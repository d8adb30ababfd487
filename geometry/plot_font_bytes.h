#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/api.h"

// Byte work on font files: a growable copy, the XML Paper obfuscation and big-endian fields.

// A growable byte buffer, its first capacity given.
class KX_API KxPlGrowBuffer {
public:
    explicit KxPlGrowBuffer(size_t capacity) { m_bytes.reserve(capacity); }
    void Append(const uint8_t* bytes, size_t count) { m_bytes.insert(m_bytes.end(), bytes, bytes + count); }
    void PadTo4() { m_bytes.resize((m_bytes.size() + 3) & ~size_t(3), 0); }
    uint8_t* GetData() { return m_bytes.data(); }
    const uint8_t* GetData() const { return m_bytes.data(); }
    size_t GetSize() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

// The 16-byte key of an obfuscated font from the hexadecimal digits of its part name, filled from
// byte 15 backwards, two digits a byte; false when fewer than 32 digits are found.
KX_API bool KxPlParseObfuscationKey(uint8_t key[16], const char16_t* partName);
// Appends source to destination, the first 32 bytes combined with the key (twice over); the
// same call undoes itself.
KX_API void KxPlCopyDeobfuscated(const uint8_t* source, size_t count, KxPlGrowBuffer* destination,
                                 const uint8_t key[16]);

// Converts the fields of a layout ("L" 8 bytes, "l" 4, "s" 2, any other letter 1) in place between
// big-endian and host order; the bytes the layout covers.
KX_API size_t KxPlSwapFields(uint8_t* bytes, const char* layout);
KX_API size_t KxPlLayoutSize(const char* layout);

// The layouts of the font structures renaming touches.
inline constexpr const char* kKxPlOffsetTableLayout = "ssssss";
inline constexpr const char* kKxPlTableRecordLayout = "cccclll";
inline constexpr const char* kKxPlHeadLayout = "llllssLLsssssssss";
inline constexpr const char* kKxPlNameHeaderLayout = "sss";
inline constexpr const char* kKxPlNameRecordLayout = "ssssss";
