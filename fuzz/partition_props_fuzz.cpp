// The "KxOaPartitionProps" chunk of a fixed partition read as the native reader does: the chunk's
// index where it lies, the counts chunk behind it (which attaches the record), then page-ins and
// page-outs. Head byte: bit 0 pages one node in first, bit 1 pages out between two page-ins of
// everything, bit 2 a page-out with a policy that stops at once.
#include <cstring>

#include "fuzz/fuzz_chunks.h"
#include "fuzz/fuzz_partition_props.h"
#include "fuzz/fuzz_setup.h"
#include "runtime/page_out.h"
#include "storage/z_filter.h"

namespace {

class Counts : public KxUReadChunk {
public:
    Counts(KxUReadChunkStream* owner, const char* name, KxOaPartition* target,
           KxOaPartitionPropsReadChunkImpl* props)
        : KxUReadChunk(owner, name), m_target(target), m_props(props) {}
    void ReadBody(KxUReadStream& in) override {
        if (m_props) m_target->ReadPropsCounts(&in, m_props);
    }

private:
    KxOaPartition* m_target;
    KxOaPartitionPropsReadChunkImpl* m_props;
};

class Reader : public KxUReadChunkStream {
public:
    Reader(KxUChunkFile* file, KxOaPartition* target) : KxUReadChunkStream(file), m_target(target) {
        stream.availableFilters.PushBack(&m_zip);
        stream.knownSchemas.PushBack(KxOaGetStreamFormat());
    }
    KxUReadChunk* CreateChunk(const char* name) override {
        if (std::strcmp(name, kKxFuzzPropsChunk) == 0) {
            props = KxOaPartition::CreatePropsReadChunk(this, name);
            return props;
        }
        if (std::strcmp(name, kKxFuzzPropsCounts) == 0) return new Counts(this, name, m_target, props);
        return nullptr;
    }

    KxOaPartitionPropsReadChunkImpl* props = nullptr;

private:
    KxOaPartition* m_target;
    KxUZFilter m_zip{65536};
};

class StopAtOnce : public KxUPageOutProgress {
public:
    int32_t Check(int32_t) override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzPropsSetUp();
    KxFuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    KxFuzzMemoryFile file(input.Rest(), input.RestSize());
    if (!file.IsOpen()) return 0;
    KxOaPartition* partition = KxFuzzPropsModel(6, 40);
    KxFuzzPropsStrip(partition);
    {
        Reader in(file.Get(), partition);
        if (in.Open() && in.props && in.props->EnsureHeader()) {
            const int32_t counts = in.FindChunk(kKxFuzzPropsCounts);
            if (counts >= 0) in.GetChunk(counts)->Read(nullptr, 0, 1);
            if (mode & 1) {
                KxOaNode* node = static_cast<KxOaGroup*>(partition->GetChild(0))->GetChild(3);
                for (int32_t i = 0; i < node->GetAttributeCount(); ++i) (void)node->GetAttribute(i);
            }
            partition->PageInAll();
            if (mode & 4) {
                StopAtOnce policy;
                partition->PageOutProps(&policy);
            }
            if (mode & 2) {
                partition->PageOutProps();
                partition->PageInAll();
            }
        }
    }
    KxUPageOut::ClearFailureNote();
    KxOaBase::Release(partition);
    return 0;
}
