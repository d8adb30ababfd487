#include "app/quarlo_app.h"

#include <gtest/gtest.h>

#include "app/gdk_environment.h"
#include "testing/scoped_env.h"

namespace quarlo_app_gui_test {

TEST(QuarloApp, TakesItsIdFromTheProjectVersion) {
    QuarloApp app;
    EXPECT_EQ(app.GetApplicationId(), "Quarlo.1.1.10");
    EXPECT_EQ(app.GetClassName(), "Quarlo.1.1.10");
    EXPECT_TRUE(app.GetPublishedDocumentPath().empty());
}

TEST(QuarloGdkEnvironment, SetsX11AndCoreEventsOnlyWhereTheUserSetNothing) {
    struct Case {
        const char* backend;
        const char* core;
        const char* expectedBackend;
        const char* expectedCore;
    };
    const Case cases[] = {
        {nullptr, nullptr, "x11", "1"},
        {"wayland", nullptr, "wayland", "1"},
        {nullptr, "0", "x11", "0"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        KxTestScopedEnv backend("GDK_BACKEND", c.backend);
        KxTestScopedEnv core("GDK_CORE_DEVICE_EVENTS", c.core);
        QuarloSetGdkEnvironment();
        EXPECT_STREQ(getenv("GDK_BACKEND"), c.expectedBackend);
        EXPECT_STREQ(getenv("GDK_CORE_DEVICE_EVENTS"), c.expectedCore);
    }
}

}  // namespace quarlo_app_gui_test
