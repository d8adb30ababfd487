/*
 * Exercises the name and text attributes through registration, streaming, cloning and property
 * listing. The fixture brings the component up, registers one extra class in each family and takes
 * both away again after the test. The streaming tests write objects into a memory buffer, read
 * them back through a second stream and compare the two sides. Their versions lie around 3 and 22,
 * where the stored form of names changes. Objects are reference counted, so a test takes its own
 * reference to what it builds and releases it at the end.
 */
#include "scene/name_attribute.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/name.h"
#include "scene/attribute_family.h"
#include "scene/property.h"
#include "scene/scene_stream_testing.h"

namespace name_attribute_test {

namespace {

// Null becomes an empty string, so comparisons go by content and an unset text equals an empty
// one.
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// Classes of the two families that are not their concrete class.
class TestLabel : public KxOaNameAttribute {
public:
    // Registration receives the address of this number, and GetType reports whatever it holds. It
    // therefore has to be registered before an object of the class is streamed or cloned.
    static int32_t s_type;
    static KxOaBase* Create() { return new TestLabel; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestLabel); }
};
int32_t TestLabel::s_type = 0;

class TestNote : public KxOaExTextAttribute {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new TestNote; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestNote); }
};
int32_t TestNote::s_type = 0;

class KxOaNameAttributeTest : public KxOaSceneStreamTest {
protected:
    // The family comes up first because the two registrations below pass its class types by value
    // as parents; read earlier, those numbers would not yet be assigned.
    void SetUp() override {
        KxOaNameAttribute::Initialise();
        KxOaRegisterClass(&TestLabel::s_type, "TestLabel", KxOaNameAttribute::GetClassType(),
                          TestLabel::Create);
        KxOaRegisterClass(&TestNote::s_type, "TestNote", KxOaExTextAttribute::GetClassType(),
                          TestNote::Create);
        MakeContexts();
    }
    // Undoes SetUp in reverse order: contexts go before the classes, and the derived test classes
    // go before the families they hang from.
    void TearDown() override {
        DropContexts();
        KxOaUnregisterClass(&TestNote::s_type);
        KxOaUnregisterClass(&TestLabel::s_type);
        KxOaNameAttribute::Terminate();
    }

    // Returns an object with one reference that belongs to the caller, who ends it with
    // KxOaBase::Release. T::Create gives the exact class asked for.
    template <typename T>
    T* Make(const char16_t* user, const char16_t* classText, const char* classInternal) {
        auto* object = static_cast<T*>(T::Create());
        object->AddRef();
        object->SetUserName(user);
        // With both class arguments null the object gets no class name at all, which is different
        // from a class name with empty texts.
        if (classText || classInternal) object->SetClassUserName(new KxUName(classText, classInternal));
        // A marker for the stream tests: it sits in the top byte of the flag word and must come
        // back unchanged.
        object->SetExtraByte(0x11);
        return object;
    }
};

TEST_F(KxOaNameAttributeTest, ClassesAreRegisteredAsAFamily) {
    EXPECT_TRUE(KxOaIsAbstractType(KxOaNameAttribute::GetClassType()));
    EXPECT_TRUE(KxOaIsAbstractType(KxOaTextAttribute::GetClassType()));
    EXPECT_FALSE(KxOaIsAbstractType(KxOaExNameAttribute::GetClassType()));
    EXPECT_EQ(KxOaGetParentType(KxOaExTextAttribute::GetClassType()), KxOaTextAttribute::GetClassType());
    EXPECT_EQ(KxOaGetParentType(KxOaTextAttribute::GetClassType()), KxOaPassiveAttribute::GetClassType());
    EXPECT_STREQ(KxOaGetTypeName(KxOaExNameAttribute::GetClassType()), "KxOaExNameAttribute");
    // Only a class that can be created has a stream type of its own; the abstract text class
    // reports 0.
    EXPECT_NE(KxOaGetStreamTypeOf(KxOaExTextAttribute::GetClassType()), 0);
    EXPECT_EQ(KxOaGetStreamTypeOf(KxOaTextAttribute::GetClassType()), 0);
}

