// The shadow transform element's copy read and the node attribute delta read from outside bytes:
// the first byte picks the form, the rest is the stream.
#include "fuzz/fuzz_setup.h"
#include "fuzz/fuzz_shadow_transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadShadowTransform(data, size);
    return 0;
}
