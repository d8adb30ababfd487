/*
 * Checks the class record of the tone-mapping element, the exact bytes it writes, and what
 * copying, reading back and failed reads leave in it. Each test runs with the class registered by
 * the fixture, and elements pass through in-memory buffers at version 449. Settings are compared
 * field by field through Same.
 */
#include "tools/tone_mapping_element.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/element_stream_testing.h"
#include "testing/runtime_scope.h"

namespace tone_mapping_element_test {

namespace {

int32_t ReadFrom(KxOpElement& element, const std::vector<uint8_t>& bytes) {
    return KxOpTestReadElementBytes(element, 449, bytes);
}

bool Same(const KxOpToneMappingSettings& a, const KxOpToneMappingSettings& b) {
    // Exact equality fits here, since copies and round trips must give back the same doubles. Any
    // bytes between or after the fields play no part.
    return a.value1 == b.value1 && a.value2 == b.value2 && a.value3 == b.value3 && a.value4 == b.value4 &&
           a.value5 == b.value5 && a.value6 == b.value6 && a.flag == b.flag;
}

class ToneMappingElementTest : public ::testing::Test {
protected:
    ToneMappingElementTest() { KxOpToneMappingElement::Register(); }
    ~ToneMappingElementTest() override { KxOpToneMappingElement::Unregister(); }

    KxTestRuntimeScope m_runtime;
};

}  // namespace

TEST_F(ToneMappingElementTest, TheClassIsRegisteredOnceForVersions420To449) {
    KxOpElementClass* record = KxOpToneMappingElement::GetClass();
    KxOpTestExpectClass(record, "KxOpToneMappingElement", u"", 4915, 420, 449);
    std::unique_ptr<KxOpElement> made(KxOpElementClass::CreateElement(record->index));
    auto* element = dynamic_cast<KxOpToneMappingElement*>(made.get());
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(Same(element->settings, KxOpToneMappingSettings()));
    KxOpToneMappingElement::Register();
    KxOpToneMappingElement::Unregister();
    EXPECT_EQ(KxOpToneMappingElement::GetClass(), record) << "only the last Unregister frees the class";
}

TEST_F(ToneMappingElementTest, ANewElementWritesTheDefaultsAndCopiesAndReadsBackEveryField) {
    KxOpToneMappingElement element;
    KxUStreamBuffer buffer;
    ASSERT_EQ(KxOpTestWriteElement(element, 449, &buffer), 0);
    ASSERT_EQ(buffer.GetLength(), 56u) << "six doubles and the flag word, padded to eight bytes";
    const double values[6] = {6.0, 0.25, 1.0, 0.2, 6500.0, 1.0};
    EXPECT_EQ(std::memcmp(buffer.GetData(), values, sizeof(values)), 0);
    // The doubles take 6 x 8 = 48 bytes, so the flag word starts at offset 48: true is written as
    // 1, and the padding after it must be zero.
    const uint32_t tail[2] = {1, 0};
    EXPECT_EQ(std::memcmp(buffer.GetData() + 48, tail, sizeof(tail)), 0);

    // 0.5, 4000 and false replace 0.25, 6500 and true, so a copy or read that left the defaults in
    // place would fail.
    element.settings.value2 = 0.5;
    element.settings.value5 = 4000.0;
    element.settings.flag = false;
    KxOpToneMappingElement copy;
    copy.CopyFrom(element);
    EXPECT_TRUE(Same(copy.settings, element.settings));
    KxUStreamBuffer written;
    ASSERT_EQ(KxOpTestWriteElement(copy, 449, &written), 0);
    KxOpToneMappingElement back;
    EXPECT_EQ(
        ReadFrom(back, std::vector<uint8_t>(written.GetData(), written.GetData() + written.GetLength())), 0);
    EXPECT_TRUE(Same(back.settings, element.settings));
}

TEST_F(ToneMappingElementTest, ARecordCutShortFailsAndKeepsTheElementAsItWas) {
    KxOpToneMappingElement source;
    source.settings.value1 = 9.0;
    source.settings.flag = false;
    KxUStreamBuffer buffer;
    ASSERT_EQ(KxOpTestWriteElement(source, 449, &buffer), 0);
    const std::vector<uint8_t> whole(buffer.GetData(), buffer.GetData() + buffer.GetLength());
    // The last size tried is 48, with all the doubles but no flag; 52 would hold the flag too and
    // lack only padding. Sizes such as 4 and 12 cut a double in half.
    for (size_t size = 0; size < 52; size += 4) {
        SCOPED_TRACE(size);
        KxOpToneMappingElement element;
        EXPECT_NE(
            ReadFrom(element, std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(size))), 0);
        EXPECT_TRUE(Same(element.settings, KxOpToneMappingSettings()));
    }
}

}  // namespace tone_mapping_element_test
