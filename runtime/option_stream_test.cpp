#include "runtime/option_stream.h"

#include <gtest/gtest.h>

#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/option_set_testing.h"
#include "runtime/string.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/stream_buffer_testing.h"

namespace option_stream_test {

namespace {

using option_test::AddInt;
using option_test::AddSubSet;
using option_test::AddValue;
using option_test::NewSet;

class OptionStream : public ::testing::Test {
protected:
    void SetUp() override {
        KxUName::Init();
        KxUStream::Init();
    }
    void TearDown() override {
        KxUStream::Term();
        KxUName::Term();
    }

    static Bytes Write(KxUOptionSet* set, bool text) {
        KxUStreamBuffer sink;
        KxUWriteStream stream(&sink);
        stream.text = text ? 1 : 0;
        EXPECT_TRUE(stream.Begin(false, false));
        set->WriteStream(&stream);
        EXPECT_EQ(stream.error, 0);
        stream.End();
        return Contents(sink);
    }

    // The set read (counted up, null when none) and the stream's error code.
    static KxUExOptionSet* Read(const Bytes& bytes, bool text, int32_t* error) {
        KxUStreamBuffer sink;
        sink.SetBuffer(bytes.data(), bytes.size(), 1);
        KxUReadStream stream(&sink);
        stream.text = text ? 1 : 0;
        EXPECT_TRUE(stream.Begin(false, false));
        KxUExOptionSet* set = KxUExOptionSet::ReadStream(&stream);
        if (set) set->AddRef();
        *error = stream.error;
        stream.End(true);
        return set;
    }
};

// An int32 value for the calls that take a KxUData.
struct Int {
    explicit Int(int32_t v) { data.SetInt32(v); }
    operator const KxUData&() const { return data; }
    void Write(KxUWriteStream* stream) const { data.Write(stream); }
    KxUData data;
};

}  // namespace

TEST_F(OptionStream, RoundTripsNamesValuesNestingAndFlags) {
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        KxUExOptionSet* root = NewSet(nullptr, kKxUOptionSetInherited | kKxUOptionSetShownEmpty);
        root->AddRef();
        AddValue(root, "count", Int(-7));
        KxUData wide;
        wide.SetWString(u"caf\u00e9");
        AddValue(root, "title", wide);
        KxUExOptionSet* general = NewSet(nullptr, kKxUOptionSetPassInherited);
        AddSubSet(root, "general", general);
        KxUData real;
        real.SetDouble(0.25, KxUData::eLinear);
        AddValue(general, "width", real);
        KxUExOptionSet* list = NewSet(nullptr, kKxUOptionSetArray);
        AddSubSet(general, "list", list);
        AddValue(list, "", Int(1));
        AddValue(list, "", Int(2));
        AddSubSet(root, "scratch", NewSet(nullptr, kKxUOptionSetTransient));
        AddValue(root, "empty", KxUData());
        AddValue(root, "after", Int(42));

        int32_t error = -1;
        KxUExOptionSet* back = Read(Write(root, text), text, &error);
        EXPECT_EQ(error, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetFlags(), kKxUOptionSetInherited);  // 0x4 is not carried
        ASSERT_EQ(back->GetCount(), 4);                       // scratch and empty are gone
        EXPECT_STREQ(back->GetOptionName(0), "count");
        EXPECT_STREQ(back->GetOptionName(1), "title");
        EXPECT_STREQ(back->GetOptionName(2), "general");
        EXPECT_STREQ(back->GetOptionName(3), "after");
        EXPECT_EQ(back->GetInt32("count"), -7);
        EXPECT_EQ(back->GetInt32("after"), 42);
        EXPECT_EQ(back->GetLinear("general.width"), 0.25);
        KxUOptionSet* backGeneral = back->GetSubSet(2);
        ASSERT_NE(backGeneral, nullptr);
        EXPECT_EQ(backGeneral->GetFlags(), kKxUOptionSetPassInherited);
        EXPECT_EQ(backGeneral->GetParent(), back);
        KxUOptionSet* backList = backGeneral->GetSubSet(1);
        ASSERT_NE(backList, nullptr);
        EXPECT_TRUE(backList->IsArray());
        EXPECT_EQ(backList->GetCount(), 2);
        EXPECT_STREQ(backList->GetName(), "list");
        KxUString title;
        EXPECT_TRUE(back->GetWString("title", &title));
        EXPECT_EQ(title.GetLength(), 4);
        EXPECT_EQ(title.GetData()[3], u'\u00e9');

        root->Release();
        back->Release();
    }
}

