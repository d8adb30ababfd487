/*
 * Exercises URL attributes: how entries get a category and how they are copied, listed as
 * properties, streamed at several versions and cloned. The fixture registers the classes before it
 * makes the stream contexts and undoes both in reverse order. Make hands out a counted reference
 * that the test must release. RoundTrip sends a whole object through writer and reader, while
 * ReadWritten feeds hand-made content to Read so that malformed data can be tried. The last test
 * stands outside the fixture because it needs the classes uninitialised at its start.
 */
#include "scene/url_attribute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/name.h"
#include "runtime/string.h"
#include "runtime/weak_ref.h"
#include "scene/atelier_attribute.h"
#include "scene/attribute_family.h"
#include "scene/name_attribute.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/property.h"
#include "scene/scene_stream_testing.h"
#include "testing/runtime_scope.h"

namespace url_attribute_test {

namespace {

// Null becomes an empty string, so comparisons go by content and cannot crash; a test that must
// tell null from empty has to compare the pointer itself.
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// A URL attribute of a class derived from the concrete one, which copies turn into the concrete.
class TestLinks : public KxOaExURLAttribute {
public:
    // Registration receives the address of this variable, so GetType reads it at run time instead
    // of returning a constant.
    static int32_t s_type;
    static KxOaBase* Create() { return new TestLinks; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestLinks); }
};
int32_t TestLinks::s_type = 0;

class KxOaURLAttributeTest : public KxOaSceneStreamTest {
protected:
    // TestLinks names the concrete class's type as its parent, so the URL attribute classes must
    // be initialised before it is registered.
    void SetUp() override {
        KxOaURLAttribute::Initialise();
        // Needed by the test that puts a name attribute into the stream where a category belongs.
        KxOaNameAttribute::Initialise();
        KxOaRegisterClass(&TestLinks::s_type, "TestLinks", KxOaExURLAttribute::GetClassType(),
                          TestLinks::Create);
        MakeContexts();
    }
    // Contexts go first, while the classes are still registered, and TestLinks goes before the
    // class it derives from is terminated.
    void TearDown() override {
        DropContexts();
        KxOaUnregisterClass(&TestLinks::s_type);
        KxOaNameAttribute::Terminate();
        KxOaURLAttribute::Terminate();
    }

