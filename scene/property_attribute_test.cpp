/*
 * Property groups are put through their two stored shapes, plain records and the text attribute
 * that stands in for a group in an old stream, and then through copying, memory accounting and
 * lists of groups. The fixture registers two helper classes, prepares the stream contexts and
 * hands out names and a sample group with a width and a label. Tests write such groups to a memory
 * buffer and read them back, or call the proxy encoder and decoder directly. Heap objects are
 * counted by hand, with AddRef after creation and Release at the end, while names stay held by the
 * fixture until TearDown.
 */
#include "scene/property_attribute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/base.h"
#include "scene/binary_attribute.h"
#include "scene/name_attribute.h"
#include "scene/name_stream.h"
#include "scene/scene_stream_testing.h"
#include "testing/runtime_scope.h"

namespace property_attribute_test {

namespace {

// GetData may return null, and building a std::u16string from a null pointer is undefined, so null
// becomes an empty text. Comparisons made through this helper therefore cannot tell null from
// empty.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string();
}

std::string Text8(const KxUString8& s) {
    return s.GetData() ? std::string(s.GetData()) : std::string();
}

// A property group that stores a forged count and a few bytes after its flag word.
class ForgedGroup : public KxOaExPropertyAttribute {
public:
    // Registration receives the address of this field and GetType reads it at run time, so objects
    // of the class are of use only between SetUp and TearDown.
    static int32_t s_type;
    static KxOaBase* Create() { return new ForgedGroup; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(ForgedGroup); }
    // Calls the attribute base directly and so skips the group's own Write: the count is whatever
    // the test chose and no records follow it. Read is not overridden, so reading such an object
    // runs the real group code on the forged data.
    void Write(KxUWriteStream* stream) override {
        KxOaAttribute::Write(stream);
        stream->WriteInt32Value(count);
        // Each step writes a 32-bit word, so a value of 3 adds 12 zero bytes after the count.
        for (int32_t i = 0; i < extraBytes; ++i) stream->WriteInt32Value(0);
    }
    int32_t count = 0;
    int32_t extraBytes = 0;
};
int32_t ForgedGroup::s_type = 0;

// A class derived from the family that is not the concrete class.
class DerivedGroup : public KxOaPropertyAttribute {
public:
    static int32_t s_type;
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(DerivedGroup); }
};
int32_t DerivedGroup::s_type = 0;

class KxOaPropertyAttributeTest : public KxOaSceneStreamTest {
protected:
    // The components come up first because registering the helper classes asks them for the class
    // types used as parents. The contexts are made last, when the classes a stream may name are
    // registered.
    void SetUp() override {
        KxOaPropertyAttribute::Initialise();
        KxOaBinaryAttribute::Initialise();
        KxOaName::Initialise();
        KxOaRegisterClass(&ForgedGroup::s_type, "TestForgedGroup", KxOaExPropertyAttribute::GetClassType(),
                          ForgedGroup::Create);
        // Registered without a create function: this class serves as a source for Clone and is not
        // read from a stream here.
        KxOaRegisterClass(&DerivedGroup::s_type, "TestDerivedGroup", KxOaPropertyAttribute::GetClassType(),
                          nullptr);
        MakeContexts();
    }
    // Undoes SetUp in reverse: contexts go first, names are released while the name component is
    // still up, and the helper classes are unregistered before their parent classes terminate.
    void TearDown() override {
        DropContexts();
        for (KxUName* name : m_names) KxUName::Release(name);
        KxOaUnregisterClass(&DerivedGroup::s_type);
        KxOaUnregisterClass(&ForgedGroup::s_type);
        KxOaName::Terminate();
        KxOaBinaryAttribute::Terminate();
        KxOaPropertyAttribute::Terminate();
    }

    // The fixture takes its own reference and gives it back in TearDown, so callers use the
    // pointer without releasing it. Calling this twice with equal texts adds two entries, which
    // balances because each call also added a reference.
    KxUName* Name(const char* internalName, const char16_t* userText) {
        KxUName* name = KxUName::ConstructInternalFirst(internalName, userText);
        name->AddRef();
        m_names.push_back(name);
        return name;
    }
    // A counted group with a width (length 2.5) and a label (wide "A").
    KxOaExPropertyAttribute* WidthAndLabel() {
        auto* group = new KxOaExPropertyAttribute(u"Door");
        // This reference passes to the caller, who must release the group.
        group->AddRef();
        // The order matters to the tests: the width is record 0 and the label is record 1, and the
        // expected proxy texts list them that way.
        group->Properties().AddLinear(Name("KxTestWidth", u"Width"), 2.5);
        group->Properties().AddWString(Name("KxTestLabel", u"Label"), u"A");
        return group;
    }

