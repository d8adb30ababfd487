// The tool and gizmo element records read from outside bytes at stream versions 100-449.
#include "fuzz/fuzz_setup.h"
#include "fuzz/fuzz_tool_elements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadToolElements(data, size);
    return 0;
}
