// The trailer of a published program file from outside bytes: the fuzzer's input is the whole
// program file, read through a stream as the start reads it. A trailer that reads must describe a
// document and texts that lie inside the file.
#include <cstdio>

#include "app/published_trailer.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size == 0) return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    QuarloPublishedTrailer trailer;
    if (QuarloReadPublishedTrailer(file, size, &trailer)) {
        const bool inside = trailer.documentOffset > 0 && trailer.documentOffset < trailer.trailerOffset &&
                            trailer.trailerOffset <= size - 8 && trailer.title.size() * 2 <= size &&
                            trailer.password.size() <= size;
        if (!inside) __builtin_trap();
    }
    std::fclose(file);
    return 0;
}