TEST_F(KxOaNameAttributeTest, ExClassesKeepBothNamesAtEveryVersion) {
    // 22 and 21 lie on both sides of the change in where names are stored, 449 is far above it,
    // and 3 is the oldest version that still stores a class name's internal text.
    for (int32_t version : {449, 22, 21, 3}) {
        SCOPED_TRACE(version);
        KxOaExNameAttribute* name = Make<KxOaExNameAttribute>(u"Pump 4", u"Equipment", "TestEquipment");
        KxOaExTextAttribute* text = Make<KxOaExTextAttribute>(u"Remark", u"Notes", "TestNotes");
        text->SetText(u"Checked \u00e9 2024");
        for (KxOaAttribute* source : {static_cast<KxOaAttribute*>(name), static_cast<KxOaAttribute*>(text)}) {
            KxUStreamBuffer sink;
            WriteOne(sink, source, version);
            int32_t error = 0;
            KxOaBase* read = ReadOne(sink, &error);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(error, 0);
            // The exact type has to match before the casts below are valid, so a mismatch ends the
            // test here.
            ASSERT_EQ(read->GetType(), source->GetType());
            auto* back = static_cast<KxOaAttribute*>(read);
            EXPECT_EQ(Text(back->UserName().GetData()), Text(source->UserName().GetData()));
            EXPECT_STREQ(back->GetTypeName(), source->GetTypeName());
            ASSERT_NE(back->GetClassName(), nullptr);
            EXPECT_EQ(Text(back->GetClassName()->GetUserName()), Text(source->GetClassName()->GetUserName()));
            EXPECT_EQ(back->GetExtraByte(), 0x11);
            // Only the text attribute has a body to compare; the name attribute carries nothing
            // beyond its names and flag word.
            if (source == text) {
                EXPECT_EQ(Text(static_cast<KxOaTextAttribute*>(back)->GetText()), u"Checked \u00e9 2024");
            }
            KxOaBase::Release(read);
        }
        KxOaBase::Release(text);
        KxOaBase::Release(name);
    }
}

// Before 22 the names follow the flag word, and the text follows the names.
TEST_F(KxOaNameAttributeTest, OldStreamsHoldTheNamesAfterTheFlagWord) {
    KxOaExTextAttribute* text = Make<KxOaExTextAttribute>(u"Remark", u"Notes", "TestNotes");
    text->SetText(u"body");
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 21);
        // Calling Write directly puts down the object's fields alone, without what KxOaWriteObject
        // would add, so the reads below can pick them up one by one from the start of the buffer.
        text->Write(&writer);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    // The shift leaves the top byte: a word of the form 0x11xxxxxx gives 0x11, the byte set by
    // Make.
    EXPECT_EQ(reader.ReadKind12Word() >> 24, 0x11u);
    KxUString user, body;
    reader.ReadWideString(user);
    // The reads must keep the stored order of flag word, user name, class name and text, as each
    // one starts where the last one stopped. The class name is checked before reader.End because
    // the stream holds it only until then.
    KxUName* className = KxUStreamReadName(&reader);
    reader.ReadWideString(body);
    EXPECT_EQ(reader.error, 0);
    EXPECT_EQ(Text(user.GetData()), u"Remark");
    ASSERT_NE(className, nullptr);
    EXPECT_STREQ(className->GetInternalName(), "TestNotes");
    EXPECT_EQ(Text(body.GetData()), u"body");
    reader.End(true);
    m_read->Clear();
    KxOaBase::Release(text);
}

