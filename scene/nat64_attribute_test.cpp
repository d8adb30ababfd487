/*
 * Exercises the 64-bit identifier attributes: their display text, their way through streams of
 * several versions, and their copies. The fixture sets up the component and adds one id class of
 * its own, which serves as the non-concrete source for cloning. Stream tests write one object,
 * read it back and compare type, value and names. The versions sit on both sides of 3 and 22,
 * where class names and anonymous ids are treated differently.
 */
#include "scene/nat64_attribute.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/name.h"
#include "scene/property.h"
#include "scene/scene_stream_testing.h"

namespace nat64_attribute_test {

namespace {

// Turns null into an empty string, so a name that was never set can be compared with u"".
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// An id class that is not the family's concrete one.
class TestHandle : public KxOaNat64Attribute {
public:
    // Filled in by the registration in SetUp and read back through GetType.
    static int32_t s_type;
    static KxOaBase* Create() { return new TestHandle; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestHandle); }
};
int32_t TestHandle::s_type = 0;

class KxOaNat64AttributeTest : public KxOaSceneStreamTest {
protected:
    // The component must be up before the test class is registered, because the parent's type
    // number is passed by value.
    void SetUp() override {
        KxOaNat64Attribute::Initialise();
        KxOaRegisterClass(&TestHandle::s_type, "TestHandle", KxOaNat64Attribute::GetClassType(),
                          TestHandle::Create);
        MakeContexts();
    }
    // Runs SetUp backwards, so the test class is gone before its parent class is unregistered.
    void TearDown() override {
        DropContexts();
        KxOaUnregisterClass(&TestHandle::s_type);
        KxOaNat64Attribute::Terminate();
    }

