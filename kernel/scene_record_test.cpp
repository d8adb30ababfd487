#include "kernel/scene_record.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <fstream>
#include <string>

#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace scene_record_test {

namespace {

class KxOpFileStampTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = folder.File("m.zor");
        std::ofstream(file) << "twelve bytes";
        ASSERT_TRUE(KxUString::FromUtf8(file.c_str(), -1, &path));
    }
    void SetTime(int64_t seconds) {
        utimbuf times{};
        times.actime = seconds;
        times.modtime = seconds;
        ASSERT_EQ(utime(file.c_str(), &times), 0);
    }

    KxTestRuntimeScope runtime;
    KxTestTempDir folder;
    std::string file;
    KxUString path;
};

}  // namespace

TEST_F(KxOpFileStampTest, ALocalFileIsMeasuredAndItsChangesAreSeen) {
    SetTime(1700000000);
    KxOpFileStamp stamp;
    stamp.Set(path.GetData(), true);
    EXPECT_EQ(std::u16string(stamp.GetPath()), std::u16string(path.GetData()));
    EXPECT_EQ(stamp.GetSize(), 12u);
    EXPECT_EQ(stamp.GetTime(), 1700000000);
    EXPECT_FALSE(stamp.HasChanged());
    SetTime(1700000100);
    EXPECT_TRUE(stamp.HasChanged()) << "a new time";
    stamp.Set(path.GetData(), true);
    EXPECT_FALSE(stamp.HasChanged());
    std::ofstream(file, std::ios::app) << "!";
    SetTime(1700000100);
    EXPECT_TRUE(stamp.HasChanged()) << "a new size at the same time";
}

TEST_F(KxOpFileStampTest, UnmeasuredStampsUrlsAndMissingFilesHoldZeros) {
    KxOpFileStamp stamp;
    stamp.Set(path.GetData(), false);
    EXPECT_EQ(stamp.GetSize(), 0u);
    EXPECT_EQ(stamp.GetTime(), 0);
    EXPECT_TRUE(stamp.HasChanged()) << "the file itself has a size and a time";
    for (const char16_t* other : {u"http://host/m.zor", u"/no/such/folder/m.zor"}) {
        stamp.Set(other, true);
        EXPECT_EQ(stamp.GetSize(), 0u) << std::u16string(other).size();
        EXPECT_EQ(stamp.GetTime(), 0);
        EXPECT_FALSE(stamp.HasChanged());
    }
    stamp.Clear();
    EXPECT_EQ(stamp.GetPath(), nullptr);
    EXPECT_EQ(stamp.GetSize(), 0u);
}

}  // namespace scene_record_test
