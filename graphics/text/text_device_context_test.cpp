/*
 * Tests how a text device context turns logical fonts into selected FreeType faces and HarfBuzz
 * fonts, and what it answers for bad handles, refused fonts and after invalidation. Most tests
 * build a logical font with Logical, make and select it through the fixture's Select, and then
 * read the selected face. The expected families and styles are literal, so the results depend on
 * the DejaVu and Noto CJK fonts that are installed. The language is set outside the context and
 * influences matching, so the fixture sets it before each of its tests and clears it afterwards.
 */
#include "graphics/text/text_device_context.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <hb.h>

#include <cstdint>
#include <string>

#include "graphics/text/screen_units.h"
#include "graphics/text/text_font.h"
#include "graphics/text/text_testing.h"
#include "runtime/sys_locale.h"
#include "testing/runtime_scope.h"

namespace text_device_context_test {

namespace {

using quenlith::windows::kNoTextFont;
using quenlith::windows::kTextDefaultCharSet;
using quenlith::windows::MakeTextLogFont;
using quenlith::windows::TextDeviceContext;
using quenlith::windows::TextFontFace;
using quenlith::windows::TextFontHandle;
using quenlith::windows::TextLogFont;
using text_testing::Narrow;

// Asks for the default character set, unlike a plain TextLogFont whose charSet is 0, so matching
// follows the language that is set.
TextLogFont Logical(const char16_t* face, int32_t height, int32_t weight = 0, bool italic = false) {
    TextLogFont logFont;
    logFont.height = height;
    logFont.weight = weight;
    logFont.italic = italic;
    logFont.charSet = kTextDefaultCharSet;
    // Stopping at 31 units leaves the last element of the zeroed array as the terminator, so a
    // longer face is cut here and not refused.
    for (int32_t i = 0; face[i] && i < 31; ++i) logFont.faceName[i] = face[i];
    return logFont;
}

// Each test runs in en-US on a context at 96 pixels per inch.
class TextDeviceContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxUSysLocale::SetLanguage(u"en-US");
        m_dc = TextDeviceContext::Create(96);
        ASSERT_NE(m_dc, nullptr);
    }
    // TearDown also runs when the assertion in SetUp fails, so m_dc may still be null.
    void TearDown() override {
        if (m_dc) m_dc->Release();
        KxUSysLocale::SetLanguage(nullptr);
    }

