#pragma once
#include <cstdint>
#include <vector>

#include "geometry/embedded_font_service.h"
#include "runtime/api.h"

class KxPlFontData;
class KxPlMemoryFont;
class KxUString;

// The process-wide loader of embedded fonts: memory fonts it made and fonts the embedding
// service loaded, kept until UnloadAll (the embedded-font component's last Term).
class KX_API KxPlFontLoader {
public:
    static KxPlFontLoader* Get();   // created on first use
    static KxPlFontLoader* Find();  // null until then
    static void Destroy();          // unloads everything and deletes the loader

    ~KxPlFontLoader();

    // Loads currentData under the names; false leaves loaded as it was. "T2Embed" fonts go to the
    // service, resolved on the first such load.
    bool LoadFont(uint32_t privileges, const KxUString& faceName, const KxUString& secondFaceName,
                  KxUString* loaded);
    // Whether the Embedded OpenType record of currentData may take a new family name: its full
    // name is its family name, alone or with the style name. Cached unless the family is not ASCII.
    bool CanRenameFamily();
    void UnloadAll();
    int32_t GetLoadedCount() const { return m_loaded; }

    KxPlFontData* currentData = nullptr;
    KxPlEmbeddingService service;
    bool serviceResolved = false;

private:
    KxPlFontLoader() = default;
    bool LoadMemoryFont(const KxUString& faceName, KxUString* loaded);
    bool LoadServiceFont(uint32_t privileges, const KxUString& faceName, const KxUString& secondFaceName,
                         KxUString* loaded);

    std::vector<void*> m_serviceFonts;
    std::vector<KxPlMemoryFont*> m_memoryFonts;
    int32_t m_loaded = 0;
};

// The service's read callback over a KxPlFontData from its read position.
KX_API uint32_t KxPlFontDataRead(void* data, void* destination, uint32_t length);
