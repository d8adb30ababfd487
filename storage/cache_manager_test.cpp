#include "storage/cache_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/lock_file.h"
#include "runtime/option_set.h"
#include "runtime/session.h"
#include "runtime/sys_file.h"
#include "storage/file_info.h"
#include "storage/file_url.h"
#include "storage/http_file_protocol.h"
#include "testing/child_process.h"
#include "testing/http_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace cache_manager_test {

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(char(*text));
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Pattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = char(seed >> 16);
    }
    return bytes;
}

size_t CountGets(const KxTestHttpServer& server) {
    size_t count = 0;
    for (const KxTestHttpRequest& request : server.Requests()) count += request.method == "GET";
    return count;
}

class FolderAppInfo : public KxUAppInfoProvider {
public:
    void GetInfo(int32_t, KxUString* out) override { out->Assign(folder.c_str()); }
    std::u16string folder;
};

// The cache over a temporary application data folder, fed by the loopback fixture through a real
// HTTP protocol.
class CacheManagerTest : public ::testing::Test {
protected:
    CacheManagerTest() {
        KxUOption::Init();
        KxUAppInfo::Init();
        appInfo.folder = Wide(data.Path());
        KxUAppInfo::SetProvider(&appInfo);
        KxUCacheManager::Init();
        KxUHttpSettings settings;
        settings.connectTimeoutMs = 3000;
        settings.stallSeconds = 1;
        protocol.SetSettings(settings);
        content = Pattern(300000, 7);
        routes.Add("/models/plant.zor", [this](const KxTestHttpRequest& request) {
            return KxTestServeBytes(request, content, etag, "Sun, 06 Nov 1994 08:49:37 GMT");
        });
        server.Start(routes.Handler());
    }
    ~CacheManagerTest() override {
        server.Stop();
        KxUCacheManager::Term();
        KxUAppInfo::Term();
        KxUOption::Term();
    }

    std::u16string Url(const std::string& path = "/models/plant.zor") const {
        return Wide(server.BaseUrl() + path);
    }
    std::string Root() const { return data.File("LocalCache"); }
    bool LookUp(const std::u16string& url, bool streaming, KxUFileURLLookupResult* result) {
        protocol.GetInfoCache().Clear();
        return KxUCacheManager::LookUp(url.c_str(), &protocol, nullptr, streaming, result);
    }

    // An entry of a made-up file, its information written at the given time, its lock released.
    std::string MakeEntry(const std::string& name, int64_t modified, size_t bytes) {
        KxUFileInfo info;
        info.SetModificationTime(uint64_t(modified));
        info.SetSize(bytes);
        KxUString8 text;
        KxUString folder, local;
        EXPECT_TRUE(KxUCacheManager::BuildEntry(Wide("http://host/" + name).c_str(), info, &text, &folder));
        KxULockFile* lock = nullptr;
        EXPECT_TRUE(KxUCacheManager::CreateEntry(folder.GetData(), u"zor", text.GetData(), &local, &lock));
        delete lock;
        WriteAll(Narrow(local.GetData()), std::string(bytes, 'd'));
        const std::string folderText = Narrow(folder.GetData());
        fs::last_write_time(folderText + "/data.dizerurazir",
                            fs::file_time_type::clock::now() - std::chrono::hours(1000 - modified));
        return folderText;
    }

    KxTestScopedEnv noProxy{"http_proxy", nullptr};
    KxTestTempDir data;
    FolderAppInfo appInfo;
    KxTestHttpRoutes routes;
    KxTestHttpServer server;
    KxUHttpFileProtocol protocol;
    std::string content;
    std::string etag = "\"one\"";
};

