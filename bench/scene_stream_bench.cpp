// A million binary attributes of 16 bytes sharing one class user name, written and read through the
// scene object functions, against the bare object stream writing the same values for a plain class
// through its own schema, in memory and through the compression filter the scene archive uses.
// The read benchmarks also report the bytes per object the memory services hold once everything
// is read (objects, blocks and the read stream's object table).
#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <vector>

#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/binary_attribute.h"
#include "scene/name_stream.h"
#include "scene/object_io.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/z_filter.h"

namespace {

constexpr int32_t kObjects = 1000000;
constexpr int32_t kBlockBytes = 16;
constexpr int32_t kFilterBuffer = 65536;

// The plain class: the same fields the binary attribute stores, in KxUMemory like scene objects.
struct BareBlob {
    static void* operator new(size_t size) {
        void* block = KxUMemory::Alloc(size, 1, 0);
        if (!block) throw std::bad_alloc();
        return block;
    }
    static void operator delete(void* block, size_t size) { KxUMemory::Free(block, size, 1); }
    ~BareBlob() {
        if (data) KxUMemory::Free(data, size_t(size), 1);
        if (className) KxUName::Release(className);
    }

    KxUString userName;
    KxUName* className = nullptr;
    uint32_t flags = 0;
    int32_t size = 0;
    uint8_t* data = nullptr;
};

constexpr int32_t kBareName = 1;
constexpr int32_t kBareBlob = 2;

bool WriteBareName(KxUWriteStream* stream, int32_t, void* object) {
    return KxUName::WriteRecord(stream, static_cast<KxUName*>(object));
}
void* CreateBareName(KxUReadStream*, int32_t classIndex, int32_t, int32_t* created) {
    *created = classIndex;
    return KxUName::NewRecord();
}
bool ReadBareName(KxUReadStream* stream, int32_t, void* object) {
    return KxUName::ReadRecord(stream, static_cast<KxUName*>(object));
}
void FinishBareName(KxUReadStream*, int32_t, void* object, KxUStreamClass*) {
    KxUName::ReleaseRecord(object);
}

bool WriteBareBlob(KxUWriteStream* stream, int32_t, void* object) {
    auto* blob = static_cast<BareBlob*>(object);
    stream->WriteKxUString(blob->userName);
    stream->WriteObjectRef(blob->className, kBareName, nullptr);
    stream->WriteKind12Word(blob->flags);
    stream->WriteInt32Value(blob->size);
    if (blob->size > 0) stream->WriteBytes(blob->data, blob->size);
    return true;
}
void* CreateBareBlob(KxUReadStream*, int32_t classIndex, int32_t, int32_t* created) {
    *created = classIndex;
    return new BareBlob;
}
bool ReadBareBlob(KxUReadStream* stream, int32_t, void* object) {
    auto* blob = static_cast<BareBlob*>(object);
    stream->ReadWideString(blob->userName);
    int32_t nameClass = -1;
    auto* name = static_cast<KxUName*>(stream->ReadObjectRef(&nameClass, nullptr));
    if (name) name->AddRef();
    blob->className = name;
    blob->flags = stream->ReadKind12Word();
    blob->size = stream->ReadCountMax(KxOaBinaryAttribute::kMaxStoredBytes);
    if (blob->size > 0) {
        blob->data = static_cast<uint8_t*>(KxUMemory::Alloc(size_t(blob->size), 1, 0));
        stream->ReadBytes(blob->data, blob->size);
    }
    return stream->error == 0;
}

void FillBlock(uint8_t* block, int32_t i) {
    for (int32_t b = 0; b < kBlockBytes; ++b) block[b] = uint8_t(i * 7 + b);
}

// The engine, both sets of objects and the bare schema, made once for the program.
struct Fixture {
    Fixture() : bare("bare:449", 0) {
        KxOaBinaryAttribute::Initialise();
        KxOaName::Initialise();
        bare.version = kKxOaStreamVersion;  // the name records take the current form
        bare.Resize(3);
        KxUStreamClass* name = bare.GetClass(kBareName);
        name->SetName("BareName");
        name->parent = -1;
        name->write = WriteBareName;
        name->create = CreateBareName;
        name->read = ReadBareName;
        name->finish = FinishBareName;
        KxUStreamClass* blob = bare.GetClass(kBareBlob);
        blob->SetName("BareBlob");
        blob->parent = -1;
        blob->write = WriteBareBlob;
        blob->create = CreateBareBlob;
        blob->read = ReadBareBlob;

        className = new KxUName(u"Sensor data", "BenchSensorData");
        className->AddRef();
        KxOaGetStreamFormatName(kKxOaStreamVersion, &tag);
        uint8_t block[kBlockBytes];
        attributes.reserve(kObjects);
        blobs.reserve(kObjects);
        for (int32_t i = 0; i < kObjects; ++i) {
            FillBlock(block, i);
            auto* attribute = new KxOaBinaryAttribute;
            attribute->AddRef();
            attribute->SetClassUserName(className);
            attribute->SetData(block, kBlockBytes);
            attributes.push_back(attribute);
            auto* plain = new BareBlob;
            className->AddRef();
            plain->className = className;
            plain->size = kBlockBytes;
            plain->data = static_cast<uint8_t*>(KxUMemory::Alloc(kBlockBytes, 1, 0));
            std::memcpy(plain->data, block, kBlockBytes);
            blobs.push_back(plain);
        }
    }