    static KxOaExURLAttribute* Make() {
        auto* links = static_cast<KxOaExURLAttribute*>(KxOaExURLAttribute::Create());
        links->AddRef();
        return links;
    }
    // Written at version and read back (counted), with the read error; versions without a tag
    // travel without a header.
    KxOaExURLAttribute* RoundTrip(KxOaExURLAttribute* links, int32_t version, int32_t* error) {
        KxUStreamBuffer sink;
        WriteOne(sink, links, version);
        KxUString8 tag;
        KxOaGetStreamFormatName(version, &tag);
        // A version with a tag is passed as 0, since the header tells the reader which one it is;
        // without a tag the reader has to be given the number.
        KxOaBase* read = ReadOne(sink, error, true, tag.GetLength() ? 0 : version);
        if (!read) return nullptr;
        // EXPECT rather than ASSERT, because gtest's fatal assertions compile only in functions
        // that return void.
        EXPECT_EQ(read->GetType(), KxOaExURLAttribute::GetClassType());
        return static_cast<KxOaExURLAttribute*>(read);
    }
    // The attribute's entries read from a stream whose content write puts in, with the error.
    template <typename Write>
    KxOaExURLAttribute* ReadWritten(Write write, int32_t* error) {
        // The attribute is made here and Read is called on it directly, so it comes back even
        // after a failed read and the test can look at the entries read up to the error. The
        // caller releases it.
        KxUStreamBuffer sink;
        WriteWith(sink, 449, write);
        KxOaExURLAttribute* links = Make();
        KxUReadStream reader(&sink);
        BeginRead(reader);
        links->Read(&reader);
        *error = reader.error;
        reader.End(true);
        // The read context belongs to the fixture and outlives this call, so it is emptied before
        // the same test reads again.
        m_read->Clear();
        return links;
    }
    // Returns null for an entry without a category, which EXPECT_STREQ reports as a mismatch
    // instead of crashing.
    static const char* CategoryOf(const KxOaURLEntry* entry) {
        return entry->GetCategory() ? entry->GetCategory()->GetInternalName() : nullptr;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so classes are
    // registered and released while the runtime is up.
    KxTestRuntimeScope m_runtime;
};

TEST_F(KxOaURLAttributeTest, NewEntriesTakeTheirCategoryByTheirURL) {
    KxOaExURLAttribute* links = Make();
    links->AddEntry(u"Pump data sheet", u"https://example.org/p-101", nullptr);
    links->AddEntry(u"Inspected", u"", nullptr);
    // A null URL counts as an empty one: both give the tag category.
    links->AddEntry(u"Nothing", nullptr, nullptr);
    KxUName* own = new KxUName(u"Mine", "KxOaURLCategoryUserDefined");
    own->AddRef();
    links->AddEntry(u"Own", u"file:///x", own);
    ASSERT_EQ(links->Entries().GetLength(), 4);
    EXPECT_STREQ(CategoryOf(links->Entries()[0]), "KxOaURLCategoryHyperlink");
    EXPECT_STREQ(CategoryOf(links->Entries()[1]), "KxOaURLCategoryTag");
    EXPECT_STREQ(CategoryOf(links->Entries()[2]), "KxOaURLCategoryTag");
    EXPECT_EQ(links->Entries()[3]->GetCategory(), own);
    // One reference is the test's and one the entry's. An explicit category is shared, not copied,
    // and wins over the choice by URL.
    EXPECT_EQ(own->GetRefCount(), 2);
    EXPECT_EQ(Text(links->Entries()[0]->GetURL()), u"https://example.org/p-101");
    KxOaBase::Release(links);
    // Freeing the attribute frees its entries, and the entry gives back its reference: 2 becomes
    // 1.
    EXPECT_EQ(own->GetRefCount(), 1);
    KxUName::Release(own);
}

TEST_F(KxOaURLAttributeTest, CopiedEntriesOwnTheirTextsAndPointsAndShareTheCategory) {
    KxUName* category = new KxUName(u"Doors", "Doors");
    category->AddRef();
    auto* entry = new KxOaURLEntry();
    entry->SetName(u"Door 4");
    entry->SetURL(u"https://example.org/d4");
    entry->SetCategory(category);
    entry->AddPoint(KxLVec3f{1, 2, 3});

    auto* copy = new KxOaURLEntry(*entry);
    // Three holders: the test, the original entry and the copy.
    EXPECT_EQ(category->GetRefCount(), 3);
    // Compares pointers, not texts: the copy must have its own buffer.
    EXPECT_NE(copy->GetName(), entry->GetName());
    // The original goes first, so the checks below would read freed memory if the copy still
    // shared its texts or points.
    delete entry;
    EXPECT_EQ(Text(copy->GetName()), u"Door 4");
    EXPECT_EQ(Text(copy->GetURL()), u"https://example.org/d4");
    EXPECT_EQ(copy->GetCategory(), category);
    ASSERT_NE(copy->GetPoints(), nullptr);
    EXPECT_EQ((*copy->GetPoints())[0].z, 3);

    // Assigning an entry without points or category drops both of the target's.
    KxOaURLEntry bare;
    bare.SetName(u"Bare");
    *copy = bare;
    EXPECT_EQ(copy->GetPoints(), nullptr);
    EXPECT_EQ(copy->GetCategory(), nullptr);
    EXPECT_EQ(Text(copy->GetName()), u"Bare");
    EXPECT_EQ(Text(copy->GetURL()), u"");
    // The count went from 3 to 2 when the original was deleted and to 1 when the assignment
    // dropped the copy's category; only the test's reference is left.
    EXPECT_EQ(category->GetRefCount(), 1);
    delete copy;
    KxUName::Release(category);
}

TEST_F(KxOaURLAttributeTest, EntriesListAsNumberedProperties) {
    KxOaExURLAttribute* links = Make();
    links->AddEntry(u"A", u"http://a", nullptr);
    links->AddEntry(u"B", u"", nullptr);
    links->AddEntry(u"C", u"http://c", nullptr);
    KxUNameTable table;
    // The listing must give the same result with and without a name table. The cast gives both
    // list elements one type, which the loop's initializer list needs.
    for (KxUNameTable* names : {static_cast<KxUNameTable*>(nullptr), &table}) {
        SCOPED_TRACE(names ? "table" : "no table");
        KxOaPropertyVector list;
        // A property already in the list must be gone after GetProperties; otherwise the length
        // would be 10 instead of 9.
        KxUName* stale = KxUName::Create(nullptr, "Stale", nullptr);
        stale->AddRef();
        list.AddInt32(stale, 1);
        KxUName::Release(stale);
        links->GetProperties(&list, names, 0);
        const std::vector<std::string> keys = {
            "KxOaURLAttributeName",  "KxOaURLAttributeURL",  "KxOaURLAttributeCategory",
            "KxOaURLAttributeName1", "KxOaURLAttributeURL1", "KxOaURLAttributeCategory1",
            "KxOaURLAttributeName2", "KxOaURLAttributeURL2", "KxOaURLAttributeCategory2"};
        ASSERT_EQ(list.GetLength(), int32_t(keys.size()));
        for (int32_t i = 0; i < list.GetLength(); ++i) {
            EXPECT_EQ(list[i]->GetInternalName(), keys[size_t(i)]);
            // Each entry gives three properties in the order name, URL, category, so i % 3 == 2
            // picks the categories at 2, 5 and 8.
            EXPECT_EQ(list[i]->Value().GetType(), i % 3 == 2 ? 8 : 4) << i;
        }
        // Property k of entry n is at 3 * n + k: index 3 is the name of entry 1, 4 its URL, which
        // is listed although empty, and 7 the URL of entry 2.
        EXPECT_EQ(Text(list.GetWString(3)), u"B");
        EXPECT_EQ(Text(list.GetWString(4)), u"");
        EXPECT_EQ(Text(list.GetWString(7)), u"http://c");
        EXPECT_STREQ(list.GetName(5)->GetInternalName(), "KxOaURLCategoryTag");
        // The first entry uses the plain key as user text; later ones use the key with "Base" and
        // the entry's index.
        EXPECT_EQ(Text(list[0]->GetUserName()), u"KxOaURLAttributeName");
        EXPECT_EQ(Text(list[4]->GetUserName()), u"KxOaURLAttributeURLBase1");
        EXPECT_EQ(Text(list[8]->GetUserName()), u"KxOaURLAttributeCategoryBase2");
    }
    KxOaPropertyVector again;
    links->GetProperties(&again, &table, 0);
    KxOaPropertyVector first;
    links->GetProperties(&first, &table, 0);
    // Two listings with the same table must share the key, here the one for the URL of entry 1.
    EXPECT_EQ(again[4]->GetName(), first[4]->GetName());
    links->Entries().Clear();
    // Without entries the list is still emptied, so the nine properties from the earlier call must
    // not remain.
    links->GetProperties(&again, nullptr, 2);
    EXPECT_EQ(again.GetLength(), 0);
    KxOaBase::Release(links);
}

TEST_F(KxOaURLAttributeTest, AttachmentPointsListAsLengthsWithSelectorTwo) {
    KxOaExURLAttribute* links = Make();
    links->AddEntry(u"A", u"http://a", nullptr);
    KxOaURLEntry* second = links->AddEntry(u"B", u"http://b", nullptr);
    second->AddPoint({1.5, -2.0, 3.25});
    KxOaPropertyVector list;
    links->GetProperties(&list, nullptr, 0);
    // Selector 0 leaves the point out: two entries with three properties each.
    EXPECT_EQ(list.GetLength(), 6);
    links->GetProperties(&list, nullptr, 2);
    // Six properties plus X, Y and Z of one point. The list held 6 before, so it is replaced and
    // not appended to.
    ASSERT_EQ(list.GetLength(), 9);
    const char* keys[] = {"KxOaURLAttributeAttachmentPoint1[0].X", "KxOaURLAttributeAttachmentPoint1[0].Y",
                          "KxOaURLAttributeAttachmentPoint1[0].Z"};
    // The user text has a space before the bracket, the internal key has none. The 1 is the
    // entry's index, the bracketed number the point's index within that entry.
    const char16_t* users[] = {u"KxOaURLAttributeAttachmentPointBase1 [0].X",
                               u"KxOaURLAttributeAttachmentPointBase1 [0].Y",
                               u"KxOaURLAttributeAttachmentPointBase1 [0].Z"};
    const double values[] = {1.5, -2.0, 3.25};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(list[6 + i]->GetInternalName(), keys[i]);
        EXPECT_EQ(Text(list[6 + i]->GetUserName()), users[i]);
        EXPECT_EQ(list[6 + i]->Value().GetType(), 6);
        EXPECT_EQ(list.GetReal(6 + i), values[i]);
    }
    // The first entry's points take the base key without number, and its user text.
    links->Entries()[0]->AddPoint({0, 0, 0});
    links->Entries()[0]->AddPoint({7, 8, 9});
    links->GetProperties(&list, nullptr, 2);
    // Two entries with three properties each and three points with three coordinates each: 6 + 9 =
    // 15.
    ASSERT_EQ(list.GetLength(), 15);
    // Points follow directly after their own entry's three properties, so entry 0 fills 0 to 8:
    // its first point starts at 3 and its second ends at 8.
    EXPECT_STREQ(list[3]->GetInternalName(), "KxOaURLAttributeAttachmentPoint[0].X");
    EXPECT_STREQ(list[8]->GetInternalName(), "KxOaURLAttributeAttachmentPoint[1].Z");
    EXPECT_EQ(Text(list[8]->GetUserName()), u"KxOaURLAttributeAttachmentPoint [1].Z");
    EXPECT_EQ(list.GetReal(8), 9.0);
    KxOaBase::Release(links);
}

TEST_F(KxOaURLAttributeTest, EntriesRoundTripFromVersionSeven) {
    KxOaExURLAttribute* links = Make();
    links->SetUserName(u"Links");
    // AddEntry returns an entry the attribute still owns, so it can be filled in place and must
    // not be deleted. The three entries get one, no and two points.
    links->AddEntry(u"A", u"http://a", nullptr)->AddPoint({1, 2, 3});
    links->AddEntry(u"B", u"", nullptr);
    KxOaURLEntry* own =
        links->AddEntry(u"C", u"http://c", KxUName::Create(u"Mine", "KxTestCategory", nullptr));
    own->AddPoint({4, 5, 6});
    own->AddPoint({-7, 8.5, 9});
    for (int32_t version : {21, 22, 449}) {
        SCOPED_TRACE(version);
        // Starts at -1 so that a read that never sets the error cannot pass for success.
        int32_t error = -1;
        KxOaExURLAttribute* back = RoundTrip(links, version, &error);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(Text(back->UserName().GetData()), u"Links");
        ASSERT_EQ(back->Entries().GetLength(), 3);
        EXPECT_EQ(Text(back->Entries()[2]->GetName()), u"C");
        EXPECT_EQ(Text(back->Entries()[2]->GetURL()), u"http://c");
        EXPECT_STREQ(CategoryOf(back->Entries()[1]), "KxOaURLCategoryTag");
        EXPECT_STREQ(CategoryOf(back->Entries()[2]), "KxTestCategory");
        EXPECT_EQ(Text(back->Entries()[2]->GetCategory()->GetUserName()), u"Mine");
        // An entry without points comes back with a null list, not an empty one.
        EXPECT_EQ(back->Entries()[1]->GetPoints(), nullptr);
        ASSERT_NE(back->Entries()[2]->GetPoints(), nullptr);
        ASSERT_EQ(back->Entries()[2]->GetPoints()->size(), 2u);
        EXPECT_EQ((*back->Entries()[2]->GetPoints())[1].y, 8.5);
        KxOaBase::Release(back);
    }
    int32_t error = -1;
    // Version 6 keeps the entries but has no place for points, so they are lost without a read
    // error.
    KxOaExURLAttribute* back = RoundTrip(links, 6, &error);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(back->Entries().GetLength(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(back->Entries()[i]->GetPoints(), nullptr);
    KxOaBase::Release(back);
    KxOaBase::Release(links);
}

TEST_F(KxOaURLAttributeTest, StreamsBeforeVersionFiveHoldOneEntry) {
    // Here read is the number of entries expected back, at most one, and category is compared only
    // when that is not zero.
    const struct {
        const char* name;
        std::vector<std::pair<std::u16string, std::u16string>> entries;
        int32_t read;
        const char* category;
    } cases[] = {
        {"none", {}, 0, nullptr},
        {"name and URL", {{u"A", u"http://a"}}, 1, "KxOaURLCategoryHyperlink"},
        {"name only", {{u"A", u""}}, 1, "KxOaURLCategoryTag"},
        {"URL only", {{u"", u"http://a"}}, 1, "KxOaURLCategoryHyperlink"},
        {"only the first of three",
         {{u"A", u""}, {u"B", u"http://b"}, {u"C", u"http://c"}},
         1,
         "KxOaURLCategoryTag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaExURLAttribute* links = Make();
        // The class name is written even when there is no entry, so it is checked in each case.
        links->SetClassUserName(KxUName::Create(u"Web link", "KxTestLinkKind", nullptr));
        for (const auto& e : c.entries) links->AddEntry(e.first.c_str(), e.second.c_str(), nullptr);
        int32_t error = -1;
        KxOaExURLAttribute* back = RoundTrip(links, 4, &error);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(back->Entries().GetLength(), c.read);
        ASSERT_NE(back->GetClassName(), nullptr);
        EXPECT_EQ(Text(back->GetClassName()->GetUserName()), u"Web link");
        if (c.read) {
            EXPECT_EQ(Text(back->Entries()[0]->GetName()), c.entries[0].first);
            EXPECT_EQ(Text(back->Entries()[0]->GetURL()), c.entries[0].second);
            EXPECT_STREQ(CategoryOf(back->Entries()[0]), c.category);
        }
        KxOaBase::Release(back);
        KxOaBase::Release(links);
    }
    // Without entries the old form carries two empty strings around the class name.
    KxOaExURLAttribute* none = Make();
    KxOaExURLAttribute* empty = Make();
    empty->AddEntry(u"", u"", nullptr);
    KxUStreamBuffer a, b;
    WriteBody(a, none, 4);
    WriteBody(b, empty, 4);
    // The strings are built with an explicit length, so zero bytes in the data are compared too.
    // Equal bytes mean that version 4 cannot tell an entry with two empty texts from no entry.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.GetData()), a.GetLength()),
              std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength()));
    KxOaBase::Release(empty);
    KxOaBase::Release(none);
}

TEST_F(KxOaURLAttributeTest, AMissingCategoryReadsAsTheDefault) {
    for (int32_t version : {5, 449}) {
        SCOPED_TRACE(version);
        KxOaExURLAttribute* links = Make();
        // AddEntry has already chosen a category by the URL, so it is taken away again to get a
        // stream without one. The reader must then make the same choice.
        links->AddEntry(u"A", u"http://a", nullptr)->SetCategory(nullptr);
        links->AddEntry(u"B", u"", nullptr)->SetCategory(nullptr);
        int32_t error = -1;
        KxOaExURLAttribute* back = RoundTrip(links, version, &error);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(back->Entries().GetLength(), 2);
        EXPECT_STREQ(CategoryOf(back->Entries()[0]), "KxOaURLCategoryHyperlink");
        EXPECT_STREQ(CategoryOf(back->Entries()[1]), "KxOaURLCategoryTag");
        KxOaBase::Release(back);
        KxOaBase::Release(links);
    }
}

TEST_F(KxOaURLAttributeTest, BadCountsAndCategoriesStopTheRead) {
    KxOaExURLAttribute* part = Make();
    // Writes what precedes the entries in an attribute's content. It uses part by reference, so
    // part is released only at the end of the test.
    const auto head = [&](KxUWriteStream& w, int32_t count) {
        KxOaWriteAttributeUserNameBefore22(part, &w);
        w.WriteInt32Value(count);
    };
    // Writes one entry whose point count may be a lie: at most two points follow, whatever the
    // count says, and none for a negative one.
    const auto entry = [](KxUWriteStream& w, int32_t points) {
        w.WriteWideString(u"A");
        w.WriteWideString(u"http://a");
        KxUStreamWriteName(&w, nullptr);
        w.WriteInt32Value(points);
        const double xyz[3] = {1, 2, 3};
        for (int32_t i = 0; i < points && i < 2; ++i) w.WriteRealArray(xyz, 3);
    };
    int32_t error = 0;
    // A negative entry count is an error of its own, found before an entry is made.
    KxOaExURLAttribute* read = ReadWritten([&](KxUWriteStream& w) { head(w, -1); }, &error);
    EXPECT_EQ(error, 16);
    EXPECT_EQ(read->Entries().GetLength(), 0);
    KxOaBase::Release(read);

    // A huge count ends at the end of the data with the entries read.
    read = ReadWritten(
        [&](KxUWriteStream& w) {
            head(w, 0x7fffffff);
            entry(w, 1);
            entry(w, 0);
        },
        &error);
    EXPECT_NE(error, 0);
    // At least two, since the read may have started a further entry when the data ran out.
    ASSERT_GE(read->Entries().GetLength(), 2);
    EXPECT_EQ(read->Entries()[0]->GetPoints()->size(), 1u);
    EXPECT_EQ(read->Entries()[1]->GetPoints(), nullptr);
    KxOaBase::Release(read);

    read = ReadWritten(
        [&](KxUWriteStream& w) {
            head(w, 1);
            entry(w, -3);
        },
        &error);
    // A negative point count gives the same error as a negative entry count, but the entry already
    // begun stays, with its name and URL read.
    EXPECT_EQ(error, 16);
    ASSERT_EQ(read->Entries().GetLength(), 1);
    EXPECT_EQ(read->Entries()[0]->GetPoints(), nullptr);
    KxOaBase::Release(read);

    read = ReadWritten(
        [&](KxUWriteStream& w) {
            head(w, 1);
            entry(w, 1000000);
        },
        &error);
    EXPECT_NE(error, 0);
    ASSERT_EQ(read->Entries().GetLength(), 1);
    // Only points that were really read are kept, so the list does not grow to the announced
    // million.
    EXPECT_EQ(read->Entries()[0]->GetPoints()->size(), 2u);
    KxOaBase::Release(read);

    // A point count with no point after it leaves the entry without a point list.
    read = ReadWritten(
        [&](KxUWriteStream& w) {
            head(w, 1);
            // Written out by hand, because the entry helper would add two points for this count.
            w.WriteWideString(u"A");
            w.WriteWideString(u"http://a");
            KxUStreamWriteName(&w, nullptr);
            w.WriteInt32Value(0x7fffffff);
        },
        &error);
    EXPECT_NE(error, 0);
    ASSERT_EQ(read->Entries().GetLength(), 1);
    EXPECT_EQ(read->Entries()[0]->GetPoints(), nullptr);
    KxOaBase::Release(read);

    // Another object where the category belongs: error 24, and the default category.
    auto* label = static_cast<KxOaExNameAttribute*>(KxOaExNameAttribute::Create());
    label->AddRef();
    read = ReadWritten(
        [&](KxUWriteStream& w) {
            head(w, 1);
            w.WriteWideString(u"A");
            w.WriteWideString(u"http://a");
            KxOaWriteObject(&w, label);
            // The point count still follows the wrong object, so the category is the only thing
            // amiss in this content.
            w.WriteInt32Value(0);
        },
        &error);
    EXPECT_EQ(error, 24);
    ASSERT_EQ(read->Entries().GetLength(), 1);
    EXPECT_STREQ(CategoryOf(read->Entries()[0]), "KxOaURLCategoryHyperlink");
    KxOaBase::Release(read);
    KxOaBase::Release(label);
    KxOaBase::Release(part);
}

TEST_F(KxOaURLAttributeTest, CopiesHoldTheConcreteClassWithTheEntries) {
    KxOaExURLAttribute* links = Make();
    KxOaCopyContext context;
    // An object that already is of the concrete class is handed back as it is, and the context
    // records no copy for it.
    EXPECT_EQ(links->Clone(&context), links);
    EXPECT_EQ(context.FindCopy(links), nullptr);
    KxOaBase::Release(links);

    auto* derived = static_cast<TestLinks*>(TestLinks::Create());
    derived->AddRef();
    derived->SetUserName(u"Links");
    derived->AddEntry(u"A", u"http://a", nullptr)->AddPoint({1, 2, 3});
    derived->AddEntry(u"B", u"", nullptr);
    KxOaSceneBase* copy = derived->Clone(&context);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, derived);
    // Checked with ASSERT, since the static_cast below is valid only for this type.
    ASSERT_EQ(copy->GetType(), KxOaExURLAttribute::GetClassType());
    auto* concrete = static_cast<KxOaExURLAttribute*>(copy);
    EXPECT_EQ(Text(concrete->UserName().GetData()), u"Links");
    ASSERT_EQ(concrete->Entries().GetLength(), 2);
    EXPECT_EQ(Text(concrete->Entries()[1]->GetName()), u"B");
    EXPECT_EQ(concrete->Entries()[0]->GetPoints()->size(), 1u);
    // The entries moved to the copy instead of being duplicated, so cloning empties the source.
    EXPECT_EQ(derived->Entries().GetLength(), 0);
    // The context remembers the copy. A second clone made afresh would find no entries left to
    // take.
    EXPECT_EQ(derived->Clone(&context), copy);
    KxOaBase::Release(derived);
}

TEST_F(KxOaURLAttributeTest, WeakReferencesLoseTheFreedAttribute) {
    KxOaExURLAttribute* links = Make();
    KxUWeakRef weak(links);
    EXPECT_EQ(weak.GetTarget(), static_cast<KxUWeakReferenceTarget*>(links));
    // The reference from Make is the only counted one, so this frees the attribute although the
    // weak reference still exists.
    KxOaBase::Release(links);
    EXPECT_EQ(weak.GetTarget(), nullptr);
}

// Uses TEST and its own runtime scope, because the fixture's SetUp would already have initialised
// the URL attribute classes.
TEST(KxOaURLAttributeComponent, ThePartitionStartsAndEndsTheLinkAttributes) {
    KxTestRuntimeScope runtime;
    ASSERT_EQ(KxOaURLAttribute::IsInitialised(), 0);
    ASSERT_EQ(KxOaAtelierAttribute::IsInitialised(), 0);
    KxOaPartition::Initialise();
    EXPECT_EQ(KxOaURLAttribute::IsInitialised(), 1);
    EXPECT_EQ(KxOaAtelierAttribute::IsInitialised(), 1);
    EXPECT_TRUE(KxOaIsRegisteredType(KxOaExURLAttribute::GetClassType()));
    // The base class is registered as abstract; the concrete one above is what gets created.
    EXPECT_TRUE(KxOaIsAbstractType(KxOaURLAttribute::GetClassType()));
    EXPECT_TRUE(KxOaIsRegisteredType(KxOaAtelierTextureSpaceAttribute::GetClassType()));
    KxOaPartition::Terminate();
    EXPECT_EQ(KxOaURLAttribute::IsInitialised(), 0);
    EXPECT_EQ(KxOaAtelierAttribute::IsInitialised(), 0);
}

}  // namespace

}  // namespace url_attribute_test
