// The chunk container: open, read every chunk (keyed ones with the key the seeds use), describe.
// A chunk's body reads a text, a counted array and a real, as the seeds' writer put them.
#include <cstring>

#include "fuzz/fuzz_chunks.h"
#include "fuzz/fuzz_setup.h"
#include "storage/z_filter.h"

namespace {

class BodyChunk : public KxUReadChunk {
public:
    using KxUReadChunk::KxUReadChunk;
    void ReadBody(KxUReadStream& in) override {
        KxUString8 text;
        in.ReadString(text);
        int32_t numbers[256];
        in.ReadInt32Array(numbers, in.ReadCountMax(256));
        in.ReadDoubleValue();
    }
};

class Reader : public KxUReadChunkStream {
public:
    explicit Reader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        stream.availableFilters.PushBack(&m_zip);
    }
    KxUReadChunk* CreateChunk(const char* name) override {
        return std::strcmp(name, "mystery") == 0 ? nullptr : new BodyChunk(this, name);
    }

private:
    KxUZFilter m_zip{65536};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzMemoryFile file(data, size);
    if (!file.IsOpen()) return 0;
    Reader in(file.Get());
    if (!in.Open()) return 0;
    KxUString text;
    for (int32_t i = 0; i < in.GetChunkCount(); ++i) {
        KxUReadChunk* chunk = in.GetChunk(i);
        if (chunk->flags & 2) chunk->keyText.Assign("secret");
        chunk->Describe(text);
        chunk->DescribeContents(text);
        chunk->Read(nullptr, 0, 1);
    }
    return 0;
}
