// The hyperlink lists as the override element stores them: copies and the stream form read from
// damaged data.
#include "tools/hyperlinks_override_element.h"

#include <gtest/gtest.h>

#include "runtime/name.h"
#include "scene/name_stream.h"
#include "scene/scene_stream_testing.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"

namespace hyperlinks_override_element_test {

namespace {

// Checks that hyperlink lists survive cloning and a trip through the stream, and that bad counts
// end in an error with a usable list. The fixture starts the override component before making the
// stream contexts and tears down in reverse, as the protocol exists only while the component is
// up. Tests fill a buffer through the protocol or by hand with Entry, then read it back with Read.
// Lists obtained this way belong to the test, which releases them through the protocol.
class HyperlinkListStream : public KxOaSceneStreamTest {
protected:
    void SetUp() override {
        KxOpHyperlinksOverrideElement::Init();
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        KxOpHyperlinksOverrideElement::Term();
    }
    KxOpHyperlinksOverrideElementProtocol* Protocol() { return KxOpHyperlinksOverrideElementProtocol::Get(); }
    // The list read back by the protocol, with the stream's error.
    KxOpHyperlinkList* Read(KxUStreamBuffer& sink, int32_t* error) {
        KxUReadStream reader(&sink);
        BeginRead(reader);
        auto* list = static_cast<KxOpHyperlinkList*>(Protocol()->ReadValue(&reader));
        *error = reader.error;
        // The error has been copied out by now, so ending the reader cannot alter what the test
        // sees.
        reader.End(true);
        m_read->Clear();
        return list;
    }
    // Writes the fields in the order the reader takes them, which the case of 250 entries confirms
    // by reading back without error.
    static void Entry(KxUWriteStream& w, const char16_t* name) {
        w.WriteWideString(name);
        w.WriteWideString(u"https://example.com");
        KxUStreamWriteName(&w, nullptr);
        w.WriteInt32Value(0);
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the runtime spans both
    // Init and Term.
    KxTestRuntimeScope m_runtime;
};

TEST_F(HyperlinkListStream, AListTravelsWholeAndACloneSharesOnlyTheCategory) {
    KxOaURLEntryVector entries;
    for (const char16_t* name : {u"One", u"Two"}) {
        auto* entry = new KxOaURLEntry;
        entry->SetName(name);
        entry->SetURL(u"https://example.com/x");
        entry->SetDefaultCategory(nullptr);
        entry->AddPoint({1, 2, 3});
        entries.PushBack(entry);
    }
    KxOpHyperlinkList* list = KxOpHyperlinkList::Make(entries);
    auto* clone = static_cast<KxOpHyperlinkList*>(Protocol()->Clone(list));
    ASSERT_EQ(clone->entries.GetLength(), 2);
    EXPECT_EQ(clone->extra, 0u);
    EXPECT_NE(clone->entries.GetAt(0), list->entries.GetAt(0));
    // Compares addresses, not texts: the clone must have its own buffer.
    EXPECT_NE(clone->entries.GetAt(0)->GetName(), list->entries.GetAt(0)->GetName());
    // Compared with the original entries, so the category pointer must have survived two copies,
    // Make and then Clone.
    EXPECT_EQ(clone->entries.GetAt(0)->GetCategory(), entries.GetAt(0)->GetCategory());
    EXPECT_NE(clone->entries.GetAt(0)->GetPoints(), list->entries.GetAt(0)->GetPoints());
    EXPECT_EQ(Protocol()->Clone(nullptr), nullptr);

    KxUStreamBuffer sink;
    WriteWith(sink, 449, [&](KxUWriteStream& w) { Protocol()->WriteValue(&w, clone); });
    // Starts at -1 so that the 0 expected below can only come from the reader.
    int32_t error = -1;
    KxOpHyperlinkList* back = Read(sink, &error);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(back->entries.GetLength(), 2);
    EXPECT_EQ(std::u16string(back->entries.GetAt(1)->GetName()), u"Two");
    ASSERT_NE(back->entries.GetAt(1)->GetPoints(), nullptr);
    EXPECT_EQ(back->entries.GetAt(1)->GetPoints()->size(), 1u);
    for (KxOpHyperlinkList* value : {list, clone, back}) Protocol()->Release(value);
}

TEST_F(HyperlinkListStream, AHugeCountReadsTheEntriesThereAndReservesLittle) {
    KxUStreamBuffer sink;
    WriteWith(sink, 449, [&](KxUWriteStream& w) {
        // The count claims 2147483647 entries but only three follow. The reader must keep those
        // three, report an error at the missing fourth, and not reserve room by the claimed count.
        w.WriteInt32Value(0x7fffffff);
        for (const char16_t* name : {u"A", u"B", u"C"}) Entry(w, name);
    });
    int32_t error = 0;
    KxOpHyperlinkList* list = Read(sink, &error);
    EXPECT_NE(error, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->entries.GetLength(), 3);
    EXPECT_LE(list->entries.GetCapacity(), 100);
    Protocol()->Release(list);

    // 250 stored entries all read: the reserved room is no limit.
    KxUStreamBuffer many;
    WriteWith(many, 449, [&](KxUWriteStream& w) {
        // 250 is more than the capacity of 100 allowed above, so the list has to grow while
        // reading.
        w.WriteInt32Value(250);
        for (int32_t i = 0; i < 250; ++i) Entry(w, u"E");
    });
    list = Read(many, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(list->entries.GetLength(), 250);
    Protocol()->Release(list);

    KxUStreamBuffer negative;
    // A negative count is an error of its own, yet still gives an empty list rather than null.
    WriteWith(negative, 449, [&](KxUWriteStream& w) { w.WriteInt32Value(-1); });
    list = Read(negative, &error);
    EXPECT_EQ(error, 16);
    EXPECT_EQ(list->entries.GetLength(), 0);
    Protocol()->Release(list);
}

}  // namespace

}  // namespace hyperlinks_override_element_test
