// Path maps and single paths in the identity form, fitted into a small placed model, with the
// number references that follow them and a value dictionary read through the numbers. Head byte:
// the read flags of the path map (bit 0 refuses ambiguous matches).
#include "fuzz/fuzz_path_dicts.h"
#include "fuzz/fuzz_setup.h"
#include "scene/path_void_ptr_dict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzPathModel fixture;
    KxOaPartition* model = fixture.root;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    KxFuzzReadPathStream(input, [&](KxUReadStream* reader, KxOaStreamContext*) {
        KxOaPathDict dict;
        (void)dict.ReadIndexed(model, reader, flags & 1);
        KxOaPath path;
        for (int32_t i = 0; i < 8 && !reader->error; ++i) (void)dict.ReadPathRef(reader, &path);
        KxOaPathDict target;
        target.SetRootNode(model);
        (void)dict.ReadPathRefsInto(reader, &target);
        KxOaNode* node = nullptr;
        (void)dict.ReadNodeByPathRefs(reader, &node);
        for (int32_t i = 0; i < 8 && !reader->error; ++i)
            (void)KxOaPathReadIdentityCounted(&path, model, reader);
        KxOaPathVoidPtrDict values(nullptr);
        values.ReadByDict(reader, dict);
    });
    return 0;
}
