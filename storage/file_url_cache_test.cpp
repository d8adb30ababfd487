/*
 * Runs the block cache of KxUFileURLImpl against real files in a temporary directory and compares
 * what it returns and stores with copies kept in memory. The fixture brings the component up with
 * a limit of four blocks. A test then acquires a handle, reads, writes or requests ranges through
 * the manager, and releases the handle before the manager goes away. Tests that look at the stored
 * file first force the dirty blocks out, by page-out or by closing the handle. The last test is
 * apart from this and checks when the network probe runs again.
 */
#include "storage/file_url_cache.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/page_out.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "runtime/sys_time.h"
#include "storage/file_actions.h"
#include "storage/file_protocol.h"
#include "storage/file_url.h"
#include "storage/file_url_cache_testing.h"
#include "testing/child_process.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace file_url_cache_test {

namespace {

constexpr uint64_t kBlock = 65536;

// A file that cannot be examined gives UINT64_MAX rather than 0, so a deleted file stays distinct
// from an empty one.
uint64_t FileSize(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? uint64_t(status.st_size) : UINT64_MAX;
}

// Steps the manager until it has nothing left to do (bounded, so that a fault fails the test
// instead of hanging it).
void IdleUntilQuiet(KxUFileURLImpl* manager) {
    for (int i = 0; i < 2000000 && manager->Idle(); ++i) std::this_thread::yield();
}

// Page-out stress mode for one scope: memory always counts as low.
struct StressMode {
    StressMode() { KxUPageOut::SetStressTest(1); }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the stress
    // mode does not reach the next test.
    ~StressMode() { KxUPageOut::SetStressTest(0); }
};

// The component up; a test makes its own manager when it needs a cache mode.
class KxUFileURLCacheTest : public testing::Test {
protected:
    void SetUp() override {
        KxUFileURL::Init();
        KxUFileURLImpl::SetBlockLimit(4);
    }
    void TearDown() override {
        // The limit is static and outlives the managers. A test that stops while a waiting read
        // has it raised would otherwise hand the larger value on.
        KxUFileURLImpl::SetBlockLimit(4);
        KxUFileURL::Terminate();
    }

    // The tests pass mode 1 where writes must be refused, 0 for a writable file, 2 for a temporary
    // one, 10 for an append stream and 22 for a scratch file with a slot table. The result can be
    // null, so callers assert on it before use.
    KxUFileURL* AcquireLocal(KxUFileURLImpl* manager, const std::string& name, int32_t mode) {
        const std::u16string path = KxTestWide(dir.File(name));
        return manager->Acquire(path.c_str(), nullptr, mode, 3);
    }

    // Members are built before SetUp and destroyed after TearDown in reverse order, so the runtime
    // outlives both the component and the directory.
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
};

}  // namespace

TEST_F(KxUFileURLCacheTest, LocalReadsTouchOnlyTheBlocksOfTheRange) {
    const std::string content = KxTestPattern(200000);
    KxTestWriteFile(dir.File("a.bin"), content);
    for (const int32_t cacheMode : {0, 2}) {
        SCOPED_TRACE(cacheMode);
        // A manager for each cache mode starts with no blocks, so the counts below do not depend
        // on the previous round.
        KxUFileURLImpl manager(cacheMode);
        KxUFileURL* handle = AcquireLocal(&manager, "a.bin", 1);
        ASSERT_NE(handle, nullptr);
        char buffer[32] = {};
        // 199990 + 11 is 200001, one byte past the end, and the next read starts exactly at the
        // end. Both must be refused before a block is created, which the count of 0 confirms.
        EXPECT_EQ(manager.Read(handle, 0, 199990, buffer, 11), KxUFileURLImpl::eError);
        EXPECT_EQ(manager.Read(handle, 1, 200000, buffer, 1), KxUFileURLImpl::eError);
        EXPECT_EQ(handle->blocks.Count(), 0u);

        // The range crosses a block boundary at 65536: six bytes come from block 0 and ten from
        // block 1, so exactly these two blocks are loaded.
        EXPECT_EQ(manager.Read(handle, 0, 65530, buffer, 16), KxUFileURLImpl::eDone);
        EXPECT_EQ(std::string(buffer, 16), content.substr(65530, 16));
        EXPECT_EQ(handle->blocks.Count(), 2u);
        void* found = nullptr;
        EXPECT_TRUE(handle->blocks.FindInt(0, &found));
        EXPECT_TRUE(handle->blocks.FindInt(1, &found));
        // The counter holds the bytes handed to the caller, not the two whole blocks behind them,
        // and the refused reads added nothing.
        EXPECT_EQ(handle->bytesRead, 16u);

        // The file's last block is short; its bytes end with the file.
        EXPECT_EQ(manager.Read(handle, 0, 199990, buffer, 10), KxUFileURLImpl::eDone);
        // Block 3 starts at 196608 and holds 3392 bytes, so these ten are at 3382 to 3391 within
        // it.
        EXPECT_EQ(std::string(buffer, 10), content.substr(199990));
        EXPECT_EQ(manager.Read(handle, 0, 5, buffer, 0), KxUFileURLImpl::eDone);
        manager.Release(handle);
        EXPECT_EQ(manager.GetBlocksHeld(), 0);
    }
}

