// The font-embedding service on the private font table: an Embedded OpenType record is read
// whole through the caller's callback, its font data taken from the record's end (XOR-ed back
// when flagged), renamed when a family is given, and added as a private font.
#include "geometry/embedded_font_service.h"

#include <algorithm>
#include <string>
#include <vector>

#include "geometry/embedded_font_record.h"
#include "geometry/plot_font_bytes.h"
#include "geometry/plot_memory_font.h"
#include "geometry/private_fonts.h"
#include "graphics/text/text_device_context.h"

namespace {

constexpr uint32_t kReadPiece = 65536;
constexpr uint8_t kXorKey = 0x50;

// A font the service loaded: its private font and the family the record named.
struct ServiceFont {
    uint64_t handle;
    std::u16string family;
};

std::vector<ServiceFont*>& ServiceFonts() {
    static std::vector<ServiceFont*> fonts;
    return fonts;
}

// The record from the callback: the size its first word gives, read piece by piece so that a
// size beyond the data allocates no more than the data.
bool ReadRecord(KxPlFontReadProc read, void* source, std::vector<uint8_t>* bytes, KxPlEotRecord* record) {
    uint8_t size[4];
    if (!read || read(source, size, 4) != 4) return false;
    const uint32_t total =
        uint32_t(size[0]) | uint32_t(size[1]) << 8 | uint32_t(size[2]) << 16 | uint32_t(size[3]) << 24;
    if (total < KxPlEotRecord::kNamesAt) return false;
    bytes->assign(size, size + 4);
    while (bytes->size() < total) {
        const uint32_t want = std::min<uint32_t>(kReadPiece, total - uint32_t(bytes->size()));
        const size_t at = bytes->size();
        bytes->resize(at + want);
        const uint32_t got = read(source, bytes->data() + at, want);
        bytes->resize(at + got);
        if (got == 0) return false;
    }
    return record->Read(bytes->data(), bytes->size()) && !(record->flags & KxPlEotRecord::kFlagCompressed);
}

bool FamilyLoaded(const std::u16string& family) {
    for (const ServiceFont* font : ServiceFonts())
        if (font->family == family) return true;
    return false;
}

bool FamilyInstalled(const std::u16string& family) {
    quenlith::windows::TextDeviceContext* device = quenlith::windows::TextDeviceContext::Create();
    if (!device) return false;
    const bool found = device->FontExists(family.c_str());
    device->Release();
    return found;
}

int32_t GetEmbeddedFontInfo(uint32_t, uint32_t* status, uint32_t, KxPlFontReadProc read, void* source) {
    std::vector<uint8_t> bytes;
    KxPlEotRecord record;
    if (status) *status = 0;
    if (!ReadRecord(read, source, &bytes, &record)) return kKxPlEmbedBadRecord;
    if (FamilyLoaded(record.names[0])) return kKxPlEmbedFontExists;
    if (FamilyInstalled(record.names[0])) return kKxPlEmbedFontNameInstalled;
    return 0;
}

int32_t LoadEmbeddedFont(void** reference, uint32_t, uint32_t* status, uint32_t, KxPlFontReadProc read,
                         void* source, const char16_t* family, const char*) {
    if (status) *status = 0;
    if (!reference) return kKxPlEmbedBadRecord;
    *reference = nullptr;
    std::vector<uint8_t> bytes;
    KxPlEotRecord record;
    if (!ReadRecord(read, source, &bytes, &record)) return kKxPlEmbedBadRecord;
    KxPlGrowBuffer font(record.fontDataSize);
    const uint8_t* data = bytes.data() + record.fontDataAt;
    if (record.flags & KxPlEotRecord::kFlagXor) {
        for (uint32_t i = 0; i < record.fontDataSize; ++i) {
            const uint8_t byte = data[i] ^ kXorKey;
            font.Append(&byte, 1);
        }
    } else {
        font.Append(data, record.fontDataSize);
    }
    const std::u16string name = family ? std::u16string(family) : record.names[0];
    if (family && !KxPlRenameFontFamily(&font, name.c_str(), int32_t(name.size())))
        return kKxPlEmbedBadRecord;
    const uint64_t handle = KxPlAddPrivateFont(font.GetData(), font.GetSize(), name.c_str());
    if (!handle) return kKxPlEmbedBadRecord;
    auto* loaded = new ServiceFont{handle, record.names[0]};
    ServiceFonts().push_back(loaded);
    *reference = loaded;
    return 0;
}

int32_t DeleteEmbeddedFont(void* reference) {
    std::vector<ServiceFont*>& fonts = ServiceFonts();
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i] != reference) continue;
        KxPlRemovePrivateFont(fonts[i]->handle);
        delete fonts[i];
        fonts.erase(fonts.begin() + std::ptrdiff_t(i));
        return 0;
    }
    return kKxPlEmbedBadRecord;
}

}  // namespace

KxPlEmbeddingService KxPlGetEmbeddingService() {
    KxPlEmbeddingService service;
    service.loadEmbeddedFont = LoadEmbeddedFont;
    service.deleteEmbeddedFont = DeleteEmbeddedFont;
    service.getEmbeddedFontInfo = GetEmbeddedFontInfo;
    return service;
}
