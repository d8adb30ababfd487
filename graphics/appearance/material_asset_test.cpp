/*
 * Exercises the typed asset properties, schemas and assets of the material model, first in memory
 * and then through stream records. The in-memory tests set values, copy them and look at types,
 * reference counts, value texts and dumps. The record tests either send whole nodes through
 * NodeStreams at a chosen stream version, or write a record field by field and read it with a
 * stream of their own, so the order of those calls has to match the record layout. The tests in
 * the fixture share an engine scope and a temporary folder, and the files they embed are created
 * in that folder first.
 */
#include "graphics/appearance/material_asset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "graphics/appearance/appearance_testing.h"
#include "runtime/data.h"
#include "runtime/embedded_file.h"
#include "runtime/string.h"
#include "testing/temp_dir.h"

namespace material_asset_test {

namespace {

using appearance_test::Held;
using appearance_test::Hold;
using appearance_test::NodeStreams;

// Falls back to an empty string when the conversion leaves no data, because building a std::string
// from a null pointer is undefined. A null name and an empty one therefore look the same through
// this helper; tests that care compare the pointer itself.
std::string Narrow(const char16_t* wide) {
    KxUString8 text;
    KxUString8::FromWideUtf8(wide, &text, true);
    return text.GetData() ? text.GetData() : "";
}

// Returns an owning string, so the c_str() a caller passes on in the same expression stays valid
// until that expression ends. Code that keeps the pointer longer must keep the string too.
std::u16string Wide(const std::string& utf8) {
    KxUString wide;
    KxUString::FromUtf8(utf8.c_str(), -1, &wide);
    return std::u16string(wide.GetData() ? wide.GetData() : u"");
}

// Reports the kind before the value is turned into text. That lets a test tell a real 2.5 from a
// string that merely prints as 2.5.
std::string ValueText(const KxOglLustreAssetProperty& property, int32_t index, int32_t* kind = nullptr) {
    KxUData value;
    property.GetValueText(index, &value);
    if (kind) *kind = value.GetType();
    KxUString text;
    value.ToString(&text);
    return Narrow(text.GetData());
}

class KxOglLustreAssetTest : public ::testing::Test {
protected:
    // Declared before the folder, so it is constructed first and destroyed last; the engine scope
    // thus encloses the lifetime of the folder.
    graphics_test::EngineScope m_engine;
    KxTestTempDir m_folder;

