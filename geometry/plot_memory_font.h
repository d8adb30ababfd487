#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"

class KxPlFontData;
class KxPlGrowBuffer;

// Gives the font in buffer the family name (characters UTF-16 units) in every platform-3 name
// record below id 5, with fresh checksums. Every table, name record and string is checked against
// the bytes held; false when one lies outside them, "head" is missing or wrong, there is no
// "name" table, or the new string's offset or length does not fit 16 bits.
KX_API bool KxPlRenameFontFamily(KxPlGrowBuffer* font, const char16_t* family, int32_t characters);

// An "OpenType" or "ObfuscatedOpenType" embedded font made a private font under a unique family
// name ("VERAZ_" and a process-wide number), its name table rewritten so that the name cannot
// clash with installed fonts. Deleting the record removes the private font.
class KX_API KxPlMemoryFont {
public:
    explicit KxPlMemoryFont(const KxPlFontData* data);
    ~KxPlMemoryFont();
    KxPlMemoryFont(const KxPlMemoryFont&) = delete;
    KxPlMemoryFont& operator=(const KxPlMemoryFont&) = delete;

    // De-obfuscates a copy of the bytes, renames it and adds it as a private font; false when
    // any step fails (nothing added).
    bool Install();
    // Gives font the family name; every table, name record and string is checked against the
    // bytes held, and false leaves a copy the caller drops.
    bool RenameFamily(KxPlGrowBuffer* font) const;

    const KxUString& GetFamilyName() const { return m_family; }
    uint64_t GetHandle() const { return m_handle; }

private:
    const KxPlFontData* m_data;
    KxUString m_family;
    uint64_t m_handle = 0;
};
