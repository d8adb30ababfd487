// The local cache of remote files. An entry folder is found from the URL and the remote file's
// information, so a changed file gets a new folder and the old one ages out. Within the process
// the in-use registry keeps a purge from deleting a folder a lookup is working in; between
// processes "data.lock" does, and it counts only while held: flock locks end with their holder,
// so a file left by a crash blocks nobody.
#include "storage/cache_manager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/component.h"
#include "runtime/dict.h"
#include "runtime/lock.h"
#include "runtime/lock_file.h"
#include "runtime/log_trace.h"
#include "runtime/option_set.h"
#include "runtime/option_validator.h"
#include "runtime/session.h"
#include "runtime/sys_file.h"
#include "runtime/url.h"
#include "storage/file_info.h"
#include "storage/file_protocol.h"
#include "storage/file_url.h"
#include "storage/file_utils.h"
#include "storage/guid.h"
#include "storage/json_stream.h"

namespace {

constexpr const char* kEnabled = "general.localcache.enabled";
constexpr const char* kTemporaryEnabled = "general.localcache.temporary_enabled";
constexpr const char* kMaxSize = "general.localcache.max_size";
constexpr const char* kMinInactive = "general.localcache.min_inactive_files";
constexpr const char* kEmptyOnNextStart = "general.localcache.empty_on_next_start";
constexpr const char16_t* kInformationName = u"data.dizerurazir";
constexpr const char16_t* kBlockMapName = u"data.streamdata";
constexpr const char16_t* kLockName = u"data.lock";
constexpr const char16_t* kUrlNamespace = u"6ba7b811-9dad-11d1-80b4-00c04fd430c8";
// IsValidInformation accepts a text that begins with 13 and ends in 0, so a change here has to be
// matched there. The text also goes into the digest, so a change moves every entry to a new
// folder.
constexpr const char* kVersionText = "13.0";
constexpr size_t kReadPiece = 1024;

// Folders a lookup works in, and the one a purge is deleting.
struct InUseRegistry {
    InUseRegistry() { KxUDict::NewWStringDict(&inUse); }
    ~InUseRegistry() { KxUDict::DestroyWStringDictFreeingKeys(&inUse); }

