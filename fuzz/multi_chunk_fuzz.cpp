// Multi-chunks and their segments: the input's first byte picks how the container's chunk
// "multi" is read (whole, paged forwards or backwards, copied, or begun again as a reader may),
// the rest is the container. Sub-chunks hold a count and that many numbers, as the seeds' writer
// put them; keyed chunks get the seeds' key.
#include <cstring>

#include "fuzz/fuzz_chunks.h"
#include "fuzz/fuzz_setup.h"
#include "storage/multi_chunk.h"
#include "storage/z_filter.h"

namespace {

void ReadSubChunk(KxUMultiReadChunk* multi, int32_t index) {
    KxUReadStream* in = multi->BeginSubChunk(index, true, nullptr, nullptr);
    if (in) {
        int32_t values[64];
        in->ReadInt32Array(values, in->ReadCountMax(64));
    }
    multi->EndSubChunk();
}

class Multi : public KxUMultiReadChunk {
public:
    using KxUMultiReadChunk::KxUMultiReadChunk;
    void ReadSubChunks() override {
        for (int32_t i = 0; i < GetCount() && i < 4096; ++i) ReadSubChunk(this, i);
    }
};

class Reader : public KxUReadChunkStream {
public:
    explicit Reader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        stream.availableFilters.PushBack(&m_zip);
    }
    KxUReadChunk* CreateChunk(const char* name) override {
        return std::strcmp(name, "multi") == 0 ? new Multi(this, name) : nullptr;
    }

private:
    KxUZFilter m_zip{65536};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    KxFuzzMemoryFile file(input.Rest(), input.RestSize());
    if (!file.IsOpen()) return 0;
    Reader in(file.Get());
    if (!in.Open()) return 0;
    const int32_t at = in.FindChunk("multi");
    if (at < 0) return 0;
    auto* multi = static_cast<Multi*>(in.GetChunk(at));
    if (multi->flags & 2) multi->keyText.Assign("secret");
    KxUString text;
    switch (mode % 6) {
        case 0:
            multi->Read(nullptr, 0, 1);
            break;
        case 1:
        case 2:
            if (!multi->EnsureHeader()) break;
            for (int32_t k = 0; k < multi->GetCount() && k < 4096; ++k)
                ReadSubChunk(multi, mode % 6 == 1 ? k : multi->GetCount() - 1 - k);
            break;
        case 3:
            if (multi->EnsureHeader() && multi->CopyLocal(nullptr, 0, 1) && multi->GetCount() > 0)
                ReadSubChunk(multi, multi->GetCount() - 1);
            break;
        case 4:
            multi->Describe(text);
            break;
        default:
            // Every way of beginning the chunk again, then a read through what it built last.
            multi->EnsureHeader();
            multi->Reset();
            multi->Describe(text);
            multi->Reset();
            multi->EnsureHeader();
            if (multi->EnsureHeader() && multi->GetCount() > 0) ReadSubChunk(multi, 0);
            break;
    }
    return 0;
}
