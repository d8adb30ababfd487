/*
 * Checks how file URLs are opened, shared and closed: local paths, a streaming in-memory protocol,
 * and entries handed over by the local cache. Acquire gives a counted handle or null, and the last
 * Release closes connections, frees the lock and removes temporary files. Several tests call
 * OpenFromLookup directly with a hand-made lookup, to control the block map and the lock
 * themselves. The last two tests leave the manager out and check the stored block map, byte for
 * byte and against maps that must be refused.
 */
#include "storage/file_url.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "runtime/lock_file.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "storage/file_protocol.h"
#include "storage/file_protocol_testing.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace file_url_test {

namespace {

// Uses lstat, so the name itself is tested: a symbolic link counts even if its target is gone, and
// a FIFO is noticed without being opened.
bool FileExists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The file URL component up, with a streaming test protocol of 200,000 bytes under "mem".
class KxUFileURLTest : public testing::Test {
protected:
    void SetUp() override {
        KxUFileURL::Init();
        manager = KxUFileURLImpl::Get();
        ASSERT_NE(manager, nullptr);
        remote = new KxTestMemoryProtocol(std::string(200000, 'r'));
        ASSERT_TRUE(KxUFileProtocolRegistry::Get()->Register(u"mem", remote));
    }
    // Every test must have released its handles by now. The protocol is deleted only after it is
    // out of the registry, and the counters read through remote are valid until then.
    void TearDown() override {
        EXPECT_EQ(manager->GetHandleCount(), 0u);
        delete KxUFileProtocolRegistry::Get()->Unregister(u"mem");
        KxUFileURL::Terminate();
    }

    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    KxUFileURLImpl* manager = nullptr;
    KxTestMemoryProtocol* remote = nullptr;
};

}  // namespace

TEST_F(KxUFileURLTest, LocalHandlesAreSharedByCompatibleModes) {
    KxTestWriteFile(dir.File("a.zor"), std::string(1000, 'a'));
    const std::u16string path = KxTestWide(dir.File("a.zor"));
    KxUFileURL* first = manager->Acquire(path.c_str(), nullptr, 1, 3);
    ASSERT_NE(first, nullptr);
    // The same path in the same mode gives the same handle and only raises its count.
    EXPECT_EQ(manager->Acquire(path.c_str(), nullptr, 1, 3), first);
    EXPECT_EQ(first->refCount, 2);
    // A handle opened in mode 1 does not serve a request for mode 3. The refusal gives null and
    // leaves the count at 2, so the caller has nothing to release.
    EXPECT_EQ(manager->Acquire(path.c_str(), nullptr, 3, 3), nullptr);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(first->size, 1000u);
    EXPECT_TRUE(first->readOnly);
    EXPECT_NE(first->backingFile, nullptr);
    EXPECT_FALSE(first->HasDownload());
    EXPECT_EQ(first->manager, manager);
    manager->Release(first);
    EXPECT_EQ(manager->GetHandleCount(), 1u);
    manager->Release(first);
    EXPECT_EQ(manager->GetHandleCount(), 0u);
    // A file opened in mode 1 outlives its handle, unlike the temporary ones in the next test.
    EXPECT_TRUE(FileExists(dir.File("a.zor")));

    const std::u16string fileUrl = u"file://" + path;
    KxUFileURL* viaScheme = manager->Acquire(fileUrl.c_str(), nullptr, 1, 3);
    ASSERT_NE(viaScheme, nullptr);
    EXPECT_EQ(viaScheme->size, 1000u);
    manager->Release(viaScheme);
}