TEST_F(CacheManagerTest, UnchangedFileIsFoundAgainWithoutDownload) {
    std::string path;
    {
        KxUFileURLLookupResult result;
        ASSERT_TRUE(LookUp(Url(), false, &result));
        EXPECT_FALSE(result.temporary);
        EXPECT_FALSE(result.stream);
        ASSERT_NE(result.lockRecord, nullptr);
        EXPECT_TRUE(result.lockRecord->IsHeld());
        path = Narrow(result.localPath.GetData());
        EXPECT_EQ(fs::path(path).filename(), "data_.zor");
        EXPECT_EQ(path.rfind(Root() + "/plant.zor/", 0), 0u);
        EXPECT_EQ(ReadAll(path), content);
        const std::string folder = fs::path(path).parent_path();
        EXPECT_TRUE(fs::exists(folder + "/data.dizerurazir"));
        EXPECT_TRUE(fs::exists(folder + "/data.streamdata"));
        EXPECT_TRUE(fs::exists(folder + "/data.lock"));
        // The digest folder is a lower-case name-based GUID.
        const std::string digest = fs::path(folder).filename();
        ASSERT_EQ(digest.size(), 36u);
        EXPECT_EQ(digest[14], '5');
        for (char c : digest) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-');
    }
    EXPECT_EQ(CountGets(server), 1u);
    {
        KxUFileURLLookupResult result;
        ASSERT_TRUE(LookUp(Url(), false, &result));
        EXPECT_EQ(Narrow(result.localPath.GetData()), path);
        EXPECT_FALSE(result.temporary);
    }
    EXPECT_EQ(CountGets(server), 1u);

    // A new version of the remote file lives in a folder of its own.
    etag = "\"two\"";
    KxUFileURLLookupResult changed;
    ASSERT_TRUE(LookUp(Url(), false, &changed));
    EXPECT_NE(Narrow(changed.localPath.GetData()), path);
    EXPECT_EQ(fs::path(Narrow(changed.localPath.GetData())).parent_path().parent_path(),
              fs::path(path).parent_path().parent_path());
    EXPECT_EQ(CountGets(server), 2u);
}

TEST_F(CacheManagerTest, OldDataFileNameIsRenamed) {
    std::string path;
    {
        KxUFileURLLookupResult result;
        ASSERT_TRUE(LookUp(Url(), false, &result));
        path = Narrow(result.localPath.GetData());
    }
    const std::string old = fs::path(path).parent_path() / "data";
    fs::rename(path, old);
    KxUFileURLLookupResult result;
    ASSERT_TRUE(LookUp(Url(), false, &result));
    EXPECT_EQ(Narrow(result.localPath.GetData()), path);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(CountGets(server), 1u);
}

TEST_F(CacheManagerTest, StoredTextsHoldNoCredentials) {
    const std::u16string url =
        Wide("http://ann:secret@127.0.0.1:" + std::to_string(server.Port()) + "/models/plant.zor");
    KxUFileURLLookupResult result;
    ASSERT_TRUE(LookUp(url, false, &result));
    const std::string path = Narrow(result.localPath.GetData());
    EXPECT_EQ(path.find("secret"), std::string::npos);
    const std::string information = ReadAll((fs::path(path).parent_path() / "data.dizerurazir").string());
    EXPECT_NE(information.find("\"URI\""), std::string::npos);
    EXPECT_NE(information.find(server.BaseUrl() + "/models/plant.zor"), std::string::npos);
    EXPECT_EQ(information.find("secret"), std::string::npos);
    EXPECT_EQ(information.find("ann"), std::string::npos);
    EXPECT_NE(information.find("\"ZARuzaziz\":\t\"13.0\""), std::string::npos);
    // Printed with layout: one member per line.
    EXPECT_NE(information.find('\n'), std::string::npos);
    // The entry is valid for the URL with or without its pair.
    KxUFileInfo info;
    ASSERT_TRUE(protocol.GetFileInfo(url.c_str(), &info));
    EXPECT_TRUE(
        KxUCacheManager::IsValidInformation(information.data(), information.size(), url.c_str(), info));
    EXPECT_TRUE(
        KxUCacheManager::IsValidInformation(information.data(), information.size(), Url().c_str(), info));
}

