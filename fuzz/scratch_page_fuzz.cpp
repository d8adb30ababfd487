// A scratch page file's page read back from bytes that were cut or altered in its file.
#include "fuzz/fuzz_scratch_pages.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadScratchPage(data, size);
    return 0;
}
