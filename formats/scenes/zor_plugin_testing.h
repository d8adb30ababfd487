#pragma once
// The document plug-in as the kernel finds it: the option groups' fixture, the plug-in registry
// with its built-in plug-ins, the element classes of the element-layer tests and the components
// of the document chunks, over a temporary folder that is also the default folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "formats/native/zav_stream_testing.h"
#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/zor_plugin.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "kernel/global_props_testing.h"
#include "runtime/option_set.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "testing/temp_dir.h"

namespace zor_plugin_testing {

inline std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? std::u16string(wide.GetData()) : std::u16string();
}

class PluginFixture : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxUOption::Init();
        KxUSysFile::SetDefaultDirectory(Wide(m_temp.Path()).c_str());
        KxOaArchive::Initialise();
        KxOpPluginRegistry::Init();
        KxOpFileInfoElement::Init();
        KxOpFileDatabaseElement::Init();
        m_classes = std::make_unique<zav_testing::Classes>();
        KxOpPluginRegistry::CreateBuiltInPlugins();
        m_plugin = static_cast<KxOpZorPlugin*>(KxOpPluginRegistry::FindFilePlugin(u"m.zor", 1));
    }
    void TearDown() override {
        m_classes.reset();
        KxOpFileDatabaseElement::Term();
        KxOpFileInfoElement::Term();
        while (KxOpPluginRegistry::IsInitialised()) KxOpPluginRegistry::Term();
        KxOaArchive::Terminate();
        KxUSysFile::SetDefaultDirectory(nullptr);
        KxUOption::Term();
        GlobalPropsTest::TearDown();
    }

    KxTestTempDir m_temp;
    zor_testing::Components m_components;
    std::unique_ptr<zav_testing::Classes> m_classes;
    KxOpZorPlugin* m_plugin = nullptr;
};

}  // namespace zor_plugin_testing
