/*
 * Checks the two stored forms of a find locator, text and byte block, along with its equality and
 * its whole-model state. The cases build paths from plain tables through MakePath, write them,
 * read them into a second locator and compare the two. In the text, ';' parts paths, '/' parts a
 * key from its names, and "?1", "?2" and "?3" stand for '/', ';' and '?' inside them. The fixture
 * puts KxOpSelection::Init and Term around each test.
 */
#include "selection/find_locator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/string.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace {

struct PathCase {
    const char* key;  // null: no key
    std::vector<std::u16string> names;
};

KxOpFindLocatorPath MakePath(const PathCase& c) {
    KxOpFindLocatorPath path;
    // A null key leaves path.key as constructed, which is how the tables tell a missing key from
    // the empty key "".
    if (c.key) path.key = c.key;
    path.names = c.names;
    return path;
}

std::u16string TextOf(const KxOpFindLocator& locator) {
    KxUString text;
    locator.ToText(&text);
    // Null data counts as empty text, so a locator without paths compares equal to u"".
    return text.GetData() ? std::u16string(text.GetData(), size_t(text.GetLength())) : std::u16string();
}

class KxOpFindLocatorTest : public ::testing::Test {
protected:
    KxOpFindLocatorTest() { KxOpSelection::Init(); }
    ~KxOpFindLocatorTest() override { KxOpSelection::Term(); }
};

TEST_F(KxOpFindLocatorTest, TextsOfPathListsRoundTrip) {
    const struct {
        std::vector<PathCase> paths;
        std::u16string text;
    } cases[] = {
        {{}, u""},
        {{{nullptr, {}}}, u"/"},
        {{{"kxop_selection_set_tree", {u"Sets", u"Doors"}}}, u"kxop_selection_set_tree/Sets/Doors"},
        {{{"t", {u"a/b;c?d"}}}, u"t/a?1b?2c?3d"},
        {{{"k?;/", {u"?1", u""}}}, u"k?3?2?1/?31/"},
        {{{"a", {u"x"}}, {"b", {}}, {"", {u"y"}}}, u"a/x;b;/y"},
        {{{nullptr, {u"n"}}, {"z", {}}}, u"/n;z"},
    };
    for (const auto& c : cases) {
        KxOpFindLocator locator;
        for (const PathCase& p : c.paths) locator.AddPath(MakePath(p));
        EXPECT_EQ(TextOf(locator), c.text);
        KxOpFindLocator back;
        back.FromText(c.text.c_str());
        // Asserted, since the loop below indexes back by the positions of c.paths.
        ASSERT_EQ(back.GetPathCount(), int32_t(c.paths.size())) << std::string(c.text.begin(), c.text.end());
        for (size_t i = 0; i < c.paths.size(); ++i) {
            // A missing key reads back as an empty one except in the whole-model text.
            KxOpFindLocatorPath expected = MakePath(c.paths[i]);
            // The sum is 1 only for a single path without names, the text "/". In "/n;z" it is 2 +
            // 1, so the first key is expected to be empty, not null.
            if (!expected.key && c.paths.size() + expected.names.size() > 1) expected.key = "";
            EXPECT_EQ(back.GetPathAt(int32_t(i)), expected);
        }
    }
}

TEST_F(KxOpFindLocatorTest, AnyTextParses) {
    const struct {
        const char16_t* text;
        std::vector<PathCase> paths;
    } cases[] = {
        {u"a?4/b?", {{"a?4", {u"b?"}}}},
        {u"??1?", {{"?/?", {}}}},
        {u";", {{"", {}}, {"", {}}}},
        {u"//", {{"", {u"", u""}}}},
        {u"k\u00e9y/n\u00e9", {{"NOT AN ASCII STRING", {u"n\u00e9"}}}},
    };
    for (const auto& c : cases) {
        KxOpFindLocator locator;
        locator.FromText(c.text);
        ASSERT_EQ(locator.GetPathCount(), int32_t(c.paths.size()));
        for (size_t i = 0; i < c.paths.size(); ++i)
            EXPECT_EQ(locator.GetPathAt(int32_t(i)), MakePath(c.paths[i]));
    }
    KxOpFindLocator locator;
    locator.FromText(nullptr);
    EXPECT_FALSE(locator.HasPaths());

    // A million separators: one pass over the text.
    std::u16string many(1000000, u';');
    // The same locator is read into three times; the exact counts show that FromText replaces the
    // earlier paths.
    locator.FromText(many.c_str());
    EXPECT_EQ(locator.GetPathCount(), 1000001);
    std::u16string slashes = u"k" + std::u16string(1000000, u'/');
    locator.FromText(slashes.c_str());
    ASSERT_EQ(locator.GetPathCount(), 1);
    // The first '/' ends the key "k" and starts the first name, so a million slashes give a
    // million empty names in one path.
    EXPECT_EQ(locator.GetPathAt(0).names.size(), 1000000u);
}