TEST_F(CacheManagerTest, InformationTextsThatDoNotDescribeTheFileAreInvalid) {
    KxUFileInfo info;
    info.SetSize(10);
    info.SetRevisionId(u"\"r\"");
    KxUString8 good;
    KxUString folder;
    ASSERT_TRUE(KxUCacheManager::BuildEntry(u"http://host/a.zor", info, &good, &folder));
    const std::string text = good.GetData();
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    std::string deep = "{\"MetaData\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    KxUFileInfo otherSize = info;
    otherSize.SetSize(11);
    struct Case {
        const char* name;
        std::string text;
        const char16_t* url;
        const KxUFileInfo* current;
        bool valid;
    };
    const Case cases[] = {
        {"as written", text, u"http://host/a.zor", &info, true},
        {"version 12.0", replaced("13.0", "12.0"), u"http://host/a.zor", &info, false},
        {"version 13.1", replaced("13.0", "13.1"), u"http://host/a.zor", &info, false},
        {"version 13.10", replaced("13.0", "13.10"), u"http://host/a.zor", &info, true},
        {"another URL", text, u"http://host/b.zor", &info, false},
        {"URL differing in case", text, u"http://host/A.zor", &info, false},
        {"empty URI", replaced("http://host/a.zor", ""), u"", &info, false},
        {"another size", text, u"http://host/a.zor", &otherSize, false},
        {"empty", "", u"http://host/a.zor", &info, false},
        {"not JSON", "MetaData: 13.0", u"http://host/a.zor", &info, false},
        {"cut", text.substr(0, text.size() / 2), u"http://host/a.zor", &info, false},
        {"no MetaData", replaced("MetaData", "Other"), u"http://host/a.zor", &info, false},
        {"no FileInfo", replaced("FileInfo", "Other"), u"http://host/a.zor", &info, false},
        {"no version", replaced("ZARuzaziz", "Other"), u"http://host/a.zor", &info, false},
        {"deeply nested", deep, u"http://host/a.zor", &info, false},
        {"over 1 MiB", text + std::string(1 << 20, ' '), u"http://host/a.zor", &info, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxUCacheManager::IsValidInformation(c.text.data(), c.text.size(), c.url, *c.current),
                  c.valid);
    }
    KxUFileInfo untimed;
    untimed.SetSize(3);
    EXPECT_FALSE(KxUCacheManager::BuildEntry(u"http://host/a.zor", untimed, &good, &folder));
}

