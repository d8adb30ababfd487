// The view-setting elements (culling, headlight, speed, current and home view, current animation,
// background, graphics system) read from outside bytes at the versions their records change.
#include "fuzz/fuzz_setup.h"
#include "fuzz/fuzz_view_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadViewSettings(data, size);
    return 0;
}
