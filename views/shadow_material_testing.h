#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/element_context.h"
#include "scene/archive.h"
#include "scene/partition.h"
#include "scene/path_index_table.h"
#include "scene/stream_context.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// Element data in a scene archive of a version, as undo records and documents carry it: the path
// table numbers every link of the partition and typed nodes go through the archive's graphics
// context. Shared by the element's tests, its fuzz harness and the seed writer.
namespace shadow_material_testing {

// The bytes write leaves; error receives the stream's error. The shadow transform element's tests
// use it too, with the file-set purpose of old copies.
template <typename Write>
std::vector<uint8_t> WriteInArchive(KxOaPartition* partition, int32_t version, Write write, int32_t* error,
                                    int32_t purpose = KxOpElementRWContext::ePurposeDocument) {
    KxUStreamBuffer buffer;
    KxOaArchive archive(&buffer, nullptr, nullptr);
    archive.SetCompressed(false);
    archive.SetOpenFlag(0);
    KxOaStreamContext::SetPartition(&archive.GetSceneContext(), partition);
    archive.BeginWrite(0);
    KxUWriteStream& stream = archive.GetWriteStream();
    stream.schemaVersion = version;
    archive.GetSceneContext().pathIndexTable->NumberAll(&stream);
    {
        KxOpElementWriteContext context(&stream, purpose, nullptr, partition, nullptr);
        write(context);
        *error = stream.error;
    }
    archive.EndWrite();
    KxOaStreamContext::SetPartition(&archive.GetSceneContext(), nullptr);
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// Reads the bytes the same way; the stream's error after read.
template <typename Read>
int32_t ReadInArchive(KxOaPartition* partition, int32_t version, const uint8_t* bytes, size_t size, Read read,
                      int32_t purpose = KxOpElementRWContext::ePurposeDocument) {
    std::vector<uint64_t> aligned(size / 8 + 1);
    if (size) std::memcpy(aligned.data(), bytes, size);
    KxUStreamBuffer buffer;
    buffer.SetBuffer(aligned.data(), size, 0);
    KxOaArchive archive(&buffer, nullptr, nullptr);
    archive.SetCompressed(false);
    archive.SetOpenFlag(0);
    KxOaStreamContext::SetPartition(&archive.GetSceneContext(), partition);
    archive.BeginRead(0);
    KxUReadStream& stream = archive.GetReadStream();
    stream.schemaVersion = stream.dataVersion = version;
    archive.GetSceneContext().pathIndexTable->CollectAll(&stream);
    int32_t error = 0;
    {
        KxOpElementReadContext context(&stream, purpose, nullptr, partition, nullptr);
        read(context);
        error = stream.error;
    }
    archive.EndRead(1);
    KxOaStreamContext::SetPartition(&archive.GetSceneContext(), nullptr);
    return error;
}

}  // namespace shadow_material_testing