TEST_F(OptionStream, TransientRootWritesOnlyItsFlags) {
    KxUExOptionSet* root = NewSet(nullptr, kKxUOptionSetTransient);
    root->AddRef();
    AddValue(root, "lost", Int(1));
    int32_t error = -1;
    EXPECT_EQ(Read(Write(root, false), false, &error), nullptr);
    EXPECT_EQ(error, 0);
    root->Release();
}

TEST_F(OptionStream, BoundsNestingDepth) {
    KxUExOptionSet* root = NewSet(nullptr, 0);
    root->AddRef();
    KxUExOptionSet* inner = root;
    for (int32_t i = 0; i < 600; ++i) {
        KxUExOptionSet* next = NewSet(nullptr, 0);
        AddSubSet(inner, "n", next);
        inner = next;
    }
    int32_t error = 0;
    KxUExOptionSet* back = Read(Write(root, false), false, &error);
    EXPECT_EQ(error, 16);
    ASSERT_NE(back, nullptr);  // what was read before the limit
    EXPECT_EQ(back->GetCount(), 1);
    back->Release();
    root->Release();
}

TEST_F(OptionStream, DamagedStreamsStopAtTheirError) {
    KxUExOptionSet* root = NewSet(nullptr, 0);
    root->AddRef();
    for (int32_t i = 0; i < 8; ++i) AddValue(root, "v", Int(i));
    const Bytes whole = Write(root, false);
    root->Release();

    // Cut in the middle: the options before the cut survive.
    Bytes cut(whole.begin(), whole.begin() + whole.size() / 2);
    int32_t error = 0;
    KxUExOptionSet* back = Read(cut, false, &error);
    EXPECT_EQ(error, 18);
    ASSERT_NE(back, nullptr);
    EXPECT_GT(back->GetCount(), 0);
    EXPECT_LT(back->GetCount(), 8);
    KxUData value;
    for (int32_t i = 0; i < back->GetCount(); ++i) {
        back->GetValue(i, &value);
        EXPECT_EQ(value.GetInt32(), i);
    }
    back->Release();

    // A huge count followed by a few bytes: no allocation for the count, error 18.
    KxUStreamBuffer sink;
    KxUWriteStream stream(&sink);
    ASSERT_TRUE(stream.Begin(false, false));
    stream.WriteKind12Word(0);
    stream.WriteInt32Value(INT32_MAX);
    stream.WriteUInt64(uint64_t(0));
    stream.End();
    back = Read(Contents(sink), false, &error);
    EXPECT_EQ(error, 18);
    ASSERT_NE(back, nullptr);
    back->Release();

    // A damaged value kind: the reader stops at the stream's error.
    KxUStreamBuffer bad;
    KxUWriteStream badStream(&bad);
    ASSERT_TRUE(badStream.Begin(false, false));
    badStream.WriteKind12Word(0);
    badStream.WriteInt32Value(2);
    badStream.WriteString("ok");
    Int(5).Write(&badStream);
    badStream.WriteString("bad");
    badStream.WriteInt32Value(99);  // no such kind
    badStream.End();
    back = Read(Contents(bad), false, &error);
    EXPECT_EQ(error, 16);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetCount(), 1);
    EXPECT_EQ(back->GetInt32("ok"), 5);
    back->Release();
}

}  // namespace option_stream_test
