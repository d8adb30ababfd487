// Undo steps of element records (path references and values, as an element state of many entries
// writes them) compressed into an undo stack and extracted again, against zlib's own deflate and
// inflate of the same bytes at the filter's settings (level 6, 15 window bits, memory level 8)
// from and to memory, in the same run. Steps of 64 KiB, 1 MiB and 8 MiB. The counters give the
// compressed bytes of a step, whether it fits in the default undo limit, and the allocations a
// step costs (operator new, and the store's 64 KiB blocks).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/counting_new.h"
#include "kernel/auto_lock.h"
#include "kernel/delta_element_testing.h"
#include "kernel/kernel.h"
#include "kernel/state_watcher.h"
#include "kernel/undo_store.h"
#include "runtime/memory.h"
#include "scene/archive.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace {

constexpr int32_t kEntriesPerRecord = 1000;
constexpr int32_t kRounds = 10;
constexpr int32_t kRecordingRounds = 40;

// A scratch store of element records of about the given size: a header word, then per entry a
// path reference and a value.
void FillScratch(KxOpUndoStore* scratch, size_t bytes, uint32_t* records) {
    scratch->Clear();
    *records = 0;
    uint32_t entry = 0;
    while (scratch->GetSize() < bytes) {
        KxOpUndoBlockSink sink(scratch);
        KxUWriteStream stream(&sink);
        stream.Begin(false, false);
        stream.WriteUInt32(5u << 16 | 3u);
        for (int32_t i = 0; i < kEntriesPerRecord; ++i, ++entry) {
            stream.WriteInt32Value(int32_t(entry * 7 % 100000));
            stream.WriteDoubleValue(double(entry % 977) * 0.25);
        }
        stream.End();
        sink.FinishRecord(0);
        ++*records;
    }
}

std::vector<uint8_t> WholeStore(KxOpUndoStore* store) {
    std::vector<uint8_t> bytes;
    KxOpUndoBlockSink sink(store);
    sink.SetWholeStore(true);
    sink.BeginRead(nullptr);
    for (;;) {
        uint8_t* window;
        int32_t length;
        if (sink.GetReadBuffer(&window, &length) != 0 || !window || length == 0) break;
        bytes.insert(bytes.end(), window, window + length);
        sink.Consume(length);
    }
    sink.EndRead();
    return bytes;
}

size_t Deflate(const std::vector<uint8_t>& input, std::vector<uint8_t>* output) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    output->resize(deflateBound(&zs, uLong(input.size())));
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = uInt(input.size());
    size_t done = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        zs.next_out = output->data() + done;
        zs.avail_out = uInt(std::min<size_t>(65536, output->size() - done));
        result = deflate(&zs, Z_FINISH);
        done = zs.total_out;
    }
    deflateEnd(&zs);
    return done;
}

void Inflate(const std::vector<uint8_t>& input, size_t compressed, std::vector<uint8_t>* output) {
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = uInt(compressed);
    size_t done = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        zs.next_out = output->data() + done;
        zs.avail_out = uInt(std::min<size_t>(65536, output->size() - done));
        result = inflate(&zs, Z_NO_FLUSH);
        done = zs.total_out;
    }
    inflateEnd(&zs);
}

