/*
 * Gives plug-in tests a fixture that starts the kernel components in dependency order and captures
 * reported values. Values posted through KxUCIP reach the fixture's ValueLog, which stores them as
 * UTF-8 strings for a test to compare. Text helpers convert between UTF-16 and UTF-8 on the way.
 * The reporter is attached after the components are up and detached before they go down.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/plugins/plugin_registry.h"
#include "kernel/element.h"
#include "kernel/global_props_testing.h"
#include "kernel/state_watcher.h"
#include "runtime/cip.h"
#include "runtime/string.h"

// The plug-in kinds' tests: the registry over a user hive in a temporary folder, the kernel's
// components for a document, and a data reporter that records what exports report.
namespace plugin_kinds_testing {

// Null gives "", so optional texts can be passed without a check.
inline std::string Utf8(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text ? text : u"", &out, true);
    return out.GetData() ? out.GetData() : "";
}

inline std::string Utf8(const KxUString& text) {
    return Utf8(text.GetData());
}

// The result owns its characters; keep it alive for as long as its c_str() is in use.
inline std::u16string Wide(const std::string& text) {
    KxUString out;
    KxUString::FromUtf8(text.c_str(), -1, &out);
    return out.GetData() ? out.GetData() : u"";
}

// Keeps the key-value reports, "extension|text" each; every other report is dropped.
class ValueLog : public KxUCIPDataReporter {
public:
    void BeginRecord(const char16_t*) override {}
    void BeginGroup(const char16_t*) override {}
    void AddDouble(const char16_t*, double) override {}
    void AddBool(const char16_t*, bool) override {}
    void AddInt64(const char16_t*, int64_t) override {}
    void AddInt32(const char16_t*, int32_t) override {}
    void AddString(const char16_t*, const char16_t*) override {}
    void EndGroup() override {}
    void EndRecord() override {}
    void BeginEvent(const char16_t*, int32_t) override {}
    void EndEvent(const char16_t*) override {}
    int32_t FileOpened(const char16_t*, int64_t, uint8_t, const int32_t*) override { return 0; }
    int32_t FileSavedAs(const char16_t*, int64_t, int32_t) override { return 0; }
    void FileClosed(int32_t) override {}
    // The bar joins the two parts without escaping, so extension "a" with text "b" is stored as
    // "a|b".
    void PostValue(const char16_t* extension, const char16_t* text) override {
        values.push_back(Utf8(extension) + "|" + Utf8(text));
    }
    void SetProductInfo(const char16_t*, const char16_t*, const char16_t*, const char16_t*, int32_t, int32_t,
                        int32_t) override {}
    void Notify(const char16_t*) override {}

    std::vector<std::string> values;
};

class PluginKindsTest : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxUCIP::Init();
        KxOpElement::Init();
        KxOpStateWatcher::Init();
        KxOpPluginRegistry::Init();
        KxOpPlugin::Init();
        KxUCIP::SetDataReporter(&reports);
    }
    void TearDown() override {
        // Detached first, so that nothing reported during shutdown reaches the log. The remaining
        // steps mirror SetUp backwards, with the registry's Term repeated until it no longer
        // counts as initialised.
        KxUCIP::SetDataReporter(nullptr);
        KxOpPlugin::Term();
        while (KxOpPluginRegistry::IsInitialised()) KxOpPluginRegistry::Term();
        KxOpStateWatcher::Term();
        KxOpElement::Term();
        KxUCIP::Term();
        GlobalPropsTest::TearDown();
    }

    ValueLog reports;
};

}  // namespace plugin_kinds_testing
