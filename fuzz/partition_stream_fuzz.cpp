// Partitions read through a scene archive from outside bytes, with their pieces inline. Head
// byte: bit 0 builds the hierarchy of what was read again and writes it back.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_partition_stream.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzGeometrySetUp();
    if (size > 1 << 20) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> bytes((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(bytes.data(), input.Rest(), input.RestSize());
    KxUStreamBuffer sink;
    sink.SetBuffer(bytes.data(), input.RestSize(), 1);
    KxOaSceneBase* read = nullptr;
    {
        KxOaArchive archive(&sink, nullptr, nullptr);
        read = archive.ReadPartition();
        if (read) read->AddRef();
    }
    if (!read) return 0;
    auto* partition = static_cast<KxOaPartition*>(read);
    if (flags & 1) {
        partition->BuildHierarchy(1, nullptr, nullptr);
        (void)KxFuzzWritePartitionArchive(partition, kKxOaStreamVersion, false);
    }
    KxOaBase::Release(partition);
    return 0;
}
