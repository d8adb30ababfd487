/*
 * Maps URL schemes to protocol objects and answers questions about URLs through them. The registry
 * owns the registered objects until they are unregistered, and one object may serve several
 * schemes. The base class supplies default behaviour for protocols that do not override it. The
 * free functions at the end look up the protocol of a URL and delegate to it; the longest of them
 * turns a URL into a local file by way of a cache. Init must come before the first use, and Term
 * deletes the registry with what is still in it.
 */
#include "storage/file_protocol.h"

#include <algorithm>
#include <vector>

#include "runtime/component.h"
#include "runtime/lock_file.h"
#include "runtime/sys_file.h"
#include "runtime/url.h"
#include "storage/cache_manager.h"
#include "storage/file_info.h"
#include "storage/file_url.h"

namespace {

KxUComponent g_file_protocol_component;
KxUFileProtocolRegistry* g_protocol_registry = nullptr;

// A URL's text as the result of a resolution: local path for "file" URLs.
void UrlResultText(const KxUUrl& url, KxUString* out) {
    if (url.IsFile())
        url.GetLocalPath(out);
    else
        out->Assign(url.GetText());
}

// An invalid URL has no protocol at all, whereas a valid one without a scheme gets the default
// protocol.
KxUFileProtocol* FindProtocolOfScheme(const KxUUrl& url) {
    if (!url.IsValid()) return nullptr;
    return KxUFileProtocolRegistry::Get()->FindByScheme(url.GetScheme());
}

}  // namespace

KxUFileProtocol::~KxUFileProtocol() = default;

bool KxUFileProtocol::IsRemoteURL(const char16_t*) {
    return IsRemote();
}

// The window reaches 16 blocks to either side. Taking the smaller of block and 16 keeps the
// unsigned subtraction from wrapping: block 5 gives 0 to 21, block 100 gives 84 to 116. The handle
// is not consulted, so last may lie beyond the end of the file.
void KxUFileProtocol::GetPrefetchWindow(void*, uint32_t block, uint32_t* first, uint32_t* last) {
    if (first) *first = block - std::min<uint32_t>(block, 16);
    if (last) *last = block + 16;
}

bool KxUFileProtocol::QueryFlagB() {
    return false;
}

// This and the connection and request defaults below report failure and do nothing; a protocol
// that downloads ranges has to override them together.
int64_t KxUFileProtocol::ReadRangeRaw(void*, void*, void*, uint64_t, uint32_t, void*, uint64_t*) {
    return -1;
}

void* KxUFileProtocol::OpenConnection(void*) {
    return nullptr;
}

bool KxUFileProtocol::CloseConnection(void*) {
    return false;
}

void* KxUFileProtocol::CreateRequest(void*, uint64_t, uint32_t) {
    return nullptr;
}

bool KxUFileProtocol::FreeRequest(void*) {
    return false;
}

void KxUFileProtocol::GetFileName(const char16_t* url, KxUString* out) {
    DefaultFileName(url, out);
}

void KxUFileProtocol::Canonicalise(const char16_t* url, KxUString* out) {
    if (out) out->Assign(url);
}

// Tries the last part of the path, then the host, then the whole text, so a URL whose path ends
// without a name is still called something. An invalid URL is returned as it stands.
void KxUFileProtocol::DefaultFileName(const char16_t* url, KxUString* out) {
    if (!out) return;
    const KxUUrl parsed(url, true);
    if (!parsed.IsValid()) {
        out->Assign(url);
        return;
    }
    KxUString local;
    KxUString name;
    parsed.GetLocalPath(&local);
    KxUSysFile::GetFileName(local.GetData(), &name);
    if (name.GetLength() == 0) name.Assign(parsed.GetHost());
    if (name.GetLength() == 0) name.Assign(url);
    out->Swap(name);
}

bool KxUFileProtocol::DefaultResolveRelative(const char16_t* base, const char16_t* relative, KxUString* out) {
    const KxUUrl baseUrl(base, true);
    const KxUUrl relativeUrl(relative, true);
    KxUUrl resolved;
    baseUrl.Resolve(relativeUrl, &resolved);
    if (out) UrlResultText(resolved, out);
    return true;
}

// Expresses the reference relative to the old document and resolves that against the new one. With
// old document a/doc, reference a/img/p and new document b/doc, the relative step is img/p and the
// result b/img/p.
bool KxUFileProtocol::DefaultRebaseReference(const char16_t* oldDocument, const char16_t* reference,
                                             const char16_t* newDocument, KxUString* out) {
    // Cleared first, so that a refusal leaves no earlier text behind.
    if (out) out->Assign(nullptr);
    if (!oldDocument || !*oldDocument) return false;
    const KxUUrl oldUrl(oldDocument, true);
    const KxUUrl referenceUrl(reference, true);
    const char16_t* oldScheme = oldUrl.GetScheme();
    const char16_t* referenceScheme = referenceUrl.GetScheme();
    // The first test catches a scheme on one side only; after it both are null, which passes, or
    // both are set, so the comparison never receives a null.
    if (!oldScheme != !referenceScheme || (oldScheme && !KxUWcsEqual(oldScheme, referenceScheme)))
        return false;
    KxUUrl relative;
    oldUrl.MakeRelative(referenceUrl, &relative);
    const KxUUrl newUrl(newDocument, true);
    KxUUrl rebased;
    newUrl.Resolve(relative, &rebased);
    if (out) UrlResultText(rebased, out);
    return true;
}