TEST_F(KxUFileURLCacheTest, BadRangesAreErrorsWithoutOverflow) {
    KxTestWriteFile(dir.File("b.bin"), std::string(1000, 'b'));
    KxUFileURLImpl* manager = KxUFileURLImpl::Get();
    KxUFileURL* handle = AcquireLocal(manager, "b.bin", 1);
    ASSERT_NE(handle, nullptr);
    struct Case {
        const char* name;
        uint64_t offset;
        uint32_t length;
        int32_t result;
    };
    // UINT64_MAX - 1 plus 4 wraps around to 2, which a comparison of offset + length with the size
    // would accept. An empty range succeeds even at UINT64_MAX, so the length has to be considered
    // before the offset.
    const Case cases[] = {
        {"longer than the file", 0, 1001, 2},      {"ends past the end", 999, 2, 2},
        {"starts past the end", 1001, 1, 2},       {"offset near the top of the range", UINT64_MAX - 1, 4, 2},
        {"empty at any offset", UINT64_MAX, 0, 0}, {"the last byte", 999, 1, 0},
    };
    // Larger than the longest length in the table, so a range accepted by mistake shows up as a
    // wrong result and not as an overrun of the stack.
    char buffer[2000];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->Read(handle, 0, c.offset, buffer, c.length), c.result);
        // Just the refusal has to agree with Read. For a good range CheckRange may give another
        // answer than Read, since it is compared with 2 alone.
        EXPECT_EQ(manager->CheckRange(handle, c.offset, c.length) == 2, c.result == 2);
    }
    manager->Release(handle);
}

TEST_F(KxUFileURLCacheTest, SequentialReadOfALargeFileEqualsTheFile) {
    // 100 MiB are 1600 blocks against a limit of four, so the read gets through only if blocks are
    // given back along the way.
    const size_t size = size_t(100) << 20;
    const std::string content = KxTestPattern(size, 7);
    KxTestWriteFile(dir.File("big.bin"), content);
    for (const int32_t cacheMode : {0, 2}) {
        SCOPED_TRACE(cacheMode);
        KxUFileURLImpl manager(cacheMode);
        KxUFileURL* handle = AcquireLocal(&manager, "big.bin", 1);
        ASSERT_NE(handle, nullptr);
        std::string piece(kBlock, '\0');
        size_t mismatches = 0;
        for (uint64_t offset = 0; offset < size; offset += kBlock) {
            // At every sixteenth block the following MiB is requested ahead. The last such
            // request, made at 99 MiB, starts exactly at the end of the file and must do no harm.
            if (offset % (1 << 20) == 0) manager.RequestRange(handle, offset + (1 << 20), 1 << 20);
            ASSERT_EQ(manager.Read(handle, 0, offset, piece.data(), uint32_t(kBlock)), 0);
            // Differences are counted and checked once after the loop, so a broken read does not
            // report up to 1600 failures.
            if (std::memcmp(piece.data(), content.data() + offset, kBlock) != 0) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0u);
        manager.Release(handle);
    }
}

TEST_F(KxUFileURLCacheTest, NonBlockingReadAnswersPendingUntilTheBlockIsThere) {
    const std::string content = KxTestPattern(20 * kBlock);
    KxTestWriteFile(dir.File("n.bin"), content);
    KxUFileURLImpl* manager = KxUFileURLImpl::Get();
    KxUFileURL* handle = AcquireLocal(manager, "n.bin", 1);
    ASSERT_NE(handle, nullptr);
    const StressMode stress;
    // Four blocks fill the limit; the request for block 10 is held back behind them.
    manager->RequestRange(handle, 0, 4 * kBlock);
    IdleUntilQuiet(manager);
    manager->RequestRange(handle, 10 * kBlock, 100);
    // The 100 bytes lie within one block, so a single node waits in the request list.
    EXPECT_EQ(manager->GetRequestCount(), 1);
    char buffer[100];
    // The second argument 1 makes the read return instead of waiting. It also raises the limit, so
    // the block it needs can be loaded although four others already fill the cache.
    EXPECT_EQ(manager->Read(handle, 1, 10 * kBlock, buffer, 100), KxUFileURLImpl::ePending);
    EXPECT_GT(KxUFileURLImpl::GetBlockLimit(), 4);
    IdleUntilQuiet(manager);
    // The same call is repeated once the manager is quiet; the pending answer had delivered
    // nothing to the buffer that could be relied on.
    EXPECT_EQ(manager->Read(handle, 1, 10 * kBlock, buffer, 100), KxUFileURLImpl::eDone);
    EXPECT_EQ(std::string(buffer, 100), content.substr(10 * kBlock, 100));
    // Reading consumed the active list, and the limit shrank back.
    EXPECT_EQ(KxUFileURLImpl::GetBlockLimit(), 4);
    manager->Release(handle);
}

