/*
 * Checks how a binary attribute passes through scene streams of two ages. At version 3 with a
 * scene context it is stored as a text attribute of hex digits whose class name carries the
 * original one, and at version 5 it is stored in binary. The fixture registers the class, then
 * makes contexts. The tests write one object into a buffer and read it back, either with a
 * context, which turns a proxy back into bytes, or without one, which shows what was really
 * stored. Objects made or read hold one reference that the test releases.
 */
#include "scene/binary_attribute.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/name.h"
#include "scene/name_attribute.h"
#include "scene/scene_stream_testing.h"

namespace binary_attribute_test {

namespace {

// Null becomes an empty string, because building a u16string from a null pointer is undefined.
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

class KxOaBinaryProxyTest : public KxOaSceneStreamTest {
protected:
    void SetUp() override {
        KxOaBinaryAttribute::Initialise();
        MakeContexts();
    }
    // Undoes SetUp in reverse, so the contexts are gone before the class they may refer to is
    // terminated.
    void TearDown() override {
        DropContexts();
        KxOaBinaryAttribute::Terminate();
    }

    // The caller owns the reference taken here and must release it. A null classInternal leaves
    // the attribute without a class name, and classText is then ignored.
    KxOaBinaryAttribute* Make(std::vector<uint8_t> bytes, const char16_t* classText,
                              const char* classInternal) {
        auto* binary = static_cast<KxOaBinaryAttribute*>(KxOaBinaryAttribute::Create());
        binary->AddRef();
        binary->SetData(bytes.data(), int32_t(bytes.size()));
        if (classInternal) binary->SetClassUserName(new KxUName(classText, classInternal));
        return binary;
    }
    // An old stream holding one text attribute.
    void WriteProxy(KxUStreamBuffer& sink, const char16_t* text, const char16_t* classText,
                    const char* internal) {
        auto* proxy = new KxOaExTextAttribute(nullptr, text);
        proxy->AddRef();
        // A null internal name leaves the text without a class name, which one row of the table
        // below needs.
        if (internal) proxy->SetClassUserName(new KxUName(classText, internal));
        WriteOne(sink, proxy, 3);
        KxOaBase::Release(proxy);
    }
};

TEST_F(KxOaBinaryProxyTest, OldStreamsHoldBinaryDataAsHexText) {
    // Nine bytes are the fewest that show a line break: eight give sixteen digits, then a line
    // feed comes before the ninth. 0xFE has two different letter digits, so it checks both upper
    // case and nibble order.
    const std::vector<uint8_t> nine = {0, 1, 2, 3, 4, 5, 6, 7, 0xFE};
    KxOaBinaryAttribute* binary = Make(nine, u"Sensor data", "TestSensor");
    KxUStreamBuffer sink;
    WriteOne(sink, binary, 3);

    // What the stream holds: a text attribute.
    int32_t error = 0;
    // Passing false reads without a scene context, so no conversion runs and the stored text
    // attribute itself comes back.
    KxOaBase* stored = ReadOne(sink, &error, false);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->GetType(), KxOaExTextAttribute::GetClassType());
    auto* proxy = static_cast<KxOaExTextAttribute*>(stored);
    EXPECT_EQ(Text(proxy->GetText()), u"0001020304050607\nFE");
    // The original internal name follows the prefix. That is where the second read below gets
    // "TestSensor" from.
    EXPECT_STREQ(proxy->GetTypeName(), "KxOaBinaryAttributeProxy__TestSensor");
    EXPECT_EQ(Text(proxy->GetClassName()->GetUserName()), u"Sensor data");
    KxOaBase::Release(stored);

    // A reader with a scene context gets the bytes back.
    KxOaBase* read = ReadOne(sink, &error);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(read->GetType(), KxOaBinaryAttribute::GetClassType());
    auto* back = static_cast<KxOaBinaryAttribute*>(read);
    ASSERT_EQ(back->GetDataSize(), 9);
    EXPECT_EQ(std::memcmp(back->GetData(), nine.data(), 9), 0);
    EXPECT_STREQ(back->GetTypeName(), "TestSensor");
    KxUString className;
    back->GetClassUserName(&className);
    EXPECT_EQ(Text(className.GetData()), u"Sensor data");
    KxOaBase::Release(read);
    KxOaBase::Release(binary);
}

TEST_F(KxOaBinaryProxyTest, DataWithoutAClassNameSurvive) {
    // The sizes cover no data, one byte without a line break, and 300 bytes with 37 line breaks,
    // at bytes 8, 16 and so on to 296.
    for (size_t size : {size_t(0), size_t(1), size_t(300)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size);
        // The product wraps modulo 256, for example 20 * 13 = 260 gives 4. As 13 is odd, the first
        // 256 bytes take each value once, so every digit pair is tried.
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 13);
        KxOaBinaryAttribute* binary = Make(bytes, nullptr, nullptr);
        KxUStreamBuffer sink;
        WriteOne(sink, binary, 3);
        int32_t error = 0;
        KxOaBase* read = ReadOne(sink, &error);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(read->GetType(), KxOaBinaryAttribute::GetClassType());
        auto* back = static_cast<KxOaBinaryAttribute*>(read);
        ASSERT_EQ(back->GetDataSize(), int32_t(size));
        // With no bytes either pointer may be null, which memcmp does not allow even for a length
        // of 0.
        if (size) {
            EXPECT_EQ(std::memcmp(back->GetData(), bytes.data(), size), 0);
        }
        EXPECT_STREQ(back->GetTypeName(), "KxOaBinaryAttribute");
        KxOaBase::Release(read);
        KxOaBase::Release(binary);
    }
}

