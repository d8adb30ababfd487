/*
 * Tests how a font set chooses the fonts for a text, measures it and keeps its shaped results,
 * against a real device context and installed fonts. The fixture brings up the text resources,
 * language and context, and each test then makes its own sets on that shared context. The order
 * matters: the fallback key has to be in place before a set is constructed, since the constructor
 * reads it. Layouts are checked by slot number and glyph index, where index 0 marks a character
 * the font lacks. Caching is observed from outside, through the process-wide count of shaping
 * calls and the set's byte total.
 */
#include "graphics/text/text_font_set.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/text/text_device_context.h"
#include "graphics/text/text_font.h"
#include "graphics/text/text_testing.h"
#include "runtime/resource.h"
#include "runtime/sys_locale.h"
#include "runtime/vector.h"
#include "testing/runtime_scope.h"

namespace text_font_set_test {

namespace {

using quenlith::windows::kNoTextFont;
using quenlith::windows::kTextFontFallback;
using quenlith::windows::TextDeviceContext;
using quenlith::windows::TextFontSet;
using text_testing::Narrow;

// Copies the indices out, so that a result can still be compared after the same vector has been
// filled by a later Layout.
std::vector<int32_t> Values(const KxUIntVector& v) {
    return std::vector<int32_t>(v.Begin(), v.End());
}

// Font sets on a context at 96 pixels per inch, in en-US unless a test says otherwise, with the
// fallback key as the test sets it.
class TextFontSetTest : public ::testing::Test {
protected:
    // Runs before the test body constructs a set, because the TextFontSet constructor looks up the
    // translated fallback key.
    void SetUp() override {
        KxUResource::Init();
        KxUSysLocale::SetLanguage(u"en-US");
        m_dc = TextDeviceContext::Create(96);
        ASSERT_NE(m_dc, nullptr);
    }
    // The sets are locals of the test body, so they have dropped their own references to the
    // context before the fixture gives up its one here.
    void TearDown() override {
        m_dc->Release();
        KxUSysLocale::SetLanguage(nullptr);
        KxUResource::Term();
    }

