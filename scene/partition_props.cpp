// Property paging: the "KxOaPartitionProps" chunk, written and read sub-chunk by sub-chunk, and the
// partition's operations on its paging record.
#include "scene/partition_props.h"

#include <algorithm>

#include "runtime/page_out.h"
#include "scene/attribute.h"
#include "scene/instance_link.h"
#include "scene/name_attribute.h"
#include "scene/node.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_sink.h"

namespace {

// Bounds only the memory set aside up front from a count read out of a stream. The vector still
// grows beyond it when that many values really follow.
constexpr int32_t kPartitionPropsReserveLimit = 100000;
constexpr char16_t kPartitionPropsLoadFailed[] = u"Load Failed";

// Head of the list of attached records, linked through m_nextAttached. Slot changes and deleted
// nodes are reported to every record on it, so a record must be on it exactly while it is
// attached.
KxOaPartitionPropsReadChunkImpl* g_partition_props_attached = nullptr;
// A depth and not a flag, so that a page-in that ends inside another doesn't lift the guard of the
// outer one.
int32_t g_partition_props_page_ins = 0;

// A property page-in first pages other memory out: the page-outs it reaches must not release
// attributes that callers may hold from an earlier GetAttribute.
class PartitionPropsPageInScope {
public:
    PartitionPropsPageInScope() { ++g_partition_props_page_ins; }
    ~PartitionPropsPageInScope() { --g_partition_props_page_ins; }
    // A copy would lower the depth a second time when it is destroyed.
    PartitionPropsPageInScope(const PartitionPropsPageInScope&) = delete;
    PartitionPropsPageInScope& operator=(const PartitionPropsPageInScope&) = delete;
};

// The stream's own scene context, or a fresh one for as long as the scope lives.
template <typename Stream>
class PartitionPropsContextScope {
public:
    explicit PartitionPropsContextScope(Stream& stream) : m_stream(stream) {
        // A context already attached belongs to someone else. m_own stays null then, and the
        // destructor leaves that context alone.
        if (KxOaStreamContext::Get(stream)) return;
        m_own = new KxOaStreamContext;
        KxOaStreamContext::Attach(stream, m_own);
    }
    ~PartitionPropsContextScope() {
        if (!m_own) return;
        // Detached before it is deleted, so the stream never holds a pointer to a freed context.
        KxOaStreamContext::Attach(m_stream, nullptr);
        delete m_own;
    }
    PartitionPropsContextScope(const PartitionPropsContextScope&) = delete;
    PartitionPropsContextScope& operator=(const PartitionPropsContextScope&) = delete;

private:
    Stream& m_stream;
    // Null means that the stream's context is borrowed.
    KxOaStreamContext* m_own = nullptr;
};

// Stands in for an attribute that could not be read. Each call makes a new object, so no two slots
// share one.
KxOaAttribute* PartitionPropsLoadFailed() {
    return new KxOaExTextAttribute(kPartitionPropsLoadFailed, kPartitionPropsLoadFailed);
}

// The address is the key, so an entry is good only while its node lives. ForgetNode has to remove
// it before another node can get the same address.
uintptr_t PartitionPropsKey(const KxOaNode* node) {
    return reinterpret_cast<uintptr_t>(node);
}

}  // namespace

// ---- The slot table ----

void KxOaPropsSlotTable::Clear() {
    slots.clear();
    // clear() keeps the capacity; this asks for the memory back as well.
    slots.shrink_to_fit();
    starts.clear();
    starts.shrink_to_fit();
    firstSlot.Clear();
}

// Maps each node to the first of its slots, and must run again whenever slots is filled anew. A
// node's slots have to stand next to each other, since the methods below walk on from the first
// until the node changes.
void KxOaPropsSlotTable::IndexNodes() {
    firstSlot.Clear();
    for (size_t p = 0; p < slots.size(); ++p) {
        const KxOaNode* node = slots[p].node;
        // Positions are stored plus one, so that position 0 isn't kept as a null pointer. For
        // slots of A, A, B the dictionary holds A -> 1 and B -> 3, and FindFirstSlot answers 0 and
        // 2.
        if (node && !firstSlot.FindIntSlot(PartitionPropsKey(node)))
            firstSlot.AddInt(PartitionPropsKey(node), reinterpret_cast<void*>(uintptr_t(p + 1)));
    }
}