TEST_F(KxUFileURLTest, TemporaryBackingFileLivesUntilTheLastRelease) {
    KxTestWriteFile(dir.File("t.tmp"), std::string(70000, 't'));
    const std::u16string path = KxTestWide(dir.File("t.tmp"));
    KxUFileURL* temporary = manager->Acquire(path.c_str(), nullptr, 3, 3);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->mode, 3);
    EXPECT_FALSE(temporary->secondFileQueue);
    // Sharing is not symmetric: a handle opened in mode 3 accepts a later request in mode 1, while
    // the reverse was refused in the test above.
    EXPECT_EQ(manager->Acquire(path.c_str(), nullptr, 1, 3), temporary);
    manager->Release(temporary);
    // The file has to survive the first release, because the second reference still reads from it.
    EXPECT_TRUE(FileExists(dir.File("t.tmp")));
    manager->Release(temporary);
    EXPECT_FALSE(FileExists(dir.File("t.tmp")));

    KxTestWriteFile(dir.File("s.tmp"), std::string(70000, 's'));
    const std::u16string slots = KxTestWide(dir.File("s.tmp"));
    KxUFileURL* tracked = manager->Acquire(slots.c_str(), nullptr, 22, 3);
    ASSERT_NE(tracked, nullptr);
    EXPECT_FALSE(tracked->readOnly);
    EXPECT_TRUE(tracked->secondFileQueue);
    // 70000 bytes are one block of 65536 and a rest of 4464, so two blocks are tracked. Both start
    // as unwritten, with slot entries of zero.
    EXPECT_EQ(tracked->unwritten.GetCount(), 2);
    EXPECT_TRUE(tracked->unwritten.AllSet());
    ASSERT_NE(tracked->slotTable, nullptr);
    EXPECT_EQ(tracked->slotTable[0], 0u);
    EXPECT_EQ(tracked->slotTable[1], 0u);
    manager->Release(tracked);
    EXPECT_FALSE(FileExists(dir.File("s.tmp")));
}

TEST_F(KxUFileURLTest, UnopenableURLsGiveNullAndLeaveNothing) {
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a null
    // result also shows that Acquire did not get stuck on it.
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    const std::u16string urls[] = {KxTestWide(dir.File("missing.zor")), KxTestWide(dir.File("folder")),
                                   KxTestWide(dir.File("fifo")), u":x", u"ftp://h/x"};
    for (const std::u16string& url : urls) EXPECT_EQ(manager->Acquire(url.c_str(), nullptr, 1, 3), nullptr);
    EXPECT_EQ(manager->Acquire(nullptr, nullptr, 1, 3), nullptr);
    // A failed Acquire must not leave a half-made handle in the manager's list.
    EXPECT_EQ(manager->GetHandleCount(), 0u);
}

TEST_F(KxUFileURLTest, BytesReadStopAtZero) {
    KxUFileURL handle;
    handle.AddBytesRead(100);
    handle.AddBytesRead(-30);
    EXPECT_EQ(handle.bytesRead, 70u);
    // 70 - 100 would wrap around in an unsigned counter; the result stops at 0 instead.
    handle.AddBytesRead(-100);
    EXPECT_EQ(handle.bytesRead, 0u);
    // INT64_MIN has no positive counterpart in 64 bits, so simply negating it would overflow. It
    // must end at 0 like any other large decrease.
    handle.AddBytesRead(INT64_MIN);
    EXPECT_EQ(handle.bytesRead, 0u);
}

TEST_F(KxUFileURLTest, StreamingProtocolReadsEveryBlockThroughItsConnections) {
    KxUFileURL* handle = manager->Acquire(u"mem://h/x", nullptr, 1, 3);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->size, 200000u);
    EXPECT_EQ(handle->backingFile, nullptr);
    ASSERT_TRUE(handle->HasDownload());
    const KxUFileURLDownload& download = *handle->download;
    EXPECT_FALSE(download.writeToCache);
    // 200000 / 65536 is a little over 3, so the fourth block holds the last 3392 bytes.
    EXPECT_EQ(download.blockCount, 4u);
    // Without a cache file there is nothing to complete, so the count starts at the number of
    // blocks although no bit is set. That is why no background work is pending below.
    EXPECT_EQ(download.presentCount, 4u);
    EXPECT_TRUE(download.present.NoneSet());
    EXPECT_EQ(download.protocol, remote);
    EXPECT_NE(download.context, nullptr);
    // The array has ten places, of which the first four are filled and the others stay null.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(download.connections[i] != nullptr, i < 4) << i;
    EXPECT_EQ(remote->opens, 1);
    EXPECT_FALSE(remote->lastWriteFlag);
    EXPECT_EQ(remote->connectionsOpened, 4);
    EXPECT_FALSE(manager->IsBackgroundPending());
    EXPECT_EQ(manager->Acquire(u"mem://h/x", nullptr, 1, 3), handle);
    manager->Release(handle);
    // The connections belong to the shared handle, so the first of two releases closes none. The
    // last one closes all four and then shows a single close of the file.
    EXPECT_EQ(remote->connectionsClosed, 0);
    manager->Release(handle);
    EXPECT_EQ(remote->connectionsClosed, 4);
    EXPECT_EQ(remote->closes, 1);
}

