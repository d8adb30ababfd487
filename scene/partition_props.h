#pragma once
#include <cstdint>
#include <vector>

#include "runtime/api.h"
#include "runtime/bit_array.h"
#include "runtime/dict.h"
#include "runtime/vector.h"
#include "storage/multi_chunk.h"

class KxOaNode;
class KxOaPartition;
class KxUPageOutProgress;

// One attribute slot that a property sub-chunk fills: the node and the slot index, which follows
// the node's insertions and removals. A removed slot (or a destroyed node) keeps its place with
// slot -1, so that the stored object there is still read past.
struct KxOaPropsSlot {
    KxOaNode* node;
    int32_t slot;
};

// The slots of every sub-chunk in order, flat: sub-chunk i owns [starts[i], starts[i + 1]).
class KX_API KxOaPropsSlotTable {
public:
    void Clear();
    bool IsEmpty() const { return starts.empty(); }
    int32_t GetSubChunkCount() const { return starts.empty() ? 0 : int32_t(starts.size()) - 1; }
    void StartSubChunk() {
        if (starts.empty()) starts.push_back(0);
        starts.push_back(int32_t(slots.size()));
    }
    // Into the last sub-chunk started.
    void Add(KxOaNode* node, int32_t slot) {
        slots.push_back({node, slot});
        starts.back() = int32_t(slots.size());
    }
    // The slot positions of a sub-chunk; none for one the table lacks.
    void GetRange(int32_t subChunk, int32_t* begin, int32_t* end) const {
        const bool listed = subChunk >= 0 && subChunk < GetSubChunkCount();
        *begin = listed ? starts[size_t(subChunk)] : 0;
        *end = listed ? starts[size_t(subChunk) + 1] : 0;
    }
    // A node's first slot, indexed by node (plus one), once every sub-chunk is in.
    void IndexNodes();
    int32_t FindFirstSlot(const KxOaNode* node) const;  // -1 when the node fills none
    int32_t SubChunkOf(int32_t slotPosition) const;
    // Keeps the node's recorded slots on their attributes when a slot is inserted (delta 1) or
    // removed (delta -1) at index.
    void FollowSlotChange(const KxOaNode* node, int32_t index, int32_t delta);
    void ForgetNode(const KxOaNode* node);

    std::vector<KxOaPropsSlot> slots;
    std::vector<int32_t> starts;
    KxUDict firstSlot;  // node -> its first slot position + 1
};

// The "KxOaPartitionProps" chunk being written: every pageable attribute of the partition, in
// the order of its instance tree (each node at its first link, slots in index order), as objects
// in sub-chunks of about 64 KiB of uncompressed bytes; a node's attributes never straddle two.
// The counts per sub-chunk and the slots written are kept for the partition's paging record.
class KX_API KxOaPartitionPropsWriteChunk : public KxUMultiWriteChunk {
public:
    static constexpr uint64_t kSubChunkBytes = 0x10000;

    KxOaPartitionPropsWriteChunk(KxUWriteChunkStream* owner, const char* chunkName);
    ~KxOaPartitionPropsWriteChunk() override;

    void WriteBody(KxUWriteStream& body) override;
    // An open-ended sequence of sub-chunks (container version 5 on; older ones fail at the
    // first sub-chunk). False when the sequence failed.
    bool WriteContent();

    KxOaPartition* partition = nullptr;  // not owned
    KxUIntVector counts;
    KxOaPropsSlotTable written;

private:
    bool OpenSubChunkIfNeeded();
    bool CloseOpenSubChunk();

    KxUWriteStream* m_open = nullptr;
    int32_t m_openCount = 0;
    class Counter;
    Counter* m_counter;  // measures the uncompressed bytes of the open sub-chunk
};

// A "KxOaPartitionProps" chunk being read: its last operation pages everything in.
class KX_API KxOaPartitionPropsReadChunk : public KxUMultiReadChunk {
public:
    KxOaPartitionPropsReadChunk(KxUReadChunkStream* owner, const char* chunkName);
    void ReadSubChunks() override = 0;
};

// The partition's paging record. The chunk container owns it; the partition only points at it,
// and each clears the other's pointer when it goes. Sub-chunks move between paged out (bit clear,
// their slots absent) and loaded (bit set, slots present).
class KX_API KxOaPartitionPropsReadChunkImpl : public KxOaPartitionPropsReadChunk {
public:
    KxOaPartitionPropsReadChunkImpl(KxUReadChunkStream* owner, const char* chunkName);
    ~KxOaPartitionPropsReadChunkImpl() override;

    void ReadSubChunks() override;  // the partition's PageInAll

    // Reads sub-chunk i into the absent slots it records. 0 when it cannot be opened.
    int32_t PageIn(int32_t index);
    // Releases the loaded sub-chunks' slots whose attribute is pageable now. 0 when a policy
    // stopped it (the loaded flag then stays) or while a property page-in runs anywhere.
    int32_t PageOut(KxUPageOutProgress* policy);
    // The slots of absent attributes (and, with countLoaded, of present pageable ones) in tree
    // order, counts[i] for sub-chunk i; the lists stop where the links run out.
    void BuildSlotTable(bool countLoaded);
    void EnsureSlotTable();
    // The sub-chunks both the counts and the loaded bits cover.
    int32_t SubChunkCount() const {
        return counts.GetLength() < loadedBits.GetCount() ? counts.GetLength() : loadedBits.GetCount();
    }
    // The first recorded sub-chunk of the node that is not loaded, or -1.
    int32_t FindUnloadedSubChunk(const KxOaNode* node) const;
    // The partition goes, or another record takes its place: the slots go with it.
    void Detach();
    void AttachTo(KxOaPartition* target);

    // Every attached record hears of a node's slot insertions and removals and of its end.
    static void NoteSlotChange(const KxOaNode* node, int32_t index, int32_t delta);
    static void NoteNodeGone(const KxOaNode* node);
    static bool IsPageInRunning();

    KxOaPartition* partition = nullptr;  // not owned
    KxUBitArray loadedBits;
    KxUIntVector counts;
    KxOaPropsSlotTable table;
    uint8_t loaded = 0;

private:
    KxOaPartitionPropsReadChunkImpl* m_nextAttached = nullptr;
};
