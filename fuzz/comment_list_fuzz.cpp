// Comment lists in their binary form (at the versions it changes) and their structured XML form,
// read from outside bytes.
#include "fuzz/fuzz_comments.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadComments(data, size);
    return 0;
}