    // A set of the face at the point size on the test's context.
    std::unique_ptr<TextFontSet> Make(const char16_t* face, int32_t pointSize, bool fallback) {
        // The fallback faces are fixed at this point: a test that wants its own list calls SetText
        // before Make, and later changes to the key don't reach this set.
        auto set = std::make_unique<TextFontSet>();
        set->SetDeviceContext(m_dc);
        set->SetOptions(fallback ? kTextFontFallback : 0);
        set->SetFont(KxOglTextFont(face, pointSize));
        return set;
    }
    // The matched family of a slot's font; empty without one.
    std::string Family(TextFontSet& set, int32_t slot) {
        // Makes the slot's font if this is its first use. The font then stays selected in the
        // context shared by the test's sets. The name read back is that of the face matched, which
        // can differ from the one asked for, as when Tahoma yields a Noto family.
        const auto font = set.GetFontHandle(slot);
        if (font == kNoTextFont) return std::string();
        m_dc->SelectObject(font);
        char16_t name[32] = {};
        m_dc->GetTextFace(32, name);
        return Narrow(name);
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans all use
    // of the resources and the context.
    KxTestRuntimeScope m_runtime;
    TextDeviceContext* m_dc = nullptr;
};

TEST_F(TextFontSetTest, FallbackFacesComeFromTheKeyThenTheFixedSix) {
    struct Case {
        const char16_t* key;  // null: no key
        std::vector<std::string> faces;
    };
    const std::vector<std::string> fixed = {"MingLiU-ExtB", "Mangal",  "Batang",
                                            "BatangChe",    "Gungsuh", "GungsuhChe"};
    // The key gives at most its first five faces, then the six fixed ones follow, and 5 + 6 fills
    // the eleven places. In the second case f and g are therefore cut off. The blanks before "a"
    // are dropped while the one after "b" stays. With one face in the key, 1 + 6 leaves four
    // places empty.
    const Case cases[] = {
        {nullptr,
         {"MingLiU-ExtB", "Mangal", "Batang", "BatangChe", "Gungsuh", "GungsuhChe", "", "", "", "", ""}},
        {u"  a,b ,c,d,e,f,g  ",
         {"a", "b ", "c", "d", "e", "MingLiU-ExtB", "Mangal", "Batang", "BatangChe", "Gungsuh",
          "GungsuhChe"}},
        {u"DejaVu Serif",
         {"DejaVu Serif", "MingLiU-ExtB", "Mangal", "Batang", "BatangChe", "Gungsuh", "GungsuhChe", "", "",
          "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key ? Narrow(c.key) : "no key");
        // The case without a key has to come first, as nothing in the loop takes a key away again.
        if (c.key) KxUResource::SetText("kxodmfc_font_fallback_list", c.key);
        TextFontSet set;
        for (int32_t i = 0; i < 11; ++i)
            EXPECT_EQ(Narrow(set.GetFallbackFace(i).GetData()), c.faces[size_t(i)]);
    }
}

TEST_F(TextFontSetTest, WithoutTheKeyOnlyTheKoreanAndTaiwaneseSubstitutesHaveFonts) {
    auto set = Make(u"DejaVu Sans", 12, true);
    EXPECT_EQ(Family(*set, 0), "DejaVu Sans");
    EXPECT_NE(Family(*set, 1), "");  // MingLiU-ExtB: a serif face for zh-tw
    EXPECT_EQ(Family(*set, 2), "");  // Mangal: no face here covers Hindi
    // Slot k is served by face k - 1, so slots 3 to 6 are Batang, BatangChe, Gungsuh and
    // GungsuhChe.
    for (int32_t slot = 3; slot <= 6; ++slot) EXPECT_NE(Family(*set, slot), "") << slot;
    // Faces 6 to 10 are empty strings here, and an empty face gives its slot no font.
    for (int32_t slot = 7; slot <= 11; ++slot) EXPECT_EQ(set->GetFontHandle(slot), kNoTextFont) << slot;
}

TEST_F(TextFontSetTest, FallbackFindsTheFirstSlotThatCoversTheText) {
    KxUResource::SetText("kxodmfc_font_fallback_list", u"DejaVu Sans Mono,DejaVu Serif,Noto Sans CJK SC");
    auto on = Make(u"DejaVu Sans", 12, true);
    auto off = Make(u"DejaVu Sans", 12, false);
    KxUIntVector glyphs;
    int64_t slot = -1;

    // A layout has one slot for the whole text. The Latin letter alone would fit slot 0, but the
    // Han character moves both to slot 3, the first font that has the two.
    ASSERT_TRUE(on->Layout(u"A无", &glyphs, &slot));
    EXPECT_EQ(slot, 3);
    ASSERT_EQ(glyphs.GetLength(), 2);
    EXPECT_NE(glyphs[0], 0);
    EXPECT_NE(glyphs[1], 0);
    EXPECT_EQ(Family(*on, 3), "Noto Sans CJK SC");

    // Without the fallback option the primary font is used even when it lacks characters: the call
    // succeeds and the missing one becomes glyph 0.
    ASSERT_TRUE(off->Layout(u"A无", &glyphs, &slot));
    EXPECT_EQ(slot, 0);
    ASSERT_EQ(glyphs.GetLength(), 2);
    EXPECT_NE(glyphs[0], 0);
    EXPECT_EQ(glyphs[1], 0);  // DejaVu Sans has no Han

    // No slot covers all three: the shaped items pick the slot missing least.
    const int64_t before = TextFontSet::GetShapeCallCount();
    // Slot 3 has the two Han characters and misses only the Armenian letter, while DejaVu Sans
    // misses two. The answer is still a success, with glyph 0 in third place.
    ASSERT_TRUE(on->Layout(u"无标Ա", &glyphs, &slot));
    EXPECT_EQ(slot, 3);
    ASSERT_EQ(glyphs.GetLength(), 3);
    EXPECT_NE(glyphs[0], 0);
    EXPECT_NE(glyphs[1], 0);
    EXPECT_EQ(glyphs[2], 0);
    const int64_t shaped = TextFontSet::GetShapeCallCount();
    EXPECT_GT(shaped, before);
    const std::vector<int32_t> first = Values(glyphs);
    ASSERT_TRUE(on->Layout(u"无标Ա", &glyphs, &slot));
    EXPECT_EQ(TextFontSet::GetShapeCallCount(), shaped);  // from the shaping cache
    EXPECT_EQ(Values(glyphs), first);
    EXPECT_EQ(slot, 3);

    for (TextFontSet* set : {on.get(), off.get()}) {
        // Leaves stale values in both outputs, so that the checks show an empty text clears the
        // glyphs and sets the slot to 0, rather than leaving them untouched.
        glyphs.PushBack(7);
        slot = 5;
        ASSERT_TRUE(set->Layout(u"", &glyphs, &slot));
        EXPECT_EQ(slot, 0);
        EXPECT_EQ(glyphs.GetLength(), 0);
    }
}

TEST_F(TextFontSetTest, ATextOneFontLaysOutIsShapedOnce) {
    KxUResource::SetText("kxodmfc_font_fallback_list", u"DejaVu Sans Mono,Noto Sans CJK SC");
    auto set = Make(u"DejaVu Sans", 12, true);
    KxUIntVector glyphs;
    int64_t slot = -1;
    ASSERT_TRUE(set->Layout(u"12.5 m", &glyphs, &slot));
    const std::vector<int32_t> latin = Values(glyphs);
    ASSERT_TRUE(set->Layout(u"无", &glyphs, &slot));
    EXPECT_EQ(slot, 2);
    // Both counts are taken once each text has been laid out, so any rise in the loop below would
    // mean repeated shaping or a second cache entry.
    const int64_t shaped = TextFontSet::GetShapeCallCount();
    const int64_t bytes = set->GetShapingCacheBytes();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(set->Layout(u"12.5 m", &glyphs, &slot));
        EXPECT_EQ(slot, 0);
        EXPECT_EQ(Values(glyphs), latin);
        ASSERT_TRUE(set->Layout(u"无", &glyphs, &slot));
        EXPECT_EQ(slot, 2);
    }
    EXPECT_EQ(TextFontSet::GetShapeCallCount(), shaped) << "laid out again from the cache";
    EXPECT_EQ(set->GetShapingCacheBytes(), bytes);
    // Another primary font lays the text out anew.
    set->SetFont(KxOglTextFont(u"DejaVu Serif", 12));
    ASSERT_TRUE(set->Layout(u"12.5 m", &glyphs, &slot));
    // SetFont drops the primary font, and the cached layouts go with it. Only the one text is
    // stored again, so the bytes end below the total held for two.
    EXPECT_GT(TextFontSet::GetShapeCallCount(), shaped);
    EXPECT_LT(set->GetShapingCacheBytes(), bytes);
}

TEST_F(TextFontSetTest, AFaceNotInstalledLeavesItsSlotEmpty) {
    KxUResource::SetText("kxodmfc_font_fallback_list", u"NoSuchFace,Noto Sans CJK SC");
    auto set = Make(u"DejaVu Sans", 12, true);
    EXPECT_EQ(set->GetFontHandle(1), kNoTextFont);
    KxUIntVector glyphs;
    int64_t slot = -1;
    // The slot without a font is passed over, and the search goes on to slot 2.
    ASSERT_TRUE(set->Layout(u"无", &glyphs, &slot));
    EXPECT_EQ(slot, 2);
}

TEST_F(TextFontSetTest, SeparatorsInAFaceAddNothingToTheQuery) {
    // No face has this whole string as its name, yet the primary slot gets a font, unlike a
    // fallback slot whose face isn't installed. The style stays "Book", which shows that the part
    // after the colon was not read as a weight.
    EXPECT_FALSE(m_dc->FontExists(u"DejaVu Sans:weight=200"));
    auto set = Make(u"DejaVu Sans:weight=200", 12, false);
    ASSERT_NE(set->GetFontHandle(0), kNoTextFont);
    m_dc->SelectObject(set->GetFontHandle(0));
    EXPECT_STREQ(m_dc->GetSelectedFace()->face->style_name, "Book");
}

TEST_F(TextFontSetTest, TheDefaultKeyFindsTheLanguagesHanFace) {
    struct Case {
        const char16_t* language;
        int64_t slot;
        const char* family;
    };
    // In en-US, Tahoma and the first fallback face lack the Han text, and MS UI Gothic in slot 2
    // leads to the Japanese family. In zh-CN the font matched for Tahoma already covers it, so
    // slot 0 answers.
    const Case cases[] = {{u"en-US", 2, "Noto Sans CJK JP"}, {u"zh-CN", 0, "Noto Sans CJK SC"}};
    KxUResource::SetText("kxodmfc_font_fallback_list",
                         u"Lucida Sans Unicode,MS UI Gothic,PMingLIU,SimSun,Gulim");
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.language));
        // The language changes before a new set is made, so no font matched for the previous
        // language is carried over.
        KxUSysLocale::SetLanguage(c.language);
        auto set = Make(u"Tahoma", 12, true);
        KxUIntVector glyphs;
        int64_t slot = -1;
        ASSERT_TRUE(set->Layout(u"无标题", &glyphs, &slot));
        EXPECT_EQ(slot, c.slot);
        EXPECT_EQ(glyphs.GetLength(), 3);
        EXPECT_EQ(Family(*set, int32_t(slot)), c.family);
    }
}

TEST_F(TextFontSetTest, MetricsAndExtentsAreGdisScaledToTheLineHeight) {
    // 30 points at 96 pixels per inch are 30 * 96 / 72 = 40 pixels.
    auto set = Make(u"DejaVu Sans", 30, false);  // 40 pixels
    int32_t descent = 0, ascent = 0;
    ASSERT_TRUE(set->GetMetrics(&descent, &ascent));
    EXPECT_EQ(descent, 10);
    EXPECT_EQ(ascent, 30);
    // The scale is 2.0 / (10 + 30) = 0.05. The scaled metrics are whole numbers: a descent of 0.5
    // becomes 1 and an ascent of 1.5 becomes 2.
    set->SetLineHeight(2.0);
    EXPECT_DOUBLE_EQ(set->GetScale(), 0.05);
    ASSERT_TRUE(set->GetScaledMetrics(&descent, &ascent));
    EXPECT_EQ(descent, 1);
    EXPECT_EQ(ascent, 2);

    // The hinted advance of "H" at 40 pixels, read from FreeType apart from the set.
    m_dc->SelectObject(set->GetFontHandle(0));
    FT_Face face = m_dc->GetSelectedFace()->face;
    ASSERT_EQ(FT_Load_Char(face, 'H', FT_LOAD_DEFAULT), 0);
    // FreeType gives advances in 64ths of a pixel; adding 32 before the shift rounds to the
    // nearest pixel.
    const double advance = double((face->glyph->advance.x + 32) >> 6);
    float size[2] = {-1, -1};
    set->Measure(size, u"H");
    EXPECT_FLOAT_EQ(size[0], float(0.05 * advance));
    // The measured height rests on 46 pixels, not the 40 that GetMetrics adds up to, so it is 2.3
    // for a line height of 2.0.
    EXPECT_FLOAT_EQ(size[1], float(0.05 * (37 + 9)));
    set->Measure(size, u"");
    EXPECT_EQ(size[0], 0.0f);
    EXPECT_EQ(size[1], 0.0f);
}

TEST_F(TextFontSetTest, HostileTextLaysOutWithTheDefaultGlyph) {
    struct Case {
        const char* name;
        std::u16string text;
    };
    const Case cases[] = {
        {"unpaired high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b"},
        {"unpaired low surrogate", std::u16string(1, char16_t(0xDC00))},
        {"noncharacter", std::u16string(1, char16_t(0xFFFF))},
        {"controls", u"\x01\x02\x1b"},
        {"supplementary", u"\U0001F600"},
    };
    for (bool fallback : {true, false}) {
        auto set = Make(u"DejaVu Sans", 12, fallback);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fallback ? " fallback" : ""));
            KxUIntVector glyphs;
            int64_t slot = -1;
            ASSERT_TRUE(set->Layout(c.text.c_str(), &glyphs, &slot));
            EXPECT_GE(slot, 0);
            // Units bound the glyph count, not characters: U+1F600 is two UTF-16 units, so one
            // glyph or two would pass.
            EXPECT_LE(glyphs.GetLength(), int32_t(c.text.size()));
            EXPECT_GT(glyphs.GetLength(), 0);
        }
    }
}

