// The hyperlink override element read from outside bytes: the first byte picks the stream
// version, the rest is the element's record.
#include "fuzz/fuzz_hyperlinks.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadHyperlinks(data, size);
    return 0;
}
