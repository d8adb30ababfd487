/*
 * Checks the registration of the id counter element, its stream form on both sides of version 86,
 * and its copy and merge. The round trip helper writes an element to a memory buffer and reads it
 * back into another at the same version, reporting the bytes used. The fixture registers the class
 * before each test and takes it back after.
 */
#include "kernel/next_comment_id_element.h"

#include <gtest/gtest.h>

#include <memory>

#include "kernel/element_context.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace next_comment_id_element_test {

namespace {

class KxOpNextCommentIdElementTest : public ::testing::Test {
protected:
    KxOpNextCommentIdElementTest() { KxOpNextCommentIdElement::Init(); }
    ~KxOpNextCommentIdElementTest() override { KxOpNextCommentIdElement::Term(); }

    // Writes the element at the stream version and reads it into a new one.
    std::unique_ptr<KxOpNextCommentIdElement> RoundTrip(KxOpNextCommentIdElement& element, int32_t version,
                                                        size_t* bytes) {
        // The buffer outlives both streams, which are built on its address.
        KxUStreamBuffer buffer;
        {
            KxUWriteStream writer(&buffer);
            EXPECT_TRUE(writer.Begin(false, false));
            // Set after Begin on both sides, so that Write and Read see the version under test.
            // The two must match, or Read would expect a different number of counters from those
            // stored.
            writer.schemaVersion = version;
            KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                            nullptr);
            element.Write(context, 0);
            EXPECT_TRUE(writer.End());
        }
        *bytes = buffer.GetLength();
        auto read = std::make_unique<KxOpNextCommentIdElement>();
        // Neither the default 1 nor a value the tests write, so a counter that Read failed to set
        // would show up as 999.
        read->nextCommentId = read->nextCommentId2 = 999;
        KxUReadStream reader(&buffer);
        EXPECT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = version;
        {
            KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                           nullptr);
            read->Read(context, 0);
        }
        EXPECT_EQ(reader.error, 0);
        reader.End(false);
        return read;
    }
};

}  // namespace

TEST_F(KxOpNextCommentIdElementTest, TheClassIsRegisteredWithItsFlagsAndANewElementCountsFromOne) {
    KxOpElementClass* record = KxOpNextCommentIdElement::GetClass();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(KxOpElementClass::FindIndex("KxOpNextCommentIdElement"), record->index);
    EXPECT_EQ(record->flags, 0x111);
    EXPECT_EQ(record->notifyBit, 0u);
    EXPECT_EQ(record->notifyKind, 3);
    // Goes through the registered create function, so this checks the function as well as the
    // class record.
    std::unique_ptr<KxOpElement> made(KxOpElementClass::CreateElement(record->index));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetElementClass(), record);
    auto* element = static_cast<KxOpNextCommentIdElement*>(made.get());
    EXPECT_EQ(element->nextCommentId, 1u);
    EXPECT_EQ(element->nextCommentId2, 1u);
}

TEST_F(KxOpNextCommentIdElementTest, TheSecondCounterIsStoredFromVersion86) {
    KxOpNextCommentIdElement element;
    // Wider than 32 bits, so a counter cut short on the way would be noticed.
    element.nextCommentId = 0x1234567890ull;
    element.nextCommentId2 = 42;
    size_t newBytes = 0;
    size_t oldBytes = 0;
    auto current = RoundTrip(element, 86, &newBytes);
    EXPECT_EQ(current->nextCommentId, 0x1234567890ull);
    EXPECT_EQ(current->nextCommentId2, 42u);
    // At 85 the 42 is not written; the second counter comes back with the first one's value.
    auto old = RoundTrip(element, 85, &oldBytes);
    EXPECT_EQ(old->nextCommentId, 0x1234567890ull);
    EXPECT_EQ(old->nextCommentId2, 0x1234567890ull) << "before 86 the second counter reads as the first";
    // The sizes differ by exactly one 64-bit counter.
    EXPECT_EQ(newBytes, oldBytes + 8);
}

TEST_F(KxOpNextCommentIdElementTest, CopyTakesBothCountersAndMergeKeepsTheLargerOfEach) {
    KxOpNextCommentIdElement a;
    KxOpNextCommentIdElement b;
    // The larger values lie in different elements (10 against 4, 3 against 7), so taking both
    // counters from either one would fail.
    a.nextCommentId = 10;
    a.nextCommentId2 = 3;
    b.nextCommentId = 4;
    b.nextCommentId2 = 7;
    a.FinishMerge(&b, nullptr, 0);
    EXPECT_EQ(a.nextCommentId, 10u);
    EXPECT_EQ(a.nextCommentId2, 7u);
    KxOpNextCommentIdElement c;
    // Copying from b after the merge also shows that merging left its source unchanged.
    c.CopyFrom(b);
    EXPECT_EQ(c.nextCommentId, 4u);
    EXPECT_EQ(c.nextCommentId2, 7u);
}

}  // namespace next_comment_id_element_test