    // The group read back from sink: equal records and the door group's class user name.
    void ExpectDoorGroupIn(KxUStreamBuffer& sink, const KxOaExPropertyAttribute& expected) {
        // Starts at a value that is not success, so a read that left the error untouched would
        // fail the check below.
        int32_t error = -1;
        KxOaBase* read = ReadOne(sink, &error);
        // A fatal assertion in a helper returns from the helper alone; the calling test carries on
        // after it.
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(read->GetType(), KxOaExPropertyAttribute::GetClassType());
        // The type check above does not stop the function, so it is repeated here to guard the
        // cast. Stopping there instead would skip the Release at the end.
        if (read->GetType() == KxOaExPropertyAttribute::GetClassType()) {
            auto* back = static_cast<KxOaExPropertyAttribute*>(read);
            EXPECT_TRUE(KxOaPropertyAttribute::Equals(*back, expected));
            const KxUName* className = back->GetClassName();
            EXPECT_STREQ(className ? className->GetInternalName() : "", "KxTestDoorProperties");
            EXPECT_EQ(std::u16string(className ? className->GetUserName() : u""), u"Door properties");
        }
        KxOaBase::Release(read);
    }

    // A group list at version 449: the count, then the objects.
    void WriteList(KxUStreamBuffer& sink, int32_t count, const std::vector<KxOaBase*>& objects) {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        // The count is passed apart from the objects, so a test can claim more entries than it
        // writes.
        writer.WriteInt32Value(count);
        for (KxOaBase* object : objects) KxOaWriteObject(&writer, object);
        EXPECT_TRUE(writer.End());
        // The write context belongs to the fixture and is shared by the lists of one test, so it
        // is cleared once the stream has ended.
        m_write->Clear();
    }
    // The list read from sink; the stream's error after its end.
    int32_t ReadList(KxUStreamBuffer& sink, KxOaPropertyAttributeVector* groups) {
        KxUReadStream reader(&sink);
        BeginRead(reader);
        groups->Read(&reader);
        reader.End(true);
        m_read->Clear();
        // Read after End, so an error raised while the stream is being closed is reported too. The
        // groups hold their own references and stay usable after the context is cleared.
        return reader.error;
    }

    KxTestRuntimeScope m_runtime;
    std::vector<KxUName*> m_names;
};

TEST_F(KxOaPropertyAttributeTest, ProxyEncodesLinesAndNameList) {
    KxOaExPropertyAttribute* group = WidthAndLabel();
    KxUString text;
    KxUString8 list;
    // Splits the group in two. The text has a "name:value" line per record; the list has the type
    // name first, then per record a kind digit and the internal name. A linear value is kind 6 and
    // a wide string kind 4, hence "6KxTestWidth" and "4KxTestLabel". Without a class user name the
    // class's own name leads the list.
    KxOaPropertyAttribute::EncodeProxy(*group, &text, &list);
    EXPECT_EQ(Text(text), u"Width: 2.5000000000000000000\r\nLabel:A\r\n");
    EXPECT_EQ(Text8(list), "KxOaExPropertyAttribute\r\n6KxTestWidth\r\n4KxTestLabel\r\n");

    auto* back = new KxOaExPropertyAttribute;
    back->AddRef();
    KxUString8 typeName;
    KxUNameTable names;
    KxOaPropertyAttribute::DecodeProxy(back, text.GetData(), list.GetData(), &names, &typeName);
    EXPECT_EQ(Text8(typeName), "KxOaExPropertyAttribute");
    // The decoder builds new records from text, so this holds because names compare by their texts
    // and 2.5 survives its decimal form.
    EXPECT_TRUE(KxOaPropertyVector::Equals(back->Properties(), group->Properties()));
    EXPECT_EQ(back->Properties().GetAt(0)->Value().GetType(), KxUData::eLinear);
    EXPECT_EQ(back->Properties().GetAt(1)->Value().GetType(), KxUData::eWString);
    // The optional table receives the names made while decoding, one for each of the two records.
    EXPECT_EQ(names.Count(), 2u);
    KxOaBase::Release(back);
    KxOaBase::Release(group);
}