    // Binary mode keeps the bytes exactly as given, with no line-end translation, so an embedded
    // file has the content the test names.
    std::string MakeFile(const std::string& name, const std::string& bytes) {
        const std::string path = m_folder.File(name);
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }
};

TEST_F(KxOglLustreAssetTest, SettersReplaceTheValueAndSetTypeAndCount) {
    KxOglLustreAssetProperty p(u"p");
    // A fresh property has type code 0, which matches no enumerator; it stays so until the first
    // setter runs.
    EXPECT_EQ(p.GetType(), KxOglAssetPropertyType(0));
    EXPECT_EQ(p.GetCount(), 0u);
    const double colours[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    p.SetColorsRGB(colours, 2);
    EXPECT_EQ(p.GetType(), KxOglAssetPropertyType::kColorRGBArray);
    EXPECT_EQ(p.GetCount(), 2u);
    // Colours lie flat in one block: component 2 of colour 1 is element 1 * 3 + 2 = 5, which is
    // 0.6.
    EXPECT_DOUBLE_EQ(p.GetColorRGB(1)[2], 0.6);
    p.SetString(u"text");
    EXPECT_EQ(p.GetType(), KxOglAssetPropertyType::kString);
    EXPECT_EQ(p.GetCount(), 1u);
    // The typed getters check the current type, so the pointer fetched for the colours must not be
    // used once another setter has run: the block behind it has been freed.
    EXPECT_EQ(p.GetColorRGB(0), nullptr);
    EXPECT_EQ(Narrow(p.GetString()), "text");
    const int32_t numbers[] = {7, 8, 9};
    p.SetIntegers(numbers, 3);
    EXPECT_TRUE(p.IsArray());
    EXPECT_EQ(p.GetIntegers()[2], 9);
    // A count of 0 still changes the type but stores no block, so the getter returns null although
    // the type matches. Callers have to check the pointer, not just the type.
    p.SetBinary(numbers, 0);
    EXPECT_EQ(p.GetType(), KxOglAssetPropertyType::kBinary);
    EXPECT_EQ(p.GetBytes(), nullptr);
    p.AllocChoices(2);
    EXPECT_EQ(p.GetChoices()->entries[1].value, 0);
    // The selected value isn't checked against the entries: both entries here hold value 0, yet 5
    // is accepted.
    p.SetSelectedChoice(5);
    EXPECT_EQ(p.GetChoices()->selected, 5);
    p.AllocChoices(0);
    EXPECT_EQ(p.GetChoices(), nullptr);
    p.SetSelectedChoice(5);  // no choices: nothing to select
    p.SetColorsRGBA(nullptr, 0);
    EXPECT_EQ(p.GetColorRGBA(0), nullptr);
    // Clearing keeps the type code, so an emptied property still says what kind of value it had;
    // only the count tells that it is empty.
    p.ClearValue();
    EXPECT_EQ(p.GetType(), KxOglAssetPropertyType::kColorRGBAArray);
    EXPECT_EQ(p.GetCount(), 0u);
}

TEST_F(KxOglLustreAssetTest, CopiesKeepConnectionsOnlyWhileEnabled) {
    const std::string image = MakeFile("a.png", "A");
    // A new embedded file starts with no references. The property takes the first one in SetUris,
    // which is why the count below is 1 and not 2.
    KxUEmbeddedFile* file = new KxUEmbeddedFile(Wide(image).c_str());
    Held<KxOglLustreAsset> target = Hold(new KxOglLustreAsset(u"lib", u"def"));
    KxOglLustreAssetProperty p(u"uris");
    // The entry struct has non-const path pointers, hence the casts. The literals are neither
    // written nor freed, as SetUris copies the strings.
    KxOglAssetUriEntry entries[] = {{const_cast<char16_t*>(u"x.png"), nullptr},
                                    {const_cast<char16_t*>(u"y.png"), file}};
    p.SetUris(entries, 2);
    p.SetUnits(kKxOglAssetUnitFoot);
    p.AddConnection(target.get());
    // One reference from the holder and one from the property. The connection is stored and
    // counted even while connections are disabled; the flag matters for copying.
    EXPECT_EQ(target->GetRefCount(), 2);
    EXPECT_EQ(file->GetRefCount(), 1);
    {
        KxOglLustreAssetProperty* copy = p.Copy();
        EXPECT_EQ(copy->GetConnectionCount(), 0);
        EXPECT_EQ(copy->GetUnits(), kKxOglAssetUnitFoot);
        EXPECT_EQ(Narrow(copy->GetUris()[0].path), "x.png");
        // A copy duplicates the path strings but shares the embedded file, adding a reference to
        // the same object. Deleting the copy has to give that reference back.
        EXPECT_EQ(copy->GetUris()[1].file, file);
        EXPECT_EQ(file->GetRefCount(), 2);
        delete copy;
    }
    p.SetConnectionEnabled(true);
    KxOglLustreAssetProperty* copy = p.Copy();
    EXPECT_EQ(copy->GetConnection(0), target.get());
    EXPECT_EQ(copy->GetConnection(1), nullptr);
    // Three references now: the holder, the original property and the copy, which took its own
    // because connections were enabled when it was made.
    EXPECT_EQ(target->GetRefCount(), 3);
    delete copy;
    EXPECT_EQ(target->GetRefCount(), 2);
    EXPECT_EQ(file->GetRefCount(), 1);
}

TEST_F(KxOglLustreAssetTest, ValueTextsByType) {
    Held<KxOglLustreAsset> first = Hold(new KxOglLustreAsset(u"LibA", u"DefA"));
    Held<KxOglLustreAsset> second = Hold(new KxOglLustreAsset(u"LibB", u"DefB"));
    KxOglLustreAssetProperty p(u"p");
    const double two[] = {1, 0.5, 0.25, 0, 0, 0};
    p.SetColorsRGB(two, 2);
    // With more than one colour only the first is printed, and the dots mark that others follow.
    // With exactly one the dots are absent, as the next check shows.
    EXPECT_EQ(ValueText(p, -1), "(R:1.000000, G:0.500000, B:0.250000)...");
    p.SetColorsRGB(two, 1);
    EXPECT_EQ(ValueText(p, 7), "(R:1.000000, G:0.500000, B:0.250000)");  // the index is ignored
    p.SetColorsRGBA(nullptr, 0);
    EXPECT_EQ(ValueText(p, -1), "[]");
    const double rgba[] = {0, 0.5, 1, 0.75};
    p.SetColorsRGBA(rgba, 1);
    EXPECT_EQ(ValueText(p, -1), "(R:0.000000, G:0.500000, B:1.000000, A:0.750000)");

    p.SetTexture();
    EXPECT_EQ(ValueText(p, -1), "Texture (no asset)");
    p.AddConnection(first.get());
    p.AddConnection(second.get());
    // Connected assets are numbered from 1 and each ends in a space, including the last. They are
    // listed although connections were never enabled on this property.
    EXPECT_EQ(ValueText(p, -1), "(Asset 1: 'LibA.DefA') (Asset 2: 'LibB.DefB') ");
    KxOglLustreAssetProperty r(u"r");
    r.SetReference();
    EXPECT_EQ(ValueText(r, -1), "Reference (no asset)");

    int32_t kind = -1;
    p.SetBoolean(true);
    EXPECT_EQ(ValueText(p, -1, &kind), "True");
    EXPECT_EQ(kind, KxUData::eBool);
    p.SetInteger(-4);
    EXPECT_EQ(ValueText(p, -1, &kind), "-4");
    EXPECT_EQ(kind, KxUData::eInt32);
    p.SetScalar(2.5);
    EXPECT_EQ(ValueText(p, -1, &kind), "2.5");
    EXPECT_EQ(kind, KxUData::eReal);
    const double scalars[] = {1.25, 3};
    p.SetScalars(scalars, 2);
    // Index -1 on an array gives a label of kind string, while a valid index gives the element in
    // its own kind. A caller that wants numbers must therefore walk the indices.
    EXPECT_EQ(ValueText(p, -1, &kind), "Scalar Array");
    EXPECT_EQ(kind, KxUData::eWString);
    EXPECT_EQ(ValueText(p, 0, &kind), "1.25");
    EXPECT_EQ(kind, KxUData::eReal);
    // The two scalars have indices 0 and 1, so index 2 is the first one outside and yields the
    // text for no value.
    EXPECT_EQ(ValueText(p, 2, &kind), "<<none>>");  // past the count
    p.SetBinary("ab", 2);
    EXPECT_EQ(ValueText(p, -1), "Binary");
    KxOglAssetChoice choices[] = {{3, const_cast<char16_t*>(u"Low")}, {9, const_cast<char16_t*>(u"High")}};
    const KxOglAssetChoiceList header = {9, choices};
    p.SetChoices(&header, 2);
    EXPECT_EQ(ValueText(p, -1), "Default choice: 9, ");
    // The index picks the entry by position, not by its value: position 1 holds value 9 and the
    // name High.
    EXPECT_EQ(ValueText(p, 1), "Choice 9: High");
    KxOglAssetUriEntry uris[] = {{const_cast<char16_t*>(u"one.png"), nullptr}};
    p.SetUris(uris, 1);
    EXPECT_EQ(ValueText(p, -1), "URI Array");
    EXPECT_EQ(ValueText(p, 0), "one.png");
    KxOglLustreAssetProperty unknown(u"u");
    EXPECT_EQ(ValueText(unknown, -1, &kind), "<<none>>");
    EXPECT_EQ(kind, KxUData::eNone);
}

TEST_F(KxOglLustreAssetTest, DumpListsHeaderPropertiesConnectedAssetsAndLists) {
    KxOglLustreAsset asset(u"lib", u"def");
    KxOglLustreAssetProperty w(u"w");
    const int32_t values[] = {4, 5};
    // An array dumps as a label line without the property's name, followed by one line per element
    // in the form name[index]:value. Strings that were never set print as (null).
    w.SetIntegers(values, 2);
    asset.AppendProperty(w);
    KxUString text;
    asset.Dump(&text);
    EXPECT_EQ(Narrow(text.GetData()),
              "Asset library identifier: lib\n"
              "Asset definition identifier: def\n"
              "UI name: (null)\n"
              "Asset default preview identifier: (null)\n"
              "Description: (null)\n"
              "Integer Array\n"
              "w[0]:4\n"
              "w[1]:5\n"
              "thumbnail: 0,\n"
              "category: 0,\n"
              "keywords: 0,\n");

    Held<KxOglLustreAsset> child = Hold(new KxOglLustreAsset(u"c", u"d"));
    KxOglLustreAssetProperty scale(u"scale");
    scale.SetScalar(0.5);
    child->AppendProperty(scale);
    KxOglLustreAsset parent(u"p", u"q");
    parent.SetUiName(u"Oak");
    parent.AddKeyword(u"wood");
    KxOglLustreAssetProperty texture(u"map");
    texture.SetTexture();
    texture.AddConnection(child.get());
    // Has to come before AppendProperty. The append stores a deep copy, and a copy made with
    // connections disabled would lose the child, so the nested line map/scale would be missing
    // from the dump.
    texture.SetConnectionEnabled(true);
    parent.AppendProperty(texture);
    // The dump functions append to the string they are given, so it is emptied before each new
    // comparison.
    text.Assign(u"");
    parent.DumpProperties(&text, nullptr);
    // The child's properties follow the line of the property that connects to it, with that
    // property's name and a slash as prefix. The space before the first line break belongs to the
    // asset list.
    EXPECT_EQ(Narrow(text.GetData()), "map:(Asset 1: 'c.d') \nmap/scale:0.5\n");
    text.Assign(u"");
    parent.Dump(&text);
    EXPECT_NE(Narrow(text.GetData()).find("UI name: Oak\n"), std::string::npos);
    EXPECT_NE(Narrow(text.GetData()).find("keywords: 1,\nwood\n"), std::string::npos);
}

TEST_F(KxOglLustreAssetTest, EqualityFollowsSchemaChainsElseIdsAndGuid) {
    KxOglLustreAsset a(u"lib", u"def");
    KxOglLustreAsset b(u"lib", u"def");
    KxOglLustreAssetProperty only(u"only");
    only.SetInteger(1);
    a.AppendProperty(only);
    EXPECT_TRUE(KxOglNode::IsEqual(&a, &b));  // properties are never compared
    // Both GUIDs were equal in their initial state. Giving one a fresh value makes the assets
    // differ although their ids still match, and copying it across makes them equal again.
    b.versionGuid.Create();
    EXPECT_FALSE(KxOglNode::IsEqual(&a, &b));
    a.versionGuid = b.versionGuid;
    EXPECT_TRUE(KxOglNode::IsEqual(&a, &b));
    KxOglLustreAsset none(nullptr, u"def");
    KxOglLustreAsset empty(u"", u"def");
    // A null id and an empty id count as different, so a setter or reader that turned one into the
    // other would change equality.
    EXPECT_FALSE(KxOglNode::IsEqual(&none, &empty));

    // Schemas: root names and chain lengths decide, whatever the ids.
    auto schema = [](const char16_t* name, const char16_t* id, KxOglLustreAssetSchema* base) {
        // Returned without a reference. SetBase or SetSchema takes the first one, which leaves the
        // outermost owner responsible for the whole chain.
        KxOglLustreAssetSchema* s = new KxOglLustreAssetSchema;
        s->SetName(name);
        s->SetId(id);
        EXPECT_TRUE(s->SetBase(base));
        return s;
    };
    KxOglLustreAsset x(u"1", u"2");
    KxOglLustreAsset y(u"3", u"4");
    x.SetSchema(schema(u"Leaf", u"a", schema(u"Root", u"r", nullptr)));
    // Only one side has a schema here, and that alone makes the assets unequal.
    EXPECT_FALSE(KxOglNode::IsEqual(&x, &y));
    y.SetSchema(schema(u"Other", u"b", schema(u"Root", u"r", nullptr)));
    // Both chains have two links and end in Root with id r, so the assets are equal even though
    // the leaf schemas and the assets' own library and definition ids all differ.
    EXPECT_TRUE(KxOglNode::IsEqual(&x, &y));
    y.SetSchema(schema(u"Root", u"r", nullptr));
    // The same root, but chain lengths of 2 and 1.
    EXPECT_FALSE(KxOglNode::IsEqual(&x, &y));
    EXPECT_FALSE(x.GetSchema()->IsEqual(nullptr));
    // A base that would make a loop is refused.
    KxOglLustreAssetSchema* root = x.GetSchema()->GetBase();
    // The leaf already derives from root, so accepting it as root's base would close a ring. Walks
    // along the bases rely on every chain having an end.
    EXPECT_FALSE(root->SetBase(x.GetSchema()));
    EXPECT_FALSE(root->SetBase(root));
    EXPECT_EQ(root->GetBase(), nullptr);
}

TEST_F(KxOglLustreAssetTest, AssignCopiesEverythingAndIgnoresItself) {
    KxOglLustreAsset source(u"lib", u"def");
    KxOglLustreAssetProperty p(u"p");
    p.SetUuid(u"id");
    source.AppendProperty(p);
    source.AddThumbnail(u"t.png");
    source.AddCategory(u"Wood");
    source.SetDescription(u"desc");
    source.versionGuid.Create();
    KxOglLustreAssetSchema* schema = new KxOglLustreAssetSchema;
    source.SetSchema(schema);
    // Clearing the target before copying would lose the property here, since source and target are
    // one object. The count of 1 shows that nothing was removed or doubled.
    source.Assign(source);
    EXPECT_EQ(source.GetPropertyCount(), 1);
    Held<KxOglLustreAsset> copy = Hold(source.Clone());
    EXPECT_EQ(copy->GetPropertyCount(), 1);
    EXPECT_NE(copy->GetProperty(0), source.GetProperty(0));
    EXPECT_EQ(Narrow(copy->GetProperty(0)->GetString()), "id");
    EXPECT_EQ(copy->GetSchema(), schema);
    // The schema is shared and not cloned: one reference belongs to the source and one to the
    // copy. Properties are the opposite case, where each asset owns its own objects.
    EXPECT_EQ(schema->GetRefCount(), 2);
    EXPECT_TRUE(copy->versionGuid.Equals(source.versionGuid));
    EXPECT_EQ(Narrow(copy->GetThumbnail(0)), "t.png");
    EXPECT_EQ(copy->GetThumbnail(1), nullptr);
    EXPECT_EQ(Narrow(copy->GetCategory(0)), "Wood");
    EXPECT_EQ(copy->GetKeyword(0), nullptr);
    EXPECT_EQ(Narrow(copy->GetDescription()), "desc");
}

TEST_F(KxOglLustreAssetTest, MemoryUsageFormulas) {
    KxOglLustreAsset asset(u"ab", u"cde");
    KxOglLustreAssetProperty p(u"p");
    asset.AppendProperty(p);
    asset.AppendProperty(p);
    // Strings are counted in bytes with their terminator: "ab" takes (2 + 1) * 2 = 6 and "cde"
    // takes (3 + 1) * 2 = 8.
    EXPECT_EQ(KxOglNode::GetMemoryUsage(&asset, 0, 0), sizeof(KxOglLustreAsset) + 6 + 8 + 128);
    KxOglLustreAssetSchema schema;
    schema.SetName(u"Brick");
    EXPECT_TRUE(schema.SetData("12345678", 8));
    // The size is one above the limit and the argument has nowhere near that many bytes, so the
    // call has to refuse before it touches them. The 8 bytes set before remain and are still
    // counted below.
    EXPECT_FALSE(schema.SetData("", KxOglLustreAssetSchema::kMaxDataSize + 1));
    // The 8 is the data block, and the 12 is "Brick" with its terminator, (5 + 1) * 2.
    EXPECT_EQ(KxOglNode::GetMemoryUsage(&schema, 0, 0), sizeof(KxOglLustreAssetSchema) + 8 + 12 + 2 + 16);
}

// A structured asset with one property of every type the record carries.
Held<KxOglLustreAsset> RichAsset(KxUEmbeddedFile* file) {
    Held<KxOglLustreAsset> asset = Hold(new KxOglLustreAsset(u"Lib", u"Def"));
    // This holder ends with the function. The asset lives on through the connection in the stored
    // copy of the texture property.
    Held<KxOglLustreAsset> connected = Hold(new KxOglLustreAsset(u"Con", u"Nected"));
    // Four doubles serve both colour types: the RGB property takes the first three, the RGBA
    // property all four.
    const double colours[] = {0.1, 0.2, 0.3, 0.4};
    const int32_t integers[] = {1, 2, 3};
    const double scalars[] = {0.5, 1.5};
    KxOglAssetChoice choices[] = {{1, const_cast<char16_t*>(u"one")}, {2, const_cast<char16_t*>(u"two")}};
    const KxOglAssetChoiceList header = {2, choices};
    KxOglAssetUriEntry uris[] = {{const_cast<char16_t*>(u"u1.png"), nullptr},
                                 {const_cast<char16_t*>(u"u2.png"), file}};
    // Each property is built on the stack, filled and then stored as a deep copy. The order of the
    // calls below fixes the indices that the round-trip test uses, such as 7 for the scalar, 12
    // for the URI array and 13 for the embedded file; a new entry belongs at the end.
    auto add = [&](const char16_t* name, auto set) {
        KxOglLustreAssetProperty p(name);
        set(p);
        asset->AppendProperty(p);
    };
    add(u"bin", [](KxOglLustreAssetProperty& p) { p.SetBinary("xyz", 3); });
    add(u"bool", [](KxOglLustreAssetProperty& p) { p.SetBoolean(true); });
    add(u"rgb", [&](KxOglLustreAssetProperty& p) { p.SetColorsRGB(colours, 1); });
    add(u"rgba", [&](KxOglLustreAssetProperty& p) { p.SetColorsRGBA(colours, 1); });
    add(u"text", [](KxOglLustreAssetProperty& p) { p.SetText(u"T"); });
    add(u"int", [](KxOglLustreAssetProperty& p) { p.SetInteger(42); });
    add(u"ints", [&](KxOglLustreAssetProperty& p) { p.SetIntegers(integers, 3); });
    add(u"scalar", [](KxOglLustreAssetProperty& p) {
        p.SetScalar(2.25);
        p.SetUnits(kKxOglAssetUnitMeter);
    });
    add(u"scalars", [&](KxOglLustreAssetProperty& p) { p.SetScalars(scalars, 2); });
    add(u"string", [](KxOglLustreAssetProperty& p) { p.SetString(u"S"); });
    add(u"texture", [&](KxOglLustreAssetProperty& p) {
        p.SetTexture();
        p.SetConnectionEnabled(true);
        p.AddConnection(connected.get());
    });
    add(u"uri", [](KxOglLustreAssetProperty& p) { p.SetUri(u"plain.png"); });
    add(u"uris", [&](KxOglLustreAssetProperty& p) { p.SetUris(uris, 2); });
    // The same file object also sits in the URI array, so the asset holds two references to it.
    add(u"file", [&](KxOglLustreAssetProperty& p) { p.SetEmbeddedFile(file); });
    add(u"choices", [&](KxOglLustreAssetProperty& p) { p.SetChoices(&header, 2); });
    add(u"uuid", [](KxOglLustreAssetProperty& p) { p.SetUuid(u"1234"); });
    add(u"ref", [](KxOglLustreAssetProperty& p) { p.SetReference(); });
    KxOglLustreAssetSchema* schema = new KxOglLustreAssetSchema;
    schema->SetName(u"BrickSchema");
    schema->SetId(u"brick");
    schema->SetData("data", 4);
    asset->SetSchema(schema);
    asset->versionGuid.Create();
    asset->AddThumbnail(u"thumb.png");
    asset->AddCategory(u"Masonry");
    asset->AddKeyword(u"brick");
    asset->SetUiName(u"Brick");
    asset->SetPreviewId(u"swatch");
    asset->SetDescription(u"A brick");
    return asset;
}

TEST_F(KxOglLustreAssetTest, RecordRoundTripsEveryPropertyType) {
    const std::string image = MakeFile("u2.png", "embedded bytes");
    KxUEmbeddedFile* file = new KxUEmbeddedFile(Wide(image).c_str());
    // The test's own reference keeps the file usable until the Release at the end, whatever the
    // asset's properties do with theirs.
    file->AddRef();
    Held<KxOglLustreAsset> source = RichAsset(file);
    NodeStreams streams(449);
    streams.Write({source.get()});
    ASSERT_EQ(streams.error, 0);
    auto nodes = streams.Read(1);
    ASSERT_EQ(streams.error, 0);
    ASSERT_EQ(nodes[0]->GetType(), KxOglLustreAsset::GetClassType());
    const auto& read = *static_cast<const KxOglLustreAsset*>(nodes[0].get());
    EXPECT_TRUE(KxOglNode::IsEqual(&read, source.get()));
    EXPECT_TRUE(read.versionGuid.Equals(source->versionGuid));
    ASSERT_EQ(read.GetPropertyCount(), source->GetPropertyCount());
    KxUString expected;
    KxUString actual;
    source->DumpProperties(&expected, nullptr);
    read.DumpProperties(&actual, nullptr);
    // The embedded file comes back as a file of its own with the same bytes.
    const std::string dumpRead = Narrow(actual.GetData());
    const std::string dumpSource = Narrow(expected.GetData());
    // The comparison leaves out the stretch from the line of the embedded file up to the choice
    // list, because the file read back is another object and its text may differ. Both names must
    // occur in both dumps: substr throws when it starts at npos.
    EXPECT_EQ(dumpRead.substr(0, dumpRead.find("file:")), dumpSource.substr(0, dumpSource.find("file:")));
    EXPECT_EQ(dumpRead.substr(dumpRead.find("choices")), dumpSource.substr(dumpSource.find("choices")));
    const KxOglLustreAssetProperty* fileProperty = read.GetProperty(13);
    ASSERT_EQ(fileProperty->GetType(), KxOglAssetPropertyType::kEmbeddedFile);
    ASSERT_NE(fileProperty->GetEmbeddedFile(), nullptr);
    // The source shared one file between two properties. A count of 1 on each side of the read
    // asset shows that reading made a separate object for each of them.
    EXPECT_EQ(fileProperty->GetEmbeddedFile()->GetRefCount(), 1);
    EXPECT_EQ(read.GetProperty(12)->GetUris()[1].file->GetRefCount(), 1);
    EXPECT_EQ(read.GetProperty(7)->GetUnits(), kKxOglAssetUnitMeter);
    EXPECT_EQ(Narrow(read.GetSchema()->GetName()), "BrickSchema");
    EXPECT_EQ(read.GetSchema()->GetDataSize(), 4u);
    EXPECT_EQ(Narrow(read.GetThumbnail(0)), "thumb.png");
    EXPECT_EQ(Narrow(read.GetKeyword(0)), "brick");
    EXPECT_EQ(Narrow(read.GetPreviewId()), "swatch");
    EXPECT_EQ(Narrow(read.GetDescription()), "A brick");
    file->Release();
}

TEST_F(KxOglLustreAssetTest, VersionGatesOfTheAssetRecord) {
    Held<KxOglLustreAsset> source = Hold(new KxOglLustreAsset(u"Lib", u"Def"));
    source->AddRef();
    source->versionGuid.Create();
    source->SetUiName(u"ui");
    source->SetPreviewId(u"pv");
    source->SetDescription(u"ds");
    source->AddKeyword(u"k");
    const struct {
        int32_t version;
        bool guidKept, lists, ui, preview, description;
    } cases[] = {
        {410, false, false, false, false, false}, {411, true, false, false, false, false},
        {415, true, true, false, false, false},   {417, true, true, true, false, false},
        {429, true, true, true, true, false},     {430, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        NodeStreams streams(c.version);
        streams.Write({source.get()});
        ASSERT_EQ(streams.error, 0);
        auto nodes = streams.Read(1);
        ASSERT_EQ(streams.error, 0);
        const auto& read = *static_cast<const KxOglLustreAsset*>(nodes[0].get());
        EXPECT_FALSE(read.versionGuid.IsNull());  // an old record gets a new random one
        EXPECT_EQ(read.versionGuid.Equals(source->versionGuid), c.guidKept);
        // The keyword count stands in for the lists; only a keyword was added to the source.
        EXPECT_EQ(read.GetKeywordCount(), c.lists ? 1 : 0);
        // A text the version doesn't carry reads back as null, not as an empty string.
        EXPECT_EQ(read.GetUiName() != nullptr, c.ui);
        EXPECT_EQ(read.GetPreviewId() != nullptr, c.preview);
        EXPECT_EQ(read.GetDescription() != nullptr, c.description);
    }
}

TEST_F(KxOglLustreAssetTest, BeforeVersion242ChoiceListsAndUuidsAreLeftOut) {
    KxOglLustreAsset asset(u"L", u"D");
    KxOglLustreAssetProperty integer(u"i");
    integer.SetInteger(3);
    KxOglLustreAssetProperty choice(u"c");
    choice.AllocChoices(2);
    KxOglLustreAssetProperty uuid(u"u");
    uuid.SetUuid(u"x");
    asset.AppendProperty(choice);
    asset.AppendProperty(integer);
    asset.AppendProperty(uuid);
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        KxUWriteStream writer(&sink);
        writer.typed = 1;
        graphics_test::BeginWrite(writer, 241, nullptr, &tag);
        asset.Write(&writer);
        // A marker directly behind the record. Finding it at the expected place later proves that
        // the reader consumed exactly what the asset wrote.
        writer.WriteInt32Value(-9);
        ASSERT_EQ(writer.error, 0);
        writer.End();
    }
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    KxUString text;
    // Skips the library and definition ids, which open the record.
    reader.ReadWideString(text);
    reader.ReadWideString(text);
    // The stored count covers just the properties that are written, 1 of 3. Had it been 3, a
    // reader would take the bytes after the integer for two more properties.
    EXPECT_EQ(reader.ReadInt32(), 1);
    KxOglLustreAssetProperty read(nullptr);
    read.Read(&reader);
    EXPECT_EQ(read.GetType(), KxOglAssetPropertyType::kInteger);
    EXPECT_EQ(read.GetInteger(), 3);
    EXPECT_EQ(reader.ReadInt32(), -9);  // no schema, GUID or lists at 241
    EXPECT_EQ(reader.error, 0);
    reader.End(false);
}

TEST_F(KxOglLustreAssetTest, UriArrayEntriesTellWhetherAFileFollows) {
    const std::string image = MakeFile("b.png", "bee");
    KxUEmbeddedFile* file = new KxUEmbeddedFile(Wide(image).c_str());
    KxOglLustreAssetProperty p(u"maps");
    KxOglAssetUriEntry entries[] = {{const_cast<char16_t*>(u"a.png"), nullptr},
                                    {const_cast<char16_t*>(u"b.png"), file},
                                    {const_cast<char16_t*>(u"c.png"), nullptr}};
    p.SetUris(entries, 3);
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        KxUWriteStream writer(&sink);
        writer.typed = 1;
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        p.Write(&writer);
        writer.End();
    }
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    // From here the test walks the record by hand: type, units, name, count, connection flag,
    // number of connections, and then the value itself.
    EXPECT_EQ(reader.ReadKind11Word(), uint32_t(KxOglAssetPropertyType::kUriArray));
    EXPECT_EQ(reader.ReadInt32(), 0);
    KxUString text;
    reader.ReadWideString(text);
    EXPECT_EQ(Narrow(text.GetData()), "maps");
    EXPECT_EQ(reader.ReadInt32(), 3);
    EXPECT_EQ(reader.ReadBoolWord(), 0u);
    EXPECT_EQ(reader.ReadInt32(), 0);  // no connections
    const char* names[] = {"a.png", "b.png", "c.png"};
    for (int i = 0; i < 3; ++i) {
        reader.ReadWideString(text);
        EXPECT_EQ(Narrow(text.GetData()), names[i]);
        // Every entry carries a flag after its path, and only entry 1 has a file behind it.
        EXPECT_EQ(reader.ReadBoolWord(), i == 1 ? 1u : 0u);
        if (i == 1) {
            KxUEmbeddedFile copy(nullptr);
            // The file's record must be consumed even though little of it is checked; otherwise
            // the next path would be read from the middle of it.
            copy.Read(&reader);
            EXPECT_NE(copy.GetLocalPath(), nullptr);
        }
    }
    EXPECT_EQ(reader.error, 0);
    reader.End(false);
}

TEST_F(KxOglLustreAssetTest, LocalPathsGoThroughTheCrossReferenceTable) {
    const std::string local = MakeFile("tex.png", "t");
    KxOglLustreAsset asset(u"L", u"D");
    // The asset lives on the stack. Its own reference keeps the count from falling to zero when
    // the stream helpers drop theirs, since a node is deleted at zero.
    asset.AddRef();
    KxOglLustreAssetProperty uri(u"uri");
    uri.SetUri(Wide(local).c_str());
    asset.AppendProperty(uri);
    KxOglLustreAssetProperty remote(u"remote");
    remote.SetUri(u"relative/name.png");
    asset.AppendProperty(remote);
    KxUXRefTableStreamContext written;
    NodeStreams streams(449);
    streams.Write({&asset}, nullptr, &written);
    ASSERT_EQ(streams.error, 0);
    // Both URIs are entered in the table, the relative one as well as the one that names an
    // existing file.
    ASSERT_EQ(written.GetWrittenCount(), 2);
    KxUXRefTableStreamContext table;
    // Reading uses a second table that holds a new place for the local path alone. That path comes
    // back replaced, while the relative one has no entry and comes back unchanged.
    appearance_test::LoadRemaps(&table, {{Wide(local).c_str(), u"/moved/tex.png"}});
    auto nodes = streams.Read(1, nullptr, &table);
    ASSERT_EQ(streams.error, 0);
    const auto& read = *static_cast<const KxOglLustreAsset*>(nodes[0].get());
    EXPECT_EQ(Narrow(read.GetProperty(0)->GetString()), "/moved/tex.png");
    EXPECT_EQ(Narrow(read.GetProperty(1)->GetString()), "relative/name.png");
}

TEST_F(KxOglLustreAssetTest, DamagedRecordsGiveError16AndReadNothingFurther) {
    KxUString8 tag;
    // A schema announcing one byte more than the limit.
    KxUStreamBuffer schemaSink;
    {
        KxUWriteStream writer(&schemaSink);
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        writer.WriteWideString(u"S");
        writer.WriteWideString(u"id");
        // The limit is 10485760 bytes, so this is the smallest size to be refused. No block
        // follows: the reader has to reject the size itself, before it stores anything.
        writer.WriteUInt32(10485761u);
        writer.WriteInt32Value(77);
        writer.End();
    }
    {
        KxUReadStream reader(&schemaSink);
        graphics_test::BeginRead(reader, nullptr);
        KxOglLustreAssetSchema schema;
        schema.Read(&reader);
        EXPECT_EQ(reader.error, 16);
        EXPECT_EQ(schema.GetDataSize(), 0u);
        reader.End(false);
    }
    // Property value counts: negative, and a block beyond the limit.
    const struct {
        KxOglAssetPropertyType type;
        // The positive counts are each one above what fits in 10485760 bytes: 1310720 scalars of 8
        // bytes, 327680 RGBA colours of 32, and 655360 choices or URI entries of 16. The limit
        // thus applies to the bytes needed, not to the count.
        int32_t count;
    } cases[] = {
        {KxOglAssetPropertyType::kIntegerArray, -1},       {KxOglAssetPropertyType::kScalarArray, 1310721},
        {KxOglAssetPropertyType::kColorRGBAArray, 327681}, {KxOglAssetPropertyType::kBinary, 10485761},
        {KxOglAssetPropertyType::kChoiceList, 655361},     {KxOglAssetPropertyType::kUriArray, 655361}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int32_t(c.type));
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            graphics_test::BeginWrite(writer, 449, nullptr, &tag);
            writer.WriteKind11Word(uint32_t(c.type));
            writer.WriteInt32Value(0);
            writer.WriteWideString(u"p");
            writer.WriteInt32Value(c.count);
            writer.WriteBoolWord(0);
            // The record stops after the number of connections, without any value. Error 16
            // therefore has to come from the count check and not from missing data.
            writer.WriteInt32Value(0);
            writer.End();
        }
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        KxOglLustreAssetProperty p(nullptr);
        p.Read(&reader);
        EXPECT_EQ(reader.error, 16);
        EXPECT_EQ(p.GetCount(), 0u);
        reader.End(false);
    }
    // A negative property count.
    KxUStreamBuffer assetSink;
    {
        KxUWriteStream writer(&assetSink);
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        writer.WriteWideString(u"L");
        writer.WriteWideString(u"D");
        // Stands where the number of properties is expected. It must not be taken as a large
        // unsigned count or as an empty list.
        writer.WriteInt32Value(-2);
        writer.End();
    }
    KxUReadStream reader(&assetSink);
    graphics_test::BeginRead(reader, nullptr);
    KxOglLustreAsset asset;
    asset.Read(&reader);
    EXPECT_EQ(reader.error, 16);
    EXPECT_EQ(asset.GetPropertyCount(), 0);
    reader.End(false);
}