TEST_F(KxUFileURLTest, RemoteURLsWithoutUsableInformationOrCacheGiveNull) {
    // The last: the local cache is asked, but a file it can neither stream nor copy whole has no
    // local file.
    const struct {
        // In order: the information call fails; it succeeds but gives no size; the URL needs a
        // local file that cannot be streamed. Each case sets all four switches, so nothing carries
        // over from the one before.
        bool infoSucceeds, giveSize, remoteUrl, canStream;
    } cases[] = {{false, true, false, true}, {true, false, false, true}, {true, true, false, false}};
    for (const auto& c : cases) {
        remote->infoSucceeds = c.infoSucceeds;
        remote->giveSize = c.giveSize;
        remote->remoteUrl = c.remoteUrl;
        remote->canStream = c.canStream;
        // The element's distance from the start of the array is its index, printed to tell which
        // case failed.
        EXPECT_EQ(manager->Acquire(u"mem://h/x", nullptr, 1, 3), nullptr) << &c - cases;
    }
    // The refusals come before the protocol is asked to open anything, so there is nothing to
    // close afterwards.
    EXPECT_EQ(remote->opens, 0);
}

TEST_F(KxUFileURLTest, RemoteURLsNeedingALocalFileGoThroughTheLocalCache) {
    // Without an application data folder (or a time or revision to key an entry) the cache hands
    // out a temporary file of the remote file's size.
    remote->remoteUrl = true;
    KxUFileURL* handle = manager->Acquire(u"mem://h/x.zor", nullptr, 1, 3);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle->mode & KxUFileURL::eTemporary, 0);
    // The temporary file starts without the remote bytes and is filled by the download, so the
    // handle has to be writable.
    EXPECT_FALSE(handle->readOnly);
    ASSERT_TRUE(handle->HasDownload());
    EXPECT_TRUE(handle->download->writeToCache);
    EXPECT_EQ(handle->size, 200000u);
    KxUString name;
    KxUSysFile::GetFileName(handle->backingPath.GetData(), &name);
    // The generated name starts with these two letters and keeps the extension of the URL.
    EXPECT_EQ(name.GetData()[0], u'v');
    EXPECT_EQ(name.GetData()[1], u'q');
    EXPECT_TRUE(KxUSysFile::HasExtension(handle->backingPath.GetData(), u"zor"));
    uint64_t size = 0;
    EXPECT_TRUE(KxUSysFile::GetSize(handle->backingPath.GetData(), &size));
    EXPECT_EQ(size, 200000u);
    // The path is kept in a string of its own because the handle, and its backingPath with it, is
    // gone after the release.
    KxUString backing;
    backing.Assign(handle->backingPath.GetData());
    manager->Release(handle);
    EXPECT_FALSE(KxUSysFile::Exists(backing.GetData()));
}

