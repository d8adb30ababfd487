/*
 * Exercises the publishing attribute through real streams, its property list and a weak reference.
 * RoundTrip writes one attribute at a chosen stream version and returns the object read back,
 * which the test must release. The versions used lie on both sides of the changes at 13 and 22,
 * and 449 stands for the newer layout. Other cases drive the writer and reader directly, to see an
 * error, to search the raw bytes for the password or to read into an existing object.
 */
#include "scene/publish_attribute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runtime/name.h"
#include "runtime/string.h"
#include "runtime/weak_ref.h"
#include "scene/name_stream.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/scene_stream_testing.h"
#include "testing/runtime_scope.h"

namespace publish_attribute_test {

namespace {

class KxOaPublishAttributeTest : public KxOaSceneStreamTest {
protected:
    // The property attribute is registered as well because a stream written at version 12 is read
    // back as one. TearDown undoes the steps in reverse, dropping the contexts while the classes
    // are still registered.
    void SetUp() override {
        KxOaPropertyAttribute::Initialise();
        KxOaName::Initialise();
        KxOaExPublishAttribute::Initialise();
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        KxOaExPublishAttribute::Terminate();
        KxOaName::Terminate();
        KxOaPropertyAttribute::Terminate();
    }

    // The attribute written at version and read back (counted), with the read error.
    KxOaExPublishAttribute* RoundTrip(KxOaExPublishAttribute* attribute, int32_t version, int32_t* error) {
        // The sink is local, so the object returned has to stand on its own once the buffer is
        // gone.
        KxUStreamBuffer sink;
        WriteOne(sink, attribute, version);
        KxOaBase* read = ReadOne(sink, error);
        if (!read) return nullptr;
        EXPECT_EQ(read->GetType(), KxOaExPublishAttribute::GetClassType());
        return static_cast<KxOaExPublishAttribute*>(read);
    }
    // Names come back in list order, so comparing the result checks the order of the properties as
    // well as which ones are present.
    static std::vector<std::string> Keys(const KxOaPropertyVector& list) {
        std::vector<std::string> keys;
        for (int32_t i = 0; i < list.GetLength(); ++i) keys.push_back(list.GetAt(i)->GetInternalName());
        return keys;
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so the runtime
    // covers both.
    KxTestRuntimeScope m_runtime;
};

TEST_F(KxOaPublishAttributeTest, NewAttributesStoreTheirFlagsWithoutTheNewBit) {
    auto* published = new KxOaExPublishAttribute;
    published->AddRef();
    EXPECT_EQ(published->GetPublishFlags(), KxOaExPublishAttribute::kNew);
    published->SetText(KxOaExPublishAttribute::eTitle, u"Plant 7");
    published->SetText(KxOaExPublishAttribute::eKeywords, u"pumps, valves");
    published->SetPublishDate(1700000000);
    // The two 32-bit halves differ, so a swapped or truncated half would show up in the
    // comparison.
    published->SetReservedTime(0x123456789ABCDEF0ull);
    // The word is now 0x5: Write drops kNew and stores 0x1, which is the value expected after
    // reading.
    published->SetPublishFlags(published->GetPublishFlags() | KxOaExPublishAttribute::kPasswordProtected);
    int32_t error = -1;
    KxOaExPublishAttribute* back = RoundTrip(published, 449, &error);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(back->GetPublishFlags(), KxOaExPublishAttribute::kPasswordProtected);
    EXPECT_EQ(std::u16string(back->GetText(KxOaExPublishAttribute::eTitle)), u"Plant 7");
    EXPECT_EQ(std::u16string(back->GetText(KxOaExPublishAttribute::eKeywords)), u"pumps, valves");
    EXPECT_EQ(back->GetPublishDate(), 1700000000);
    EXPECT_EQ(back->GetReservedTime(), 0x123456789ABCDEF0ull);

    // Read without the re-save permission, it cannot be written again.
    KxUStreamBuffer sink;
    KxUWriteStream writer(&sink);
    BeginWrite(writer, 449);
    // The object read back holds 0x1, with neither kNew nor kCanResave, so Write takes its last
    // branch and sets error 16.
    KxOaWriteObject(&writer, back);
    EXPECT_EQ(writer.error, 16);
    writer.End();
    m_write->Clear();
    KxOaBase::Release(back);
    KxOaBase::Release(published);
}

TEST_F(KxOaPublishAttributeTest, ResavedDocumentsAreMarkedEdited) {
    auto* published = new KxOaExPublishAttribute;
    published->AddRef();
    // 0x100 has no named constant and checks that other bits pass through unchanged. The word
    // 0x144 is stored as 0x140 by the first write, and as 0x160 by the second, which adds kEdited.
    published->SetPublishFlags(KxOaExPublishAttribute::kNew | KxOaExPublishAttribute::kCanResave | 0x100);
    published->SetReservedTime(77);
    int32_t error = -1;
    KxOaExPublishAttribute* first = RoundTrip(published, 449, &error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPublishFlags(), KxOaExPublishAttribute::kCanResave | 0x100u);
    KxOaExPublishAttribute* second = RoundTrip(first, 449, &error);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetPublishFlags(),
              KxOaExPublishAttribute::kCanResave | KxOaExPublishAttribute::kEdited | 0x100u);
    EXPECT_EQ(second->GetReservedTime(), 77u);
    KxOaPropertyVector list;
    second->GetProperties(&list, nullptr, 12);
    KxOaProperty* edited = list.FindByInternalName("KxOaPublishAttributeEdited");
    ASSERT_NE(edited, nullptr);
    EXPECT_NE(edited->Value().GetInt32(), 0);
    // Edited is appended last when kCanResave is set, which puts the re-save flag one place before
    // the end.
    EXPECT_NE(list.GetBool(list.GetLength() - 2), false);  // can be re-saved
    KxOaBase::Release(second);
    KxOaBase::Release(first);
    KxOaBase::Release(published);
}

TEST_F(KxOaPublishAttributeTest, PropertiesListOnlyWhatIsSet) {
    auto* published = new KxOaExPublishAttribute;
    published->AddRef();
    KxOaPropertyVector list;
    // A leftover entry that must be gone afterwards, because GetProperties clears the list before
    // filling it.
    list.AddInt32(nullptr, 1);
    published->GetProperties(&list, nullptr, 12);
    // Nothing has been set yet: the date is listed although it is 0, both flags are listed as off,
    // and Edited is left out because kCanResave is missing.
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"KxOaPublishAttributePublishDate",
                                                    "KxOaPublishAttributePasswordProtected",
                                                    "KxOaPublishAttributeCanResave"}));
    published->SetText(KxOaExPublishAttribute::eSubject, u"");  // empty counts as not set
    published->SetText(KxOaExPublishAttribute::eAuthor, u"R. Ames");
    published->SetText(KxOaExPublishAttribute::eComments, u"First issue");
    // Replaces the whole word, so kNew is dropped too. Edited now appears in the list although its
    // bit is off, since kCanResave alone decides whether it is listed.
    published->SetPublishFlags(KxOaExPublishAttribute::kCanResave);
    KxUNameTable names;
    published->GetProperties(&list, &names, 12);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{
                              "KxOaPublishAttributeAuthor", "KxOaPublishAttributePublishDate",
                              "KxOaPublishAttributeComments", "KxOaPublishAttributePasswordProtected",
                              "KxOaPublishAttributeCanResave", "KxOaPublishAttributeEdited"}));
    // The author is the one text listed ahead of the date, so the date sits at index 1.
    EXPECT_EQ(list.GetAt(1)->Value().GetType(), KxUData::eTime);
    // One name for each of the six listed properties. The empty subject adds none, because AddText
    // returns before it makes the name.
    EXPECT_EQ(names.Count(), 6u);
    KxOaBase::Release(published);
}

