/*
 * Checks chunk containers read through the file URL cache, from local files and from a scripted
 * protocol that records its reads. Helpers write a container to a temporary directory, serve its
 * bytes under a URL and hand an opened reader to the test's lambda. The tests then clear the
 * records, prefetch or read, let the manager idle until its work is done, and compare the blocks
 * or the number of reads with what the chunk offsets predict. Holding the protocol keeps requests
 * unfinished, which makes the pending and cancelled states repeatable. No handle may be left when
 * a test ends.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "storage/chunk_file.h"
#include "storage/chunk_stream.h"
#include "storage/copy_chunk_file.h"
#include "storage/file_actions.h"
#include "storage/file_protocol.h"
#include "storage/file_url.h"
#include "storage/file_url_cache_testing.h"
#include "storage/multi_chunk.h"
#include "storage/segment_chunk_file.h"
#include "storage/stream_file.h"
#include "storage/z_filter.h"
#include "testing/recording_progress.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace chunk_file_url_test {

namespace {

// Unit in which the tests turn byte ranges into block numbers. The expected sets and progress
// counts hold only while the cache and the local copy work in blocks of this size.
constexpr uint64_t kBlock = 65536;

// A chunk whose body is count numbers derived from a seed.
std::vector<int32_t> Numbers(int32_t count, int32_t seed) {
    std::vector<int32_t> out(static_cast<size_t>(count));
    // Neighbouring seeds differ in every element, so data from the wrong chunk can't compare
    // equal: Numbers(3, 2) is 2, 7921, 15840. The product stays within int32_t up to a count of
    // about 271,000; the largest used here is 200,000.
    for (int32_t i = 0; i < count; ++i) out[size_t(i)] = i * 7919 + seed;
    return out;
}

// The count goes out before the values because the reading side sizes its vector from it.
class NumbersWriteChunk : public KxUWriteChunk {
public:
    NumbersWriteChunk(KxUWriteChunkStream* owner, const char* name, std::vector<int32_t> body)
        : KxUWriteChunk(owner, name), numbers(std::move(body)) {}
    void WriteBody(KxUWriteStream& out) override {
        out.WriteInt32Value(int32_t(numbers.size()));
        out.WriteInt32Array(numbers.data(), int32_t(numbers.size()));
    }
    std::vector<int32_t> numbers;
};

class NumbersReadChunk : public KxUReadChunk {
public:
    using KxUReadChunk::KxUReadChunk;
    void ReadBody(KxUReadStream& in) override {
        // The argument is the upper limit for the stored count, here 16,777,216 numbers, so that a
        // damaged count can't ask for an arbitrarily large vector.
        numbers.resize(size_t(in.ReadCountMax(1 << 24)));
        in.ReadInt32Array(numbers.data(), int32_t(numbers.size()));
    }
    std::vector<int32_t> numbers;
};

// Knows every name but those starting with "unknown".
class NumbersReader : public KxUReadChunkStream {
public:
    explicit NumbersReader(KxUChunkFile* file) : KxUReadChunkStream(file) {}
    KxUReadChunk* CreateChunk(const char* name) override {
        // Only the first seven characters are compared, so "unknown2" is refused as well. A null
        // return leaves the chunk in the reader's list, marked isUnknown.
        return std::strncmp(name, "unknown", 7) == 0 ? nullptr : new NumbersReadChunk(this, name);
    }
    // The cast holds only for chunks that CreateChunk made. An unknown chunk is some other object,
    // so callers must skip its index.
    NumbersReadChunk* Get(int32_t i) { return static_cast<NumbersReadChunk*>(GetChunk(i)); }
};

// One chunk to write: its name and how many numbers its body holds. The position in the plan
// becomes the seed of the body.
struct ChunkPlan {
    const char* name;
    int32_t numbers;
};

// Writes a version-7 container of the planned chunks to path; the bodies are Numbers(n, i).
void WriteContainer(const std::string& path, const std::vector<ChunkPlan>& plan) {
    FILE* file = fopen(path.c_str(), "w+b");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(file, nullptr);
    {
        // The inner scope ends the stream and then the handle before fclose takes away the FILE
        // that both depend on.
        KxUChunkFileHandle handle(file);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(7);
        ASSERT_TRUE(out.Open());
        // The loop keeps no pointer: a chunk reaches the stream through the owner argument of its
        // constructor, and WriteChunks below then calls its WriteBody. Creation order is the order
        // of the chunks in the container, which is why index i can serve as the seed.
        for (size_t i = 0; i < plan.size(); ++i)
            new NumbersWriteChunk(&out, plan[i].name, Numbers(plan[i].numbers, int32_t(i)));
        ASSERT_TRUE(out.WriteChunks(nullptr));
        ASSERT_TRUE(out.Close());
    }
    fclose(file);
}

// A multi-chunk "multi" of count sub-chunks; sub-chunk i is Numbers(per, i).
class NumbersMultiWrite : public KxUMultiWriteChunk {
public:
    NumbersMultiWrite(KxUWriteChunkStream* owner, int32_t count, int32_t per)
        : KxUMultiWriteChunk(owner, "multi"), m_count(count), m_per(per) {}
    // The stream passed in goes unused, since each sub-chunk is written to the one that
    // BeginSubChunk returns. If Begin or BeginSubChunk fails, the body stops there without End.
    void WriteBody(KxUWriteStream&) override {
        if (!Begin(m_count)) return;
        for (int32_t i = 0; i < m_count; ++i) {
            KxUWriteStream* out = BeginSubChunk();
            if (!out) return;
            const std::vector<int32_t> values = Numbers(m_per, i);
            out->WriteInt32Value(m_per);
            out->WriteInt32Array(values.data(), m_per);
            EndSubChunk();
        }
        End();
    }

private:
    int32_t m_count;
    int32_t m_per;
};

// Reads sub-chunks on demand only.
class OnDemandMultiRead : public KxUMultiReadChunk {
public:
    using KxUMultiReadChunk::KxUMultiReadChunk;
    void ReadSubChunks() override {}
};

// Knows the compression filter that segmented containers are written with.
class MultiReader : public KxUReadChunkStream {
public:
    // The filter list keeps a pointer to m_zip. Members are built before the constructor body
    // runs, so the filter is complete when it is registered, and it is registered before Open can
    // meet a compressed segment.
    explicit MultiReader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        stream.availableFilters.PushBack(&m_zip);
    }
    KxUReadChunk* CreateChunk(const char* name) override {
        if (std::strcmp(name, "multi") == 0) return new OnDemandMultiRead(this, name);
        return new NumbersReadChunk(this, name);
    }
    // Valid only for a container that holds a chunk named "multi", the one name for which
    // CreateChunk makes this type.
    OnDemandMultiRead* Multi() { return static_cast<OnDemandMultiRead*>(GetChunk(FindChunk("multi"))); }

private:
    KxUZFilter m_zip{65536};
};

// With a segment size the multi-chunk's segments are compressed.
void WriteMultiContainer(const std::string& path, int32_t count, int32_t per, uint32_t segmentSize = 0) {
    FILE* file = fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    {
        KxUChunkFileHandle handle(file);
        // Declared before the stream, and so destroyed after it, because the stream's filter list
        // holds its address.
        KxUZFilter zip(4096);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(7);
        // Without a segment size no filter is added and the multi-chunk is stored plain, so its
        // sub-chunk positions can be used directly as positions in the file.
        if (segmentSize) out.stream.filters.PushBack(&zip);
        ASSERT_TRUE(out.Open());
        // "lead" and "tail" take 80,000 bytes each, more than one block, which keeps the middle of
        // the multi-chunk clear of the blocks at both ends of the file.
        new NumbersWriteChunk(&out, "lead", Numbers(20000, 0));
        (new NumbersMultiWrite(&out, count, per))->SetSegmentSize(segmentSize);
        new NumbersWriteChunk(&out, "tail", Numbers(20000, 2));
        ASSERT_TRUE(out.WriteChunks(nullptr));
        ASSERT_TRUE(out.Close());
    }
    fclose(file);
}

std::vector<int32_t> ReadNumbers(KxUReadStream* in) {
    std::vector<int32_t> values;
    // A null stream gives an empty vector, so a failed BeginSubChunk shows up as a mismatch with
    // the expected numbers and not as a crash.
    if (!in) return values;
    values.resize(size_t(in->ReadCountMax(1 << 20)));
    in->ReadInt32Array(values.data(), int32_t(values.size()));
    return values;
}

// Reads sub-chunk index blocking and expects Numbers(per, index).
void ExpectSubChunk(KxUMultiReadChunk* multi, int32_t index, int32_t per) {
    // A blocking call needs neither the pending flag nor the code, hence the two null pointers.
    KxUReadStream* sub = multi->BeginSubChunk(index, true, nullptr, nullptr);
    ASSERT_NE(sub, nullptr) << index;
    EXPECT_EQ(ReadNumbers(sub), Numbers(per, index)) << index;
    EXPECT_TRUE(multi->EndSubChunk());
}

// Blocks of a byte range.
std::set<uint64_t> BlocksOf(uint64_t offset, uint64_t size) {
    std::set<uint64_t> out;
    // The test of size stops an empty range before offset + size - 1 could wrap or name a block.
    // An offset of 65530 with size 10 ends at byte 65539 and gives blocks 0 and 1.
    for (uint64_t b = offset / kBlock; size && b <= (offset + size - 1) / kBlock; ++b) out.insert(b);
    return out;
}

// Merging into a set hides repeated reads of a block; tests that care about repetition use
// ReadCount instead.
std::set<uint64_t> BlocksRead(const std::vector<KxTestScriptedProtocol::Range>& reads) {
    std::set<uint64_t> out;
    for (const auto& range : reads) {
        const std::set<uint64_t> blocks = BlocksOf(range.first, range.second);
        out.insert(blocks.begin(), blocks.end());
    }
    return out;
}

// Sets up the chunk streams and the URL manager for a test and serves containers through the
// scripted protocol. WithRemote is meant to run once per test, since protocol holds a single
// pointer and TearDown unregisters that one.
class KxUChunkFileURLTest : public testing::Test {
protected:
    void SetUp() override {
        KxUChunkStream::Init();
        manager = KxUFileURLImpl::Get();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        // A handle that a test, a reader or a local copy failed to give back is caught here,
        // before the protocol behind it goes away.
        EXPECT_EQ(manager->GetHandleCount(), 0u);
        // Unregister hands back the protocol object, which the fixture created and therefore
        // deletes. Tests on local files never set the pointer.
        if (protocol) delete KxUFileProtocolRegistry::Get()->Unregister(u"mem");
        KxUChunkStream::Term();
    }

    // Writes a container with write, serves it under "mem" (streamed without a local file) and
    // hands check a reader that has opened it and the handle.
    template <typename Reader, typename Write, typename Check>
    void WithRemote(Write write, Check check) {
        write(dir.File("remote.zor"));
        // The protocol serves the bytes as loaded here, so the file in the temporary directory
        // plays no further part in the reads.
        protocol = new KxTestScriptedProtocol(KxTestLoadFile(dir.File("remote.zor")));
        ASSERT_TRUE(KxUFileProtocolRegistry::Get()->Register(u"mem", protocol));
        KxUFileURL* handle = manager->Acquire(u"mem://host/remote.zor", nullptr, 1, 3);
        ASSERT_NE(handle, nullptr);
        {
            // The reader and the chunk file use the handle, so this scope ends them before Release
            // gives the handle back.
            KxUChunkFileURLHandle file(handle);
            Reader in(&file);
            ASSERT_TRUE(in.Open()) << in.GetError();
            // Downloads started by Open finish here. Otherwise they could still reach the protocol
            // after a test has cleared its records and spoil the counts.
            KxTestIdleWhileBusy(manager);
            check(in, handle);
        }
        manager->Release(handle);
    }

    template <typename Check>
    void WithRemoteReader(const std::vector<ChunkPlan>& plan, Check check) {
        WithRemote<NumbersReader>([&](const std::string& path) { WriteContainer(path, plan); },
                                  [&](NumbersReader& in, KxUFileURL*) { check(in); });
    }

    // A version-7 container with a multi-chunk of count sub-chunks behind the test protocol, its
    // index read; check gets the multi-chunk and the handle.
    template <typename Check>
    void WithRemoteMulti(int32_t count, int32_t per, uint32_t segmentSize, Check check) {
        WithRemote<MultiReader>(
            [&](const std::string& path) { WriteMultiContainer(path, count, per, segmentSize); },
            [&](MultiReader& in, KxUFileURL* handle) {
                OnDemandMultiRead* multi = in.Multi();
                ASSERT_NE(multi, nullptr);
                // Loads the index first: GetCount, GetPosition and the segment reader are used
                // right after this, and the index reads are then over before a test starts
                // recording.
                ASSERT_TRUE(multi->EnsureHeader()) << in.GetError();
                KxTestIdleWhileBusy(manager);
                ASSERT_EQ(multi->GetCount(), count);
                // There is a segment reader exactly when the container was written with a segment
                // size, so this also proves that the requested layout is the one under test.
                ASSERT_EQ(multi->GetSegmentReader() != nullptr, segmentSize != 0);
                check(multi, handle);
            });
    }

    // Members are destroyed in reverse order: the temporary directory goes first and the runtime
    // scope last.
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    KxUFileURLImpl* manager = nullptr;
    KxTestScriptedProtocol* protocol = nullptr;
};

}  // namespace

TEST_F(KxUChunkFileURLTest, ByteSinkOverAHandleReadsBlocksThenTheEnd) {
    // One byte more than a block, so the sink must deliver 65536 bytes, then 1, then 0 to mark the
    // end. The end is a successful read with a count of zero, not an error.
    const std::string content = KxTestPattern(65537);
    KxTestWriteFile(dir.File("s.bin"), content);
    const std::u16string path = KxTestWide(dir.File("s.bin"));
    KxUFileURL* handle = manager->Acquire(path.c_str(), nullptr, 1, 3);
    ASSERT_NE(handle, nullptr);
    KxUStreamFileURLHandle sink(handle);
    std::vector<uint8_t> buffer(65536);
    int32_t count = -1;
    EXPECT_EQ(sink.RawRead(buffer.data(), &count), 0);
    EXPECT_EQ(count, 65536);
    EXPECT_EQ(std::memcmp(buffer.data(), content.data(), 65536), 0);
    EXPECT_EQ(sink.RawRead(buffer.data(), &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(buffer[0], uint8_t(content[65536]));
    EXPECT_EQ(sink.RawRead(buffer.data(), &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sink.GetPosition(), 65537u);
    // A window reads its own bytes and then ends, even inside the file.
    sink.SetWindow(65530, 65535);
    // The window is given by its first position and the position after its last: 65535 - 65530
    // leaves 5 bytes, although the block and the file both go on.
    EXPECT_EQ(sink.RawRead(buffer.data(), &count), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(std::memcmp(buffer.data(), content.data() + 65530, 5), 0);
    EXPECT_EQ(sink.RawRead(buffer.data(), &count), 0);
    EXPECT_EQ(count, 0);
    // A read-only handle refuses writes.
    EXPECT_FALSE(sink.RawWrite(buffer.data(), 10));
    // Released here because the variable is reused for the second handle below.
    manager->Release(handle);

    KxTestWriteFile(dir.File("w.bin"), "");
    const std::u16string writable = KxTestWide(dir.File("w.bin"));
    // The third argument is 0 here and 1 for the handle above that refuses writes.
    handle = manager->Acquire(writable.c_str(), nullptr, 0, 3);
    ASSERT_NE(handle, nullptr);
    KxUStreamFileURLHandle out(handle);
    // 70,000 bytes cross one block edge, so the write covers a full block and 4,464 bytes of the
    // next.
    const std::string longer = KxTestPattern(70000, 2);
    EXPECT_TRUE(out.RawWrite(reinterpret_cast<const uint8_t*>(longer.data()), 70000));
    EXPECT_EQ(out.GetPosition(), 70000u);
    EXPECT_TRUE(out.Flush());
    manager->Release(handle);
    // Loaded from the disk only after Flush and Release, so the comparison sees what was really
    // stored and not what the cache holds.
    const std::string stored = KxTestLoadFile(dir.File("w.bin"));
    EXPECT_EQ(stored.size(), 70000u);
    // Compared as a bool because EXPECT_EQ would print both 70,000-byte strings on a mismatch.
    EXPECT_TRUE(stored == longer);
}

TEST_F(KxUChunkFileURLTest, ContainerReadsThroughAFileURLHandle) {
    const std::vector<ChunkPlan> plan = {{"small", 10}, {"large", 200000}, {"unknown", 5}, {"tail", 3000}};
    WriteContainer(dir.File("c.zor"), plan);
    const std::u16string path = KxTestWide(dir.File("c.zor"));
    KxUFileURL* handle = manager->Acquire(path.c_str(), nullptr, 1, 3);
    ASSERT_NE(handle, nullptr);
    {
        KxUChunkFileURLHandle file(handle);
        EXPECT_EQ(file.GetURL(), handle);
        EXPECT_EQ(uint64_t(file.GetLength()), handle->size);
        // A position past the end is accepted and the read then yields nothing: Read compares the
        // position with the size before it subtracts them, so the remainder can't wrap around.
        EXPECT_TRUE(file.Seek(handle->size + 100));
        char byte;
        EXPECT_EQ(file.Read(&byte, 1), 0u);
        // Back to the start before the reader opens the container over the same chunk file.
        EXPECT_TRUE(file.Seek(0));
        NumbersReader in(&file);
        ASSERT_TRUE(in.Open()) << in.GetError();
        ASSERT_EQ(in.GetChunkCount(), 4);
        ASSERT_TRUE(in.ReadAll(nullptr, 0, 1)) << in.GetError();
        for (int32_t i = 0; i < 4; ++i) {
            // Chunk 2 is "unknown": it counts among the four and ReadAll passes over it, but it
            // has no numbers and Get must not cast it.
            if (i == 2) continue;
            EXPECT_EQ(in.Get(i)->numbers, Numbers(plan[size_t(i)].numbers, i)) << plan[size_t(i)].name;
        }
    }
    manager->Release(handle);
}

TEST_F(KxUChunkFileURLTest, PrefetchAllFetchesEveryPlainChunkOnce) {
    // The unknown chunks are large, so that blocks lie only in them.
    const std::vector<ChunkPlan> plan = {
        {"first", 40000}, {"unknown", 200000}, {"second", 50000}, {"third", 10}, {"unknown2", 100000}};
    WithRemoteReader(plan, [&](NumbersReader& in) {
        // Blocks that Open already brought in need not be read again, so a plain block counts as
        // present if it is in either set.
        const std::set<uint64_t> beforePrefetch = BlocksRead(protocol->Reads());
        protocol->ClearRecords();
        in.PrefetchAll();
        KxTestIdleWhileBusy(manager);
        const std::set<uint64_t> fetched = BlocksRead(protocol->Reads());
        std::set<uint64_t> plain;
        std::set<uint64_t> unknownOnly;
        for (int32_t i = 0; i < in.GetChunkCount(); ++i) {
            const KxUReadChunk* chunk = in.GetChunk(i);
            const std::set<uint64_t> blocks = BlocksOf(chunk->offset, chunk->size);
            (chunk->isUnknown ? unknownOnly : plain).insert(blocks.begin(), blocks.end());
        }
        for (const uint64_t b : plain) {
            // A block shared by a plain and an unknown chunk is rightly fetched, so it leaves the
            // set of those that must stay untouched.
            unknownOnly.erase(b);
            EXPECT_TRUE(fetched.count(b) || beforePrefetch.count(b)) << "block " << b;
        }
        // Guards against an empty loop below. The 800,000 bytes of "unknown" contain at least
        // eleven whole blocks, wherever the chunk starts.
        ASSERT_FALSE(unknownOnly.empty());
        for (const uint64_t b : unknownOnly) EXPECT_FALSE(fetched.count(b)) << "block " << b;
        protocol->ClearRecords();
        in.PrefetchAll();
        KxTestIdleWhileBusy(manager);
        // With everything present, a second prefetch must not reach the protocol even once.
        EXPECT_EQ(protocol->ReadCount(), 0u);
    });
}

TEST_F(KxUChunkFileURLTest, AChunkNeverPrefetchedArrivesInOneRangedRead) {
    WithRemoteReader({{"lead", 10}, {"five", 80000}, {"end", 10}}, [&](NumbersReader& in) {
        protocol->ClearRecords();
        NumbersReadChunk* five = in.Get(1);
        // 80,000 numbers take 320,000 bytes, about 4.9 blocks, so at least five blocks are touched
        // wherever the chunk starts. Fetched one by one they would show as several reads below.
        EXPECT_GE(BlocksOf(five->offset, five->size).size(), 5u);
        ASSERT_TRUE(five->Read(nullptr, 0, 1)) << in.GetError();
        EXPECT_EQ(five->numbers, Numbers(80000, 1));
        EXPECT_TRUE(five->isPrefetched);
        EXPECT_EQ(protocol->ReadCount(), 1u);
    });
}

TEST_F(KxUChunkFileURLTest, CancelPrefetchLetsOnlyRunningReadsFinish) {
    std::vector<ChunkPlan> plan;
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    for (const char* name : names) plan.push_back({name, 40000});
    WithRemoteReader(plan, [&](NumbersReader& in) {
        protocol->ClearRecords();
        // Held reads occupy all the workers, so the rest of the ten chunks must still be waiting
        // when CancelPrefetch runs. Without the hold, the number of reads that got through would
        // depend on timing.
        protocol->Hold();
        in.PrefetchAll();
        protocol->WaitUntilRunning(int(KxUFileURLDownload::eWorkers));
        in.CancelPrefetch();
        protocol->Release();
        KxTestIdleWhileBusy(manager);
        EXPECT_EQ(protocol->ReadCount(), size_t(KxUFileURLDownload::eWorkers));
        // Idle steps are what could start queued work, so a hundred more of them show that the
        // dropped requests are gone and not just late.
        for (int i = 0; i < 100; ++i) manager->Idle();
        EXPECT_EQ(protocol->ReadCount(), size_t(KxUFileURLDownload::eWorkers));
        // Reading still works: what was dropped is fetched on demand.
        ASSERT_TRUE(in.ReadAll(nullptr, 0, 1)) << in.GetError();
        // The last chunk of the plan was queued behind the others, which makes it a good witness
        // for data that is fetched anew.
        EXPECT_EQ(in.Get(9)->numbers, Numbers(40000, 9));
    });
}

TEST_F(KxUChunkFileURLTest, MultiChunkIndexAndSubChunksArriveOnDemand) {
    const int32_t count = 40;
    const int32_t per = 4000;  // 16 KB a sub-chunk: 40 of them span ten blocks
    WithRemote<MultiReader>([&](const std::string& path) { WriteMultiContainer(path, count, per); },
                            [&](MultiReader& in, KxUFileURL* handle) {
                                protocol->ClearRecords();
                                OnDemandMultiRead* multi = in.Multi();
                                ASSERT_NE(multi, nullptr);
                                // With neither a header nor a footer the checks on the index
                                // blocks would prove nothing.
                                ASSERT_TRUE(multi->headerSize > 0 || multi->footerSize > 0);

                                // The index: only the blocks of the header and footer bytes, once.
                                ASSERT_TRUE(multi->EnsureHeader()) << in.GetError();
                                KxTestIdleWhileBusy(manager);
                                // The index lies at the two ends of the chunk: the header from its
                                // offset on, the footer in its last footerSize bytes.
                                std::set<uint64_t> indexBlocks = BlocksOf(multi->offset, multi->headerSize);
                                const std::set<uint64_t> footer = BlocksOf(
                                    multi->offset + multi->size - multi->footerSize, multi->footerSize);
                                indexBlocks.insert(footer.begin(), footer.end());
                                // Checked in one direction only, since index blocks that Open
                                // already brought in are not read again.
                                for (const uint64_t b : BlocksRead(protocol->Reads()))
                                    EXPECT_TRUE(indexBlocks.count(b)) << "block " << b;
                                EXPECT_TRUE(multi->isHeaderFooterPrefetched);
                                protocol->ClearRecords();
                                multi->PrefetchHeaderFooter();
                                KxTestIdleWhileBusy(manager);
                                EXPECT_EQ(protocol->ReadCount(), 0u);
                                ASSERT_EQ(multi->GetCount(), count);

                                // A sub-chunk in the middle, not downloaded yet: pending until idle steps
                                // bring it.
                                const int32_t k = 20;
                                const uint64_t start = multi->GetPosition(k);
                                // A sub-chunk ends where the next one begins, so its length is the
                                // difference of two neighbouring positions.
                                const uint64_t length = multi->GetPosition(k + 1) - start;
                                // Held before the prefetch, so the data can't arrive before the
                                // call below that expects it to be pending.
                                protocol->Hold();
                                multi->PrefetchSubChunk(k);
                                for (const auto& request : protocol->Requests()) {
                                    // A request may be wider than the sub-chunk, as it may be
                                    // rounded out to blocks, but it has to cover it whole.
                                    EXPECT_LE(request.first, start);
                                    EXPECT_GE(request.first + request.second, start + length);
                                }
                                bool pending = false;
                                int32_t code = -1;
                                EXPECT_EQ(multi->BeginSubChunk(k, false, &pending, &code), nullptr);
                                EXPECT_TRUE(pending);
                                // Code 1 goes with a null stream and a set pending flag, code 0
                                // with a usable stream; the loops in the later tests rely on this
                                // to tell waiting from failure.
                                EXPECT_EQ(code, 1);
                                protocol->Release();
                                KxTestIdleWhileBusy(manager);
                                KxUReadStream* sub = multi->BeginSubChunk(k, false, &pending, &code);
                                ASSERT_NE(sub, nullptr);
                                EXPECT_FALSE(pending);
                                EXPECT_EQ(code, 0);
                                EXPECT_EQ(ReadNumbers(sub), Numbers(per, k));
                                EXPECT_TRUE(multi->EndSubChunk());

                                // Blocking reads of any other sub-chunk fetch what they need.
                                sub = multi->BeginSubChunk(3, true, &pending, &code);
                                ASSERT_NE(sub, nullptr);
                                EXPECT_EQ(ReadNumbers(sub), Numbers(per, 3));
                                EXPECT_TRUE(multi->EndSubChunk());

                                // The bytes read of the handle move by the sub-chunk's size, never below 0.
                                handle->bytesRead = 5;
                                multi->AdjustBytesRead(k, 1);
                                EXPECT_EQ(handle->bytesRead, 5 + length);
                                multi->AdjustBytesRead(k, -1);
                                EXPECT_EQ(handle->bytesRead, 5u);
                                multi->AdjustBytesRead(k, -1);
                                EXPECT_EQ(handle->bytesRead, 0u);
                            });
}

namespace {

// The stored bytes of the segments that sub-chunk index of a segmented multi-chunk spans.
std::set<uint64_t> StoredBlocksOf(OnDemandMultiRead* multi, int32_t index) {
    const KxUSegmentReadChunkFile* segments = multi->GetSegmentReader();
    // In a segmented chunk the positions count decoded bytes, so dividing by the segment size
    // gives segment numbers, and only the segment reader knows where those are stored.
    const uint64_t start = multi->GetPosition(index);
    const int32_t first = int32_t(start / multi->GetSegmentSize());
    // The last byte decides, not the end, so a sub-chunk that ends on a segment edge doesn't claim
    // the next segment. With positions 64004 and 128008 and segments of 32768, segments 1 to 3 are
    // needed.
    const int32_t last = int32_t((multi->GetPosition(index + 1) - 1) / multi->GetSegmentSize());
    // The stored range runs from the start of the first segment to the start of the one after the
    // last, which is also where the last one ends.
    const uint64_t stored = segments->GetStoredPosition(first);
    return BlocksOf(stored, segments->GetStoredPosition(last + 1) - stored);
}

}  // namespace

TEST_F(KxUChunkFileURLTest, SegmentedSubChunksArriveOnDemand) {
    const int32_t count = 40;
    const int32_t per = 16000;  // 64 KB a sub-chunk, in segments of 32 KB
    WithRemoteMulti(count, per, 32768, [&](OnDemandMultiRead* multi, KxUFileURL*) {
        // Blocks already in the cache, through Open or the index, may be missing from the later
        // reads without anything being wrong.
        const std::set<uint64_t> before = BlocksRead(protocol->Reads());
        protocol->ClearRecords();

        // Prefetched, then read without blocking: pending until idle steps bring the
        // segments.
        const int32_t k = 20;
        const std::set<uint64_t> stored = StoredBlocksOf(multi, k);
        protocol->Hold();
        multi->PrefetchSubChunk(k);
        bool pending = false;
        int32_t code = -1;
        EXPECT_EQ(multi->BeginSubChunk(k, false, &pending, &code), nullptr);
        EXPECT_TRUE(pending);
        EXPECT_EQ(code, 1);
        protocol->Release();
        KxTestIdleWhileBusy(manager);
        const std::set<uint64_t> fetched = BlocksRead(protocol->Reads());
        // The two loops together fix the result: nothing outside the stored segments was read, and
        // each block of them is either new or was there before.
        for (const uint64_t b : fetched) EXPECT_TRUE(stored.count(b)) << "block " << b;
        for (const uint64_t b : stored) EXPECT_TRUE(fetched.count(b) || before.count(b)) << "block " << b;
        KxUReadStream* sub = multi->BeginSubChunk(k, false, &pending, &code);
        ASSERT_NE(sub, nullptr);
        EXPECT_FALSE(pending);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ReadNumbers(sub), Numbers(per, k));
        EXPECT_TRUE(multi->EndSubChunk());

        // Never prefetched: asking without blocking requests just its segments.
        const int32_t j = 33;
        const std::set<uint64_t> storedJ = StoredBlocksOf(multi, j);
        protocol->ClearRecords();
        protocol->Hold();
        EXPECT_EQ(multi->BeginSubChunk(j, false, &pending, &code), nullptr);
        EXPECT_TRUE(pending);
        EXPECT_EQ(code, 1);
        protocol->Release();
        sub = nullptr;
        // The segments may take several rounds of asking and idling; the bound turns a request
        // that never completes into a failed test instead of a hang.
        for (int i = 0; i < 1000 && !sub; ++i) {
            KxTestIdleWhileBusy(manager);
            sub = multi->BeginSubChunk(j, false, &pending, &code);
        }
        ASSERT_NE(sub, nullptr) << "code " << code;
        EXPECT_EQ(ReadNumbers(sub), Numbers(per, j));
        EXPECT_TRUE(multi->EndSubChunk());
        // Checked after the loop, so the reads of all its rounds are covered, not just those of
        // the first request.
        for (const uint64_t b : BlocksRead(protocol->Reads())) EXPECT_TRUE(storedJ.count(b)) << "block " << b;

        // Blocking reads fetch what they need.
        ExpectSubChunk(multi, 3, per);
    });
}

TEST_F(KxUChunkFileURLTest, SegmentedCancelPrefetchLetsOnlyRunningReadsFinish) {
    const int32_t count = 40;
    const int32_t per = 16000;
    WithRemoteMulti(count, per, 32768, [&](OnDemandMultiRead* multi, KxUFileURL*) {
        // Sub-chunks far enough apart that no two share or touch a block: one read
        // each.
        std::vector<int32_t> wanted;
        uint64_t lastBlock = 0;
        for (int32_t i = 0; i < count; ++i) {
            const std::set<uint64_t> blocks = StoredBlocksOf(multi, i);
            // At least one free block must lie between two chosen sub-chunks: if the last one
            // ended in block 1, the next may start in block 3 at the earliest. Adjacent blocks
            // could be joined into one read and upset the count.
            if (wanted.empty() || *blocks.begin() > lastBlock + 1) {
                wanted.push_back(i);
                lastBlock = *blocks.rbegin();
            }
        }
        // There must be more requests than workers, or nothing would be left in the queue for
        // CancelPrefetch to drop.
        ASSERT_GT(wanted.size(), size_t(KxUFileURLDownload::eWorkers));
        protocol->ClearRecords();
        protocol->Hold();
        for (const int32_t i : wanted) multi->PrefetchSubChunk(i);
        protocol->WaitUntilRunning(int(KxUFileURLDownload::eWorkers));
        multi->CancelPrefetch();
        protocol->Release();
        KxTestIdleWhileBusy(manager);
        EXPECT_EQ(protocol->ReadCount(), size_t(KxUFileURLDownload::eWorkers));
        for (int i = 0; i < 100; ++i) manager->Idle();
        EXPECT_EQ(protocol->ReadCount(), size_t(KxUFileURLDownload::eWorkers));
        // What was dropped is asked for again when read.
        const int32_t last = wanted.back();
        bool pending = false;
        int32_t code = -1;
        KxUReadStream* sub = nullptr;
        for (int i = 0; i < 1000 && !sub; ++i) {
            sub = multi->BeginSubChunk(last, false, &pending, &code);
            if (!sub) {
                // While there is no stream the code must be 1 each time; any other value would
                // mean that the dropped request had turned into an error.
                EXPECT_EQ(code, 1);
                KxTestIdleWhileBusy(manager);
            }
        }
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(ReadNumbers(sub), Numbers(per, last));
        EXPECT_TRUE(multi->EndSubChunk());
    });
}

namespace {

bool Exists(const std::u16string& path) {
    return KxUSysFile::Exists(path.c_str());
}

}  // namespace

TEST_F(KxUChunkFileURLTest, CopyLocalOfAPlainChunkReadsEverySubChunkFromTheCopy) {
    const int32_t count = 40;
    const int32_t per = 16000;
    WithRemoteMulti(count, per, 0, [&](OnDemandMultiRead* multi, KxUFileURL* handle) {
        // Counted before the copy exists, so that the one extra handle of its temporary file can
        // be seen to come and, after Reset, to go.
        const size_t handles = manager->GetHandleCount();
        KxTestRecordingProgress progress;
        ASSERT_TRUE(multi->CopyLocal(&progress, 0.25, 0.5));
        KxUCopyReadChunkFile* copy = multi->GetCopy();
        ASSERT_NE(copy, nullptr);
        // Copied into a string of its own, because Reset destroys the copy that holds the path and
        // the file's absence is checked after that.
        const std::u16string path(copy->GetPath().GetData());
        EXPECT_TRUE(Exists(path));
        KxUFileURL* temp = copy->GetURL();
        ASSERT_NE(temp, nullptr);
        EXPECT_NE(temp, handle);
        EXPECT_EQ(temp->mode, 22);
        EXPECT_EQ(manager->GetHandleCount(), handles + 1);

        // Progress after each full block of the chunk's bytes.
        const uint64_t fullBlocks = multi->size / kBlock;
        ASSERT_GT(fullBlocks, 5u);
        ASSERT_EQ(progress.fractions.size(), fullBlocks);
        for (uint64_t b = 1; b <= fullBlocks; ++b)
            EXPECT_DOUBLE_EQ(progress.fractions[b - 1], 0.25 + 0.5 * double(b) / double(fullBlocks));
        EXPECT_TRUE(multi->CopyLocal(nullptr, 0, 1));  // already copied
        // The same object as before: a second call succeeds without making a new copy, and needs
        // no progress receiver.
        EXPECT_EQ(multi->GetCopy(), copy);

        // Every sub-chunk now comes from the copy, in any order, with or without blocking.
        protocol->ClearRecords();
        // Backwards, so that no sub-chunk profits from being read right after its predecessor.
        // Even indices block and odd ones poll.
        for (int32_t i = count - 1; i >= 0; --i) {
            multi->PrefetchSubChunk(i);
            bool pending = true;
            int32_t code = -1;
            KxUReadStream* sub = nullptr;
            for (int tries = 0; tries < 1000 && !sub; ++tries) {
                sub = multi->BeginSubChunk(i, i % 2 == 0, &pending, &code);
                if (!sub) {
                    EXPECT_EQ(code, 1);
                    KxTestIdleWhileBusy(manager);
                }
            }
            ASSERT_NE(sub, nullptr) << i;
            EXPECT_EQ(ReadNumbers(sub), Numbers(per, i)) << i;
            EXPECT_TRUE(multi->EndSubChunk());
        }
        // Not a single read went to the remote file, which shows that prefetches too are directed
        // to the copy.
        EXPECT_EQ(protocol->ReadCount(), 0u);

        // The bytes read are those of the copy's entry.
        temp->bytesRead = 0;
        multi->AdjustBytesRead(7, 1);
        EXPECT_EQ(temp->bytesRead, multi->GetPosition(8) - multi->GetPosition(7));

        // Reset gives up the copy together with its temporary file and its handle.
        multi->Reset();
        EXPECT_EQ(multi->GetCopy(), nullptr);
        EXPECT_FALSE(Exists(path));
        EXPECT_EQ(manager->GetHandleCount(), handles);
    });
}

TEST_F(KxUChunkFileURLTest, ACancelledCopyLocalLeavesNoCopyAndReadsAsBefore) {
    const int32_t count = 40;
    const int32_t per = 16000;
    WithRemoteMulti(count, per, 0, [&](OnDemandMultiRead* multi, KxUFileURL*) {
        const size_t handles = manager->GetHandleCount();
        KxTestRecordingProgress progress;
        progress.cancelAt = 3;
        EXPECT_FALSE(multi->CopyLocal(&progress, 0, 1));
        // The receiver cancels at its third report, so exactly three fractions are recorded and no
        // further block is copied.
        EXPECT_EQ(progress.fractions.size(), 3u);
        EXPECT_EQ(multi->GetCopy(), nullptr);
        EXPECT_EQ(manager->GetHandleCount(), handles);
        // With the copy gone, the read has to go back to the remote handle.
        ExpectSubChunk(multi, 30, per);
    });
}

TEST_F(KxUChunkFileURLTest, CopyLocalOfASegmentedChunkDecodesIntoAURLTemporaryFile) {
    const int32_t count = 40;
    const int32_t per = 16000;
    WithRemoteMulti(count, per, 32768, [&](OnDemandMultiRead* multi, KxUFileURL* handle) {
        KxUSegmentReadChunkFile* segments = multi->GetSegmentReader();
        // The temporary file for decoded segments belongs to the segment reader and exists before
        // CopyLocal, which only fills it.
        KxUFileURL* temp = segments->GetURL();
        ASSERT_NE(temp, nullptr);
        EXPECT_NE(temp, handle);
        EXPECT_EQ(temp->mode, 22);
        KxTestRecordingProgress progress;
        ASSERT_TRUE(multi->CopyLocal(&progress, 0, 1));
        // Progress here comes once per sub-chunk, 40 times in all, unlike the plain copy with its
        // report per block.
        EXPECT_EQ(progress.fractions.size(), size_t(count));
        for (int32_t i = 0; i < segments->GetSegmentCount(); ++i) EXPECT_TRUE(segments->IsLoaded(i)) << i;
        protocol->ClearRecords();
        for (int32_t i = 0; i < count; ++i) {
            bool pending = true;
            int32_t code = -1;
            KxUReadStream* sub = multi->BeginSubChunk(i, false, &pending, &code);
            // The first call without blocking must succeed, since every segment is already
            // decoded; no polling loop is needed here.
            ASSERT_NE(sub, nullptr) << i << " code " << code;
            EXPECT_EQ(ReadNumbers(sub), Numbers(per, i)) << i;
            EXPECT_TRUE(multi->EndSubChunk());
        }
        EXPECT_EQ(protocol->ReadCount(), 0u);
        const std::u16string path(segments->GetPath().GetData());
        EXPECT_TRUE(Exists(path));
        // Reset drops the segment reader's temporary file too, so its path was copied beforehand.
        multi->Reset();
        EXPECT_FALSE(Exists(path));
    });
}

}  // namespace chunk_file_url_test
