// A model's cache information read from outside bytes at the versions its form changes. A record
// read without error writes, reads back and writes again to the same bytes.
#include <cstdlib>

#include "fuzz/fuzz_model_cache_info.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzModelCacheInfoSetUp();
    if (size < 1 || size > 1 << 20) return 0;
    const uint8_t choice = data[0] % kKxFuzzModelCacheInfoChoices;
    KxOpCacheInfo info;
    if (KxFuzzReadModelCacheInfo(std::vector<uint8_t>(data + 1, data + size), choice, &info) != 0) return 0;
    const std::vector<uint8_t> first = KxFuzzModelCacheInfoBytes(info, choice);
    KxOpCacheInfo again;
    if (KxFuzzReadModelCacheInfo(std::vector<uint8_t>(first.begin() + 1, first.end()), choice, &again) != 0)
        std::abort();
    if (KxFuzzModelCacheInfoBytes(again, choice) != first) std::abort();
    return 0;
}
