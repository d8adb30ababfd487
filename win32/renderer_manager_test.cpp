#include "win32/renderer_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/option_access.h"
#include "kernel/registry.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "win32/application_testing.h"
#include "win32/win32_kernel.h"

namespace renderer_manager_test {

namespace {

std::vector<std::string> GraphicsKeys() {
    KxUOptionGlobalLock lock;
    std::vector<std::string> keys;
    KxUOptionSet* set = KxUOptionSet::FindGlobalSubSet(kKxOwGraphicsSet);
    for (int32_t i = 0; set && i < set->GetCount(); ++i) keys.push_back(set->GetOptionName(i));
    return keys;
}

}  // namespace

TEST(KxOwRendererManager, BothStartUpsShareOneSetThatStartsWithSystemZero) {
    application_testing::Host host;
    KxUString language;
    host.Start(&language);
    // The options step and the Win32 kernel's component both started it.
    EXPECT_EQ(KxOwRendererManager::IsInitialised(), 2);
    EXPECT_EQ(GraphicsKeys(), (std::vector<std::string>{"hw_accel", "wpf_hw_accel", "system2",
                                                        "sw_occlusion_culling", "occlusion_culling"}));
    EXPECT_EQ(KxOpReadEnum(kKxOwGraphicsSystemOption), 0);
    ASSERT_TRUE(KxOpWriteEnum(kKxOwGraphicsSystemOption, kKxOwGraphicsSystemType, 2));
    KxOpRegistry::SaveGlobalOptions();
    host.Stop();
    EXPECT_EQ(KxOwRendererManager::IsInitialised(), 0);

    host.Start(&language);
    EXPECT_EQ(KxOpReadEnum(kKxOwGraphicsSystemOption), 0);
    KxOmWin32Kernel::Term();
    EXPECT_EQ(KxOwRendererManager::IsInitialised(), 1);
    EXPECT_EQ(GraphicsKeys().size(), 5u);
    KxOwRendererManager::Term();
    EXPECT_TRUE(GraphicsKeys().empty());
    KxOmWin32Kernel::Init();
    KxOwRendererManager::Init();
    host.Stop();
}

TEST(KxOwRendererManager, OcclusionCullingFollowsHardwareAcceleration) {
    application_testing::Host host;
    KxUString language;
    host.Start(&language);
    const auto disabled = [] {
        KxUOptionGlobalLock lock;
        KxUOptionSet* set = KxUOptionSet::FindGlobalSubSet(kKxOwGraphicsSet);
        return set->IsOptionDisabled(4, nullptr);
    };
    EXPECT_FALSE(disabled());
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.display.graphics.hw_accel", false));
    EXPECT_TRUE(disabled());
    host.Stop();
}

}  // namespace renderer_manager_test
