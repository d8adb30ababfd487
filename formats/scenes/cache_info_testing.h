#pragma once
// A model's cache information as a converting plug-in leaves it, for tests, seeds and the sets
// that carry it: a producer with options, one dependency with options, a file, a file missing at
// production, a pattern, and two recorded option values (the collapse mode among them).
#include <cstring>
#include <vector>

#include "formats/scenes/cache_info.h"
#include "runtime/option_set.h"
#include "scene/global_props.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace cache_info_testing {

constexpr const char* kProducer = "kxtest_mdl";
constexpr const char* kDependency = "kxtest_lib";

// The producer's options: whether to tessellate and a detail level.
inline KxUExOptionSet* ProducerOptions(bool tessellate, int32_t detail) {
    auto* set = new KxUExOptionSet;
    set->DefineBool("tessellate", tessellate, 0, 0, nullptr, nullptr);
    set->DefineInt32("detail", detail, 0, 0, nullptr, nullptr);
    return set;
}

inline void FillSample(KxOpCacheInfo* info) {
    info->Reset();
    info->name.Assign(kProducer);
    info->version = 3;
    info->SetOptions(ProducerOptions(true, 4));
    auto* dependency = new KxOpCachePluginRef(kDependency);
    dependency->version = 2;
    auto* strict = new KxUExOptionSet;
    strict->DefineBool("strict", false, 0, 0, nullptr, nullptr);
    dependency->SetOptions(strict);
    info->dependencies.PushBack(dependency);
    auto* file = new KxOpCacheReference(u"xref\\a.mdl", u"/data/xref/a.mdl");
    file->time = 1700000000;
    file->size = 2048;
    info->references.PushBack(file);
    info->references.PushBack(new KxOpCacheReference(u"missing.mdl", nullptr));
    auto* pattern = new KxOpCacheReference(u"parts/*.mdl", u"/data/parts/*.mdl");
    pattern->time = 1700000500;
    pattern->size = 12;
    info->references.PushBack(pattern);
    KxUData collapse;
    collapse.SetName(KxOaCollapseTypeValue(2));
    info->optionValues.PushBack(new KxOpCacheOptionValue("model.performance.load.collapse", collapse));
    KxUData materials;
    materials.SetBool(1);
    info->optionValues.PushBack(new KxOpCacheOptionValue("model.performance.merge.materials", materials));
}

// What write puts into a headerless scene stream of the version (names travel through its
// context); empty when the stream failed.
template <typename Write>
std::vector<uint8_t> WriteStream(int32_t version, Write write) {
    KxUStreamBuffer sink;
    KxOaStreamContext context;
    KxUWriteStream writer(&sink);
    writer.SetSchema(KxOaGetStreamFormat());
    writer.schemaVersion = version;
    KxOaStreamContext::Attach(writer, &context);
    bool written = writer.Begin(false, false);
    if (written) {
        write(writer);
        written = writer.End();
    }
    KxOaStreamContext::Attach(writer, nullptr);
    if (!written) return {};
    return std::vector<uint8_t>(sink.GetData(), sink.GetData() + sink.GetLength());
}

// Reads bytes as a headerless scene stream of the version through read; the stream's error, -1
// when it did not begin.
template <typename Read>
int32_t ReadStream(const std::vector<uint8_t>& bytes, int32_t version, Read read) {
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> words((bytes.size() + 7) / 8);
    if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), bytes.size(), 1);
    KxOaStreamContext context;
    KxUReadStream reader(&sink);
    reader.SetSchema(KxOaGetStreamFormat());
    reader.schemaVersion = version;
    KxOaStreamContext::Attach(reader, &context);
    int32_t error = -1;
    if (reader.Begin(false, false)) {
        read(reader);
        error = reader.error;
        reader.End(false);
    }
    KxOaStreamContext::Attach(reader, nullptr);
    return error;
}

constexpr int32_t kAfterRecord = 0x5eed;  // written after a record, so that a misread shows

// A stream of what write puts, followed by the marker.
template <typename Write>
std::vector<uint8_t> WriteMarked(int32_t version, Write write) {
    return WriteStream(version, [&](KxUWriteStream& writer) {
        write(writer);
        writer.WriteInt32Value(kAfterRecord);
    });
}

// The stream's error after read, or 99 when read stopped short of the marker without one.
template <typename Read>
int32_t ReadMarked(const std::vector<uint8_t>& bytes, int32_t version, Read read) {
    return ReadStream(bytes, version, [&](KxUReadStream& reader) {
        read(reader);
        if (!reader.error && reader.ReadInt32() != kAfterRecord) reader.SetError(99);
    });
}

}  // namespace cache_info_testing
