// The scene reader from outside bytes: an archive over the rest of the input, read as one
// partition or as a run of scene object references, plain, as vectors or of one kind, with or
// without a progress callback. Converters run for streams below version 300.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_scene.h"
#include "fuzz/fuzz_setup.h"
#include "storage/stream_buffer.h"

namespace {

bool Progress(double, void*, void*, void*) {
    return true;
}

// What is read stays held until the read ends, as a real reader's model holds it: later back
// references in the stream reach it.
void ReadReferences(KxOaArchive& archive, int32_t mode, KxUPtrVector<KxOaBase>* kept) {
    KxUReadStream& r = archive.GetReadStream();
    for (int32_t i = 0; i < 8 && !r.error; ++i) {
        KxUPtrVector<KxOaBase> vector;
        if (mode == 2) {
            KxOaReadObjectVector(&vector, &r);
        } else if (KxOaBase* object =
                       mode == 1 ? KxOaReadObject(&r) : KxOaReadObjectOfKind(&r, KxFuzzModel::s_type)) {
            object->AddRef();
            vector.PushBack(object);
        }
        for (int32_t j = 0; j < vector.GetLength(); ++j) kept->PushBack(vector[j]);
        if (!r.error) archive.GetReadObject(100 + i);
    }
}

}  // namespace

// Head: flags (bits 0-1: 0 a partition, 1 references, 2 vectors, 3 references of the partition
// kind; bit 2 a progress callback; bit 3 the read ends by checking the rest).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzSceneSetUp();
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> bytes((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(bytes.data(), input.Rest(), input.RestSize());
    KxUStreamBuffer sink;
    sink.SetBuffer(bytes.data(), input.RestSize(), 1);
    {
        KxOaArchive archive(&sink, (flags & 4) ? Progress : nullptr, nullptr);
        const int32_t mode = flags & 3;
        if (mode == 0) {
            KxOaBase::DropFloating(archive.ReadPartition());
        } else {
            KxUPtrVector<KxOaBase> kept;
            if (archive.BeginRead(uint32_t(input.RestSize()))) ReadReferences(archive, mode, &kept);
            archive.EndRead(flags & 8 ? 1 : 0);
            KxOaReleaseObjectVector(&kept);
        }
    }
    KxFuzzReleaseCycles();
    return 0;
}
