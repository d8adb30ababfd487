// Embedded addresses ("zor:///document#name"): parsed, formatted, rebased to a document, and made
// for the files a document embeds, each named once and numbered when its name is taken.
#include <string>

#include "formats/native/file_resolver_internal.h"

// Splits embedded addresses into document and chunk name, and builds them back.
// MakeEmbeddedAddress picks one name per path, records it in the embed registry and formats the
// address; LookUpEmbedName reads that name back without assigning one. Chunk names are handed out
// with the "zor:" prefix but stored in the registry and written in addresses without it.
int32_t KxOpFileResolver::ParseEmbeddedAddress(const char16_t* address, KxUString* documentPath,
                                               KxUString8* chunkName) {
    if (!KxUWcsStartsWith(address, kx_resolver::kEmbeddedPrefix)) return 0;
    const int32_t n = KxUWcsLen(address);
    int32_t hash = -1;
    for (int32_t i = n - 2; i >= kx_resolver::kEmbeddedPrefixLength && hash < 0; --i)
        if (address[i] == u'#') hash = i;
    if (hash < 0) return 0;
    if (documentPath)
        documentPath->AssignN(address + kx_resolver::kEmbeddedPrefixLength,
                              hash - kx_resolver::kEmbeddedPrefixLength);
    if (chunkName) {
        KxUString8 name;
        KxUString8::FromWideUtf8(address + hash + 1, &name, true);
        chunkName->Assign(kx_resolver::kChunkPrefix);
        chunkName->Append(name.GetData());
    }
    return 1;
}

void KxOpFileResolver::FormatEmbeddedAddress(const char16_t* documentName, const char* chunkName,
                                             KxUString* out) {
    if (!out) return;
    const char* name = chunkName ? chunkName : "";
    if (KxUStrStartsWith(name, kx_resolver::kChunkPrefix)) name += kx_resolver::kChunkPrefixLength;
    KxUString wide;
    KxUString::FromUtf8(name, -1, &wide);
    out->Format(u"zor:///%ls#%ls", documentName ? documentName : u".", kx_resolver::Text(wide));
}

int32_t KxOpFileResolver::RebaseEmbeddedAddress(const char16_t* address, const char16_t* documentPath,
                                                KxUString* out) {
    constexpr const char16_t* own = u"zor:///.#";
    if (!KxUWcsStartsWith(address, own)) return 0;
    if (out) out->Format(u"zor:///%ls#%ls", documentPath ? documentPath : u"", address + KxUWcsLen(own));
    return 1;
}

bool KxOpFileResolver::MakeEmbeddedAddress(KxOpFileEmbedRegistry* registry, const char16_t* path,
                                           const char16_t* documentName, KxUString* address,
                                           KxUString8* chunkName) {
    if (!registry || kx_resolver::IsEmpty(path)) return false;
    KxOpFileEmbedRegistry::Tables& tables = *registry->m_tables;
    KxUString8 full;
    auto give = [&](const std::string& name) {
        full.Assign(kx_resolver::kChunkPrefix);
        full.Append(name.c_str());
        if (address) FormatEmbeddedAddress(documentName, full.GetData(), address);
        if (chunkName) chunkName->Assign(full.GetData());
    };
    const auto known = tables.names.find(path);
    // False here still fills the outputs, unlike the false for a null registry or empty path.
    if (known != tables.names.end()) {
        give(known->second);
        return false;
    }
    std::string name;
    const int32_t kind = ClassifyPath(path);
    // A file that is already embedded keeps its chunk name, without the document part of its
    // address.
    if (kind == eKindEmbedded) {
        KxUString8 embedded;
        if (ParseEmbeddedAddress(path, nullptr, &embedded))
            name = embedded.GetData() + kx_resolver::kChunkPrefixLength;
    }
    if (name.empty()) {
        std::u16string text =
            kx_resolver::FileNameOf(kind == eKindRemote ? kx_resolver::WithSlashes(path).c_str() : path);
        // Parsing splits at the last "#", so one inside the name would cut it: "a#1.png" becomes
        // "a1.png".
        std::erase(text, u'#');
        KxUString8 utf8;
        KxUString8::FromWideUtf8(text.c_str(), &utf8, true);
        name = utf8.GetData() ? utf8.GetData() : "";
    }
    // An empty name could not be addressed: it is numbered like a taken one.
    if (name.empty() || tables.used.count(name)) {
        KxUString8 numbered;
        // If "a.png" is taken, "0 a.png" is tried, then "1 a.png", until one is free.
        for (int32_t i = 0;; ++i) {
            numbered.Format("%d %s", i, name.c_str());
            if (!tables.used.count(numbered.GetData())) break;
        }
        name = numbered.GetData();
    }
    // Both tables change together: one keeps names unique, the other gives the same path the same
    // name next time.
    tables.used.insert(name);
    tables.names.emplace(path, name);
    give(name);
    return true;
}

bool KxOpFileResolver::LookUpEmbedName(const KxOpFileEmbedRegistry* registry, const char16_t* path,
                                       KxUString8* chunkName) {
    if (!registry || !path) return false;
    const auto known = registry->m_tables->names.find(path);
    if (known == registry->m_tables->names.end()) return false;
    if (chunkName) {
        chunkName->Assign(kx_resolver::kChunkPrefix);
        chunkName->Append(known->second.c_str());
    }
    return true;
}