TEST_F(KxOglLustreAssetTest, ACutRecordKeepsThePropertiesBeforeTheCut) {
    Held<KxOglLustreAsset> source = Hold(new KxOglLustreAsset(u"L", u"D"));
    for (int i = 0; i < 3; ++i) {
        KxOglLustreAssetProperty p(u"n");
        p.SetInteger(i);
        source->AppendProperty(p);
    }
    NodeStreams streams(449);
    streams.Write({source.get()});
    KxUStreamBuffer& sink = streams.GetSink();
    // One more than the asset has, so the first failing read is sure to lower it.
    int32_t smallest = 4;
    // Shortens the data one byte at a time, so the end falls at every position within the record,
    // including the middle of a number or a string.
    for (size_t cut = sink.GetLength(); cut > 0; --cut) {
        KxUStreamBuffer shorter;
        shorter.SetBuffer(sink.GetData(), cut, 1);
        KxUReadStream reader(&shorter);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        // Once the cut reaches the part that Begin needs, shorter pieces can't open either, so the
        // loop ends here.
        if (!reader.Begin(true, false)) break;
        KxOglLustreAsset read;
        read.Read(&reader);
        if (reader.error) {
            // The end of the data, or a string whose bytes the cut took.
            EXPECT_TRUE(reader.error == 18 || reader.error == 16) << reader.error;
            if (read.GetPropertyCount() < smallest) smallest = read.GetPropertyCount();
        }
        EXPECT_LE(read.GetPropertyCount(), 3);
        reader.End(false);
    }
    // Some cut must have fallen before the first property was complete. Otherwise the loop would
    // not have tried the early part of the record.
    EXPECT_EQ(smallest, 0);
}

