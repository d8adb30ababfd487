// The embedded-font loader: memory fonts for OpenType data, the embedding service for Embedded
// OpenType data, and the rename test over an Embedded OpenType header.
#include "geometry/plot_font_loader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "geometry/embedded_font_record.h"
#include "geometry/plot_embedded_font.h"
#include "geometry/plot_memory_font.h"
#include "runtime/string.h"

namespace {

// Loads the font described by currentData and reports the face name to use for it. LoadFont picks
// the route by format: a memory font is built and installed here, while "T2Embed" data is pulled
// by the embedding service through KxPlFontDataRead, which moves the shared read position. The
// caller sets currentData before loading. What loads is recorded in two lists that UnloadAll
// empties.
KxPlFontLoader* g_font_loader = nullptr;
std::atomic<uint32_t> g_service_name_counter{0};

constexpr int32_t kLongestFace = 31;
constexpr uint32_t kLoadPrivately = 1;

// Only the exact values 1, 2 and 4 are mapped; a combination such as 3 gives 0, like any other
// value.
uint32_t ServicePrivileges(uint32_t privileges) {
    switch (privileges) {
        case 1:
            return 4;
        case 2:
            return 8;
        case 4:
            return 2;
        default:
            return 0;
    }
}

// Without a leading "@".
std::u16string Plain(const std::u16string& name) {
    return !name.empty() && name[0] == u'@' ? name.substr(1) : name;
}

}  // namespace

uint32_t KxPlFontDataRead(void* data, void* destination, uint32_t length) {
    auto* font = static_cast<KxPlFontData*>(data);
    // The sign is tested before the cast, since a negative position would turn into a huge
    // unsigned one. With count 10 and position 8, a request for 4 bytes copies 2 and moves to 10;
    // the next request returns 0.
    if (!font || font->position < 0 || uint64_t(font->position) > font->count) return 0;
    const uint64_t left = font->count - uint64_t(font->position);
    const uint32_t copied = uint32_t(std::min<uint64_t>(length, left));
    if (copied) std::memcpy(destination, font->bytes + font->position, copied);
    font->position += int32_t(copied);
    return copied;
}

KxPlFontLoader* KxPlFontLoader::Get() {
    if (!g_font_loader) g_font_loader = new KxPlFontLoader;
    return g_font_loader;
}

KxPlFontLoader* KxPlFontLoader::Find() {
    return g_font_loader;
}

void KxPlFontLoader::Destroy() {
    // The destructor unloads the fonts; clearing the pointer afterwards lets Get build a fresh
    // loader.
    delete g_font_loader;
    g_font_loader = nullptr;
}

KxPlFontLoader::~KxPlFontLoader() {
    UnloadAll();
}

void KxPlFontLoader::UnloadAll() {
    // The resolved service is kept, so the loader can load again after this without resolving it
    // anew.
    for (void* reference : m_serviceFonts)
        if (service.deleteEmbeddedFont) service.deleteEmbeddedFont(reference);
    m_serviceFonts.clear();
    for (KxPlMemoryFont* font : m_memoryFonts) delete font;
    m_memoryFonts.clear();
    m_loaded = 0;
}

bool KxPlFontLoader::LoadFont(uint32_t privileges, const KxUString& faceName, const KxUString& secondFaceName,
                              KxUString* loaded) {
    KxPlFontData* data = currentData;
    // A negative position becomes a very large unsigned number here and is refused along with one
    // at or past the end.
    if (!data || !data->bytes || uint64_t(data->position) >= data->count) return false;
    const char* format = data->format.GetData();
    if (KxUStrEqual(format, "OpenType") || KxUStrEqual(format, "ObfuscatedOpenType"))
        return LoadMemoryFont(faceName, loaded);
    if (KxUStrEqual(format, "T2Embed")) return LoadServiceFont(privileges, faceName, secondFaceName, loaded);
    return false;
}

