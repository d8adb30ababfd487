/*
 * Sends appearances that hold JSON assets through a memory stream at versions 442 and 430 and
 * checks what comes back. A test builds its asset with SampleAsset, wraps it with WithAsset, and
 * lets NodeStreams write and read the nodes. Where a database takes part, the writing one goes out
 * of scope before the read starts with another, so the result must come from the stream alone.
 * Errors are read from NodeStreams after each pass, before the nodes are looked at.
 */
#include "graphics/appearance/asset_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/appearance_testing.h"
#include "graphics/appearance/asset_json_reader.h"
#include "graphics/appearance/asset_json_writer.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material_asset.h"
#include "runtime/string.h"

namespace asset_conversion_test {

namespace {

using appearance_test::Held;
using appearance_test::Hold;
using appearance_test::NodeStreams;

class KxOglAssetConversionTest : public ::testing::Test {
protected:
    // As a fixture member it is built before the test body and destroyed after it, so nodes held
    // by locals are released while it still exists.
    graphics_test::EngineScope m_engine;
};

// Goes through UTF-8 so that gtest can compare and print the dumps as ordinary strings; the
// returned string owns its copy.
std::string DumpOf(const KxOglLustreAsset& asset) {
    KxUString text;
    asset.Dump(&text);
    KxUString8 narrow;
    KxUString8::FromWideUtf8(text.GetData(), &narrow, true);
    return narrow.GetData();
}

// The JSON form of a small structured asset with a connected one.
Held<KxOglJsonLustreAsset> SampleAsset(const char16_t* definition) {
    Held<KxOglLustreAsset> structured = Hold(new KxOglLustreAsset(u"Library", definition));
    // The first test compares this GUID after the round trip.
    structured->versionGuid.Create();
    structured->SetUiName(u"Oak");
    KxOglLustreAssetProperty scale(u"scale");
    scale.SetScalar(2.5);
    scale.SetUnits(kKxOglAssetUnitMeter);
    structured->AppendProperty(scale);
    // Not held here: the connection added to the map property below is what keeps the bitmap.
    KxOglLustreAsset* bitmap = new KxOglLustreAsset(u"Library", u"Bitmap");
    KxOglLustreAssetProperty file(u"file");
    file.SetUri(u"http://server/oak.png");
    bitmap->AppendProperty(file);
    // This nesting produces the "map/file" path that the first test looks for in the dump.
    KxOglLustreAssetProperty map(u"map");
    map.SetTexture();
    map.SetConnectionEnabled(true);
    map.AddConnection(bitmap);
    structured->AppendProperty(map);
    // The structured asset is let go on return; the caller gets one reference to the JSON asset.
    return Hold(KxOglAssetJsonWriter::Write(structured.get()));
}

Held<KxOglAppearance> WithAsset(KxOglJsonLustreAsset* asset) {
    Held<KxOglAppearance> appearance = Hold(new KxOglAppearance);
    appearance->SetAsset(asset);
    return appearance;
}

// Two appearances hold the same asset pointer, and the test expects the reader to give both one
// common asset again.
TEST_F(KxOglAssetConversionTest, SharedAssetsAreConvertedAndWrittenOnce) {
    Held<KxOglJsonLustreAsset> asset = SampleAsset(u"Wood");
    Held<KxOglAppearance> first = WithAsset(asset.get());
    Held<KxOglAppearance> second = WithAsset(asset.get());
    NodeStreams streams(442);
    {
        KxOglDB database;
        streams.Write({first.get(), second.get()}, &database);
        ASSERT_EQ(streams.error, 0);
        // Looks up by the JSON asset's address what the write registered for it, which is expected
        // to be a structured asset.
        KxOglNode* structured = database.FindSharedNode(asset.get());
        ASSERT_NE(structured, nullptr);
        EXPECT_EQ(structured->GetType(), KxOglLustreAsset::GetClassType());
    }
    KxOglDB database;
    auto nodes = streams.Read(2, &database);
    ASSERT_EQ(streams.error, 0);
    ASSERT_EQ(nodes.size(), 2u);
    const auto* a = static_cast<const KxOglAppearance*>(nodes[0].get());
    const auto* b = static_cast<const KxOglAppearance*>(nodes[1].get());
    ASSERT_TRUE(a->flags & KxOglAppearance::kHasAsset);
    ASSERT_NE(a->asset, nullptr);
    // One structured asset was written: both references lead to one conversion.
    EXPECT_EQ(a->asset, b->asset);
    EXPECT_EQ(a->asset->GetRefCount(), 4);  // two appearances and both dictionaries of the database

    // Both texts are parsed back into structured assets, so the comparison is of content and not
    // of JSON formatting.
    Held<KxOglLustreAsset> original = Hold(KxOglAssetJsonReader::Read(*asset));
    Held<KxOglLustreAsset> converted = Hold(KxOglAssetJsonReader::Read(*a->asset));
    ASSERT_NE(converted, nullptr);
    EXPECT_TRUE(converted->versionGuid.Equals(original->versionGuid));
    EXPECT_TRUE(KxOglNode::IsEqual(converted.get(), original.get()));
    EXPECT_EQ(DumpOf(*converted), DumpOf(*original));
    // Guards against both dumps being equal merely because both lack the connected bitmap.
    EXPECT_NE(DumpOf(*converted).find("map/file:http://server/oak.png\n"), std::string::npos);
}

TEST_F(KxOglAssetConversionTest, EqualTextsShareTheConversionByCopy) {
    Held<KxOglJsonLustreAsset> asset = SampleAsset(u"Stone");
    // The clone has the same text at another address, so sharing by pointer cannot apply to it.
    Held<KxOglJsonLustreAsset> twin = Hold(asset->Clone());
    Held<KxOglAppearance> first = WithAsset(asset.get());
    Held<KxOglAppearance> second = WithAsset(twin.get());
    NodeStreams streams(430);
    {
        KxOglDB database;
        streams.Write({first.get(), second.get()}, &database);
        ASSERT_EQ(streams.error, 0);
        KxOglNode* one = database.FindSharedNode(asset.get());
        KxOglNode* other = database.FindSharedNode(twin.get());
        ASSERT_NE(one, nullptr);
        ASSERT_NE(other, nullptr);
        // Expects two separate structured nodes with equal content, one for each source asset.
        EXPECT_NE(one, other);
        EXPECT_TRUE(KxOglNode::IsEqual(one, other));
    }
    KxOglDB database;
    auto nodes = streams.Read(2, &database);
    ASSERT_EQ(streams.error, 0);
    const auto* a = static_cast<const KxOglAppearance*>(nodes[0].get());
    const auto* b = static_cast<const KxOglAppearance*>(nodes[1].get());
    ASSERT_NE(a->asset, nullptr);
    ASSERT_NE(b->asset, nullptr);
    EXPECT_NE(a->asset, b->asset);
    EXPECT_TRUE(KxOglNode::IsEqual(a->asset, b->asset));
}

TEST_F(KxOglAssetConversionTest, OldStreamsWithoutADatabase) {
    Held<KxOglJsonLustreAsset> asset = SampleAsset(u"Glass");
    Held<KxOglAppearance> appearance = WithAsset(asset.get());
    NodeStreams written(442);
    written.Write({appearance.get()});
    EXPECT_EQ(written.error, 23);

    // Reading a structured asset needs the database too.
    NodeStreams streams(442);
    {
        KxOglDB database;
        streams.Write({appearance.get()}, &database);
        ASSERT_EQ(streams.error, 0);
    }
    // No database is passed, although the stream was written with one.
    auto nodes = streams.Read(1);
    EXPECT_EQ(streams.error, 23);

    // A null asset needs nothing.
    KxOglAppearance empty;
    // The node lives on the stack; its own reference keeps the count above zero through balanced
    // add and release pairs.
    empty.AddRef();
    // Sets the flag with no asset behind it, so the writer meets a null asset, which it writes as
    // a null reference before it asks for a database.
    empty.flags = KxOglAppearance::kHasAsset;
    NodeStreams nulls(442);
    nulls.Write({&empty});
    EXPECT_EQ(nulls.error, 0);
    auto read = nulls.Read(1);
    ASSERT_EQ(nulls.error, 0);
    EXPECT_EQ(static_cast<const KxOglAppearance*>(read[0].get())->flags, 0u);
}

TEST_F(KxOglAssetConversionTest, TextsWithoutMaterialsWriteANullReference) {
    KxOglJsonLustreAsset* broken = new KxOglJsonLustreAsset;
    broken->SetText("not json");
    // The appearance takes the raw pointer; the test keeps no reference of its own to the broken
    // asset.
    Held<KxOglAppearance> appearance = WithAsset(broken);
    NodeStreams streams(442);
    {
        KxOglDB database;
        streams.Write({appearance.get()}, &database);
        ASSERT_EQ(streams.error, 0);
    }
    KxOglDB database;
    auto nodes = streams.Read(1, &database);
    ASSERT_EQ(streams.error, 0);
    const auto* read = static_cast<const KxOglAppearance*>(nodes[0].get());
    // Expects the null reference to clear the flag as well as the pointer.
    EXPECT_FALSE(read->flags & KxOglAppearance::kHasAsset);
    EXPECT_EQ(read->asset, nullptr);
}

}  // namespace

}  // namespace asset_conversion_test