int32_t KxOaPropsSlotTable::FindFirstSlot(const KxOaNode* node) const {
    void* value = nullptr;
    if (!firstSlot.FindInt(PartitionPropsKey(node), &value)) return -1;
    return int32_t(reinterpret_cast<uintptr_t>(value)) - 1;
}

// Needs a filled table, since the last entry of starts is left out of the search. With starts {0,
// 2, 2, 5} the search sees {0, 2, 2}: position 1 gives sub-chunk 0, and position 3 gives 2,
// passing over the empty sub-chunk 1.
int32_t KxOaPropsSlotTable::SubChunkOf(int32_t slotPosition) const {
    // Empty sub-chunks share their start with the next: the last start at or before the slot.
    const auto after = std::upper_bound(starts.begin(), starts.end() - 1, slotPosition);
    return int32_t(after - starts.begin()) - 1;
}

// Keeps recorded slot numbers in step with one insertion or removal in the node's attribute list;
// only the sign of delta counts. Slots 1, 3, 4 become 1, 4, 5 after an insertion at 3, and 1, -1,
// 3 after a removal at 3.
void KxOaPropsSlotTable::FollowSlotChange(const KxOaNode* node, int32_t index, int32_t delta) {
    const int32_t first = FindFirstSlot(node);
    if (first < 0) return;
    for (size_t p = size_t(first); p < slots.size() && slots[p].node == node; ++p) {
        int32_t& slot = slots[p].slot;
        if (slot < 0) continue;
        if (delta > 0) {
            if (slot >= index) ++slot;
        } else if (slot == index) {
            // The entry stays in the table without a slot. Entries match the stored objects one
            // for one, so erasing it would shift every later object of the sub-chunk to the wrong
            // slot.
            slot = -1;
        } else if (slot > index) {
            --slot;
        }
    }
}

void KxOaPropsSlotTable::ForgetNode(const KxOaNode* node) {
    const int32_t first = FindFirstSlot(node);
    if (first < 0) return;
    // Blanked and not erased, again to keep the entries in line with the stored objects. The -1
    // also keeps PageIn and PageOut from following the null node.
    for (size_t p = size_t(first); p < slots.size() && slots[p].node == node; ++p) slots[p] = {nullptr, -1};
    firstSlot.EraseInt(PartitionPropsKey(node));
}

// ---- Writing ----

// A pass-through stage at the head of the sub-chunk's chain that counts the bytes the stream
// commits, before any filter shrinks them. Its windows are at most 4 KiB, so the count lags the
// stream by less than that.
class KxOaPartitionPropsWriteChunk::Counter : public KxUStreamFilter {
public:
    static constexpr int32_t kWindow = 4096;

    bool GetWriteBuffer(uint8_t** buffer, int32_t* length) override {
        // Hands out the next stage's own buffer, only shortened, so nothing is copied here.
        if (!m_next->GetWriteBuffer(buffer, length)) return false;
        *length = std::min(*length, kWindow);
        return true;
    }
    bool Commit(int32_t count) override {
        if (!m_next->Commit(count)) return false;
        // Added only after the next stage took the bytes, so a failed commit isn't counted.
        bytes += uint64_t(count);
        return true;
    }
    bool Flush() override { return m_next->Flush(); }
    // This stage serves writing only: a reader gets an empty window, and Consume refuses.
    int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) override {
        *buffer = nullptr;
        *length = 0;
        return 2;
    }
    bool Consume(int32_t) override { return false; }
    const char* GetId() override { return ""; }

    // Restarts at zero with each sub-chunk, and is compared with kSubChunkBytes after each node
    // that wrote something.
    uint64_t bytes = 0;
};

// The counter lives as long as the chunk and is only lent to the filter chain while a sub-chunk is
// open. The chain must not hold it when the chunk is destroyed.
KxOaPartitionPropsWriteChunk::KxOaPartitionPropsWriteChunk(KxUWriteChunkStream* chunkOwner,
                                                           const char* chunkName)
    : KxUMultiWriteChunk(chunkOwner, chunkName), m_counter(new Counter) {}

