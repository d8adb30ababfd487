#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "geometry/plot_embedded_font.h"
#include "geometry/plot_font_bytes.h"

// Font bytes for the embedded-font tests and fuzz seeds: DejaVu Serif from the system's fonts,
// its obfuscated copy, Embedded OpenType records made from it, and small crafted fonts.
namespace plot_font_test {

inline constexpr const char* kSerifPath = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
inline constexpr const char16_t* kGuidPart = u"/Fonts/{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.odttf";

inline std::vector<uint8_t> ReadFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path, "rb")) {
        uint8_t block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(file);
    }
    return bytes;
}

inline std::vector<uint8_t> Serif() {
    return ReadFile(kSerifPath);
}

inline std::vector<uint8_t> Obfuscated(const std::vector<uint8_t>& font, const char16_t* part) {
    uint8_t key[16] = {};
    KxPlParseObfuscationKey(key, part);
    KxPlGrowBuffer out(font.size());
    KxPlCopyDeobfuscated(font.data(), font.size(), &out, key);
    return {out.GetData(), out.GetData() + out.GetSize()};
}

inline void PutLittle(std::vector<uint8_t>* out, uint32_t value, int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

inline void PutName(std::vector<uint8_t>* out, const std::u16string& name) {
    PutLittle(out, uint32_t(name.size() * 2), 2);
    for (char16_t c : name) PutLittle(out, c, 2);
}

// An Embedded OpenType record of font under the four names.
struct Eot {
    std::u16string family = u"DejaVu Serif";
    std::u16string style = u"Book";
    std::u16string version = u"Version 2.37";
    std::u16string full = u"DejaVu Serif";
    uint32_t version32 = 0x00020001;
    uint32_t flags = 0;
    uint16_t magic = 0x504C;
};

inline std::vector<uint8_t> MakeEot(const std::vector<uint8_t>& font, const Eot& e) {
    std::vector<uint8_t> out;
    PutLittle(&out, 0, 4);  // the record's size, set below
    PutLittle(&out, uint32_t(font.size()), 4);
    PutLittle(&out, e.version32, 4);
    PutLittle(&out, e.flags, 4);
    out.resize(34, 0);
    PutLittle(&out, e.magic, 2);
    out.resize(82, 0);
    PutName(&out, e.family);
    PutLittle(&out, 0, 2);
    PutName(&out, e.style);
    PutLittle(&out, 0, 2);
    PutName(&out, e.version);
    PutLittle(&out, 0, 2);
    PutName(&out, e.full);
    PutLittle(&out, 0, 2);  // no root string
    for (uint8_t byte : font) out.push_back(e.flags & 0x10000000 ? uint8_t(byte ^ 0x50) : byte);
    const uint32_t size = uint32_t(out.size());
    for (int32_t i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(size >> (8 * i));
    return out;
}

inline void PutBig(std::vector<uint8_t>* out, size_t at, uint32_t value, int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i) (*out)[at + size_t(i)] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

// A font of a "head" and a "name" table: one platform-3 family record over a string of units
// characters and padding bytes after it (a large padding makes a large string storage).
struct Crafted {
    int32_t tables = 2;  // the count the offset table claims
    uint32_t magic = 0x5F0F3CF5u;
    size_t padding = 0;
    uint16_t nameOffset = 0;  // the record's string offset
    bool withName = true;
};

inline std::vector<uint8_t> MakeCrafted(const Crafted& c) {
    const size_t headAt = 12 + 2 * 16;
    const size_t nameAt = headAt + 56;
    const size_t storage = 6 + 12;
    const size_t nameLength = storage + 8 + c.padding;
    std::vector<uint8_t> out(nameAt + nameLength, 0);
    PutBig(&out, 0, 0x00010000, 4);
    PutBig(&out, 4, uint32_t(c.tables), 2);
    PutBig(&out, 12, 0x68656164, 4);  // "head"
    PutBig(&out, 12 + 8, uint32_t(headAt), 4);
    PutBig(&out, 12 + 12, 54, 4);
    PutBig(&out, 28, c.withName ? 0x6E616D65 : 0x706F7374, 4);  // "name", or "post"
    PutBig(&out, 28 + 8, uint32_t(nameAt), 4);
    PutBig(&out, 28 + 12, uint32_t(nameLength), 4);
    PutBig(&out, headAt + 12, c.magic, 4);
    PutBig(&out, nameAt + 2, 1, 2);
    PutBig(&out, nameAt + 4, uint32_t(storage), 2);
    const size_t record = nameAt + 6;
    PutBig(&out, record, 3, 2);
    PutBig(&out, record + 2, 1, 2);
    PutBig(&out, record + 4, 0x409, 2);
    PutBig(&out, record + 6, 1, 2);
    PutBig(&out, record + 8, 8, 2);
    PutBig(&out, record + 10, c.nameOffset, 2);
    const char16_t name[] = u"Test";
    for (size_t i = 0; i < 4; ++i) PutBig(&out, nameAt + storage + 2 * i, name[i], 2);
    return out;
}

}  // namespace plot_font_test
