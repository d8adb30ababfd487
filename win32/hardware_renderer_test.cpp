/*
 * Checks what the hardware renderer decides when no OpenGL context comes to life: the feature bits
 * for a vendor text, whether a translated text can serve as a message format, the failure path of
 * an activation, and the report of a driver test left set. The first two are tables of inputs run
 * through plain functions. The other two start the application host and then the renderer's
 * component, and end them in the opposite order. Both read back the registry value of the driver
 * test after the renderer has dealt with it.
 */
#include "win32/hardware_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/opengl/opengl_options.h"
#include "graphics/opengl/prim.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/registry.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"
#include "win32/application_testing.h"
#include "win32/hardware_window.h"
#include "win32/renderer_manager.h"
#include "win32/win32_kernel.h"

namespace hardware_renderer_test {

namespace {

constexpr const char* kFeatureBits = "interface.display.opengl.features.feature_bits";
constexpr const char* kForceClear = "interface.display.opengl.features.force_clear";

// The 77 differs from both 0 and 1, so a test that expects 0 cannot pass by getting this argument
// back.
uint32_t DriverTestMark() {
    return KxURegistry::ReadDWord8("Graphics", "Driver Test Hardware OpenGL", 77,
                                   KxURegistry::eUser | KxURegistry::eQuiet);
}

}  // namespace

TEST(KxOwHardwareFeatureBits, FollowTheVendorUnlessTheOptionSetsThem) {
    KxTestRuntimeScope runtime;
    KxOglPrim::Init();
    struct Case {
        const char* vendor;
        int32_t bits;
        bool forceClear;
    };
    const Case cases[] = {
        {"S3", 0, true},  {"ATI Technologies Inc.", 0, false},
        {"AT", 2, false}, {"Mesa/X.org", 2, false},
        {"", 2, false},   {nullptr, 2, false},
    };
    // With -1 stored the vendor picks the bits, with 3 the stored number wins: "Mesa/X.org" gives
    // 2 in the first round and 3 in the second. Force clear follows the vendor in both rounds.
    for (const int32_t stored : {-1, 3}) {
        ASSERT_TRUE(KxUOptionSet::SetGlobalInt32(kFeatureBits, stored));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.vendor ? c.vendor : "(null)") + " stored " + std::to_string(stored));
            // The S3 case turns force clear on in the option and in KxOglPrim, so both go back to
            // false before each case; otherwise the next vendor could inherit true.
            ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kForceClear, false));
            KxOglPrim::SetForceClear(false);
            EXPECT_EQ(KxOwHardwareFeatureBits(c.vendor), stored == -1 ? c.bits : stored);
            EXPECT_EQ(KxUOptionSet::GetGlobalBool(kForceClear), c.forceClear);
            EXPECT_EQ(KxOglPrim::GetForceClear(), c.forceClear);
        }
    }
    KxUOptionSet::SetGlobalInt32(kFeatureBits, -1);
    KxUOptionSet::SetGlobalBool(kForceClear, false);
    KxOglPrim::SetForceClear(false);
    KxOglPrim::Term();
}

TEST(KxOwHardwareOpenGLRenderer, TakesATranslatedFormatOnlyWithItsOneTextConversion) {
    struct Case {
        const char16_t* text;
        bool single;
    };
    // A doubled percent sign does not count as a conversion, while a flag or width, as in "%-20s",
    // rules out even a text conversion.
    const Case cases[] = {
        {u"%s failed", true},      {u"driver %ls: 100%% bad", true},
        {u"no conversion", false}, {u"%s and %s", false},
        {u"%d crashed", false},    {u"%n", false},
        {u"%s %p", false},         {u"%-20s", false},
        {u"trailing %", false},    {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? std::u16string(c.text).size() : 0);
        EXPECT_EQ(KxOwIsSingleTextFormat(c.text), c.single);
    }
}

