#pragma once
#include <string>

#include "runtime/registry.h"
#include "runtime/registry_store.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "win32/application.h"

// A host of the window layer for one test: the user hive and the resource folder in temporary
// folders, and the four steps run in the program's order by Start and Stop.
namespace application_testing {

inline std::u16string Wide(const std::string& s) {
    KxUString wide;
    KxUString::FromUtf8(s.c_str(), int32_t(s.size()), &wide);
    return wide.GetData() ? wide.GetData() : u"";
}

class Host {
public:
    Host() {
        KxURegistryStore::SetFolder(Wide(m_registry.Path()).c_str());
        m_previous = KxURegistry::SetLocationProvider(&m_provider);
        KxUSysError::ClearLog();
    }
    ~Host() { KxURegistry::SetLocationProvider(m_previous); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const KxTestTempDir& Resources() const { return m_resources; }

    void Start(KxUString* language) {
        KxOwApplication::InitialiseErrorHandling(KxOwErrorHandlingConfig{});
        KxUResource::SetDefaultProgramDirectory(Wide(m_resources.Path()).c_str());
        KxOwApplication::InitialiseOptions(nullptr);
        KxOwApplication::InitialiseResources(language);
        KxOwApplication::Initialise(KxOwApplicationConfig{});
    }
    static void Stop() {
        KxOwApplication::Terminate();
        KxOwApplication::TerminateResources();
        KxOwApplication::TerminateOptions();
        KxOwApplication::TerminateErrorHandling();
    }

private:
    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_registry;
    KxTestTempDir m_resources;
    KxTestScopedEnv m_env{"KX_REGISTRY_DIR", nullptr};
    KxUBasicRegistryLocationProvider m_provider{u"Quarlo\\1.0"};
    KxURegistryLocationProvider* m_previous = nullptr;
};

}  // namespace application_testing
