/*
 * Checks that single property values can be read and changed in an asset's JSON text, and that the
 * asset sees the new text only after Commit. Most tests load a small literal text into an asset on
 * the stack, open an editor on it, and compare either the editor's answers or the exact text
 * written back. The editor parses when it is constructed, so SetText has to come before it.
 * Texture records are the exception to the delay: SetUri changes them in the asset directly, and
 * its test reads them without a Commit.
 */
#include "graphics/appearance/json_asset_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/appearance/appearance_testing.h"
#include "graphics/appearance/json_asset.h"
#include "runtime/string.h"

namespace json_asset_editor_test {

namespace {

class KxOglJsonAssetEditorTest : public ::testing::Test {
protected:
    // Built before each test body and destroyed after it, so the assets a body declares end while
    // it still exists.
    graphics_test::EngineScope m_engine;
};

// A light definition as the document kernel keeps them.
const char* const kLight =
    "{ \"version\" : 2, \"materials\" : { \"0\" : { \"definition\" : \"Light\", \"properties\" : {"
    " \"booleans\" : { \"on\" : { \"values\" : [ true ] }, \"empty\" : { \"values\" : [] } },"
    " \"integers\" : { \"count\" : { \"values\" : [ 3 ] }, \"bare\" : {} },"
    " \"scalars\" : { \"intensity\" : { \"units\" : \"Meter\", \"values\" : [ 1.5 ] } },"
    " \"colors\" : { \"tint\" : { \"values\" : [ { \"r\" : 0.5, \"g\" : 0.25, \"b\" : 1 } ] } },"
    " \"strings\" : { \"label\" : { \"values\" : [] }, \"count\" : { \"values\" : [ \"shadowed\" ] } },"
    " \"uris\" : { \"profile\" : { \"values\" : [ \"old.ies\" ] } } } },"
    " \"1\" : { \"properties\" : { \"booleans\" : { \"second\" : { \"values\" : [ true ] } } } } } }";

TEST_F(KxOglJsonAssetEditorTest, GettersReadTheFirstValueOfTheFirstCategoryHoldingTheName) {
    KxOglJsonLustreAsset asset;
    asset.SetText(kLight);
    KxOglJsonAssetEditor editor(&asset);
    bool on = false;
    EXPECT_TRUE(editor.GetBool("on", &on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(editor.GetBool("ON", &on));  // look-ups fold case
    // An empty array has no first value, which is a false answer and not a true one with a
    // default.
    EXPECT_FALSE(editor.GetBool("empty", &on));
    EXPECT_FALSE(editor.GetBool("second", &on));  // only the first material
    int32_t count = 0;
    EXPECT_TRUE(editor.GetInt("count", &count));  // "integers" comes before "strings" here
    EXPECT_EQ(count, 3);
    // The property exists but has no "values" member at all.
    EXPECT_FALSE(editor.GetInt("bare", &count));
    double intensity = 0;
    EXPECT_TRUE(editor.GetDouble("intensity", &intensity));
    EXPECT_DOUBLE_EQ(intensity, 1.5);
    double rgb[3] = {};
    // Starts at a value the getter would not produce, so the 0 expected below must have been
    // written for the missing "a".
    double alpha = -1;
    EXPECT_TRUE(editor.GetColor("tint", rgb, &alpha));
    EXPECT_DOUBLE_EQ(rgb[1], 0.25);
    EXPECT_DOUBLE_EQ(alpha, 0);
    KxUString8 text;
    EXPECT_TRUE(editor.GetString("label", &text));
    EXPECT_STREQ(text.GetData(), "");
    EXPECT_TRUE(editor.GetString("profile", &text));
    EXPECT_STREQ(text.GetData(), "old.ies");
    EXPECT_FALSE(editor.GetString("nothing", &text));
}

// Covers the three routes of a setter: "intensity" and "tint" have a value to replace, "empty" and
// "label" have an empty array to append to, and "bare" needs its array made.
TEST_F(KxOglJsonAssetEditorTest, SettersReplaceAppendOrCreateTheValues) {
    KxOglJsonLustreAsset asset;
    asset.SetText(kLight);
    // Gives the GUID a value first, so that finding it null after Commit shows that Commit reset
    // it.
    asset.cacheGuid.Create();
    {
        KxOglJsonAssetEditor editor(&asset);
        EXPECT_TRUE(editor.SetBool("empty", true));
        EXPECT_TRUE(editor.SetInt("bare", 9));
        EXPECT_TRUE(editor.SetDouble("intensity", 2.5));
        const double rgb[] = {1, 0, 0.5};
        EXPECT_TRUE(editor.SetColor("tint", rgb, 0.75));
        EXPECT_TRUE(editor.SetString("label", "Lamp"));
        EXPECT_FALSE(editor.SetString("nothing", "x"));
        EXPECT_FALSE(editor.SetColor("nothing", rgb, 1));
        int32_t bare = 0;
        // Getters read the edited tree, so the new value is visible here before the asset has it.
        EXPECT_TRUE(editor.GetInt("bare", &bare));
        EXPECT_EQ(bare, 9);
        // Nothing reaches the asset before Commit.
        EXPECT_STREQ(asset.text.GetData(), kLight);
        editor.Commit();
    }
    EXPECT_TRUE(asset.cacheGuid.IsNull());
    const std::string text = asset.text.GetData();
    // Holds only because no string in the edited text contains a space; a label such as "My Lamp"
    // would break this check.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_NE(text.find(R"("empty":{"values":[true]})"), std::string::npos);
    EXPECT_NE(text.find(R"("bare":{"values":[9]})"), std::string::npos);
    // The neighbouring "units" member and the member order survive the edit.
    EXPECT_NE(text.find(R"("intensity":{"units":"Meter","values":[2.5]})"), std::string::npos);
    EXPECT_NE(text.find(R"("tint":{"values":[{"r":1,"g":0,"b":0.5,"a":0.75}]})"), std::string::npos);
    EXPECT_NE(text.find(R"("label":{"values":["Lamp"]})"), std::string::npos);
}

TEST_F(KxOglJsonAssetEditorTest, SetUriRenamesTheTextureRecordOfTheOldName) {
    KxOglJsonLustreAsset asset;
    asset.SetText(kLight);
    // Placed ahead of the matching record, so that a replacement has to go by name and not by
    // position.
    asset.AddTexture(KxOglAssetTexture("other.ies", "/x/other.ies", nullptr));
    asset.AddTexture(KxOglAssetTexture("old.ies", "/x/old.ies", nullptr));
    KxOglJsonAssetEditor editor(&asset);
    // An unknown property fails before any record is touched, hence the count of 2 below.
    EXPECT_FALSE(editor.SetUri("nothing", "new.ies"));
    EXPECT_EQ(asset.GetTextureCount(), 2);
    EXPECT_TRUE(editor.SetUri("profile", "/y/new.ies"));
    ASSERT_EQ(asset.GetTextureCount(), 2);
    EXPECT_STREQ(asset.GetTexture(1)->name.GetData(), "/y/new.ies");
    EXPECT_STREQ(asset.GetTexture(1)->path.GetData(), "/y/new.ies");
    EXPECT_EQ(asset.FindTexture("old.ies"), nullptr);
    // No record of the old name: a new one.
    EXPECT_TRUE(editor.SetUri("label", "label.png"));
    ASSERT_EQ(asset.GetTextureCount(), 3);
    EXPECT_STREQ(asset.GetTexture(2)->name.GetData(), "label.png");
    KxUString8 text;
    EXPECT_TRUE(editor.GetString("profile", &text));
    EXPECT_STREQ(text.GetData(), "/y/new.ies");
}

TEST_F(KxOglJsonAssetEditorTest, CommitOfAnUnchangedTreeRewritesItCompactly) {
    KxOglJsonLustreAsset asset;
    asset.SetText("{ \"materials\" : { \"0\" : { } } }");
    KxOglJsonAssetEditor editor(&asset);
    bool value = false;
    EXPECT_FALSE(editor.GetBool("x", &value));  // no "properties"
    editor.Commit();
    EXPECT_STREQ(asset.text.GetData(), R"({"materials":{"0":{}}})");
}

// Each text breaks the path at a later step: no tree, materials not an object, properties not an
// object, property not an object, "values" not an array.
TEST_F(KxOglJsonAssetEditorTest, TextsItCannotEdit) {
    const char* texts[] = {
        "not json", "{\"materials\":[1]}", "{\"materials\":{\"0\":{\"properties\":[]}}}",
        "{\"materials\":{\"0\":{\"properties\":{\"booleans\":{\"on\":5}}}}}",
        "{\"materials\":{\"0\":{\"properties\":{\"booleans\":{\"on\":{\"values\":{}}}}}}}"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        KxOglJsonLustreAsset asset;
        asset.SetText(text);
        KxOglJsonAssetEditor editor(&asset);
        bool value = false;
        EXPECT_FALSE(editor.GetBool("on", &value));
        editor.Commit();
    }
    KxOglJsonLustreAsset broken;
    broken.SetText("{broken");
    {
        KxOglJsonAssetEditor editor(&broken);
        EXPECT_FALSE(editor.SetBool("on", true));
        editor.Commit();
    }
    // Without a tree Commit returns early, so the text stays byte for byte.
    EXPECT_STREQ(broken.text.GetData(), "{broken");
    // A "values" of the wrong type is replaced by a new array.
    KxOglJsonLustreAsset odd;
    // The last text differs from the others in that its property object exists, so a setter can
    // still repair it.
    odd.SetText(texts[4]);
    {
        KxOglJsonAssetEditor editor(&odd);
        EXPECT_TRUE(editor.SetBool("on", true));
        editor.Commit();
    }
    EXPECT_STREQ(odd.text.GetData(),
                 R"({"materials":{"0":{"properties":{"booleans":{"on":{"values":[true]}}}}}})");
}

}  // namespace

}  // namespace json_asset_editor_test
