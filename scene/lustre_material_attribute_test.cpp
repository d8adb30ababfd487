/*
 * Tests what the material attribute lists, where the listing stops and which form it takes in
 * streams of different versions. Most tests build structured assets, turn them into JSON text
 * through the fixture and compare what the attribute parses back, so the JSON writer and reader
 * take part in the results. The fixture starts the graphics and scene classes before each test and
 * ends them in reverse order, so everything counted must be released before a test returns.
 */
#include "scene/lustre_material_attribute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/appearance/asset_json_writer.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material_asset.h"
#include "graphics/graphics_db.h"
#include "graphics/graphics_testing.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/name_stream.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/scene_stream_testing.h"

namespace lustre_material_attribute_test {

namespace {

std::string Narrow(const char16_t* wide) {
    KxUString8 text;
    KxUString8::FromWideUtf8(wide, &text, true);
    // A std::string must not be built from a null pointer, so missing text becomes an empty
    // string.
    return text.GetData() ? text.GetData() : "";
}

class KxOaLustreMaterialAttributeTest : public KxOaSceneStreamTest {
protected:
    void SetUp() override {
        KxOaBase::Initialise();
        KxOglDB::Init(graphics_test::RegisterSceneStreamType, KxOaUnregisterStreamType);
        KxOglLustreAsset::Init();
        KxOglJsonLustreAsset::Init();
        KxOaName::Initialise();
        // The version 233 case reads back a property attribute, so that class has to be registered
        // too.
        KxOaPropertyAttribute::Initialise();
        KxOaLustreMaterialAttribute::Initialise();
        MakeContexts();
    }
    void TearDown() override {
        // The teardown mirrors SetUp step by step: the contexts, made last, go first, and the
        // scene base goes last.
        DropContexts();
        KxOaLustreMaterialAttribute::Terminate();
        KxOaPropertyAttribute::Terminate();
        KxOaName::Terminate();
        KxOglJsonLustreAsset::Term();
        KxOglLustreAsset::Term();
        KxOglDB::Term();
        KxOaBase::Terminate();
    }

