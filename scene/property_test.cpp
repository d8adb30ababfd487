/*
 * Property records and lists of them are checked here for typed access, copying, comparison,
 * lookup, text output, checksums, sorting, parsing and storage in the registry. A record joins an
 * optional name to a value, and the number of the value's kind steers how it is read, parsed and
 * stored. The base fixture starts the property component for each test and keeps the names alive
 * until after it has stopped. The registry fixture wraps this in a temporary store, which has to
 * be in place before the component starts and is taken down after it.
 */
#include "scene/property.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/registry.h"
#include "runtime/registry_store.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "storage/checksum.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace property_test {

namespace {

std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string();
}

// The property component (and with it the scene data and unit modules) for one test.
class KxOaPropertyTest : public ::testing::Test {
protected:
    void SetUp() override { KxOaProperty::Initialise(); }
    void TearDown() override { KxOaProperty::Terminate(); }

    // A new name, counted once for the test, released at the end.
    KxUName* Name(const char* internalName, const char16_t* userText) {
        KxUName* name = KxUName::ConstructInternalFirst(internalName, userText);
        name->AddRef();
        m_names.push_back(name);
        return name;
    }
    // Runs after TearDown, so the names outlive the component and any list local to the test. The
    // destructor body comes before the members are destroyed, which means the runtime scope is
    // still alive for these releases.
    ~KxOaPropertyTest() override {
        for (KxUName* name : m_names) KxUName::Release(name);
    }

    KxTestRuntimeScope m_runtime;
    std::vector<KxUName*> m_names;
};

TEST_F(KxOaPropertyTest, AddsEveryKindAndReadsItBackTyped) {
    KxOaPropertyVector list;
    KxUName* name = Name("KxTestKey", u"Key");
    list.AddFloat(name, 1.5);
    list.AddInt32(name, -7);
    list.AddBool(name, 5);
    list.AddWString(name, u"wide");
    list.AddTime(name, 1234567);
    list.AddLinear(name, 2.5);
    list.AddAngle(name, 0.25);
    list.AddName(name, Name("KxTestValue", u"Value"));
    list.AddString(name, "narrow");
    list.AddArea(name, 3);
    list.AddVolume(name, 4);
    KxUData point;
    point.SetPoint3(1, 2, 3);
    list.AddValue(name, point);
    ASSERT_EQ(list.GetLength(), 12);
    // The records were added in the order of their kind numbers, so index i holds kind i + 1.
    // Index 6, for instance, is kind 7, the angle. The index checks below rely on this.
    const int32_t kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(list.GetAt(i)->Value().GetType(), kinds[i]);
        EXPECT_EQ(list.GetAt(i)->GetName(), name);
    }
    EXPECT_EQ(name->GetRefCount(), 13);               // the test's and one per record
    EXPECT_EQ(list.GetAt(2)->Value().GetInt32(), 5);  // the bool word is stored unchanged

    EXPECT_EQ(list.GetReal(0), 1.5);
    EXPECT_EQ(list.GetReal(6), 0.25);  // an angle's double
    EXPECT_EQ(list.GetReal(1), 0.0);   // an int32 is no real
    EXPECT_EQ(list.GetInt32(1), -7);
    // An index outside the list gives the getter's zero or null and no failure. With 12 records,
    // -1 and 12 are the nearest indexes outside.
    EXPECT_EQ(list.GetInt32(-1), 0);
    EXPECT_EQ(list.GetInt32(12), 0);
    EXPECT_EQ(list.GetInt32(0), 0);
    EXPECT_TRUE(list.GetBool(2));
    // The getters do not convert between kinds: the record holds the int32 -7, which is not zero
    // and still does not read as true.
    EXPECT_FALSE(list.GetBool(1));
    EXPECT_EQ(std::u16string(list.GetWString(3)), u"wide");
    EXPECT_EQ(list.GetWString(8), nullptr);
    EXPECT_EQ(list.GetTime(4), 1234567);
    EXPECT_EQ(list.GetTime(5), 0);
    // This is the name stored as the value of record 7, not the name that labels the record.
    ASSERT_NE(list.GetName(7), nullptr);
    EXPECT_STREQ(list.GetName(7)->GetInternalName(), "KxTestValue");
    EXPECT_EQ(list.GetName(3), nullptr);
    EXPECT_EQ(list.GetName(99), nullptr);

    // The end is exclusive, so records 0 to 5 go. Each gives up its reference to the shared name,
    // which takes the count from 13 to 7.
    list.EraseRange(0, 6);
    EXPECT_EQ(list.GetLength(), 6);
    EXPECT_EQ(name->GetRefCount(), 7);
}