TEST_F(TextFontSetTest, LongTextLaysOutInLinearTime) {
    // Alternating scripts no one font covers make an item per character, each shaped in every
    // slot: the worst case of the shaping path.
    auto set = Make(u"DejaVu Sans", 12, true);
    auto timed = [&](int32_t n) {
        std::u16string text;
        // The script changes at each character, so no two neighbours can share an item.
        for (int32_t i = 0; i < n; ++i) text += i % 2 ? u'无' : u'Ա';
        KxUIntVector glyphs;
        int64_t slot = -1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(set->Layout(text.c_str(), &glyphs, &slot));
        EXPECT_EQ(glyphs.GetLength(), n);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double small = timed(2000);
    // A different length is a different cache key, so this text is shaped anew. Linear work would
    // take about 10 times as long and quadratic about 100. The bound of 30 lies between, and the
    // added half second absorbs timer noise when the small run is very short.
    const double large = timed(20000);
    EXPECT_LT(large, 30 * small + 0.5);  // ten times the text: far from a hundred times the time
    // A single script that the primary font covers, but with more units than a 16-bit cluster
    // index can count.
    std::u16string latin(100000, u'a');
    KxUIntVector glyphs;
    int64_t slot = -1;
    EXPECT_TRUE(set->Layout(latin.c_str(), &glyphs, &slot));
    EXPECT_EQ(glyphs.GetLength(), 100000);
}

TEST_F(TextFontSetTest, RightToLeftItemsSetTheirDigitsApart) {
    auto set = Make(u"DejaVu Sans", 12, false);
    const std::u16string text = u"\u0639\u0631\u0628 12 \u0639\u0631\u0628";
    // The runs come from the set's cache and belong to the set, so the pointer is used only while
    // the set lives and its fonts are unchanged.
    const std::vector<quenlith::windows::TextRun>* runs = set->Shape(text.c_str(), int32_t(text.size()));
    ASSERT_NE(runs, nullptr);
    ASSERT_EQ(runs->size(), 3u);
    // Units 0 to 2 are letters, 3 a space, 4 and 5 the digits, 6 a space and 7 to 9 letters. The
    // spaces go with the right-to-left items, giving the ranges 0-3, 4-5 and 6-9.
    const int32_t starts[3] = {0, 4, 6};
    const bool rightToLeft[3] = {true, false, true};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const quenlith::windows::TextRun& run = (*runs)[i];
        EXPECT_EQ(run.slot, 0);
        EXPECT_EQ(run.item.start, starts[i]);
        EXPECT_EQ(run.item.analysis.rightToLeft, rightToLeft[i]);
        // An item stores only its start; it ends where the next one starts, or at the end of the
        // text. Clusters have one entry per unit of that range, while the other arrays have one
        // per glyph.
        const int32_t end = i + 1 < 3 ? starts[i + 1] : int32_t(text.size());
        EXPECT_EQ(int32_t(run.clusters.size()), end - starts[i]);
        ASSERT_FALSE(run.glyphs.empty());
        EXPECT_EQ(run.advances.size(), run.glyphs.size());
        EXPECT_EQ(run.offsets.size(), run.glyphs.size());
        EXPECT_EQ(run.visualAttributes.size(), run.glyphs.size());
        EXPECT_TRUE(run.visualAttributes[0] & quenlith::windows::kTextClusterStart);
        // Each cluster entry is an index into the run's own glyphs, so it has to stay below their
        // number.
        for (uint16_t glyph : run.clusters) EXPECT_LT(glyph, run.glyphs.size());
        for (int32_t advance : run.advances) EXPECT_GT(advance, 0);
        EXPECT_GT(run.abc.b, 0);
    }
    // The digits in visual order, left to right.
    EXPECT_LT((*runs)[1].clusters[0], (*runs)[1].clusters[1]);
}

