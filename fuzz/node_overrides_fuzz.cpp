// The node-overrides element and its saved-view copy read from outside bytes at the stream versions
// where their forms change: the first byte picks the form (even the element, odd the copy), the
// second the version, the rest is the stream.
#include "fuzz/fuzz_node_overrides.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size < 1 || size > 1 << 20) return 0;
    KxFuzzReadNodeOverrides(data[0] % 2 ? kKxFuzzNodeOverridesCopy : kKxFuzzNodeOverridesElement, data + 1,
                            size - 1);
    return 0;
}