TEST_F(KxOaPropertyAttributeTest, ProxyTurnsNamesIntoTextsAndCutsColons) {
    auto* group = new KxOaExPropertyAttribute;
    group->AddRef();
    KxUData choice;
    // A name value has no form of its own in the proxy. It is written as its user text under kind
    // 4, so "Second" comes back below as a wide string and not as a name.
    KxOaMakeNameValue(&choice, Name("KxTestEnum:2", u"Second"));
    group->Properties().AddValue(Name("KxTestChoice", u"Choice"), choice);
    group->Properties().AddWString(Name("KxTestNote", u"Ratio: width"), u"one\r\ntwo");
    KxUName* typeName = Name("KxTestDoorProperties", u"Door properties");
    // Once a class user name is set, its internal name replaces the class name on the first line
    // of the list.
    group->SetClassUserName(typeName);
    KxUString text;
    KxUString8 list;
    KxOaPropertyAttribute::EncodeProxy(*group, &text, &list);
    // Two characters would break the line format. The user text "Ratio: width" is cut at its
    // colon, since the colon separates name from value, and the CR LF inside the note becomes a
    // blank and LF, so that it does not end the line early. Both changes remain after decoding.
    EXPECT_EQ(Text(text), u"Choice:Second\r\nRatio:one \ntwo\r\n");
    EXPECT_EQ(Text8(list), "KxTestDoorProperties\r\n4KxTestChoice\r\n4KxTestNote\r\n");

    auto* back = new KxOaExPropertyAttribute;
    back->AddRef();
    KxUString8 decodedType;
    KxOaPropertyAttribute::DecodeProxy(back, text.GetData(), list.GetData(), nullptr, &decodedType);
    EXPECT_EQ(Text8(decodedType), "KxTestDoorProperties");
    ASSERT_EQ(back->Properties().GetLength(), 2);
    EXPECT_EQ(std::u16string(back->Properties().GetWString(0)), u"Second");
    EXPECT_EQ(std::u16string(back->Properties().GetAt(1)->GetUserName()), u"Ratio");
    EXPECT_EQ(std::u16string(back->Properties().GetWString(1)), u"one \ntwo");
    KxOaBase::Release(back);
    KxOaBase::Release(group);
}