    // The caller owns the single reference taken here. Passing null for both class texts leaves
    // the id without a class name.
    template <typename T>
    T* Make(uint64_t value, const char16_t* user, const char16_t* classText, const char* classInternal) {
        auto* object = static_cast<T*>(T::Create());
        object->AddRef();
        object->SetValue(value);
        object->SetUserName(user);
        if (classText || classInternal) object->SetClassUserName(new KxUName(classText, classInternal));
        return object;
    }
};

TEST_F(KxOaNat64AttributeTest, ValueTextIsDecimalForElementIdsOnly) {
    // The rows cover an exact match, a longer name that merely starts like a decimal one, and no
    // class name at all. 1 << 63 shows that decimal text is signed, and ~0 that hexadecimal text
    // is not: it gives sixteen F digits.
    const struct {
        const char* type;  // class internal name; null for none
        uint64_t value;
        const char16_t* text;
    } cases[] = {
        {"KxDesignId", 255, u"255"},
        {"KxDgnElementId", 255, u"255"},
        {"KxAcDesignElementId", 4096, u"4096"},
        {"KxOpDwgEntityAttrib", 255, u"FF"},
        {"KxDesignIdX", 255, u"FF"},
        {nullptr, 0xABCDEF0123ull, u"ABCDEF0123"},
        {"KxDgnElementId", 1ull << 63, u"-9223372036854775808"},
        {"KxOpDwgEntityAttrib", ~0ull, u"FFFFFFFFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        KxOaExNat64Attribute* id =
            Make<KxOaExNat64Attribute>(c.value, nullptr, c.type ? u"Id" : nullptr, c.type);
        KxUString text;
        // The old content must vanish; if GetValueText appended, the result would begin with
        // "old".
        text.Assign(u"old");
        id->GetValueText(&text);
        EXPECT_EQ(Text(text.GetData()), Text(c.text));
        KxOaPropertyVector properties;
        id->GetProperties(&properties, nullptr, 15);
        ASSERT_EQ(properties.GetLength(), 1);
        EXPECT_STREQ(properties.GetAt(0)->GetName()->GetInternalName(), "KxOaNat64AttributeValue");
        // The property must show the same text as GetValueText, in decimal or hexadecimal alike.
        EXPECT_EQ(Text(properties.GetAt(0)->Value().GetWString()), Text(c.text));
        KxOaBase::Release(id);
    }
}

TEST_F(KxOaNat64AttributeTest, IdsRoundTripAtEveryVersion) {
    for (int32_t version : {449, 22, 21, 3}) {
        SCOPED_TRACE(version);
        // All eight bytes of the value differ, so a lost half or a swapped byte order would show
        // up.
        KxOaExNat64Attribute* id =
            Make<KxOaExNat64Attribute>(0x1122334455667788ull, u"Valve", u"Id", "KxDesignId");
        KxUStreamBuffer sink;
        WriteOne(sink, id, version);
        int32_t error = 0;
        KxOaBase* read = ReadOne(sink, &error);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(read->GetType(), KxOaExNat64Attribute::GetClassType());
        auto* back = static_cast<KxOaExNat64Attribute*>(read);
        EXPECT_EQ(back->GetValue(), 0x1122334455667788ull);
        EXPECT_EQ(Text(back->UserName().GetData()), u"Valve");
        EXPECT_STREQ(back->GetTypeName(), "KxDesignId");
        KxOaBase::Release(read);
        KxOaBase::Release(id);
    }
}

TEST_F(KxOaNat64AttributeTest, AnonymousIdsArriveNamedFromOldStreams) {
    // 21 is just below the version at which conversion stops, and 449 is well above it, so one
    // test sees both outcomes.
    for (int32_t version : {21, 449}) {
        SCOPED_TRACE(version);
        auto* anonymous = Make<KxOaExAnonNat64Attribute>(77, nullptr, u"Handle", "TestHandleName");
        anonymous->SetExtraByte(0x42);
        KxUStreamBuffer sink;
        WriteOne(sink, anonymous, version);
        int32_t error = 0;
        KxOaBase* read = ReadOne(sink, &error);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(error, 0);
        // At 21 the converter puts a named id in place of the stored one; at 449 the anonymous
        // class itself comes back.
        const int32_t expected =
            version < 22 ? KxOaExNat64Attribute::GetClassType() : KxOaExAnonNat64Attribute::GetClassType();
        ASSERT_EQ(read->GetType(), expected);
        // Cast to the common base, since the concrete class depends on the version.
        auto* back = static_cast<KxOaNat64Attribute*>(read);
        EXPECT_EQ(back->GetValue(), 77u);
        EXPECT_EQ(back->GetExtraByte(), 0x42);
        EXPECT_STREQ(back->GetTypeName(), "TestHandleName");
        EXPECT_EQ(Text(back->UserName().GetData()), u"");
        KxOaBase::Release(read);

        // Without a scene context the object stays as it was stored.
        read = ReadOne(sink, &error, false);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetType(), KxOaExAnonNat64Attribute::GetClassType());
        EXPECT_EQ(static_cast<KxOaNat64Attribute*>(read)->GetValue(), 77u);
        KxOaBase::Release(read);
        KxOaBase::Release(anonymous);
    }
}

TEST_F(KxOaNat64AttributeTest, VersionTwoNamesDrawingHandles) {
    // Below version 3 "TestStored" never reaches the stream, so the internal name comes from the
    // user text: "Entity Handle" is translated, and "Element" is taken as it is. At version 3 the
    // stored name is kept, although the user text is again "Entity Handle".
    const struct {
        int32_t version;
        const char16_t* user;
        const char* internal;
    } cases[] = {
        {2, u"Entity Handle", "KxOpDwgEntityAttrib"},
        {2, u"Element", "Element"},
        {3, u"Entity Handle", "TestStored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        KxOaExNat64Attribute* id = Make<KxOaExNat64Attribute>(255, u"A", c.user, "TestStored");
        KxUStreamBuffer sink;
        WriteOne(sink, id, c.version);
        int32_t error = 0;
        KxOaBase* read = ReadOne(sink, &error, true, c.version < 3 ? c.version : 0);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(error, 0);
        auto* back = static_cast<KxOaExNat64Attribute*>(read);
        EXPECT_STREQ(back->GetTypeName(), c.internal);
        EXPECT_EQ(Text(back->GetClassName()->GetUserName()), Text(c.user));
        KxUString text;
        back->GetValueText(&text);
        // None of the three resulting names is on the decimal list, so 255 is shown as "FF" each
        // time.
        EXPECT_EQ(Text(text.GetData()), u"FF");
        KxOaBase::Release(read);
        KxOaBase::Release(id);
    }
}

TEST_F(KxOaNat64AttributeTest, CopiesHoldConcreteIds) {
    KxOaCopyContext context;
    KxOaExNat64Attribute* concrete = Make<KxOaExNat64Attribute>(1, nullptr, nullptr, nullptr);
    EXPECT_EQ(concrete->Clone(&context), concrete);
    auto* anonymous = Make<KxOaExAnonNat64Attribute>(2, nullptr, nullptr, nullptr);
    // The anonymous class counts as concrete too, so it is its own copy and is not turned into a
    // named id.
    EXPECT_EQ(anonymous->Clone(&context), anonymous);
    TestHandle* handle = Make<TestHandle>(3, u"H", u"Handle", "TestHandleName");
    KxOaSceneBase* copy = handle->Clone(&context);
    ASSERT_NE(copy, handle);
    ASSERT_EQ(copy->GetType(), KxOaExNat64Attribute::GetClassType());
    EXPECT_EQ(static_cast<KxOaNat64Attribute*>(copy)->GetValue(), 3u);
    // The number is copied, not moved: source and copy both hold 3 afterwards.
    EXPECT_EQ(handle->GetValue(), 3u);
    EXPECT_STREQ(copy->GetTypeName(), "TestHandleName");
    // Within one copy context a source has one copy, so the second call must return the first
    // result.
    EXPECT_EQ(handle->Clone(&context), copy);
    KxOaBase::Release(handle);
    KxOaBase::Release(anonymous);
    KxOaBase::Release(concrete);
}

}  // namespace

}  // namespace nat64_attribute_test
