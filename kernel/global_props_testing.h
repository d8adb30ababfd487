#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kernel/global_props.h"
#include "kernel/option_access.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/registry.h"
#include "runtime/registry_store.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

// A test of the kernel's option groups: names and the registry run, with the user hive in a
// temporary folder; the groups are terminated at the end however often they were initialised.
namespace global_props_testing {

class GlobalPropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxUName::Init();
        KxURegistryStore::SetFolder(std::u16string(m_dir.Path().begin(), m_dir.Path().end()).c_str());
        KxURegistry::Init();
        m_previous = KxURegistry::SetLocationProvider(&m_basic);
    }
    void TearDown() override {
        while (KxOpGlobalProps::IsInitialised()) KxOpGlobalProps::Terminate();
        KxURegistry::SetLocationProvider(m_previous);
        KxURegistry::Term();
        KxUName::Term();
    }

    static void Initialise() { KxOpGlobalProps::Initialise(); }
    static int32_t Method() { return KxOpReadEnum("interface.selection.highlight.method"); }
    static std::string AvatarText() {
        KxUData value;
        KxUOptionSet::GetGlobalValue("interface.viewpoints.viewer.third_person.avatar", &value);
        return value.GetString() ? value.GetString() : "<none>";
    }
    // The lines of the user hive's key whose path ends in key, up to the next key.
    std::string KeySection(const std::string& key) const {
        std::ifstream in(m_dir.Path() + "/current_user.reg", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string hive = text.str();
        const size_t start = hive.find("\\" + key + "]");
        if (start == std::string::npos) return "<no key>";
        const size_t end = hive.find("\n[", start);
        return hive.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
    KxTestScopedEnv m_env{"KX_REGISTRY_DIR", nullptr};
    KxUBasicRegistryLocationProvider m_basic{u"Quarlo\\1.0"};
    KxURegistryLocationProvider* m_previous = nullptr;
};

}  // namespace global_props_testing