TEST_F(KxUFileURLTest, LookupResultOpensByBlockMapCompleteness) {
    const std::u16string data = KxTestWide(dir.File("data.bin"));
    const std::u16string map = KxTestWide(dir.File("data.streamdata"));
    const std::u16string folder = KxTestWide(dir.Path());
    ASSERT_TRUE(KxUSysFile::CreateZeroFilledFile(data.c_str(), 200000));
    {
        // Writes a map with blocks 0 to 2 present and block 3 missing. The bits, the count and the
        // next index are set together because a map whose fields disagree is refused on loading.
        KxUFileURLDownload partial(200000, true);
        for (int block = 0; block < 3; ++block) partial.present.Set(block);
        partial.presentCount = 3;
        partial.nextToFetch = 3;
        ASSERT_TRUE(partial.SaveBlockMap(map.c_str()));
    }
    // Describes the same data file and map each time and takes the lock anew. It therefore
    // succeeds only if the handle before it has let the lock go. OpenFromLookup takes over the
    // lock record.
    auto makeLookup = [&](KxUFileURLLookupResult& lookup, bool stream) {
        lookup.localPath.Assign(data.c_str());
        lookup.stream = stream;
        lookup.blockMapPath.Assign(map.c_str());
        lookup.blockMapExisted = true;
        lookup.lockRecord = new KxULockFile(folder.c_str(), u"data.lock");
        return lookup.lockRecord->TryAcquire();
    };

    KxUFileURLLookupResult partialLookup;
    ASSERT_TRUE(makeLookup(partialLookup, true));
    KxUFileURL* handle = manager->OpenFromLookup(u"mem://h/x", remote, 200000, true, 1, 3, &partialLookup);
    ASSERT_NE(handle, nullptr);
    // The record is null because the lock has passed to the handle; the caller must not delete it.
    EXPECT_EQ(partialLookup.lockRecord, nullptr);
    EXPECT_FALSE(handle->readOnly);
    EXPECT_NE(handle->backingFile, nullptr);
    ASSERT_TRUE(handle->HasDownload());
    EXPECT_TRUE(handle->download->writeToCache);
    EXPECT_EQ(handle->download->presentCount, 3u);
    EXPECT_EQ(handle->download->nextToFetch, 3u);
    EXPECT_EQ(remote->connectionsOpened, 4);
    EXPECT_TRUE(manager->IsBackgroundPending());
    // A second lock object on the same file is refused while the handle is open, which shows that
    // the handle really holds the lock. After the release the same attempt succeeds.
    EXPECT_FALSE(KxULockFile(folder.c_str(), u"data.lock").TryAcquire());
    manager->Release(handle);
    EXPECT_TRUE(KxULockFile(folder.c_str(), u"data.lock").TryAcquire());
    KxUFileURLDownload reloaded(200000, true);
    EXPECT_TRUE(reloaded.LoadBlockMap(map.c_str()));
    // Opening and closing without any download keeps the three stored blocks in the map.
    EXPECT_EQ(reloaded.presentCount, 3u);

    ASSERT_TRUE(KxUFileURLWriteCompleteBlockMap(map.c_str(), 200000));
    KxUFileURLLookupResult completeLookup;
    ASSERT_TRUE(makeLookup(completeLookup, true));
    handle = manager->OpenFromLookup(u"mem://h/x", remote, 200000, true, 1, 3, &completeLookup);
    ASSERT_NE(handle, nullptr);
    // With all four blocks present nothing remains to be written, so the handle is read-only,
    // though it still has its download object.
    EXPECT_TRUE(handle->readOnly);
    EXPECT_TRUE(handle->download->IsComplete());
    manager->Release(handle);

    KxUFileURLLookupResult wholeLookup;
    // With stream false the file counts as whole: no download is created, even though the lookup
    // names a block map.
    ASSERT_TRUE(makeLookup(wholeLookup, false));
    handle = manager->OpenFromLookup(u"mem://h/x", remote, 200000, true, 1, 3, &wholeLookup);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle->backingFile, nullptr);
    EXPECT_FALSE(handle->HasDownload());
    EXPECT_TRUE(handle->readOnly);
    manager->Release(handle);
    // The lookup was not marked temporary, so the cache's data file remains after the last
    // release.
    EXPECT_TRUE(FileExists(dir.File("data.bin")));
}

TEST_F(KxUFileURLTest, FailedLookupOpeningLeavesNothingBehind) {
    // A folder stands where the data file should be, so the lookup's path exists but cannot be
    // opened as a file.
    ASSERT_EQ(mkdir(dir.File("entry").c_str(), 0700), 0);
    KxUFileURLLookupResult lookup;
    lookup.localPath.Assign(KxTestWide(dir.File("entry")).c_str());
    lookup.stream = true;
    lookup.blockMapPath.Assign(KxTestWide(dir.File("new.streamdata")).c_str());
    lookup.lockRecord = new KxULockFile(KxTestWide(dir.Path()).c_str(), u"data.lock");
    ASSERT_TRUE(lookup.lockRecord->TryAcquire());
    EXPECT_EQ(manager->OpenFromLookup(u"mem://h/x", remote, 200000, true, 1, 3, &lookup), nullptr);
    // The lock record is consumed on failure too. The lock is free again, no new map was written
    // and the protocol was not opened, so the caller has nothing to undo.
    EXPECT_EQ(lookup.lockRecord, nullptr);
    EXPECT_TRUE(KxULockFile(KxTestWide(dir.Path()).c_str(), u"data.lock").TryAcquire());
    EXPECT_FALSE(FileExists(dir.File("new.streamdata")));
    EXPECT_EQ(remote->opens, 0);

    // A temporary file the lookup made is removed when it cannot serve.
    ASSERT_EQ(mkfifo(dir.File("temp.fifo").c_str(), 0600), 0);
    KxUFileURLLookupResult temporary;
    temporary.localPath.Assign(KxTestWide(dir.File("temp.fifo")).c_str());
    // This flag alone makes the failed opening delete the path; the folder above was not marked
    // and is not expected to go.
    temporary.temporary = true;
    EXPECT_EQ(manager->OpenFromLookup(u"mem://h/y", remote, 10, true, 1, 3, &temporary), nullptr);
    EXPECT_FALSE(FileExists(dir.File("temp.fifo")));
}

