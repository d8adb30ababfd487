// A path-dictionary delta as an undo record carries it, read from outside bytes: the first byte
// picks the stream version, the rest is the stream.
#include "fuzz/fuzz_node_overrides.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadNodeOverrides(kKxFuzzPathDictDelta, data, size);
    return 0;
}
