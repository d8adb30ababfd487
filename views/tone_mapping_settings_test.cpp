/*
 * Checks the defaults, the copy and the stored form of the tone-mapping values. Written turns a
 * record into bytes and Read turns bytes back into a record, returning the stream's error, so the
 * tests can inspect or shorten the bytes in between. Both take the typed setting, which has to
 * agree between the two for a round trip.
 */
#include "views/tone_mapping_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"

namespace tone_mapping_settings_test {

namespace {

// Exact comparison is intended: copying and storing must not change a single bit of these values.
// A NaN would never compare equal.
bool Same(const KxOpToneMappingSettings& a, const KxOpToneMappingSettings& b) {
    return a.value1 == b.value1 && a.value2 == b.value2 && a.value3 == b.value3 && a.value4 == b.value4 &&
           a.value5 == b.value5 && a.value6 == b.value6 && a.flag == b.flag;
}

std::vector<uint8_t> Written(const KxOpToneMappingSettings& settings, int32_t typed) {
    KxUStreamBuffer buffer;
    KxUWriteStream stream(&buffer);
    stream.typed = typed;
    EXPECT_TRUE(stream.Begin(false, false));
    settings.Write(&stream);
    EXPECT_EQ(stream.error, 0);
    stream.End();
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// The bytes are copied into 64-bit words so that the stream reads from 8-byte aligned storage. The
// extra word keeps the vector from being empty: 0 bytes give 1 word, 52 bytes give 7.
int32_t Read(KxOpToneMappingSettings* settings, const std::vector<uint8_t>& bytes, int32_t typed) {
    std::vector<uint64_t> aligned(bytes.size() / 8 + 1);
    if (!bytes.empty()) std::memcpy(aligned.data(), bytes.data(), bytes.size());
    KxUStreamBuffer buffer;
    buffer.SetBuffer(aligned.data(), bytes.size(), 0);
    KxUReadStream stream(&buffer);
    stream.typed = typed;
    stream.Begin(false, false);
    settings->Read(&stream);
    // Taken before End, so the result reports the reading of the fields and nothing that closing
    // might add.
    const int32_t error = stream.error;
    stream.End(false);
    return error;
}

}  // namespace

TEST(KxOpToneMappingSettings, ANewRecordHoldsExactlyTheDefaultsAndInitialiseRestoresThem) {
    KxTestRuntimeScope runtime;
    KxOpToneMappingSettings settings;
    EXPECT_EQ(settings.value1, 6.0);
    EXPECT_EQ(settings.value2, 0.25);
    EXPECT_EQ(settings.value3, 1.0);
    EXPECT_EQ(settings.value4, 0.2);
    EXPECT_EQ(settings.value5, 6500.0);
    EXPECT_EQ(settings.value6, 1.0);
    EXPECT_TRUE(settings.flag);
    KxOpToneMappingSettings changed;
    changed.value5 = 3200.0;
    changed.flag = false;
    changed.Initialise();
    EXPECT_TRUE(Same(changed, settings));
}

TEST(KxOpToneMappingSettings, TheSevenFieldsCopyAndTravelInOrder) {
    KxTestRuntimeScope runtime;
    KxOpToneMappingSettings settings;
    settings.value1 = 1.5;
    settings.value2 = -2.25;
    settings.value3 = 3.125;
    // 0.1 has no exact binary form, so a trip through single precision would change it and fail
    // the comparisons below.
    settings.value4 = 0.1;
    settings.value5 = 5000.0;
    settings.value6 = 7.0;
    settings.flag = false;
    KxOpToneMappingSettings copy;
    copy.Assign(settings);
    EXPECT_TRUE(Same(copy, settings));

    const std::vector<uint8_t> bytes = Written(settings, 0);
    // Six doubles of 8 bytes and a 4-byte flag word make 52.
    ASSERT_GE(bytes.size(), 52u);
    const double values[6] = {1.5, -2.25, 3.125, 0.1, 5000.0, 7.0};
    EXPECT_EQ(std::memcmp(bytes.data(), values, sizeof(values)), 0);
    uint32_t flag = 7;
    std::memcpy(&flag, bytes.data() + 48, 4);
    EXPECT_EQ(flag, 0u);
    for (const int32_t typed : {0, 1}) {
        SCOPED_TRACE(typed);
        KxOpToneMappingSettings back;
        EXPECT_EQ(Read(&back, Written(settings, typed), typed), 0);
        EXPECT_TRUE(Same(back, settings));
        KxOpToneMappingSettings defaults;
        // Reads into the record that still holds the earlier values. Each of them differs from its
        // default, so a field the read skipped would show up.
        EXPECT_EQ(Read(&back, Written(defaults, typed), typed), 0);
        EXPECT_TRUE(Same(back, defaults));
    }
}

TEST(KxOpToneMappingSettings, ARecordCutShortSetsTheStreamsError) {
    KxTestRuntimeScope runtime;
    const std::vector<uint8_t> whole = Written(KxOpToneMappingSettings(), 0);
    // The cuts fall before the first double, after it, one byte short of the sixth, just before
    // the flag word and one byte short of its end.
    for (const size_t size : {size_t(0), size_t(8), size_t(47), size_t(48), size_t(51)}) {
        KxOpToneMappingSettings back;
        EXPECT_NE(Read(&back, std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(size)), 0),
                  0)
            << size;
    }
}

}  // namespace tone_mapping_settings_test
