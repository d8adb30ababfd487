// A delta element's document and file-set forms read from outside bytes through a scene archive:
// the first byte picks the purpose (even 4, odd 5), the rest is the archive.
#include "fuzz/fuzz_delta_elements.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadDeltaElement(data, size);
    return 0;
}
