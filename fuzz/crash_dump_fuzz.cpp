// The crash-dump reader: the header and directory checks, every stream lookup, and the log print.
#include <initializer_list>

#include "fuzz/fuzz_setup.h"
#include "runtime/crash_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxUDumpReader reader;
    if (reader.Open(data, size)) {
        const uint8_t* stream = nullptr;
        uint32_t length = 0;
        for (uint32_t type : {3u, 4u, 5u, 6u, 7u, 0x10000u, 0x10001u, 0x10002u}) {
            if (reader.FindStream(type, &stream, &length) && length >= 4)
                reader.Read32(stream - data, &length);
        }
    }
    KxUPrintDumpLog(
        data, size, [](const char*, void*) {}, nullptr);
    return 0;
}
