// The file-info element (the file information with its sheets, properties and GUIDs) read from
// outside bytes at the versions its form changes.
#include "fuzz/fuzz_file_info.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadFileInfo(data, size);
    return 0;
}
