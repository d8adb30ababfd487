// The session record and the providers it installs in the registry and the application front.
#include "runtime/session.h"

#include <initializer_list>

#include "runtime/component.h"
#include "runtime/sys_file.h"
#include "runtime/sys_registry.h"

namespace {

// The component records carry the init counts. The set-up and tear-down below run only when
// KxUComponent::Init or KxUComponent::Term returns true.
KxUComponent g_session;
KxUComponent g_appInfo;
KxUComponent g_network;
KxUSessionInfo* g_info;
KxUSessionRegistryLocationProvider* g_registryProvider;
KxUSessionAppInfoProvider* g_appInfoProvider;
// May be set before Init and, when the session does not own it, outlives Term.
KxUSessionFileProvider* g_fileProvider;
// Tells whether DropFileProvider deletes the provider or merely forgets it.
bool g_fileProviderOwned = true;
// Borrowed: the front calls this provider but does not delete it.
KxUAppInfoProvider* g_installedAppInfo;

// Leaves the ownership flag as it was, so a caller that installs a new provider must set the flag
// as well.
void DropFileProvider() {
    if (g_fileProviderOwned) delete g_fileProvider;
    g_fileProvider = nullptr;
}

}  // namespace

KxUSessionInfo::~KxUSessionInfo() {
    for (char16_t* text : {company, product, version, optionsKey, productVersionName, productRelease,
                           productTitle, productInstall, productLine})
        KxUWcsFree(text);
    KxUStrFree(productName8);
}

KxUSessionProvider::~KxUSessionProvider() = default;
KxUAppInfoProvider::~KxUAppInfoProvider() = default;

// Works on its own copy of the name, which the destructor frees, so the caller's text may go away
// afterwards.
KxUSessionDefaultFileProvider::KxUSessionDefaultFileProvider(const char16_t* name)
    : m_name(KxUWcsDup(name)) {}

KxUSessionDefaultFileProvider::~KxUSessionDefaultFileProvider() {
    KxUWcsFree(m_name);
}

FILE* KxUSessionDefaultFileProvider::OpenFile() {
    KxUString path;
    KxUSysFile::JoinPath(m_name, u"", &path, true);
    return KxUSysFile::Open(path.GetData(), 0, 3, 2, 3, 0, 0);
}

// Accepts null, so the result of a failed OpenFile can be passed straight back.
void KxUSessionDefaultFileProvider::CloseFile(FILE* stream) {
    if (stream) KxUSysFile::Close(stream);
}

// The root is joined once, here. Later changes to info do not reach it, so info must be filled
// before the provider is built.
KxUSessionRegistryLocationProvider::KxUSessionRegistryLocationProvider(const KxUSessionInfo& info) {
    KxUString root;
    KxUSysRegistry::JoinPath3(u"Software", info.company, info.product, info.version, &root);
    m_roots.PushBack(KxUWcsHolder::Create(root.GetData()));
}

// The output is emptied before the kind is looked at, so a kind other than 0 yields an empty text
// and not the caller's old one.
void KxUSessionAppInfoProvider::GetInfo(int32_t kind, KxUString* out) {
    if (!out) return;
    out->SetEmpty();
    if (kind != 0) return;
    KxUString folder;
    KxUSysFile::GetKnownFolder(2, &folder);
    const KxUSessionInfo* info = KxUSession::GetInfo();
    // Without a session the literals stand in. They equal the company and product line that
    // CreateInfo stores, so change both places together.
    KxUSysFile::JoinPath3(folder.GetData() ? folder.GetData() : u"", info ? info->company : u"VizodaZaza",
                          info ? info->productLine : u"Quarlo", out);
}

void KxUAppInfo::Init() {
    if (!KxUComponent::Init(&g_appInfo, "KxUAppInfo")) return;
    KxUString::Init();
}

// The provider is forgotten, not deleted; whoever installed it still has to dispose of it.
void KxUAppInfo::Term() {
    if (!KxUComponent::Term(&g_appInfo)) return;
    g_installedAppInfo = nullptr;
    KxUString::Term();
}

int32_t KxUAppInfo::IsInitialised() {
    return g_appInfo.initCount;
}

void KxUAppInfo::GetInfo(int32_t kind, KxUString* out) {
    if (g_installedAppInfo) {
        g_installedAppInfo->GetInfo(kind, out);
    } else if (out) {
        out->SetEmpty();
    }
}

// Hands back the replaced provider so that the caller can restore it later. Null uninstalls, after
// which GetInfo gives empty texts.
KxUAppInfoProvider* KxUAppInfo::SetProvider(KxUAppInfoProvider* provider) {
    KxUAppInfoProvider* previous = g_installedAppInfo;
    g_installedAppInfo = provider;
    return previous;
}