TEST_F(KxOaPropertyAttributeTest, ProxyDecodingStaysInsideItsTexts) {
    struct Entry {
        const char16_t* user;
        const char* internal;
        // The numeric value kind expected after decoding: 0 is no value and 4 a wide string.
        int32_t kind;
        const char16_t* wide;  // for wide-string values
    };
    struct Case {
        const char* name;
        const char16_t* text;
        const char* list;
        const char* typeName;
        std::vector<Entry> entries;
    };
    // The list decides how many records there are, and the text merely fills them. One text line
    // with the entries 4a, 4b and 0c still gives three records, while a list without a line end
    // gives none. The search for a colon stops at the line's end, so "First" does not borrow the
    // colon of "Second:v".
    const Case cases[] = {
        {"name list without CR LF", u"A:1\r\n", "TypeOnly", "TypeOnly", {}},
        {"more entries than lines",
         u"A:x\r\n",
         "T\r\n4a\r\n4b\r\n0c\r\n",
         "T",
         {{u"A", "a", 4, u"x"}, {u"", "b", 4, u""}, {u"", "c", 0, nullptr}}},
        {"no colon in the line", u"Plain words\r\n", "T\r\n4k\r\n", "T", {{u"Plain words", "k", 4, u""}}},
        {"colon only inside its own line",
         u"First\r\nSecond:v\r\n",
         "T\r\n4k\r\n4m\r\n",
         "T",
         {{u"First", "k", 4, u""}, {u"Second", "m", 4, u"v"}}},
        {"kind unit outside the kinds",
         u"A:5\r\nB:6\r\n",
         "T\r\n>k\r\n#m\r\n",
         "T",
         {{u"A", "k", 0, nullptr}, {u"B", "m", 0, nullptr}}},
        {"entry and line without CR LF", u"A:tail", "T\r\n4last", "T", {{u"A", "last", 4, u"tail"}}},
        {"empty entry", u"A:1\r\n", "T\r\n\r\n", "T", {{u"A", "", 0, nullptr}}},
        {"kind zero drops the value text", u"A:junk\r\n", "T\r\n0k\r\n", "T", {{u"A", "k", 0, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* group = new KxOaExPropertyAttribute;
        group->AddRef();
        KxUString8 typeName;
        KxOaPropertyAttribute::DecodeProxy(group, c.text, c.list, nullptr, &typeName);
        EXPECT_EQ(Text8(typeName), c.typeName);
        // Fatal, because the loop below indexes the records by the expected count.
        ASSERT_EQ(group->Properties().GetLength(), int32_t(c.entries.size()));
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const KxOaProperty* record = group->Properties().GetAt(int32_t(i));
            EXPECT_EQ(std::u16string(record->GetUserName()), c.entries[i].user);
            EXPECT_STREQ(record->GetInternalName(), c.entries[i].internal);
            // The kind is the distance of the entry's first character from '0'. For '>' that is 62
            // - 48 = 14, one past the highest kind, 13, and for '#' it is 35 - 48 = -13; both must
            // give kind 0 and no value.
            EXPECT_EQ(record->Value().GetType(), c.entries[i].kind);
            if (c.entries[i].wide) {
                EXPECT_EQ(std::u16string(record->Value().GetWString()), c.entries[i].wide);
            }
        }
        KxOaBase::Release(group);
    }
}

TEST_F(KxOaPropertyAttributeTest, StoredFormRoundTripsWithBothNames) {
    // Version 449 is the one the other tests write; the rest are older layouts that still store a
    // real group. Whatever differs between them must be undone on reading, since the same
    // expectations apply to all four.
    for (int32_t version : {449, 22, 21, 5}) {
        SCOPED_TRACE(version);
        KxOaExPropertyAttribute* group = WidthAndLabel();
        group->SetClassUserName(Name("KxTestDoorProperties", u"Door properties"));
        // A new buffer per version, so no bytes of the previous round are left to be read.
        KxUStreamBuffer sink;
        WriteOne(sink, group, version);
        ExpectDoorGroupIn(sink, *group);
        KxOaBase::Release(group);
    }
}

TEST_F(KxOaPropertyAttributeTest, OldStreamsCarryGroupsAsTextAttributes) {
    KxOaExPropertyAttribute* group = WidthAndLabel();
    group->SetClassUserName(Name("KxTestDoorProperties", u"Door properties"));
    KxUStreamBuffer sink;
    // At version 3 the group is written as a text attribute, unlike at version 5 in the test
    // above.
    WriteOne(sink, group, 3);

    // Read without a scene context, the stand-in stays what the stream holds.
    int32_t error = -1;
    KxOaBase* raw = ReadOne(sink, &error, false);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(error, 0);
    // Fatal, because the cast below relies on the type.
    ASSERT_EQ(raw->GetType(), KxOaExTextAttribute::GetClassType());
    auto* proxy = static_cast<KxOaExTextAttribute*>(raw);
    EXPECT_EQ(std::u16string(proxy->GetText()), u"Width: 2.5000000000000000000\r\nLabel:A\r\n");
    EXPECT_EQ(Text(proxy->UserName()), u"Door");
    ASSERT_NE(proxy->GetClassName(), nullptr);
    EXPECT_STREQ(proxy->GetClassName()->GetInternalName(),
                 "KxOaPropertyProxy__KxTestDoorProperties\r\n6KxTestWidth\r\n4KxTestLabel\r\n");
    EXPECT_EQ(std::u16string(proxy->GetClassName()->GetUserName()), u"Door properties");
    KxOaBase::Release(raw);

    ExpectDoorGroupIn(sink, *group);

    // A text attribute that stands for nothing stays a text attribute.
    auto* plain = new KxOaExTextAttribute(u"Note", u"Width: 3");
    plain->AddRef();
    // This class name lacks the proxy prefix. The text looks just like a proxy line, so the test
    // shows that the prefix, not the text, decides the conversion.
    plain->SetClassUserName(Name("KxTestRemark", u"Remark"));
    WriteOne(sink, plain, 3);
    KxOaBase* read = ReadOne(sink, &error);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetType(), KxOaExTextAttribute::GetClassType());
    EXPECT_EQ(std::u16string(static_cast<KxOaExTextAttribute*>(read)->GetText()), u"Width: 3");
    KxOaBase::Release(read);
    KxOaBase::Release(plain);
    KxOaBase::Release(group);
}

TEST_F(KxOaPropertyAttributeTest, BadCountsEndAtTheStreamError) {
    struct Case {
        int32_t count;
        int32_t extraWords;
    };
    // The lowest int32 is spelled as a subtraction because 2147483648 does not fit an int literal.
    // The last two cases claim far more records than follow: 12 bytes behind a count of
    // 2147483647, and nothing behind 500. Reading has to stop at the stream's error and must not
    // trust the count.
    for (const Case& c : {Case{-1, 0}, Case{-2147483647 - 1, 0}, Case{2147483647, 3}, Case{500, 0}}) {
        SCOPED_TRACE(c.count);
        auto* forged = new ForgedGroup;
        forged->AddRef();
        forged->count = c.count;
        forged->extraBytes = c.extraWords;
        KxUStreamBuffer sink;
        WriteOne(sink, forged, 449);
        KxUReadStream reader(&sink);
        BeginRead(reader);
        KxOaBase* object = KxOaReadObject(&reader);
        // A failed read yields no object at all, not a partly filled group.
        EXPECT_EQ(object, nullptr);
        EXPECT_NE(reader.error, 0);
        reader.End(true);
        m_read->Clear();
        KxOaBase::Release(forged);
    }
}

TEST_F(KxOaPropertyAttributeTest, ReadingANegativeCountLeavesAnEmptyList) {
    auto* forged = new ForgedGroup;
    forged->AddRef();
    forged->count = -1;
    KxUStreamBuffer sink;
    {
        // The inner scope finishes the writer before a reader is opened on the same buffer.
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        // Calls Write directly, without the object header that KxOaWriteObject would add, because
        // the target's Read below is called directly as well.
        forged->Write(&writer);
        ASSERT_TRUE(writer.End());
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    auto* target = new KxOaExPropertyAttribute;
    target->AddRef();
    // A record that is present beforehand shows that Read empties the list even when the count is
    // refused.
    target->Properties().AddInt32(nullptr, 1);
    target->Read(&reader);
    EXPECT_EQ(reader.error, 16);
    EXPECT_EQ(target->Properties().GetLength(), 0);
    reader.End(true);
    KxOaBase::Release(target);
    KxOaBase::Release(forged);
}

TEST_F(KxOaPropertyAttributeTest, CopiesAreConcreteAndTakeTheList) {
    KxOaCopyContext context;
    KxOaExPropertyAttribute* group = WidthAndLabel();
    // A group that already has the concrete class is not copied: Clone returns the object itself
    // and enters nothing in the context.
    EXPECT_EQ(group->Clone(&context), group);
    EXPECT_EQ(context.FindCopy(group), nullptr);

    auto* derived = new DerivedGroup;
    derived->AddRef();
    derived->SetUserName(u"Window");
    // The range is half open, so 0 to 2 copies both records.
    derived->Properties().AppendCopies(group->Properties(), 0, 2);
    KxOaSceneBase* copy = derived->Clone(&context);
    ASSERT_NE(copy, nullptr);
    // The copy has the concrete class and not the source's, although it takes over the user name
    // and the records.
    EXPECT_EQ(copy->GetType(), KxOaExPropertyAttribute::GetClassType());
    // The context remembers the first copy. That matters because the first Clone moved the records
    // out of the source, as the empty list below shows; a second real copy would find nothing to
    // take.
    EXPECT_EQ(derived->Clone(&context), copy);
    auto* concrete = static_cast<KxOaExPropertyAttribute*>(copy);
    EXPECT_EQ(Text(concrete->UserName()), u"Window");
    EXPECT_TRUE(KxOaPropertyVector::Equals(concrete->Properties(), group->Properties()));
    EXPECT_EQ(derived->Properties().GetLength(), 0);

    // The source constructor copies, it does not move.
    KxOaPropertyAttribute plain(group);
    EXPECT_TRUE(KxOaPropertyAttribute::Equals(plain, *group));
    EXPECT_EQ(group->Properties().GetLength(), 2);
    plain.Properties().AddInt32(nullptr, 3);
    EXPECT_FALSE(KxOaPropertyAttribute::Equals(plain, *group));
    plain.SetUserName(u"Other");
    // Removes the record added at index 2, which makes the lists equal again. The comparison that
    // follows can then fail only through the user names, "Other" against "Door".
    plain.Properties().EraseRange(2, 3);
    EXPECT_FALSE(KxOaPropertyAttribute::Equals(plain, *group));

    KxOaPropertyVector listed;
    // GetProperties must replace this record; if it appended, the list would hold three records
    // and differ from the group's two.
    listed.AddInt32(nullptr, 9);
    group->GetProperties(&listed, nullptr, 12);
    EXPECT_TRUE(KxOaPropertyVector::Equals(listed, group->Properties()));
    KxOaBase::Release(derived);
    KxOaBase::Release(group);
}

TEST_F(KxOaPropertyAttributeTest, MemoryUsageCountsRecordsAndTexts) {
    KxOaExPropertyAttribute* group = WidthAndLabel();
    const uint64_t record = sizeof(KxOaProperty);
    EXPECT_EQ(group->GetMemoryUsage(nullptr, 0, 4), 2 * record);
    // With the last argument 0 the value texts count too: "A" is one 2-byte unit plus a 2-byte
    // terminator, 4 bytes in all. With 4, above, just the records count. The names add nothing in
    // either case.
    EXPECT_EQ(group->GetMemoryUsage(nullptr, 0, 0), 2 * record + 2 * 1 + 2);
    // The class filter accepts a base class of the object's own type; an unrelated class, as on
    // the next call, gives 0.
    EXPECT_EQ(group->GetMemoryUsage(nullptr, KxOaPropertyAttribute::GetClassType(), 0), 2 * record + 4);
    EXPECT_EQ(group->GetMemoryUsage(nullptr, KxOaBinaryAttribute::GetClassType(), 0), 0u);
    KxOaBase::Release(group);
}

TEST_F(KxOaPropertyAttributeTest, GroupListsKeepOnlyPropertyGroups) {
    KxOaExPropertyAttribute* first = WidthAndLabel();
    auto* binary = new KxOaBinaryAttribute;
    binary->AddRef();
    const uint8_t bytes[] = {1, 2, 3};
    binary->SetData(bytes, 3);
    KxUStreamBuffer sink;
    // The same group is passed twice, so its second entry must lead back to the object read for
    // the first.
    WriteList(sink, 3, {first, binary, first});
    KxOaPropertyAttributeVector groups;
    EXPECT_EQ(ReadList(sink, &groups), 0);
    ASSERT_EQ(groups.GetLength(), 3);
    ASSERT_NE(groups.GetAt(0), nullptr);
    // An object of another kind leaves a null in its place, so later entries keep the index they
    // were written at.
    EXPECT_EQ(groups.GetAt(1), nullptr);
    EXPECT_EQ(groups.GetAt(2), groups.GetAt(0));  // one object, referenced twice
    EXPECT_TRUE(KxOaPropertyAttribute::Equals(*groups.GetAt(0), *first));
    // One reference per list entry; the cleared read context keeps none.
    EXPECT_EQ(groups.GetAt(0)->GetRefCount(), 2u);

    // A count far beyond the data ends at the stream's error with what was read.
    WriteList(sink, 2147483647, {first});
    EXPECT_NE(ReadList(sink, &groups), 0);
    EXPECT_GE(groups.GetLength(), 1);
    groups.ReleaseAll();
    KxOaBase::Release(binary);
    KxOaBase::Release(first);
}

// An object of another kind is dropped when read; a later entry that names it again must read as
// null, not as the freed object.
TEST_F(KxOaPropertyAttributeTest, GroupListsReadAnotherKindNamedAgainAsNull) {
    KxOaExPropertyAttribute* group = WidthAndLabel();
    auto* binary = new KxOaBinaryAttribute;
    binary->AddRef();
    struct Case {
        const char* name;
        std::vector<KxOaBase*> written;
    };
    // From its second appearance on, an object is named again and not stored anew. In the second
    // case entries 2 and 3 both refer back, one to the dropped object and one to a live group, and
    // the two must not be mixed up.
    const Case cases[] = {
        {"another kind twice", {binary, binary}},
        {"another kind around a group", {binary, group, binary, group}},
        {"a group, then another kind three times", {group, binary, binary, binary}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer sink;
        WriteList(sink, int32_t(c.written.size()), c.written);
        KxOaPropertyAttributeVector groups;
        // Dropping an object of another kind is not a stream error.
        EXPECT_EQ(ReadList(sink, &groups), 0);
        ASSERT_EQ(groups.GetLength(), int32_t(c.written.size()));
        for (int32_t i = 0; i < groups.GetLength(); ++i) {
            SCOPED_TRACE(i);
            // The written pointers double as the expectation: position i must hold a group exactly
            // where the group was written.
            if (c.written[i] == group) {
                ASSERT_NE(groups.GetAt(i), nullptr);
                EXPECT_TRUE(KxOaPropertyAttribute::Equals(*groups.GetAt(i), *group));
            } else {
                EXPECT_EQ(groups.GetAt(i), nullptr);
            }
        }
        groups.ReleaseAll();
    }
    KxOaBase::Release(binary);
    KxOaBase::Release(group);
}

}  // namespace

}  // namespace property_attribute_test