KxOaPartitionPropsWriteChunk::~KxOaPartitionPropsWriteChunk() {
    delete m_counter;
}

// The stream passed in isn't used, because the content goes through the chunk's own stream member
// as sub-chunks.
void KxOaPartitionPropsWriteChunk::WriteBody(KxUWriteStream&) {
    WriteContent();
}

// Called just before an attribute is written, so neither a partition without pageable attributes
// nor the end of a full sub-chunk leaves an empty one behind.
bool KxOaPartitionPropsWriteChunk::OpenSubChunkIfNeeded() {
    if (m_open) return true;
    // Goes in before the sub-chunk begins, at the head of the chain, so it sees the bytes as the
    // objects write them.
    stream.filters.InsertAt(0, m_counter);
    m_counter->bytes = 0;
    m_open = BeginSubChunk();
    if (!m_open) {
        // Undoes the insertion; otherwise the next attempt would put the same counter into the
        // chain twice.
        stream.filters.EraseAt(0);
        return false;
    }
    m_openCount = 0;
    written.StartSubChunk();
    return true;
}

// Answers true when nothing is open, so WriteContent can call it at the end without asking.
bool KxOaPartitionPropsWriteChunk::CloseOpenSubChunk() {
    if (!m_open) return true;
    const bool closed = EndSubChunk() >= 0;
    // Removed only after the sub-chunk has ended, since ending it can still send bytes down the
    // chain.
    stream.filters.EraseAt(0);
    m_open = nullptr;
    // Recorded even when the end failed, so that counts keeps one entry for each sub-chunk started
    // in the slot table.
    counts.PushBack(m_openCount);
    return closed;
}

// Walks the occurrences below the partition and writes the pageable attributes, noting for each
// the node and slot it came from. The reader has no such notes in the stream: BuildSlotTable
// recovers them by repeating this walk, so the two must visit nodes and slots in the same order.
bool KxOaPartitionPropsWriteChunk::WriteContent() {
    // The results of an earlier write are dropped, so the chunk can be written again.
    counts.Resize(0);
    written.Clear();
    m_open = nullptr;
    if (!Begin(0)) return false;
    // One context serves all the sub-chunks. It is created after Begin and goes away only after
    // End has run.
    PartitionPropsContextScope<KxUWriteStream> context(stream);
    KxOaInstanceLink* root = partition ? partition->GetFirstLink() : nullptr;
    for (KxOaLinkIterator it(root); it.current; it.Next()) {
        KxOaNode* node = it.current->node;
        // Passes over the partition itself and all but the first link of a node, so a node with
        // several parents is written once.
        if (it.current == root || node->GetFirstLink() != it.current) continue;
        bool contributed = false;
        for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
            KxOaAttribute* attribute = node->GetAttribute(i);
            if (!KxOaAttributeIsPageable(attribute)) continue;
            if (!OpenSubChunkIfNeeded()) {
                End();
                return false;
            }
            KxOaWriteObject(m_open, attribute);
            written.Add(node, i);
            ++m_openCount;
            contributed = true;
        }
        // Tested only between nodes, so a node's attributes stay in one sub-chunk. A sub-chunk can
        // therefore exceed the limit by what its last node adds.
        if (contributed && m_counter->bytes > kSubChunkBytes && !CloseOpenSubChunk()) {
            End();
            return false;
        }
    }
    const bool closed = CloseOpenSubChunk();
    written.IndexNodes();
    // End() stands first so that it runs even when the last sub-chunk failed to close.
    return End() && closed;
}

// ---- Reading ----

KxOaPartitionPropsReadChunk::KxOaPartitionPropsReadChunk(KxUReadChunkStream* chunkOwner,
                                                         const char* chunkName)
    : KxUMultiReadChunk(chunkOwner, chunkName) {}

KxOaPartitionPropsReadChunkImpl::KxOaPartitionPropsReadChunkImpl(KxUReadChunkStream* chunkOwner,
                                                                 const char* chunkName)
    : KxOaPartitionPropsReadChunk(chunkOwner, chunkName) {}