TEST_F(KxOaNameAttributeTest, TwoLabelsOfOneClassStoreTheNameOnce) {
    KxUName* shared = new KxUName(u"Equipment", "TestEquipment");
    // The test's own reference keeps the name valid through the loop, where each label is released
    // as soon as it is written.
    shared->AddRef();
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        for (const char16_t* user : {u"A", u"B"}) {
            auto* label = static_cast<KxOaExNameAttribute*>(KxOaExNameAttribute::Create());
            label->SetUserName(user);
            label->SetClassUserName(shared);
            label->AddRef();
            EXPECT_TRUE(KxOaWriteObject(&writer, label));
            KxOaBase::Release(label);
        }
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
    // The second object refers back to the first one's name.
    KxUReadStream reader(&sink);
    BeginRead(reader);
    KxOaBase* first = KxOaReadObject(&reader);
    KxOaBase* second = KxOaReadObject(&reader);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // This compares pointers, not texts: both labels must hold the very same KxUName object.
    EXPECT_EQ(static_cast<KxOaSceneBase*>(first)->GetClassName(),
              static_cast<KxOaSceneBase*>(second)->GetClassName());
    // References are taken before End, so that both objects outlast the stream and the Release
    // calls below are balanced.
    first->AddRef();
    second->AddRef();
    reader.End(true);
    m_read->Clear();
    KxOaBase::Release(second);
    KxOaBase::Release(first);
    KxUName::Release(shared);
}

TEST_F(KxOaNameAttributeTest, CopiesHoldConcreteObjects) {
    KxOaCopyContext context;
    KxOaExNameAttribute* concrete = Make<KxOaExNameAttribute>(u"A", u"Equipment", "TestEquipment");
    // An object that already has the concrete class is its own copy, and the context records
    // nothing for it.
    EXPECT_EQ(concrete->Clone(&context), concrete);
    EXPECT_EQ(context.FindCopy(concrete), nullptr);

    TestLabel* derived = Make<TestLabel>(u"B", u"Equipment", "TestEquipment");
    // A flag value other than the default makes the flag word comparison below meaningful.
    derived->SetStateFlags(0x21);
    KxOaSceneBase* copy = derived->Clone(&context);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, derived);
    EXPECT_EQ(copy->GetType(), KxOaExNameAttribute::GetClassType());
    // The context remembers the first copy, so cloning the same source again gives that object and
    // not a second one.
    EXPECT_EQ(derived->Clone(&context), copy);
    EXPECT_EQ(context.FindCopy(derived), copy);
    EXPECT_EQ(Text(copy->UserName().GetData()), u"B");
    EXPECT_STREQ(copy->GetTypeName(), "TestEquipment");
    EXPECT_EQ(static_cast<KxOaAttribute*>(copy)->GetFlagWord(), derived->GetFlagWord());

    KxOaExTextAttribute* text = Make<KxOaExTextAttribute>(u"T", nullptr, nullptr);
    text->SetText(u"kept");
    EXPECT_EQ(text->Clone(&context), text);
    EXPECT_EQ(Text(text->GetText()), u"kept");

    TestNote* note = Make<TestNote>(u"N", u"Notes", "TestNotes");
    note->SetText(u"moved");
    auto* textCopy = static_cast<KxOaTextAttribute*>(note->Clone(&context));
    ASSERT_NE(textCopy, nullptr);
    EXPECT_EQ(textCopy->GetType(), KxOaExTextAttribute::GetClassType());
    EXPECT_EQ(Text(textCopy->GetText()), u"moved");
    // The text is moved into the copy, not duplicated, so the source is left with null.
    EXPECT_EQ(note->GetText(), nullptr);
    // The recorded copy matters most here: a fresh clone of the emptied note would have lost the
    // text "moved".
    EXPECT_EQ(note->Clone(&context), textCopy);

    KxOaBase::Release(note);
    KxOaBase::Release(text);
    KxOaBase::Release(derived);
    KxOaBase::Release(concrete);
}

