#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/plot_node.h"
#include "runtime/string.h"

// The bytes of an embedded font as the loader reads them: owned bytes, the read position, the
// cached rename answer (0 unknown, 1 yes, 2 no), the format and the part name.
class KX_API KxPlFontData {
public:
    KxPlFontData() = default;
    ~KxPlFontData() { FreeBytes(); }
    KxPlFontData(const KxPlFontData&) = delete;
    KxPlFontData& operator=(const KxPlFontData&) = delete;

    void SetBytes(const uint8_t* bytes, uint64_t count);  // copied
    void FreeBytes();
    bool Equals(const KxPlFontData& other) const;  // same count and content

    uint8_t* bytes = nullptr;
    uint64_t count = 0;
    int32_t position = 0;
    int32_t canRename = 0;
    KxUString8 format;
    KxUString partName;
};

// Component "KxPlEmbeddedFont": its type; the last Term unloads every loaded font. A font file a
// sheet carries, with its format ("OpenType", "ObfuscatedOpenType", "T2Embed") and the names it is
// asked for under. Loading makes it available to the text device for the process's life under a
// unique name; a failed load leaves the loaded face empty and is not retried.
class KX_API KxPlEmbeddedFont : public KxOglNode {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    // Everything stored but the loaded face name.
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlEmbeddedFont); }
    // Bytes, format, part name, the value, face names, privileges, the word. Streams before 219
    // carry a content type in place of the part name; "application/vnd.ms-opentype" there leaves
    // the font without a format. Byte counts beyond the stream's data give 16 and no bytes.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    // Loads while the loaded face name is empty, then answers it (empty when loading failed).
    const char16_t* GetFaceName();
    void Load();

    KxPlFontData data;
    KxUString8 format;
    KxUString partName;
    uint32_t value = 0;
    KxUString faceName;
    KxUString secondFaceName;
    uint32_t privileges = 4;
    uint32_t secondWord = 1;
    KxUString loadedFaceName;

    static int32_t s_type;
};