TEST_F(KxUFileURLCacheTest, WritesAreRefusedWhereNothingCouldStoreThem) {
    const std::string content(3 * kBlock, 'r');
    KxTestWriteFile(dir.File("r.bin"), content);
    KxUFileURLImpl* manager = KxUFileURLImpl::Get();
    KxUFileURL* handle = AcquireLocal(manager, "r.bin", 1);
    ASSERT_NE(handle, nullptr);
    // Bytes 10 to 12 lie well inside the file, so the error comes from the handle's mode and not
    // from the range. The next line shows that a non-blocking write gets the same answer rather
    // than a pending one.
    EXPECT_EQ(manager->Write(handle, 0, 10, "xyz", 3), KxUFileURLImpl::eError);
    EXPECT_EQ(manager->Write(handle, 1, 10, "xyz", 3), KxUFileURLImpl::eError);
    EXPECT_EQ(manager->GetDirtyCount(), 0);
    manager->Release(handle);
    EXPECT_TRUE(KxTestLoadFile(dir.File("r.bin")) == content);
}

TEST_F(KxUFileURLCacheTest, WrittenBlocksReachTheFileAtPageOutAndAtClose) {
    const std::string content = KxTestPattern(5 * kBlock + 300);
    KxTestWriteFile(dir.File("w.bin"), content);
    KxUFileURLImpl manager(1);  // unbuffered: free blocks stay until page-out takes them
    KxUFileURL* handle = AcquireLocal(&manager, "w.bin", 0);
    ASSERT_NE(handle, nullptr);
    std::string expected = content;
    const std::string patch(70000, 'P');
    // The patch covers 60000 to 129999: the last 5536 bytes of block 0 and the first 64464 of
    // block 1. Both are written in part, so their other bytes must come from the file first.
    ASSERT_EQ(manager.Write(handle, 0, 60000, patch.data(), uint32_t(patch.size())), 0);
    expected.replace(60000, patch.size(), patch);
    std::string back(patch.size() + 20, '\0');
    // Ten bytes more on each side of the patch show that its neighbours kept their content.
    ASSERT_EQ(manager.Read(handle, 0, 59990, back.data(), uint32_t(back.size())), 0);
    EXPECT_TRUE(back == expected.substr(59990, back.size()));
    // Block 3 is read but not written, which gives the free list a clean block once nothing refers
    // to it.
    ASSERT_EQ(manager.Read(handle, 0, 3 * kBlock, back.data(), 10), 0);
    // Nothing holds the blocks any more: the written ones wait in the dirty list (or are being
    // written already), the others in the free list.
    manager.CancelAll();
    EXPECT_EQ(manager.GetActiveCount(), 0);
    EXPECT_GE(manager.GetFreeCount(), 1);
    KxUPageOutProgressStressTest progress;
    EXPECT_EQ(manager.PageOut(0, 0, 0, 1, &progress), 0);
    EXPECT_EQ(manager.GetFreeCount(), 0);
    // With 1 the call above emptied the free list and returned 0. With 8 the dirty blocks are
    // written too, and the call returns after those writes have finished, so the file can be
    // compared at once.
    EXPECT_NE(manager.PageOut(0, 0, 0, 8, &progress), 0);
    EXPECT_EQ(manager.GetDirtyCount(), 0);
    EXPECT_EQ(manager.GetFileQueues()->writeBacksInFlight, 0);
    EXPECT_TRUE(KxTestLoadFile(dir.File("w.bin")) == expected);

    // A write still held by the active list is written back when the handle closes.
    ASSERT_EQ(manager.Write(handle, 0, 5 * kBlock + 290, "0123456789", 10), 0);
    // The ten bytes fill positions 290 to 299 of the last block and end exactly with the file, so
    // its size stays the same.
    expected.replace(5 * kBlock + 290, 10, "0123456789");
    manager.Release(handle);
    EXPECT_TRUE(KxTestLoadFile(dir.File("w.bin")) == expected);
}