    // The selected face after making and selecting the font; null when there is none.
    const TextFontFace* Select(const TextLogFont& logFont) {
        // A refused font returns before SelectObject, so the earlier selection stays in place.
        // Fonts made here are not deleted one by one; they stay with the context.
        const TextFontHandle font = m_dc->CreateFontIndirect(logFont);
        if (font == kNoTextFont) return nullptr;
        m_dc->SelectObject(font);
        return m_dc->GetSelectedFace();
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the context lives
    // wholly inside the runtime scope.
    KxTestRuntimeScope m_runtime;
    TextDeviceContext* m_dc = nullptr;
};

TEST_F(TextDeviceContextTest, LogicalFontsMatchScalableFacesAtTheirPixelSize) {
    struct Case {
        const char16_t* face;
        int32_t height, weight;
        bool italic;
        int32_t em;
        const char* family;
        const char* style;
        bool embolden, transformed;
    };
    // Negative heights are the em itself. Positive ones are cell heights, scaled for DejaVu Sans
    // by 2048 / 2384: 56 gives 48.1 and so an em of 48. Height 0 gives 12 × 96 / 72 = 16.
    const Case cases[] = {
        {u"DejaVu Sans", -40, 0, false, 40, "DejaVu Sans", "Book", false, false},
        {u"DejaVu Sans", 47, 0, false, 40, "DejaVu Sans", "Book", false, false},  // 47 × 2048 / 2384
        {u"DejaVu Sans", 56, 0, false, 48, "DejaVu Sans", "Book", false, false},
        {u"DejaVu Sans", 1, 0, false, 1, "DejaVu Sans", "Book", false, false},   // rounds to 0, kept at 1
        {u"DejaVu Sans", 0, 0, false, 16, "DejaVu Sans", "Book", false, false},  // 12 points
        {u"DejaVu Sans", -65535, 0, false, 65535, "DejaVu Sans", "Book", false, false},
        {u"DejaVu Sans", -20, 400, false, 20, "DejaVu Sans", "Book", false, false},
        {u"DejaVu Sans", -20, 700, false, 20, "DejaVu Sans", "Bold", false, false},
        {u"DejaVu Sans", -20, 200, false, 20, "DejaVu Sans", "ExtraLight", false, false},
        {u"DejaVu Sans", -20, 5000, false, 20, "DejaVu Sans", "Bold", false, false},      // clamped to 1000
        {u"DejaVu Sans", -20, -5, false, 20, "DejaVu Sans", "ExtraLight", false, false},  // clamped to 1
        {u"DejaVu Sans", -20, 0, true, 20, "DejaVu Sans", "Oblique", false, false},
        {u"DejaVu Sans", -20, 700, true, 20, "DejaVu Sans", "Bold Oblique", false, false},
        {u"dejavuserif", -20, 0, false, 20, "DejaVu Serif", "Book", false, false},
        {u"Noto Sans CJK SC", -20, 0, false, 20, "Noto Sans CJK SC", "Regular", false, false},
        // No bold or italic face of these families is installed: the match asks for synthetic ones.
        {u"DejaVu Sans Light", -20, 700, false, 20, "DejaVu Sans", "ExtraLight", true, false},
        {u"Noto Sans CJK SC", -20, 0, true, 20, "Noto Sans CJK SC", "Regular", false, true},
        {u"Noto Sans CJK SC", -20, 700, true, 20, "Noto Sans CJK SC", "Bold", false, true},
        // Fontconfig's own substitution.
        {u"NoSuchFace", -20, 0, false, 20, "DejaVu Sans", "Book", false, false},
        // Faces are values, never parsed: no weight and no second family come out of them.
        {u"DejaVu Sans:weight=200", -20, 0, false, 20, "DejaVu Sans", "Book", false, false},
        {u"DejaVu Serif,DejaVu Sans Mono", -20, 0, false, 20, "DejaVu Sans", "Book", false, false},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the same checks.
        SCOPED_TRACE(Narrow(c.face) + " " + std::to_string(c.height) + " " + std::to_string(c.weight) +
                     (c.italic ? " italic" : ""));
        const TextFontFace* face = Select(Logical(c.face, c.height, c.weight, c.italic));
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->pixelSize, c.em);
        // The FreeType face can be shared with fonts of earlier rows, so its size is right only
        // because Select has just selected this font.
        EXPECT_EQ(face->face->size->metrics.y_ppem, FT_UShort(c.em));
        EXPECT_STREQ(face->face->family_name, c.family);
        EXPECT_STREQ(face->face->style_name, c.style);
        EXPECT_EQ(Narrow(face->family), c.family);
        EXPECT_EQ(face->embolden, c.embolden);
        EXPECT_EQ(face->transformed, c.transformed);
        // matrix[1] is xy, the share of y added to x, which is what slants an upright face.
        if (c.transformed) {
            EXPECT_NE(face->matrix[1], 0.0);  // sheared
        }
        // The shaping font works in 1/64 pixel, so an em of 40 has a vertical scale of 2560.
        int x = 0, y = 0;
        hb_font_get_scale(face->shaping, &x, &y);
        EXPECT_EQ(y, c.em * 64);
        // Holds the longest family, 31 units and the terminator. The returned length leaves the
        // terminator out.
        char16_t name[32];
        EXPECT_EQ(m_dc->GetTextFace(32, name), int32_t(std::string(c.family).size()));
        EXPECT_EQ(Narrow(name), c.family);
    }
}

TEST_F(TextDeviceContextTest, FontsTooLargeOrWithoutAValidFaceAreNotMade) {
    // One pixel over the largest em; the table of the previous test makes a font at 65535.
    EXPECT_EQ(m_dc->CreateFontIndirect(Logical(u"DejaVu Sans", -65536)), kNoTextFont);
    // INT32_MIN, written as a difference because 2147483648 does not fit an int. Its magnitude
    // does not fit int32_t either, so plain negation would overflow.
    EXPECT_EQ(m_dc->CreateFontIndirect(Logical(u"DejaVu Sans", -2147483647 - 1)), kNoTextFont);
    // As a cell height this still gives an em far above 65535 after scaling.
    EXPECT_EQ(m_dc->CreateFontIndirect(Logical(u"DejaVu Sans", 2147483647)), kNoTextFont);
    // 31 units with the blanks Fontconfig ignores are a face; 32 are none.
    std::u16string face = u"DejaVu Sans";
    // Pads the 11 units of the name with 20 blanks to reach exactly 31.
    face.append(31 - face.size(), u' ');
    TextLogFont logFont = Logical(face.c_str(), -20);
    EXPECT_NE(m_dc->CreateFontIndirect(logFont), kNoTextFont);
    // Overwrites the terminator, so the array holds 32 units and no end.
    logFont.faceName[31] = u' ';
    EXPECT_EQ(m_dc->CreateFontIndirect(logFont), kNoTextFont);

    // 30 points at 96 pixels per inch are 30 × 96 / 72 = 40 pixels, negative in the logical font
    // because the point size is the em.
    KxOglTextFont description(face.c_str(), 30, 700, true, true);
    TextLogFont made;
    ASSERT_TRUE(MakeTextLogFont(description, 96, &made));
    EXPECT_EQ(made.height, -40);
    EXPECT_EQ(made.weight, 700);
    EXPECT_TRUE(made.italic);
    EXPECT_TRUE(made.strikeOut);
    EXPECT_EQ(made.charSet, kTextDefaultCharSet);
    EXPECT_EQ(std::u16string(made.faceName), face);
    // The description itself takes a face of 32 units; the limit applies when a logical font is
    // made from it.
    face += u' ';
    description.SetFaceName(face.c_str());
    // A marker value: it must survive the failed call, which shows that logFont is left alone.
    made.height = 7;
    EXPECT_FALSE(MakeTextLogFont(description, 96, &made));
    EXPECT_EQ(made.height, 7);
}

