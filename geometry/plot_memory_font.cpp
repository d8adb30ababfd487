// Memory fonts: the copy, the family rename in the name table with fresh checksums, and the
// private font. Offsets and lengths come from document bytes, so each is checked before use.
#include "geometry/plot_memory_font.h"

#include <atomic>
#include <cstring>

#include "geometry/plot_embedded_font.h"
#include "geometry/plot_font_bytes.h"
#include "geometry/private_fonts.h"

namespace {

// Turns an embedded font's bytes into a private font under a family name of its own. The
// constructor takes a number from a process-wide counter for the name; Install makes a working
// copy, has KxPlRenameFontFamily rewrite it and adds it as a private font, whose handle the
// destructor gives back. The rename leaves the old name table where it is: it appends a changed
// copy at the end and points the directory record there. Apart from padding, nothing in the buffer
// changes until every check has passed, and the checksums come last because they cover the earlier
// writes.
std::atomic<uint32_t> g_memory_font_number{0};

constexpr uint32_t kHeadMagic = 0x5F0F3CF5u;
// The sum that OpenType wants over all big-endian words of a font once the adjustment field in
// "head" is filled in.
constexpr uint32_t kChecksumTarget = 0xB1B0AFBAu;
constexpr size_t kOffsetTableBytes = 12;
constexpr size_t kTableRecordBytes = 16;
constexpr size_t kHeadBytes = 54;
constexpr size_t kNameHeaderBytes = 6;
constexpr size_t kNameRecordBytes = 12;

// Puts the first character in the highest byte, as TableRecord::GetTag does, so tags compare as
// integers on any host: "head" gives 0x68656164.
uint32_t Tag(const char* name) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
           uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}

// A structure copied out of the font in host order, or written back in big-endian order.
template <size_t Bytes>
struct Fields {
    uint8_t bytes[Bytes];
    void Load(const uint8_t* from, const char* layout) {
        std::memcpy(bytes, from, Bytes);
        KxPlSwapFields(bytes, layout);
    }
    // Swaps a local copy, so the fields stay in host order and the same record can be changed and
    // stored again, as the rename does with the name record.
    void Store(uint8_t* to, const char* layout) const {
        uint8_t out[Bytes];
        std::memcpy(out, bytes, Bytes);
        KxPlSwapFields(out, layout);
        std::memcpy(to, out, Bytes);
    }
    // The offset counts bytes and must leave room for the value inside the structure; memcpy makes
    // an unaligned offset harmless.
    uint16_t Get16(size_t at) const {
        uint16_t v;
        std::memcpy(&v, bytes + at, 2);
        return v;
    }
    uint32_t Get32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    }
    void Set16(size_t at, uint16_t v) { std::memcpy(bytes + at, &v, 2); }
    void Set32(size_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }
};

// The table tag is kept in file order (four single bytes), the other fields in host order.
struct TableRecord {
    size_t at = 0;  // where the record sits in the font
    Fields<kTableRecordBytes> fields{};
    uint32_t GetTag() const {
        return uint32_t(fields.bytes[0]) << 24 | uint32_t(fields.bytes[1]) << 16 |
               uint32_t(fields.bytes[2]) << 8 | fields.bytes[3];
    }
    // A table record holds the tag at 0, the checksum at 4, the offset at 8 and the length at 12.
    uint32_t Offset() const { return fields.Get32(8); }
    uint32_t Length() const { return fields.Get32(12); }
};

struct Directory {
    TableRecord head;
    TableRecord name;
    bool hasHead = false;
    bool hasName = false;
};

