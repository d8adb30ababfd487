/*
 * Checks the file plug-in's texts and path matching on a small widget type, first alone and then
 * through the registry. The first test moves one plug-in from no config to a filter and then to a
 * description, so each text is seen both as fallback and as override. The registry test counts how
 * often a plug-in was asked, which tells one passed over by mode from one that refused the path.
 */
#include "formats/scenes/file_plugin.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/plugins/plugin_config.h"
#include "formats/plugins/plugin_registry.h"
#include "kernel/global_props_testing.h"
#include "runtime/string.h"

namespace file_plugin_test {

std::string Narrow(const KxUString& text) {
    KxUString8 out;
    KxUString8::FromWide(text.GetData() ? text.GetData() : u"", &out);
    return out.GetData() ? out.GetData() : "";
}

// A file type "Widget" with the extension ".wdg", counting the paths it was asked about.
class WidgetPlugin : public KxOpFilePlugin {
public:
    WidgetPlugin(uint32_t bits, const char* name) : KxOpFilePlugin(ePLUGIN_SCENE, bits, name, 1) {}
    int32_t IsAvailable() override { return 1; }
    void GetFormatName(KxUString* out, int32_t which) override {
        out->Assign(which ? u"Widgets" : u"Widget");
    }
    void GetExtension(KxUString* out) override { out->Assign(u".wdg"); }
    // The non-virtual AcceptsFile lands here, so lookups through it are counted before the base
    // class decides.
    int32_t IsFileAccepted(const char16_t* path) override {
        ++asked;
        return KxOpFilePlugin::IsFileAccepted(path);
    }
    int asked = 0;
};

// Available and able to read and write, but no file plug-in.
class Other : public KxOpPlugin {
public:
    Other() : KxOpPlugin(ePLUGIN_SCENE, 0x3, "other", 1) {}
    int32_t IsAvailable() override { return 1; }
};

TEST(KxOpFilePlugin, TextsComeFromTheDescriptionOrTheExtension) {
    KxTestRuntimeScope runtime;
    WidgetPlugin plugin(0x1, "widget");
    KxUString text;
    plugin.GetFilter(&text);
    EXPECT_EQ(Narrow(text), "*.wdg");
    plugin.GetFileTypeDescription(&text, 1);
    EXPECT_EQ(Narrow(text), "Widgets (*.wdg)");

    KxOpPluginConfig config;
    config.filter = KxUWcsDup(u"*.wd1;*.wd2");
    plugin.ApplyConfig(config);
    plugin.GetFileTypeDescription(&text, 0);
    EXPECT_EQ(Narrow(text), "Widget (*.wd1;*.wd2)");
    config.description = KxUWcsDup(u"Widget drawings");
    // Only stored for GetFormatField; GetFormatName still answers from the class.
    config.format = KxUWcsDup(u"Widget format");
    plugin.ApplyConfig(config);
    plugin.GetFileTypeDescription(&text, 0);
    EXPECT_EQ(Narrow(text), "Widget drawings");
    EXPECT_EQ(std::u16string(plugin.GetFormatField()), u"Widget format");

    // The filter no longer names .wdg, so a.WDG passes by its extension alone, while the .wd1 and
    // .wd2 paths pass by pattern. "wdg" fails for want of a dot, and a.wdg.bak because .wdg is not
    // at its end.
    const std::pair<const char16_t*, int32_t> paths[] = {
        {u"/m/a.WDG", 1}, {u"/m/a.wd2", 1}, {u"/m/A.WD1", 1},
        {u"/m/a.wd3", 0}, {u"/m/wdg", 0},   {u"/m/a.wdg.bak", 0},
    };
    for (const auto& [path, accepted] : paths) {
        KxUString shown;
        shown.Assign(path);
        EXPECT_EQ(plugin.AcceptsFile(path), accepted) << Narrow(shown);
    }
}

class FindFilePluginTest : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxOpPluginRegistry::Init();
    }
    // Undone in reverse, so the registry ends while what the base fixture set up still stands.
    void TearDown() override {
        KxOpPluginRegistry::Term();
        GlobalPropsTest::TearDown();
    }
};

TEST_F(FindFilePluginTest, ModeAndAcceptanceChooseTheFirstFilePlugin) {
    // Added first and with both mode bits, so it would win every lookup here if being a file
    // plug-in did not matter.
    auto* other = new Other;
    auto* reader = new WidgetPlugin(0x1, "reader");
    auto* writer = new WidgetPlugin(0x2, "writer");
    KxOpPluginRegistry::AddPlugin(other);
    KxOpPluginRegistry::AddPlugin(reader);
    KxOpPluginRegistry::AddPlugin(writer);
    EXPECT_EQ(KxOpPluginRegistry::FindFilePlugin(u"/m/a.wdg", 2), writer);
    // The reader lacks bit 0x2, so it is passed over before its path check.
    EXPECT_EQ(reader->asked, 0);
    EXPECT_EQ(KxOpPluginRegistry::FindFilePlugin(u"/m/a.wdg", 1), reader);
    EXPECT_EQ(KxOpPluginRegistry::FindFilePlugin(u"/m/a.txt", 3), nullptr);
    // One call from the mode 2 lookup and one from mode 3, so sharing a single bit with the mode
    // is enough to be asked. The mode 1 lookup adds none.
    EXPECT_EQ(writer->asked, 2);
}

}  // namespace file_plugin_test