    // A new attribute (counted) holding the JSON form of the structured asset, which it takes.
    static KxOaLustreMaterialAttribute* Holding(KxOglLustreAsset* structured) {
        // The temporary reference holds the structured asset while it is written; the release then
        // gives it up, so callers must not use the pointer afterwards. Only the JSON form stays
        // with the attribute.
        structured->AddRef();
        KxOglJsonLustreAsset* json = KxOglAssetJsonWriter::Write(structured);
        KxOglNode::Release(structured);
        auto* attribute = static_cast<KxOaLustreMaterialAttribute*>(KxOaLustreMaterialAttribute::Create());
        // This reference belongs to the caller, which ends it with KxOaBase::Release.
        attribute->AddRef();
        attribute->SetAsset(json);
        return attribute;
    }
    // A property of the asset connected, enabled, to target.
    static void Connect(KxOglLustreAsset* asset, const char16_t* name, KxOglLustreAsset* target) {
        KxOglLustreAssetProperty property(name);
        property.SetReference();
        // The listing follows connections only where they are enabled, so without this flag the
        // target would not appear.
        property.SetConnectionEnabled(true);
        property.AddConnection(target);
        asset->AppendProperty(property);
    }
    static std::vector<std::string> UserTexts(const KxOaPropertyVector& list) {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < list.GetLength(); ++i) texts.push_back(Narrow(list[i]->GetUserName()));
        return texts;
    }
};

TEST_F(KxOaLustreMaterialAttributeTest, NoAssetOrNoParsedTextListsNothing) {
    auto* attribute = static_cast<KxOaLustreMaterialAttribute*>(KxOaLustreMaterialAttribute::Create());
    attribute->AddRef();
    KxOaPropertyVector list;
    // The list starts with one entry, so the length checks show both that nothing is added and
    // that the existing entry is not cleared.
    KxUName* kept = KxUName::Create(nullptr, "Kept", nullptr);
    kept->AddRef();
    list.AddInt32(kept, 3);
    KxUName::Release(kept);
    attribute->GetProperties(&list, nullptr, 15);
    EXPECT_EQ(list.GetLength(), 1);
    // One text is no JSON at all, one is an object without materials, and one has an empty set of
    // materials; none gives an asset to list.
    for (const char* text : {"not json", "{}", R"({"materials":{}})"}) {
        SCOPED_TRACE(text);
        auto* asset = new KxOglJsonLustreAsset;
        asset->SetText(text);
        attribute->SetAsset(asset);
        attribute->GetProperties(&list, nullptr, 15);
        EXPECT_EQ(list.GetLength(), 1);
    }
    KxOaBase::Release(attribute);
}

TEST_F(KxOaLustreMaterialAttributeTest, FlagTwoAddsTheLibraryAndTheParameterTree) {
    auto* root = new KxOglLustreAsset(u"Masonry Library", u"Brick");
    KxOglLustreAssetProperty tint(u"Tint");
    const double tints[] = {0.25, 0.5, 0.75};
    // Three scalars make an array, so this property yields four entries: "Tint" itself and
    // "Tint[0]" to "Tint[2]".
    tint.SetScalars(tints, 3);
    root->AppendProperty(tint);
    auto* layer = new KxOglLustreAsset(u"Masonry Library", u"Glaze");
    KxOglLustreAssetProperty colour(u"Colour");
    const double rgb[] = {1, 0, 0};
    // A single colour is no array and is listed as one entry without elements.
    colour.SetColorsRGB(rgb, 1);
    layer->AppendProperty(colour);
    Connect(root, u"Layer", layer);
    KxOaLustreMaterialAttribute* attribute = Holding(root);

    KxOaPropertyVector list;
    // 12 is 8 + 4, so the bit of value 2 is clear and only the definition is listed.
    attribute->GetProperties(&list, nullptr, 12);
    ASSERT_EQ(list.GetLength(), 1);
    EXPECT_STREQ(list[0]->GetInternalName(), "kxogllustre_asset_definition");
    EXPECT_EQ(Narrow(list[0]->GetUserName()), "Type");
    EXPECT_EQ(list[0]->Value().GetType(), 4);
    EXPECT_EQ(Narrow(list.GetWString(0)), "Brick");

    KxUNameTable table;
    // The list is not cleared in between: the first call's single entry stays in front of the ten
    // new ones, which is why "Type" is expected twice.
    attribute->GetProperties(&list, &table, 15);
    // The written text gives every asset a "BaseSchema" string of its own.
    const std::vector<std::string> users = {
        "Type",    "Type",    "Library", "BaseSchema",       "Tint",        "Tint[0]",
        "Tint[1]", "Tint[2]", "Layer",   "Layer/BaseSchema", "Layer/Colour"};
    EXPECT_EQ(UserTexts(list), users);
    const std::vector<std::string> internals = {"kxogllustre_asset_definition",
                                                "kxogllustre_asset_definition",
                                                "kxogllustre_asset_library",
                                                "kxogllustre_BaseSchema",
                                                "kxogllustre_Tint",
                                                "kxogllustre_Tint[0]",
                                                "kxogllustre_Tint[1]",
                                                "kxogllustre_Tint[2]",
                                                "kxogllustre_Layer",
                                                "kxogllustre_Layer/BaseSchema",
                                                "kxogllustre_Layer/Colour"};
    ASSERT_EQ(list.GetLength(), int32_t(internals.size()));
    for (int32_t i = 0; i < list.GetLength(); ++i)
        EXPECT_EQ(list[i]->GetInternalName(), internals[size_t(i)]);
    EXPECT_EQ(Narrow(list.GetWString(2)), "Masonry Library");
    KxUData element;
    // Entry 6 is "Tint[1]", so its value is compared with element 1 of the property the asset was
    // built from.
    tint.GetValueText(1, &element);
    EXPECT_TRUE(list[6]->Value().Equals(element));
    // The text form keeps colours with their alpha.
    EXPECT_EQ(Narrow(list.GetWString(10)), "(R:1.000000, G:0.000000, B:0.000000, A:1.000000)");
    // Interned: the same names for a second listing.
    KxOaPropertyVector again;
    attribute->GetProperties(&again, &table, 15);
    // The second list lacks the extra "Type" at the front, so its entry 9 matches entry 10 of the
    // first. The pointers are compared, not the texts.
    EXPECT_EQ(again[9]->GetName(), list[10]->GetName());
    KxOaBase::Release(attribute);
}

TEST_F(KxOaLustreMaterialAttributeTest, ConnectionsStopAtDepthAndCount) {
    // A chain of 40 assets connected once: 32 connections are followed, each asset listing its
    // "BaseSchema" and "P".
    KxOglLustreAsset* next = nullptr;
    // The chain is built from its tail: the first asset made ends it with an integer, and the last
    // one made is the head that gets listed.
    for (int32_t i = 0; i < 40; ++i) {
        auto* asset = new KxOglLustreAsset(u"Lib", u"Link");
        if (next) {
            Connect(asset, u"P", next);
        } else {
            KxOglLustreAssetProperty end(u"P");
            end.SetInteger(1);
            asset->AppendProperty(end);
        }
        next = asset;
    }
    KxOaLustreMaterialAttribute* chain = Holding(next);
    KxOaPropertyVector list;
    chain->GetProperties(&list, nullptr, 15);
    // "Type" and "Library" make 2; the assets at depths 0 to 32 are 33 with two entries each, 68
    // in all.
    ASSERT_EQ(list.GetLength(), 2 + 2 * 33);
    const std::string deepest = Narrow(list[list.GetLength() - 1]->GetUserName());
    // The last path holds 33 names, one for each listed asset, and so 32 separators.
    EXPECT_EQ(std::count(deepest.begin(), deepest.end(), '/'), 32);
    KxOaBase::Release(chain);

    // 40 assets each connected twice to the next would list 2^40 paths.
    next = nullptr;
    for (int32_t i = 0; i < 40; ++i) {
        auto* asset = new KxOglLustreAsset(u"Lib", u"Fork");
        if (next) {
            // Both properties share one target, so the graph stays at 40 assets while the number
            // of paths doubles with each level.
            Connect(asset, u"A", next);
            Connect(asset, u"B", next);
        }
        next = asset;
    }
    KxOaLustreMaterialAttribute* fork = Holding(next);
    list.Clear();
    fork->GetProperties(&list, nullptr, 15);
    // The budget also counts "Type" and "Library", so the total is exactly the limit and not two
    // more.
    EXPECT_EQ(list.GetLength(), 100000);
    // Entries 0 to 2 are "Type", "Library" and the root's "BaseSchema"; its first connection
    // follows.
    EXPECT_EQ(Narrow(list[3]->GetUserName()), "A");
    list.Clear();
    // A null asset ends the call before the prefix is used.
    KxOaAddLustreParameters(nullptr, &list, nullptr, u"x");
    EXPECT_EQ(list.GetLength(), 0);
    KxOaBase::Release(fork);
}

TEST_F(KxOaLustreMaterialAttributeTest, StreamsBeforeVersion234HoldTheTypeAsAPropertyAttribute) {
    auto* root = new KxOglLustreAsset(u"Lib", u"Concrete");
    KxOglLustreAssetProperty rough(u"Roughness");
    rough.SetScalar(0.5);
    root->AppendProperty(rough);
    KxOaLustreMaterialAttribute* attribute = Holding(root);
    attribute->SetUserName(u"Surface");
    int32_t count = 0;
    const KxOaConverterRecord* converters =
        KxOaGetConverters(KxOaLustreMaterialAttribute::GetClassType(), &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(converters[0].version, 234);
    // 449 lies above the converter's version and keeps the class; 233 is the last version below it
    // and takes the property form.
    for (int32_t version : {449, 233}) {
        SCOPED_TRACE(version);
        KxUStreamBuffer sink;
        WriteOne(sink, attribute, version);
        // Starting from -1 shows that the read itself set the 0 expected below.
        int32_t error = -1;
        KxOaBase* read = ReadOne(sink, &error);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(error, 0);
        if (version == 449) {
            EXPECT_EQ(read->GetType(), KxOaLustreMaterialAttribute::GetClassType());
            KxOaBase::Release(read);
            continue;
        }
        ASSERT_EQ(read->GetType(), KxOaExPropertyAttribute::GetClassType());
        auto* group = static_cast<KxOaExPropertyAttribute*>(read);
        EXPECT_EQ(Narrow(group->UserName().GetData()), "Surface");
        // The converted attribute keeps the name of the class it came from.
        ASSERT_NE(group->GetClassName(), nullptr);
        EXPECT_STREQ(group->GetClassName()->GetInternalName(), "KxOaLustreMaterialAttribute");
        // The old form carries the definition alone; the library and "Roughness" are not in it.
        ASSERT_EQ(group->Properties().GetLength(), 1);
        EXPECT_STREQ(group->Properties()[0]->GetInternalName(), "kxogllustre_asset_definition");
        EXPECT_EQ(Narrow(group->Properties().GetWString(0)), "Concrete");
        KxOaBase::Release(read);
    }
    KxOaBase::Release(attribute);
}

}  // namespace

}  // namespace lustre_material_attribute_test
