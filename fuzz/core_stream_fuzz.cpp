// Culling hierarchies read from a scene stream against the fragments of a fixed model, then
// measured and written back. Head byte: bit 1 a stream without header whose version is the next
// byte.
#include "fuzz/fuzz_core_stream.h"
#include "fuzz/fuzz_setup.h"
#include "runtime/dict.h"
#include "storage/stream_buffer.h"
#include "viewer/dynamic_group.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzGeometrySetUp();
    if (size > 1 << 20) return 0;
    // The model's tree is put aside: its shapes become the pinned fragments a read may take.
    KxFuzzCoreStreamModel model(2, kKxFuzzCoreStreamNodes);
    model.partition->KeepTreeAside(1);
    KxFuzzInput input(data, size);
    const int32_t headerless = (input.Byte() & 2) ? input.Byte() % 250 : 0;
    KxOaStreamContext context;
    context.partition = model.partition;
    KxOcBaseTraversable* read = nullptr;
    {
        KxUStreamBuffer sink;
        sink.SetBuffer(input.Rest(), input.RestSize(), 1);
        KxUReadStream reader(&sink);
        if (KxFuzzBeginSceneRead(reader, &context, headerless)) {
            read = KxOaCoreStream::ReadHierarchy(&reader);
            reader.End(true);
        }
    }
    if (!read) return 0;
    KxUDict visited;
    (void)KxOaCoreStream::GetMemoryUsage(read, &visited, 0, 0);
    (void)KxFuzzWriteSceneStream(449, 0, 0, [&](KxUWriteStream& writer) {
        model.Number(writer);
        if (dynamic_cast<KxOcDynamicGroup*>(read)) {
            KxOaCoreStream::WriteHierarchy(&writer, read);
        } else {
            KxOaCoreStream::WriteHierarchyOld(&writer, read);
        }
    });
    // A shape read as the whole hierarchy is still the fragment list's.
    if (read->IsDisposable()) delete read;
    return 0;
}
