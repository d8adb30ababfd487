// The lights element's light items (every kind, with their scene lights and light assets) read
// from outside bytes at the versions its form changes.
#include "fuzz/fuzz_lights.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadLights(data, size);
    return 0;
}