TEST_F(TextDeviceContextTest, StrikeOutMakesTheSameFaceAtTheSameSize) {
    TextLogFont logFont = Logical(u"DejaVu Sans", -40);
    // Copied by value, because the next Select makes and selects another font before the two are
    // compared.
    const TextFontFace plain = *Select(logFont);
    logFont.strikeOut = true;
    const TextFontFace* struck = Select(logFont);
    ASSERT_NE(struck, nullptr);
    // Both fonts come from the same file and face index, so they share one FreeType face.
    EXPECT_EQ(struck->face, plain.face);
    EXPECT_EQ(struck->pixelSize, plain.pixelSize);
    EXPECT_TRUE(struck->strikeOut);
    EXPECT_FALSE(plain.strikeOut);
}

TEST_F(TextDeviceContextTest, TheDefaultCharacterSetAsksForTheEnginesLanguage) {
    struct Case {
        const char16_t* language;
        uint8_t charSet;
        const char* family;
    };
    const Case cases[] = {
        {u"en-US", kTextDefaultCharSet, "DejaVu Sans"},
        {u"zh-CN", kTextDefaultCharSet, "Noto Sans CJK SC"},
        {u"ja-JP", kTextDefaultCharSet, "Noto Sans CJK JP"},
        {u"ko-KR", kTextDefaultCharSet, "Noto Sans CJK KR"},
        {u"zh-TW", kTextDefaultCharSet, "Noto Sans CJK TC"},
        {u"zh-CN", 0, "DejaVu Sans"},  // no language
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.language) + " " + std::to_string(c.charSet));
        KxUSysLocale::SetLanguage(c.language);
        // No such face is installed, so the family found shows the effect of the language and
        // character set alone.
        TextLogFont logFont = Logical(u"NoSuchFace", -20);
        logFont.charSet = c.charSet;
        const TextFontFace* face = Select(logFont);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(Narrow(face->family), c.family);
    }
}

// Faces known from Windows are replaced by a generic serif, sans or monospaced family in the
// language they belong to. When no installed font covers that language there is no font at all,
// instead of a general substitute.
TEST_F(TextDeviceContextTest, WindowsFacesStandForAGenericFamilyThatCoversTheirLanguage) {
    struct Case {
        const char16_t* face;
        const char* family;  // null: no font
    };
    const Case cases[] = {
        {u"Lucida Sans Unicode", "DejaVu Sans"},
        {u"MS UI Gothic", "Noto Sans CJK JP"},
        {u"PMingLiU", "Noto Serif CJK TC"},
        {u"PMingLIU", "Noto Serif CJK TC"},
        {u"MingLiU-ExtB", "Noto Serif CJK TC"},
        {u"SimSun", "Noto Serif CJK SC"},
        {u"sim sun", "Noto Serif CJK SC"},
        {u"Gulim", "Noto Sans CJK KR"},
        {u"Batang", "Noto Serif CJK KR"},
        {u"Gungsuh", "Noto Serif CJK KR"},
        {u"BatangChe", "Noto Sans Mono CJK KR"},
        {u"GungsuhChe", "Noto Sans Mono CJK KR"},
        {u"Mangal", nullptr},  // no installed font covers Hindi
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.face));
        // FontExists must agree with CreateFontIndirect here: a row with a family exists and can
        // be made, a null row neither.
        EXPECT_EQ(m_dc->FontExists(c.face), c.family != nullptr);
        const TextFontFace* face = Select(Logical(c.face, -20));
        if (!c.family) {
            EXPECT_EQ(face, nullptr);
            continue;
        }
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(Narrow(face->family), c.family);
    }
    // The user's language, whatever the match covers.
    KxUSysLocale::SetLanguage(u"hi-IN");
    // No installed font covers Hindi, yet this face is still found, while Mangal above is not: its
    // language is the user's, and that does not have to be covered.
    EXPECT_TRUE(m_dc->FontExists(u"Lucida Sans Unicode"));
    EXPECT_NE(Select(Logical(u"Lucida Sans Unicode", -20)), nullptr);
    // The same face gave DejaVu Sans under en-US, so its substitute follows the language in force
    // when the font is made.
    KxUSysLocale::SetLanguage(u"zh-CN");
    ASSERT_NE(Select(Logical(u"Lucida Sans Unicode", -20)), nullptr);
    EXPECT_EQ(Narrow(m_dc->GetSelectedFace()->family), "Noto Sans CJK SC");
}