    KxUStreamSchema bare;
    KxUName* className;
    KxUString8 tag;
    std::vector<KxOaBinaryAttribute*> attributes;
    std::vector<BareBlob*> blobs;
};

Fixture& Objects() {
    static Fixture* fixture = new Fixture;  // kept to the end: the engine outlives every benchmark
    return *fixture;
}

// One stream pair's settings: the scene format or the bare schema, with or without the filter.
struct Streams {
    // The objects first: they start the engine the contexts need.
    Streams(bool scene, bool compressed)
        : fixture(Objects()), scene(scene), useFilter(compressed), filter(kFilterBuffer) {}
    void Prepare(KxUWriteStream& writer) {
        Fixture& f = fixture;
        writer.SetSchema(scene ? KxOaGetStreamFormat() : &f.bare);
        if (scene) writer.schemaName = f.tag.GetData();
        if (useFilter) writer.filters.PushBack(&filter);
        if (scene) KxOaStreamContext::Attach(writer, &writeContext);
    }
    void Prepare(KxUReadStream& reader) {
        reader.knownSchemas.PushBack(scene ? KxOaGetStreamFormat() : &fixture.bare);
        reader.availableFilters.PushBack(&filter);
        if (scene) KxOaStreamContext::Attach(reader, &readContext);
    }
    bool Write(KxUStreamBuffer& sink) {
        Fixture& f = fixture;
        KxUWriteStream writer(&sink);
        Prepare(writer);
        if (!writer.Begin(true, false)) return false;
        if (scene) {
            for (KxOaBinaryAttribute* attribute : f.attributes) KxOaWriteObject(&writer, attribute);
        } else {
            for (BareBlob* blob : f.blobs) writer.WriteObjectRef(blob, kBareBlob, nullptr);
        }
        const bool written = writer.End();
        writeContext.Clear();
        return written;
    }
    // Reads everything back and keeps it until the read stream has ended; the bytes the memory
    // services held just before that end go to *held.
    bool Read(KxUStreamBuffer& sink, std::vector<void*>& objects, uint64_t* held) {
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        KxUReadStream reader(&sink);
        Prepare(reader);
        if (!reader.Begin(true, false)) return false;
        for (int32_t i = 0; i < kObjects; ++i) {
            if (scene) {
                KxOaBase* object = KxOaReadObject(&reader);
                if (object) object->AddRef();
                objects.push_back(object);
            } else {
                int32_t classIndex = -1;
                objects.push_back(reader.ReadObjectRef(&classIndex, nullptr));
            }
        }
        *held = KxUMemory::GetAllocatedBytes() - before;
        substitutes = readContext.GetSubstituteCount();
        const bool read = reader.error == 0 && reader.End(false);
        readContext.Clear();
        return read;
    }
    void Drop(std::vector<void*>& objects) {
        for (void* object : objects) {
            if (scene) {
                KxOaBase::Release(static_cast<KxOaBase*>(object));
            } else {
                delete static_cast<BareBlob*>(object);
            }
        }
        objects.clear();
    }

    Fixture& fixture;
    bool scene;
    bool useFilter;
    KxUZFilter filter;
    KxOaStreamContext writeContext;
    KxOaStreamContext readContext;
    size_t substitutes = 0;
};

template <bool kScene, bool kCompressed>
void BM_Write(benchmark::State& state) {
    Streams streams(kScene, kCompressed);
    KxUStreamBuffer sink;
    if (!streams.Write(sink)) state.SkipWithError("write failed");  // the buffer at its full size
    for (auto _ : state) {
        if (!streams.Write(sink)) state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
    state.counters["stored_bytes"] = double(sink.GetLength());
}

template <bool kScene, bool kCompressed>
void BM_Read(benchmark::State& state) {
    Streams streams(kScene, kCompressed);
    KxUStreamBuffer sink;
    if (!streams.Write(sink)) state.SkipWithError("write failed");
    std::vector<void*> objects;
    objects.reserve(kObjects);
    uint64_t held = 0;
    for (auto _ : state) {
        if (!streams.Read(sink, objects, &held)) {
            state.SkipWithError("read failed");
            break;
        }
        state.PauseTiming();
        streams.Drop(objects);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
    const double objectBytes = kScene ? double(sizeof(KxOaBinaryAttribute)) : double(sizeof(BareBlob));
    state.counters["held_per_object"] = double(held) / kObjects;
    state.counters["object_and_block"] = objectBytes + kBlockBytes;
    // What the read stream itself holds per object: the same in both runs when the scene layer
    // adds nothing of its own.
    state.counters["table_per_object"] = double(held) / kObjects - objectBytes - kBlockBytes;
    state.counters["substitutes"] = double(streams.substitutes);
}

BENCHMARK(BM_Write<false, false>)->Name("BareWrite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<true, false>)->Name("SceneWrite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<false, false>)->Name("BareRead")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<true, false>)->Name("SceneRead")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<false, true>)->Name("BareWriteZ")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<true, true>)->Name("SceneWriteZ")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<false, true>)->Name("BareReadZ")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<true, true>)->Name("SceneReadZ")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
