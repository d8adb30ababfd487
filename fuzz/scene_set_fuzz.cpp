// File-set bodies and legacy object-stream sets read from outside bytes. A body read without error
// writes, reads back and writes again to the same bytes; a legacy set answers a load result that
// agrees with the stream's error.
#include <cstdlib>

#include "fuzz/fuzz_scene_set.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzSceneSetSetUp();
    if (size < 1 || size > 1 << 20) return 0;
    const uint8_t choice = data[0] % kKxFuzzSceneSetChoices;
    KxOpSceneSet set;
    uint32_t result = 0;
    const int32_t error =
        KxFuzzReadSceneSet(std::vector<uint8_t>(data + 1, data + size), choice, &set, &result);
    if (choice == kKxFuzzSceneSetLegacy) {
        if ((result != 0) != (error != 0)) std::abort();
        return 0;
    }
    if (error != 0) return 0;
    const std::vector<uint8_t> first = KxFuzzSceneSetBodyBytes(set, choice);
    KxOpSceneSet again;
    if (KxFuzzReadSceneSet(std::vector<uint8_t>(first.begin() + 1, first.end()), choice, &again, &result) !=
        0)
        std::abort();
    if (KxFuzzSceneSetBodyBytes(again, choice) != first) std::abort();
    return 0;
}