// Unlike CreateFontIndirect, FontExists does not accept just any substitute: NoSuchFace can be
// made as DejaVu Sans but does not exist.
TEST_F(TextDeviceContextTest, FontExistsListsTheTrimmedFaceIgnoringCaseAndBlanks) {
    struct Case {
        const char16_t* face;
        bool exists;
    };
    // The last rows test the length limit with blanks inside the name. DejaVu and Sans take 10
    // units, so 21 blanks make 31 and are accepted; 22 make 32 and are refused, although blanks
    // are ignored in the comparison.
    const Case cases[] = {
        {u"DejaVu Sans", true},
        {u"  DejaVu Sans\t", true},
        {u"dejavu sans", true},
        {u"DejaVuSans", true},
        {u"Noto Sans CJK SC", true},
        {u"NoSuchFace", false},
        {u"DejaVu Sans:weight=200", false},
        {u"DejaVu Sans,Noto Sans CJK SC", false},
        {u"Tahoma", false},
        {u"Arial", false},
        {u"", false},
        {u"   ", false},
        {u"DejaVu                   Sans", true},      // 29 units
        {u"DejaVu                    Sans", true},     // 30
        {u"DejaVu                     Sans", true},    // 31
        {u"DejaVu                      Sans", false},  // 32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.face));
        EXPECT_EQ(m_dc->FontExists(c.face), c.exists);
    }
    // Kept out of the table, whose loop passes each face to Narrow.
    EXPECT_FALSE(m_dc->FontExists(nullptr));
}

TEST_F(TextDeviceContextTest, FontsShareTheirFileAndKeepTheirOwnSize) {
    const TextFontHandle large = m_dc->CreateFontIndirect(Logical(u"DejaVu Sans", -40));
    const TextFontHandle small = m_dc->CreateFontIndirect(Logical(u"DejaVu Sans", -20));
    const TextFontHandle serif = m_dc->CreateFontIndirect(Logical(u"DejaVu Serif", -30));
    ASSERT_NE(large, kNoTextFont);
    ASSERT_NE(small, kNoTextFont);
    ASSERT_NE(serif, kNoTextFont);
    // Three fonts but two files: both sizes of DejaVu Sans use one open face.
    EXPECT_EQ(m_dc->GetOpenFaceCount(), 2);

    EXPECT_EQ(m_dc->SelectObject(large), kNoTextFont);
    // Kept to watch the shared face: each selection below resizes this same object, 40 to 20 and
    // back to 40.
    FT_Face face = m_dc->GetSelectedFace()->face;
    EXPECT_EQ(face->size->metrics.y_ppem, 40);
    EXPECT_EQ(m_dc->SelectObject(small), large);
    EXPECT_EQ(m_dc->GetSelectedFace()->face, face);
    EXPECT_EQ(face->size->metrics.y_ppem, 20);
    EXPECT_EQ(m_dc->SelectObject(large), small);
    EXPECT_EQ(face->size->metrics.y_ppem, 40);

    // Unknown handles select nothing and change nothing.
    EXPECT_EQ(m_dc->SelectObject(TextFontHandle{9999}), kNoTextFont);
    EXPECT_EQ(m_dc->GetSelectedFont(), large);

    // Room for four letters and the terminator, so the family is cut to Deja.
    char16_t name[5];
    EXPECT_EQ(m_dc->GetTextFace(5, name), 4);
    EXPECT_EQ(std::u16string(name), u"Deja");
    EXPECT_EQ(m_dc->GetTextFace(0, name), 0);

    // Deleting the selected font leaves none selected; the other font of the face keeps its size.
    EXPECT_TRUE(m_dc->DeleteObject(large));
    // The handle names nothing after the first deletion, so deleting it again fails without harm
    // to the other fonts.
    EXPECT_FALSE(m_dc->DeleteObject(large));
    EXPECT_EQ(m_dc->GetSelectedFont(), kNoTextFont);
    EXPECT_EQ(m_dc->GetSelectedFace(), nullptr);
    EXPECT_EQ(m_dc->GetTextFace(5, name), 0);
    EXPECT_EQ(m_dc->SelectObject(large), kNoTextFont);
    m_dc->SelectObject(small);
    // The face is still open after the large font is gone because the small one uses it, and
    // selecting sets its size again.
    EXPECT_EQ(face->size->metrics.y_ppem, 20);
    // A handle is not given out again.
    const TextFontHandle again = m_dc->CreateFontIndirect(Logical(u"DejaVu Sans", -40));
    EXPECT_NE(again, large);
    // The new font joins the DejaVu Sans face that is already open.
    EXPECT_EQ(m_dc->GetOpenFaceCount(), 2);
    EXPECT_EQ(m_dc->SelectObject(again), small);
}

