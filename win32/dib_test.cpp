#include "win32/dib.h"

#include <gtest/gtest.h>

#include "runtime/sys_error.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"

namespace dib_test {

TEST(KxOwDIB, ThreeByTwoHasRowsOfTwelveBytesBottomUp) {
    KxTestRuntimeScope runtime;
    KxUSysError::ClearLog();
    KxOwDIB dib;
    ASSERT_TRUE(dib.Create(3, 2));
    const KxOwBitmapInfoHeader& header = dib.GetInfo()->header;
    EXPECT_EQ(header.size, 40u);
    EXPECT_EQ(header.width, 3);
    EXPECT_EQ(header.height, 2);
    EXPECT_EQ(header.planes, 1);
    EXPECT_EQ(header.bitCount, 24);
    EXPECT_EQ(header.compression, 0u);
    EXPECT_EQ(header.sizeImage, 24u);
    EXPECT_EQ(dib.GetStride(), 12);
    for (uint32_t i = 0; i < dib.GetImageSize(); ++i) EXPECT_EQ(dib.GetPixels()[i], 0) << i;
    EXPECT_NE(KxTestLogText().find("KxOwDIB::Create (3, 2)\n"), std::string::npos);
}

TEST(KxOwDIB, RefusesEmptyAndOversizedImagesWithoutAllocating) {
    KxTestRuntimeScope runtime;
    const int32_t sizes[][2] = {{0, 5}, {-1, 5}, {5, 0}, {5, -3}, {70000, 70000}, {0x7fffffff, 1}};
    for (const auto& size : sizes) {
        KxOwDIB dib;
        EXPECT_FALSE(dib.Create(size[0], size[1])) << size[0] << " x " << size[1];
        EXPECT_EQ(dib.GetInfo(), nullptr);
        EXPECT_EQ(dib.GetPixels(), nullptr);
    }
}

}  // namespace dib_test