    // Guards the dictionary and beingDeleted together: Purge tests the first and sets the second
    // in a single hold, and Mark does the reverse.
    KxULock lock;
    KxUCondition deleted;
    KxUDict inUse;  // folder -> number of lookups in it
    KxUString beingDeleted;
};

KxUComponent g_cache_manager_component;
// Null before Init and after Term; Purge and LookUpWithInfo return at once then.
InUseRegistry* g_in_use_registry = nullptr;
KxUOptInt32MinValidator* g_validator = nullptr;

// Null equals nothing, not even null, so an absent name does not match.
bool SameText(const char16_t* a, const char16_t* b) {
    return a && b && KxUWcsCompare(a, b) == 0;
}

// Enters a lookup in the registry and is paired with one Unmark. While a purge is deleting this
// very folder it waits, because the files would vanish under the lookup. The wait releases the
// lock and takes it again, and the loop tests anew because beingDeleted can have changed by then.
// The count sits in the dictionary's pointer value itself, so there is nothing to free: two
// lookups in one folder leave 2.
void Mark(const char16_t* folder) {
    KxUSRWLockAcquire(&g_in_use_registry->lock);
    while (SameText(g_in_use_registry->beingDeleted.GetData(), folder))
        KxUConditionSleep(&g_in_use_registry->deleted, &g_in_use_registry->lock);
    void** slot = g_in_use_registry->inUse.FindWStringSlot(folder);
    if (slot)
        *slot = reinterpret_cast<void*>(reinterpret_cast<intptr_t>(*slot) + 1);
    else
        g_in_use_registry->inUse.AddWString(folder, reinterpret_cast<void*>(intptr_t(1)));
    KxUSRWLockRelease(&g_in_use_registry->lock);
}

void Unmark(const char16_t* folder) {
    KxUSRWLockAcquire(&g_in_use_registry->lock);
    // The last lookup erases the key instead of leaving 0, because Purge takes mere presence in
    // the dictionary as use. An unknown folder is ignored.
    if (void** slot = g_in_use_registry->inUse.FindWStringSlot(folder)) {
        const intptr_t count = reinterpret_cast<intptr_t>(*slot) - 1;
        if (count > 0)
            *slot = reinterpret_cast<void*>(count);
        else
            g_in_use_registry->inUse.EraseWString(folder);
    }
    KxUSRWLockRelease(&g_in_use_registry->lock);
}

bool Join(const char16_t* folder, const char16_t* name, KxUString* out) {
    return KxUSysFile::JoinPath(folder, name, out, true);
}

void DataFileOf(const char16_t* folder, const char16_t* extension, KxUString* out) {
    KxUString name;
    name.Assign(u"data_.");
    name.Append(extension ? extension : u"");
    Join(folder, name.GetData(), out);
}

// A regular file's whole text, at most limit bytes; false for anything else.
bool ReadSmallFile(const char16_t* path, size_t limit, std::vector<char>* text) {
    uint64_t size = 0;
    // The size is asked first, so that an oversized file is not opened; the loop counts again
    // because the file can grow in between.
    if (!KxUSysFile::GetSize(path, &size) || size == 0 || size > limit) return false;
    FILE* file = KxUSysFile::Open(path, 0, 3, 1, 3, 0, 0);
    if (!file) return false;
    text->clear();
    char piece[kReadPiece];
    bool fits = true;
    for (;;) {
        const size_t read = KxUSysFile::Read(piece, sizeof(piece), 1, sizeof(piece), file);
        if (read == 0) break;
        if (text->size() + read > limit) {
            fits = false;
            break;
        }
        text->insert(text->end(), piece, piece + read);
    }
    KxUSysFile::Close(file);
    return fits && !text->empty();
}

bool IsHeldByOthers(const char16_t* folder) {
    // Taking the lock is the only way to know; a lock left unheld is removed with its release.
    KxULockFile probe(folder, kLockName);
    return !probe.TryAcquire();
}

// The block map of a download that finished: every block present.
bool HasCompleteBlockMap(const char16_t* path, uint64_t size) {
    KxUFileURLDownload download(size, true);
    return download.LoadBlockMap(path) && download.IsComplete();
}

// One entry folder as a scan finds it.
struct Entry {
    std::u16string folder;
    int64_t informationTime = 0;
    uint64_t size = 0;
    bool locked = false;                // its lock is held
    std::vector<std::u16string> files;  // names in the folder
};

// Lists the entry folders below folder: those with an information file. Links are never followed.
void Scan(const char16_t* folder, std::vector<Entry>* list) {
    Entry entry;
    entry.folder = folder;
    bool hasInformation = false, hasLockFile = false;
    std::vector<std::u16string> subfolders;
    KxUString path;
    KxUSysFileFind* find = KxUSysFile::FindFirst(folder);
    for (; find && KxUSysFile::FindHasEntry(find); KxUSysFile::FindNext(find)) {
        const KxUSysFileEntry* found = find->entry;
        if (found->attributes & KxUSysFileEntry::eDirectory) {
            if (!(found->attributes & KxUSysFileEntry::eLink)) {
                Join(folder, found->name.GetData(), &path);
                subfolders.emplace_back(path.GetData());
            }
            continue;
        }
        if (found->attributes & KxUSysFileEntry::eLink) continue;
        // Counts the files directly in this folder, the lock and information files included;
        // subfolders are scanned as entries of their own.
        entry.size += found->size;
        if (SameText(found->name.GetData(), kInformationName)) {
            hasInformation = true;
            entry.informationTime = found->modificationTime;
        } else if (SameText(found->name.GetData(), kLockName)) {
            hasLockFile = true;
        }
        entry.files.emplace_back(found->name.GetData());
    }
    KxUSysFile::FindCloseIfOpen(find);
    if (hasInformation) {
        // Probed only where a lock file was seen, since the probe takes the lock for a moment.
        entry.locked = hasLockFile && IsHeldByOthers(folder);
        list->push_back(std::move(entry));
    }
    for (const std::u16string& subfolder : subfolders) Scan(subfolder.c_str(), list);
}

}  // namespace

