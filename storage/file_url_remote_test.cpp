/*
 * Exercises block-by-block downloading through a scripted in-memory protocol, either streamed or
 * written to a cache data file with a block map beside it. A test serves patterned bytes, opens a
 * handle, asks for ranges, and steps the manager on its own thread while internet workers run the
 * reads. What went out is judged from the protocol's records, and what came back is compared with
 * the source bytes. Handles must be released before the fixture goes down, and the protocol must
 * stay registered until then. The tests cover grouping, retries, cancelling, resuming, a lost
 * network and failed write-backs.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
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
#include "storage/file_url_cache.h"
#include "storage/file_url_cache_testing.h"
#include "testing/child_process.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace file_url_remote_test {

namespace {

constexpr uint64_t kBlock = 65536;
constexpr const char16_t* kUrl = u"mem://models/plant.zor";

using Range = KxTestScriptedProtocol::Range;

// Gives null when the handle holds no block object for the index, so the tests assert the result
// before reading its state.
KxUFileURLBlock* BlockOf(KxUFileURL* handle, uint32_t index) {
    void* found = nullptr;
    return handle->blocks.FindInt(index, &found) ? static_cast<KxUFileURLBlock*>(found) : nullptr;
}

// Keeps the stress setting on for one scope. A failing ASSERT returns from the test body early,
// and the destructor then still switches the setting off for the tests that follow.
struct StressMode {
    StressMode() { KxUPageOut::SetStressTest(1); }
    ~StressMode() { KxUPageOut::SetStressTest(0); }
};

// A remote file behind the scripted protocol under "mem", read without a local file or into a
// cache data file that a test lays out as the local cache would.
class KxUFileURLRemoteTest : public testing::Test {
protected:
    void SetUp() override {
        KxUFileURL::Init();
        // A limit this small lets a test fill it with four blocks, which is how the request-order
        // test makes later requests wait.
        KxUFileURLImpl::SetBlockLimit(4);
        manager = KxUFileURLImpl::Get();
    }
    // The handle count is read while the manager still exists. The probe and the clock are set
    // through static calls and would otherwise carry over into the next test. Unregister hands the
    // protocol back, so it is deleted here, before Terminate.
    void TearDown() override {
        EXPECT_EQ(manager->GetHandleCount(), 0u);
        KxUNetworkConnection::SetProbeRoutine(nullptr);
        KxUSysTime::SetTestClock(nullptr);
        delete KxUFileProtocolRegistry::Get()->Unregister(u"mem");
        KxUFileURL::Terminate();
    }

    // Keeps a copy of the content in source, which gives the tests both the expected bytes and the
    // size for OpenCached. The tests pass false for remoteUrl to stream without a local file and
    // true when they go through a cache file.
    void Serve(const std::string& content, bool remoteUrl) {
        source = content;
        protocol = new KxTestScriptedProtocol(content);
        protocol->remoteUrl = remoteUrl;
        ASSERT_TRUE(KxUFileProtocolRegistry::Get()->Register(u"mem", protocol));
    }

    KxUFileURL* OpenStreaming() { return manager->Acquire(kUrl, nullptr, 1, 3); }

    // The handle over a cache data file of the source's size and its block map.
    KxUFileURL* OpenCached(KxUFileURLImpl* on, bool mapExists) {
        // The lookup is filled by hand in place of the local cache's answer. With mapExists false
        // the handle starts with no block present; with true it takes up the map an earlier handle
        // left.
        KxUFileURLLookupResult lookup;
        lookup.localPath.Assign(KxTestWide(dataPath()).c_str());
        lookup.stream = true;
        lookup.blockMapPath.Assign(KxTestWide(mapPath()).c_str());
        lookup.blockMapExisted = mapExists;
        return on->OpenFromLookup(kUrl, protocol, source.size(), true, 1, 3, &lookup);
    }
    std::string dataPath() const { return dir.File("cache.data"); }
    std::string mapPath() const { return dir.File("cache.map"); }

    // Decodes the map independently of the class under test. The bit count is at byte 20 and the
    // 32-bit words start at byte 24, lowest bit first: block 33 is bit 1 of the word at byte 28. A
    // file shorter than its header gives no bits and a cut word ends the list early, so a
    // comparison with the expected vector fails by length.
    std::vector<bool> MapBits() const {
        const std::string map = KxTestLoadFile(mapPath());
        std::vector<bool> bits;
        if (map.size() < 24) return bits;
        uint32_t count;
        std::memcpy(&count, map.data() + 20, 4);
        for (uint32_t i = 0; i < count && 24 + i / 32 * 4 + 4 <= map.size(); ++i) {
            uint32_t word;
            std::memcpy(&word, map.data() + 24 + i / 32 * 4, 4);
            bits.push_back((word >> (i % 32)) & 1);
        }
        return bits;
    }

    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    KxUFileURLImpl* manager = nullptr;
    KxTestScriptedProtocol* protocol = nullptr;
    std::string source;
};

// Not labelled for the thread-sanitizer build: it forks a process that has worker threads.
class KxUFileURLRemoteForkTest : public KxUFileURLRemoteTest {};

}  // namespace

TEST_F(KxUFileURLRemoteTest, ConsecutiveRequestedBlocksGoOutAsOneRangedRead) {
    // Seven whole blocks and 100 bytes make eight blocks, the last one short. The request for
    // blocks 5 to 7 is created with the full 3 * 65536 = 196608 bytes, while the read itself is
    // cut at the end of the file: 2 * 65536 + 100 = 131172.
    Serve(KxTestPattern(7 * kBlock + 100), false);
    KxUFileURL* handle = OpenStreaming();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->HasDownload());
    manager->RequestRange(handle, 5 * kBlock, 3 * kBlock);
    KxTestIdleWhileBusy(manager);
    EXPECT_EQ(protocol->Requests(), (std::vector<Range>{{327680, 196608}}));
    EXPECT_EQ(protocol->Reads(), (std::vector<Range>{{327680, 131172}}));
    std::string back(2 * kBlock + 100, '\0');
    ASSERT_EQ(manager->Read(handle, 0, 5 * kBlock, back.data(), uint32_t(back.size())), 0);
    EXPECT_TRUE(back == source.substr(5 * kBlock));
    // Still one read: the bytes above came from blocks that the ranged request had already filled.
    EXPECT_EQ(protocol->ReadCount(), 1u);
    manager->Release(handle);
}

TEST_F(KxUFileURLRemoteTest, RequestOrderDecidesTheRunAroundTheHead) {
    struct Case {
        const char* name;
        std::vector<uint32_t> requested;
        Range firstRequest;
    };
    // A run starts at the head and takes the following list entries as long as each adjoins it. In
    // 5, 9, 6 the 9 ends the run at once, so 6 is left out although it touches 5; in 5, 4 the run
    // grows downwards and its offset becomes that of block 4.
    const Case cases[] = {
        {"5, 9, 6: block 5 alone", {5, 9, 6}, {5 * kBlock, kBlock}},
        {"5, 6, 9, 7: the first two", {5, 6, 9, 7}, {5 * kBlock, 2 * kBlock}},
        {"5, 6, 7: all three", {5, 6, 7}, {5 * kBlock, 3 * kBlock}},
        {"5, 4: a run below the head", {5, 4}, {4 * kBlock, 2 * kBlock}},
    };
    Serve(KxTestPattern(20 * kBlock), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUFileURL* handle = OpenStreaming();
        ASSERT_NE(handle, nullptr);
        {
            const StressMode stress;
            // Blocks 12 to 15 fill the limit, so that the requests wait in the request list.
            manager->RequestRange(handle, 12 * kBlock, 4 * kBlock);
            KxTestIdleWhileBusy(manager);
            for (const uint32_t index : c.requested) manager->RequestRange(handle, index * kBlock, 10);
            // Confirms that every request is still waiting; had one gone out already, the first
            // recorded request below would not show how the run was chosen.
            EXPECT_EQ(manager->GetRequestCount(), int32_t(c.requested.size()));
            // Drops the record of blocks 12 to 15, so that entry 0 is the request the following
            // read sets off.
            protocol->ClearRecords();
            char byte;
            ASSERT_EQ(manager->Read(handle, 0, c.requested[0] * kBlock, &byte, 1), 0);
            EXPECT_EQ(byte, source[c.requested[0] * kBlock]);
        }
        // Only the first request is compared, since the remaining list entries may go out after
        // it.
        ASSERT_FALSE(protocol->Requests().empty());
        EXPECT_EQ(protocol->Requests()[0], c.firstRequest);
        KxTestIdleWhileBusy(manager);
        manager->CancelAll();
        manager->Release(handle);
    }
}

TEST_F(KxUFileURLRemoteTest, FailedDownloadsAreRetriedThreeTimes) {
    Serve(KxTestPattern(4 * kBlock), false);
    KxUFileURL* handle = OpenStreaming();
    ASSERT_NE(handle, nullptr);
    std::string back(100, '\0');
    // Two failures use up two of the three attempts and the third succeeds, hence a result of 0
    // with three reads recorded.
    protocol->FailNext(2);
    ASSERT_EQ(manager->Read(handle, 0, 2 * kBlock, back.data(), 100), 0);
    EXPECT_EQ(back, source.substr(2 * kBlock, 100));
    EXPECT_EQ(protocol->ReadCount(), 3u);

    protocol->ClearRecords();
    // Three failures use up all the attempts, so the read gives up and the block keeps the
    // unavailable state that the next checks see.
    protocol->FailNext(3);
    EXPECT_EQ(manager->Read(handle, 0, 1 * kBlock, back.data(), 100), KxUFileURLImpl::eUnavailable);
    EXPECT_EQ(protocol->ReadCount(), 3u);
    ASSERT_NE(BlockOf(handle, 1), nullptr);
    EXPECT_EQ(BlockOf(handle, 1)->state, KxUFileURLBlock::eUnavailable);
    EXPECT_EQ(manager->CheckRange(handle, 1 * kBlock, 100), KxUFileURLImpl::eUnavailable);
    EXPECT_EQ(manager->Read(handle, 1, 1 * kBlock, back.data(), 100), KxUFileURLImpl::eUnavailable);
    // A new request starts the block over.
    manager->RequestRange(handle, 1 * kBlock, 100);
    ASSERT_EQ(manager->Read(handle, 0, 1 * kBlock, back.data(), 100), 0);
    EXPECT_EQ(back, source.substr(1 * kBlock, 100));
    // The count of attempts is back at zero after a success, so the failures before it do not
    // shorten a later series.
    EXPECT_EQ(BlockOf(handle, 1)->attempts, 0);
    manager->Release(handle);
}

TEST_F(KxUFileURLRemoteTest, ShortProtocolReadsFailLikeAnyOther) {
    Serve(KxTestPattern(2 * kBlock), false);
    // The last block now covers 500 bytes from offset 131072, exactly where the real bytes end.
    // ReadRange has 0 bytes left for a length of 500 and returns false, on each of the three
    // attempts.
    protocol->reportedSize = 2 * kBlock + 500;  // more than the protocol can deliver
    KxUFileURL* handle = OpenStreaming();
    ASSERT_NE(handle, nullptr);
    char buffer[600];
    EXPECT_EQ(manager->Read(handle, 0, 2 * kBlock, buffer, 500), KxUFileURLImpl::eUnavailable);
    EXPECT_EQ(protocol->ReadCount(), 3u);
    // The failure stays with its own block: block 1 lies within the real bytes and still reads
    // normally.
    EXPECT_EQ(manager->Read(handle, 0, kBlock, buffer, 600), 0);
    manager->Release(handle);
}

TEST_F(KxUFileURLRemoteTest, CancellingWhileADownloadRunsLeavesItsFailedBlocksEmpty) {
    Serve(KxTestPattern(4 * kBlock), false);
    KxUFileURL* handle = OpenStreaming();
    ASSERT_NE(handle, nullptr);
    // The gate is closed and the failure armed before the request, so the read is certain to be
    // running, and bound to fail, when the cancel arrives.
    protocol->Hold();
    protocol->FailNext(1);
    manager->RequestRange(handle, 1 * kBlock, 10);
    protocol->WaitUntilRunning(1);
    // The gate is opened from a second thread because this one is inside CancelPending, which has
    // to see the running read finish. Opening it beforehand could let the read end before the
    // cancel.
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        protocol->Release();
    });
    manager->GetInternetQueue()->CancelPending(false);
    opener.join();
    ASSERT_NE(BlockOf(handle, 1), nullptr);
    // A failure after a cancel is not retried and does not count as an attempt: the block goes
    // back to empty, not to unavailable, and the single recorded read confirms it.
    EXPECT_EQ(BlockOf(handle, 1)->state, KxUFileURLBlock::eEmpty);
    EXPECT_EQ(BlockOf(handle, 1)->attempts, 0);
    EXPECT_EQ(manager->GetInternetQueue()->actionsInFlight, 0);
    EXPECT_EQ(handle->download->actionsInFlight, 0);
    EXPECT_EQ(protocol->ReadCount(), 1u);
    // The block is handed out empty; a reader fetches it again.
    char buffer[10];
    ASSERT_EQ(manager->Read(handle, 0, 1 * kBlock, buffer, 10), 0);
    EXPECT_EQ(std::string(buffer, 10), source.substr(kBlock, 10));
    manager->Release(handle);
}

TEST_F(KxUFileURLRemoteTest, CancelAllTakesBackWhatHasNotStarted) {
    Serve(KxTestPattern(40 * kBlock), false);
    KxUFileURL* handle = OpenStreaming();
    ASSERT_NE(handle, nullptr);
    protocol->Hold();
    // Single-block requests far apart: one action each, four run, the rest wait in the queue.
    for (uint32_t i = 0; i < 8; ++i) manager->RequestRange(handle, uint64_t(i) * 5 * kBlock, 10);
    protocol->WaitUntilRunning(4);
    manager->CancelAll();
    EXPECT_EQ(manager->GetRequestCount(), 0);
    EXPECT_EQ(manager->GetActiveCount(), 0);
    // The four reads held at the gate cannot be taken back, so they stay in flight although the
    // manager no longer lists anything as active.
    EXPECT_EQ(manager->GetInternetQueue()->actionsInFlight, 4);
    protocol->Release();
    KxTestIdleWhileBusy(manager);
    EXPECT_EQ(protocol->ReadCount(), 4u);
    // Further steps show that the four cancelled requests do not come back once the workers are
    // free.
    for (int i = 0; i < 100; ++i) manager->Idle();
    EXPECT_EQ(protocol->ReadCount(), 4u);
    manager->Release(handle);
}

TEST_F(KxUFileURLRemoteTest, CacheFileResumesFromItsBlockMapAndCompletesInTheBackground) {
    // Ten whole blocks and 1234 bytes make eleven blocks. Reading the even ones fetches 0, 2, 4,
    // 6, 8 and 10 and leaves the five odd ones for the background.
    Serve(KxTestPattern(10 * kBlock + 1234, 5), true);
    ASSERT_TRUE(KxUSysFile::CreateZeroFilledFile(KxTestWide(dataPath()).c_str(), source.size()));
    // The test clock stands still unless the test moves it, so the idle period before background
    // fetching does not depend on how fast the test runs.
    KxUSysTimeTestClock clock{1000000, 0, 0, 1000};
    KxUSysTime::SetTestClock(&clock);
    KxUFileURL* handle = OpenCached(manager, false);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->HasDownload());
    EXPECT_FALSE(handle->readOnly);
    std::string piece(kBlock, '\0');
    for (uint32_t i = 0; i < 11; i += 2) {
        ASSERT_EQ(manager->Read(handle, 0, uint64_t(i) * kBlock, piece.data(), 100), 0);
        EXPECT_EQ(piece.substr(0, 100), source.substr(i * kBlock, 100));
    }
    KxTestIdleWhileBusy(manager);
    EXPECT_TRUE(manager->IsBackgroundPending());
    manager->Release(handle);
    std::vector<bool> expected(11);
    for (uint32_t i = 0; i < 11; i += 2) expected[i] = true;
    EXPECT_EQ(MapBits(), expected);

    protocol->ClearRecords();
    handle = OpenCached(manager, true);
    ASSERT_NE(handle, nullptr);
    for (uint32_t i = 0; i < 11; i += 2) {
        ASSERT_EQ(manager->Read(handle, 0, uint64_t(i) * kBlock, piece.data(), 100), 0);
        EXPECT_EQ(piece.substr(0, 100), source.substr(i * kBlock, 100));
    }
    // The second handle served all six even blocks from the data file, trusting the map, without
    // asking the protocol.
    EXPECT_EQ(protocol->ReadCount(), 0u);
    manager->CancelAll();

    // Nothing happens in the background until 5000 ms have passed since the last on-demand read.
    for (int i = 0; i < 50; ++i) manager->Idle();
    EXPECT_EQ(protocol->ReadCount(), 0u);
    clock.tickCount += 5000;
    size_t requests = 0;
    for (int i = 0; i < 2000000 && !handle->download->IsComplete(); ++i) {
        manager->Idle();
        // Background fetching is gentle: at most one action is in flight and one step adds at most
        // one request. Five missing blocks therefore take five requests, all at odd indexes.
        EXPECT_LE(manager->GetInternetQueue()->actionsInFlight, 1);
        const size_t now = protocol->Requests().size();
        EXPECT_LE(now, requests + 1);
        requests = now;
    }
    ASSERT_TRUE(handle->download->IsComplete());
    EXPECT_EQ(requests, 5u);
    for (const Range& range : protocol->Requests()) EXPECT_EQ(range.first / kBlock % 2, 1u);
    KxTestIdleWhileBusy(manager);
    manager->Release(handle);
    EXPECT_TRUE(KxTestLoadFile(dataPath()) == source);
    EXPECT_EQ(MapBits(), std::vector<bool>(11, true));
}

TEST_F(KxUFileURLRemoteTest, WithoutNetworkAMissingBlockIsUnavailable) {
    Serve(KxTestPattern(3 * kBlock), true);
    ASSERT_TRUE(KxUSysFile::CreateZeroFilledFile(KxTestWide(dataPath()).c_str(), source.size()));
    // With the probe reporting no network, the read fails without the protocol being asked at all.
    KxUNetworkConnection::SetProbeRoutine([] { return false; });
    KxUFileURL* handle = OpenCached(manager, false);
    ASSERT_NE(handle, nullptr);
    char buffer[10];
    EXPECT_EQ(manager->Read(handle, 0, kBlock, buffer, 10), KxUFileURLImpl::eUnavailable);
    EXPECT_EQ(protocol->ReadCount(), 0u);
    KxUNetworkConnection::SetProbeRoutine(nullptr);
    // The block was left unavailable by the failed read, so it is requested anew to start it over
    // now that the network is back.
    manager->RequestRange(handle, kBlock, 10);
    ASSERT_EQ(manager->Read(handle, 0, kBlock, buffer, 10), 0);
    EXPECT_EQ(std::string(buffer, 10), source.substr(kBlock, 10));
    manager->Release(handle);
}

TEST_F(KxUFileURLRemoteTest, DownloadedBlockWaitingForItsWriteBackIsNeverUnavailable) {
    Serve(KxTestPattern(6 * kBlock), true);
    ASSERT_TRUE(KxUSysFile::CreateZeroFilledFile(KxTestWide(dataPath()).c_str(), source.size()));
    KxUFileURL* handle = OpenCached(manager, false);
    ASSERT_NE(handle, nullptr);
    char buffer[10];
    ASSERT_EQ(manager->Read(handle, 0, 3 * kBlock, buffer, 10), 0);
    manager->CancelAll();
    int32_t answer = 1;
    // The data has arrived but may still be on its way to the cache file. Until the answer becomes
    // 0 a pending result is acceptable, but unavailable is not, since the bytes were downloaded
    // successfully.
    for (int i = 0; i < 2000000 && answer != 0; ++i) {
        answer = manager->CheckRange(handle, 3 * kBlock, 10);
        ASSERT_NE(answer, KxUFileURLImpl::eUnavailable);
    }
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(protocol->ReadCount(), 1u);
    manager->Release(handle);
}

TEST_F(KxUFileURLRemoteForkTest, BlocksFailingTheirWriteBackAreAbsentFromTheMap) {
    Serve(KxTestPattern(32 * kBlock, 9), true);
    ASSERT_TRUE(KxUSysFile::CreateZeroFilledFile(KxTestWide(dataPath()).c_str(), source.size()));
    const KxTestChildResult child = KxTestRunInChild([this] {
        // A write past the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets the write fail with an error instead, which is the case wanted here.
        signal(SIGXFSZ, SIG_IGN);
        // The limit of 1 MiB covers 16 of the 32 blocks, so write-backs from block 16 on fail. It
        // is set in the child because a lowered hard limit cannot be raised again by an ordinary
        // process.
        const rlimit limit{1 << 20, 1 << 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        // The parent's manager has no workers in this process: a manager of its own serves it.
        KxUFileURLImpl local(2);
        KxUFileURL* handle = OpenCached(&local, false);
        if (!handle) _exit(4);
        std::string all(source.size(), '\0');
        // The reader still gets every byte right, although half of the blocks cannot be stored.
        // The exit codes 3, 4 and 5 tell the parent which step failed.
        if (local.Read(handle, 0, 0, all.data(), uint32_t(all.size())) != 0 || all != source) _exit(5);
        local.Release(handle);
        _exit(0);
    });
    ASSERT_TRUE(child.exited) << child.output;
    ASSERT_EQ(child.exitCode, 0) << child.output;
    std::vector<bool> expected(32, false);
    for (int i = 0; i < 16; ++i) expected[size_t(i)] = true;
    EXPECT_EQ(MapBits(), expected);

    KxUFileURL* handle = OpenCached(manager, true);
    ASSERT_NE(handle, nullptr);
    std::string all(source.size(), '\0');
    ASSERT_EQ(manager->Read(handle, 0, 0, all.data(), uint32_t(all.size())), 0);
    EXPECT_TRUE(all == source);
    // Each read starts in the upper half and the lengths add up to exactly 1 MiB, so the 16 absent
    // blocks were fetched once each and the stored ones not at all.
    uint64_t downloaded = 0;
    for (const Range& range : protocol->Reads()) {
        EXPECT_GE(range.first, uint64_t(1) << 20);
        downloaded += range.second;
    }
    EXPECT_EQ(downloaded, uint64_t(1) << 20);
    KxTestIdleWhileBusy(manager);
    manager->Release(handle);
    EXPECT_TRUE(KxTestLoadFile(dataPath()) == source);
}

}  // namespace file_url_remote_test
