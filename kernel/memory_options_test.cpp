/*
 * Checks the memory options by setting them through their global paths, then comparing the stored
 * option, the limit KxOpGlobalProps reports and the override KxUPageOut holds. The fixture starts
 * KxUPageOut for each test and clears the hard limit afterwards. The last test covers the
 * compression getters and the temporary folder, where switches decide which options are disabled.
 */
#include "kernel/memory_options.h"

#include <gtest/gtest.h>

#include "kernel/global_props.h"
#include "kernel/global_props_testing.h"
#include "runtime/data.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "runtime/string.h"

namespace memory_options_test {

namespace {

constexpr const char* kAuto = "model.performance.memory.auto_limit";
constexpr const char* kBytes = "model.performance.memory.mem_limit";
constexpr const char* kMegabytes = "model.performance.memory.mem_limit_in_megabytes";

// Resolves the path and asks its set while holding the global option lock. False means either an
// enabled option or a path that did not resolve, so only true proves that the option was found. A
// non-null shown receives the value displayed for a disabled option.
bool IsDisabled(const char* path, KxUData* shown = nullptr) {
    KxUOptionGlobalLock lock;
    int32_t index = -1;
    KxUOptionSet* set = KxUOptionSet::ResolveGlobal(path, &index);
    return set && index >= 0 && set->IsOptionDisabled(index, shown);
}

class MemoryOptionsTest : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxUPageOut::Init();
        Initialise();
    }
    void TearDown() override {
        // The hard limit belongs to KxUPageOut, not to the fixture, so it goes back to automatic
        // (0) before Term, and a manual limit from one test does not carry into the next.
        KxUPageOut::SetHardLimit(0);
        GlobalPropsTest::TearDown();
        KxUPageOut::Term();
    }
};

}  // namespace

// Asking for the displayed value must have no side effect: shown gets the automatic megabytes,
// while the stored option stays at -1 and the override at 0.
TEST_F(MemoryOptionsTest, ShowingTheAutomaticLimitLeavesItAutomatic) {
    EXPECT_EQ(KxOpGlobalProps::GetMemoryLimitBytes(), 0u);
    KxUData shown;
    ASSERT_TRUE(IsDisabled(kMegabytes, &shown));
    EXPECT_EQ(shown.GetType(), int32_t(KxUData::eInt32));
    EXPECT_EQ(shown.GetInt32(), KxOpMemoryOptionSet::GetAutomaticMegabytes());
    EXPECT_EQ(int64_t(shown.GetInt32()), int64_t(KxUPageOut::GetDefaultHardLimit() >> 20));
    EXPECT_TRUE(KxUPageOut::IsHardLimitAutomatic());
    EXPECT_EQ(KxUPageOut::GetHardLimitOverride(), 0u);
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32(kMegabytes), -1);
    // The byte count stays enabled even in automatic mode, because IsOptionDisabled reports only
    // the megabytes option.
    EXPECT_FALSE(IsDisabled(kBytes));
}

TEST_F(MemoryOptionsTest, AManualLimitStartsAtTheAutomaticOneAndIsConfigured) {
    const int32_t automatic = KxOpMemoryOptionSet::GetAutomaticMegabytes();
    // The megabytes still carry their default tag here, so SetValue copies the automatic limit
    // into them before it configures the memory manager.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kAuto, false));
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32(kMegabytes), automatic);
    EXPECT_EQ(KxUPageOut::GetHardLimitOverride(), uint64_t(automatic) << 20);
    EXPECT_FALSE(IsDisabled(kMegabytes));
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32(kMegabytes, 5000));
    EXPECT_EQ(KxOpGlobalProps::GetMemoryLimitBytes(), 5000ull << 20);  // above 4 GiB, in 64 bits
    EXPECT_EQ(KxUPageOut::GetHardLimitOverride(), 5000ull << 20);
    // Automatic mode makes LimitOf return 0 before it reads the megabytes, so the 5000 stays
    // stored for the next switch to manual.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kAuto, true));
    EXPECT_TRUE(KxUPageOut::IsHardLimitAutomatic());
    EXPECT_EQ(KxOpGlobalProps::GetMemoryLimitBytes(), 0u);
    // Switched off again: the megabytes are the user's now and stay.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kAuto, false));
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32(kMegabytes), 5000);
}