TEST_F(TextDeviceContextTest, AnInvalidatedContextAnswersAsNone) {
    const TextFontHandle font = m_dc->CreateFontIndirect(Logical(u"DejaVu Sans", -40));
    ASSERT_NE(font, kNoTextFont);
    m_dc->SelectObject(font);
    // Two references now exist. The Release at the end of the test gives this one back and
    // TearDown gives back the other.
    m_dc->AddRef();  // a holder
    m_dc->Invalidate();
    // A second call must be harmless.
    m_dc->Invalidate();
    EXPECT_FALSE(m_dc->IsValid());
    EXPECT_EQ(m_dc->GetLogPixelsY(), 0);
    EXPECT_EQ(m_dc->GetSelectedFont(), kNoTextFont);
    EXPECT_EQ(m_dc->GetSelectedFace(), nullptr);
    EXPECT_EQ(m_dc->SelectObject(font), kNoTextFont);
    EXPECT_FALSE(m_dc->DeleteObject(font));
    EXPECT_EQ(m_dc->CreateFontIndirect(Logical(u"DejaVu Sans", -40)), kNoTextFont);
    EXPECT_FALSE(m_dc->FontExists(u"DejaVu Sans"));
    // The marker shows that a failed GetTextFace writes nothing, not even a terminator.
    char16_t name[32] = {u'x'};
    EXPECT_EQ(m_dc->GetTextFace(32, name), 0);
    EXPECT_EQ(name[0], u'x');
    EXPECT_EQ(m_dc->GetOpenFaceCount(), 0);
    m_dc->Release();
}

// Uses no fixture, so it needs its own runtime scope and releases its contexts itself.
TEST(TextDeviceContextResolution, IsTheScreensUnlessTheMakerGivesOne) {
    KxTestRuntimeScope runtime;
    const int32_t screen = KxOglGetLogPixelsY();
    KxOglSetLogPixelsY(120);
    TextDeviceContext* fromScreen = TextDeviceContext::Create();
    TextDeviceContext* given = TextDeviceContext::Create(72);
    // Restored before the first assertion, so a failure cannot leave 120 behind for other tests.
    // It also shows that a context keeps the resolution it was created with.
    KxOglSetLogPixelsY(screen);
    ASSERT_NE(fromScreen, nullptr);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(fromScreen->GetLogPixelsY(), 120);
    EXPECT_EQ(given->GetLogPixelsY(), 72);
    // The default height is 12 points at the context's resolution.
    fromScreen->SelectObject(fromScreen->CreateFontIndirect(Logical(u"DejaVu Sans", 0)));
    given->SelectObject(given->CreateFontIndirect(Logical(u"DejaVu Sans", 0)));
    ASSERT_NE(fromScreen->GetSelectedFace(), nullptr);
    ASSERT_NE(given->GetSelectedFace(), nullptr);
    // 12 points are 12 × 120 / 72 = 20 pixels here and 12 × 72 / 72 = 12 in the other context.
    EXPECT_EQ(fromScreen->GetSelectedFace()->pixelSize, 20);
    EXPECT_EQ(given->GetSelectedFace()->pixelSize, 12);
    fromScreen->Release();
    given->Release();
}

}  // namespace

}  // namespace text_device_context_test
