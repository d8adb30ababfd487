// The shadow material element's copy read from outside bytes at the stream versions where its form
// changes: the first byte picks the version, the rest is the stream.
#include "fuzz/fuzz_setup.h"
#include "fuzz/fuzz_shadow_material.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadShadowMaterial(data, size);
    return 0;
}
