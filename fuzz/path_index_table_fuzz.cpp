// Path index tables fitted into (or collected from) a small placed model, with the number
// references that follow them and a value dictionary read through the numbers. Head byte: bit 0
// refuses ambiguous matches, bit 1 collects the whole tree instead of reading a path map.
#include "fuzz/fuzz_path_dicts.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzPathModel fixture;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    KxFuzzReadPathStream(input, [&](KxUReadStream* reader, KxOaStreamContext* context) {
        KxOaStreamContext::SetPartition(context, fixture.root);
        KxOaPathIndexTable* table = context->pathIndexTable;
        if (flags & 2) {
            table->CollectAll(reader);
        } else {
            table->Read(reader);
        }
        for (int32_t i = 0; i < table->GetEntryCount(); ++i) {
            int32_t state = 0;
            (void)table->GetEntry(i, &state);
        }
        for (int32_t i = 0; i < 4 && !reader->error; ++i) {
            int32_t state = 0;
            (void)table->ReadLinkRefState(reader, flags & 1, &state);
        }
        KxUPtrVector<KxOaInstanceLink> links;
        (void)table->ReadNodeRefs(reader, &links, flags & 1);
        (void)table->ReadNodeByLinks(reader);
        KxFuzzNumberOwner owner;
        KxOaPathVoidPtrDict values(&owner);
        values.ReadByTable(reader);
    });
    return 0;
}