TEST(KxUFileURLBlockMap, CompleteMapHasTheStoredLayout) {
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::u16string map = KxTestWide(dir.File("m.streamdata"));
    ASSERT_TRUE(KxUFileURLWriteCompleteBlockMap(map.c_str(), 200000));
    // Numbers are stored low byte first. 200000 is 0x030D40, hence 40 0D 03 at the start; the next
    // index at byte 8 is 0; the block, present and bit counts at bytes 12, 16 and 20 are 4; the
    // bits at byte 24 are 0x0F, one for each of the four blocks.
    const unsigned char expected[28] = {0x40, 0x0D, 0x03, 0, 0, 0, 0, 0, 0, 0, 0,    0, 4, 0,
                                        0,    0,    4,    0, 0, 0, 4, 0, 0, 0, 0x0F, 0, 0, 0};
    EXPECT_EQ(KxTestLoadFile(dir.File("m.streamdata")),
              std::string(reinterpret_cast<const char*>(expected), 28));
    KxUFileURLDownload download(200000, true);
    // With writeToCache true a new download starts with nothing present, so the four blocks found
    // below can only come from the map.
    EXPECT_EQ(download.presentCount, 0u);
    ASSERT_TRUE(download.LoadBlockMap(map.c_str()));
    EXPECT_EQ(download.presentCount, 4u);
    EXPECT_TRUE(download.present.AllSet());
    EXPECT_TRUE(download.IsComplete());
}

TEST(KxUFileURLBlockMap, MapsThatDoNotFitChangeNothing) {
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::u16string map = KxTestWide(dir.File("m.streamdata"));
    ASSERT_TRUE(KxUFileURLWriteCompleteBlockMap(map.c_str(), 200000));
    const std::string good = KxTestLoadFile(dir.File("m.streamdata"));
    // Returns a copy of the good map with one 32-bit word replaced, low byte first, so each case
    // differs from a valid map in a single field.
    auto withWord = [&](size_t offset, uint32_t value) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i) bytes[offset + size_t(i)] = char(value >> (8 * i));
        return bytes;
    };
    // Some cases break a field against the file size, others break fields against each other. A
    // present count of 3 is in range but disagrees with four set bits, and 0x1F sets a fifth bit
    // where only four blocks exist. The last three cases cut the file before or inside its word of
    // bits.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {{"other size", withWord(0, 200001)},
                 {"other block count", withWord(12, 5)},
                 {"bit count 0", withWord(20, 0)},
                 {"bit count 3", withWord(20, 3)},
                 {"present count 5", withWord(16, 5)},
                 {"present count 3", withWord(16, 3)},
                 {"bit beyond the count", withWord(24, 0x1F)},
                 {"next beyond the blocks", withWord(8, 5)},
                 {"cut last word", good.substr(0, 27)},
                 {"header only", good.substr(0, 24)},
                 {"empty", std::string()}};
    for (const auto& c : cases) {
        KxTestWriteFile(dir.File("m.streamdata"), c.bytes);
        KxUFileURLDownload download(200000, true);
        // The starting state differs from both an empty download and the good map: bit 1 alone
        // makes the first word 2, and the next index is 2. A load that failed after storing part
        // of the map would show in one of the checks below.
        download.present.Set(1);
        download.presentCount = 1;
        download.nextToFetch = 2;
        EXPECT_FALSE(download.LoadBlockMap(map.c_str())) << c.what;
        EXPECT_EQ(download.presentCount, 1u) << c.what;
        EXPECT_EQ(download.nextToFetch, 2u) << c.what;
        EXPECT_EQ(download.present.GetWords()[0], 2u) << c.what;
    }
    KxUFileURLDownload download(200000, true);
    EXPECT_FALSE(download.LoadBlockMap(KxTestWide(dir.File("missing")).c_str()));
    KxUFileURLDownload empty(0, true);
    EXPECT_FALSE(empty.LoadBlockMap(map.c_str()));
}

}  // namespace file_url_test
