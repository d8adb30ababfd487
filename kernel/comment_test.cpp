#include "kernel/comment.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"

namespace comment_test {

namespace {

class KxOpCommentTest : public ::testing::Test {
protected:
    // The list written at the version, read back into a list holding one comment already.
    static void RoundTrip(const KxOpCommentList& list, int32_t version, KxOpCommentList* out,
                          int32_t* error) {
        KxUStreamBuffer buffer;
        {
            KxUWriteStream writer(&buffer);
            ASSERT_TRUE(writer.Begin(false, false));
            writer.schemaVersion = version;
            list.Write(writer);
            ASSERT_TRUE(writer.End());
        }
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = version;
        out->Append(new KxOpComment(u"stale", 0, u"x", 0));
        out->Read(reader);
        *error = reader.error;
    }

    KxTestRuntimeScope m_runtime;
};

}  // namespace

TEST_F(KxOpCommentTest, TheListKeepsWhatEachVersionStores) {
    KxOpCommentList list;
    auto* comment = new KxOpComment(u"check the valve", KxOpComment::eCOMMENT_RESOLVED, u"mia", 42);
    comment->created = 0x123456789LL;
    list.Append(comment);
    list.Append(new KxOpComment(nullptr, KxOpComment::eCOMMENT_ACTIVE, u"", 7));
    struct Case {
        int32_t version;
        int64_t created;
        int64_t id;
        int32_t status;
    };
    const Case cases[] = {
        {449, 0x123456789LL, 42, 3}, {52, 0x123456789LL, 42, 3}, {51, 0x123456789LL, 42, 0},
        {46, 0x123456789LL, 0, 0},   {5, 0x123456789LL, 0, 0},   {4, 0x23456789LL, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KxOpCommentList read;
        int32_t error = -1;
        RoundTrip(list, c.version, &read, &error);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(read.GetCount(), 2);
        const KxOpComment* first = read.GetAt(0);
        EXPECT_EQ(std::u16string(first->body), u"check the valve");
        EXPECT_EQ(std::u16string(first->user), u"mia");
        EXPECT_EQ(first->created, c.created);
        EXPECT_EQ(first->id, c.id);
        EXPECT_EQ(first->status, c.status);
        EXPECT_EQ(read.GetAt(1)->body, nullptr);
    }

    KxOpCommentList copies;
    copies.AppendCopies(list);
    ASSERT_EQ(copies.GetCount(), 2);
    EXPECT_NE(copies.GetAt(0), list.GetAt(0));
    EXPECT_TRUE(copies.GetAt(0)->Equals(*list.GetAt(0)));
    copies.GetAt(0)->status = 0;
    EXPECT_FALSE(copies.GetAt(0)->Equals(*list.GetAt(0)));
}

TEST_F(KxOpCommentTest, DamagedListsStopAtTheStreamErrorWithWhatWasRead) {
    for (const int32_t count : {-1, 3, 1 << 30}) {
        SCOPED_TRACE(count);
        KxUStreamBuffer buffer;
        {
            KxUWriteStream writer(&buffer);
            ASSERT_TRUE(writer.Begin(false, false));
            writer.schemaVersion = 449;
            writer.WriteInt32Value(count);
            KxOpComment(u"one", 0, u"u", 1).Write(writer, 449);
            ASSERT_TRUE(writer.End());
        }
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = 449;
        KxOpCommentList list;
        list.Read(reader);
        EXPECT_NE(reader.error, 0);
        if (count < 0) {
            EXPECT_EQ(reader.error, 16);
        }
        EXPECT_EQ(list.GetCount(), count < 0 ? 0 : 1);
    }
}

}  // namespace comment_test