TEST_F(CacheManagerTest, EntryNamesStayInsideTheCache) {
    struct Case {
        const char16_t* name;
        const char16_t* safe;
    };
    const std::u16string longName = std::u16string(300, u'n') + u".zor";
    const std::u16string longSafe = std::u16string(60, u'n') + u".zor";
    const Case cases[] = {
        {u"plant.zor", u"plant.zor"},
        {u"..", u"_"},
        {u".", u"_"},
        {u"a\\b.zor", u"a_b.zor"},
        {u"a\x01\x1f.zor", u"a__.zor"},
        {u"", u"_"},
        {longName.c_str(), longSafe.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        KxUString out;
        KxUCacheManager::MakeSafeName(c.name, &out);
        EXPECT_EQ(Narrow(out.GetData()), Narrow(c.safe));
    }
    KxUFileInfo info;
    info.SetRevisionId(u"x");
    const std::u16string longUrl = u"http://host/" + longName;
    for (const char16_t* url : {u"http://host/dir/..", u"http://host/a\\..\\..\\b", u"http://host/",
                                longUrl.c_str(), u"not a url at all/../..", u"http://host/%2e%2e"}) {
        SCOPED_TRACE(Narrow(url));
        KxUString8 text;
        KxUString folder;
        ASSERT_TRUE(KxUCacheManager::BuildEntry(url, info, &text, &folder));
        const fs::path entry = Narrow(folder.GetData());
        EXPECT_EQ(entry.parent_path().parent_path(), fs::path(Root()));
        const std::string name = entry.parent_path().filename();
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
        EXPECT_LE(name.size(), 64u);
        KxUString extension;
        KxUCacheManager::GetExtension(url, &extension);
        EXPECT_LE(extension.GetLength(), 64);
    }
}

TEST_F(CacheManagerTest, DisabledCacheUsesATemporaryFileWithTheExtension) {
    KxUOptionSet::SetGlobalBool("general.localcache.enabled", false);
    KxUFileURLLookupResult result;
    ASSERT_TRUE(LookUp(Url(), false, &result));
    EXPECT_TRUE(result.temporary);
    EXPECT_EQ(result.lockRecord, nullptr);
    const fs::path path = Narrow(result.localPath.GetData());
    EXPECT_EQ(path.filename().string().rfind("vq", 0), 0u);
    EXPECT_EQ(path.extension(), ".zor");
    EXPECT_EQ(ReadAll(path.string()), content);
    EXPECT_FALSE(fs::exists(Root() + "/plant.zor"));
    fs::remove(path);

    KxUFileURLLookupResult streamed;
    ASSERT_TRUE(LookUp(Url(), true, &streamed));
    EXPECT_TRUE(streamed.temporary);
    EXPECT_TRUE(streamed.stream);
    EXPECT_EQ(fs::file_size(Narrow(streamed.localPath.GetData())), content.size());
    fs::remove(Narrow(streamed.localPath.GetData()));

    KxUOptionSet::SetGlobalBool("general.localcache.temporary_enabled", false);
    KxUFileURLLookupResult refused;
    EXPECT_FALSE(LookUp(Url(), false, &refused));
}

TEST_F(CacheManagerTest, StreamedEntryIsSizedAndInterruptedOnesDownloadWhole) {
    std::string path, blockMap;
    {
        KxUFileURLLookupResult result;
        ASSERT_TRUE(LookUp(Url(), true, &result));
        EXPECT_TRUE(result.stream);
        EXPECT_FALSE(result.blockMapExisted);
        path = Narrow(result.localPath.GetData());
        blockMap = Narrow(result.blockMapPath.GetData());
        EXPECT_EQ(fs::path(blockMap).filename(), "data.streamdata");
        EXPECT_EQ(ReadAll(path), std::string(content.size(), '\0'));
        // The stream stops after two blocks.
        KxUFileURLDownload download(content.size(), true);
        download.present.Set(0);
        download.present.Set(1);
        download.presentCount = 2;
        ASSERT_TRUE(download.SaveBlockMap(Wide(blockMap).c_str()));
    }
    EXPECT_EQ(CountGets(server), 0u);
    {
        KxUFileURLLookupResult result;
        ASSERT_TRUE(LookUp(Url(), true, &result));
        EXPECT_TRUE(result.stream);
        EXPECT_TRUE(result.blockMapExisted);
        EXPECT_EQ(Narrow(result.localPath.GetData()), path);
    }
    for (const char* state : {"partial map", "no map", "damaged map"}) {
        SCOPED_TRACE(state);
        if (std::string(state) == "no map") fs::remove(blockMap);
        if (std::string(state) == "damaged map") WriteAll(blockMap, "junk");
        WriteAll(path, std::string(content.size(), '\0'));
        const size_t gets = CountGets(server);
        KxUFileURLLookupResult result;
        ASSERT_TRUE(LookUp(Url(), false, &result));
        EXPECT_FALSE(result.stream);
        EXPECT_EQ(Narrow(result.localPath.GetData()), path);
        EXPECT_EQ(ReadAll(path), content);
        EXPECT_EQ(CountGets(server), gets + 1);
        KxUFileURLDownload download(content.size(), true);
        EXPECT_TRUE(download.LoadBlockMap(Wide(blockMap).c_str()));
        EXPECT_TRUE(download.IsComplete());
        if (std::string(state) == "partial map") {
            download.present.Clear(3);
            download.presentCount -= 1;
            ASSERT_TRUE(download.SaveBlockMap(Wide(blockMap).c_str()));
        }
    }
    // Complete now: taken as it is.
    const size_t gets = CountGets(server);
    KxUFileURLLookupResult result;
    ASSERT_TRUE(LookUp(Url(), false, &result));
    EXPECT_EQ(CountGets(server), gets);
}

TEST_F(CacheManagerTest, DataFileThatIsNoFileMakesTheEntryInvalid) {
    std::string path;
    {
        KxUFileURLLookupResult result;
        ASSERT_TRUE(LookUp(Url(), false, &result));
        path = Narrow(result.localPath.GetData());
    }
    fs::remove(path);
    fs::create_directory(path);
    KxUFileInfo info;
    ASSERT_TRUE(protocol.GetFileInfo(Url().c_str(), &info));
    KxUString local;
    KxULockFile* lock = nullptr;
    EXPECT_FALSE(KxUCacheManager::HaveExistingCache(Url().c_str(), Wide(fs::path(path).parent_path()).c_str(),
                                                    info, &local, &lock));
    EXPECT_EQ(lock, nullptr);
    // The lookup cannot replace a folder: it falls back to a temporary copy.
    KxUFileURLLookupResult result;
    ASSERT_TRUE(LookUp(Url(), false, &result));
    EXPECT_TRUE(result.temporary);
    EXPECT_EQ(ReadAll(Narrow(result.localPath.GetData())), content);
    fs::remove(Narrow(result.localPath.GetData()));
}

TEST_F(CacheManagerTest, EntryHeldElsewhereFallsBackToATemporaryFile) {
    std::string path;
    {
        KxUFileURLLookupResult result;
        ASSERT_TRUE(LookUp(Url(), false, &result));
        path = Narrow(result.localPath.GetData());
    }
    KxULockFile held(Wide(fs::path(path).parent_path()).c_str(), u"data.lock");
    ASSERT_TRUE(held.TryAcquire());
    KxUFileURLLookupResult result;
    ASSERT_TRUE(LookUp(Url(), false, &result));
    EXPECT_TRUE(result.temporary);
    EXPECT_NE(Narrow(result.localPath.GetData()), path);
    fs::remove(Narrow(result.localPath.GetData()));
}

TEST_F(CacheManagerTest, PurgeKeepsTheMinimumAndDeletesTheOldestFirst) {
    const size_t bytes = (1 << 20) - 8192;
    std::vector<std::string> folders;
    for (int i = 0; i < 3; ++i) folders.push_back(MakeEntry("f" + std::to_string(i) + ".zor", 10 + i, bytes));
    KxUCacheManager::Purge(0, 3);
    for (const std::string& folder : folders) EXPECT_TRUE(fs::exists(folder + "/data.dizerurazir"));
    // The oldest is written last, so only the information times order them.
    folders.insert(folders.begin(), MakeEntry("old.zor", 1, bytes));
    KxUCacheManager::Purge(3, 0);
    EXPECT_FALSE(fs::exists(folders[0]));
    EXPECT_FALSE(fs::exists(fs::path(folders[0]).parent_path()));
    for (size_t i = 1; i < folders.size(); ++i) EXPECT_TRUE(fs::exists(folders[i] + "/data_.zor"));
    KxUCacheManager::Purge(1, 1);
    EXPECT_FALSE(fs::exists(folders[1]));
    EXPECT_FALSE(fs::exists(folders[2]));
    EXPECT_TRUE(fs::exists(folders[3]));
    KxUOptionSet::SetGlobalInt32("general.localcache.min_inactive_files", 0);
    KxUOptionSet::SetGlobalInt32("general.localcache.max_size", 1);
    KxUCacheManager::Trim();
    EXPECT_TRUE(fs::exists(folders[3]));
    KxUCacheManager::Purge(0, 0);
    EXPECT_FALSE(fs::exists(folders[3]));
    EXPECT_TRUE(fs::exists(Root()));
    // The validator keeps the limits at least 1.
    EXPECT_FALSE(KxUOptionSet::SetGlobalInt32("general.localcache.max_size", 0));
}

TEST_F(CacheManagerTest, PurgeInAnotherProcessSparesHeldEntriesAndLinkedFolders) {
    const std::string held = MakeEntry("held.zor", 1, 1000);
    const std::string free = MakeEntry("free.zor", 2, 1000);
    const std::string leftover = MakeEntry("leftover.zor", 3, 1000);
    WriteAll(leftover + "/data.lock", "");
    KxTestTempDir outside;
    WriteAll(outside.File("keep.txt"), "keep");
    const std::string linking = MakeEntry("linking.zor", 4, 1000);
    fs::create_directory_symlink(outside.Path(), linking + "/link");
    KxULockFile lock(Wide(held).c_str(), u"data.lock");
    ASSERT_TRUE(lock.TryAcquire());
    const KxTestChildResult child = KxTestRunInChild([] { KxUCacheManager::Purge(0, 0); });
    ASSERT_TRUE(child.exited) << child.output;
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_TRUE(fs::exists(held + "/data_.zor"));
    EXPECT_TRUE(fs::exists(held + "/data.dizerurazir"));
    EXPECT_FALSE(fs::exists(free));
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(linking + "/data_.zor"));
    EXPECT_EQ(ReadAll(outside.File("keep.txt")), "keep");
}