// The "head" and "name" records; false for a directory or table outside the bytes.
bool ReadDirectory(const uint8_t* font, size_t size, Directory* out) {
    if (size < kOffsetTableBytes) return false;
    Fields<kOffsetTableBytes> offsetTable;
    offsetTable.Load(font, kKxPlOffsetTableLayout);
    const size_t tables = offsetTable.Get16(4);
    // Ten tables end at 12 + 10 x 16 = 172, so a font of 171 bytes fails here, before any record
    // is loaded.
    if (kOffsetTableBytes + tables * kTableRecordBytes > size) return false;
    *out = Directory{};
    for (size_t i = 0; i < tables; ++i) {
        TableRecord record;
        record.at = kOffsetTableBytes + i * kTableRecordBytes;
        record.fields.Load(font + record.at, kKxPlTableRecordLayout);
        const uint32_t tag = record.GetTag();
        // Only the two tables the rename works on are range-checked and kept; if a tag occurs
        // twice, the later record wins.
        if (tag != Tag("head") && tag != Tag("name")) continue;
        // Added in 64 bits, since offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits
        // and pass.
        if (uint64_t(record.Offset()) + record.Length() > size) return false;
        if (tag == Tag("head")) {
            out->head = record;
            out->hasHead = true;
        } else {
            out->name = record;
            out->hasName = true;
        }
    }
    return true;
}

// Adds big-endian words modulo 2^32. Callers round a byte length up to whole words, so the bytes
// up to that boundary must be readable.
uint32_t Checksum(const uint8_t* bytes, size_t words) {
    uint32_t sum = 0;
    for (size_t i = 0; i < words; ++i)
        sum += uint32_t(bytes[4 * i]) << 24 | uint32_t(bytes[4 * i + 1]) << 16 |
               uint32_t(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
    return sum;
}

void PutBig32(uint8_t* at, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    std::memcpy(at, bytes, 4);
}

// Every name record and its string inside the name table; the record count and string offset.
bool CheckNameTable(const uint8_t* table, size_t length, size_t* count, size_t* storage) {
    if (length < kNameHeaderBytes) return false;
    Fields<kNameHeaderBytes> header;
    header.Load(table, kKxPlNameHeaderLayout);
    *count = header.Get16(2);
    *storage = header.Get16(4);
    // The second test also keeps nameLength - storage in the rename from going below zero.
    if (kNameHeaderBytes + *count * kNameRecordBytes > length || *storage > length) return false;
    for (size_t i = 0; i < *count; ++i) {
        Fields<kNameRecordBytes> record;
        record.Load(table + kNameHeaderBytes + i * kNameRecordBytes, kKxPlNameRecordLayout);
        // The string's length is at 8 and its offset, counted from the string area, at 10: with
        // storage 30, offset 20 and length 10 the table needs 60 bytes.
        if (*storage + record.Get16(10) + size_t(record.Get16(8)) > length) return false;
    }
    return true;
}

}  // namespace

// The data are borrowed, not copied, so they must still exist when Install runs. The atomic
// increment gives concurrent constructors different names, beginning with VERAZ_1.
KxPlMemoryFont::KxPlMemoryFont(const KxPlFontData* data) : m_data(data) {
    m_family.Format(u"VERAZ_%u", unsigned(++g_memory_font_number));
}

KxPlMemoryFont::~KxPlMemoryFont() {
    if (m_handle) KxPlRemovePrivateFont(m_handle);
}

bool KxPlMemoryFont::Install() {
    if (!m_data || !m_data->bytes || m_data->count == 0) return false;
    KxPlGrowBuffer copy(size_t(m_data->count));
    uint8_t key[16] = {};
    // Only this format takes a key from the part name; a name that yields none ends the install
    // before any copy is made.
    if (KxUStrEqual(m_data->format.GetData(), "ObfuscatedOpenType") &&
        !KxPlParseObfuscationKey(key, m_data->partName.GetData()))
        return false;
    KxPlCopyDeobfuscated(m_data->bytes, size_t(m_data->count), &copy, key);
    if (copy.GetSize() == 0 || !RenameFamily(&copy)) return false;
    m_handle = KxPlAddPrivateFont(copy.GetData(), copy.GetSize(), m_family.GetData());
    return m_handle != 0;
}

bool KxPlMemoryFont::RenameFamily(KxPlGrowBuffer* font) const {
    return KxPlRenameFontFamily(font, m_family.GetData(), m_family.GetLength());
}

