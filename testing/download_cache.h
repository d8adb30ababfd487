#pragma once
#include <string>

#include "runtime/session.h"
#include "runtime/string.h"
#include "testing/scoped_env.h"

// For the holder's lifetime the URL layer's downloads are cached below the given folder (the
// application folder it asks for) and go to loopback servers without a proxy.
class KxTestDownloadCache : public KxUAppInfoProvider {
public:
    explicit KxTestDownloadCache(const std::string& folder) : m_noProxy("http_proxy", nullptr) {
        KxUString::FromUtf8(folder.c_str(), -1, &m_folder);
        KxUAppInfo::Init();
        KxUAppInfo::SetProvider(this);
    }
    ~KxTestDownloadCache() override {
        KxUAppInfo::SetProvider(nullptr);
        KxUAppInfo::Term();
    }
    KxTestDownloadCache(const KxTestDownloadCache&) = delete;
    KxTestDownloadCache& operator=(const KxTestDownloadCache&) = delete;

    void GetInfo(int32_t, KxUString* out) override { out->Assign(m_folder.GetData()); }

private:
    KxTestScopedEnv m_noProxy;
    KxUString m_folder;
};