TEST_F(KxOaPropertyTest, CopiesShareNamesAndCompareInOrder) {
    KxOaPropertyVector a, b;
    KxUName* width = Name("KxTestWidth", u"Width");
    KxUName* label = Name("KxTestLabel", u"Label");
    a.AddLinear(width, 2.5);
    a.AddWString(label, u"A");
    b.AppendCopies(a, 0, 2);
    EXPECT_TRUE(KxOaPropertyVector::Equals(a, b));
    // Copying shares the name object and does not duplicate it, so the pointers are the same.
    EXPECT_EQ(b.GetAt(0)->GetName(), width);
    // Clipped from -3..99 to 0..2, this appends two more records to the two already there.
    b.AppendCopies(a, -3, 99);  // the range is clipped to the source
    EXPECT_EQ(b.GetLength(), 4);
    EXPECT_FALSE(KxOaPropertyVector::Equals(a, b));

    KxOaPropertyVector reordered;
    // Builds the same two records with the label first; the contents match and the order alone
    // makes the lists unequal.
    reordered.AppendCopies(a, 1, 2);
    reordered.AppendCopies(a, 0, 1);
    EXPECT_FALSE(KxOaPropertyVector::Equals(a, reordered));

    // Equal texts in other name objects are equal names; a missing name only equals a missing one.
    KxOaPropertyVector c;
    c.AddLinear(Name("KxTestWidth", u"Width"), 2.5);
    c.AddWString(label, u"A");
    EXPECT_TRUE(KxOaPropertyVector::Equals(a, c));
    KxOaPropertyVector unnamed, unnamedToo;
    unnamed.AddInt32(nullptr, 1);
    unnamedToo.AddInt32(nullptr, 1);
    EXPECT_TRUE(KxOaPropertyVector::Equals(unnamed, unnamedToo));
    EXPECT_FALSE(KxOaPropertyVector::Equals(unnamed, a));
    // The list a differs from the unnamed one in length as well. This one has the same length and
    // value, so the missing name is the only difference left.
    KxOaPropertyVector named;
    named.AddInt32(width, 1);
    EXPECT_FALSE(KxOaPropertyVector::Equals(unnamed, named));
}

TEST_F(KxOaPropertyTest, LooksUpByNameUserTextAndInternalName) {
    KxOaPropertyVector list;
    // The unnamed record at index 0 separates the lookups: a search for a null name object finds
    // nothing, while a search for a null text finds this record.
    list.AddInt32(nullptr, 0);
    KxUName* width = Name("KxTestWidth", u"Width");
    list.AddInt32(width, 1);
    list.AddInt32(Name("KxTestHeight", u"Height"), 2);
    EXPECT_EQ(list.FindByName(width), list.GetAt(1));
    EXPECT_EQ(list.FindByName(Name("KxTestWidth", u"Width")), list.GetAt(1));
    EXPECT_EQ(list.FindByName(nullptr), nullptr);
    // The internal name matches and the user text does not, so a name lookup needs both to agree.
    EXPECT_EQ(list.FindByName(Name("KxTestWidth", u"Breite")), nullptr);
    EXPECT_EQ(list.FindByUserName(u"Height"), list.GetAt(2));
    EXPECT_EQ(list.FindByUserName(nullptr), list.GetAt(0));  // the unnamed record's null text
    EXPECT_EQ(list.FindByUserName(u"Depth"), nullptr);
    EXPECT_EQ(list.FindByInternalName("KxTestHeight"), list.GetAt(2));
    EXPECT_EQ(list.FindByInternalName(nullptr), list.GetAt(0));
    EXPECT_EQ(list.FindByInternalName("KxTestDepth"), nullptr);
    EXPECT_STREQ(list.GetAt(0)->GetInternalName(), "");
    EXPECT_EQ(std::u16string(list.GetAt(0)->GetUserName()), u"");
}

