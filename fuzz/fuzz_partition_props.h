#pragma once
// The partition whose properties the props harness pages and the seed writer writes: a group over
// geometry nodes, each with two text attributes of its own and one shared with a neighbour (never
// paged), and the chunk behind the props chunk that carries its counts.
#include <string>
#include <vector>

#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/name_attribute.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/partition_props.h"
#include "scene/type_registry.h"
#include "storage/chunk_stream.h"

constexpr char kKxFuzzPropsChunk[] = "KxOaPartitionProps";
constexpr char kKxFuzzPropsCounts[] = "counts";
constexpr int32_t kKxFuzzPropsVersion = 449;

inline void KxFuzzPropsSetUp() {
    static const bool started = [] {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        return true;
    }();
    (void)started;
}

// Counted for the caller; with text bytes per property the nodes' properties fill that much.
inline KxOaPartition* KxFuzzPropsModel(int32_t nodes, size_t textBytes) {
    auto* partition = new KxOaPartition(2);
    partition->AddRef();
    auto* group = new KxOaExGroup;
    partition->AddChild(group);
    KxOaAttribute* shared = nullptr;
    for (int32_t n = 0; n < nodes; ++n) {
        auto* node = new KxOaExGeometry;
        if (n % 2 == 0) shared = new KxOaExTextAttribute(u"shared", u"s");
        node->AddAttribute(shared);
        for (int32_t p = 0; p < 2; ++p) {
            const std::u16string text(textBytes, char16_t(u'a' + (n + p) % 26));
            node->AddAttribute(new KxOaExTextAttribute(u"prop", text.c_str()));
        }
        group->AddChild(node);
    }
    partition->BuildInstanceLinks(nullptr, partition, false);
    return partition;
}

// What the node reader leaves with the paging flag set.
inline void KxFuzzPropsStrip(KxOaPartition* partition) {
    auto* group = static_cast<KxOaGroup*>(partition->GetChild(0));
    for (int32_t n = 0; n < group->GetChildCount(); ++n) {
        KxOaNode* node = group->GetChild(n);
        for (int32_t i = 0; i < node->GetAttributeCount(); ++i)
            if (KxOaAttributeIsPageable(node->GetAttribute(i))) node->SetAttributeEntry(i, nullptr);
    }
}

// The container's stream settings of a scene chunk file.
inline void KxFuzzPropsPrepare(KxUStreamSettings* stream, KxUString8* tag) {
    stream->SetSchema(KxOaGetStreamFormat());
    stream->schemaVersion = kKxFuzzPropsVersion;
    KxOaGetStreamFormatName(kKxFuzzPropsVersion, tag);
    stream->schemaName = tag->GetData();
}

class KxFuzzPropsCountsChunk : public KxUWriteChunk {
public:
    KxFuzzPropsCountsChunk(KxUWriteChunkStream* owner, const KxOaPartitionPropsWriteChunk* props)
        : KxUWriteChunk(owner, kKxFuzzPropsCounts), m_props(props) {}
    void WriteBody(KxUWriteStream& out) override { KxOaPartition::WritePropsCounts(&out, *m_props); }

private:
    const KxOaPartitionPropsWriteChunk* m_props;
};