void BM_UndoStep(benchmark::State& state) {
    KxUStream::Init();
    const size_t bytes = size_t(state.range(0));
    KxOpUndoStore scratch;
    uint32_t records = 0;
    FillScratch(&scratch, bytes, &records);
    const std::vector<uint8_t> raw = WholeStore(&scratch);
    std::vector<uint8_t> deflated;
    std::vector<uint8_t> inflated(raw.size());
    KxOpUndoStore stack;
    KxOpUndoStore back;
    Fastest push, extract, deflateTime, inflateTime;
    uint64_t stepBytes = 0;
    long allocations = 0;
    int32_t blocks = 0;
    int64_t round = 0;
    for (auto _ : state) {
        for (int32_t r = 0; r < kRounds; ++r) {
            size_t compressed = 0;
            TakeTurns(
                &round,
                [&] {
                    stack.Clear();
                    const long before = g_allocations.load();
                    const double start = Now();
                    KxOpUndoStore::PushStep(&stack, &scratch, u"Edit");
                    push.Keep(start);
                    allocations = g_allocations.load() - before;
                    stepBytes = stack.GetSize();
                },
                [&] {
                    const double start = Now();
                    compressed = Deflate(raw, &deflated);
                    deflateTime.Keep(start);
                });
            TakeTurns(
                &round,
                [&] {
                    const double start = Now();
                    KxOpUndoStore::ExtractStep(&stack, &back);
                    extract.Keep(start);
                    blocks = back.GetBlockCount();
                },
                [&] {
                    const double start = Now();
                    Inflate(deflated, compressed, &inflated);
                    inflateTime.Keep(start);
                });
            benchmark::DoNotOptimize(inflated.data());
        }
    }
    if (WholeStore(&back) != raw || inflated != raw) state.SkipWithError("the step did not come back");
    state.counters["records"] = records;
    state.counters["scratch_bytes"] = double(raw.size());
    state.counters["step_bytes"] = double(stepBytes);
    state.counters["fits_default_limit"] = stepBytes < uint64_t(KxOpKernel::DefaultUndoLimit()) ? 1 : 0;
    state.counters["push_ms"] = push.seconds * 1e3;
    state.counters["deflate_ms"] = deflateTime.seconds * 1e3;
    state.counters["push_ratio"] = push.seconds / deflateTime.seconds;
    state.counters["extract_ms"] = extract.seconds * 1e3;
    state.counters["inflate_ms"] = inflateTime.seconds * 1e3;
    state.counters["extract_ratio"] = extract.seconds / inflateTime.seconds;
    state.counters["push_new_calls"] = double(allocations);
    state.counters["scratch_blocks"] = blocks;
    Target(state, "push_within_1.15x", push.seconds <= 1.15 * deflateTime.seconds);
    Target(state, "extract_within_1.25x", extract.seconds <= 1.25 * inflateTime.seconds);
}

// Recording an element state of 100,000 entries at lock time (the record written into the scratch
// store through the undo token) against the element's own WriteState into a memory sink. The first
// lock of a step also makes the step's token; a second record of the same step shows what a record
// alone costs in allocations.
void BM_LockTimeRecording(benchmark::State& state) {
    KxOpElement::Init();
    KxOpStateWatcher::Init();
    KxOpAutoLock::Init();
    KxOaArchive::Initialise();
    KxOpElementClass* record = delta_testing::RegisterIntSetClass();
    {
        KxOpKernel kernel(nullptr);
        delta_testing::IntSetElement* element;
        {
            KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, &kernel, 0, nullptr);
            element = static_cast<delta_testing::IntSetElement*>(
                kernel.GetElementForEdit(record->index, lock.GetRegistration()));
        }
        element->values.resize(100000);
        for (int32_t i = 0; i < 100000; ++i) element->values[size_t(i)] = i * 3 + (i % 7);
        kernel.SetUndoLimit(1 << 30);
        Fastest recording, writing;
        long allocations = 0;
        long secondAllocations = 0;
        uint64_t recorded = 0;
        int64_t round = 0;
        for (auto _ : state) {
            for (int32_t r = 0; r < kRecordingRounds; ++r) {
                TakeTurns(
                    &round,
                    [&] {
                        kernel.BeginEdit(u"Record");
                        const long before = g_allocations.load();
                        const double start = Now();
                        { KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, &kernel, 0, nullptr); }
                        recording.Keep(start);
                        allocations = g_allocations.load() - before;
                        // A second record in the same step: the token and its streams exist.
                        const long second = g_allocations.load();
                        { KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, &kernel, 0, nullptr); }
                        secondAllocations = g_allocations.load() - second;
                        kernel.EndEdit();
                        recorded = kernel.GetUndoHistory()->GetSize();
                        kernel.DiscardUndo();
                    },
                    [&] {
                        KxUStreamBuffer buffer;
                        KxUWriteStream stream(&buffer);
                        const double start = Now();
                        stream.Begin(false, false);
                        {
                            KxOpElementWriteContext context(&stream, KxOpElementRWContext::ePurposeDocument,
                                                            nullptr, nullptr, nullptr);
                            element->WriteState(context, 0);
                        }
                        stream.End();
                        writing.Keep(start);
                    });
            }
        }
        state.counters["record_ms"] = recording.seconds * 1e3;
        state.counters["write_state_ms"] = writing.seconds * 1e3;
        state.counters["record_ratio"] = recording.seconds / writing.seconds;
        state.counters["record_new_calls"] = double(allocations);
        state.counters["second_record_new_calls"] = double(secondAllocations);
        state.counters["step_bytes"] = double(recorded);  // two records of the state
        state.counters["fits_default_limit"] = recorded < uint64_t(KxOpKernel::DefaultUndoLimit()) ? 1 : 0;
        Target(state, "record_within_1.2x", recording.seconds <= 1.2 * writing.seconds);
    }
    KxOpElementClass::Unregister(record);
}

}  // namespace

BENCHMARK(BM_LockTimeRecording)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoStep)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(8 << 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
