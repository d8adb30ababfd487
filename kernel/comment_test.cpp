/*
 * Checks both stored forms of a comment list, and merging and copying. The binary tests write to a
 * memory buffer at a chosen schema version and read it back, also with false counts. The
 * structured tests wrap the list in an "exchange" document held as text, for which their fixture
 * also starts the comment component and the DOM.
 */
#include "kernel/comment.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/xml_stream.h"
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
            // The inner scope ends the writer before a reader opens the same buffer.
            KxUWriteStream writer(&buffer);
            ASSERT_TRUE(writer.Begin(false, false));
            // The list takes its version from the stream, so writer and reader must be set to the
            // same number; otherwise Read would expect other fields than were written.
            writer.schemaVersion = version;
            list.Write(writer);
            ASSERT_TRUE(writer.End());
        }
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = version;
        // This comment must be gone afterwards: if Read did not clear the list, the caller would
        // count three comments instead of two.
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
    // The time needs more than 32 bits, so that the cut made below version 5 becomes visible.
    comment->created = 0x123456789LL;
    list.Append(comment);
    // The second comment carries a null body, which must come back as null and not as an empty
    // string.
    list.Append(new KxOpComment(nullptr, KxOpComment::eCOMMENT_ACTIVE, u"", 7));
    struct Case {
        int32_t version;
        int64_t created;
        int64_t id;
        int32_t status;
    };
    // The versions sit on both sides of each threshold. At 51 the id 42 is kept but the status
    // falls back to 0, at 46 the id is lost too, and at 4 the time shrinks to 0x23456789.
    const Case cases[] = {
        {449, 0x123456789LL, 42, 3}, {52, 0x123456789LL, 42, 3}, {51, 0x123456789LL, 42, 0},
        {46, 0x123456789LL, 0, 0},   {5, 0x123456789LL, 0, 0},   {4, 0x23456789LL, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KxOpCommentList read;
        // Starts at -1 because a failed ASSERT inside RoundTrip only leaves that function; the
        // untouched value then fails the check below.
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
    // Changing the copy must not reach the source, so the two stop being equal.
    copies.GetAt(0)->status = 0;
    EXPECT_FALSE(copies.GetAt(0)->Equals(*list.GetAt(0)));
}

TEST_F(KxOpCommentTest, DamagedListsStopAtTheStreamErrorWithWhatWasRead) {
    // The data holds one comment whatever the count claims. With 3 the stream runs out at the
    // second comment; the two huge counts also exercise the cap on the reserved room.
    for (const int32_t count : {-1, 3, 1 << 30, INT32_MAX}) {
        SCOPED_TRACE(count);
        KxUStreamBuffer buffer;
        {
            KxUWriteStream writer(&buffer);
            ASSERT_TRUE(writer.Begin(false, false));
            writer.schemaVersion = 449;
            // The count is written by hand, since the list's own Write would store the true one.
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
        // A negative count yields nothing. The others keep the one complete comment, and the
        // unfinished second one is dropped.
        EXPECT_EQ(list.GetCount(), count < 0 ? 0 : 1);
    }
}

}  // namespace comment_test

namespace comment_test {

namespace {

// Structured streams in memory: writing a routine inside "exchange" at a version, and reading.
class KxOpCommentXmlTest : public ::testing::Test {
protected:
    // m_runtime is built before this body and destroyed after the destructor's, so the runtime
    // scope surrounds both components.
    KxOpCommentXmlTest() {
        KxOpComment::Init();
        KxUXMLStream::InitDOM();
    }
    ~KxOpCommentXmlTest() override {
        KxUXMLStream::TermDOM();
        KxOpComment::Term();
    }

    static std::string Written(KxOpCommentList& list, int32_t version) {
        KxUString8 text;
        KxUXMLTarget target;
        target.text = &text;
        std::unique_ptr<KxUXMLStream> w(KxUXMLStream::CreateWriter(target, version, 0, 0));
        EXPECT_TRUE(w->BeginDocument(u"exchange", 1));
        EXPECT_TRUE(list.Serialise(w.get()));
        EXPECT_TRUE(w->EndDocument(u"exchange"));
        // Building a std::string from a null pointer is undefined, so missing data becomes an
        // empty text.
        return text.GetData() ? text.GetData() : "";
    }
    // Appends what the text holds to list; false when the stream refused it.
    static bool Read(const std::string& text, KxOpCommentList* list) {
        KxUXMLSource source;
        // The source only points at the bytes of text, which therefore has to live until the
        // reader is done.
        source.data = text.data();
        source.size = text.size();
        std::unique_ptr<KxUXMLStream> r(KxUXMLStream::OpenReader(source, 1));
        if (!r || !r->BeginDocument(u"exchange", 1)) return false;
        return list->Serialise(r.get());
    }

    KxTestRuntimeScope m_runtime;
};

// A marker stands for a null body, so that null and empty can be told apart and no string is built
// from a null pointer.
std::u16string Body(const KxOpComment* comment) {
    return comment->body ? std::u16string(comment->body) : u"<null>";
}

}  // namespace

TEST_F(KxOpCommentXmlTest, TheStructuredFormKeepsEveryFieldAndCarriageReturnsStay) {
    KxOpCommentList list;
    auto* first = new KxOpComment(u"a\nb", KxOpComment::eCOMMENT_APPROVED, u"mia", 77);
    first->created = 1700000000;
    list.Append(first);
    auto* second = new KxOpComment(u"plain", KxOpComment::eCOMMENT_RESOLVED, u"jo", 78);
    second->created = 86400;
    list.Append(second);
    // 76 and 75 lie on either side of the "createddate" threshold, so both places for the time are
    // written and read back.
    for (const int32_t version : {441, 76, 75}) {
        SCOPED_TRACE(version);
        const std::string text = Written(list, version);
        EXPECT_EQ(text.find("createddate") != std::string::npos, version > 75) << text;
        EXPECT_NE(text.find("status=\"approved\""), std::string::npos) << text;
        KxOpCommentList once;
        ASSERT_TRUE(Read(text, &once));
        ASSERT_EQ(once.GetCount(), 2);
        // The bare line feed gains its carriage return on reading, so this body no longer equals
        // the one in list.
        EXPECT_EQ(Body(once.GetAt(0)), u"a\r\nb");
        EXPECT_EQ(std::u16string(once.GetAt(0)->user), u"mia");
        EXPECT_EQ(once.GetAt(0)->id, 77);
        EXPECT_EQ(once.GetAt(0)->status, KxOpComment::eCOMMENT_APPROVED);
        EXPECT_EQ(once.GetAt(0)->created, 1700000000);
        EXPECT_EQ(once.GetAt(1)->status, KxOpComment::eCOMMENT_RESOLVED);
        EXPECT_EQ(once.GetAt(1)->created, 86400);
        // A second save and load keeps the pair a pair.
        KxOpCommentList twice;
        ASSERT_TRUE(Read(Written(once, version), &twice));
        ASSERT_EQ(twice.GetCount(), 2);
        EXPECT_EQ(Body(twice.GetAt(0)), u"a\r\nb");
        // A body without line feeds is not altered, so the second comment must match in full after
        // another round.
        EXPECT_TRUE(twice.GetAt(1)->Equals(*once.GetAt(1)));
    }
    // An empty list writes nothing; reading appends to what the list holds.
    KxOpCommentList empty;
    EXPECT_EQ(Written(empty, 441).find("comments"), std::string::npos);
    KxOpCommentList more;
    more.Append(new KxOpComment(u"kept", 0, u"x", 1));
    // The comment already held stays in front and the two read ones follow, which makes three.
    ASSERT_TRUE(Read(Written(list, 441), &more));
    EXPECT_EQ(more.GetCount(), 3);
    EXPECT_EQ(Body(more.GetAt(0)), u"kept");
}

TEST_F(KxOpCommentXmlTest, OddStoredCommentsReadWithTheirDefaults) {
    // The status, id and body describe only the first comment read; count covers the whole list.
    struct Case {
        const char* name;
        const char* xml;
        int32_t count;
        int32_t status;
        int64_t id;
        const char16_t* body;
    };
    // "closed" matches no stored name and so reads as new. In the case with two children the first
    // is a "note", so the expected status 1 comes from its "active" and not from the "resolved"
    // after it.
    const Case cases[] = {
        {"unknown status",
         "<comments><comment id=\"5\" status=\"closed\"><body>x</body></comment></comments>", 1, 0, 5, u"x"},
        {"no status, no id", "<comments><comment><user>u</user></comment></comments>", 1, 0, 0, u"<null>"},
        {"any child name", "<comments><note status=\"active\"/><comment status=\"resolved\"/></comments>", 2,
         1, 0, u"<null>"},
        {"no comments at all", "<other/>", 0, 0, 0, nullptr},
        {"an id that is no number", "<comments><comment id=\"many\"/></comments>", 1, 0, 0, u"<null>"},
        // A pair kept as character references stays one pair.
        {"a stored pair", "<comments><comment><body>a&#13;&#10;b&#10;c</body></comment></comments>", 1, 0, 0,
         u"a\r\nb\r\nc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("<exchange version=\"441\">") + c.xml + "</exchange>";
        KxOpCommentList list;
        // The result is left aside here; the cases are judged by what the list holds afterwards.
        Read(text, &list);
        ASSERT_EQ(list.GetCount(), c.count);
        // With no comments there is no first one to look at.
        if (c.count == 0) continue;
        EXPECT_EQ(list.GetAt(0)->status, c.status);
        EXPECT_EQ(list.GetAt(0)->id, c.id);
        EXPECT_EQ(Body(list.GetAt(0)), c.body);
    }
}

TEST_F(KxOpCommentXmlTest, MergingMovesInOnlyWhatTheListDidNotHold) {
    KxOpCommentList list;
    for (int32_t i = 0; i < 3; ++i) {
        // One of the three has a null body, so null also passes through the hash and the
        // comparison.
        auto* comment = new KxOpComment(i == 1 ? nullptr : u"same text", i, u"ann", i);
        comment->created = 100;
        list.Append(comment);
    }
    KxOpCommentList copy;
    copy.AppendCopies(list);
    // All three copies equal a held comment, so they are deleted and the list stays at three.
    list.Merge(copy);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(copy.GetCount(), 0);

    // The same new comment twice: both move in, as moved comments are not compared.
    KxOpCommentList other;
    for (int32_t i = 0; i < 2; ++i) {
        auto* comment = new KxOpComment(u"fresh", 0, u"bo", 9);
        // The constructor takes the current time, so a fixed one is set to make the two comments
        // surely equal.
        comment->created = 5;
        other.Append(comment);
    }
    // This copy equals a comment the list already holds and is dropped, while both fresh ones move
    // in: 3 + 2 = 5.
    auto* held = new KxOpComment(*list.GetAt(2));
    other.Append(held);
    list.Merge(other);
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(other.GetCount(), 0);
    EXPECT_EQ(Body(list.GetAt(3)), u"fresh");
    EXPECT_EQ(Body(list.GetAt(4)), u"fresh");

    // Comments that differ in one field are not equal.
    KxOpCommentList near;
    auto* later = new KxOpComment(*list.GetAt(0));
    // Only the time differs, 101 against 100, which is enough for the comment to move in as the
    // sixth.
    later->created = 101;
    near.Append(later);
    list.Merge(near);
    EXPECT_EQ(list.GetCount(), 6);

    KxOpComment* const pair[] = {list.GetAt(1), list.GetAt(2)};
    KxOpCommentList range;
    // The end pointer lies one past the last element, so exactly the two comments of pair are
    // copied and list keeps its own.
    range.AppendCopies(pair, pair + 2);
    ASSERT_EQ(range.GetCount(), 2);
    EXPECT_NE(range.GetAt(0), pair[0]);
    EXPECT_TRUE(range.GetAt(1)->Equals(*pair[1]));
}

}  // namespace comment_test
