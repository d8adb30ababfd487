/*
 * Checks that JSON text becomes a graph of structured assets, and that such a graph is written out
 * as JSON and can be read back. Read tests build a text, often with Document, pass it through the
 * Read helper and look up properties by name. Write tests build assets by hand, write them, and
 * compare printed parts of the JSON through Parsed, several of them then reading the same text
 * back. Texture records travel beside the text, so a read that must find embedded files needs them
 * copied over as well. Results of the reader and the writer go straight into Hold, which takes the
 * first reference.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "graphics/appearance/appearance_testing.h"
#include "graphics/appearance/asset_json_reader.h"
#include "graphics/appearance/asset_json_writer.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material_asset.h"
#include "runtime/embedded_file.h"
#include "runtime/string.h"
#include "storage/json_tree.h"
#include "testing/temp_dir.h"

namespace asset_json_test {

namespace {

using appearance_test::Held;
using appearance_test::Hold;

std::string Narrow(const char16_t* wide) {
    if (!wide) return "<none>";
    KxUString8 text;
    KxUString8::FromWideUtf8(wide, &text, true);
    return text.GetData() ? text.GetData() : "";
}

// Copies the text into a std::u16string, so the result does not depend on the local KxUString.
// Text without data becomes an empty string.
std::u16string Wide(const std::string& utf8) {
    KxUString wide;
    KxUString::FromUtf8(utf8.c_str(), -1, &wide);
    return std::u16string(wide.GetData() ? wide.GetData() : u"");
}

// The engine scope is declared first, so it is set up before the temporary folder and torn down
// after it. Both outlive the locals of a test body, which include the held assets.
class KxOglAssetJsonTest : public ::testing::Test {
protected:
    graphics_test::EngineScope m_engine;
    KxTestTempDir m_folder;

    // The file's content is its own name, so it is never empty for the names used here. The result
    // is the full path, which tests use both as a URI and as the place on disk.
    std::string MakeFile(const std::string& name) {
        const std::string path = m_folder.File(name);
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::fputs(name.c_str(), file);
        std::fclose(file);
        return path;
    }
};

// Reads the text through a fresh JSON asset that gets copies of the texture records of
// withTextures; the text of withTextures itself is not used. The JSON asset ends with this call,
// so the returned asset has to stand without it.
Held<KxOglLustreAsset> Read(const std::string& text, KxOglJsonLustreAsset* withTextures = nullptr) {
    KxOglJsonLustreAsset asset;
    if (withTextures) {
        for (int32_t i = 0; i < withTextures->GetTextureCount(); ++i)
            asset.AddTexture(*withTextures->GetTexture(i));
    }
    asset.SetText(text.c_str());
    return Hold(KxOglAssetJsonReader::Read(asset));
}

// Materials of a document, each the text of its "properties".
std::string Document(std::initializer_list<std::string> materials, const char* rootKey = "materials") {
    // Each entry is pasted in as the whole material object, and its key is its position. Two
    // entries "{}" give {"version":2,"materials":{"0":{},"1":{}}}, so a connection "1" means the
    // second entry.
    std::string text = std::string("{\"version\":2,\"") + rootKey + "\":{";
    int index = 0;
    for (const std::string& properties : materials) {
        if (index) text += ",";
        text += "\"" + std::to_string(index++) + "\":" + properties;
    }
    return text + "}}";
}

// Takes the first property with exactly this name, case included, which is what separates "uiname"
// from "UIName". Gives null when there is none, so tests also use it to prove that a key did not
// become a property.
const KxOglLustreAssetProperty* FindProperty(const KxOglLustreAsset& asset, const char* name) {
    for (int32_t i = 0; i < asset.GetPropertyCount(); ++i) {
        if (Narrow(asset.GetProperty(i)->GetName()) == name) return asset.GetProperty(i);
    }
    return nullptr;
}

// The JSON text of a written asset, parsed for look-ups.
class Parsed {
public:
    // The tree is built from the text once and belongs to this object; nodes returned by At are
    // valid only as long as it lives.
    explicit Parsed(const KxOglJsonLustreAsset& asset) : m_root(KxUJsonParse(asset.text.GetData())) {}
    ~Parsed() { KxUJsonDelete(m_root); }
    // A copy would share the root, and both destructors would then delete the same tree.
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    // Member path below the root, e.g. {"materials", "0", "properties"}.
    const KxUJsonNode* At(std::initializer_list<const char*> path) const {
        const KxUJsonNode* node = m_root;
        // Once a key is not found the node stays null for the rest of the path, so a missing
        // parent gives null just like a missing last member. An empty path gives the root.
        for (const char* key : path) node = node ? KxUJsonFindMember(node, key) : nullptr;
        return node;
    }
    std::string Print(std::initializer_list<const char*> path) const {
        const KxUJsonNode* node = At(path);
        // The marker keeps a member that is not there apart from one that is there but empty,
        // which prints as {} or [].
        if (!node) return "<absent>";
        char* text = KxUJsonPrintCompact(node);
        std::string printed = text;
        // The printed buffer belongs to the caller and is freed here, after its text was copied.
        // Strings print with their quotes, which is why expected values look like "\"Root\"".
        std::free(text);
        return printed;
    }

private:
    KxUJsonNode* m_root;
};

TEST_F(KxOglAssetJsonTest, ConnectionsByIndexText) {
    const std::string two = Document(
        {R"({"definition":"Main","properties":{"textures":{"map":{"IsConnectionEnabled":true,"connections":["1"]}}}})",
         R"({"definition":"Bitmap","properties":{"strings":{"AssetLibID":{"values":["lib2"]}}}})"});
    Held<KxOglLustreAsset> asset = Read(two);
    ASSERT_NE(asset, nullptr);
    // The reader returns the asset with count 0, so the single reference is the one Hold took. A
    // higher count would mean the reader left a reference behind.
    EXPECT_EQ(asset->GetRefCount(), 1);
    const KxOglLustreAssetProperty* map = FindProperty(*asset, "map");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetType(), KxOglAssetPropertyType::kTexture);
    EXPECT_TRUE(map->IsConnectionEnabled());
    ASSERT_EQ(map->GetConnectionCount(), 1);
    EXPECT_EQ(Narrow(map->GetConnection(0)->GetDefinitionId()), "Bitmap");
    // The library id comes from the "AssetLibID" string among the connected material's own
    // properties.
    EXPECT_EQ(Narrow(map->GetConnection(0)->GetLibraryId()), "lib2");

    // Index texts are read by their leading digits: "1abc" gives 1, and "x" gives 0. The value
    // 4294967297 is 2^32 + 1, so cutting it to 32 bits would give 1 and wrongly connect B; the
    // case expects no connection. Only the first entry counts, as the "1abc","0" case shows.
    const struct {
        const char* name;
        const char* first;
        const char* second;
        const char* connectedDefinition;  // null: no connection
    } cases[] = {
        {"minus one", R"({"textures":{"t":{"connections":["-1"]}}})", "{}", nullptr},
        {"beyond the list", R"({"textures":{"t":{"connections":["2"]}}})", "{}", nullptr},
        {"beyond int32", R"({"textures":{"t":{"connections":["4294967297"]}}})", "{}", nullptr},
        {"not a string counts as 0: itself",
         R"({"textures":{"t":{"connections":[1],"IsConnectionEnabled":true}}})", "{}", nullptr},
        {"0 is itself", R"({"textures":{"t":{"connections":["0"],"IsConnectionEnabled":true}}})", "{}",
         nullptr},
        {"empty list", R"({"textures":{"t":{"connections":[]}}})", "{}", nullptr},
        {"x on material 0 is itself",
         R"({"textures":{"t":{"connections":["x"],"IsConnectionEnabled":true}}})", "{}", nullptr},
        {"leading digits", R"({"textures":{"t":{"connections":["1abc","0"],"IsConnectionEnabled":true}}})",
         "{}", "B"},
        {"disabled: the appended copy keeps none", R"({"textures":{"t":{"connections":["1"]}}})", "{}",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table holds only the "properties" part; material 0 is always A and material 1 always
        // B, so a connection to B proves that index 1 was used.
        Held<KxOglLustreAsset> read =
            Read(Document({std::string(R"({"definition":"A","properties":)") + c.first + "}",
                           std::string(R"({"definition":"B","properties":)") + c.second + "}"}));
        ASSERT_NE(read, nullptr);
        const KxOglLustreAssetProperty* t = FindProperty(*read, "t");
        // An index that leads nowhere costs the property only its connection; the property itself
        // must still be there.
        ASSERT_NE(t, nullptr);
        if (!c.connectedDefinition) {
            EXPECT_EQ(t->GetConnectionCount(), 0);
        } else {
            ASSERT_EQ(t->GetConnectionCount(), 1);
            EXPECT_EQ(Narrow(t->GetConnection(0)->GetDefinitionId()), c.connectedDefinition);
            EXPECT_TRUE(t->IsConnectionEnabled());
        }
    }

    // "x" on material 1 connects material 0.
    Held<KxOglLustreAsset> back = Read(Document(
        {R"({"definition":"A","properties":{"textures":{"t":{"connections":["1"],"IsConnectionEnabled":true}}}})",
         R"({"definition":"B","properties":{"references":{"r":{"connections":["x"],"IsConnectionEnabled":true}}}})"}));
    // Material 1 naming material 0 would close a loop: material 0 keeps its connection to 1.
    const KxOglLustreAssetProperty* t = FindProperty(*back, "t");
    ASSERT_EQ(t->GetConnectionCount(), 1);
    const KxOglLustreAsset* second = t->GetConnection(0);
    // Material 1's "r" reads "x" as 0, which is material 0. As 0 already leads to 1 through "t",
    // this second connection is dropped and "r" stays without an asset.
    EXPECT_EQ(FindProperty(*second, "r")->GetConnectionCount(), 0);
    EXPECT_FALSE(second->Reaches(back.get()));
    KxUString dump;
    back->Dump(&dump);
    // The dump walks through "t" into material 1, so its property shows up under the path t/r.
    EXPECT_NE(Narrow(dump.GetData()).find("t/r:Reference (no asset)\n"), std::string::npos);
    EXPECT_TRUE(KxOglNode::IsEqual(back.get(), back.get()));

    Held<KxOglLustreAsset> forward = Read(Document(
        {R"({"definition":"A","properties":{}})",
         R"({"definition":"B","properties":{"references":{"r":{"connections":["x"],"IsConnectionEnabled":true}}}})"}));
    // Material 1 names material 0 here without a loop; material 1 itself is held by nothing.
    EXPECT_EQ(forward->GetRefCount(), 1);
}

TEST_F(KxOglAssetJsonTest, ValuesByCategory) {
    // Each category decides for itself what an empty, mistyped or multiple value means. Some keys,
    // such as "UIName", "keyword" and "VersionGUID", fill fields of the asset instead of ordinary
    // properties.
    Held<KxOglLustreAsset> asset = Read(Document({R"({"definition":"D","properties":{
        "strings":{"s":{"values":["text"]},"empty":{"values":[]},"uiname":{"values":["ordinary"]},
                   "UIName":{"values":["Shown"]},"keyword":{"values":["k1",5,"k2"]},"BaseSchema":{"values":["B"]}},
        "booleans":{"yes":{"values":[true]},"no":{"values":[]},"odd":{"values":["true"]}},
        "integers":{"none":{"values":[]},"one":{"values":[3]},"two":{"values":[3,4]},"word":{"values":["7"]},
                    "object":{"values":{"a":1}}},
        "scalars":{"km":{"units":"KiloMeter","values":[1.5]},"short":{"units":"km","values":[1,2]},
                   "upper":{"units":"KM","values":[1]},"bare":{"values":[2]}},
        "colors":{"c":{"values":[{"r":0.5,"g":0.25,"b":1}]},"nocolour":{"values":[]}},
        "textures":{"t":{}},
        "choicelists":{"ch":{"values":[4]}},
        "uuids":{"u":{"values":["abc"]},"VersionGUID":{"values":["00112233-4455-6677-8899-aabbccddeeff"]}},
        "references":{"r":{}}}})"}));
    ASSERT_NE(asset, nullptr);
    // The value -1 stands for a property that does not exist, so a missing one can be compared
    // like a type without following a null pointer.
    auto type = [&](const char* name) {
        const KxOglLustreAssetProperty* p = FindProperty(*asset, name);
        return p ? p->GetType() : KxOglAssetPropertyType(-1);
    };
    EXPECT_EQ(Narrow(FindProperty(*asset, "s")->GetString()), "text");
    // An empty list gives an empty string property here, while the integer "none" below gives no
    // property at all.
    EXPECT_EQ(Narrow(FindProperty(*asset, "empty")->GetString()), "");
    EXPECT_EQ(Narrow(FindProperty(*asset, "uiname")->GetString()), "ordinary");
    EXPECT_EQ(Narrow(asset->GetUiName()), "Shown");
    // "UIName" went into the asset's UI name. The lower-case "uiname" did not match that key and
    // stayed a plain property.
    EXPECT_EQ(FindProperty(*asset, "UIName"), nullptr);
    // The number 5 between "k1" and "k2" is skipped without ending the list, which leaves two
    // keywords.
    EXPECT_EQ(asset->GetKeywordCount(), 2);
    // "BaseSchema" is kept as a normal property, unlike "UIName".
    EXPECT_EQ(Narrow(FindProperty(*asset, "BaseSchema")->GetString()), "B");
    EXPECT_TRUE(FindProperty(*asset, "yes")->GetBoolean());
    EXPECT_FALSE(FindProperty(*asset, "no")->GetBoolean());
    // The text "true" is not a JSON boolean and is not converted, so it counts as false.
    EXPECT_FALSE(FindProperty(*asset, "odd")->GetBoolean());
    EXPECT_EQ(type("none"), KxOglAssetPropertyType(-1));
    EXPECT_EQ(type("one"), KxOglAssetPropertyType::kInteger);
    EXPECT_EQ(FindProperty(*asset, "one")->GetInteger(), 3);
    // The number of values picks the type: [3] is a plain integer, [3,4] an integer array.
    EXPECT_EQ(type("two"), KxOglAssetPropertyType::kIntegerArray);
    EXPECT_EQ(FindProperty(*asset, "two")->GetIntegers()[1], 4);
    // The value is the string "7", not a number. The property is still made, but with 0.
    EXPECT_EQ(FindProperty(*asset, "word")->GetInteger(), 0);
    EXPECT_EQ(type("object"), KxOglAssetPropertyType(-1));  // "values" of the wrong type reads as absent
    EXPECT_EQ(FindProperty(*asset, "km")->GetUnits(), kKxOglAssetUnitKiloMeter);
    EXPECT_DOUBLE_EQ(FindProperty(*asset, "km")->GetScalar(), 1.5);
    EXPECT_EQ(FindProperty(*asset, "short")->GetUnits(), kKxOglAssetUnitKiloMeter);
    EXPECT_EQ(type("short"), KxOglAssetPropertyType::kScalarArray);
    // Unit names are matched by case: "KiloMeter" and "km" both give kilometres, but "KM" is
    // unknown and gives 0, the same as having no units.
    EXPECT_EQ(FindProperty(*asset, "upper")->GetUnits(), 0);
    EXPECT_EQ(FindProperty(*asset, "bare")->GetUnits(), 0);
    const KxOglLustreAssetProperty* c = FindProperty(*asset, "c");
    // A single colour is still an array, unlike a single integer or scalar, and an empty list
    // gives an array of 0 colours.
    EXPECT_EQ(c->GetType(), KxOglAssetPropertyType::kColorRGBAArray);
    EXPECT_DOUBLE_EQ(c->GetColorRGBA(0)[1], 0.25);
    EXPECT_DOUBLE_EQ(c->GetColorRGBA(0)[3], 0);  // no "a"
    EXPECT_EQ(type("nocolour"), KxOglAssetPropertyType::kColorRGBAArray);
    EXPECT_EQ(FindProperty(*asset, "nocolour")->GetCount(), 0u);
    EXPECT_EQ(type("t"), KxOglAssetPropertyType::kTexture);
    // The value 4 is kept as the selected choice although the list counts just one entry, so the
    // selection is not limited by the count.
    EXPECT_EQ(FindProperty(*asset, "ch")->GetChoices()->selected, 4);
    EXPECT_EQ(FindProperty(*asset, "ch")->GetCount(), 1u);
    EXPECT_EQ(Narrow(FindProperty(*asset, "u")->GetString()), "abc");
    KxUString guid;
    asset->versionGuid.ToString(&guid);
    EXPECT_EQ(Narrow(guid.GetData()), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(type("r"), KxOglAssetPropertyType::kReference);
}

TEST_F(KxOglAssetJsonTest, IdsCarryOverAndTheRootKeyFoldsCase) {
    Held<KxOglLustreAsset> first =
        Read(Document({R"({"definition":"A","properties":{"strings":{"AssetLibID":{"values":["L"]}},
             "textures":{"t":{"connections":["1"],"IsConnectionEnabled":true}}}})",
                       R"({"properties":{}})"},
                      "MATERIALS"));
    ASSERT_NE(first, nullptr);
    const KxOglLustreAsset* second = FindProperty(*first, "t")->GetConnection(0);
    ASSERT_NE(second, nullptr);
    // Material 1 has neither a definition nor an "AssetLibID" of its own and ends up with those of
    // material 0.
    EXPECT_EQ(Narrow(second->GetDefinitionId()), "A");
    EXPECT_EQ(Narrow(second->GetLibraryId()), "L");
    Held<KxOglLustreAsset> bare = Read(Document({"{}"}));
    ASSERT_NE(bare, nullptr);
    // A first material without a definition has nothing to take over. It is still an asset, only
    // with empty ids and no properties.
    EXPECT_EQ(Narrow(bare->GetDefinitionId()), "");
    EXPECT_EQ(bare->GetPropertyCount(), 0);
}

TEST_F(KxOglAssetJsonTest, TextsThatGiveNoAsset) {
    // Brackets that are 600 levels deep and never closed: the read must come back with nothing,
    // however deep the text goes.
    std::string deep(600, '[');
    // Some of these do not parse. Others do, but "materials" is missing, empty, or an array
    // instead of an object, or the root itself is an array.
    const char* texts[] = {"",
                           "not json",
                           "{\"materials\":",
                           "{\"materials\":[]}",
                           "{\"materials\":{}}",
                           "{\"version\":2}",
                           "[1,2]",
                           deep.c_str()};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Read(text), nullptr);
    }
    // No text was ever set here, which is a different case from the empty text above.
    KxOglJsonLustreAsset none;
    EXPECT_EQ(KxOglAssetJsonReader::Read(none), nullptr);
    EXPECT_EQ(KxOglAssetJsonWriter::Write(nullptr), nullptr);
}

TEST_F(KxOglAssetJsonTest, UrisResolveThroughTheTextureRecords) {
    const std::string existing = MakeFile("existing.png");
    KxUEmbeddedFile* file = new KxUEmbeddedFile(Wide(MakeFile("embedded.png")).c_str());
    KxOglJsonLustreAsset textures;
    // The first argument is the name the JSON uses, the second a path on disk, the third an
    // embedded file. A URI is looked up by that name, and here the file makes the property an
    // embedded file instead of a URI.
    textures.AddTexture(KxOglAssetTexture("embedded.png", "", file));
    // Nothing lies at the old name but the record's path exists, so the property gets that path.
    textures.AddTexture(KxOglAssetTexture("/old/place/existing.png", existing.c_str(), nullptr));
    // A web address stays as written, even though this record's path exists on disk.
    textures.AddTexture(KxOglAssetTexture("http://server/kept.png", existing.c_str(), nullptr));
    // The record's path does not exist either, so the URI keeps its original text.
    textures.AddTexture(KxOglAssetTexture("/old/missing.png", "/nowhere/missing.png", nullptr));
    Held<KxOglLustreAsset> asset = Read(Document({R"({"properties":{"uris":{
        "file":{"values":["embedded.png"]},
        "moved":{"values":["/old/place/existing.png"]},
        "remote":{"values":["http://server/kept.png"]},
        "missing":{"values":["/old/missing.png"]},
        "unknown":{"values":["free.png"]},
        "none":{"values":[]},
        "many":{"values":["embedded.png","free.png"]},
        "thumbnail":{"values":["t1.png","t2.png"]}}}})"}),
                                        &textures);
    ASSERT_NE(asset, nullptr);
    const KxOglLustreAssetProperty* embedded = FindProperty(*asset, "file");
    EXPECT_EQ(embedded->GetType(), KxOglAssetPropertyType::kEmbeddedFile);
    EXPECT_EQ(embedded->GetEmbeddedFile(), file);
    EXPECT_EQ(Narrow(FindProperty(*asset, "moved")->GetString()), existing);
    EXPECT_EQ(Narrow(FindProperty(*asset, "remote")->GetString()), "http://server/kept.png");
    EXPECT_EQ(Narrow(FindProperty(*asset, "missing")->GetString()), "/old/missing.png");
    EXPECT_EQ(FindProperty(*asset, "unknown")->GetType(), KxOglAssetPropertyType::kUri);
    EXPECT_EQ(Narrow(FindProperty(*asset, "unknown")->GetString()), "free.png");
    // An empty URI list makes no property.
    EXPECT_EQ(FindProperty(*asset, "none"), nullptr);
    const KxOglLustreAssetProperty* many = FindProperty(*asset, "many");
    EXPECT_EQ(many->GetType(), KxOglAssetPropertyType::kUriArray);
    // Entries of a list are resolved one by one: the first finds the embedded file, the second has
    // no record and stays a plain path.
    EXPECT_EQ(many->GetUris()[0].file, file);
    EXPECT_EQ(Narrow(many->GetUris()[1].path), "free.png");
    // "thumbnail" fills the asset's thumbnail list with both values and leaves no property behind.
    EXPECT_EQ(asset->GetThumbnailCount(), 2);
    EXPECT_EQ(FindProperty(*asset, "thumbnail"), nullptr);
}

TEST_F(KxOglAssetJsonTest, WriterLaysOutMaterialsInFirstVisitOrder) {
    Held<KxOglLustreAsset> root = Hold(new KxOglLustreAsset(u"Lib", u"Root"));
    // Shared is created before Other but connected after it, so the numbering below can follow
    // only the order of visits, not of creation.
    KxOglLustreAsset* shared = new KxOglLustreAsset(u"Lib", u"Shared");
    KxOglLustreAsset* other = new KxOglLustreAsset(u"Lib", u"Other");
    KxOglLustreAssetProperty first(u"first");
    first.SetTexture();
    first.SetConnectionEnabled(true);
    first.AddConnection(other);
    first.AddConnection(shared);
    root->AppendProperty(first);
    KxOglLustreAssetProperty again(u"again");
    again.SetReference();
    again.SetConnectionEnabled(true);
    again.AddConnection(shared);
    root->AppendProperty(again);
    // Connections are never enabled on this property, so its appended copy has none and Hidden is
    // out of the writer's reach.
    KxOglLustreAssetProperty disabled(u"disabled");
    disabled.SetReference();
    disabled.AddConnection(new KxOglLustreAsset(u"Lib", u"Hidden"));
    root->AppendProperty(disabled);
    Held<KxOglJsonLustreAsset> json = Hold(KxOglAssetJsonWriter::Write(root.get()));
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(json->GetRefCount(), 1);
    Parsed parsed(*json);
    EXPECT_EQ(parsed.Print({"version"}), "2");
    EXPECT_EQ(parsed.Print({"userassets"}), "[\"0\"]");
    EXPECT_EQ(parsed.Print({"materials", "0", "tag"}), "\"Root\"");
    EXPECT_EQ(parsed.Print({"materials", "1", "tag"}), "\"Other\"");
    EXPECT_EQ(parsed.Print({"materials", "2", "tag"}), "\"Shared\"");
    // Shared is written once although two properties lead to it, and Hidden not at all, which
    // leaves materials 0 to 2.
    EXPECT_EQ(parsed.Print({"materials", "3"}), "<absent>");
    EXPECT_EQ(parsed.Print({"materials", "0", "properties", "textures"}),
              R"({"first":{"IsConnectionEnabled":true,"connections":["1","2"]}})");
    // Both properties name Shared by the same index "2". The property without connections is
    // written as an empty object, not left out.
    EXPECT_EQ(parsed.Print({"materials", "0", "properties", "references"}),
              R"({"again":{"IsConnectionEnabled":true,"connections":["2"]},"disabled":{}})");
    // Compact text: no white space between tokens.
    EXPECT_EQ(std::string(json->text.GetData()).find_first_of(" \n\t"), std::string::npos);
    // Member order of a material and of its categories.
    const KxUJsonNode* material = parsed.At({"materials", "0"});
    std::string keys;
    for (const KxUJsonNode* m = material->child; m; m = m->next) keys += std::string(m->name) + ",";
    EXPECT_EQ(keys, "tag,definition,InstanceIdentifier,keywords,categories,properties,");
    keys.clear();
    for (const KxUJsonNode* m = KxUJsonFindMember(material, "properties")->child; m; m = m->next)
        keys += std::string(m->name) + ",";
    EXPECT_EQ(keys, "strings,uris,booleans,integers,scalars,colors,textures,choicelists,uuids,references,");

    // Read back, the graph is the same.
    Held<KxOglLustreAsset> back = Read(json->text.GetData());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Narrow(back->GetDefinitionId()), "Root");
    const KxOglLustreAssetProperty* readFirst = FindProperty(*back, "first");
    ASSERT_EQ(readFirst->GetConnectionCount(), 1);  // the reader uses the first index only
    EXPECT_EQ(Narrow(readFirst->GetConnection(0)->GetDefinitionId()), "Other");
    EXPECT_EQ(Narrow(FindProperty(*back, "again")->GetConnection(0)->GetDefinitionId()), "Shared");
}

TEST_F(KxOglAssetJsonTest, WriterValuesAndSpecialKeys) {
    Held<KxOglLustreAsset> asset = Hold(new KxOglLustreAsset(u"Lib", u"Def"));
    // Every property is a local that ends with the call, so the asset has to keep its own copy.
    // The order of the calls matters, as the expected texts below list members in the same order.
    auto add = [&](const char16_t* name, auto set) {
        KxOglLustreAssetProperty p(name);
        set(p);
        asset->AppendProperty(p);
    };
    // The sizes 1e-39 here and 1e-38 in "tiny" lie below the smallest normal float, about
    // 1.18e-38, and both are written as 0.
    const double rgb[] = {0.5, 1e-39, 1};
    add(u"colour", [&](KxOglLustreAssetProperty& p) { p.SetColorsRGB(rgb, 1); });
    add(u"distance", [](KxOglLustreAssetProperty& p) {
        p.SetScalar(2);
        p.SetUnits(kKxOglAssetUnitKiloMeter);
    });
    add(u"tiny", [](KxOglLustreAssetProperty& p) { p.SetScalar(-1e-38); });
    // This unit number has no name for the writer, so the units come out as an empty text while
    // the value is still written.
    add(u"odd units", [](KxOglLustreAssetProperty& p) {
        p.SetScalar(1);
        p.SetUnits(12345);
    });
    add(u"count", [](KxOglLustreAssetProperty& p) { p.SetInteger(7); });
    add(u"name", [](KxOglLustreAssetProperty& p) { p.SetString(u""); });
    add(u"swatch", [](KxOglLustreAssetProperty& p) { p.SetString(u"old"); });
    // Neither this text nor the binary below is written in any category, so both are gone after
    // reading back.
    add(u"hidden", [](KxOglLustreAssetProperty& p) { p.SetText(u"not written"); });
    add(u"blob", [](KxOglLustreAssetProperty& p) { p.SetBinary("x", 1); });
    add(u"flag", [](KxOglLustreAssetProperty& p) { p.SetBoolean(false); });
    add(u"id", [](KxOglLustreAssetProperty& p) { p.SetUuid(nullptr); });
    KxOglLustreAssetSchema* schema = new KxOglLustreAssetSchema;
    schema->SetName(u"BrickSchema");
    asset->SetSchema(schema);
    asset->AddCategory(u"Masonry");
    // The empty category is kept in the material's own "categories" list but does not show in the
    // "category" string, which holds only "Masonry". The empty keyword likewise gives [""] in the
    // material and [] among the strings.
    asset->AddCategory(u"");
    asset->AddKeyword(u"");
    // The preview id wins over the value of the "swatch" property: "new" is written in place of
    // "old", and reading puts it back as the preview id.
    asset->SetPreviewId(u"new");
    ASSERT_TRUE(asset->versionGuid.IsNull());
    Held<KxOglJsonLustreAsset> json = Hold(KxOglAssetJsonWriter::Write(asset.get()));
    // Writing gives the asset a version GUID if it had none, so the call changes its input. The
    // GUID can be fetched only afterwards, and it serves as both "InstanceIdentifier" and
    // "VersionGUID".
    ASSERT_FALSE(asset->versionGuid.IsNull());
    KxUString guid;
    asset->versionGuid.ToString(&guid);
    const std::string guidText = "\"" + Narrow(guid.GetData()) + "\"";
    Parsed parsed(*json);
    EXPECT_EQ(parsed.Print({"materials", "0", "definition"}), "\"Brick\"");
    EXPECT_EQ(parsed.Print({"materials", "0", "InstanceIdentifier"}), guidText);
    EXPECT_EQ(parsed.Print({"materials", "0", "properties", "uuids"}),
              R"({"id":{"values":[""]},"VersionGUID":{"values":[)" + guidText + "]}}");
    EXPECT_EQ(parsed.Print({"materials", "0", "categories"}), R"(["Masonry",""])");
    EXPECT_EQ(parsed.Print({"materials", "0", "keywords"}), R"([""])");
    // The colour was set with three components; the writer adds an alpha of 1.
    EXPECT_EQ(parsed.Print({"materials", "0", "properties", "colors"}),
              R"({"colour":{"values":[{"r":0.5,"g":0,"b":1,"a":1}]}})");
    EXPECT_EQ(parsed.Print({"materials", "0", "properties", "scalars"}),
              R"({"distance":{"units":"KiloMeter","values":[2]},"tiny":{"units":"","values":[0]},)"
              R"("odd units":{"units":"","values":[1]}})");
    // An empty string is written as an empty list, while the null UUID above gives a list with one
    // empty text. The asset's own fields follow after the ordinary strings.
    EXPECT_EQ(
        parsed.Print({"materials", "0", "properties", "strings"}),
        R"({"name":{"values":[]},"swatch":{"values":["new"]},"AssetLibID":{"values":["Lib"]},)"
        R"("BaseSchema":{"values":["BrickSchema"]},"UIName":{"values":[]},"category":{"values":["Masonry"]},)"
        R"("description":{"values":[]},"keyword":{"values":[]}})");
    EXPECT_EQ(parsed.Print({"materials", "0", "properties", "booleans"}), R"({"flag":{"values":[false]}})");
    // A category without entries is still written, as an empty object.
    EXPECT_EQ(parsed.Print({"materials", "0", "properties", "uris"}), "{}");

    Held<KxOglLustreAsset> back = Read(json->text.GetData());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->versionGuid.Equals(asset->versionGuid));
    EXPECT_EQ(FindProperty(*back, "colour")->GetType(), KxOglAssetPropertyType::kColorRGBAArray);
    EXPECT_DOUBLE_EQ(FindProperty(*back, "colour")->GetColorRGBA(0)[3], 1);
    EXPECT_EQ(FindProperty(*back, "distance")->GetUnits(), kKxOglAssetUnitKiloMeter);
    EXPECT_EQ(Narrow(back->GetPreviewId()), "new");
    EXPECT_EQ(Narrow(FindProperty(*back, "BaseSchema")->GetString()), "BrickSchema");
    EXPECT_EQ(FindProperty(*back, "hidden"), nullptr);
    EXPECT_EQ(FindProperty(*back, "blob"), nullptr);
    // The asset was made as "Def", but the definition was written from the schema name, and that
    // is what the reader takes.
    EXPECT_EQ(Narrow(back->GetDefinitionId()), "Brick");
}

TEST_F(KxOglAssetJsonTest, DefinitionFromTheSchemaName) {
    // The definition is the part before the first "Schema": "ASchemaBSchema" gives "A", and
    // "SchemaFirst" gives nothing. A name without that word also gives an empty text instead of
    // falling back to the asset's own id. "HemisphericalSchema" has a name of its own, "Clouds".
    const struct {
        const char16_t* schemaName;
        const char* definition;
    } cases[] = {{u"BrickSchema", "\"Brick\""},
                 {u"HemisphericalSchema", "\"Clouds\""},
                 {u"Plain", "\"\""},
                 {u"", "\"\""},
                 {nullptr, "\"\""},
                 {u"SchemaFirst", "\"\""},
                 {u"ASchemaBSchema", "\"A\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.schemaName));
        Held<KxOglLustreAsset> asset = Hold(new KxOglLustreAsset(u"L", u"OwnDefinition"));
        KxOglLustreAssetSchema* schema = new KxOglLustreAssetSchema;
        schema->SetName(c.schemaName);
        asset->SetSchema(schema);
        Held<KxOglJsonLustreAsset> json = Hold(KxOglAssetJsonWriter::Write(asset.get()));
        Parsed parsed(*json);
        EXPECT_EQ(parsed.Print({"materials", "0", "definition"}), c.definition);
        // The tag keeps the asset's definition id whatever the schema says.
        EXPECT_EQ(parsed.Print({"materials", "0", "tag"}), "\"OwnDefinition\"");
    }
    // With no schema object the asset's own id is the definition, even though a "BaseSchema"
    // property is present.
    Held<KxOglLustreAsset> plain = Hold(new KxOglLustreAsset(u"L", u"OwnDefinition"));
    KxOglLustreAssetProperty base(u"BaseSchema");
    base.SetString(u"Mine");
    plain->AppendProperty(base);
    Held<KxOglJsonLustreAsset> json = Hold(KxOglAssetJsonWriter::Write(plain.get()));
    Parsed parsed(*json);
    EXPECT_EQ(parsed.Print({"materials", "0", "definition"}), "\"OwnDefinition\"");
    const std::string text = json->text.GetData();
    // Both searches would also agree if the word were absent; the check after this one shows that
    // it is there.
    EXPECT_EQ(text.find("BaseSchema"), text.rfind("BaseSchema"));  // written once
    EXPECT_EQ(parsed.Print({"materials", "0", "properties", "strings", "BaseSchema"}),
              R"({"values":["Mine"]})");
}

TEST_F(KxOglAssetJsonTest, UrisEnterTheTextureListOnce) {
    const std::string existing = MakeFile("existing.png");
    const std::string image = MakeFile("image.png");
    KxUEmbeddedFile* file = new KxUEmbeddedFile(Wide(image).c_str());
    Held<KxOglLustreAsset> asset = Hold(new KxOglLustreAsset(u"L", u"D"));
    asset->AddThumbnail(u"thumb.png");
    KxOglLustreAssetProperty uri(u"uri");
    uri.SetUri(Wide(existing).c_str());
    asset->AppendProperty(uri);
    // The entries point into this string, so it has to live until SetUris has run.
    std::u16string existingWide = Wide(existing);
    // An entry is a path and an optional file. Where there is a file its own path is written, so
    // "ignored.png" does not appear in the result.
    KxOglAssetUriEntry entries[] = {{const_cast<char16_t*>(u"missing.png"), nullptr},
                                    {const_cast<char16_t*>(u"ignored.png"), file},
                                    {existingWide.data(), nullptr}};
    KxOglLustreAssetProperty uris(u"uris");
    uris.SetUris(entries, 3);
    asset->AppendProperty(uris);
    KxOglLustreAssetProperty embedded(u"embedded");
    embedded.SetEmbeddedFile(file);
    asset->AppendProperty(embedded);
    Held<KxOglJsonLustreAsset> json = Hold(KxOglAssetJsonWriter::Write(asset.get()));
    Parsed parsed(*json);
    EXPECT_EQ(parsed.Print({"materials", "0", "properties", "uris"}),
              R"({"thumbnail":{"values":["thumb.png"]},"uri":{"values":[")" + existing +
                  R"("]},"uris":{"values":["missing.png",")" + image + R"(",")" + existing +
                  R"("]},"embedded":{"values":[")" + image + R"("]}})");
    // Six URIs are written, but existing.png and image.png each occur twice, which leaves four
    // records in the order of first use.
    ASSERT_EQ(json->GetTextureCount(), 4);
    EXPECT_STREQ(json->GetTexture(0)->name.GetData(), "thumb.png");
    // The path stays empty when no such file is found on disk; an existing file has its path equal
    // to its name.
    EXPECT_STREQ(json->GetTexture(0)->path.GetData(), "");
    EXPECT_EQ(std::string(json->GetTexture(1)->name.GetData()), existing);
    EXPECT_EQ(std::string(json->GetTexture(1)->path.GetData()), existing);
    EXPECT_STREQ(json->GetTexture(2)->path.GetData(), "");
    EXPECT_EQ(json->GetTexture(3)->file, file);
    EXPECT_EQ(std::string(json->GetTexture(3)->name.GetData()), image);

    // The written asset is passed again for its texture records. Without them the image paths
    // would have nothing to lead back to the embedded file.
    Held<KxOglLustreAsset> back = Read(json->text.GetData(), json.get());
    EXPECT_EQ(FindProperty(*back, "embedded")->GetEmbeddedFile(), file);
    EXPECT_EQ(FindProperty(*back, "uris")->GetUris()[1].file, file);
}

TEST_F(KxOglAssetJsonTest, GradientInterpolationGetsAValuePerColour) {
    // Returns the printed values of the interpolation, with and without an asset connected to the
    // gradient.
    auto build = [](bool connected) {
        Held<KxOglLustreAsset> asset = Hold(new KxOglLustreAsset(u"L", u"D"));
        // Nine numbers, three to a colour, make three colours.
        const double colours[] = {0, 0, 0, 1, 1, 1, 0.5, 0.5, 0.5};
        KxOglLustreAssetProperty gradient(u"gradient_Color");
        gradient.SetColorsRGB(colours, 3);
        if (connected) {
            // Needed for the appended copy to keep its connection; otherwise both cases would be
            // the same.
            gradient.SetConnectionEnabled(true);
            gradient.AddConnection(new KxOglLustreAsset(u"L", u"E"));
        }
        asset->AppendProperty(gradient);
        KxOglLustreAssetProperty interpolation(u"gradient_interpolation");
        interpolation.AllocChoices(1);
        interpolation.SetSelectedChoice(2);
        asset->AppendProperty(interpolation);
        Held<KxOglJsonLustreAsset> json = Hold(KxOglAssetJsonWriter::Write(asset.get()));
        Parsed parsed(*json);
        return parsed.Print(
            {"materials", "0", "properties", "choicelists", "gradient_interpolation", "values"});
    };
    // The selected choice 2 is repeated for each of the three colours. When the gradient is
    // connected it is written just once.
    EXPECT_EQ(build(false), "[2,2,2]");
    EXPECT_EQ(build(true), "[2]");
}

}  // namespace

}  // namespace asset_json_test