TEST_F(CacheManagerTest, EmptyOnNextStartEmptiesUnlockedEntriesOnce) {
    const std::string free = MakeEntry("free.zor", 1, 1000);
    const std::string held = MakeEntry("held.zor", 2, 1000);
    KxULockFile lock(Wide(held).c_str(), u"data.lock");
    ASSERT_TRUE(lock.TryAcquire());
    KxUCacheManager::Term();
    // As the option is read back from storage at the next start.
    KxUExOptionSet* loaded = new KxUExOptionSet();
    loaded->DefineBool("general.localcache.empty_on_next_start", true, 0, 0, nullptr, nullptr);
    KxUOptionSet::SetGlobalLoaded(loaded);
    KxUCacheManager::Init();
    EXPECT_FALSE(fs::exists(free));
    EXPECT_TRUE(fs::exists(held + "/data_.zor"));
    EXPECT_FALSE(KxUOptionSet::GetGlobalBool("general.localcache.empty_on_next_start"));
    KxUOptionSet::SetGlobalLoaded(new KxUExOptionSet());
}

}  // namespace

// The file URL layer with its HTTP protocol, asking the cache for remote files.
class RemoteFileURLTest : public CacheManagerTest {
protected:
    RemoteFileURLTest() {
        KxUFileURL::Init();
        KxUHttpSettings settings;
        settings.connectTimeoutMs = 3000;
        settings.stallSeconds = 1;
        KxUHttpFileProtocol::Get()->SetSettings(settings);
    }
    ~RemoteFileURLTest() override { KxUFileURL::Terminate(); }
};