// Takes the record off the list and out of its partition, both of which would otherwise keep a
// pointer to it.
KxOaPartitionPropsReadChunkImpl::~KxOaPartitionPropsReadChunkImpl() {
    Detach();
}

// Reads through the partition, which skips what is already loaded. A record that isn't attached
// has no nodes to fill and reads nothing.
void KxOaPartitionPropsReadChunkImpl::ReadSubChunks() {
    if (partition) partition->PageInAll();
}

// The record must be detached beforehand: pushing the head of the list a second time would link it
// to itself and the walks would never end.
void KxOaPartitionPropsReadChunkImpl::AttachTo(KxOaPartition* target) {
    partition = target;
    m_nextAttached = g_partition_props_attached;
    g_partition_props_attached = this;
}

// A set partition pointer marks a record as listed, so a second call does nothing. The sub-chunk
// counts survive, which ReadPropsCounts relies on: it fills them before the attach that detaches
// first.
void KxOaPartitionPropsReadChunkImpl::Detach() {
    if (!partition) return;
    // Walks the addresses of the links and not the records, so the head needs no case of its own.
    for (KxOaPartitionPropsReadChunkImpl** at = &g_partition_props_attached; *at;
         at = &(*at)->m_nextAttached) {
        if (*at != this) continue;
        *at = m_nextAttached;
        break;
    }
    m_nextAttached = nullptr;
    // Cleared only if it still names this record, so a different one isn't dropped.
    if (partition->m_pagingRecord == this) partition->m_pagingRecord = nullptr;
    partition = nullptr;
    // The table holds node pointers, and a record off the list no longer hears when a node goes
    // away.
    table.Clear();
}

// Goes to every attached record, since a node can stand in the tables of several partitions.
// Tables that don't know the node ignore the call.
void KxOaPartitionPropsReadChunkImpl::NoteSlotChange(const KxOaNode* node, int32_t index, int32_t delta) {
    for (KxOaPartitionPropsReadChunkImpl* record = g_partition_props_attached; record;
         record = record->m_nextAttached)
        record->table.FollowSlotChange(node, index, delta);
}

// Has to be called while the address still belongs to the node, before it can be reused.
void KxOaPartitionPropsReadChunkImpl::NoteNodeGone(const KxOaNode* node) {
    for (KxOaPartitionPropsReadChunkImpl* record = g_partition_props_attached; record;
         record = record->m_nextAttached)
        record->table.ForgetNode(node);
}

bool KxOaPartitionPropsReadChunkImpl::IsPageInRunning() {
    return g_partition_props_page_ins > 0;
}

// Rebuilds the table from the scene by repeating the writer's walk and dealing the slots out
// according to counts. Paged-out slots are taken in any case, loaded pageable ones only with
// countLoaded. Sub-chunks that get no slot still get a start, so GetRange can be asked for every
// one.
void KxOaPartitionPropsReadChunkImpl::BuildSlotTable(bool countLoaded) {
    table.Clear();
    const int32_t subChunks = counts.GetLength();
    if (!partition || subChunks == 0) return;
    table.StartSubChunk();
    int32_t current = 0;
    int32_t counted = 0;
    KxOaInstanceLink* root = partition->GetFirstLink();
    for (KxOaLinkIterator it(root); it.current && current < subChunks; it.Next()) {
        KxOaNode* node = it.current->node;
        if (it.current == root || node->GetFirstLink() != it.current) continue;
        for (int32_t i = 0; i < node->GetAttributeCount() && current < subChunks; ++i) {
            const bool absent = node->IsPagedOutAt(i);
            if (!absent && !(countLoaded && KxOaAttributeIsPageable(node->GetAttribute(i)))) continue;
            // Moves on only when another slot needs a place. With counts {2, 0, 3}, the third slot
            // finds 2 of 2 used, starts sub-chunk 1, finds it empty by count, starts sub-chunk 2
            // and goes there.
            while (current < subChunks && counted >= counts[current]) {
                if (++current < subChunks) table.StartSubChunk();
                counted = 0;
            }
            // The counts are used up, so any further slots have no stored object and are left out.
            if (current == subChunks) break;
            table.Add(node, i);
            ++counted;
        }
    }
    while (table.GetSubChunkCount() < subChunks) table.StartSubChunk();
    table.IndexNodes();
}