bool KxPlFontLoader::LoadMemoryFont(const KxUString& faceName, KxUString* loaded) {
    auto* font = new KxPlMemoryFont(currentData);
    if (!font->Install()) {
        delete font;
        return false;
    }
    ++m_loaded;
    // The loader owns the font from here until UnloadAll deletes it; one that failed to install
    // was deleted above and never listed.
    m_memoryFonts.push_back(font);
    const char16_t* face = faceName.GetData();
    // The name reported is the installed font's own family, with only the "@" taken from the
    // request: asking for "@Foo" when the family is "Bar" gives "@Bar".
    loaded->Assign(face && face[0] == u'@' ? u"@" : u"");
    loaded->Append(font->GetFamilyName().GetData());
    return true;
}

bool KxPlFontLoader::LoadServiceFont(uint32_t privileges, const KxUString& faceName,
                                     const KxUString& secondFaceName, KxUString* loaded) {
    if (!serviceResolved) {
        service = KxPlGetEmbeddingService();
        serviceResolved = true;
    }
    if (!service.IsComplete()) return false;
    KxPlFontData* data = currentData;
    const uint32_t servicePrivileges = ServicePrivileges(privileges);
    uint32_t status = 0;
    const bool renamable = CanRenameFamily();
    int32_t code = -1;
    if (renamable) {
        code =
            service.getEmbeddedFontInfo(kLoadPrivately, &status, servicePrivileges, KxPlFontDataRead, data);
        // The font is already available, so the requested name is reported and nothing is recorded
        // for unloading.
        if (code == kKxPlEmbedFontExists || code == kKxPlEmbedFontNameInstalled) {
            loaded->Assign(faceName.GetData());
            return true;
        }
        // The information call reads through the same callback and moves the position, so the load
        // must start again from byte 0.
        data->position = 0;
    }
    char16_t unique[9];
    char unique8[9];
    {
        KxUString8 text;
        // A 32-bit counter needs at most 8 hexadecimal digits, which with the terminator fills the
        // 9-element arrays. The first name is "1" and the 26th "1a".
        text.Format("%x", unsigned(++g_service_name_counter));
        const int32_t length = std::min(text.GetLength(), 8);
        for (int32_t i = 0; i < length; ++i) {
            unique8[i] = text.GetData()[i];
            unique[i] = char16_t(unique8[i]);
        }
        unique[length] = 0;
        unique8[length] = 0;
    }
    void* reference = nullptr;
    if (renamable)
        code = service.loadEmbeddedFont(&reference, kLoadPrivately, &status, servicePrivileges,
                                        KxPlFontDataRead, data, unique, unique8);
    // For a font that cannot be renamed, code is still -1 here, so control falls through to the
    // load without new names.
    if (code == 0) {
        m_serviceFonts.push_back(reference);
        ++m_loaded;
        loaded->Assign(unique);
        return true;
    }
    // A renamable font whose load failed is not tried again under its own names.
    if (renamable) return false;
    data->position = 0;
    code = service.loadEmbeddedFont(&reference, kLoadPrivately, &status, servicePrivileges, KxPlFontDataRead,
                                    data, nullptr, nullptr);
    if (code != 0) return false;
    m_serviceFonts.push_back(reference);
    ++m_loaded;
    // A face of 31 characters is kept whole. One of 32 gives way to the second name, which is
    // itself cut to its first 31 characters if longer.
    const KxUString& face = faceName.GetLength() > kLongestFace ? secondFaceName : faceName;
    loaded->AssignN(face.GetData() ? face.GetData() : u"", std::min(face.GetLength(), kLongestFace));
    return true;
}

bool KxPlFontLoader::CanRenameFamily() {
    KxPlFontData* data = currentData;
    if (!data || !data->bytes || data->count == 0) return false;
    // canRename holds 0 while undecided, 1 for yes and 2 for no, so the record is parsed only
    // while it is 0.
    if (data->canRename != 0) return data->canRename == 1;
    KxPlEotRecord record;
    if (!record.ReadNames(data->bytes, size_t(data->count))) {
        data->canRename = 2;
        return false;
    }
    for (char16_t c : record.names[0])
        if (c > 127) return true;
    const std::u16string family = Plain(record.names[0]);
    const std::u16string full = Plain(record.names[3]);
    // With family "@Foo" and style "Bold", the full names "Foo" and "Foo Bold" pass, while "Foo
    // Bold Wide" does not.
    const bool yes = full == family || full == family + u" " + record.names[1];
    data->canRename = yes ? 1 : 2;
    return yes;
}
