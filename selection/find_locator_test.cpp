#include "selection/find_locator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/string.h"

namespace {

struct PathCase {
    const char* key;  // null: no key
    std::vector<std::u16string> names;
};

KxOpFindLocatorPath MakePath(const PathCase& c) {
    KxOpFindLocatorPath path;
    if (c.key) path.key = c.key;
    path.names = c.names;
    return path;
}

std::u16string TextOf(const KxOpFindLocator& locator) {
    KxUString text;
    locator.ToText(&text);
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
        ASSERT_EQ(back.GetPathCount(), int32_t(c.paths.size())) << std::string(c.text.begin(), c.text.end());
        for (size_t i = 0; i < c.paths.size(); ++i) {
            // A missing key reads back as an empty one except in the whole-model text.
            KxOpFindLocatorPath expected = MakePath(c.paths[i]);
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
    locator.FromText(many.c_str());
    EXPECT_EQ(locator.GetPathCount(), 1000001);
    std::u16string slashes = u"k" + std::u16string(1000000, u'/');
    locator.FromText(slashes.c_str());
    ASSERT_EQ(locator.GetPathCount(), 1);
    EXPECT_EQ(locator.GetPathAt(0).names.size(), 1000000u);
}

TEST_F(KxOpFindLocatorTest, WholeModelKeysAndEquality) {
    KxOpFindLocator locator;
    EXPECT_FALSE(locator.IsWholeModel());
    locator.Reset();
    EXPECT_TRUE(locator.IsWholeModel());
    EXPECT_EQ(TextOf(locator), u"/");
    EXPECT_FALSE(locator.HasKey("kxop_selection_set_tree"));

    KxOpFindLocator sets;
    sets.AddPath(MakePath({"kxop_selection_set_tree", {u"A"}}));
    sets.AddPath(MakePath({"other", {}}));
    EXPECT_TRUE(sets.HasKey("other"));
    EXPECT_FALSE(sets.HasKey("othe"));
    EXPECT_FALSE(sets.HasKey(nullptr));

    KxOpFindLocator copy;
    copy.Assign(sets);
    EXPECT_TRUE(copy == sets);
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
    EXPECT_EQ(std::u16string(display.GetData()), u"kxop_selection_set_tree\\A");
}

}  // namespace
