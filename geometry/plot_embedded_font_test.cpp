#include "geometry/plot_embedded_font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/embedded_font_record.h"
#include "geometry/plot_font_bytes.h"
#include "geometry/plot_font_loader.h"
#include "geometry/plot_font_testing.h"
#include "geometry/plot_memory_font.h"
#include "geometry/plot_node_testing.h"
#include "geometry/plot_text.h"
#include "geometry/private_fonts.h"
#include "storage/object_stream.h"

namespace plot_embedded_font_test {

namespace {

using namespace plot_font_test;

// The loader's records are the engine's memory too: they go before the fixture counts it.
class KxPlEmbeddedFontTest : public plot_test::NodeTest {
protected:
    void TearDown() override {
        KxPlFontLoader::Destroy();
        NodeTest::TearDown();
    }
    KxPlEmbeddedFont* Font(const std::vector<uint8_t>& bytes, const char* format, const char16_t* face,
                           const char16_t* part = nullptr) {
        auto* font = Hold(new KxPlEmbeddedFont);
        font->data.SetBytes(bytes.data(), bytes.size());
        font->format.Assign(format);
        // Format and part name are set on the node and again on its data, as Read does. Equality
        // and writing use the first, the loader the second, so leaving out this line would make
        // every font fail to load.
        font->data.format.Assign(format);
        font->faceName.Assign(face);
        font->partName.Assign(part);
        font->data.partName.Assign(part);
        return font;
    }
    // GetFaceName answers an empty string rather than null, which a std::u16string could not be
    // built from.
    std::u16string Face(KxPlEmbeddedFont* font) { return font->GetFaceName(); }
};

bool IsVeraz(const std::u16string& name, size_t from = 0) {
    // At least one digit must follow the six units of the prefix. compare throws when from lies
    // past the end, so the caller that passes 1 first asserts the leading @.
    if (name.compare(from, 6, u"VERAZ_") != 0 || name.size() <= from + 6) return false;
    for (size_t i = from + 6; i < name.size(); ++i)
        if (name[i] < u'0' || name[i] > u'9') return false;
    return true;
}

bool IsHex(const std::u16string& name) {
    // One to eight lower-case digits pass, so a VERAZ_ name or the family asked for cannot be
    // mistaken for one.
    if (name.empty() || name.size() > 8) return false;
    for (char16_t c : name)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

uint32_t WordSum(const uint8_t* bytes, size_t size) {
    // Adds big-endian 32-bit words modulo 2^32: the bytes 00 01 00 00 count as 0x00010000. One to
    // three bytes left at the end are skipped, so the sum covers a whole font only when its size
    // is a multiple of four.
    uint32_t sum = 0;
    for (size_t i = 0; i + 3 < size; i += 4)
        sum += uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 |
               bytes[i + 3];
    return sum;
}

// Two nodes of the same bytes and face must still get different names, or one would shadow the
// other. A leading @ in the requested face is carried over to the generated name.
TEST_F(KxPlEmbeddedFontTest, OpenTypeFontsLoadUnderUniqueFamilies) {
    const std::vector<uint8_t> serif = Serif();
    ASSERT_FALSE(serif.empty()) << kSerifPath;
    KxPlEmbeddedFont* first = Font(serif, "OpenType", u"DejaVu Serif");
    KxPlEmbeddedFont* second = Font(serif, "OpenType", u"DejaVu Serif");
    KxPlEmbeddedFont* vertical = Font(serif, "OpenType", u"@Serif");
    const std::u16string a = Face(first), b = Face(second), v = Face(vertical);
    EXPECT_TRUE(IsVeraz(a));
    EXPECT_TRUE(IsVeraz(b));
    EXPECT_NE(a, b);
    ASSERT_EQ(v.substr(0, 1), u"@");
    EXPECT_TRUE(IsVeraz(v, 1));
    EXPECT_EQ(Face(first), a);  // loaded once
    EXPECT_NE(KxPlFindPrivateFont(a.c_str()), nullptr);
    // Three nodes were loaded; asking the first again added nothing.
    EXPECT_EQ(KxPlFontLoader::Get()->GetLoadedCount(), 3);

    // The loaded name takes no part in equality; the bytes do.
    KxPlEmbeddedFont* unloaded = Font(serif, "OpenType", u"DejaVu Serif");
    EXPECT_TRUE(KxOglNode::IsEqual(first, unloaded));
    // These two differ in the face name alone.
    EXPECT_FALSE(KxOglNode::IsEqual(first, vertical));
    std::vector<uint8_t> changed = serif;
    // Flips one bit of the last byte, so the counts match and only a comparison of the whole
    // content sees the difference.
    changed.back() ^= 1;
    EXPECT_FALSE(KxOglNode::IsEqual(first, Font(changed, "OpenType", u"DejaVu Serif")));

    // The last Term unloads every font.
    KxPlEmbeddedFont::Init();
    // This pair is nested within an earlier start of the component, so its Term is not the last
    // one and the loaded font must still be found.
    KxPlEmbeddedFont::Term();
    EXPECT_NE(KxPlFindPrivateFont(a.c_str()), nullptr);
}

TEST_F(KxPlEmbeddedFontTest, TheRenamedCopySumsToTheChecksumTarget) {
    const std::vector<uint8_t> serif = Serif();
    ASSERT_FALSE(serif.empty());
    KxPlGrowBuffer copy(serif.size());
    copy.Append(serif.data(), serif.size());
    ASSERT_TRUE(KxPlRenameFontFamily(&copy, u"VERAZ_77", 8));
    // An OpenType font's head table holds an adjustment that makes the whole file sum to
    // 0xB1B0AFBA. Renaming changes the bytes, so the adjustment has to be worked out anew.
    EXPECT_EQ(WordSum(copy.GetData(), copy.GetSize()), 0xB1B0AFBAu);
    // WordSum would skip a partial last word, so the sum above proves nothing unless this holds as
    // well.
    EXPECT_EQ(copy.GetSize() % 4, 0u);
    EXPECT_GT(copy.GetSize(), serif.size());
}

TEST_F(KxPlEmbeddedFontTest, RenamingChecksEveryOffsetAgainstTheBytes) {
    struct Case {
        const char* name;
        Crafted crafted;
        bool renames;
    };
    // Name records store string offsets in 16 bits. Growing the table by 0x10000 - 40 = 65496
    // leaves the new name within reach, while growing it by 65536 puts it beyond 65535, where no
    // record can point, so the renaming must refuse.
    const Case cases[] = {
        {"a sound small font", {}, true},
        {"a name table above 64 KiB", {2, 0x5F0F3CF5u, 0x10000 - 40, 0, true}, true},
        {"a string pushed past 0xFFFF", {2, 0x5F0F3CF5u, 0x10000, 0, true}, false},
        {"a name offset outside the table", {2, 0x5F0F3CF5u, 0, 0x4000, true}, false},
        {"a truncated directory", {200, 0x5F0F3CF5u, 0, 0, true}, false},
        {"a wrong magic number", {2, 0x12345678u, 0, 0, true}, false},
        {"no name table", {2, 0x5F0F3CF5u, 0, 0, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> font = MakeCrafted(c.crafted);
        KxPlGrowBuffer copy(font.size());
        copy.Append(font.data(), font.size());
        EXPECT_EQ(KxPlRenameFontFamily(&copy, u"VERAZ_1", 7), c.renames);
        // The sum is checked only after a successful renaming; a refused copy need not sum to the
        // target.
        if (c.renames) {
            EXPECT_EQ(WordSum(copy.GetData(), copy.GetSize()), 0xB1B0AFBAu);
        }
        // The same verdict must come out of the loader: a font that cannot be renamed is not
        // installed under its old name but gives no face at all.
        EXPECT_EQ(Face(Font(font, "OpenType", u"Test")).empty(), !c.renames);
    }
    // A font cut inside its offset table, or its head table, installs nothing.
    const std::vector<uint8_t> sound = MakeCrafted({});
    // An OpenType offset table takes 12 bytes and each directory entry 16, so 5 bytes end inside
    // the first and 30 inside the second entry.
    for (size_t size : {size_t(0), size_t(5), size_t(30), size_t(60)}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> cut(sound.begin(), sound.begin() + std::ptrdiff_t(size));
        EXPECT_TRUE(Face(Font(cut, "OpenType", u"Test")).empty());
    }
}

// The key is 32 hexadecimal digits taken in reverse byte order: the leading 0F lands in byte 15
// and the closing F0 in byte 0. Braces and hyphens are skipped, and the d and f of the extension
// do not count, as the key is full by then.
TEST_F(KxPlEmbeddedFontTest, ObfuscationKeysComeFromThePartNamesDigits) {
    uint8_t guid[16] = {}, plain[16] = {}, shorter[16] = {};
    ASSERT_TRUE(KxPlParseObfuscationKey(guid, u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.odttf"));
    ASSERT_TRUE(KxPlParseObfuscationKey(plain, u"0F1E2D3C4B5A69788796A5B4C3D2E1F0"));
    EXPECT_EQ(std::memcmp(guid, plain, 16), 0);
    EXPECT_EQ(guid[15], 0x0F);
    EXPECT_EQ(guid[0], 0xF0);
    // One digit short: 31 digits give no key.
    EXPECT_FALSE(KxPlParseObfuscationKey(shorter, u"0F1E2D3C4B5A69788796A5B4C3D2E1F"));
    EXPECT_FALSE(KxPlParseObfuscationKey(shorter, nullptr));

    const std::vector<uint8_t> serif = Serif();
    ASSERT_FALSE(serif.empty());
    const std::vector<uint8_t> once = Obfuscated(serif, kGuidPart);
    EXPECT_NE(once, serif);
    // Only the first 32 bytes are altered, and applying the same key again restores them, which is
    // why one helper serves both directions.
    EXPECT_TRUE(std::equal(once.begin() + 32, once.end(), serif.begin() + 32));
    EXPECT_EQ(Obfuscated(once, kGuidPart), serif);

    EXPECT_TRUE(IsVeraz(Face(Font(once, "ObfuscatedOpenType", u"DejaVu Serif", kGuidPart))));
    // The part name of 31 digits yields no key, so the font stays unreadable and no face results.
    EXPECT_TRUE(
        Face(Font(once, "ObfuscatedOpenType", u"DejaVu Serif", u"0F1E2D3C4B5A69788796A5B4C3D2E1F")).empty());
}

// Fonts loaded through the service get hexadecimal names, unlike the VERAZ_ names of the OpenType
// path. The cases build on one another, as families loaded early in the test decide what later
// ones answer.
TEST_F(KxPlEmbeddedFontTest, EmbeddedOpenTypeRecordsGoThroughTheService) {
    const std::vector<uint8_t> serif = Serif();
    ASSERT_FALSE(serif.empty());
    Eot own;
    own.family = u"Quarlo Test Serif";
    // The full name is the family, a space and the style, which is one of the forms that allow
    // renaming.
    own.full = u"Quarlo Test Serif Book";
    own.style = u"Book";
    const std::u16string plain = Face(Font(MakeEot(serif, own), "T2Embed", u"Quarlo Test Serif"));
    EXPECT_TRUE(IsHex(plain)) << std::string(plain.begin(), plain.end());
    EXPECT_NE(KxPlFindPrivateFont(plain.c_str()), nullptr);

    // A family of its own is needed here; with the first one the service would report it as
    // already loaded and the face name would stay unchanged.
    Eot xored = own;
    xored.family = u"Quarlo Xor Serif";
    xored.full = u"Quarlo Xor Serif";
    xored.flags = KxPlEotRecord::kFlagXor;
    const std::u16string second = Face(Font(MakeEot(serif, xored), "T2Embed", u"Quarlo Xor Serif"));
    EXPECT_TRUE(IsHex(second));
    EXPECT_NE(second, plain);

    // Already loaded (270), or installed on the system (271): the face name stays.
    EXPECT_EQ(Face(Font(MakeEot(serif, own), "T2Embed", u"Quarlo Test Serif")), u"Quarlo Test Serif");
    Eot installed;
    EXPECT_EQ(Face(Font(MakeEot(serif, installed), "T2Embed", u"DejaVu Serif")), u"DejaVu Serif");

    // A full name that is not the family's: loaded under its own names.
    Eot other;
    other.family = u"Quarlo Own Serif";
    // Neither the family nor family and style, so renaming is not allowed and the font is found
    // under its own family.
    other.full = u"Something Else";
    EXPECT_EQ(Face(Font(MakeEot(serif, other), "T2Embed", u"Quarlo Own Serif")), u"Quarlo Own Serif");
    EXPECT_NE(KxPlFindPrivateFont(u"Quarlo Own Serif"), nullptr);
    other.family = u"Quarlo Long Serif";
    KxPlEmbeddedFont* longer =
        Font(MakeEot(serif, other), "T2Embed", u"A face name of more than thirty-one units");
    // Both names are longer than 31 units. The answer comes from the second one, cut after its
    // 31st unit, the g of long.
    longer->secondFaceName.Assign(u"The second face name, also longer than 31");
    EXPECT_EQ(Face(longer), u"The second face name, also long");

    Eot compressed = own;
    // Family and full name agree, so renaming would be allowed; the compression flag alone makes
    // the load fail.
    compressed.family = compressed.full = u"Quarlo Packed";
    compressed.flags = KxPlEotRecord::kFlagCompressed;
    EXPECT_TRUE(Face(Font(MakeEot(serif, compressed), "T2Embed", u"Quarlo Packed")).empty());

    struct Bad {
        const char* name;
        Eot record;
        size_t cut;  // bytes kept, 0: all
    };
    Eot wrongMagic = own, wrongVersion = own, longName = own;
    wrongMagic.magic = 0x1234;
    wrongVersion.version32 = 0x00030000;
    // 130 units of two bytes each make 260 bytes, above the limit of 254.
    longName.family = longName.full = std::u16string(130, u'x');
    const Bad bad[] = {{"wrong magic", wrongMagic, 0},
                       {"unknown version", wrongVersion, 0},
                       {"a name above 254 bytes", longName, 0},
                       {"shorter than its names", own, 90},
                       {"shorter than its sizes", own, 4000}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        std::vector<uint8_t> record = MakeEot(serif, b.record);
        // Cutting to 90 bytes ends the record inside its names, while 4000 bytes keep the names
        // and lose part of the font data.
        if (b.cut) record.resize(b.cut);
        EXPECT_TRUE(Face(Font(record, "T2Embed", u"Quarlo Bad")).empty());
    }
}

TEST_F(KxPlEmbeddedFontTest, RenamingIsAllowedByTheFullNameAndCachedForAsciiFamilies) {
    struct Case {
        const char* name;
        std::u16string family, style, full;
        bool renamable;
        int32_t cached;
    };
    // The last column is the answer kept in canRename: 1 for yes, 2 for no, 0 for none kept. A
    // family beyond ASCII may be renamed even under an unrelated full name, and its answer is not
    // cached.
    const Case cases[] = {
        {"full is the family", u"Serif", u"Book", u"Serif", true, 1},
        {"full is family and style", u"Serif", u"Book", u"Serif Book", true, 1},
        {"a leading @ is ignored", u"@Serif", u"Book", u"Serif", true, 1},
        {"another full name", u"Serif", u"Book", u"Other", false, 2},
        {"a family beyond ASCII", u"Séif", u"Book", u"Other", true, 0},
    };
    const std::vector<uint8_t> font = MakeCrafted({});
    KxPlFontLoader* loader = KxPlFontLoader::Get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eot names;
        names.family = c.family;
        names.style = c.style;
        names.full = c.full;
        const std::vector<uint8_t> record = MakeEot(font, names);
        KxPlFontData data;
        data.SetBytes(record.data(), record.size());
        // Load normally sets this pointer for the length of one call; here the test does so to
        // reach CanRenameFamily directly.
        loader->currentData = &data;
        EXPECT_EQ(loader->CanRenameFamily(), c.renamable);
        EXPECT_EQ(data.canRename, c.cached);
        // The second call must agree with the first, whether it uses the cached answer or works it
        // out again.
        EXPECT_EQ(loader->CanRenameFamily(), c.renamable);
        // The read callback copies from the position on and never past the bytes.
        uint8_t first[8];
        EXPECT_EQ(KxPlFontDataRead(&data, first, 8), 8u);
        // Three bytes remain, so a request for 8 gets 3 and moves the position to the end, where
        // the next request gets 0.
        data.position = int32_t(record.size()) - 3;
        EXPECT_EQ(KxPlFontDataRead(&data, first, 8), 3u);
        EXPECT_EQ(KxPlFontDataRead(&data, first, 8), 0u);
    }
    KxPlFontData truncated;
    const std::vector<uint8_t> record = MakeEot(font, {});
    // 90 bytes end within the names, so there is no full name to compare and the answer is no.
    truncated.SetBytes(record.data(), 90);
    loader->currentData = &truncated;
    EXPECT_FALSE(loader->CanRenameFamily());
    KxPlFontData none;
    loader->currentData = &none;
    EXPECT_FALSE(loader->CanRenameFamily());
    // The data objects are locals; the loader must not keep a pointer to one after they are gone.
    loader->currentData = nullptr;
}

TEST_F(KxPlEmbeddedFontTest, AnEmptyServiceTableLoadsNothing) {
    const std::vector<uint8_t> serif = Serif();
    ASSERT_FALSE(serif.empty());
    KxPlFontLoader* loader = KxPlFontLoader::Get();
    loader->service = KxPlEmbeddingService{};
    // Marks the empty table as already resolved, so the loader uses it instead of looking the
    // service up. The change lasts until TearDown destroys the loader.
    loader->serviceResolved = true;
    Eot own;
    own.family = own.full = u"Quarlo Missing";
    EXPECT_TRUE(Face(Font(MakeEot(serif, own), "T2Embed", u"Quarlo Missing")).empty());
}

TEST_F(KxPlEmbeddedFontTest, FontsWithoutBytesOrAKnownFormatNeverLoad) {
    const std::vector<uint8_t> serif = Serif();
    // An empty vector gives a count of 0, for which SetBytes returns before it copies.
    EXPECT_TRUE(Face(Font({}, "OpenType", u"DejaVu Serif")).empty());
    EXPECT_TRUE(Face(Font(serif, "Other", u"DejaVu Serif")).empty());
    EXPECT_TRUE(Face(Font(serif, nullptr, u"DejaVu Serif")).empty());

    // A 218 record of the unloadable content type keeps no format.
    KxPlEmbeddedFont* old = Hold(new KxPlEmbeddedFont);
    int32_t after = 0;
    // The body follows the layout before 219: the content type stands ahead of the format and
    // there is no part name.
    EXPECT_EQ(ReadBody(
                  218,
                  [&serif](KxUWriteStream& w) {
                      w.WriteUInt32(uint32_t(serif.size()));
                      w.WriteBytes(serif.data(), int32_t(serif.size()));
                      w.WriteWideString(u"application/vnd.ms-opentype");
                      w.WriteString("OpenType");
                      w.WriteUInt32(7u);
                      w.WriteWideString(u"DejaVu Serif");
                      w.WriteWideString(nullptr);
                      w.WriteKind11Word(2);
                      w.WriteKind11Word(1);
                  },
                  old, &after),
              0);
    EXPECT_EQ(after, 4711);
    // The node's own format survives; the loader goes by data.format, which Read left null, and so
    // the face at the end is empty.
    EXPECT_STREQ(old->format.GetData(), "OpenType");
    EXPECT_EQ(old->value, 7u);
    EXPECT_EQ(old->privileges, 2u);
    EXPECT_EQ(old->data.count, serif.size());
    EXPECT_TRUE(Face(old).empty());
}

TEST_F(KxPlEmbeddedFontTest, RecordsRoundTripAndCountsBeyondTheDataFail) {
    const std::vector<uint8_t> serif = Serif();
    KxPlEmbeddedFont* font = Font(serif, "ObfuscatedOpenType", u"DejaVu Serif", kGuidPart);
    font->value = 9;
    font->secondFaceName.Assign(u"Second");
    int32_t error = -1;
    auto* read = static_cast<KxPlEmbeddedFont*>(RoundTrip(font, &error));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(KxOglNode::IsEqual(font, read));
    // Equality does not look at data's own format and part name, so the copies Read makes for the
    // loader are checked separately.
    EXPECT_STREQ(read->data.format.GetData(), "ObfuscatedOpenType");
    EXPECT_TRUE(KxUWcsEqual(read->data.partName.GetData(), kGuidPart));

    KxPlEmbeddedFont* cut = Hold(new KxPlEmbeddedFont);
    error = ReadBody(
        449,
        [](KxUWriteStream& w) {
            // This count is above 0x7FFFFFFF, so Read refuses it before asking for a block, and
            // the four bytes that follow are not taken as font data.
            w.WriteUInt32(0xFFFFFFF0u);
            w.WriteInt32Value(1);
        },
        cut);
    EXPECT_NE(error, 0);
    EXPECT_EQ(cut->data.count, 0u);
}

TEST_F(KxPlEmbeddedFontTest, FontStylesCompareTheirFaceWithTheOthersEffectiveFace) {
    const std::vector<uint8_t> serif = Serif();
    ASSERT_FALSE(serif.empty());
    KxPlFontStyle* plain = Hold(new KxPlFontStyle);
    plain->faceName.Assign(u"DejaVu Serif");
    KxPlFontStyle* embedded = Hold(new KxPlFontStyle);
    embedded->faceName.Assign(u"DejaVu Serif");
    embedded->SetEmbeddedFont(Font(serif, "OpenType", u"DejaVu Serif"));
    // The embedded font loads under a generated name, so the effective face is no longer the
    // DejaVu Serif that plain asks for.
    EXPECT_FALSE(KxOglNode::IsEqual(plain, embedded));
    EXPECT_TRUE(IsVeraz(embedded->GetEffectiveFaceName()));

    KxPlFontStyle* failed = Hold(new KxPlFontStyle);
    failed->faceName.Assign(u"DejaVu Serif");
    failed->SetEmbeddedFont(Font(serif, "Other", u"DejaVu Serif"));
    // An embedded font that does not load leaves the style's own face name in effect, which makes
    // it equal to a style without one.
    EXPECT_TRUE(KxOglNode::IsEqual(plain, failed));

    int32_t error = -1;
    auto* read = static_cast<KxPlFontStyle*>(RoundTrip(embedded, &error));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(error, 0);
    ASSERT_NE(read->GetEmbeddedFont(), nullptr);
    // The style stores the font node with it, and the loaded name is no part of the comparison, so
    // the copy need not be loaded to be equal.
    EXPECT_TRUE(KxOglNode::IsEqual(read->GetEmbeddedFont(), embedded->GetEmbeddedFont()));
}

}  // namespace

}  // namespace plot_embedded_font_test
