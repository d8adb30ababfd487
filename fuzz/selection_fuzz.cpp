// The selection's path-list form (below a path table read first, head bit 0, or as identity
// paths) and its indexed form through a complete index table, read below a small placed model.
#include "fuzz/fuzz_selections.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzSelectionSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzPathModel fixture;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    KxFuzzReadPathStream(input, [&](KxUReadStream* reader, KxOaStreamContext* context) {
        KxOaPathDict dict;
        if (flags & 1) (void)dict.ReadIndexed(fixture.root, reader, 0);
        KxOpSelection selection;
        selection.Read(*reader, fixture.root, flags & 1 ? &dict : nullptr);
        KxOaStreamContext::SetPartition(context, fixture.root);
        KxOaPathIndexTable* table = context->pathIndexTable;
        table->CollectAll(reader);
        KxOpSelection indexed;
        indexed.ReadIndexed(*reader, *table);
        selection.Union(indexed);
        selection.Subtract(indexed);
    });
    return 0;
}
