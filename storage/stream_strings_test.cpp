/*
 * Strings are written through an object stream into a memory buffer, and the resulting bytes are
 * read back into new or already filled variables, whose contents and the stream's error are then
 * compared with the expected ones. The fixture's Write and Read both take the stream's form from
 * m_text and m_typed, so a test sets these two before writing and leaves them alone until it has
 * read. One test covers good data, one covers counts that cannot be met, and one covers reads made
 * after an error.
 */
#include "storage/stream_strings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"

namespace stream_strings_test {

namespace {

using Bytes = std::vector<uint8_t>;

// m_runtime is a member, so the runtime scope begins before SetUp and ends after TearDown;
// KxUStream::Init and Term both run inside it.
class StreamStrings : public ::testing::Test {
protected:
    void SetUp() override { KxUStream::Init(); }
    void TearDown() override { KxUStream::Term(); }

    // Written in binary or text form, typed or not.
    Bytes Write(const std::function<void(KxUWriteStream&)>& write) {
        KxUStreamBuffer buffer;
        KxUWriteStream w(&buffer);
        w.text = m_text;
        w.typed = m_typed;
        EXPECT_TRUE(w.Begin(false, false));
        write(w);
        // End comes before the bytes are taken, and they are copied because the buffer is gone
        // when this function returns.
        EXPECT_TRUE(w.End());
        return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetLength());
    }

    // The stream's error after the reads.
    int32_t Read(const Bytes& bytes, const std::function<void(KxUReadStream&)>& read) {
        KxUStreamBuffer buffer;
        buffer.SetBuffer(bytes.data(), bytes.size(), 1);
        KxUReadStream r(&buffer);
        r.text = m_text;
        r.typed = m_typed;
        // -1 matches none of the errors the tests expect (0, 16 and 18), so a stream that does not
        // begin fails the comparison.
        if (!r.Begin(false, false)) return -1;
        read(r);
        // Taken before End, so that the result is the error of the reads alone.
        const int32_t error = r.error;
        r.End(error == 0);
        return error;
    }

    int32_t m_text = 0;
    int32_t m_typed = 0;
    const KxTestRuntimeScope m_runtime;
};

struct Form {
    int32_t text;
    int32_t typed;
};
const Form kForms[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

std::string Name(const Form& f) {
    return std::string(f.text ? "text" : "binary") + (f.typed ? " typed" : "");
}

}  // namespace

TEST_F(StreamStrings, EveryFormReadsBackWhatWasWritten) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(Name(form));
        m_text = form.text;
        m_typed = form.typed;
        KxUStringPtrVector names;
        names.PushBack(KxUStrHolder::Create("first"));
        names.PushBack(KxUStrHolder::Create(nullptr));
        names.PushBack(KxUStrHolder::Create(""));
        KxUWStringPtrVector wide;
        // The string ends in a surrogate pair, one character in two char16_t units, which must
        // come back unbroken.
        wide.PushBack(KxUWcsHolder::Create(u"\u00E9t\u00E9 \xD83D\xDE00"));
        wide.PushBack(KxUWcsHolder::Create(nullptr));
        const Bytes bytes = Write([&](KxUWriteStream& w) {
            KxUStreamWriteCStr(w, "plain");
            // The inner call runs first and returns the stream, so the null string precedes the
            // wide one in the data. The nested reads below rely on the same order.
            KxUStreamWriteWStr(KxUStreamWriteCStr(w, nullptr), u"wide \u00E9");
            KxUStreamWriteWStr(w, nullptr);
            KxUStreamWriteStrVector(w, names);
            KxUStreamWriteWStrVector(w, wide);
            KxUStreamWriteStrVector(w, KxUStringPtrVector());
            KxUStreamWriteCStr(w, "object");
            KxUStreamWriteWStr(w, u"wide object");
        });
        // Variables filled beforehand show that a read replaces the old string, with null as well;
        // widePlain starts from null instead.
        char* plain = KxUStrDup("old");
        char* absent = KxUStrDup("old");
        char16_t* widePlain = nullptr;
        char16_t* wideAbsent = KxUWcsDup(u"old");
        KxUStringPtrVector namesRead, emptyRead;
        emptyRead.PushBack(KxUStrHolder::Create("stale"));
        KxUWStringPtrVector wideRead;
        KxUString8 object8;
        KxUString object;
        EXPECT_EQ(Read(bytes,
                       [&](KxUReadStream& r) {
                           KxUStreamReadWStr(KxUStreamReadCStr(KxUStreamReadCStr(r, plain), absent),
                                             widePlain);
                           KxUStreamReadWStr(r, wideAbsent);
                           KxUStreamReadStrVector(r, namesRead);
                           KxUStreamReadWStrVector(r, wideRead);
                           KxUStreamReadStrVector(r, emptyRead);
                           // These two were written by the C string functions and are read into
                           // string objects, so both kinds must agree on the encoding.
                           KxUStreamReadString(KxUStreamReadString8(r, object8), object);
                       }),
                  0);
        EXPECT_STREQ(plain, "plain");
        EXPECT_EQ(absent, nullptr);
        ASSERT_NE(widePlain, nullptr);
        EXPECT_EQ(std::u16string(widePlain), u"wide \u00E9");
        EXPECT_EQ(wideAbsent, nullptr);
        ASSERT_EQ(namesRead.GetLength(), 3);
        EXPECT_STREQ(namesRead[0]->Get(), "first");
        EXPECT_EQ(namesRead[1]->Get(), nullptr);
        // Null and empty are different values: the empty string must come back as a string of
        // length zero.
        ASSERT_NE(namesRead[2]->Get(), nullptr);
        EXPECT_STREQ(namesRead[2]->Get(), "");
        ASSERT_EQ(wideRead.GetLength(), 2);
        EXPECT_EQ(std::u16string(wideRead[0]->Get()), u"\u00E9t\u00E9 \xD83D\xDE00");
        EXPECT_EQ(wideRead[1]->Get(), nullptr);
        EXPECT_EQ(emptyRead.GetLength(), 0);
        EXPECT_STREQ(object8.GetData(), "object");
        EXPECT_EQ(std::u16string(object.GetData()), u"wide object");
        KxUStrFree(plain);
        KxUWcsFree(widePlain);
    }
}