TEST_F(TextFontSetTest, FacesTooLongOrTooLargeHaveNoFont) {
    auto longFace = Make(u"DejaVu Sans DejaVu Sans DejaVu S", 12, false);  // 32 units
    EXPECT_EQ(longFace->GetFontHandle(0), kNoTextFont);
    KxUIntVector glyphs;
    int64_t slot = -1;
    // With the fallback option off there is no other slot to turn to, so a primary font that can't
    // be made fails the layout.
    EXPECT_FALSE(longFace->Layout(u"a", &glyphs, &slot));
    auto huge = Make(u"DejaVu Sans", 49200, false);  // 65,600 pixels
    EXPECT_EQ(huge->GetFontHandle(0), kNoTextFont);
    // 49150 * 96 / 72 is 65,533 after rounding down, and this still gets a font, while the 65,600
    // above gets none.
    auto largest = Make(u"DejaVu Sans", 49150, false);  // 65,533 pixels
    EXPECT_NE(largest->GetFontHandle(0), kNoTextFont);
}

TEST_F(TextFontSetTest, WithoutAContextNothingLaysOutOrMeasures) {
    auto set = Make(u"DejaVu Sans", 12, true);
    KxUIntVector glyphs;
    int64_t slot = -1;
    // Succeeds first, so the text has been laid out once; after the context is invalidated the
    // same text has to fail all the same, whatever the set has kept.
    ASSERT_TRUE(set->Layout(u"a", &glyphs, &slot));
    // The set is not told of this. It finds out through its own reference to the context at the
    // next call.
    m_dc->Invalidate();
    EXPECT_FALSE(set->Layout(u"a", &glyphs, &slot));
    EXPECT_EQ(set->GetFontHandle(0), kNoTextFont);
    float size[2] = {-1, -1};
    set->Measure(size, u"a");
    EXPECT_EQ(size[0], 0.0f);
    int32_t descent = 0, ascent = 0;
    EXPECT_FALSE(set->GetMetrics(&descent, &ascent));
    EXPECT_EQ(set->Shape(u"a", 1), nullptr);
}

}  // namespace

}  // namespace text_font_set_test
