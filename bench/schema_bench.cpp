// Reading schema-described records through the schema stream context against a hand-written
// reader of the same stored values into a plain struct, both allocating through KxUMemory: 10^6
// records of 12 fields (three each of Booleans, Int32s and Doubles, a GUID, a short wide string and
// a vector of three small structures) per pass, each record freed after it is read. The schema
// pass also reports the bytes one record holds, by the KxUMemory counters, next to the layout
// size rounded to its size class plus the string and element arrays.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/memory.h"
#include "runtime/string.h"
#include "storage/guid.h"
#include "storage/object_stream.h"
#include "storage/schema.h"
#include "storage/schema_stream_context.h"
#include "storage/schema_testing.h"
#include "storage/stream_buffer.h"

namespace {

constexpr int32_t kRecords = 1000000;
constexpr int32_t kVersion = 449;
constexpr int32_t kElements = 3;

const std::vector<KxTestField> kFields = {
    {3, "b1"}, {2, "i1"}, {0, "d1"}, {3, "b2"}, {2, "i2"}, {0, "d2"},
    {3, "b3"}, {2, "i3"}, {0, "d3"}, {1, "g"},  {4, "s"},  {21, "v", {{2, "x"}, {0, "y"}}},
};

struct PlainElement {
    int32_t x;
    double y;
};

struct PlainRecord {
    bool b1;
    int32_t i1;
    double d1;
    bool b2;
    int32_t i2;
    double d2;
    bool b3;
    int32_t i3;
    double d3;
    KxUGuid g;
    char16_t* s;
    int32_t count;
    PlainElement* elements;
};

// The stored records, each a schema reference of 1 and its values, and the table of their schema.
struct Data {
    Data() {
        Begin(table);
        w->WriteInt32Value(1);
        KxTestWriteSchema(*w, kFields);
        End();
        Begin(records);
        const KxUGuid guid = KxTestGuid();
        for (int32_t r = 0; r < kRecords; ++r) {
            w->WriteInt32Value(1);
            for (int32_t k = 0; k < 3; ++k) {
                w->WriteBoolWord(uint32_t(r + k) & 1);
                w->WriteInt32Value(r + k);
                w->WriteDoubleValue(r * 0.5 + k);
            }
            guid.Write(*w);
            w->WriteWideString(u"name");
            w->WriteInt32Value(kElements);
            for (int32_t e = 0; e < kElements; ++e) {
                w->WriteInt32Value(e);
                w->WriteDoubleValue(e * 1.5);
            }
        }
        End();
    }
    void Begin(KxUStreamBuffer& buffer) {
        w = new KxUWriteStream(&buffer);
        w->schemaVersion = kVersion;
        w->Begin(false, false);
    }
    void End() {
        w->End();
        delete w;
    }

    KxUStreamBuffer table;
    KxUStreamBuffer records;
    KxUWriteStream* w = nullptr;
};

Data& GetData() {
    static Data data;
    return data;
}

// The block KxUMemory's small classes give a size: multiples of 8 at alignment 8, else of 4.
size_t SizeClass(size_t size, int32_t alignment) {
    const size_t step = alignment < 8 ? 4 : 8;
    return (size + step - 1) / step * step;
}

void BeginRead(KxUReadStream& stream) {
    stream.schemaVersion = kVersion;
    stream.Begin(false, false);
}

PlainRecord* ReadPlain(KxUReadStream& in, KxUString& text) {
    if (in.ReadInt32() != 1) return nullptr;
    auto* r = static_cast<PlainRecord*>(KxUMemory::Alloc(sizeof(PlainRecord), 8, 0));
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->b1 = in.ReadBoolWord() != 0;
    r->i1 = in.ReadInt32();
    r->d1 = in.ReadDoubleValue();
    r->b2 = in.ReadBoolWord() != 0;
    r->i2 = in.ReadInt32();
    r->d2 = in.ReadDoubleValue();
    r->b3 = in.ReadBoolWord() != 0;
    r->i3 = in.ReadInt32();
    r->d3 = in.ReadDoubleValue();
    r->g.Read(in);
    in.ReadWideString(text);
    if (text.GetData()) {
        const size_t bytes = size_t(text.GetLength() + 1) * sizeof(char16_t);
        r->s = static_cast<char16_t*>(KxUMemory::Alloc(bytes, 1, 0));
        std::memcpy(r->s, text.GetData(), bytes);
    }
    r->count = in.ReadInt32();
    if (r->count > 0) {
        r->elements =
            static_cast<PlainElement*>(KxUMemory::Alloc(size_t(r->count) * sizeof(PlainElement), 8, 0));
        for (int32_t e = 0; e < r->count; ++e) {
            r->elements[e].x = in.ReadInt32();
            r->elements[e].y = in.ReadDoubleValue();
        }
    }
    return r;
}

void FreePlain(PlainRecord* r) {
    if (r->s) KxUMemory::Free(r->s, size_t(KxUWcsLen(r->s) + 1) * sizeof(char16_t), 1);
    if (r->elements) KxUMemory::Free(r->elements, size_t(r->count) * sizeof(PlainElement), 8);
    KxUMemory::Free(r, sizeof *r, 8);
}

void BM_PlainStructReaderBaseline(benchmark::State& state) {
    Data& data = GetData();
    for (auto _ : state) {
        KxUReadStream in(&data.records);
        BeginRead(in);
        KxUString text;
        for (int32_t r = 0; r < kRecords; ++r) {
            PlainRecord* record = ReadPlain(in, text);
            benchmark::DoNotOptimize(record);
            if (record) FreePlain(record);
        }
        if (in.error) state.SkipWithError("stream error");
        in.End(true);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_PlainStructReaderBaseline)->Unit(benchmark::kMillisecond);

void BM_SchemaContextReadRecord(benchmark::State& state) {
    Data& data = GetData();
    KxUSchemaStreamContext context;
    {
        KxUReadStream in(&data.table);
        BeginRead(in);
        context.ReadTable(in);
        in.End(true);
    }
    KxUSchema* schema = context.GetReadCount() ? context.GetRead(0) : nullptr;
    if (!schema) {
        state.SkipWithError("no schema");
        return;
    }
    for (auto _ : state) {
        KxUReadStream in(&data.records);
        BeginRead(in);
        for (int32_t r = 0; r < kRecords; ++r) {
            uint8_t* record = context.ReadRecord(in);
            benchmark::DoNotOptimize(record);
            schema->FreeRecord(record);
        }
        if (in.error) state.SkipWithError("stream error");
        in.End(true);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);

    // The second record is measured: the first gives the stream its scratch text.
    KxUReadStream in(&data.records);
    BeginRead(in);
    schema->FreeRecord(context.ReadRecord(in));
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    uint8_t* record = context.ReadRecord(in);
    state.counters["bytes_per_record"] = double(KxUMemory::GetAllocatedBytes() - before);
    const KxUSchemaStorage& layout = schema->GetLayout();
    const size_t text = (KxUStrLen("name") + 1) * sizeof(char16_t);
    state.counters["layout_string_elements"] =
        double(SizeClass(size_t(layout.GetSize()), layout.GetAlignment()) + SizeClass(text, 1) +
               SizeClass(kElements * sizeof(PlainElement), 8));
    state.counters["layout_size"] = double(layout.GetSize());
    schema->FreeRecord(record);
    in.End(true);
}
BENCHMARK(BM_SchemaContextReadRecord)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    KxUSchemaStreamContext::Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KxUSchemaStreamContext::Term();
    return 0;
}