TEST_F(KxOpFindLocatorTest, WholeModelKeysAndEquality) {
    KxOpFindLocator locator;
    // A new locator has no paths and is not yet the whole model; Reset makes it so.
    EXPECT_FALSE(locator.IsWholeModel());
    locator.Reset();
    EXPECT_TRUE(locator.IsWholeModel());
    EXPECT_EQ(TextOf(locator), u"/");
    EXPECT_FALSE(locator.HasKey("kxop_selection_set_tree"));

    KxOpFindLocator sets;
    sets.AddPath(MakePath({"kxop_selection_set_tree", {u"A"}}));
    sets.AddPath(MakePath({"other", {}}));
    EXPECT_TRUE(sets.HasKey("other"));
    // A key matches in full, not by prefix, and null matches no key.
    EXPECT_FALSE(sets.HasKey("othe"));
    EXPECT_FALSE(sets.HasKey(nullptr));

    KxOpFindLocator copy;
    copy.Assign(sets);
    EXPECT_TRUE(copy == sets);
    // Changing a name in the copy must not reach sets, so Assign has to copy the paths themselves.
    copy.GetPathAt(0).names[0] = u"B";
    EXPECT_FALSE(copy == sets);
    copy.SetWholeModel();
    EXPECT_TRUE(copy.IsWholeModel());
    EXPECT_TRUE(copy == locator);

    KxOpFindLocator empty;
    EXPECT_FALSE(empty == locator);  // one with, one without paths
    KxOpFindLocator alsoEmpty;
    EXPECT_TRUE(empty == alsoEmpty);

    KxUString display;
    sets.GetPathAt(0).ToDisplayText(&display);
    // Display text joins key and names with a backslash, unlike the '/' of the stored text.
    EXPECT_EQ(std::u16string(display.GetData()), u"kxop_selection_set_tree\\A");
}

TEST_F(KxOpFindLocatorTest, ByteBlocksOfPathsSharingAKey) {
    KxOpFindLocator locator;
    locator.AddPath(MakePath({"kxop_selection_set_tree", {u"Sets", u"a/b"}}));
    locator.AddPath(MakePath({"kxop_selection_set_tree", {}}));
    const std::vector<uint8_t> block = locator.WritePathBlock();
    KxOpFindLocator back;
    ASSERT_TRUE(back.ReadPathBlock(block.data(), block.size()));
    EXPECT_TRUE(back == locator);

    // Every cut fails or reads the whole list (the closing padding aside); the paths read stay.
    for (size_t n = 0; n < block.size(); ++n) {
        KxOpFindLocator part;
        // A read may succeed on a short block only if the cut falls in the closing padding, so
        // success must mean full equality.
        if (part.ReadPathBlock(block.data(), n)) {
            EXPECT_TRUE(part == locator) << n;
        }
        EXPECT_LE(part.GetPathCount(), 2);
    }

    // A non-zero path word; a name count the data does not back.
    for (int32_t pathWord : {7, 0}) {
        // With 7 the path word itself is refused. With 0 that check passes, and the count
        // 0x7fffffff must fail because a single name follows it.
        KxUStreamBuffer buffer;
        {
            KxUWriteStream writer(&buffer);
            ASSERT_TRUE(writer.Begin(false, false));
            writer.WriteInt32Value(0);
            writer.WriteString("k");
            for (int32_t word : {0, 1, pathWord, 0x7fffffff}) writer.WriteInt32Value(word);
            writer.WriteWideString(u"only");
            ASSERT_TRUE(writer.End());
        }
        EXPECT_FALSE(back.ReadPathBlock(buffer.GetData(), buffer.GetLength())) << pathWord;
        // On the first pass back still holds two paths from the round trip, so a count of 0 shows
        // that a read drops old paths even when it fails.
        EXPECT_EQ(back.GetPathCount(), 0);
    }
    // A non-zero leading word, an empty key, no key.
    std::vector<uint8_t> lead = block;
    lead[0] = 1;
    EXPECT_FALSE(back.ReadPathBlock(lead.data(), lead.size()));
    KxOpFindLocator emptyKey;
    emptyKey.AddPath(MakePath({"", {u"x"}}));
    // An empty or missing key can be held and handed to WritePathBlock; the refusal is tested on
    // reading.
    const std::vector<uint8_t> noKey = emptyKey.WritePathBlock();
    EXPECT_FALSE(back.ReadPathBlock(noKey.data(), noKey.size()));
    KxOpFindLocator wholeModel;
    wholeModel.Reset();
    const std::vector<uint8_t> nullKey = wholeModel.WritePathBlock();
    EXPECT_FALSE(back.ReadPathBlock(nullKey.data(), nullKey.size()));
}

}  // namespace
