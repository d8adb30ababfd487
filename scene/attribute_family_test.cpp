/*
 * Checks that attributes of newer classes reach older scene streams as property attributes, and
 * that class tables, property names and the legacy name test behave. The fixture registers two
 * sample classes, each with a write converter set to version 40, so a write at 39 goes through
 * GetProperties and a write at 40 stores the object itself. GetProperties leaves its flags in
 * g_lastFlags, which lets the tests see whether a converter ran. The stream tests write to a
 * memory buffer and read it back.
 */
#include "scene/attribute_family.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/name.h"
#include "scene/attribute.h"
#include "scene/name_stream.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/scene_stream_testing.h"

namespace attribute_family_test {

namespace {

// Null becomes an empty string, since building a std::u16string from a null pointer is undefined.
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// Flags of the last GetProperties call; -1 means there was none since the last reset.
int32_t g_lastFlags = -1;

// An attribute that older streams store as a property attribute.
class TestAsset : public KxOaPassiveAttribute {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new TestAsset; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestAsset); }
    // Fills two entries in a fixed order, width then label, because the conversion test reads them
    // back by index. Clearing first drops whatever the vector held.
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t flags) override {
        g_lastFlags = flags;
        out->Clear();
        KxUName* width = KxOaMakePropertyName("TestAssetWidth", names);
        KxUData value;
        value.SetDouble(2.5, KxUData::eLinear);
        out->AddValue(width, value);
        out->AddWString(KxOaMakePropertyName("TestAssetLabel", names), u"A");
    }
};
int32_t TestAsset::s_type = 0;

// Inherits GetProperties, so both classes convert the same values and differ only in the type name
// they end up with.
class TestAssetByClass : public TestAsset {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new TestAssetByClass; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestAssetByClass); }
};
int32_t TestAssetByClass::s_type = 0;

// The parent stands before its child. Entries hold the address of each s_type, because the numbers
// are still 0 when this table is built and are filled in by registration.
const KxOaClassEntry kTestClasses[] = {
    {&TestAsset::s_type, "TestAsset", &KxOaPassiveAttribute::s_type, TestAsset::Create},
    {&TestAssetByClass::s_type, "TestAssetByClass", &TestAsset::s_type, TestAssetByClass::Create},
};

class KxOaAttributeFamilyTest : public KxOaSceneStreamTest {
protected:
    void SetUp() override {
        KxOaPropertyAttribute::Initialise();
        KxOaName::Initialise();
        KxOaRegisterClasses(kTestClasses, 2);
        // Both converters apply to versions below 40; they differ in how the result gets its type
        // name.
        KxOaAddWriteConverter(TestAsset::s_type, KxOaAttributeToPropertyConverter, 40);
        KxOaAddWriteConverter(TestAssetByClass::s_type, KxOaAttributeToPropertyConverterByClass, 40);
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        KxOaUnregisterClasses(kTestClasses, 2);
        KxOaName::Terminate();
        KxOaPropertyAttribute::Terminate();
    }
};

TEST_F(KxOaAttributeFamilyTest, ClassTablesRegisterInOrderAndLeaveInReverse) {
    EXPECT_EQ(KxOaGetParentType(TestAssetByClass::s_type), TestAsset::s_type);
    EXPECT_EQ(KxOaGetParentType(TestAsset::s_type), KxOaPassiveAttribute::GetClassType());
    EXPECT_EQ(KxOaGetStreamTypeOf(TestAssetByClass::s_type), KxOaGetStreamTypeOf(TestAsset::s_type) + 1);
    // A second registration only raises the counts; one matching removal leaves both classes
    // registered for TearDown.
    KxOaRegisterClasses(kTestClasses, 2);
    EXPECT_EQ(KxOaGetRegistrationCount(TestAsset::s_type), 2);
    KxOaUnregisterClasses(kTestClasses, 2);
    EXPECT_EQ(KxOaGetRegistrationCount(TestAsset::s_type), 1);
    EXPECT_EQ(KxOaGetRegistrationCount(TestAssetByClass::s_type), 1);
}

TEST_F(KxOaAttributeFamilyTest, PropertyNamesCarryTheirKey) {
    KxUName* made = KxOaMakePropertyName("TestAssetWidth", nullptr);
    made->AddRef();
    EXPECT_STREQ(made->GetInternalName(), "TestAssetWidth");
    EXPECT_EQ(Text(made->GetUserName()), u"TestAssetWidth");
    KxUName::Release(made);
    KxUNameTable table;
    KxUName* first = KxOaMakePropertyName("TestAssetWidth", &table);
    // The same key gives the same object back from one table, so three calls leave two names.
    EXPECT_EQ(KxOaMakePropertyName("TestAssetWidth", &table), first);
    EXPECT_NE(KxOaMakePropertyName("TestAssetLabel", &table), first);
    EXPECT_EQ(table.Count(), 2u);
}

