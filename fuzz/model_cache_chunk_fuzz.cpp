// The cache chunk of a converted-model cache read from outside bytes: whatever the bytes, the read
// ends with a validity the record allows, and a body cut short or of another format is never valid.
#include <cstdlib>

#include "fuzz/fuzz_model_cache_chunk.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzModelCacheInfoSetUp();
    if (size < 1 || size > 1 << 20) return 0;
    const uint8_t choice = data[0] % kKxFuzzModelCacheChunkChoices;
    KxOpZocCacheEntry entry;
    const int32_t error =
        KxFuzzReadModelCacheChunk(std::vector<uint8_t>(data + 1, data + size), choice, &entry);
    if (entry.validity < KxOpZocCacheEntry::eNotRead || entry.validity > KxOpZocCacheEntry::eRead)
        std::abort();
    if (entry.validity != KxOpZocCacheEntry::eNotRead &&
        (error != 0 || entry.formatNumber != KxOpDBCacheReadChunk::kFormatNumber))
        std::abort();
    return 0;
}
