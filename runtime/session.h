#pragma once
#include <cstdio>

#include "runtime/registry.h"
#include "runtime/string.h"
#include "runtime/string_vector.h"

// The facts about the hosting application; all texts owned.
struct KX_API KxUSessionInfo {
    char16_t* company = nullptr;
    char16_t* product = nullptr;
    char16_t* version = nullptr;
    char16_t* optionsKey = nullptr;
    char16_t* productVersionName = nullptr;
    char16_t* productRelease = nullptr;
    char16_t* productTitle = nullptr;
    char16_t* productInstall = nullptr;
    char* productName8 = nullptr;
    char16_t* productLine = nullptr;
    ~KxUSessionInfo();
};

class KX_API KxUSessionProvider {
public:
    virtual ~KxUSessionProvider();
    virtual const char16_t* GetName() = 0;
    virtual bool IsReadOnly() = 0;
    virtual bool IsTemporary() = 0;
    virtual bool IsRemote() = 0;
};

class KX_API KxUSessionFileProvider : public KxUSessionProvider {
public:
    virtual FILE* OpenFile() = 0;
    virtual void CloseFile(FILE* stream) = 0;
};

// The default file named by one path; opened for reading, shared with writers.
class KX_API KxUSessionDefaultFileProvider : public KxUSessionFileProvider {
public:
    explicit KxUSessionDefaultFileProvider(const char16_t* name);
    ~KxUSessionDefaultFileProvider() override;
    const char16_t* GetName() override { return m_name; }
    bool IsReadOnly() override { return false; }
    bool IsTemporary() override { return false; }
    bool IsRemote() override { return false; }
    FILE* OpenFile() override;  // none when it does not open
    void CloseFile(FILE* stream) override;

private:
    char16_t* m_name;
};

// The one root "Software\<company>\<product>\<version>".
class KX_API KxUSessionRegistryLocationProvider : public KxURegistryLocationProvider {
public:
    explicit KxUSessionRegistryLocationProvider(const KxUSessionInfo& info);
    int32_t GetCount() override { return m_roots.GetLength(); }
    const char16_t* GetRoot(int32_t index) override { return m_roots.GetAt(index)->Get(); }  // unchecked

private:
    KxUWStringPtrVector m_roots;
};

class KX_API KxUAppInfoProvider {
public:
    virtual void GetInfo(int32_t kind, KxUString* out) = 0;
    virtual ~KxUAppInfoProvider();
};

// Kind 0: the user's local application-data folder followed by company and product line.
class KX_API KxUSessionAppInfoProvider : public KxUAppInfoProvider {
public:
    void GetInfo(int32_t kind, KxUString* out) override;
};

// The front other modules ask for application facts.
class KX_API KxUAppInfo {
public:
    static void Init();
    static void Term();  // also forgets the provider
    static int32_t IsInitialised();
    static void GetInfo(int32_t kind, KxUString* out);
    static KxUAppInfoProvider* SetProvider(KxUAppInfoProvider* provider);
};

// The session: the application's facts with their defaults, and the providers it installs.
class KX_API KxUSession {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static const char16_t* GetCompany();
    static const char16_t* GetProduct();
    static const char16_t* GetVersion();
    static const char16_t* GetOptionsKey();
    static const char16_t* GetProductVersionName();
    static const char16_t* GetProductRelease();
    static const char16_t* GetProductTitle();
    static const char16_t* GetProductInstall();
    static const char* GetProductName8();
    static const char16_t* GetProductLine();
    static const KxUSessionInfo* GetInfo();
    static const char* GetMajorVersion();
    static const char* GetMinorVersion();
    static void CreateInfo(KxUSessionInfo* info);

    static const char16_t* GetDefaultFileName();  // none without a provider
    static void SetDefaultFile(const char16_t* path);
    // The previous provider when the session did not own it, else none.
    static KxUSessionFileProvider* SetDefaultFileProvider(KxUSessionFileProvider* provider, bool owned);
};

// The network component: it only registers itself.
class KX_API KxUSysNetwork {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};