TEST_F(RemoteFileURLTest, LocalCopyComesFromTheCache) {
    KxUFileURLLocalCopy* copy = KxUFileURLGetLocalCopy(Url().c_str(), false, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->temporary);
    ASSERT_NE(copy->lockRecord, nullptr);
    EXPECT_TRUE(copy->lockRecord->IsHeld());
    const std::string path = Narrow(copy->localPath.GetData());
    EXPECT_EQ(path.rfind(Root() + "/plant.zor/", 0), 0u);
    EXPECT_EQ(ReadAll(path), content);
    delete copy;
    KxUString again;
    ASSERT_TRUE(KxUFileURLGetLocalCopyPath(Url().c_str(), &again, nullptr));
    EXPECT_EQ(Narrow(again.GetData()), path);
    EXPECT_EQ(CountGets(server), 1u);
}

TEST_F(RemoteFileURLTest, RemoteHandlesOpenOverTheirCacheEntry) {
    KxUFileURLImpl* manager = KxUFileURLImpl::Get();
    ASSERT_NE(manager, nullptr);
    std::string path;
    {
        KxUFileURL* handle = manager->Acquire(Url().c_str(), nullptr, 1, 3);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->size, content.size());
        EXPECT_EQ(handle->mode & KxUFileURL::eTemporary, 0);
        ASSERT_TRUE(handle->HasDownload());
        EXPECT_FALSE(handle->download->IsComplete());
        EXPECT_FALSE(handle->readOnly);
        ASSERT_NE(handle->lockRecord, nullptr);
        path = Narrow(handle->backingPath.GetData());
        EXPECT_EQ(fs::file_size(path), content.size());
        manager->Release(handle);
    }
    // Filled by a whole copy, the entry opens complete and read-only.
    KxUFileURLLocalCopy* copy = KxUFileURLGetLocalCopy(Url().c_str(), false, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Narrow(copy->localPath.GetData()), path);
    delete copy;
    KxUFileURL* handle = manager->Acquire(Url().c_str(), nullptr, 1, 3);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Narrow(handle->backingPath.GetData()), path);
    ASSERT_TRUE(handle->HasDownload());
    EXPECT_TRUE(handle->download->IsComplete());
    EXPECT_TRUE(handle->readOnly);
    manager->Release(handle);
    EXPECT_EQ(CountGets(server), 1u);
}

}  // namespace cache_manager_test