void KxUFileProtocolRegistry::Init() {
    if (!KxUComponent::Init(&g_file_protocol_component, "KxUFileProtocolRegistry")) return;
    KxUString::Init();
    KxUDict::Init();
}

// The registry goes before the dictionary and string components, because its destructor still
// walks and frees a dictionary.
void KxUFileProtocolRegistry::Term() {
    if (!KxUComponent::Term(&g_file_protocol_component)) return;
    delete g_protocol_registry;
    g_protocol_registry = nullptr;
    KxUDict::Term();
    KxUString::Term();
}

int32_t KxUFileProtocolRegistry::IsInitialised() {
    return g_file_protocol_component.initCount;
}

// Creates the registry on first use. After Term has deleted it, another call would start a new,
// empty one.
KxUFileProtocolRegistry* KxUFileProtocolRegistry::Get() {
    if (!g_protocol_registry) g_protocol_registry = new KxUFileProtocolRegistry();
    return g_protocol_registry;
}

KxUFileProtocolRegistry::KxUFileProtocolRegistry() {
    KxUDict::NewWStringDict(&m_schemes);
}

KxUFileProtocolRegistry::~KxUFileProtocolRegistry() {
    // Each object once, however many schemes name it.
    std::vector<KxUFileProtocol*> protocols;
    // The objects are collected before the dictionary is destroyed, since afterwards nothing would
    // lead to them. The default needs no separate delete, as it is also an entry of the
    // dictionary.
    for (KxUDictIter* it = KxUDictIter::Begin(m_schemes); it; KxUDictIter::Next(it))
        protocols.push_back(static_cast<KxUFileProtocol*>(it->Value()));
    KxUDict::DestroyWStringDictFreeingKeys(&m_schemes);
    // Sorting puts equal pointers side by side, which unique needs. An object registered for two
    // schemes appears twice in the list and is deleted once.
    std::sort(protocols.begin(), protocols.end());
    protocols.erase(std::unique(protocols.begin(), protocols.end()), protocols.end());
    for (KxUFileProtocol* protocol : protocols) delete protocol;
}

bool KxUFileProtocolRegistry::IsRegistered(const KxUFileProtocol* protocol) const {
    for (KxUDictIter* it = KxUDictIter::Begin(m_schemes); it; KxUDictIter::Next(it)) {
        if (it->Value() != protocol) continue;
        // Leaving the loop early means the iterator must be deleted here; a loop that runs to its
        // end finishes with a null iterator.
        delete it;
        return true;
    }
    return false;
}

// On success the registry takes ownership; on a refusal the protocol was not stored and remains
// the caller's.
bool KxUFileProtocolRegistry::Register(const char16_t* scheme, KxUFileProtocol* protocol) {
    if (!scheme || !*scheme) {
        // A default chosen through SetDefault also blocks this. The object is stored under the
        // empty scheme as well, so that Unregister and the destructor can find it.
        if (m_default) return false;
        m_schemes.AddWString(u"", protocol);
        m_default = protocol;
        return true;
    }
    if (m_schemes.FindWStringSlot(scheme)) return false;
    m_schemes.AddWString(scheme, protocol);
    return true;
}

// Hands the object back to the caller. It may still be registered for other schemes, so it must
// not be deleted before the last of them is removed.
KxUFileProtocol* KxUFileProtocolRegistry::Unregister(const char16_t* scheme) {
    KxUFileProtocol* protocol = static_cast<KxUFileProtocol*>(m_schemes.RemoveWString(scheme ? scheme : u""));
    // A default that no scheme names any more would outlive its deletion by the caller.
    if (protocol && protocol == m_default && (!scheme || !*scheme || !IsRegistered(protocol)))
        m_default = nullptr;
    return protocol;
}

// Without a scheme this only asks whether there is a default. A scheme nobody registered clears
// the default and answers false.
bool KxUFileProtocolRegistry::SetDefault(const char16_t* scheme) {
    if (!scheme || !*scheme) return m_default != nullptr;
    void* protocol = nullptr;
    m_schemes.FindWString(scheme, &protocol);
    m_default = static_cast<KxUFileProtocol*>(protocol);
    return m_default != nullptr;
}

// The default serves URLs without a scheme only; a named scheme that is not registered gives null.
KxUFileProtocol* KxUFileProtocolRegistry::FindByScheme(const char16_t* scheme) const {
    if (!scheme || !*scheme) return m_default;
    void* protocol = nullptr;
    m_schemes.FindWString(scheme, &protocol);
    return static_cast<KxUFileProtocol*>(protocol);
}

