/*
 * Checks item paths and the selections built from them. The path tests compare matching, renaming,
 * joining and splitting with hand-worked results, including null and empty text. The selection
 * tests change a set and look its items up again, which shows that the list and its index stay in
 * step, and then pass it through an in-memory stream. The last test writes counts that disagree
 * with the data behind them, to show that reading depends on what the stream really holds.
 */
#include "kernel/element_item_path.h"

#include <gtest/gtest.h>

#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace element_item_path_test {

namespace {

// Bringing up the selection component also brings up the paths and, through them, the strings, so
// one pair of calls serves all the tests here.
class KxOpElementItemPathTest : public ::testing::Test {
protected:
    KxOpElementItemPathTest() { KxOpElementItemSelection::Init(); }
    ~KxOpElementItemPathTest() override { KxOpElementItemSelection::Term(); }
};

TEST_F(KxOpElementItemPathTest, PrefixesMatchWholeSegments) {
    const KxOpElementItemPath item("view", u"A\nB");
    struct Case {
        const char* kind;
        const char16_t* prefix;
        // An offset into "A\nB", which is three units long, so 3 means that nothing is left.
        int32_t rest;  // -1: no match
    };
    // "A" leaves the separator in the rest and gives 1, while "A\n" has consumed it and gives 2.
    // "folder" with "A" fails by its kind alone, as the same path matches with "view" or a null
    // kind.
    const Case cases[] = {
        {nullptr, u"A", 1},    {nullptr, u"A\nBC", -1}, {nullptr, u"A\nB\nC", -1},
        {nullptr, u"A\nB", 3}, {"view", u"A", 1},       {"folder", u"A", -1},
        {nullptr, u"A\n", 2},  {nullptr, u"AB", -1},    {nullptr, nullptr, -1},
    };
    for (const Case& c : cases) {
        // The trace shows the prefix's length, or 99 for the null prefix.
        SCOPED_TRACE(c.prefix ? std::u16string(c.prefix).size() : 99);
        const KxOpElementItemPath prefix(c.kind, c.prefix);
        const char16_t* rest = KxOpElementItemPath::MatchPrefix(item, prefix);
        if (c.rest < 0) {
            EXPECT_EQ(rest, nullptr);
        } else {
            // Pointers are compared, not text: the rest must lie inside the item's own path.
            EXPECT_EQ(rest, item.GetPath() + c.rest);
        }
    }
    EXPECT_EQ(*KxOpElementItemPath::MatchPrefix(item, KxOpElementItemPath(nullptr, u"A")), u'\n')
        << "the rest starts at the separator before B";
    EXPECT_EQ(KxOpElementItemPath::MatchPrefix(KxOpElementItemPath("view", nullptr),
                                               KxOpElementItemPath(nullptr, u"A")),
              nullptr);
}

TEST_F(KxOpElementItemPathTest, RenameJoinAndSplit) {
    KxOpElementItemPath item(nullptr, u"F1\nF2\nV");
    EXPECT_TRUE(KxOpElementItemPath::Rename(&item, KxOpElementItemPath(nullptr, u"F1\nF2"), u"G"));
    EXPECT_EQ(std::u16string(item.GetPath()), u"F1\nG\nV");
    // The first rename has replaced F2, so this prefix no longer leads, and the path must stay as
    // it is for the next step.
    EXPECT_FALSE(KxOpElementItemPath::Rename(&item, KxOpElementItemPath(nullptr, u"F1\nF2"), u"H"));
    EXPECT_TRUE(KxOpElementItemPath::Rename(&item, KxOpElementItemPath(nullptr, u"F1"), u"Top"));
    EXPECT_EQ(std::u16string(item.GetPath()), u"Top\nG\nV");

    struct Join {
        const char16_t* parent;
        const char16_t* child;
        const char16_t* joined;
    };
    // The pairs cover a separator on both sides, on neither and on the parent alone, and an empty
    // or null side, where the other comes back unchanged.
    const Join joins[] = {{u"P\n", u"\nC", u"P\nC"}, {u"P", u"C", u"P\nC"},     {u"P", u"", u"P"},
                          {u"", u"C", u"C"},         {nullptr, u"\nC", u"\nC"}, {u"P\n", u"C", u"P\nC"}};
    for (const Join& j : joins) {
        KxUString out;
        KxOpElementItemPath::Join(j.parent, j.child, &out);
        EXPECT_EQ(std::u16string(out.GetData()), std::u16string(j.joined));
    }

    int32_t length = -1;
    const char16_t* rest = nullptr;
    const char16_t* path = u"Folder\nView";
    ASSERT_TRUE(KxOpElementItemPath::SplitFirst(path, &length, &rest));
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::u16string(rest), u"View");
    ASSERT_TRUE(KxOpElementItemPath::SplitFirst(u"Leaf", &length, &rest));
    EXPECT_EQ(length, 4);
    // With no separator the rest is the terminator of the same text, not null.
    EXPECT_EQ(*rest, u'\0');
    EXPECT_FALSE(KxOpElementItemPath::SplitFirst(u"", &length, &rest));
    EXPECT_FALSE(KxOpElementItemPath::SplitFirst(u"\nX", &length, &rest));
    EXPECT_FALSE(KxOpElementItemPath::SplitFirst(nullptr, &length, &rest));
}

