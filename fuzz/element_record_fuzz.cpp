// Element records, item selections and serialized copies read from outside bytes through a
// scene archive (the version comes from its header: 449 and 32 in the seeds), then applied.
#include "fuzz/fuzz_element_records.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzReadElementRecords(data, size);
    return 0;
}