TEST_F(KxOaAttributeFamilyTest, OlderStreamsGetAPropertyAttributeInstead) {
    const struct {
        const char* name;
        int32_t version;
        bool byClass;
        bool converted;
    } cases[] = {
        {"own class name", 39, false, true},
        {"registered class name", 39, true, true},
        {"the version that knows the class", 40, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestAsset* asset = c.byClass ? new TestAssetByClass : new TestAsset;
        asset->AddRef();
        asset->SetUserName(u"Door 7");
        asset->SetClassUserName(new KxUName(u"Door data", "TestDoorData"));
        // Reset for each case, or a value from the case before would look like a conversion.
        g_lastFlags = -1;
        KxUStreamBuffer sink;
        WriteOne(sink, asset, c.version);
        int32_t error = 0;
        KxOaBase* read = ReadOne(sink, &error);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(error, 0);
        if (!c.converted) {
            EXPECT_EQ(read->GetType(), asset->GetType());
            EXPECT_EQ(g_lastFlags, -1);
            KxOaBase::Release(read);
            KxOaBase::Release(asset);
            continue;
        }
        EXPECT_EQ(g_lastFlags, 12);
        ASSERT_EQ(read->GetType(), KxOaExPropertyAttribute::GetClassType());
        auto* back = static_cast<KxOaExPropertyAttribute*>(read);
        EXPECT_EQ(Text(back->UserName().GetData()), u"Door 7");
        // The plain converter takes the internal part of the class user name, TestDoorData; the
        // by-class one takes the registered class name even though a class user name is set.
        EXPECT_STREQ(back->GetTypeName(), c.byClass ? "TestAssetByClass" : "TestDoorData");
        const KxOaPropertyVector& properties = back->Properties();
        ASSERT_EQ(properties.GetLength(), 2);
        EXPECT_STREQ(properties.GetAt(0)->GetName()->GetInternalName(), "TestAssetWidth");
        EXPECT_EQ(properties.GetAt(0)->Value().GetType(), KxUData::eLinear);
        EXPECT_EQ(properties.GetAt(0)->Value().GetDouble(), 2.5);
        EXPECT_EQ(Text(properties.GetAt(1)->Value().GetWString()), u"A");
        KxOaBase::Release(read);
        KxOaBase::Release(asset);
    }
}

TEST_F(KxOaAttributeFamilyTest, WithoutASceneContextTheSourceIsWritten) {
    auto* asset = new TestAsset;
    asset->AddRef();
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 39);
        // Version 39 would otherwise convert, but with no scene context attached the writer stores
        // the TestAsset unchanged.
        KxOaStreamContext::Attach(writer, nullptr);
        EXPECT_TRUE(KxOaWriteObject(&writer, asset));
        ASSERT_TRUE(writer.End());
    }
    int32_t error = 0;
    KxOaBase* read = ReadOne(sink, &error);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetType(), TestAsset::s_type);
    KxOaBase::Release(read);
    KxOaBase::Release(asset);
}

// A name counts as legacy when its internal part is exactly the UTF-8 form of the user text:
// U+00C9 becomes the bytes C3 89, and case matters, so Pump and pump differ. A null name is not
// legacy.
TEST(KxOaLegacyInternalName, EmptyOrMadeFromTheUserText) {
    KxUName::Init();
    const struct {
        const char16_t* user;
        const char* internal;
        bool legacy;
    } cases[] = {
        {u"Plant Component", "Plant Component", true},
        {u"Plant Component", "KxOpDwgComponentAttrib", false},
        {u"\u00c9l\u00e9ment", "\xc3\x89l\xc3\xa9ment", true},
        {u"Pump", "pump", false},
    };
    for (const auto& c : cases) {
        auto* name = new KxUName(c.user, c.internal);
        name->AddRef();
        EXPECT_EQ(KxOaHasLegacyInternalName(name), c.legacy) << c.internal;
        KxUName::Release(name);
    }
    EXPECT_FALSE(KxOaHasLegacyInternalName(nullptr));
    KxUName::Term();
}

}  // namespace

}  // namespace attribute_family_test