TEST_F(MemoryOptionsTest, TheOldByteCountHandsOverToTheMegabytes) {
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32(kBytes, 268435456));
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32(kMegabytes, 7));
    // The value is -1 again, but it has now been set explicitly and no longer counts as the
    // default. Switching automatic mode off therefore does not replace it with the automatic
    // limit, and the byte count gets its turn.
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32(kMegabytes, -1));
    EXPECT_EQ(KxOpGlobalProps::GetMemoryLimitBytes(), 0u);  // automatic whatever the others hold
    // LimitOf finds -1, returns the 268435456 bytes and stores 268435456 >> 20 = 256 as the
    // megabytes.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kAuto, false));
    EXPECT_EQ(KxOpGlobalProps::GetMemoryLimitBytes(), 268435456u);
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32(kMegabytes), 256);
    EXPECT_EQ(KxUPageOut::GetHardLimitOverride(), 268435456u);
}

TEST_F(MemoryOptionsTest, NegativeCountsConfigureTheAutomaticLimit) {
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kAuto, false));
    const struct {
        const char* name;
        int32_t bytes, megabytes;
        uint64_t limit;
    } cases[] = {
        {"megabytes below -1", 0, -5, 0},
        {"the lowest megabytes", 0, INT32_MIN, 0},
        {"unset megabytes and negative bytes", -1048576, -1, 0},
        {"the largest megabytes", 0, INT32_MAX, uint64_t(INT32_MAX) << 20},
    };
    // The bytes are written first because setting mem_limit configures nothing by itself; the
    // megabytes write that follows runs LimitOf with both values in place. In the third case -1
    // leads on to the negative byte count, which gives 0. The last case needs the 64-bit shift, as
    // its result is just under 2^51.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(KxUOptionSet::SetGlobalInt32(kBytes, c.bytes));
        ASSERT_TRUE(KxUOptionSet::SetGlobalInt32(kMegabytes, c.megabytes));
        EXPECT_EQ(KxOpGlobalProps::GetMemoryLimitBytes(), c.limit);
        EXPECT_EQ(KxUPageOut::GetHardLimitOverride(), c.limit);
    }
}

TEST_F(MemoryOptionsTest, CompressionGettersAndTheTemporaryFolder) {
    // With untouched options the two groups differ, among the getters checked here, only in their
    // bit counts: 8 against 0.
    for (bool zor : {true, false}) {
        SCOPED_TRACE(zor ? "ZOR" : "ZOC");
        const int32_t bits = zor ? 8 : 0;
        EXPECT_EQ(KxOpGlobalProps::GetCompressionFlags(zor), 63);
        EXPECT_EQ(KxOpGlobalProps::GetCompressionNormalBits(zor), bits);
        EXPECT_EQ(KxOpGlobalProps::GetCompressionColorBits(zor), bits);
        EXPECT_EQ(KxOpGlobalProps::GetCompressionTexCoordBits(zor), bits);
        EXPECT_EQ(KxOpGlobalProps::GetCompressionCoordinatePrecision(zor), 0.0);
        EXPECT_TRUE(KxOpGlobalProps::IsCompressionPageable(zor));
    }
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("model.zor.compression.enable", false));
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("model.zor.compression.reduce.coordinates", true));
    // Turning compression off takes the flags from 63 to 0 and the normal bits from 8 to 0. The
    // coordinate precision follows its own switch and reads 0.001 even so.
    EXPECT_EQ(KxOpGlobalProps::GetCompressionFlags(true), 0);
    EXPECT_EQ(KxOpGlobalProps::GetCompressionNormalBits(true), 0);
    EXPECT_EQ(KxOpGlobalProps::GetCompressionCoordinatePrecision(true), 0.001);
    // The other group keeps its 63, so the enable switch of one does not reach into the other.
    EXPECT_EQ(KxOpGlobalProps::GetCompressionFlags(false), 63);
    // E follows the group's own enable switch, C the sibling coordinates switch.
    EXPECT_TRUE(IsDisabled("model.zor.compression.flags"));
    // Disabled although its coordinates switch is on, because the whole group is off. In the other
    // group, which is enabled, the coordinates switch alone decides, as the checks before and
    // after setting it show.
    EXPECT_TRUE(IsDisabled("model.zor.compression.reduce.coordinates_precision"));
    EXPECT_FALSE(IsDisabled("model.zoc.compression.flags"));
    EXPECT_TRUE(IsDisabled("model.zoc.compression.reduce.coordinates_precision"));
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("model.zoc.compression.reduce.coordinates", true));
    EXPECT_FALSE(IsDisabled("model.zoc.compression.reduce.coordinates_precision"));

    EXPECT_TRUE(IsDisabled("model.performance.temp_file.location"));
    // The location can be edited only once the automatic choice is off.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("model.performance.temp_file.auto", false));
    EXPECT_FALSE(IsDisabled("model.performance.temp_file.location"));
    EXPECT_FALSE(KxOpGlobalProps::GetAutoTempFileLocation());
}

}  // namespace memory_options_test
