// The resolver's registries: aliases and the embedded files extracted so far, each kept while its
// document is unchanged. The lock guards only the tables; no file is resolved, downloaded or
// extracted while it is held, and replaced files are deleted after it is given up.
#include <mutex>
#include <string>
#include <vector>

#include "formats/native/file_resolver_internal.h"
#include "runtime/sys_file.h"
#include "storage/file_protocol.h"

namespace {

// One lock serves all registries. It is not recursive, so nothing called while it is held may come
// back into a function that takes it.
std::mutex g_lock;

// Files to delete once the lock is given up.
void DeleteFiles(const std::vector<std::u16string>& files) {
    for (const std::u16string& file : files) KxUSysFile::DeleteFile(file.c_str(), true);
}

// False when no protocol takes the address or the protocol cannot give the information.
bool QueryDocument(const std::u16string& document, KxUFileInfo* info) {
    KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByURL(document.c_str());
    return protocol && protocol->GetFileInfo(document.c_str(), info);
}

std::u16string DocumentOf(const char16_t* address) {
    KxUString document;
    KxUString8 chunk;
    KxOpFileResolver::ParseEmbeddedAddress(address, &document, &chunk);
    return kx_resolver::Text(document);
}

}  // namespace

void KxOpFileResolver::SetAlias(KxOpFileResolverRegistry* registry, const char16_t* key,
                                const char16_t* path) {
    // A null registry stands for the global one, which can be null too, hence the second test.
    if (!registry) registry = kx_resolver::g_registry;
    if (!registry || !key) return;
    const std::lock_guard<std::mutex> lock(g_lock);
    // A null path removes the alias, while an empty one is stored like any other text.
    if (path)
        registry->m_tables->aliases[key] = path;
    else
        registry->m_tables->aliases.erase(key);
}

void KxOpFileResolver::AddAlias(const KxOpFileResolveRequest* request, const char16_t* path,
                                const char16_t* alias) {
    if (!request || kx_resolver::IsEmpty(path)) return;
    // The key is built just as RunStrategies builds it, so a relative path gets the request's
    // reference file added and is found again only from that file. A null alias removes the entry.
    SetAlias(kx_resolver::RegistryOf(request),
             kx_resolver::AliasKey(request, path, ClassifyPath(path)).c_str(), alias);
}

bool KxOpFileResolver::FindAlias(KxOpFileResolverRegistry* registry, const char16_t* key, KxUString* path) {
    if (!registry) registry = kx_resolver::g_registry;
    if (!registry || !key) return false;
    const std::lock_guard<std::mutex> lock(g_lock);
    const auto found = registry->m_tables->aliases.find(key);
    if (found == registry->m_tables->aliases.end()) return false;
    // The text is copied while the lock is held, because another thread could replace or erase the
    // entry afterwards. A null path only asks whether the alias exists.
    if (path) path->Assign(found->second.c_str());
    return true;
}

bool KxOpFileResolver::RegisterExtracted(KxOpFileResolverRegistry* registry, const char16_t* address,
                                         const char16_t* localPath) {
    if (!registry) registry = kx_resolver::g_registry;
    if (!registry || kx_resolver::IsEmpty(address) || kx_resolver::IsEmpty(localPath)) return false;
    const std::u16string document = DocumentOf(address);
    KxUFileInfo info;
    // The document is queried before the lock is taken. Without its information there would be
    // nothing to compare in FindExtracted, so the file is not registered.
    if (!QueryDocument(document, &info)) return false;
    std::vector<std::u16string> replaced;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        KxOpFileResolverRegistry::Tables::Extracted& record = registry->m_tables->extracted[address];
        // A new record has an empty path and replaces nothing. The same path registered again must
        // not be deleted either, since it now holds the current extraction.
        if (!record.localPath.empty() && record.localPath != localPath) replaced.push_back(record.localPath);
        record.document = document;
        record.documentInfo = info;
        record.localPath = localPath;
    }
    DeleteFiles(replaced);
    return true;
}

bool KxOpFileResolver::FindExtracted(KxOpFileResolverRegistry* registry, const char16_t* address,
                                     KxUString* localPath) {
    if (!registry) registry = kx_resolver::g_registry;
    if (!registry || kx_resolver::IsEmpty(address)) return false;
    KxOpFileResolverRegistry::Tables::Extracted record;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        const auto found = registry->m_tables->extracted.find(address);
        if (found == registry->m_tables->extracted.end()) return false;
        // The record is copied so that the document and the local file can be checked without the
        // lock.
        record = found->second;
    }
    KxUFileInfo now;
    // The copy counts only while the document is the same version and the file still exists. A
    // stale record stays in the table until RegisterExtracted overwrites it, which also deletes
    // the old file if the path differs.
    if (!QueryDocument(record.document, &now) || !KxUFileInfo::IsSameVersion(now, record.documentInfo) ||
        !KxUSysFile::Exists(record.localPath.c_str()))
        return false;
    if (localPath) localPath->Assign(record.localPath.c_str());
    return true;
}

void KxOpFileResolver::ClearRegistry(KxOpFileResolverRegistry* registry) {
    if (!registry) return;
    std::vector<std::u16string> extracted;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        // The paths are collected and the tables emptied under one lock, so no later lookup finds
        // a record whose file is about to be deleted.
        for (const auto& entry : registry->m_tables->extracted) extracted.push_back(entry.second.localPath);
        registry->m_tables->extracted.clear();
        registry->m_tables->aliases.clear();
    }
    DeleteFiles(extracted);
}

void KxOpFileResolver::ClearGlobalRegistry() {
    // This empties the global registry but leaves it in place; a null one is ignored.
    ClearRegistry(kx_resolver::g_registry);
}

KxOpFileResolverRegistry* KxOpFileResolver::GetGlobalRegistry() {
    return kx_resolver::g_registry;
}
