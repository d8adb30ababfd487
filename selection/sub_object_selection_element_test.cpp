/*
 * Tests the selection element by sending it through an untyped and a typed stream and comparing
 * what comes back. Written turns an element into bytes, and Read feeds bytes to an element and
 * hands back the stream's error, so a test can cut or forge the bytes in between. The fixture
 * keeps the element class registered for the length of each test. One test covers round trips,
 * copies and every shorter prefix of the data; the other covers counts that the data behind them
 * does not match.
 */
#include "selection/sub_object_selection_element.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/element.h"
#include "kernel/element_context.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/stream_buffer_testing.h"

namespace {

class KxOpSubObjectSelectionElementTest : public ::testing::Test {
protected:
    KxOpSubObjectSelectionElementTest() { KxOpSubObjectSelectionElement::Init(); }
    ~KxOpSubObjectSelectionElementTest() override { KxOpSubObjectSelectionElement::Term(); }

    static Bytes Written(KxOpSubObjectSelectionElement& element, int32_t typed) {
        KxUStreamBuffer buffer;
        KxUWriteStream writer(&buffer);
        writer.typed = typed;
        EXPECT_TRUE(writer.Begin(false, false));
        KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                        nullptr);
        element.Write(context, 0);
        EXPECT_TRUE(writer.End());
        return Contents(buffer);
    }
    // The reader's error.
    static int32_t Read(const Bytes& bytes, int32_t typed, KxOpSubObjectSelectionElement* element) {
        KxUStreamBuffer buffer;
        buffer.SetBuffer(bytes.data(), bytes.size(), 1);
        KxUReadStream reader(&buffer);
        reader.typed = typed;
        EXPECT_TRUE(reader.Begin(false, false));
        KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                       nullptr);
        element->Read(context, 0);
        // The error is taken before End, so that it tells how the element's own read went and not
        // how the stream was closed.
        const int32_t error = reader.error;
        reader.End(true);
        return error;
    }
};

TEST_F(KxOpSubObjectSelectionElementTest, IdentifiersAndValueRoundTrip) {
    KxOpElementClass* record = KxOpSubObjectSelectionElement::GetClass();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags, 0x2003);
    EXPECT_EQ(record->notifyBit, 0x40000u);

    // For 5, 9, 5 the vector holds three identifiers and the lookup two keys, so keys is stated
    // apart from the length. The last case has an identifier and a value above the signed range,
    // although the vector's elements read back as int32_t.
    const struct {
        std::vector<uint32_t> ids;
        uint32_t value;
        size_t keys;
    } cases[] = {{{}, 7, 0}, {{5, 9, 5}, 3, 2}, {{0xffffffffu, 0}, 0xfffffffeu, 2}};
    for (int32_t typed : {0, 1})
        for (const auto& c : cases) {
            KxOpSubObjectSelectionElement element;
            for (uint32_t id : c.ids) element.Add(id);
            element.SetValue(c.value);
            const Bytes bytes = Written(element, typed);
            KxOpSubObjectSelectionElement back;
            // An identifier from before the read must be gone afterwards: Read replaces the
            // content and does not add to it.
            back.Add(42);
            EXPECT_EQ(Read(bytes, typed, &back), 0);
            ASSERT_EQ(back.GetIdentifiers().GetLength(), int32_t(c.ids.size()));
            for (size_t i = 0; i < c.ids.size(); ++i) {
                EXPECT_EQ(uint32_t(back.GetIdentifiers().GetAt(int32_t(i))), c.ids[i]);
                EXPECT_TRUE(back.Contains(c.ids[i]));
            }
            EXPECT_FALSE(back.Contains(42));
            EXPECT_EQ(back.GetLookupCount(), c.keys);
            EXPECT_EQ(back.GetValue(), c.value);

            KxOpSubObjectSelectionElement copy;
            copy.CopyFrom(back);
            EXPECT_EQ(copy.GetIdentifiers().GetLength(), back.GetIdentifiers().GetLength());
            EXPECT_EQ(copy.GetLookupCount(), c.keys);
            EXPECT_EQ(copy.GetValue(), c.value);

            // A cut reads to an error unless it lost only the stream's closing padding.
            for (size_t n = 0; n < bytes.size(); ++n) {
                KxOpSubObjectSelectionElement part;
                // Only the first n bytes are given, from none up to one short of the whole.
                const int32_t error = Read(Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(n)), typed, &part);
                EXPECT_TRUE(error != 0 || (part.GetValue() == c.value &&
                                           part.GetIdentifiers().GetLength() == int32_t(c.ids.size())))
                    << n;
                for (const int32_t* id = part.GetIdentifiers().Begin(); id != part.GetIdentifiers().End();
                     ++id)
                    EXPECT_TRUE(part.Contains(uint32_t(*id))) << "a partly read element keeps its lookup";
                EXPECT_LE(part.GetIdentifiers().GetLength(), int32_t(c.ids.size()));
            }
        }
}

TEST_F(KxOpSubObjectSelectionElementTest, CountsTheDataDoesNotBackEndInTheStreamError) {
    // A negative count, one that would need 4 GiB of identifiers and the largest int32_t, each
    // followed by only three identifiers.
    for (int32_t count : {-1, 1 << 30, 0x7fffffff}) {
        KxUStreamBuffer buffer;
        {
            KxUWriteStream writer(&buffer);
            ASSERT_TRUE(writer.Begin(false, false));
            writer.WriteInt32Value(count);
            const int32_t some[3] = {1, 2, 3};
            writer.WriteInt32Array(some, 3);
            ASSERT_TRUE(writer.End());
        }
        KxOpSubObjectSelectionElement element;
        EXPECT_NE(Read(Contents(buffer), 0, &element), 0) << count;
        EXPECT_EQ(element.GetIdentifiers().GetLength(), 0) << "the step the data ended in is dropped";
        // The value comes after the identifiers, so a read that ends among them must leave the
        // initial 0.
        EXPECT_EQ(element.GetValue(), 0u);
    }
}

}  // namespace
