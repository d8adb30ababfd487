// The file resolver's strategies: a fixed order, each trying candidate files until one exists.
// Candidates are tested through the request's folder listings, so a stored name whose case
// differs from the file's is still found, and each folder is listed once per batch.
#include <string>
#include <vector>

#include "formats/native/file_resolver_internal.h"
#include "runtime/sys_file.h"
#include "runtime/url.h"
#include "storage/file_protocol.h"
#include "storage/file_url.h"

namespace kx_resolver {

namespace {

// The components below the root (a network root's server included), split at both separators.
std::vector<std::u16string> ComponentsOf(const char16_t* path) {
    std::vector<std::u16string> parts;
    int32_t root = 0;
    KxUSysFile::GetRootLength(path, &root);
    const int32_t n = KxUWcsLen(path);
    int32_t i = root;
    // After a root of two separators the server name is skipped as well, so //server/share/a.png
    // gives share and a.png.
    if (root == 2)
        while (i < n && !IsSeparator(path[i])) ++i;
    while (i < n) {
        while (i < n && IsSeparator(path[i])) ++i;
        const int32_t start = i;
        while (i < n && !IsSeparator(path[i])) ++i;
        // Repeated or trailing separators give no empty parts.
        if (i > start) parts.emplace_back(path + start, size_t(i - start));
    }
    return parts;
}

// The folder of the path and every folder above it, nearest first.
std::vector<std::u16string> AncestorsOf(const char16_t* path) {
    std::vector<std::u16string> folders;
    KxUString folder;
    folder.Assign(FolderOf(path).c_str());
    while (folder.GetLength() > 0) {
        folders.emplace_back(Text(folder));
        const int32_t parent = KxUSysFile::DirectoryLength(folder.GetData(), folder.GetLength());
        // A root may be its own directory. Without this test the folder would stop getting shorter
        // and the loop would not end.
        if (parent <= 0 || parent >= folder.GetLength()) break;
        folder.Mid(0, parent, &folder);
    }
    return folders;
}

// The local path of an absolute path or "file" URL.
void LocalPathOf(const char16_t* path, KxUString* out) {
    // Plain absolute paths are taken before any URL parsing. Text that gives no local path is
    // passed on as written and is then simply looked up.
    if (KxUSysFile::IsAbsolutePath(path)) {
        out->Assign(path);
        return;
    }
    const KxUUrl url(path);
    if (!url.IsValid() || !url.GetLocalPath(out)) out->Assign(path);
}

// The request's reference file as the batch keeps it: every entry of a load shares it.
const KxOpFileListingCache::Folders& ReferenceOf(const KxOpFileResolveRequest* request) {
    // The result lives in the shared cache and is overwritten when a request with another
    // reference file uses the same cache, so do not hold it across such a call.
    KxOpFileListingCache::Folders& tables = *request->GetListings()->GetTables();
    const char16_t* reference = Text(request->referenceFile);
    // A kind of -1 means nothing has been worked out yet. Otherwise the classification and the
    // folder walk are repeated only when the reference text changes.
    if (tables.referenceKind < 0 || tables.reference != reference) {
        tables.reference = reference;
        tables.referenceKind = KxOpFileResolver::ClassifyPath(reference);
        tables.ancestors = AncestorsOf(reference);
    }
    return tables;
}

bool IsRemoteReference(const KxOpFileResolveRequest* request) {
    return ReferenceOf(request).referenceKind == KxOpFileResolver::eKindRemote;
}

bool FillInfo(const char16_t* path, KxOpFileResolveInfo* record) {
    KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByURL(path);
    // The path and offset are set only once the information has been read.
    if (!protocol || !protocol->GetFileInfo(path, &record->info)) return false;
    record->path.Assign(path);
    record->offset = 0;
    return true;
}

}  // namespace

// Aliases of relative paths hold only for the file that refers to them.
std::u16string AliasKey(const KxOpFileResolveRequest* request, const char16_t* path, int32_t kind) {
    std::u16string key(path);
    // For example, tex/a.png referred to by /p/car becomes "tex/a.png|/p/car", so another file's
    // tex/a.png can have its own alias. Other kinds of path are the key as they stand.
    if (kind == KxOpFileResolver::eKindRelative) {
        key += u'|';
        key += Text(request->referenceFile);
    }
    return key;
}

int32_t AcceptLocal(const KxOpFileResolveRequest* request, const char16_t* candidate,
                    const char16_t* lookedUp, KxOpFileResolveOutput* out) {
    if (IsEmpty(candidate)) return kGoOn;
    KxUString found;
    if (!request->GetListings()->FindFile(candidate, &found)) return kGoOn;
    // The information is read before any path is set, so a failure leaves the path outputs
    // untouched. The 2 also stops the search, unlike kGoOn.
    if (out->fileInfo && !FillInfo(found.GetData(), out->fileInfo)) return 2;
    // The path handed out is the one the listings found, whose case may differ from the
    // candidate's.
    SetResolved(out, found.GetData());
    if (out->foundPath) out->foundPath->Assign(lookedUp ? lookedUp : found.GetData());
    return 0;
}

int32_t AcceptLocal(const KxOpFileResolveRequest* request, const KxUString& candidate,
                    KxOpFileResolveOutput* out) {
    return AcceptLocal(request, candidate.GetData(), nullptr, out);
}

namespace {

int32_t AcceptRemote(const KxOpFileResolveRequest* request, const char16_t* candidate,
                     KxOpFileResolveOutput* out) {
    if (IsEmpty(candidate)) return kGoOn;
    if (!KxUFileURLIsReadable(candidate) && !KxUSysFile::Exists(candidate)) return kGoOn;
    const bool wantsPath = out->resolvedPath || out->resolvedCopy;
    // A download is needed only when the caller wants a path and either asks for a local file or
    // also wants file information, which must then describe that same local copy.
    if (wantsPath && (request->makeLocal || out->fileInfo)) {
        KxUString local;
        // A failed download only rules out this candidate, so the later strategies still get their
        // turn.
        if (!Download(request, candidate, &local)) return kGoOn;
        if (out->fileInfo && !FillInfo(local.GetData(), out->fileInfo)) return 2;
        SetResolved(out, local.GetData());
    } else if (wantsPath) {
        // With no need for a local copy, the remote address itself is the resolved path.
        SetResolved(out, candidate);
    } else if (out->fileInfo && !FillInfo(candidate, out->fileInfo)) {
        return 2;
    }
    // This stays the remote address even when the resolved path is a downloaded copy.
    if (out->foundPath) out->foundPath->Assign(candidate);
    return 0;
}

int32_t AcceptRemote(const KxOpFileResolveRequest* request, const KxUString& candidate,
                     KxOpFileResolveOutput* out) {
    return AcceptRemote(request, candidate.GetData(), out);
}

// A candidate by the kind of its text: URLs of remote protocols are remote, the rest local.
int32_t AcceptAny(const KxOpFileResolveRequest* request, const char16_t* candidate,
                  KxOpFileResolveOutput* out) {
    if (KxOpFileResolver::ClassifyPath(candidate) == KxOpFileResolver::eKindRemote)
        return AcceptRemote(request, candidate, out);
    KxUString local;
    LocalPathOf(candidate, &local);
    return AcceptLocal(request, local, out);
}

// An embedded address of the referencing document with 0x2, of any other with 0x1.
int32_t ResolveEmbedded(const KxOpFileResolveRequest* request, const char16_t* path,
                        KxOpFileResolveOutput* out) {
    KxUString document;
    KxUString8 chunkName;
    if (!KxOpFileResolver::ParseEmbeddedAddress(path, &document, &chunkName)) return 2;
    const bool own = KxUWcsEqual(document.GetData(), u".");
    // The document "." is the referencing file itself and so falls under the flag for relative
    // paths; a named document falls under the one for paths used as they are.
    if (!(request->flags & (own ? KxOpFileResolveRequest::eRelative : KxOpFileResolveRequest::eUsePath)))
        return 2;
    const char16_t* holder = own ? request->referenceFile.GetData() : document.GetData();
    // RunStrategies only tests for 0 here, so 1 and 2 both lead on to the alias and the fallback.
    if (IsEmpty(holder)) return 1;
    return Extract(request, holder, chunkName.GetData(), out);
}

// The path itself, then the path rebased from where the referencing file was saved.
int32_t ResolveAbsolute(const KxOpFileResolveRequest* request, const char16_t* path, const KxUString& local,
                        KxOpFileResolveOutput* out) {
    int32_t result = AcceptLocal(request, local, out);
    // Rebasing needs both the place where the file was saved and the place where it is now. A
    // failure code from the first try is returned as well.
    if (result != kGoOn || request->savedLocation.GetLength() == 0 || request->referenceFile.GetLength() == 0)
        return result;
    const char16_t* reference = request->referenceFile.GetData();
    // A remote reference is rebased as a URL from the original path, not from its local form.
    if (IsRemoteReference(request)) {
        KxUString rebased;
        if (!KxUFileURLRebaseReference(request->savedLocation.GetData(), path, reference, &rebased))
            return kGoOn;
        return AcceptRemote(request, rebased, out);
    }
    KxUString below, candidate;
    // For example, a file saved as /old/car that refers to /old/tex/a.png has tex/a.png below its
    // folder. With the reference file now at /new/car, the candidate is /new/tex/a.png.
    KxUSysFile::GetPathBelow(FolderOf(request->savedLocation.GetData()).c_str(), local.GetData(), &below);
    // A path that does not lie below the saved folder cannot be rebased.
    if (below.GetLength() == 0) return kGoOn;
    Join(FolderOf(reference), Text(below), &candidate);
    return AcceptLocal(request, candidate, out);
}

// A relative path against the reference file.
int32_t ResolveRelative(const KxOpFileResolveRequest* request, const char16_t* path,
                        KxOpFileResolveOutput* out) {
    const char16_t* reference = request->referenceFile.GetData();
    KxUString candidate;
    if (IsRemoteReference(request)) {
        if (!KxUFileURLResolveRelative(reference, path, &candidate)) return kGoOn;
        return AcceptRemote(request, candidate, out);
    }
    const std::vector<std::u16string>& folders = ReferenceOf(request).ancestors;
    // The first ancestor is the reference file's own folder.
    Join(folders.empty() ? std::u16string() : folders.front(), WithSlashes(path), &candidate);
    return AcceptLocal(request, candidate, out);
}

// The file name (the whole path when relative) in the search paths; an exact hit first, then
// a name that differs only in case.
int32_t ResolveInSearchPaths(const KxOpFileResolveRequest* request, const char16_t* path, int32_t kind,
                             KxOpFileResolveOutput* out) {
    const std::u16string name =
        kind == KxOpFileResolver::eKindRelative ? WithSlashes(path) : FileNameOf(path);
    const char16_t* list = request->searchPaths.GetData();
    KxUString hit;
    // An exact name in any of the folders wins over a case variant in an earlier one, because the
    // loop below starts only after this search has failed for the whole list.
    if (KxUSysFile::FindInSearchPath(list, name.c_str(), &hit)) return AcceptLocal(request, hit, out);
    KxOpFileListingCache* listings = request->GetListings();
    const int32_t n = KxUWcsLen(list);
    for (int32_t i = 0; i < n;) {
        int32_t end = i;
        while (end < n && list[end] != u';') ++end;
        const std::u16string folder(list + i, size_t(end - i));
        // The position moves past the semicolon before the continue below can skip the rest. For
        // "a;b" the first folder ends at 1 and the next starts at 2.
        i = end + 1;
        KxUString candidate;
        KxUSysFile::ResolvePath(folder.c_str(), name.c_str(), &candidate);
        // Exact names have been tried already, so only the listing is asked. This also keeps these
        // candidates out of the log unless they match.
        if (candidate.GetLength() == 0 || !listings->FindNoCase(candidate.GetData(), &hit)) continue;
        const int32_t result = AcceptLocal(request, hit, out);
        if (result != kGoOn) return result;
    }
    return kGoOn;
}

// The file name in the base folder.
int32_t ResolveInBaseFolder(const KxOpFileResolveRequest* request, const char16_t* path,
                            KxOpFileResolveOutput* out) {
    const char16_t* base = request->baseFolder.GetData();
    // Folders in the path are dropped even when it is relative: tex/a.png is looked for as a.png.
    const std::u16string name = FileNameOf(path);
    KxUString candidate;
    // A remote base is joined with a slash as text and tested as a URL, while a local one goes
    // through the path helper and the listings.
    if (KxOpFileResolver::ClassifyPath(base) == KxOpFileResolver::eKindRemote) {
        candidate.Assign(base);
        candidate.AppendChar(u'/');
        candidate.Append(name.c_str());
        return AcceptRemote(request, candidate, out);
    }
    Join(base, name, &candidate);
    return AcceptLocal(request, candidate, out);
}

// The folders above the reference file, each with every tail of an absolute path (its file
// name first) or with the whole relative path.
int32_t ResolveInAncestors(const KxOpFileResolveRequest* request, const char16_t* path,
                           const KxUString& local, int32_t kind, KxOpFileResolveOutput* out) {
    const char16_t* reference = request->referenceFile.GetData();
    KxUString candidate;
    if (IsRemoteReference(request)) {
        // Above a remote file no folders are walked; only the file name beside the reference file
        // is tried.
        if (!KxUFileURLResolveRelative(reference, FileNameOf(path).c_str(), &candidate)) return kGoOn;
        return AcceptRemote(request, candidate, out);
    }
    std::vector<std::u16string> tails;
    if (kind == KxOpFileResolver::eKindAbsolute) {
        const std::vector<std::u16string> parts = ComponentsOf(local.GetData());
        std::u16string tail;
        // The tails grow from the end: /p/tex/a.png gives a.png, then tex/a.png, then p/tex/a.png.
        // The decrement within the test lets the unsigned index reach 0 without wrapping.
        for (size_t i = parts.size(); i-- > 0;) {
            tail = tail.empty() ? parts[i] : parts[i] + u'/' + tail;
            tails.push_back(tail);
        }
    } else {
        tails.push_back(WithSlashes(path));
    }
    const std::vector<std::u16string>& folders = ReferenceOf(request).ancestors;
    // A relative path beside the reference file was tried already when 0x2 was asked for.
    const bool triedOwnFolder =
        kind == KxOpFileResolver::eKindRelative && (request->flags & KxOpFileResolveRequest::eRelative);
    // Index 0 is the reference file's own folder, so starting at 1 skips just that one.
    for (size_t i = triedOwnFolder ? 1 : 0; i < folders.size(); ++i) {
        const std::u16string& folder = folders[i];
        // Every tail is tried in a folder before the next one up, so a bare file name in a near
        // folder wins over a longer match further away.
        for (const std::u16string& tail : tails) {
            Join(folder, tail, &candidate);
            const int32_t result = AcceptLocal(request, candidate, out);
            if (result != kGoOn) return result;
        }
    }
    return kGoOn;
}

// A path found by a callback or an alias: resolved as it stands (0x1 only).
int32_t ResolveAsGiven(const KxOpFileResolveRequest* request, const char16_t* path,
                       KxOpFileResolveOutput* out) {
    KxOpFileResolveRequest given;
    // The copy borrows the request's listings, so folders already listed are not read again; it is
    // gone before the request is.
    given.CopyFrom(*request);
    // With this flag alone no alias or callback is consulted, so an alias cannot lead to another
    // alias and the call cannot recurse further. A relative path given here resolves to nothing
    // and returns 2.
    given.flags = KxOpFileResolveRequest::eUsePath;
    return RunStrategies(&given, path, out);
}

}  // namespace

int32_t RunStrategies(const KxOpFileResolveRequest* request, const char16_t* path,
                      KxOpFileResolveOutput* out) {
    if (IsEmpty(path)) return 2;
    const int32_t flags = request->flags;
    if ((flags & KxOpFileResolveRequest::ePreResolve) && g_preResolve.function) {
        // A callback that returns true without setting a result counts as a failure.
        int32_t result = 2;
        KxUString given, found;
        if (g_preResolve.function(request, path, &given, &found, &result, g_preResolve.context)) {
            // When information is wanted, the callback's path has to be tested like any candidate
            // so that the record can be filled. Otherwise its paths and result are passed on
            // unchecked.
            if (out->fileInfo && result == 0) {
                const int32_t accepted = AcceptAny(request, given.GetData(), out);
                // kGoOn is internal to the strategies, so it is turned into the failure code 2
                // before it reaches the caller.
                return accepted == kGoOn ? 2 : accepted;
            }
            SetResolved(out, given.GetData());
            if (out->foundPath) out->foundPath->Assign(found.GetData());
            return result;
        }
    }
    const int32_t kind = KxOpFileResolver::ClassifyPath(path);
    // A failed embedded address is not final: the alias and the fallback below can still supply a
    // file.
    if (kind == KxOpFileResolver::eKindEmbedded && ResolveEmbedded(request, path, out) == 0) return 0;
    // Path strategies: an embedded address names no file of a folder.
    const bool byPath = kind != KxOpFileResolver::eKindEmbedded;
    const bool hasReference = request->referenceFile.GetLength() > 0;
    KxUString local;
    if (kind == KxOpFileResolver::eKindAbsolute) LocalPathOf(path, &local);
    int32_t result = kGoOn;
    // From here on each step runs only while the result is kGoOn. A success or a failure code from
    // one step skips the others and is returned ahead of the alias and the fallback.
    if ((flags & KxOpFileResolveRequest::eUsePath) && kind == KxOpFileResolver::eKindAbsolute)
        result = ResolveAbsolute(request, path, local, out);
    if (result == kGoOn && (flags & KxOpFileResolveRequest::eUsePath) &&
        kind == KxOpFileResolver::eKindRemote)
        result = AcceptRemote(request, path, out);
    if (result == kGoOn && (flags & KxOpFileResolveRequest::eRelative) &&
        kind == KxOpFileResolver::eKindRelative && hasReference)
        result = ResolveRelative(request, path, out);
    if (result == kGoOn && (flags & KxOpFileResolveRequest::eSearchPaths) && byPath &&
        request->searchPaths.GetLength() > 0)
        result = ResolveInSearchPaths(request, path, kind, out);
    if (result == kGoOn && (flags & KxOpFileResolveRequest::eBaseFolder) && byPath &&
        request->baseFolder.GetLength() > 0)
        result = ResolveInBaseFolder(request, path, out);
    if (result != kGoOn) return result;
    KxOpFileResolverRegistry* registry = RegistryOf(request);
    // The key comes from the path as requested. The lookup and both changes below have to use the
    // same one, or a remembered alias would not be found or forgotten.
    const std::u16string key = AliasKey(request, path, kind);
    if ((flags & KxOpFileResolveRequest::eAlias) && registry) {
        KxUString alias;
        // An alias that no longer resolves is not an error, and the search goes on. One that does
        // resolve is taken before a file of the same name in the folders above.
        if (KxOpFileResolver::FindAlias(registry, key.c_str(), &alias) &&
            ResolveAsGiven(request, alias.GetData(), out) == 0)
            return 0;
    }
    if ((flags & KxOpFileResolveRequest::eAncestors) && byPath && hasReference &&
        (result = ResolveInAncestors(request, path, local, kind, out)) != kGoOn)
        return result;
    if ((flags & KxOpFileResolveRequest::eFallback) && g_fallback.function) {
        KxUString given;
        const int32_t answer = g_fallback.function(request, path, &given, g_fallback.context);
        // Any answer but 0 is returned to the caller as it is. Only a 2 can also drop the
        // remembered alias, and only when the request asks for that.
        if (answer != 0) {
            if (answer == 2 && (flags & KxOpFileResolveRequest::eForgetAlias) && registry)
                KxOpFileResolver::SetAlias(registry, key.c_str(), nullptr);
            return answer;
        }
        // The answer is stored for the requested path, so a later request with the alias flag can
        // find it without calling the fallback.
        if ((flags & KxOpFileResolveRequest::eRememberAlias) && registry)
            KxOpFileResolver::SetAlias(registry, key.c_str(), given.GetData());
        return ResolveAsGiven(request, given.GetData(), out);
    }
    // No strategy that was asked for found a file.
    return 2;
}

}  // namespace kx_resolver
