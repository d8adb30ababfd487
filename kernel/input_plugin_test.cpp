/*
 * Checks the identity of an input plug-in set by its constructor and by the exported function.
 */
#include "kernel/input_plugin.h"

#include <gtest/gtest.h>

#include "testing/runtime_scope.h"

namespace input_plugin_test {

// A device plug-in of an outside library, which sets its identity through the exported entry.
class Device : public KxOpInputPlugin {
public:
    // The constructor's values all differ from the second set, so the test can tell that the
    // exported call replaced each of them.
    Device() : KxOpInputPlugin(0, "first", 1) { KxOpInputPluginSetIdentity(this, 0x5, "spacemouse", 7); }
};

TEST(KxOpInputPlugin, IsOfKindEighteenWithTheIdentityGivenAndNoHandler) {
    KxTestRuntimeScope runtime;
    KxOpInputPlugin plain(0x2, "pad", 3);
    EXPECT_EQ(plain.GetKind(), 18);
    EXPECT_EQ(plain.GetCapabilities(), 0x2u);
    EXPECT_STREQ(plain.GetName(), "pad");
    EXPECT_EQ(plain.GetVersion(), 3);
    EXPECT_EQ(plain.GetInputHandler(), nullptr);
    Device device;
    EXPECT_EQ(device.GetKind(), 18);
    EXPECT_EQ(device.GetCapabilities(), 0x5u);
    EXPECT_STREQ(device.GetName(), "spacemouse");
    EXPECT_EQ(device.GetVersion(), 7);
    // Passes by returning: a null plug-in must be ignored.
    KxOpInputPluginSetIdentity(nullptr, 0, "none", 0);
}

}  // namespace input_plugin_test