bool KxPlRenameFontFamily(KxPlGrowBuffer* font, const char16_t* family, int32_t characters) {
    if (!family || characters <= 0) return false;
    // Table offsets must be multiples of 4, and the new table goes at the end: 1001 bytes become
    // 1004.
    font->PadTo4();
    Directory directory;
    if (!ReadDirectory(font->GetData(), font->GetSize(), &directory) || !directory.hasName) return false;
    if (!directory.hasHead || directory.head.Length() < kHeadBytes) return false;
    // The head checksum reads whole words, so they must lie inside the font too.
    if (uint64_t(directory.head.Offset()) + ((uint64_t(directory.head.Length()) + 3) & ~uint64_t(3)) >
        font->GetSize())
        return false;
    Fields<kHeadBytes> head;
    head.Load(font->GetData() + directory.head.Offset(), kKxPlHeadLayout);
    if (head.Get32(12) != kHeadMagic) return false;

    const size_t nameLength = directory.name.Length();
    size_t count = 0, storage = 0;
    if (!CheckNameTable(font->GetData() + directory.name.Offset(), nameLength, &count, &storage))
        return false;
    // Record offsets count from the string area, not the table start: a 400-byte table with its
    // strings at 100 gets the new string at offset 300.
    const size_t stringOffset = nameLength - storage;
    const size_t stringLength = size_t(characters) * 2;
    if (stringOffset > 0xFFFF || stringLength > 0xFFFF) return false;
    const size_t newLength = nameLength + stringLength;
    // Directory offsets are 32-bit, so the font must stay within that range after the padded table
    // is added.
    if (font->GetSize() > 0xFFFFFFFFu - ((newLength + 3) & ~size_t(3))) return false;

    KxPlGrowBuffer table(newLength + 3);
    table.Append(font->GetData() + directory.name.Offset(), nameLength);
    for (int32_t i = 0; i < characters; ++i) {
        const char16_t c = family[i];
        // Windows name strings are UTF-16 with the high byte first, so "A" is stored as 00 41.
        const uint8_t unit[2] = {uint8_t(c >> 8), uint8_t(c)};
        table.Append(unit, 2);
    }
    // The directory length leaves this padding out, while the checksum below includes it.
    table.PadTo4();
    const size_t tableAt = font->GetSize();
    TableRecord name = directory.name;
    name.fields.Set32(8, uint32_t(tableAt));
    name.fields.Set32(12, uint32_t(newLength));
    name.fields.Store(font->GetData() + name.at, kKxPlTableRecordLayout);
    font->Append(table.GetData(), table.GetSize());

    // Taken after the Append, because growing the buffer may move its bytes.
    uint8_t* names = font->GetData() + tableAt;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* at = names + kNameHeaderBytes + i * kNameRecordBytes;
        Fields<kNameRecordBytes> record;
        record.Load(at, kKxPlNameRecordLayout);
        // Platform 3 is Windows, and ids 0 to 4 include the family, subfamily and full names. All
        // of them are pointed at the one appended string; other records keep their old text.
        if (record.Get16(0) != 3 || record.Get16(6) >= 5) continue;
        record.Set16(8, uint16_t(stringLength));
        record.Set16(10, uint16_t(stringOffset));
        record.Store(at, kKxPlNameRecordLayout);
    }

    name.fields.Set32(4, Checksum(names, (newLength + 3) / 4));
    name.fields.Store(font->GetData() + name.at, kKxPlTableRecordLayout);
    uint8_t* headAt = font->GetData() + directory.head.Offset();
    // The adjustment field must be zero for both sums that follow, as OpenType defines them.
    PutBig32(headAt + 8, 0);
    TableRecord headRecord = directory.head;
    headRecord.fields.Set32(4, Checksum(headAt, (headRecord.Length() + 3) / 4));
    headRecord.fields.Store(font->GetData() + headRecord.at, kKxPlTableRecordLayout);
    // Both directory records must be stored by now, since this sum covers them too.
    const uint32_t sum = Checksum(font->GetData(), (font->GetSize() + 3) / 4);
    // Unsigned wrap-around is intended: a sum of 0xC0000000 gives the adjustment 0xF1B0AFBA, and
    // the two add up to the target.
    PutBig32(headAt + 8, kChecksumTarget - sum);
    return true;
}