TEST_F(KxOaPropertyTest, TextLinesOfEveryRecord) {
    KxOaPropertyVector list;
    list.AddFloat(Name("KxTestU", u"U"), 0.5);
    list.AddWString(Name("KxTestU", u"U"), u"a\r\nb");
    list.AddInt32(nullptr, 7);
    list.AddLinear(Name("KxTestL", u"L"), 2.5);
    list.AddTime(Name("KxTestT", u"T"), 86400);
    KxUString text;
    list.ToText(&text);
    const std::u16string all = Text(text);
    // The blanks after the colon depend on the kind: one for the real and the wide string, two for
    // the int32 and the linear value. As in the proxy text, a CR LF inside a value turns into a
    // blank and LF. The unnamed record starts straight with its colon.
    const std::u16string head = u"U: 0.5\r\nU: a \nb\r\n:  7\r\nL:  2.5000000000000000000\r\nT: ";
    // Fatal, because the subtraction of 2 from the size below would wrap around on a shorter text.
    // What follows the head is a formatted date and time, so just its line end and a minimum
    // length are checked.
    ASSERT_GE(all.size(), head.size());
    EXPECT_EQ(all.substr(0, head.size()), head);
    EXPECT_EQ(all.substr(all.size() - 2), u"\r\n");
    EXPECT_GT(all.size(), head.size() + 4);  // a date, a blank and a time
}