TEST_F(KxUFileURLCacheTest, AppendStreamGrowsByBlocksAndEndsAtItsLength) {
    KxTestWriteFile(dir.File("s.tmp"), "");
    KxUFileURLImpl* manager = KxUFileURLImpl::Get();
    KxUFileURL* handle = AcquireLocal(manager, "s.tmp", 10);
    ASSERT_NE(handle, nullptr);
    // The append block exists as soon as the handle is open, before the first write and although
    // the file is empty.
    ASSERT_NE(handle->appendBlock, nullptr);
    EXPECT_EQ(handle->appendBlock->index, 0u);
    EXPECT_TRUE(handle->secondFileQueue);
    const std::string content = KxTestPattern(100000, 3);
    const uint32_t piece = 10000;
    for (uint32_t at = 0; at < content.size(); at += piece) {
        // Each piece goes to the current end of the stream. The seventh, from 60000 to 69999,
        // crosses into block 1.
        ASSERT_EQ(manager->Write(handle, 0, handle->size, content.data() + at, piece), 0);
        EXPECT_EQ(handle->size, at + piece);
        ASSERT_NE(handle->appendBlock, nullptr);
        // The append block is the one that will take the next byte: at size 60000 it is block 0,
        // at 70000 block 1.
        EXPECT_EQ(handle->appendBlock->index, uint32_t(handle->size / kBlock));
    }
    // Being the append block counts as a reference, and a referenced block is not in the dirty
    // list. Ending the append lets page-out reach the last, partly filled block.
    handle->EndAppend();
    EXPECT_EQ(handle->appendBlock, nullptr);
    KxUPageOutProgressStressTest progress;
    EXPECT_NE(manager->PageOut(0, 0, 0, 8, &progress), 0);
    // The last block is written only up to the stream's end.
    EXPECT_EQ(FileSize(dir.File("s.tmp")), 100000u);
    EXPECT_TRUE(KxTestLoadFile(dir.File("s.tmp")) == content);
    std::string back(content.size(), '\0');
    ASSERT_EQ(manager->Read(handle, 0, 0, back.data(), uint32_t(back.size())), 0);
    EXPECT_TRUE(back == content);
    manager->Release(handle);
    EXPECT_EQ(FileSize(dir.File("s.tmp")), UINT64_MAX);
}

TEST_F(KxUFileURLCacheTest, TemporaryHandleDropsDirtyBlocksAtClose) {
    const std::string content(4 * kBlock, 't');
    KxTestWriteFile(dir.File("t.tmp"), content);
    // A second name of the same file shows what the handle left in it after it was deleted.
    ASSERT_EQ(link(dir.File("t.tmp").c_str(), dir.File("t.keep").c_str()), 0);
    KxUFileURLImpl* manager = KxUFileURLImpl::Get();
    KxUFileURL* handle = AcquireLocal(manager, "t.tmp", 2);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->IsTemporary());
    // Within one block, so that the written block is still held when the handle closes.
    const std::string patch(1000, 'X');
    ASSERT_EQ(manager->Write(handle, 0, kBlock + 10, patch.data(), uint32_t(patch.size())), 0);
    // No write may have started by now, or the check of the second name could not tell a dropped
    // block from a stored one.
    EXPECT_EQ(manager->GetFileQueues()->writeBacksInFlight, 0);
    manager->Release(handle);
    EXPECT_EQ(FileSize(dir.File("t.tmp")), UINT64_MAX);
    EXPECT_TRUE(KxTestLoadFile(dir.File("t.keep")) == content);
    EXPECT_EQ(manager->GetDirtyCount(), 0);
    EXPECT_EQ(manager->GetBlocksHeld(), 0);
}