TEST_F(KxOaPublishAttributeTest, TheOpenPasswordNeverReachesAStream) {
    const char16_t* password = u"Sesame-Open-4711";
    auto* published = new KxOaExPublishAttribute;
    published->AddRef();
    published->SetText(KxOaExPublishAttribute::eTitle, u"Locked");
    published->SetOpenPassword(password);
    published->SetPublishFlags(published->GetPublishFlags() | KxOaExPublishAttribute::kPasswordProtected);

    // The copy the kernel publishes with keeps the password in memory.
    auto* copy = new KxOaExPublishAttribute(published);
    copy->AddRef();
    EXPECT_EQ(std::u16string(copy->GetOpenPassword()), password);
    // The source still has kNew here, but the copy constructor would set it regardless.
    EXPECT_EQ(copy->GetPublishFlags() & KxOaExPublishAttribute::kNew, KxOaExPublishAttribute::kNew);
    EXPECT_EQ(std::u16string(copy->GetText(KxOaExPublishAttribute::eTitle)), u"Locked");

    // These versions lie on either side of 22, where the place of the names changes. Each is
    // written in both stream modes, giving four searches.
    for (int32_t version : {449, 21}) {
        SCOPED_TRACE(version);
        for (bool text : {false, true}) {
            KxUStreamBuffer sink;
            KxUWriteStream writer(&sink);
            writer.text = text ? 1 : 0;
            BeginWrite(writer, version);
            KxOaWriteObject(&writer, copy);
            ASSERT_TRUE(writer.End());
            m_write->Clear();
            // The length is passed explicitly because binary output can contain zero bytes, which
            // would otherwise end the string early.
            const std::string bytes(reinterpret_cast<const char*>(sink.GetData()), sink.GetLength());
            std::string utf8, utf16;
            // The password is plain ASCII, so each unit is one UTF-8 byte, and in little-endian
            // UTF-16 that byte followed by zero: S becomes 53, or 53 00.
            for (const char16_t* p = password; *p; ++p) {
                utf8.push_back(char(*p));
                utf16.push_back(char(*p));
                utf16.push_back(0);
            }
            EXPECT_EQ(bytes.find(utf8), std::string::npos);
            EXPECT_EQ(bytes.find(utf16), std::string::npos);
            // The title must be found by the same kind of search; without this, an empty or
            // differently encoded output would let the two checks above pass.
            EXPECT_NE(bytes.find("Locked"), std::string::npos);
        }
    }
    KxOaPropertyVector list;
    copy->GetProperties(&list, nullptr, 15);
    KxUString shown;
    list.ToText(&shown);
    EXPECT_EQ(std::u16string(shown.GetData()).find(password), std::u16string::npos);

    int32_t error = -1;
    KxOaExPublishAttribute* back = RoundTrip(copy, 449, &error);
    ASSERT_NE(back, nullptr);
    // Gives Read something to clear; the object from RoundTrip has no password of its own.
    back->SetOpenPassword(u"set before reading");
    KxUStreamBuffer sink;
    {
        // The inner scope destroys the writer before a reader is opened on the same buffer.
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        // Calling Write directly puts just the attribute's own data in the stream, which matches
        // the direct Read into an existing object below.
        copy->Write(&writer);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    back->Read(&reader);
    EXPECT_EQ(reader.error, 0);
    reader.End(true);
    m_read->Clear();
    EXPECT_EQ(back->GetOpenPassword(), nullptr);
    copy->ClearOpenPassword();
    EXPECT_EQ(copy->GetOpenPassword(), nullptr);
    KxOaBase::Release(back);
    KxOaBase::Release(copy);
    KxOaBase::Release(published);
}

TEST_F(KxOaPublishAttributeTest, NamesTravelAtTheEndBeforeVersion22) {
    auto* published = new KxOaExPublishAttribute;
    published->AddRef();
    published->SetUserName(u"Publishing");
    KxUName* kind = KxUName::ConstructInternalFirst("KxTestPublishKind", u"Publish data");
    published->SetClassUserName(kind);
    published->SetText(KxOaExPublishAttribute::eCopyright, u"(c) Owner");
    for (int32_t version : {21, 449}) {
        SCOPED_TRACE(version);
        int32_t error = -1;
        KxOaExPublishAttribute* back = RoundTrip(published, version, &error);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(std::u16string(back->UserName().GetData()), u"Publishing");
        ASSERT_NE(back->GetClassName(), nullptr);
        EXPECT_STREQ(back->GetClassName()->GetInternalName(), "KxTestPublishKind");
        EXPECT_EQ(std::u16string(back->GetText(KxOaExPublishAttribute::eCopyright)), u"(c) Owner");
        KxOaBase::Release(back);
    }
    KxOaCopyContext context;
    // Clone returns the same object without adding a reference, so the single Release below is
    // still the right number.
    EXPECT_EQ(published->Clone(&context), published);
    KxOaBase::Release(published);
}

TEST_F(KxOaPublishAttributeTest, StreamsBeforeVersion13HoldAPropertyAttribute) {
    auto* published = new KxOaExPublishAttribute;
    published->AddRef();
    published->SetUserName(u"Publishing");
    published->SetClassUserName(KxUName::ConstructInternalFirst("KxTestPublishKind", u"Publish data"));
    published->SetText(KxOaExPublishAttribute::eTitle, u"Plant 7");
    published->SetOpenPassword(u"Sesame-Open-4711");
    KxUStreamBuffer sink;
    // Version 12 is below the 13 given to KxOaAddWriteConverter, so the converter supplies a
    // property attribute in place of this class.
    WriteOne(sink, published, 12);
    int32_t error = -1;
    KxOaBase* read = ReadOne(sink, &error);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(error, 0);
    // Must be an ASSERT: the static_cast below is valid only for this type.
    ASSERT_EQ(read->GetType(), KxOaExPropertyAttribute::GetClassType());
    auto* group = static_cast<KxOaExPropertyAttribute*>(read);
    EXPECT_EQ(std::u16string(group->UserName().GetData()), u"Publishing");
    ASSERT_NE(group->GetClassName(), nullptr);
    EXPECT_STREQ(group->GetClassName()->GetInternalName(), "KxTestPublishKind");
    KxOaPropertyVector expected;
    // The expected keys come from GetProperties itself, so the test compares the converter with
    // the live list and not with a fixed set.
    published->GetProperties(&expected, nullptr, 12);
    EXPECT_EQ(Keys(group->Properties()), Keys(expected));
    // The title is the first text, so when set it is entry 0.
    EXPECT_EQ(std::u16string(group->Properties().GetWString(0)), u"Plant 7");
    const std::string bytes(reinterpret_cast<const char*>(sink.GetData()), sink.GetLength());
    EXPECT_EQ(bytes.find("Sesame"), std::string::npos);
    KxOaBase::Release(read);
    KxOaBase::Release(published);
}

TEST_F(KxOaPublishAttributeTest, WeakReferencesLoseTheFreedAttribute) {
    auto* published = new KxOaExPublishAttribute;
    published->AddRef();
    KxUWeakRef weak(published);
    // The weak target is the second base class, so its address can differ from that of the
    // attribute; the cast makes the adjustment before comparing.
    EXPECT_EQ(weak.GetTarget(), static_cast<KxUWeakReferenceTarget*>(published));
    // Drops the only counted reference. The weak reference outlives the object and must then
    // report null.
    KxOaBase::Release(published);
    EXPECT_EQ(weak.GetTarget(), nullptr);
}

}  // namespace

}  // namespace publish_attribute_test