TEST_F(KxOaPropertyTest, ChecksumCoversNameTextsAndValue) {
    KxOaPropertyVector list;
    list.AddInt32(Name("k", u"W"), 7);
    KxUChecksum checksum;
    list.AddToChecksum(&checksum);
    // The order of the sum is user text, internal name, kind, value. "W" gives two bytes and "k"
    // one, both without a terminator; then come kind 2 and the value 7 as little-endian 32-bit
    // words, 11 bytes together.
    const unsigned char bytes[] = {0x57, 0x00, 0x6B, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
    // The inner call with a null buffer returns Adler-32's starting value, 1, from which the sum
    // over the bytes continues.
    EXPECT_EQ(checksum.GetValue(), uint32_t(adler32(adler32(0, nullptr, 0), bytes, sizeof bytes)));

    KxOaPropertyVector other;
    other.AddInt32(Name("k", u"W"), 8);
    KxUChecksum second;
    other.AddToChecksum(&second);
    EXPECT_NE(second.GetValue(), checksum.GetValue());
}

TEST_F(KxOaPropertyTest, SortsByUserTextWithUnnamedFirst) {
    // Has to be set before the first sort of the process, as a collation once chosen stays.
    const KxTestScopedEnv collation("LC_ALL", "C");  // the collation is chosen at its first use
    KxOaPropertyVector list;
    list.AddInt32(Name("KxTestA", u"a"), 1);
    list.AddInt32(Name("KxTestB", u"B"), 2);
    list.AddInt32(nullptr, 3);
    list.AddInt32(Name("KxTestA2", u"a"), 4);
    list.SortByUserName();
    ASSERT_EQ(list.GetLength(), 4);
    EXPECT_EQ(list.GetAt(0)->GetName(), nullptr);
    // In code order 'B' is 0x42 and 'a' is 0x61. The two records named "a" compare equal, and
    // which of them comes first is not checked.
    EXPECT_EQ(std::u16string(list.GetAt(1)->GetUserName()), u"B");  // "C" order: capitals first
    EXPECT_EQ(std::u16string(list.GetAt(2)->GetUserName()), u"a");
    EXPECT_EQ(std::u16string(list.GetAt(3)->GetUserName()), u"a");
}

TEST_F(KxOaPropertyTest, ParsesTypedTextByTheRecordKind) {
    KxUData value;
    // The value 1 plays no part in the result; the record's kind tells ParseValue to read the text
    // as a length, where "5 3/8" is 5 + 0.375 = 5.375.
    value.SetDouble(1, KxUData::eLinear);
    KxOaProperty length("KxTestLength", u"Length", value);
    KxUData out;
    length.ParseValue(&out, u"5 3/8");
    EXPECT_EQ(out.GetType(), KxUData::eLinear);
    EXPECT_EQ(out.GetDouble(), 5.375);

    value.SetInt32(1);
    KxOaProperty count("KxTestCount", u"Count", value);
    count.ParseValue(&out, u"42");
    EXPECT_EQ(out.GetInt32(), 42);
    // Text that does not parse clears the output to no value, so the 42 from the previous call
    // does not linger.
    count.ParseValue(&out, u"many");
    EXPECT_EQ(out.GetType(), KxUData::eNone);
}

TEST_F(KxOaPropertyTest, EnumerationTextsFindOnlyTheFirstFifty) {
    KxUString text;
    // Texts are stored for 0 to 60, past the limit, so that "E:50" fails below because the search
    // ends at 49 and not because its text is missing.
    for (int32_t i = 0; i <= 60; ++i) {
        text.Format(u"E:%d", i);
        KxUResource::SetTextNumbered("KxTestEnum", i, text.GetData());
    }
    KxUData value;
    // The record's current value names the enumeration: "KxTestEnum:3" makes the parser compare
    // the text with the numbered texts of "KxTestEnum".
    KxOaMakeNameValue(&value, KxUName::CreateNumbered("KxTestEnum", 3));
    KxOaProperty mapping("KxTestMapping", u"Mapping", value);
    KxUData out;
    mapping.ParseValue(&out, u"E:3");
    EXPECT_TRUE(out.Equals(value));
    mapping.ParseValue(&out, u"E:49");
    ASSERT_EQ(out.GetType(), KxUData::eName);
    EXPECT_STREQ(out.GetName()->GetInternalName(), "KxTestEnum:49");
    EXPECT_EQ(std::u16string(out.GetName()->GetUserName()), u"E:49");
    mapping.ParseValue(&out, u"E:50");
    EXPECT_EQ(out.GetType(), KxUData::eNone);

    // A name without a number has no enumerators.
    KxOaMakeNameValue(&value, KxUName::ConstructInternalFirst("KxTestPlain", u"Plain"));
    KxOaProperty plain("KxTestMapping", u"Mapping", value);
    plain.ParseValue(&out, u"E:1");
    EXPECT_EQ(out.GetType(), KxUData::eNone);
    KxOaMakeEmptyValue(&value);
    EXPECT_EQ(value.GetType(), KxUData::eNone);
}

// Registry values in a temporary registry folder.
class KxOaPropertyRegistryTest : public KxOaPropertyTest {
protected:
    // The folder is set before the registry starts, and the base SetUp comes last, so the
    // component already finds the temporary store. The previous provider is kept so that TearDown
    // can put it back.
    void SetUp() override {
        KxURegistryStore::SetFolder(std::u16string(m_dir.Path().begin(), m_dir.Path().end()).c_str());
        KxURegistry::Init();
        m_previous = KxURegistry::SetLocationProvider(&m_basic);
        KxOaPropertyTest::SetUp();
    }
    // Reverse order: the component stops while the registry still works. The provider must be
    // restored here because the registry holds a pointer to m_basic, a member that dies with the
    // fixture.
    void TearDown() override {
        KxOaPropertyTest::TearDown();
        KxURegistry::SetLocationProvider(m_previous);
        KxURegistry::Term();
    }
    static constexpr const char* kKey = "Properties";
    KxTestTempDir m_dir;
    KxTestScopedEnv m_env{"KX_REGISTRY_DIR", nullptr};
    KxUBasicRegistryLocationProvider m_basic{u"Quarlo\\1.0"};
    KxURegistryLocationProvider* m_previous = nullptr;
};

TEST_F(KxOaPropertyRegistryTest, EveryKindSurvivesTheRegistry) {
    KxOaPropertyVector saved;
    // Indexed by kind number. Entry 0 is left untouched and stands for a record without a value,
    // which has to survive the registry as well.
    KxUData values[14];
    values[1].SetDouble(0.1, KxUData::eReal);
    values[2].SetInt32(-5);
    values[3].SetBool(1);
    values[4].SetWString(u"w\u00e9de");
    values[5].SetTime(1600000000);
    values[6].SetDouble(2.5, KxUData::eLinear);
    values[7].SetDouble(-0.75, KxUData::eAngle);
    values[8].SetName(KxUName::ConstructInternalFirst("KxTestEnum:2", u"Second"));
    values[9].SetString("n\xC3\xA4rrow");
    // Small and inexact doubles such as 1e-7 and 0.1 show that the stored form loses no digits,
    // since the loaded values are compared with the originals.
    values[10].SetDouble(1e-7, KxUData::eArea);
    values[11].SetDouble(12345.5, KxUData::eVolume);
    values[12].SetPoint3(1, -2, 3.5);
    values[13].SetPoint2(0.5, 4);
    KxUString8 key;
    for (int32_t kind = 0; kind < 14; ++kind) {
        key.Format("KxTestKind%d", kind);
        saved.AddValue(Name(key.GetData(), nullptr), values[kind]);
    }
    saved.SaveToRegistry(kKey, KxURegistry::eUser);

    KxOaPropertyVector loaded;
    for (int32_t kind = 0; kind < 14; ++kind) {
        key.Format("KxTestKind%d", kind);
        // Every record starts as the int32 99, so a match after loading means that both the kind
        // and the value came from the registry.
        loaded.AddInt32(Name(key.GetData(), nullptr), 99);
    }
    loaded.AddInt32(Name("KxTestMissing", nullptr), 99);
    loaded.LoadFromRegistry(kKey, KxURegistry::eUser);
    for (int32_t kind = 0; kind < 14; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(loaded.GetAt(kind)->Value().Equals(values[kind]));
    }
    EXPECT_EQ(loaded.GetInt32(14), 99);  // nothing stored: the current value stays
}

TEST_F(KxOaPropertyRegistryTest, BadRegistryTextsGiveNoValueOutsideTheKinds) {
    struct Case {
        const char16_t* stored;
        int32_t kind;
    };
    // The stored text starts with a kind character counted from '0'. '#' gives -13 and '>' gives
    // 14, just past the 13 of a 2D point, so both load as no value; '2' is an int32.
    const Case cases[] = {{u"#5", KxUData::eNone}, {u">1", KxUData::eNone}, {u"2 17", KxUData::eInt32}};
    for (const Case& c : cases) {
        // Writes the text straight to the registry, because saving a record would not produce a
        // kind outside the range.
        ASSERT_TRUE(KxURegistry::WriteWString8(kKey, "KxTestBad", c.stored, KxURegistry::eUser));
        KxUData def;
        def.SetInt32(3);
        KxOaProperty record("KxTestBad", nullptr, def);
        record.LoadFromRegistry(kKey, def, KxURegistry::eUser);
        EXPECT_EQ(record.Value().GetType(), c.kind);
    }
    ASSERT_TRUE(KxURegistry::WriteWString8(kKey, "KxTestEmpty", u"", KxURegistry::eUser));
    KxUData def;
    def.SetWString(u"default");
    KxOaProperty empty("KxTestEmpty", nullptr, def);
    empty.LoadFromRegistry(kKey, def, KxURegistry::eUser);
    EXPECT_TRUE(empty.Value().Equals(def));
}

}  // namespace

}  // namespace property_test
