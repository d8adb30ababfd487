/*
 * Checks the text style as a node: its type registration, defaults and setters, memory accounting,
 * stream record and renderer. The fixture keeps the engine up around each test, except for the one
 * test that watches the type disappear with the engine. The stream tests look at the record twice,
 * once through a full write and read of a node and once field by field. The last tests follow the
 * renderer, which is made on request by the installed factory and deleted with its style.
 */
#include "graphics/text/text_style.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graphics/appearance/appearance_testing.h"
#include "graphics/text/text_testing.h"

namespace text_style_test {

namespace {

using appearance_test::Held;
using appearance_test::NodeStreams;

class KxOglTextStyleTest : public ::testing::Test {
protected:
    // Node types are registered only while an engine scope is alive, so it has to surround every
    // style a test makes.
    graphics_test::EngineScope m_engine;
};

// Compares whole strings of 16-bit units, so a difference in case or length counts. Neither
// pointer may be null.
bool SameText(const char16_t* a, const char16_t* b) {
    return std::u16string(a) == std::u16string(b);
}

TEST_F(KxOglTextStyleTest, IsANodeTypeOfTheGraphicsDatabase) {
    const int32_t type = KxOglTextStyle::GetClassType();
    EXPECT_STREQ(KxOglNode::GetTypeName(type), "KxOglTextStyle");
    EXPECT_EQ(KxOglNode::GetParentType(type), KxOglNode::GetClassType());
    EXPECT_GT(KxOglNode::GetStreamId(type), 0);
    EXPECT_EQ(KxOglNode::GetTypeForStreamId(KxOglNode::GetStreamId(type)), type);
    KxOglTextStyle style;
    EXPECT_EQ(style.GetType(), type);
    // GetSize is the size of the object in bytes; the size of the text is GetTextSize.
    EXPECT_EQ(style.GetSize(), sizeof(KxOglTextStyle));
}

// Uses no fixture, because the engine has to go down inside the test for the type to be seen
// unregistered.
TEST(KxOglTextStyleType, GoesWithTheGraphicsDatabase) {
    int32_t type = 0;
    {
        graphics_test::EngineScope engine;
        type = KxOglTextStyle::GetClassType();
        EXPECT_TRUE(KxOglNode::IsRegisteredType(type));
        EXPECT_EQ(KxOglNode::GetRegistrationCount(type), 1);
    }
    // The number in type is kept from the inner scope; asking GetClassType again would need the
    // engine.
    EXPECT_FALSE(KxOglNode::IsRegisteredType(type));
    EXPECT_EQ(KxOglNode::IsInitialised(), 0);
}

TEST_F(KxOglTextStyleTest, StartsWithTheDefaults) {
    KxOglTextStyle style;
    EXPECT_TRUE(SameText(style.GetFontName(), u""));
    EXPECT_EQ(style.GetTextSize(), 1.0);
    EXPECT_EQ(style.GetPointSize(), 40);
    EXPECT_EQ(style.GetWeight(), 0);
    EXPECT_EQ(style.GetFlags(), 0);
    EXPECT_EQ(style.GetMode(), KxOglTextStyle::kFilled);
    EXPECT_FALSE(style.IsItalic());
    EXPECT_FALSE(style.IsStrikeOut());
    EXPECT_EQ(style.PeekRenderer(), nullptr);
    // A new style counts no references, which is why it can live on the stack here.
    EXPECT_EQ(style.GetRefCount(), 0);
}

TEST_F(KxOglTextStyleTest, SettersStoreTheirValues) {
    KxOglTextStyle style;
    style.SetFontName(u"Arial");
    style.SetSize(0.25);
    style.SetPointSize(12);
    style.SetWeight(700);
    style.SetMode(KxOglTextStyle::kOutlined);
    EXPECT_TRUE(SameText(style.GetFontName(), u"Arial"));
    EXPECT_EQ(style.GetTextSize(), 0.25);
    EXPECT_EQ(style.GetPointSize(), 12);
    EXPECT_EQ(style.GetWeight(), 700);
    EXPECT_EQ(style.GetMode(), KxOglTextStyle::kOutlined);
    // A null name is stored as the empty name, so GetFontName can be read without a null test.
    style.SetFontName(nullptr);
    EXPECT_TRUE(SameText(style.GetFontName(), u""));

    struct Case {
        int32_t flags;
        bool italic, strikeOut;
    };
    // Bit 1 is italic and bit 4 is strike-out, so 5 is both. The value 2 sets neither but is still
    // stored and returned unchanged.
    const Case cases[] = {
        {0, false, false}, {1, true, false}, {4, false, true}, {5, true, true}, {2, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        style.SetFlags(c.flags);
        EXPECT_EQ(style.GetFlags(), c.flags);
        EXPECT_EQ(style.IsItalic(), c.italic);
        EXPECT_EQ(style.IsStrikeOut(), c.strikeOut);
    }
}

TEST_F(KxOglTextStyleTest, NodeEqualityIsAlwaysFalse) {
    KxOglTextStyle a, b;
    EXPECT_FALSE(KxOglNode::IsEqual(&a, &b));
    // Even a style and itself are unequal here, so node equality cannot serve to find equal
    // styles; the cache compares the values instead.
    EXPECT_FALSE(KxOglNode::IsEqual(&a, &a));
}

TEST_F(KxOglTextStyleTest, ContentsAreTheNameAndTwentyFourBytes) {
    KxOglTextStyle style;
    // An empty name still takes its 2-byte terminator: 2 + 24 = 26. With Arial it is (5 + 1) * 2 +
    // 24 = 36.
    EXPECT_EQ(style.GetContentsMemoryUsage(nullptr, 0, 0), 26u);
    style.SetFontName(u"Arial");
    EXPECT_EQ(style.GetContentsMemoryUsage(nullptr, 0, 0), 36u);
    // The node's total adds the object itself to its contents.
    EXPECT_EQ(KxOglNode::GetMemoryUsage(&style, 0, 0), 36u + sizeof(KxOglTextStyle));
}

TEST_F(KxOglTextStyleTest, StreamFormRoundTripsEveryValue) {
    Held<KxOglTextStyle> style = appearance_test::Hold(new KxOglTextStyle);
    // The name has a unit outside ASCII, and every value set here differs from its default, so a
    // field lost on the way would show.
    style->SetFontName(u"Courier \u00e9");
    style->SetSize(0.5);
    style->SetPointSize(18);
    style->SetWeight(300);
    style->SetFlags(5);
    style->SetMode(KxOglTextStyle::kOutlined);
    NodeStreams streams(449);
    streams.Write({style.get()});
    ASSERT_EQ(streams.error, 0);
    auto nodes = streams.Read(1);
    ASSERT_EQ(streams.error, 0);
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_EQ(nodes[0]->GetType(), KxOglTextStyle::GetClassType());
    const auto* read = static_cast<const KxOglTextStyle*>(nodes[0].get());
    EXPECT_TRUE(SameText(read->GetFontName(), u"Courier \u00e9"));
    EXPECT_EQ(read->GetTextSize(), 0.5);
    EXPECT_EQ(read->GetPointSize(), 18);
    EXPECT_EQ(read->GetWeight(), 300);
    EXPECT_EQ(read->GetFlags(), 5);
    EXPECT_EQ(read->GetMode(), KxOglTextStyle::kOutlined);
}

TEST_F(KxOglTextStyleTest, RecordIsNameSizeThenFourIntegers) {
    KxOglTextStyle style;
    style.SetFontName(u"Arial");
    style.SetSize(2.5);
    style.SetPointSize(9);
    style.SetWeight(400);
    style.SetFlags(1);
    style.SetMode(1);
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        KxUWriteStream writer(&sink);
        writer.typed = 1;
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        style.Write(&writer);
        // A marker straight after the record. Reading it back as the fifth integer shows that the
        // record ends after exactly four, with nothing extra and nothing missing.
        writer.WriteInt32Value(77);
        ASSERT_EQ(writer.error, 0);
        writer.End();
    }
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    // The reads must follow the order of writing, since the record is taken apart field by field:
    // name, real, then integers.
    KxUString name;
    reader.ReadWideString(name);
    EXPECT_TRUE(SameText(name.GetData(), u"Arial"));
    EXPECT_EQ(reader.ReadReal(), 2.5);
    // Point size, weight, flags and mode, then the marker.
    for (int32_t value : {9, 400, 1, 1, 77}) EXPECT_EQ(reader.ReadInt32(), value);
    EXPECT_EQ(reader.error, 0);
    reader.End(false);
}

TEST_F(KxOglTextStyleTest, RendererComesFromTheInstalledFactoryOnceAndGoesWithTheStyle) {
    // Declared outside the block so that it outlives the style and can count the renderer's
    // deletion.
    text_testing::RendererLog log;
    {
        KxOglTextStyle style;
        EXPECT_EQ(style.GetRenderer(), nullptr);  // no factory installed
        text_testing::InstalledFactory installed(&log);
        ASSERT_TRUE(installed.installed);
        // The null answer from before the factory was installed was not remembered, so this call
        // creates the renderer; the later calls return the same one.
        KxOglTextRenderer* renderer = style.GetRenderer();
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->GetStyle(), &style);
        EXPECT_EQ(style.GetRenderer(), renderer);
        EXPECT_EQ(style.PeekRenderer(), renderer);
        EXPECT_EQ(log.creates, 1);
        EXPECT_EQ(log.deletes, 0);
    }
    // The factory was declared after the style and so went first; the renderer was still deleted
    // once, with its style.
    EXPECT_EQ(log.deletes, 1);
}

TEST_F(KxOglTextStyleTest, AFactoryWithoutRendererIsAskedAgain) {
    text_testing::RendererLog log;
    log.answerNull = true;
    text_testing::InstalledFactory installed(&log);
    // Declared after the log and the factory, so the style and its renderer go while the log is
    // still there.
    KxOglTextStyle style;
    EXPECT_EQ(style.GetRenderer(), nullptr);
    log.answerNull = false;
    EXPECT_NE(style.GetRenderer(), nullptr);
    // The null answer is not counted as a creation, and it did not stop the second request from
    // reaching the factory.
    EXPECT_EQ(log.creates, 1);
}

}  // namespace

}  // namespace text_style_test