TEST_F(KxOpElementItemPathTest, SelectionsHoldEachItemOnce) {
    KxOpElementItemSelection selection;
    EXPECT_TRUE(selection.Add(KxOpElementItemPath("view", u"F\nA")));
    EXPECT_FALSE(selection.Add(KxOpElementItemPath("view", u"F\nA")));
    EXPECT_TRUE(selection.Add(KxOpElementItemPath("cut", u"F\nA"))) << "another kind is another item";
    EXPECT_FALSE(selection.Add(KxOpElementItemPath("view", nullptr)));
    EXPECT_EQ(selection.GetCount(), 2);
    // The first toggle takes out an item that is present; the next one adds an item that is not.
    selection.Toggle(KxOpElementItemPath("cut", u"F\nA"));
    EXPECT_FALSE(selection.Contains(KxOpElementItemPath("cut", u"F\nA")));
    selection.Toggle(KxOpElementItemPath("view", u"F\nB"));
    EXPECT_TRUE(selection.Contains(KxOpElementItemPath("view", u"F\nB")));
    // The prefix has no kind, so it reaches both items. Finding them afterwards under "G" shows
    // that the index was rebuilt from the new paths.
    selection.RenameAll(KxOpElementItemPath(nullptr, u"F"), u"G");
    EXPECT_TRUE(selection.Contains(KxOpElementItemPath("view", u"G\nA")));
    EXPECT_TRUE(selection.Contains(KxOpElementItemPath("view", u"G\nB")));
    EXPECT_TRUE(selection.Remove(KxOpElementItemPath("view", u"G\nA")));
    EXPECT_FALSE(selection.Remove(KxOpElementItemPath("view", u"G\nA")));

    KxUStreamBuffer buffer;
    KxUWriteStream writer(&buffer);
    ASSERT_TRUE(writer.Begin(false, false));
    selection.Write(&writer);
    ASSERT_TRUE(writer.End());
    KxOpElementItemSelection copy;
    // Reading must replace this item, not add to it, which the count of 1 below confirms.
    copy.Add(KxOpElementItemPath("stale", u"X"));
    KxUReadStream reader(&buffer);
    ASSERT_TRUE(reader.Begin(false, false));
    copy.Read(&reader);
    EXPECT_TRUE(reader.End(true));
    ASSERT_EQ(copy.GetCount(), 1);
    EXPECT_STREQ(copy.GetAt(0)->GetKind(), "view");
    EXPECT_EQ(std::u16string(copy.GetAt(0)->GetPath()), u"G\nB");
    KxOpElementItemSelection assigned;
    assigned = copy;
    EXPECT_TRUE(assigned.Contains(KxOpElementItemPath("view", u"G\nB")));
}

TEST_F(KxOpElementItemPathTest, RenamingTwoItemsIntoOneKeepsTheFirst) {
    KxOpElementItemSelection selection;
    selection.Add(KxOpElementItemPath("view", u"F\nV"));
    selection.Add(KxOpElementItemPath("view", u"G\nV"));
    selection.Add(KxOpElementItemPath(nullptr, u"F\nV"));
    // The first item becomes "G\nV" and now equals the second, which is dropped although it had
    // that path from the start: the earlier place in the list decides. The third is renamed too
    // but stays, as its null kind makes it a different item.
    selection.RenameAll(KxOpElementItemPath(nullptr, u"F"), u"G");
    ASSERT_EQ(selection.GetCount(), 2);
    EXPECT_STREQ(selection.GetAt(0)->GetKind(), "view");
    EXPECT_EQ(selection.GetAt(1)->GetKind(), nullptr) << "a null kind is not the empty kind of another item";
    selection.Clear();
    EXPECT_FALSE(selection.Contains(KxOpElementItemPath("view", u"G\nV")));
    // This add succeeds only if Clear emptied the index along with the list; a leftover key would
    // refuse it.
    EXPECT_TRUE(selection.Add(KxOpElementItemPath("view", u"G\nV")));
    EXPECT_TRUE(selection.Add(KxOpElementItemPath("", u"G\nV")));
    EXPECT_EQ(selection.GetCount(), 2);
}

TEST_F(KxOpElementItemPathTest, SelectionCountsSizeNothing) {
    struct Case {
        int32_t count;
        int32_t error;
    };
    // Negative counts fail on the count itself, before an item is read. The large ones are
    // accepted as counts, and reading then runs out of data after the single item.
    const Case cases[] = {{-1, 16}, {INT32_MIN, 16}, {INT32_MAX, 0}, {1000000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        KxUStreamBuffer buffer;
        KxUWriteStream writer(&buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        // The count is written by hand in front of one item, in the layout that the selection's
        // own Write uses.
        writer.WriteInt32Value(c.count);
        KxOpElementItemPath("view", u"A").Write(&writer);
        ASSERT_TRUE(writer.End());
        KxOpElementItemSelection selection;
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        selection.Read(&reader);
        if (c.error) {
            EXPECT_EQ(reader.error, c.error);
            EXPECT_EQ(selection.GetCount(), 0);
        } else {
            // The exact code is left open here, as it comes from the stream running out and not
            // from the count check.
            EXPECT_NE(reader.error, 0) << "the stream ends before the count";
            EXPECT_EQ(selection.GetCount(), 1) << "the item read before the end stays";
        }
    }
}

}  // namespace

}  // namespace element_item_path_test