// Only a call for which the component reports true goes on. The registry has to exist before the
// purge below, which returns at once without it, and the options before they are read.
void KxUCacheManager::Init() {
    if (!KxUComponent::Init(&g_cache_manager_component, "KxUCacheManager")) return;
    KxUGuid::Init();
    KxUOption::Init();
    KxUJsonStream::Init();
    KxUAppInfo::Init();
    KxUDict::Init();
    g_in_use_registry = new InUseRegistry();
    g_validator = new KxUOptInt32MinValidator(1);
    g_validator->AddRef();
    KxUOptionSet::DefineGlobalBool(kEnabled, true, 1, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalBool(kTemporaryEnabled, true, 1, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalInt32(kMaxSize, 1024, 0, 0, nullptr, g_validator);
    KxUOptionSet::DefineGlobalInt32(kMinInactive, 3, 0, 0, nullptr, g_validator);
    KxUOptionSet::DefineGlobalBool(kEmptyOnNextStart, false, 0, 8, nullptr, nullptr);
    KxUOptionSet::SetGlobalSetText("general.localcache", "option_GENERAL_LOCALCACHE");
    // Limits of 0 megabytes and 0 kept entries make every entry without a holder a candidate. The
    // option is reset afterwards, so the emptying happens once.
    if (KxUOptionSet::GetGlobalBool(kEmptyOnNextStart)) {
        Purge(0, 0);
        KxUOptionSet::SetGlobalBool(kEmptyOnNextStart, false);
    }
}

void KxUCacheManager::Term() {
    if (!KxUComponent::Term(&g_cache_manager_component)) return;
    // The options go before the validator two of them were defined with; the components end in the
    // reverse of Init's order.
    for (const char* option : {kEnabled, kTemporaryEnabled, kMaxSize, kMinInactive, kEmptyOnNextStart})
        KxUOptionSet::RemoveGlobalOption(option);
    g_validator->Release();
    g_validator = nullptr;
    delete g_in_use_registry;
    g_in_use_registry = nullptr;
    KxUDict::Term();
    KxUAppInfo::Term();
    KxUJsonStream::Term();
    KxUOption::Term();
    KxUGuid::Term();
}

int32_t KxUCacheManager::IsInitialised() {
    return g_cache_manager_component.initCount;
}

// The cache lies in LocalCache below the folder KxUAppInfo gives; without that folder there is no
// root, and BuildEntry and Purge give up.
bool KxUCacheManager::GetRoot(KxUString* out) {
    KxUString data;
    KxUAppInfo::GetInfo(0, &data);
    if (data.GetLength() == 0) return false;
    return Join(data.GetData(), u"LocalCache", out);
}

// Drops user name and password, so that they get neither into the information file nor into the
// folder name, and another login for the same file still leads to the same entry. A URL that does
// not parse is passed on unchanged.
void KxUCacheManager::GetSafeURL(const char16_t* url, KxUString* out) {
    KxUUrl parsed(url);
    if (!parsed.IsValid() || (!parsed.GetUser() && !parsed.GetPassword())) {
        out->Assign(url);
        return;
    }
    KxUUrlParts parts(parsed.GetParts());
    parts.user.Assign(nullptr);
    parts.password.Assign(nullptr);
    parts.Compose(out);
}

// Turns a name into a single folder or file name of at most eMaxNameUnits units. Control
// characters become underscores, and an empty name, a single dot or a double dot becomes a lone
// underscore, because in a path those would mean the folder itself or its parent.
void KxUCacheManager::MakeSafeName(const char16_t* name, KxUString* out) {
    KxUString safe;
    KxUSysFile::MakeValidFileName(name ? name : u"", &safe);
    char16_t* units = safe.GetBuffer();
    for (int32_t i = 0; i < safe.GetLength(); ++i)
        if (units[i] < 0x20 || units[i] == 0x7F) units[i] = u'_';
    if (SameText(safe.GetData(), u".") || SameText(safe.GetData(), u"..") || safe.GetLength() == 0) {
        out->Assign(u"_");
        return;
    }
    const int32_t length = safe.GetLength();
    if (length <= int32_t(eMaxNameUnits)) {
        out->Swap(safe);
        return;
    }
    // Too long: keep the extension (itself cut when it alone is too long) and shorten the rest.
    int32_t dot = length;
    while (dot > 0 && units[dot - 1] != u'.') --dot;
    // dot is the index after the last dot: a.txt gives 2 and an extension of 3 units. At 1 the
    // name only begins with a dot and at 0 there is none, so both count as having no extension.
    // One longer than half the limit is cut like the rest of the name.
    int32_t extension = dot > 1 ? length - dot : 0;
    if (extension > int32_t(eMaxNameUnits) / 2) extension = 0;
    int32_t keep = int32_t(eMaxNameUnits) - (extension > 0 ? extension + 1 : 0);
    // Never split a surrogate pair.
    if (keep > 0 && units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
    KxUString result;
    result.AssignN(units, keep);
    if (extension > 0) {
        result.AppendChar(u'.');
        result.Append(units + length - extension);
    }
    out->Swap(result);
}

// Gives the readable folder level: entries whose URLs yield the same file name share it and are
// told apart by the digest below it.
void KxUCacheManager::GetEntryName(const char16_t* url, KxUString* out) {
    KxUString safeUrl, name;
    GetSafeURL(url, &safeUrl);
    KxUFileProtocol::DefaultFileName(safeUrl.GetData(), &name);
    MakeSafeName(name.GetData(), out);
}

void KxUCacheManager::GetExtension(const char16_t* url, KxUString* out) {
    KxUString safeUrl, name, extension;
    GetSafeURL(url, &safeUrl);
    KxUFileProtocol::DefaultFileName(safeUrl.GetData(), &name);
    KxUSysFile::GetExtension(name.GetData(), &extension);
    if (extension.GetLength() == 0) {
        out->Assign(u"");
        return;
    }
    MakeSafeName(extension.GetData(), out);
}

// Composes the text that serves twice: CreateEntry stores it as the information file, and
// BuildEntry takes the folder's digest from it. Member names, their order and the version text
// therefore all affect the folder name, and IsValidInformation must look for the same members.
bool KxUCacheManager::WriteInformation(const char16_t* url, const KxUFileInfo& info,
                                       KxUString8* information) {
    if (!url || !information) return false;
    KxUString safeUrl;
    GetSafeURL(url, &safeUrl);
    KxUJsonStream* writer = KxUJsonStream::CreateWriter();
    writer->ResetForWrite();
    writer->BeginObject();
    writer->SetName("MetaData");
    writer->BeginObject();
    writer->SetName("ZARuzaziz");
    writer->WriteString8(kVersionText);
    writer->SetName("URI");
    writer->WriteWideString(safeUrl.GetData());
    writer->EndObject();
    writer->SetName("FileInfo");
    KxUFileInfo::WriteJson(*writer, info);
    writer->EndObject();
    const bool printed = writer->Print(true, information);
    writer->Delete();
    return printed && information->GetLength() > 0;
}

bool KxUCacheManager::BuildEntry(const char16_t* url, const KxUFileInfo& info, KxUString8* information,
                                 KxUString* folder) {
    // Without a modification time or revision a changed remote file could not be told from the old
    // one, so such files get no entry and the lookup falls back to a temporary file.
    if (!url || (!info.HasModificationTime() && !info.HasRevisionId())) return false;
    if (!WriteInformation(url, info, information)) return false;
    // The digest is a GUID made from the namespace and the whole information text, so the same URL
    // and file information lead to the same folder in every process. The path is root, entry name,
    // digest.
    KxUGuid space, digest;
    if (!space.FromString(kUrlNamespace) ||
        !digest.FromName(space, information->GetData(), size_t(information->GetLength())) || digest.IsNull())
        return false;
    KxUString root, name, digestText;
    if (!GetRoot(&root)) return false;
    GetEntryName(url, &name);
    digest.ToString(&digestText);
    return KxUSysFile::JoinPath3(root.GetData(), name.GetData(), digestText.GetData(), folder);
}

bool KxUCacheManager::IsValidInformation(const char* text, size_t length, const char16_t* url,
                                         const KxUFileInfo& current) {
    if (!text || length == 0 || length > eMaxInformationBytes || !url) return false;
    const std::string copy(text, length);
    KxUJsonStream* reader = KxUJsonStream::CreateReader();
    bool valid = reader->Parse(copy.c_str()) && reader->EnterObject();
    KxUString8 version;
    KxUString uri;
    KxUFileInfo stored;
    if (valid && reader->HasMember("MetaData") && reader->EnterObject()) {
        if (reader->HasMember("ZARuzaziz")) reader->ReadString8(&version);
        if (reader->HasMember("URI")) reader->ReadWideString(&uri);
        reader->LeaveObject();
    } else {
        valid = false;
    }
    bool hasFileInfo = false;
    if (valid && reader->HasMember("FileInfo")) {
        hasFileInfo = true;
        KxUFileInfo::ReadJson(*reader, stored);
    }
    // EndRead stands first in the chain so that it runs even when the document has already been
    // rejected.
    valid = reader->EndRead() && valid && hasFileInfo;
    reader->Delete();
    if (!valid) return false;
    KxUString safeUrl;
    GetSafeURL(url, &safeUrl);
    const int32_t n = version.GetLength();
    const char* v = version.GetData();
    // 13.0 passes, 13.5 fails on its last character and 12.0 on its second. The length test keeps
    // the indexes in range. The stored URI is compared with the stripped URL, the form
    // WriteInformation stores.
    return uri.GetLength() > 0 && SameText(uri.GetData(), safeUrl.GetData()) && n >= 2 && v[0] == '1' &&
           v[1] == '3' && v[n - 1] == '0' && KxUFileInfo::IsSameVersion(stored, current);
}

// Finds a usable entry and takes its lock; on true the caller owns the lock, on false the lock
// pointer is untouched. The content checks come first, so no lock is taken for a folder that turns
// out to hold no matching entry.
bool KxUCacheManager::HaveExistingCache(const char16_t* url, const char16_t* folder,
                                        const KxUFileInfo& current, KxUString* localPath,
                                        KxULockFile** lock) {
    KxUString extension, information, dataFile, oldDataFile;
    GetExtension(url, &extension);
    Join(folder, kInformationName, &information);
    DataFileOf(folder, extension.GetData(), &dataFile);
    Join(folder, u"data", &oldDataFile);
    if (!KxUSysFile::Exists(dataFile.GetData()) && KxUSysFile::Exists(oldDataFile.GetData()))
        KxUSysFile::Rename(oldDataFile.GetData(), dataFile.GetData());
    // Only a regular file has a size: a folder or a FIFO in the data file's place is no entry.
    uint64_t dataSize = 0;
    std::vector<char> text;
    if (!KxUSysFile::GetSize(dataFile.GetData(), &dataSize) ||
        !ReadSmallFile(information.GetData(), eMaxInformationBytes, &text) ||
        !IsValidInformation(text.data(), text.size(), url, current))
        return false;
    localPath->Assign(dataFile.GetData());
    KxULogLevelPrintfW(2, u"KxUCacheManager::HaveExistingCache() : local_path = %ls\n", dataFile.GetData());
    KxULockFile* taken = new KxULockFile(folder, kLockName);
    // A lock that another holder has counts as no hit, and the record is deleted here since the
    // caller gets none.
    if (!taken->TryAcquire()) {
        delete taken;
        return false;
    }
    *lock = taken;
    return true;
}

// Lays out a new entry: folder, information file, lock. It leaves the data file to the caller and
// only names its path; on true the caller owns the lock.
bool KxUCacheManager::CreateEntry(const char16_t* folder, const char16_t* extension, const char* information,
                                  KxUString* localPath, KxULockFile** lock) {
    if (!KxUSysFile::CreateDirectories(folder)) return false;
    KxUString informationPath;
    Join(folder, kInformationName, &informationPath);
    FILE* file = KxUSysFile::Open(informationPath.GetData(), 1, 1, 1, 3, 0, 0x180);
    if (!file) return false;
    const size_t length = information ? std::strlen(information) : 0;
    const bool written = KxUSysFile::WriteBytes(information, length, file) == length;
    // Buffered output can fail as late as the close, so both results count.
    const bool closed = KxUSysFile::Close(file);
    if (!written || !closed) return false;
    DataFileOf(folder, extension, localPath);
    KxULockFile* taken = new KxULockFile(folder, kLockName);
    if (!taken->TryAcquire()) {
        delete taken;
        return false;
    }
    *lock = taken;
    return true;
}

bool KxUCacheManager::LookUp(const char16_t* url, KxUFileProtocol* protocol, KxUProgress* progress,
                             bool streaming, KxUFileURLLookupResult* result) {
    KxUFileInfo info;
    if (!url || !protocol || !protocol->GetFileInfo(url, &info)) return false;
    return LookUpWithInfo(url, protocol, info, progress, streaming, result);
}

// Answers with a cached copy, a cache file to stream into or a temporary file, in that order of
// preference. Mark and Unmark bracket the work in the folder, so a purge in this process stays
// out. On success the entry's lock goes to the result and outlives Unmark, which keeps the folder
// out of later purges for as long as the result holds it.
bool KxUCacheManager::LookUpWithInfo(const char16_t* url, KxUFileProtocol* protocol, const KxUFileInfo& info,
                                     KxUProgress* progress, bool streamingWanted,
                                     KxUFileURLLookupResult* result) {
    if (!url || !protocol || !result || !g_in_use_registry) return false;
    result->blockMapPath.Assign(nullptr);
    result->blockMapExisted = false;
    result->stream = false;
    KxUString extension;
    GetExtension(url, &extension);
    const bool sized = info.HasSize();
    // Streaming needs a known size, because the file is laid out in full before any block arrives.
    const bool streaming = streamingWanted && protocol->CanStream() && sized;
    const bool canDownload = protocol->CanDownloadWhole();

    if (KxUOptionSet::GetGlobalBool(kEnabled)) {
        result->temporary = false;
        KxUString8 information;
        KxUString folder;
        if (BuildEntry(url, info, &information, &folder)) {
            KxUString blockMap, localPath;
            Join(folder.GetData(), kBlockMapName, &blockMap);
            const bool mapExisted = KxUSysFile::Exists(blockMap.GetData());
            KxULockFile* lock = nullptr;
            bool success = false;
            Mark(folder.GetData());
            if (HaveExistingCache(url, folder.GetData(), info, &localPath, &lock)) {
                result->blockMapExisted = mapExisted;
                if (streaming) {
                    result->stream = true;
                    result->blockMapPath.Assign(blockMap.GetData());
                    success = true;
                } else if (canDownload) {
                    // What an interrupted stream left holds zeros where blocks are missing.
                    success = !sized || HasCompleteBlockMap(blockMap.GetData(), info.GetSize()) ||
                              (protocol->DownloadToFile(url, localPath.GetData(), progress) &&
                               KxUFileURLWriteCompleteBlockMap(blockMap.GetData(), info.GetSize()));
                }
            } else if (CreateEntry(folder.GetData(), extension.GetData(), information.GetData(), &localPath,
                                   &lock)) {
                if (streaming) {
                    result->stream = true;
                    result->blockMapPath.Assign(blockMap.GetData());
                    // A leftover data file is removed first, so that the new one starts with zeros
                    // throughout.
                    KxUSysFile::DeleteFile(localPath.GetData(), true);
                    success = KxUSysFile::CreateZeroFilledFile(localPath.GetData(), info.GetSize());
                } else if (canDownload) {
                    success = protocol->DownloadToFile(url, localPath.GetData(), progress);
                    // The map's own result is not tested: the file is downloaded, and without a
                    // complete map a later lookup that does not stream downloads it again.
                    if (success && sized) KxUFileURLWriteCompleteBlockMap(blockMap.GetData(), info.GetSize());
                }
            }
            Unmark(folder.GetData());
            if (success) {
                result->localPath.Swap(localPath);
                // A lock from an earlier lookup in the same result is let go before the new one
                // moves in.
                delete result->lockRecord;
                result->lockRecord = lock;
                return true;
            }
            // The lock is null when neither branch took one. The result's fields are put back
            // because the temporary path below starts from them.
            delete lock;
            result->stream = false;
            result->blockMapPath.Assign(nullptr);
            result->blockMapExisted = false;
        }
    }

    if (!KxUOptionSet::GetGlobalBool(kTemporaryEnabled)) return false;
    result->temporary = true;
    KxUString path;
    if (streaming) {
        result->stream = true;
        if (!KxUSysFile::CreateUniqueFile(nullptr, u"vq", extension.GetData(), info.GetSize(), &path))
            return false;
        result->localPath.Swap(path);
        return true;
    }
    if (!canDownload || !KxUSysFile::CreateUniqueFile(nullptr, u"vq", extension.GetData(), 0, &path))
        return false;
    // The unique file already exists at this point, so a failed download has to remove it.
    if (!protocol->DownloadToFile(url, path.GetData(), progress)) {
        KxUSysFile::DeleteFile(path.GetData(), true);
        return false;
    }
    result->localPath.Swap(path);
    return true;
}

void KxUCacheManager::Trim() {
    Purge(KxUOptionSet::GetGlobalInt32(kMaxSize), KxUOptionSet::GetGlobalInt32(kMinInactive));
}

// Works from the entry with the oldest information file onwards and stops at the size limit or
// when only minimumInactive unheld entries are left to walk. Held entries count towards the total
// but are not candidates. With five unheld entries and a minimum of 3, the walk covers the two
// oldest at most.
void KxUCacheManager::Purge(int32_t megabytes, int32_t minimumInactive) {
    KxUString root;
    if (!g_in_use_registry || !GetRoot(&root)) return;
    if (!KxUSysFile::IsDirectory(root.GetData())) KxUFileUtils::CreateDirectoryChecked(root.GetData());
    if (!KxUSysFile::IsDirectory(root.GetData())) return;
    // One scan serves both counts: the total over every entry, the candidates among the unheld.
    std::vector<Entry> inactive;
    Scan(root.GetData(), &inactive);
    uint64_t total = 0;
    for (const Entry& entry : inactive) total += entry.size;
    inactive.erase(
        std::remove_if(inactive.begin(), inactive.end(), [](const Entry& entry) { return entry.locked; }),
        inactive.end());
    const size_t minimum = minimumInactive > 0 ? size_t(minimumInactive) : 0;
    // Widened to 64 bits before the multiplication: 2048 megabytes already exceed an int32_t.
    // Negative limits count as 0.
    const uint64_t limit = uint64_t(megabytes > 0 ? megabytes : 0) * 1048576u;
    if (inactive.size() <= minimum || total <= limit) return;
    // The time is that of the information file, which CreateEntry writes and a cache hit leaves
    // alone, so the order is by creation and not by last use.
    std::stable_sort(inactive.begin(), inactive.end(),
                     [](const Entry& a, const Entry& b) { return a.informationTime < b.informationTime; });
    const size_t walk = inactive.size() - minimum;
    uint64_t deleted = 0;
    for (size_t i = 0; i < walk && total - deleted > limit; ++i) {
        Entry& entry = inactive[i];
        // Test and claim happen in one hold of the lock: a lookup either is in the dictionary
        // already and the folder is passed over, or it comes later and waits in Mark.
        KxUSRWLockAcquire(&g_in_use_registry->lock);
        void* found = nullptr;
        const bool free = !g_in_use_registry->inUse.FindWString(entry.folder.c_str(), &found);
        if (free) g_in_use_registry->beingDeleted.Assign(entry.folder.c_str());
        KxUSRWLockRelease(&g_in_use_registry->lock);
        if (!free) continue;
        // Held while the files go, so no process takes the entry half deleted.
        KxULockFile lock(entry.folder.c_str(), kLockName);
        if (lock.TryAcquire()) {
            KxUString path;
            for (const std::u16string& name : entry.files) {
                if (SameText(name.c_str(), kLockName)) continue;
                Join(entry.folder.c_str(), name.c_str(), &path);
                KxUSysFile::Delete(path.GetData(), true, false);
            }
        }
        deleted += entry.size;
        KxUSRWLockAcquire(&g_in_use_registry->lock);
        g_in_use_registry->beingDeleted.Assign(nullptr);
        KxUConditionWakeAll(&g_in_use_registry->deleted);
        KxUSRWLockRelease(&g_in_use_registry->lock);
    }
    // Only files were deleted so far; the folders they leave empty go here.
    KxUSysFile::RemoveEmptyFoldersBelow(root.GetData());
}