void KxUSession::Init() {
    if (!KxUComponent::Init(&g_session, "KxUSession")) return;
    KxURegistry::Init();
    KxUString::Init();
    KxUAppInfo::Init();
    // A provider chosen before Init is kept; the executable's directory serves just as the
    // default.
    if (!g_fileProvider) {
        KxUString folder;
        KxUSysFile::GetExecutableDirectory(&folder);
        g_fileProvider = new KxUSessionDefaultFileProvider(folder.GetData() ? folder.GetData() : u"");
        g_fileProviderOwned = true;
    }
    g_info = new KxUSessionInfo;
    // The info must be filled before the next line, because the registry provider reads company,
    // product and version in its constructor.
    CreateInfo(g_info);
    g_registryProvider = new KxUSessionRegistryLocationProvider(*g_info);
    KxURegistry::SetLocationProvider(g_registryProvider);
    g_appInfoProvider = new KxUSessionAppInfoProvider;
    KxUAppInfo::SetProvider(g_appInfoProvider);
}

// Undoes Init in reverse. Each provider is uninstalled before it is deleted, so neither the
// registry nor the application front is left with a dangling pointer.
void KxUSession::Term() {
    if (!KxUComponent::Term(&g_session)) return;
    KxUAppInfo::SetProvider(nullptr);
    delete g_appInfoProvider;
    g_appInfoProvider = nullptr;
    KxURegistry::SetLocationProvider(nullptr);
    delete g_registryProvider;
    g_registryProvider = nullptr;
    delete g_info;
    g_info = nullptr;
    // A provider the session does not own stays installed, and the next Init finds and keeps it.
    if (g_fileProviderOwned) DropFileProvider();
    KxUAppInfo::Term();
    KxUString::Term();
    KxURegistry::Term();
}

int32_t KxUSession::IsInitialised() {
    return g_session.initCount;
}

// Like the getters below that read g_info, returns null outside Init and Term. The text belongs to
// the session and must not be used after Term.
const char16_t* KxUSession::GetCompany() {
    return g_info ? g_info->company : nullptr;
}
const char16_t* KxUSession::GetProduct() {
    return g_info ? g_info->product : nullptr;
}
const char16_t* KxUSession::GetVersion() {
    return g_info ? g_info->version : nullptr;
}
const char16_t* KxUSession::GetOptionsKey() {
    return g_info ? g_info->optionsKey : nullptr;
}
const char16_t* KxUSession::GetProductVersionName() {
    return g_info ? g_info->productVersionName : nullptr;
}
const char16_t* KxUSession::GetProductRelease() {
    return g_info ? g_info->productRelease : nullptr;
}
const char16_t* KxUSession::GetProductTitle() {
    return g_info ? g_info->productTitle : nullptr;
}
const char16_t* KxUSession::GetProductInstall() {
    return g_info ? g_info->productInstall : nullptr;
}
const char* KxUSession::GetProductName8() {
    return g_info ? g_info->productName8 : nullptr;
}
const char16_t* KxUSession::GetProductLine() {
    return g_info ? g_info->productLine : nullptr;
}
const KxUSessionInfo* KxUSession::GetInfo() {
    return g_info;
}
// The two version parts are literals and need no Init. Together they spell the 1.0 that CreateInfo
// stores, so keep them in step.
const char* KxUSession::GetMajorVersion() {
    return "1";
}
const char* KxUSession::GetMinorVersion() {
    return "0";
}

// Fills a record that the caller owns; null is ignored.
void KxUSession::CreateInfo(KxUSessionInfo* info) {
    if (!info) return;
    KxUWcsAssign(&info->company, u"VizodaZaza");
    KxUWcsAssign(&info->product, u"Quarlo");
    KxUWcsAssign(&info->version, u"1.0");
    KxUWcsAssign(&info->optionsKey, u"Options");
    KxUWcsAssign(&info->productVersionName, u"Quarlo 1");
    KxUWcsAssign(&info->productRelease, u"VizodaZaza");
    KxUWcsAssign(&info->productTitle, u"Quarlo");
    KxUWcsAssign(&info->productInstall, u"Quarlo");
    KxUStrAssign(&info->productName8, "Quarlo");
    KxUWcsAssign(&info->productLine, u"Quarlo");
}

const char16_t* KxUSession::GetDefaultFileName() {
    return g_fileProvider ? g_fileProvider->GetName() : nullptr;
}

void KxUSession::SetDefaultFile(const char16_t* path) {
    // Built before the old provider is dropped, so path may be the very text that
    // GetDefaultFileName returned.
    KxUSessionFileProvider* provider = new KxUSessionDefaultFileProvider(path);
    DropFileProvider();
    g_fileProvider = provider;
    g_fileProviderOwned = true;
}

KxUSessionFileProvider* KxUSession::SetDefaultFileProvider(KxUSessionFileProvider* provider, bool owned) {
    // An owned provider is deleted on the next line, so the caller gets null for it and a pointer
    // only for one that was borrowed.
    KxUSessionFileProvider* previous = g_fileProviderOwned ? nullptr : g_fileProvider;
    DropFileProvider();
    // A null provider just removes the current one; a following Init then installs the default
    // again.
    if (provider) {
        g_fileProvider = provider;
        g_fileProviderOwned = owned;
    }
    return previous;
}

void KxUSysNetwork::Init() {
    KxUComponent::Init(&g_network, "KxUSysNetwork");
}

void KxUSysNetwork::Term() {
    KxUComponent::Term(&g_network);
}

int32_t KxUSysNetwork::IsInitialised() {
    return g_network.initCount;
}
