/*
 * Checks the class record, the byte image and the failure rule of the render-setting element. The
 * fixture registers the class around each test, and elements pass through in-memory buffers at
 * version 449, the newest the class covers. Settings are compared as raw bytes, since they are one
 * plain integer array.
 */
#include "tools/render_setting_element.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/element_stream_testing.h"
#include "testing/runtime_scope.h"

namespace render_setting_element_test {

namespace {

std::vector<uint8_t> Bytes(const KxUStreamBuffer& buffer) {
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

int32_t ReadFrom(KxOpElement& element, const std::vector<uint8_t>& bytes) {
    return KxOpTestReadElementBytes(element, 449, bytes);
}

class RenderSettingElementTest : public ::testing::Test {
protected:
    RenderSettingElementTest() { KxOpRenderSettingElement::Register(); }
    ~RenderSettingElementTest() override { KxOpRenderSettingElement::Unregister(); }

    // Built before the constructor's body and destroyed after the destructor's, so the class is
    // registered and unregistered inside a live runtime.
    KxTestRuntimeScope m_runtime;
};

}  // namespace

TEST_F(RenderSettingElementTest, TheClassIsRegisteredOnceForVersions433To449) {
    KxOpElementClass* record = KxOpRenderSettingElement::GetClass();
    // 4915 is eClassFlags, 0x1333, in decimal.
    KxOpTestExpectClass(record, "KxOpRenderSettingElement", u"", 4915, 433, 449);
    std::unique_ptr<KxOpElement> made(KxOpElementClass::CreateElement(record->index));
    EXPECT_NE(dynamic_cast<KxOpRenderSettingElement*>(made.get()), nullptr);

    // A second pair on top of the fixture's: registrations go from one to two and back to one, so
    // the record must still be there.
    KxOpRenderSettingElement::Register();
    KxOpRenderSettingElement::Unregister();
    EXPECT_EQ(KxOpRenderSettingElement::GetClass(), record) << "only the last Unregister frees the class";
}

TEST_F(RenderSettingElementTest, ANewElementWritesItsSixValuesAndCopiesAndReadsBackEveryOne) {
    KxOpRenderSettingElement element;
    KxUStreamBuffer buffer;
    ASSERT_EQ(KxOpTestWriteElement(element, 449, &buffer), 0);
    const int32_t expected[6] = {0, 0, 5, 1, 0, 0};
    ASSERT_EQ(buffer.GetLength(), sizeof(expected));
    EXPECT_EQ(std::memcmp(buffer.GetData(), expected, sizeof(expected)), 0);

    // Each value differs from the default at its place, so one that the copy or the read skips
    // shows up.
    const int32_t changed[6] = {-3, 7, 9, 0, 11, 2147483647};
    std::memcpy(element.settings, changed, sizeof(changed));
    KxOpRenderSettingElement copy;
    copy.CopyFrom(element);
    EXPECT_EQ(std::memcmp(copy.settings, changed, sizeof(changed)), 0);
    KxUStreamBuffer written;
    ASSERT_EQ(KxOpTestWriteElement(copy, 449, &written), 0);
    KxOpRenderSettingElement back;
    EXPECT_EQ(ReadFrom(back, Bytes(written)), 0);
    EXPECT_EQ(std::memcmp(back.settings, changed, sizeof(changed)), 0);
}

TEST_F(RenderSettingElementTest, ARecordOfFewerThanSixValuesFailsAndKeepsTheElementAsItWas) {
    KxOpRenderSettingElement source;
    source.settings[0] = 42;
    KxUStreamBuffer buffer;
    ASSERT_EQ(KxOpTestWriteElement(source, 449, &buffer), 0);
    const std::vector<uint8_t> whole = Bytes(buffer);
    // Sizes run from 0 to 20 of the 24 bytes, that is none to five whole values. From size 4 on
    // the 42 is in the bytes, and would show in the element if Read stored values as they came.
    for (size_t size = 0; size < whole.size(); size += 4) {
        SCOPED_TRACE(size);
        KxOpRenderSettingElement element;
        EXPECT_NE(
            ReadFrom(element, std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(size))), 0);
        const int32_t fresh[6] = {0, 0, 5, 1, 0, 0};
        EXPECT_EQ(std::memcmp(element.settings, fresh, sizeof(fresh)), 0);
    }
}

}  // namespace render_setting_element_test