KxUFileProtocol* KxUFileProtocolRegistry::FindByURL(const char16_t* url) const {
    const KxUUrl parsed(url);
    return parsed.IsValid() ? FindByScheme(parsed.GetScheme()) : nullptr;
}

KxUFileURLLocalCopy::~KxUFileURLLocalCopy() {
    delete lockRecord;
}

void KxUFileURLGetFileName(const char16_t* url, KxUString* out) {
    if (KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByURL(url))
        protocol->GetFileName(url, out);
    else
        KxUFileProtocol::DefaultFileName(url, out);
}

// The plain text is stored first, so a URL no protocol claims comes back unchanged.
void KxUFileURLCanonicalise(const char16_t* url, KxUString* out) {
    if (!out) return;
    out->Assign(url);
    if (KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByURL(url))
        protocol->Canonicalise(url, out);
}

// The base alone selects the protocol, as a relative reference need not carry a scheme.
bool KxUFileURLResolveRelative(const char16_t* base, const char16_t* relative, KxUString* out) {
    KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByURL(base);
    return protocol && protocol->ResolveRelative(base, relative, out);
}

// The protocol of the new document decides, since the result has to be valid there.
bool KxUFileURLRebaseReference(const char16_t* oldDocument, const char16_t* reference,
                               const char16_t* newDocument, KxUString* out) {
    KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByURL(newDocument);
    return protocol && protocol->RebaseReference(oldDocument, reference, newDocument, out);
}

// Answers 0 for a local protocol, 1 for a remote one and 2 when no protocol is found.
int32_t KxUFileURLQueryStatus(const char16_t* url) {
    KxUFileProtocol* protocol = FindProtocolOfScheme(KxUUrl(url));
    if (!protocol) return 2;
    return protocol->IsRemote() ? 1 : 0;
}

bool KxUFileURLIsReadable(const char16_t* url) {
    switch (KxUFileURLQueryStatus(url)) {
        case 0:
            return KxUSysFile::IsReadable(url);
        case 1: {
            KxUFileInfo info;
            KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByURL(url);
            // A remote file counts as readable once its protocol reports a size; nothing is
            // downloaded to find out.
            return protocol && protocol->GetFileInfo(url, &info) && info.HasSize();
        }
        default:
            return false;
    }
}

KxUFileURLLocalCopy* KxUFileURLGetLocalCopy(const char16_t* url, bool preferSystemCache,
                                            KxUProgress* progress) {
    KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByURL(url);
    KxUFileInfo info;
    // A known size is required of local files too, before any download starts.
    if (!protocol || !protocol->GetFileInfo(url, &info) || !info.HasSize()) return nullptr;
    protocol = FindProtocolOfScheme(KxUUrl(url));
    if (!protocol) return nullptr;
    KxUString path;
    path.Assign(url);
    const bool remote = protocol->IsRemote();
    // This value survives for local files and for the system's download cache, and is false for
    // both; a cache manager lookup replaces it with its own answer.
    bool temporary = !preferSystemCache && remote;
    KxUFileURLLookupResult lookup;
    if (remote) {
        if (!protocol->CanDownloadWhole()) return nullptr;
        // The system's download cache is used only when the caller prefers it and the protocol has
        // one. Every other remote case goes through the cache manager.
        if (!preferSystemCache || !protocol->HasSystemDownloadCache()) {
            if (!KxUCacheManager::LookUp(url, protocol, progress, false, &lookup)) return nullptr;
            path.Swap(lookup.localPath);
            temporary = lookup.temporary;
        } else if (!protocol->DownloadToCacheFile(url, progress, &path)) {
            return nullptr;
        }
    }
    // Covers all routes: a local path, a cache entry or a download must exist as a file before it
    // is handed out.
    if (!KxUSysFile::Exists(path.GetData())) return nullptr;
    KxUFileURLLocalCopy* copy = new KxUFileURLLocalCopy();
    copy->localPath.Swap(path);
    copy->temporary = temporary;
    copy->lockRecord = lookup.lockRecord;
    // Ownership of the lock record moves to the copy, whose destructor deletes it; clearing the
    // source leaves a single owner.
    lookup.lockRecord = nullptr;
    return copy;
}

// Deleting the copy also deletes its lock record, so the path comes back without it. A caller that
// needs the record for as long as it uses the file has to keep the copy object instead. On failure
// path is set to null.
bool KxUFileURLGetLocalCopyPath(const char16_t* url, KxUString* path, KxUProgress* progress) {
    KxUFileURLLocalCopy* copy = KxUFileURLGetLocalCopy(url, true, progress);
    if (path) path->Assign(copy ? copy->localPath.GetData() : nullptr);
    const bool found = copy != nullptr;
    delete copy;
    return found;
}