TEST(KxOwHardwareOpenGLRenderer, WithoutADisplayActivationFailsAndLeavesNoMark) {
    application_testing::Host host;
    KxUString language;
    host.Start(&language);
    KxOwHardwareOpenGLRenderer::Init();
    KxOwHardwareOpenGLRenderer* renderer = KxOwHardwareOpenGLRenderer::Get();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetFlags(), 0xC4u);
    KxOwRendererManager* manager = KxOwRendererManager::Get();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetRenderer(KxOwRendererManager::eHardwareEntry), renderer);
    KxOmWin32Kernel kernel(nullptr, false);
    KxUSysError::ClearLog();
    EXPECT_NE(manager->ChooseRenderer(&kernel), renderer);
    EXPECT_NE(KxTestLogText().find("Failed to activate renderer KxOwHardwareOpenGLRenderer\n"),
              std::string::npos);
    KxUSysError::ClearLog();
    // The failed attempt has added 2 to the flags, 0xC4 to 0xC6, and the manager now passes over
    // the renderer without trying it, so the log stays free of its name.
    EXPECT_NE(manager->ChooseRenderer(&kernel), renderer);
    EXPECT_EQ(KxTestLogText().find("KxOwHardwareOpenGLRenderer"), std::string::npos);
    EXPECT_EQ(renderer->GetFlags(), 0xC6u);
    EXPECT_FALSE(renderer->IsActive());
    EXPECT_FALSE(renderer->HasTestWindow());
    EXPECT_EQ(DriverTestMark(), 0u);
    KxUString description;
    renderer->GetDescription(&description);
    EXPECT_EQ(std::u16string(description.GetData()), u"Hardware OpenGL [unknown driver]");
    // Deactivate succeeds even though the renderer did not become active, and takes the 2 out of
    // the flags again.
    EXPECT_TRUE(renderer->Deactivate());
    EXPECT_EQ(renderer->GetFlags(), 0xC4u);
    KxOwHardwareOpenGLRenderer::Term();
    host.Stop();
}

TEST(KxOwHardwareOpenGLRenderer, ReportsADriverTestLeftSetWithTheBuiltInTextForABadTranslation) {
    application_testing::Host host;
    KxUString language;
    host.Start(&language);
    KxOwHardwareOpenGLRenderer::Init();
    KxOwHardwareOpenGLRenderer* renderer = KxOwHardwareOpenGLRenderer::Get();
    KxUString message;
    // Starting from 5 shows that the call leaves the detail alone when it has nothing to report; a
    // report sets it to 0.
    int32_t detail = 5;
    EXPECT_FALSE(renderer->CheckBadDriver(&message, &detail));
    EXPECT_EQ(detail, 5);
    KxURegistry::WriteDWord8("Graphics", "Driver Test Hardware OpenGL", 1, KxURegistry::eUser);
    struct Case {
        const char16_t* translation;
        std::u16string starts;
    };
    // The second text asks for a pointer and a write through "%n", which the one text argument
    // cannot satisfy, so the built-in wording has to replace it.
    const Case cases[] = {
        {u"Bad driver: %s.", u"Bad driver: Hardware OpenGL."},
        {u"Bad driver %s at %p%n", u"The Hardware OpenGL driver"},
    };
    for (const Case& c : cases) {
        KxUResource::SetText("varuda_bad_graphics_driver_ogs_%s", c.translation);
        EXPECT_TRUE(renderer->CheckBadDriver(&message, &detail));
        EXPECT_EQ(detail, 0);
        EXPECT_EQ(std::u16string(message.GetData()).substr(0, c.starts.size()), c.starts);
    }
    renderer->ClearBadDriver();
    EXPECT_EQ(DriverTestMark(), 0u);
    EXPECT_FALSE(renderer->CheckBadDriver(&message, &detail));
    KxOwHardwareOpenGLRenderer::Term();
    host.Stop();
}

}  // namespace hardware_renderer_test
