// The Win32 kernel in a process without a wx application (as every test of this program runs).
#include "win32/win32_kernel.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include "runtime/option_set.h"
#include "win32/win32_handler.h"
#include "win32/win32_kernel_testing.h"

namespace win32_kernel_test {

using namespace win32_kernel_testing;

TEST(KxOmWin32Kernel, WithoutAWxApplicationWarnsOnceAndStartsNoTimer) {
    ASSERT_EQ(wxTheApp, nullptr);
    KernelComponents components;
    WarningLog warnings;
    KxOmWin32Kernel kernel(nullptr);
    EXPECT_EQ(kernel.GetTimerWindow(), nullptr);
    FiringLog log;
    RecordingTimer timer("a", &log);
    for (double seconds : {0.0, 0.05, 10.0}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(kernel.StartTimer(seconds, &timer), 0);
    }
    EXPECT_EQ(kernel.GetActiveTimerCount(), 0);
    EXPECT_EQ(kernel.GetTimerId(), 0);
    ASSERT_EQ(warnings.Messages().size(), 1u);
    EXPECT_EQ(warnings.Messages()[0], u"Can't create window for timer");
}

TEST(KxOmWin32Kernel, CancelsOfIdsOutsideTheTableWarnAndChangeNothing) {
    KernelComponents components;
    KxOmWin32Kernel kernel(nullptr);
    WarningLog warnings;
    FiringLog log;
    RecordingTimer timer("a", &log);
    for (int32_t id : {0, 99, -1, INT32_MIN}) kernel.StopTimer(id, &timer);
    const std::vector<std::u16string> expected = {
        u"Bad id in CancelOneShotTimer, 0", u"Bad id in CancelOneShotTimer, 99",
        u"Bad id in CancelOneShotTimer, -1", u"Bad id in CancelOneShotTimer, -2147483648"};
    EXPECT_EQ(warnings.Messages(), expected);
    EXPECT_EQ(kernel.GetActiveTimerCount(), 0);
}

TEST(KxOmWin32Kernel, ComponentDefinesTheAutopopOptionWhileItLives) {
    {
        KernelComponents components;
        int32_t autopop = -1;
        EXPECT_TRUE(KxUOptionSet::TryGetGlobalInt32("general.overrides.tooltips.autopop", &autopop));
        EXPECT_EQ(autopop, 0);
        EXPECT_EQ(KxOmWin32Kernel::IsInitialised(), 1);
        EXPECT_EQ(KxOmWin32Handler::IsInitialised(), 1);
    }
    int32_t autopop = -1;
    EXPECT_FALSE(KxUOptionSet::TryGetGlobalInt32("general.overrides.tooltips.autopop", &autopop));
    EXPECT_EQ(KxOmWin32Kernel::IsInitialised(), 0);
    EXPECT_EQ(KxOmWin32Handler::IsInitialised(), 0);
}

}  // namespace win32_kernel_test