TEST_F(StreamStrings, BadCountsAreError16AndAnEmptyVector) {
    // 16777217 is one above the limit and fails on the count itself with 16. 16777216 is just
    // within it, so reading starts and runs out of data after the two strings that were written,
    // which gives 18.
    struct Case {
        const char* name;
        int32_t count;
        int32_t strings;  // written after the count
        int32_t error;
    };
    const Case cases[] = {
        {"negative", -1, 0, 16},
        {"most negative", INT32_MIN, 0, 16},
        {"above the string limit", 16777217, 0, 16},
        {"largest", INT32_MAX, 1, 16},
        {"more than the data holds", 16777216, 2, 18},
    };
    for (const Form& form : kForms) {
        m_text = form.text;
        m_typed = form.typed;
        for (const Case& c : cases) {
            SCOPED_TRACE(Name(form) + ", " + c.name);
            const Bytes bytes = Write([&](KxUWriteStream& w) {
                // Count and strings are written separately, because the two have to disagree.
                w.WriteInt32Value(c.count);
                for (int32_t i = 0; i < c.strings; ++i) KxUStreamWriteCStr(w, "held");
            });
            KxUStringPtrVector narrow;
            narrow.PushBack(KxUStrHolder::Create("stale"));
            EXPECT_EQ(Read(bytes, [&](KxUReadStream& r) { KxUStreamReadStrVector(r, narrow); }), c.error);
            EXPECT_EQ(narrow.GetLength(), 0);
            KxUWStringPtrVector wide;
            wide.PushBack(KxUWcsHolder::Create(u"stale"));
            // The bytes hold narrow strings, yet the wide reader must end with the same error.
            EXPECT_EQ(Read(bytes, [&](KxUReadStream& r) { KxUStreamReadWStrVector(r, wide); }), c.error);
            EXPECT_EQ(wide.GetLength(), 0);
        }
    }
}

// An integer stands where a string is read, in binary untyped form since m_text and m_typed keep
// their zeros. The second read meets the error already set, and both must replace their old string
// by null.
TEST_F(StreamStrings, AfterAnErrorHeapStringsReadAsNull) {
    const Bytes bytes = Write([](KxUWriteStream& w) { w.WriteInt32Value(-5); });
    char* text = KxUStrDup("kept?");
    char16_t* wide = KxUWcsDup(u"kept?");
    EXPECT_EQ(Read(bytes,
                   [&](KxUReadStream& r) {
                       KxUStreamReadCStr(r, text);
                       KxUStreamReadWStr(r, wide);
                   }),
              16);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(wide, nullptr);
}

}  // namespace stream_strings_test