void KxOaPartitionPropsReadChunkImpl::EnsureSlotTable() {
    // Counts absent slots alone, which fits a record attached with nothing loaded. One attached as
    // loaded gets its table at once in AttachPropsReadChunk.
    if (table.IsEmpty()) BuildSlotTable(false);
}

// Answers the first sub-chunk that holds something of the node and isn't loaded, or -1 when the
// node is unknown or all its sub-chunks are in. The slots can lie in several sub-chunks when the
// counts divide a node.
int32_t KxOaPartitionPropsReadChunkImpl::FindUnloadedSubChunk(const KxOaNode* node) const {
    const int32_t first = table.FindFirstSlot(node);
    if (first < 0) return -1;
    for (size_t p = size_t(first); p < table.slots.size() && table.slots[p].node == node; ++p) {
        const int32_t subChunk = table.SubChunkOf(int32_t(p));
        if (subChunk < SubChunkCount() && !loadedBits.Test(subChunk)) return subChunk;
    }
    return -1;
}

int32_t KxOaPartitionPropsReadChunkImpl::PageIn(int32_t index) {
    if (!partition || index < 0 || index >= SubChunkCount()) return 0;
    EnsureSlotTable();
    // Has to be in force before memory is paged out on the next line, because PageOut refuses
    // while it is.
    const PartitionPropsPageInScope running;
    KxUPageOut::PageOutMemory(0, 4, nullptr);
    KxUReadStream* in = nullptr;
    if (EnsureHeader()) {
        PrefetchSubChunk(index);
        SetProgress(nullptr, 0.0, 1.0);
        in = BeginSubChunk(index, true, nullptr, nullptr);
    }
    // Null when the header could not be read as well as when the sub-chunk could not begin. No bit
    // is set, so a later call tries again.
    if (!in) {
        KxUPageOut::SetFailureNote(u"KxOaPartitionPropsReadChunk:Begin");
        return 0;
    }
    int32_t read = 0;
    {
        // Lives in a block of its own so that the context leaves the stream before the sub-chunk
        // is ended.
        const PartitionPropsContextScope<KxUReadStream> context(*in);
        int32_t begin = 0;
        int32_t end = 0;
        table.GetRange(index, &begin, &end);
        // Each entry takes one object from the stream, even when its slot is gone, or the
        // following objects would land in the wrong slots.
        for (int32_t p = begin; p < end; ++p) {
            const KxOaPropsSlot& entry = table.slots[size_t(p)];
            // The slot is tested first, since a forgotten entry has slot -1 and a null node.
            const bool absent = entry.slot >= 0 && entry.slot < entry.node->GetAttributeCount() &&
                                entry.node->IsPagedOutAt(entry.slot);
            // After a damaged object nothing more is read; every absent slot still gets an attribute.
            if (in->error != 0) {
                if (absent) entry.node->SetAttributeEntry(entry.slot, PartitionPropsLoadFailed());
                continue;
            }
            // Taken before the read, which uses the number up; dropping an unwanted object needs
            // it.
            const int32_t number = in->NextObjectNumber();
            auto* attribute = static_cast<KxOaAttribute*>(KxOaReadObjectOfKind(in, KxOaAttribute::s_type));
            if (!attribute) {
                // Puts the stream into the error state, so the remaining entries take the branch
                // above and nothing more is read.
                in->SetError(16);
                if (absent) entry.node->SetAttributeEntry(entry.slot, PartitionPropsLoadFailed());
                continue;
            }
            ++read;
            // A slot that was removed or is already filled doesn't take the object, which has been
            // read only to reach the next one.
            if (absent)
                entry.node->SetAttributeEntry(entry.slot, attribute);
            else
                KxOaDropUnclaimed(in, number, attribute, KxOaGetStreamTypeOf(attribute->GetType()));
        }
    }
    // Noted while the sub-chunk is still open, before EndSubChunk finishes with its stream.
    const bool clean = in->error == 0;
    const bool closed = EndSubChunk();
    if (!clean || !closed || read != counts[index])
        KxUPageOut::SetFailureNote(u"KxOaPartitionPropsReadChunk:End");
    // Set even after an error, because every absent slot now has an attribute and there is nothing
    // left to fill. The trouble is reported only by the failure note.
    loadedBits.Set(index);
    loaded = 1;
    return 1;
}

