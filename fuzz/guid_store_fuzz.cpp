// A partition's GUID store read from an object stream. Head byte: bit 0 the text form.
#include "fuzz/fuzz_setup.h"
#include "scene/guid_store.h"
#include "storage/stream_buffer.h"

// Reads a GUID store from the bytes after the head byte and sorts it before looking up one of its
// own entries; a stream that fails to begin leaves the store empty, and inputs above 65536 bytes
// are skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 65536) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    KxUStreamBuffer sink;
    sink.SetBuffer(input.Rest(), input.RestSize(), 1);
    auto* store = new KxOaGuidStore;
    {
        // The inner scope destroys the reader before the store is released.
        KxUReadStream reader(&sink);
        reader.text = flags & 1;
        if (reader.Begin(false, false)) {
            store->Read(&reader);
            store->Sort();
            if (store->GetCount()) (void)store->IndexOf(*store->GetByIndex(store->GetCount()));
            reader.End(true);
        }
    }
    store->Release();
    return 0;
}