TEST_F(KxUFileURLCacheTest, NeverWrittenBlocksOfAScratchFileNeedNoRead) {
    KxTestWriteFile(dir.File("v.tmp"), "");
    KxUFileURLImpl* manager = KxUFileURLImpl::Get();
    KxUFileURL* handle = AcquireLocal(manager, "v.tmp", 22);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(handle->slotTable, nullptr);
    // Blocks are stored in the order they are first written: block 3, then block 1.
    const std::string third = KxTestPattern(kBlock, 3);
    const std::string first = KxTestPattern(kBlock, 1);
    // These blocks have no stored content yet, so preparing them for writing starts no read, and
    // neither does the write that follows.
    manager->RequestRangeForWrite(handle, 3 * kBlock, kBlock);
    EXPECT_EQ(manager->GetFileQueues()->inFlight, 0);
    ASSERT_EQ(manager->Write(handle, 0, 3 * kBlock, third.data(), uint32_t(kBlock)), 0);
    EXPECT_EQ(manager->GetFileQueues()->inFlight, 0);
    ASSERT_EQ(manager->Write(handle, 0, 1 * kBlock, first.data(), uint32_t(kBlock)), 0);
    // The table maps a block to its place in the file. Block 3 was written first and gets slot 0,
    // at offset 0; block 1 gets slot 1, at offset 65536.
    EXPECT_EQ(handle->slotTable[3], 0u);
    EXPECT_EQ(handle->slotTable[1], 1u);
    // The handle's size follows the highest block written, while the file itself holds just the
    // two stored blocks, as checked below.
    EXPECT_EQ(handle->size, 4 * kBlock);
    manager->CancelAll();
    KxUPageOutProgressStressTest progress;
    EXPECT_NE(manager->PageOut(0, 0, 0, 8, &progress), 0);
    // The first page-out stores the dirty blocks and this one takes clean buffers, so no block is
    // left in memory to answer the reads below.
    EXPECT_EQ(manager->PageOut(0, 0, 0, 1, &progress), 0);
    const std::string stored = KxTestLoadFile(dir.File("v.tmp"));
    ASSERT_EQ(stored.size(), 2 * kBlock);
    EXPECT_TRUE(stored.substr(0, kBlock) == third);
    EXPECT_TRUE(stored.substr(kBlock) == first);
    // Read back through the slot table, from the file once page-out has taken the buffers.
    EXPECT_EQ(manager->GetBlocksHeld(), 0);
    std::string back(kBlock, '\0');
    ASSERT_EQ(manager->Read(handle, 0, 3 * kBlock, back.data(), uint32_t(kBlock)), 0);
    EXPECT_TRUE(back == third);
    ASSERT_EQ(manager->Read(handle, 0, 1 * kBlock, back.data(), uint32_t(kBlock)), 0);
    EXPECT_TRUE(back == first);
    manager->Release(handle);
}

TEST_F(KxUFileURLCacheTest, ReadFailuresAreReportedAndRequestedAgain) {
    // A file that shrinks under its handle: its blocks past the new end cannot be read.
    const std::string content = KxTestPattern(3 * kBlock);
    KxTestWriteFile(dir.File("f.bin"), content);
    KxUFileURLImpl* manager = KxUFileURLImpl::Get();
    KxUFileURL* handle = AcquireLocal(manager, "f.bin", 1);
    ASSERT_NE(handle, nullptr);
    // This happens after the handle was opened with three blocks, so block 2 passes the range
    // check and fails in the read itself.
    ASSERT_EQ(truncate(dir.File("f.bin").c_str(), off_t(kBlock)), 0);
    char buffer[10];
    EXPECT_EQ(manager->Read(handle, 0, 2 * kBlock, buffer, 10), KxUFileURLImpl::eError);
    void* found = nullptr;
    ASSERT_TRUE(handle->blocks.FindInt(2, &found));
    // A refused range would leave no block behind. Finding one in this state proves that a read
    // was tried and that its failure is remembered.
    EXPECT_EQ(static_cast<KxUFileURLBlock*>(found)->state, KxUFileURLBlock::eReadFailed);
    EXPECT_EQ(manager->CheckRange(handle, 2 * kBlock, 10), KxUFileURLImpl::eError);
    KxTestWriteFile(dir.File("f.bin"), content);
    // Requesting the range again gives the failed block another attempt, which succeeds now that
    // the file has its full length back.
    manager->RequestRange(handle, 2 * kBlock, 10);
    EXPECT_EQ(manager->Read(handle, 0, 2 * kBlock, buffer, 10), KxUFileURLImpl::eDone);
    EXPECT_EQ(std::string(buffer, 10), content.substr(2 * kBlock, 10));
    manager->Release(handle);
}

TEST_F(KxUFileURLCacheTest, NetworkProbeRunsAgainAfterANewRoutine) {
    EXPECT_TRUE(KxUNetworkConnection::IsConnected());
    KxUNetworkConnection::SetProbeRoutine([] { return false; });
    // The answer from a moment ago would still count for 5 seconds; false appears here because
    // setting a routine discards it.
    EXPECT_FALSE(KxUNetworkConnection::IsConnected());
    // The routine is static, so going back to the built-in probe also keeps the false answer from
    // later tests.
    KxUNetworkConnection::SetProbeRoutine(nullptr);
    EXPECT_TRUE(KxUNetworkConnection::IsConnected());
}

}  // namespace file_url_cache_test
