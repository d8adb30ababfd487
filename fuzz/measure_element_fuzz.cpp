// The measure transform-objects element's record read from outside bytes.
#include "fuzz/fuzz_measure_element.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadMeasureElement(data, size);
    return 0;
}
