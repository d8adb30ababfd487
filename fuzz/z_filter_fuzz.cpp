// The compression filter "kxz" under a plain byte stream: the input is compressed data, read to
// its end in pieces whose sizes the first byte picks, then ended as a whole read ends.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "storage/stream_buffer.h"
#include "storage/z_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzInput input(data, size);
    const int32_t piece = input.Byte() % 97 + 1;
    KxUStreamBuffer sink;
    sink.SetBuffer(input.Rest(), input.RestSize(), 1);
    KxUZFilter zip(4096);
    KxUReadStream r(&sink);
    r.filters.PushBack(&zip);
    if (!r.Begin(false, false)) return 0;
    uint8_t bytes[97];
    while (!r.error && !r.IsAtEndOfData()) r.ReadBytes(bytes, piece);
    r.End(true);
    return 0;
}
