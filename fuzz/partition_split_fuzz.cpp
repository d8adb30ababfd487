// A partition split into chunks, read from outside bytes as the native file set's reader does:
// the chunks in file order, the props chunk's index only, the hierarchy attached; then every
// property paged in, out and in again.
#include "fuzz/fuzz_chunks.h"
#include "fuzz/fuzz_geometry.h"
#include "fuzz/fuzz_setup.h"
#include "scene/partition_split_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzGeometrySetUp();
    if (size > 1 << 20) return 0;
    KxFuzzMemoryFile file(data, size);
    if (!file.IsOpen()) return 0;
    scene_test::SplitPartitionReader reader(file.Get());
    if (KxOaPartition* partition = reader.ReadPartition()) {
        partition->PageInAll();
        partition->PageOutProps();
        partition->PageInAll();
    }
    return 0;
}