TEST_F(KxOaBinaryProxyTest, FromVersionFiveTheBinaryFormIsStored) {
    KxOaBinaryAttribute* binary = Make({1, 2, 3}, u"Raw", "TestRaw");
    KxUStreamBuffer sink;
    WriteOne(sink, binary, 5);
    int32_t error = 0;
    KxOaBase* read = ReadOne(sink, &error, false);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetType(), KxOaBinaryAttribute::GetClassType());
    KxOaBase::Release(read);
    // Without a scene context the writer stores the binary form too.
    KxUStreamBuffer plain;
    {
        // The inner scope ends the writer's life before the buffer is read.
        KxUWriteStream writer(&plain);
        BeginWrite(writer, 3);
        // The version is still 3 here, so the missing context alone must select the binary form.
        KxOaStreamContext::Attach(writer, nullptr);
        EXPECT_TRUE(KxOaWriteObject(&writer, binary));
        ASSERT_TRUE(writer.End());
    }
    read = ReadOne(plain, &error, false);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetType(), KxOaBinaryAttribute::GetClassType());
    EXPECT_EQ(static_cast<KxOaBinaryAttribute*>(read)->GetDataSize(), 3);
    KxOaBase::Release(read);
    KxOaBase::Release(binary);
}

TEST_F(KxOaBinaryProxyTest, OnlyWellFormedProxiesBecomeBinary) {
    const char* binaryName = "KxOaBinaryAttributeProxy__TestRaw";
    // The prefix must match in full, both underscores included: 26 characters, so the 25-character
    // row stays text. Characters that are not upper-case hex digits are dropped before pairing:
    // "0a1B2c3f4" leaves 01B234, three bytes. "00A" leaves three digits, which cannot be paired,
    // so the read reports error 16 and still returns the text attribute.
    const struct {
        const char* name;
        const char16_t* text;
        const char* internal;
        int32_t error;
        int32_t size;  // -1: stays a text attribute
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"plain text", u"00AB", "TestNote", 0, -1, {}},
        {"no class name", u"00AB", nullptr, 0, -1, {}},
        {"prefix only, 25 characters", u"00AB", "KxOaBinaryAttributeProxy_", 0, -1, {}},
        {"prefix only", u"00AB", "KxOaBinaryAttributeProxy__", 0, 2, {0x00, 0xAB}},
        {"other prefix", u"00AB", "KxOaBinaryAttributeProxyX_TestRaw", 0, -1, {}},
        {"lower case is no digit", u"0a1B2c3f4", binaryName, 0, 3, {0x01, 0xB2, 0x34}},
        {"separators skipped", u"A B\nC-D\r\n99", binaryName, 0, 3, {0xAB, 0xCD, 0x99}},
        {"odd digit count", u"00A", binaryName, 16, -1, {}},
        {"empty text", u"", binaryName, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer sink;
        WriteProxy(sink, c.text, u"Raw", c.internal);
        int32_t error = 0;
        KxOaBase* read = ReadOne(sink, &error);
        EXPECT_EQ(error, c.error);
        ASSERT_NE(read, nullptr);
        if (c.size < 0) {
            ASSERT_EQ(read->GetType(), KxOaExTextAttribute::GetClassType());
            // An attribute that was not converted must keep its text unchanged, also after error
            // 16.
            EXPECT_EQ(Text(static_cast<KxOaTextAttribute*>(read)->GetText()), Text(c.text));
        } else {
            ASSERT_EQ(read->GetType(), KxOaBinaryAttribute::GetClassType());
            auto* back = static_cast<KxOaBinaryAttribute*>(read);
            ASSERT_EQ(back->GetDataSize(), c.size);
            if (c.size) {
                EXPECT_EQ(std::memcmp(back->GetData(), c.bytes.data(), size_t(c.size)), 0);
            }
        }
        KxOaBase::Release(read);
    }
}

// The text attributes' converter goes with the binary attribute, not with the text classes.
TEST(KxOaBinaryAttributeConverters, LeaveWithTheirComponent) {
    // This test does without the fixture, whose SetUp would already have added the converter
    // before the first count.
    KxOaNameAttribute::Initialise();
    const int32_t text = KxOaExTextAttribute::GetClassType();
    int32_t count = -1;
    KxOaGetConverters(text, &count);
    // Comparing with a starting count keeps the test independent of other converters registered
    // for the text class.
    const int32_t before = count;
    KxOaBinaryAttribute::Initialise();
    KxOaGetConverters(text, &count);
    EXPECT_EQ(count, before + 1);
    KxOaBinaryAttribute::Terminate();
    KxOaGetConverters(text, &count);
    EXPECT_EQ(count, before);
    // A second round shows that registering again after Terminate leaves no converter behind.
    KxOaBinaryAttribute::Initialise();
    KxOaBinaryAttribute::Terminate();
    KxOaGetConverters(text, &count);
    EXPECT_EQ(count, before);
    KxOaNameAttribute::Terminate();
}

}  // namespace

}  // namespace binary_attribute_test