TEST_F(KxOaNameAttributeTest, TextPropertyUsesItsKey) {
    KxOaExTextAttribute* text = Make<KxOaExTextAttribute>(nullptr, nullptr, nullptr);
    KxOaExNameAttribute* name = Make<KxOaExNameAttribute>(u"A", nullptr, nullptr);
    KxUNameTable table;
    // The whole sequence runs once without a name table and once with one. The cast gives both
    // elements one type, which the braced list needs.
    for (KxUNameTable* names : {static_cast<KxUNameTable*>(nullptr), &table}) {
        KxOaPropertyVector properties;
        text->GetProperties(&properties, names, 15);
        ASSERT_EQ(properties.GetLength(), 1);
        EXPECT_STREQ(properties.GetAt(0)->GetName()->GetInternalName(), "KxOaTextAttributeText");
        EXPECT_EQ(properties.GetAt(0)->Value().GetType(), KxUData::eWString);
        // An attribute without text still lists its property, with an empty value.
        EXPECT_EQ(Text(properties.GetAt(0)->Value().GetWString()), u"");
        text->SetText(u"abc");
        text->GetProperties(&properties, names, 15);
        // The length is still 1 after a second call on the same list, so the text attribute
        // replaces the contents and does not append.
        ASSERT_EQ(properties.GetLength(), 1);
        EXPECT_EQ(Text(properties.GetAt(0)->Value().GetWString()), u"abc");
        // Puts the text back to null, so the second pass starts from the same state as the first.
        text->SetText(nullptr);
        // A name attribute has no properties: the list stays as it is.
        name->GetProperties(&properties, names, 15);
        EXPECT_EQ(properties.GetLength(), 1);
    }
    // Two calls went through the table but left a single entry, so the key is found again on the
    // second call. The pass with a null table adds nothing here.
    EXPECT_EQ(table.Count(), 1u);
    KxOaBase::Release(name);
    KxOaBase::Release(text);
}

TEST_F(KxOaNameAttributeTest, VersionTwoNamesLabelsByTheirUserText) {
    // Every object is written with the internal name "TestStored". Before version 3 only the user
    // text reaches the stream, so the internal name is derived from it: "Pipe" becomes "Pipe",
    // while "Plant Component" becomes "KxOpDwgComponentAttrib". At version 3 "TestStored" is in
    // the stream and must win, even for "Plant Component".
    const struct {
        int32_t version;
        const char16_t* user;
        const char* internal;  // after reading
    } cases[] = {
        {2, u"Plant Component", "KxOpDwgComponentAttrib"},
        {2, u"KxOpDwgXrefAttrib", "KxOpDwgXrefAttrib"},
        {2, u"Pipe", "Pipe"},
        {1, u"Plant Component", "KxOpDwgComponentAttrib"},
        {3, u"Plant Component", "TestStored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        KxOaExNameAttribute* name = Make<KxOaExNameAttribute>(u"A", c.user, "TestStored");
        // Has its own KxUName with the same texts, so the test also covers a second object read
        // after the first one's class has been named.
        KxOaExNameAttribute* other = Make<KxOaExNameAttribute>(u"B", c.user, "TestStored");
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, c.version);
            EXPECT_TRUE(KxOaWriteObject(&writer, name));
            EXPECT_TRUE(KxOaWriteObject(&writer, other));
            ASSERT_TRUE(writer.End());
            m_write->Clear();
        }
        KxUReadStream reader(&sink);
        BeginRead(reader, true, c.version < 3 ? c.version : 0);
        KxOaBase* read = KxOaReadObject(&reader);
        KxOaBase* readOther = KxOaReadObject(&reader);
        ASSERT_NE(read, nullptr);
        ASSERT_NE(readOther, nullptr);
        EXPECT_EQ(reader.error, 0);
        // The objects are inspected after the stream has ended, so they need references of their
        // own before End.
        read->AddRef();
        readOther->AddRef();
        reader.End(true);
        m_read->Clear();
        auto* back = static_cast<KxOaExNameAttribute*>(read);
        ASSERT_NE(back->GetClassName(), nullptr);
        EXPECT_STREQ(back->GetClassName()->GetInternalName(), c.internal);
        // Only the internal name is replaced; the user text stays as it was stored.
        EXPECT_EQ(Text(back->GetClassName()->GetUserName()), Text(c.user));
        EXPECT_STREQ(static_cast<KxOaSceneBase*>(readOther)->GetTypeName(), c.internal);
        KxOaBase::Release(readOther);
        KxOaBase::Release(read);
        KxOaBase::Release(other);
        KxOaBase::Release(name);
    }
}

}  // namespace

}  // namespace name_attribute_test