// Writes its record with a base that names itself, as a damaged document could.
class SelfBasedSchema : public KxOglLustreAssetSchema {
public:
    // SetBase refuses a loop, so the only way to get one into a stream is to write the record by
    // hand, in the order name, id, data size, base. The size of 0 means that no block comes before
    // the base.
    void Write(KxUWriteStream* stream) override {
        stream->WriteWideString(u"Loop");
        stream->WriteWideString(u"loop");
        stream->WriteUInt32(0u);
        // Refers to the object under the type id of its base class, so the reader creates an
        // ordinary schema.
        stream->WriteObjectRef(this, KxOglNode::GetStreamId(GetClassType()), nullptr);
    }
};

TEST_F(KxOglLustreAssetTest, LoopsInOldStreamsAreCutOnRead) {
    // A schema whose base is itself reads without base.
    SelfBasedSchema loop;
    loop.AddRef();
    NodeStreams schemaStreams(442);
    schemaStreams.Write({&loop});
    ASSERT_EQ(schemaStreams.error, 0);
    auto schemas = schemaStreams.Read(1);
    ASSERT_EQ(schemaStreams.error, 0);
    const auto* schema = static_cast<const KxOglLustreAssetSchema*>(schemas[0].get());
    EXPECT_EQ(Narrow(schema->GetName()), "Loop");
    EXPECT_EQ(schema->GetBase(), nullptr);
    EXPECT_TRUE(schema->IsEqual(schema));

    // Assets connected in a ring: a to itself, and a to b to a.
    NodeStreams assetStreams(442);
    {
        KxOglLustreAsset* a = new KxOglLustreAsset(u"A", u"a");
        KxOglLustreAsset* b = new KxOglLustreAsset(u"B", u"b");
        a->AddRef();
        b->AddRef();
        KxOglLustreAssetProperty self(u"self");
        self.SetTexture();
        self.SetConnectionEnabled(true);
        self.AddConnection(a);
        // The asset stores a copy that has its own counted link to a. The local property's link is
        // dropped right after, so that it doesn't hold a beyond the test's own Release.
        a->AppendProperty(self);
        self.DropConnectionsTo(a);
        KxOglLustreAssetProperty toB(u"toB");
        toB.SetTexture();
        toB.SetConnectionEnabled(true);
        toB.AddConnection(b);
        a->AppendProperty(toB);
        KxOglLustreAssetProperty toA(u"toA");
        toA.SetReference();
        toA.SetConnectionEnabled(true);
        toA.AddConnection(a);
        b->AppendProperty(toA);
        toA.DropConnectionsTo(a);
        assetStreams.Write({a});
        ASSERT_EQ(assetStreams.error, 0);
        // Break the rings built here so that the test's own objects can go.
        a->CutConnectionsTo(a);
        // With the rings cut, b is still held by the property in a and by the local toB. a has
        // only the test's reference left, so the next line frees it, and b goes when toB ends.
        // Without the cut each asset would keep the other alive.
        KxOglNode::Release(b);
        KxOglNode::Release(a);
    }
    auto assets = assetStreams.Read(1);
    ASSERT_EQ(assetStreams.error, 0);
    const auto* read = static_cast<const KxOglLustreAsset*>(assets[0].get());
    // Only the connections that close a loop are dropped; the properties that carried them stay,
    // so both are still there.
    ASSERT_EQ(read->GetPropertyCount(), 2);
    EXPECT_EQ(read->GetProperty(0)->GetConnectionCount(), 0);
    ASSERT_EQ(read->GetProperty(1)->GetConnectionCount(), 1);
    const KxOglLustreAsset* readB = read->GetProperty(1)->GetConnection(0);
    EXPECT_EQ(Narrow(readB->GetLibraryId()), "B");
    // The link from a to b is kept and the one from b back to a is cut, which leaves a tree. Dump
    // and Reaches follow connections and rely on that to come to an end.
    EXPECT_EQ(readB->GetProperty(0)->GetConnectionCount(), 0);
    EXPECT_FALSE(readB->Reaches(read));
    KxUString dump;
    read->Dump(&dump);
    // A property that lost its connection prints like one that never had any.
    EXPECT_NE(Narrow(dump.GetData()).find("toB/toA:Reference (no asset)\n"), std::string::npos);
}

}  // namespace

}  // namespace material_asset_test
