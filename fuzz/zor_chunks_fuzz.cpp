// The document chunk readers over container bytes: the first byte picks a paged read (the
// geometry stays in the chunk and every reference is paged in afterwards) or a whole read, and
// whether the chunks carry sheet "S"'s prefix. The compression and statistics chunks are printed.
#include <cstdint>

#include "formats/native/zor_chunks.h"
#include "formats/native/zor_testing.h"
#include "fuzz/fuzz_chunks.h"
#include "fuzz/fuzz_setup.h"

namespace {

void ReadInput(const uint8_t* data, size_t size) {
    KxFuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    KxFuzzMemoryFile file(input.Rest(), input.RestSize());
    if (!file.IsOpen()) return;
    zor_testing::ReadBack read(file.Get(), (mode & 1) != 0, (mode & 2) ? u"" : u"S");
    for (const char* name : {KxOpZorChunkNames::kGeometryCompress, KxOpZorChunkNames::kStats}) {
        KxUString text;
        if (KxUReadChunk* chunk = read.reader->Find(name)) chunk->DescribeContents(text);
    }
    KxOaPartition* partition = read.scene->GetPartition();
    if (!read.ok || !partition || !partition->GetHierarchy()) return;
    zor_testing::PageInAll pager;
    partition->GetHierarchy()->Accept(&pager, 0, nullptr);
}

}  // namespace

// The components run for one input, as a document load has them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    zor_testing::Components components;
    ReadInput(data, size);
    return 0;
}