// Releases loaded sub-chunks in order until the policy is satisfied. 1 means that nothing is left
// loaded, 0 that a page-in is running or the policy ended the work early.
int32_t KxOaPartitionPropsReadChunkImpl::PageOut(KxUPageOutProgress* policy) {
    if (IsPageInRunning()) return 0;
    if (!loaded) return 1;
    EnsureSlotTable();
    for (int32_t i = 0; i < SubChunkCount(); ++i) {
        if (policy && policy->satisfied) return 0;
        const bool wasLoaded = loadedBits.Test(i) != 0;
        if (wasLoaded) {
            int32_t begin = 0;
            int32_t end = 0;
            table.GetRange(i, &begin, &end);
            for (int32_t p = begin; p < end; ++p) {
                const KxOaPropsSlot& entry = table.slots[size_t(p)];
                // Passes over attributes removed since the sub-chunk was loaded, and comes before
                // the node is used because a forgotten entry has none.
                if (entry.slot < 0 || entry.slot >= entry.node->GetAttributeCount()) continue;
                if (entry.node->IsPagedOutAt(entry.slot)) {
                    KxUPageOut::SetFailureNote(u"KxOaPartition::PageOutProps: NULL attrib");
                    continue;
                }
                // One that gained a holder since stays; its stored object is read past later.
                if (KxOaAttributeIsPageable(entry.node->GetAttribute(entry.slot)))
                    entry.node->SetAttributeEntry(entry.slot, nullptr);
            }
            if (end - begin != counts[i])
                KxUPageOut::SetFailureNote(u"KxOaPartition::PageOutProps: attrib num mismatch");
            // Cleared even when an attribute stayed behind. The next page-in finds that slot
            // filled and drops the stored copy.
            loadedBits.Clear(i);
        }
        // The policy is asked after each sub-chunk, and told 0 for one that had nothing to
        // release.
        if (policy) {
            policy->satisfied = policy->Check(wasLoaded ? 1 : 0);
            // loaded stays 1 on this way out, so the next call goes through the sub-chunks again
            // and finishes the work.
            if (policy->satisfied) return 0;
        }
        // Nothing further is loaded, so the remaining sub-chunks need no look.
        if (loadedBits.NoneSet()) break;
    }
    loaded = 0;
    return 1;
}

// ---- The partition's operations ----

KxOaPartitionPropsWriteChunk* KxOaPartition::CreatePropsWriteChunk(KxUWriteChunkStream* owner,
                                                                   const char* name) {
    auto* chunk = new KxOaPartitionPropsWriteChunk(owner, name);
    // WriteContent walks this partition, so it has to be set before the chunk is written.
    chunk->partition = this;
    return chunk;
}

KxOaPartitionPropsReadChunkImpl* KxOaPartition::CreatePropsReadChunk(KxUReadChunkStream* owner,
                                                                     const char* name) {
    // Not attached yet: the record needs its counts first, and AttachPropsReadChunk or
    // ReadPropsCounts binds it later.
    return new KxOaPartitionPropsReadChunkImpl(owner, name);
}

