// The folder listings of a resolution batch, the requests that share them, and the registries'
// tables.
#include "formats/native/file_resolver_internal.h"
#include "runtime/sys_crt.h"
#include "runtime/sys_file.h"

// The cache owns its tables from here to its destructor; one cache can serve several requests.
KxOpFileListingCache::KxOpFileListingCache() : m_folders(new Folders) {}

KxOpFileListingCache::~KxOpFileListingCache() {
    delete m_folders;
}

bool KxOpFileListingCache::FindFile(const char16_t* candidate, KxUString* found) {
    if (kx_resolver::IsEmpty(candidate)) return false;
    // With a log set, each non-empty candidate is written on its own line, found or not. Names
    // tried directly through FindNoCase are not logged.
    if (m_log) {
        m_log->Append(candidate);
        m_log->AppendChar(u'\n');
    }
    // The disk is asked first, so an exact hit costs no listing, and a file created after its
    // folder was listed is still found under its exact name.
    if (KxUSysFile::Exists(candidate)) {
        if (found) found->Assign(candidate);
        return true;
    }
    return FindNoCase(candidate, found);
}

bool KxOpFileListingCache::FindNoCase(const char16_t* candidate, KxUString* found) {
    const std::u16string folder = kx_resolver::FolderOf(candidate);
    std::u16string name = kx_resolver::FileNameOf(candidate);
    if (folder.empty() || name.empty()) return false;
    // The folder gets an entry even when nothing is listed in it, so it is not listed again in
    // this batch.
    const auto [at, fresh] = m_folders->listings.try_emplace(folder);
    std::unordered_map<std::u16string, std::u16string>& entries = at->second;
    if (fresh) {
        KxUSysFileFind* find = KxUSysFile::FindFirst(folder.c_str());
        for (; KxUSysFile::FindHasEntry(find); KxUSysFile::FindNext(find)) {
            std::u16string entry = kx_resolver::Text(find->entry->name);
            std::u16string key = entry;
            for (char16_t& c : key) c = KxUSysToWUpper(c);
            // Where two entries differ only in case, the first one listed keeps the key.
            entries.try_emplace(std::move(key), std::move(entry));
        }
        KxUSysFile::FindCloseIfOpen(find);
    }
    for (char16_t& c : name) c = KxUSysToWUpper(c);
    const auto match = entries.find(name);
    if (match == entries.end()) return false;
    // The name is joined as the disk spells it: WOOD.png finds Wood.PNG.
    if (found) kx_resolver::Join(folder, match->second, found);
    return true;
}

int32_t KxOpFileListingCache::GetFolderCount() const {
    return int32_t(m_folders->listings.size());
}

KxOpFileResolveRequest::KxOpFileResolveRequest() = default;

KxOpFileResolveRequest::~KxOpFileResolveRequest() {
    DropListings();
}

void KxOpFileResolveRequest::CopyFrom(const KxOpFileResolveRequest& other) {
    if (this == &other) return;
    flags = other.flags;
    referenceFile.Assign(other.referenceFile.GetData());
    savedLocation.Assign(other.savedLocation.GetData());
    searchPaths.Assign(other.searchPaths.GetData());
    baseFolder.Assign(other.baseFolder.GetData());
    extra.Assign(other.extra.GetData());
    registry = other.registry;
    progress = other.progress;
    state = other.state;
    makeLocal = other.makeLocal;
    DropListings();
    // The listings are borrowed, since DropListings has just cleared the ownership flag, so this
    // copy must not use them after their owner is gone.
    m_listings = other.GetListings();
}

// The cache is created at the first use, and the request that creates it owns it.
KxOpFileListingCache* KxOpFileResolveRequest::GetListings() const {
    if (!m_listings) {
        m_listings = new KxOpFileListingCache;
        m_ownsListings = true;
    }
    return m_listings;
}

void KxOpFileResolveRequest::DropListings() {
    if (m_ownsListings) delete m_listings;
    m_listings = nullptr;
    m_ownsListings = false;
}

KxOpFileResolverRegistry::KxOpFileResolverRegistry() : m_tables(new Tables) {}

KxOpFileResolverRegistry::~KxOpFileResolverRegistry() {
    // Clearing reads the tables for the extracted files to delete, so it has to come before the
    // tables go.
    KxOpFileResolver::ClearRegistry(this);
    delete m_tables;
}

KxOpFileEmbedRegistry::KxOpFileEmbedRegistry() : m_tables(new Tables) {}

KxOpFileEmbedRegistry::~KxOpFileEmbedRegistry() {
    delete m_tables;
}