// Makes record the partition's paging record in place of the old one; a null record just removes
// the old. Without a written chunk, the record's own counts are used. allLoaded says that the
// attributes are in memory now, so the bits start set and PageOut may release them.
void KxOaPartition::AttachPropsReadChunk(const KxOaPartitionPropsWriteChunk* written,
                                         KxOaPartitionPropsReadChunkImpl* record, bool allLoaded) {
    if (m_pagingRecord) m_pagingRecord->Detach();
    if (!record) return;
    // It may still be attached to another partition, and AttachTo needs it off the list.
    record->Detach();
    m_pagingRecord = record;
    record->AttachTo(this);
    if (written) record->counts.Assign(written->counts);
    const int32_t subChunks = record->counts.GetLength();
    record->loadedBits.Resize(subChunks);
    // Without sub-chunks the record never counts as loaded, so PageOut answers at once.
    const bool loaded = allLoaded && subChunks > 0;
    if (loaded)
        record->loadedBits.SetAll();
    else
        record->loadedBits.ClearAll();
    record->loaded = loaded ? 1 : 0;
    record->table.Clear();
    if (written) {
        // The writer noted the exact slots, so they are copied and not derived again. They have to
        // be those of the scene as it stands, since slot changes are followed only from the attach
        // on.
        record->table.slots = written->written.slots;
        record->table.starts = written->written.starts;
        record->table.IndexNodes();
    } else if (loaded) {
        // No slot is absent here, so the loaded attributes have to be counted. In the remaining
        // case the table stays empty until EnsureSlotTable needs it.
        record->BuildSlotTable(true);
    }
}

// The number of sub-chunks, then the number of objects in each, which is the order ReadPropsCounts
// expects.
void KxOaPartition::WritePropsCounts(KxUWriteStream* stream, const KxOaPartitionPropsWriteChunk& chunk) {
    stream->WriteInt32Value(chunk.counts.GetLength());
    for (int32_t i = 0; i < chunk.counts.GetLength(); ++i) stream->WriteInt32Value(chunk.counts[i]);
}

bool KxOaPartition::ReadPropsCounts(KxUReadStream* stream, KxOaPartitionPropsReadChunkImpl* record) {
    const int32_t count = stream->ReadCount();
    if (stream->error != 0) return false;
    // Refused before anything is reserved or read, so a damaged count can't start a long read.
    if (count > record->GetCount()) {
        stream->SetError(16);
        return false;
    }
    KxUIntVector counts;
    counts.Reserve(std::min(count, kPartitionPropsReserveLimit));
    for (int32_t i = 0; i < count && stream->error == 0; ++i) counts.PushBack(stream->ReadCount());
    if (stream->error != 0) return false;
    // The values were gathered in a local vector, so a failed read leaves the record's counts as
    // they were.
    record->counts.Swap(counts);
    // Attached with all bits clear: the attributes count as paged out until a page-in brings them.
    AttachPropsReadChunk(nullptr, record, false);
    return true;
}

void KxOaPartition::BuildSubChunkNodeLists(bool countLoaded) {
    if (m_pagingRecord) m_pagingRecord->BuildSlotTable(countLoaded);
}

void KxOaPartition::EnsureSubChunkNodeLists() {
    if (m_pagingRecord) m_pagingRecord->EnsureSlotTable();
}

int32_t KxOaPartition::PageInAll() {
    if (!m_pagingRecord) return 1;
    KxOaPartitionPropsReadChunkImpl* record = m_pagingRecord;
    // The table is built before the first sub-chunk is read, while the absent slots it is derived
    // from are still absent.
    record->EnsureSlotTable();
    int32_t result = 1;
    for (int32_t i = 0; i < record->SubChunkCount(); ++i)
        if (!record->loadedBits.Test(i)) result = record->PageIn(i);
    return result;
}

// Loads one sub-chunk at most. 0 means that nothing was loaded, and a node whose slots lie in
// several sub-chunks needs a call for each.
int32_t KxOaPartition::PageInNode(KxOaNode* node) {
    if (!m_pagingRecord) return 0;
    m_pagingRecord->EnsureSlotTable();
    const int32_t subChunk = m_pagingRecord->FindUnloadedSubChunk(node);
    return subChunk < 0 ? 0 : m_pagingRecord->PageIn(subChunk);
}

bool KxOaPartition::IsFullyLoaded() const {
    // No record or no sub-chunks means that there is nothing to bring in, which counts as loaded;
    // the bits are asked only after that.
    return !m_pagingRecord || m_pagingRecord->counts.GetLength() == 0 || m_pagingRecord->loadedBits.AllSet();
}

int32_t KxOaPartition::PageOutProps(KxUPageOutProgress* policy) {
    // Without a record there is nothing to release, which gets the same 1 as a completed page-out.
    return m_pagingRecord ? m_pagingRecord->PageOut(policy) : 1;
}
