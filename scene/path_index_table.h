#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/vector.h"

class KxOaInstanceLink;
class KxOaNode;
class KxOaPath;
class KxOaPathFit;
class KxOaPathFitRecorder;
class KxUReadStream;
class KxUWriteStream;

// The numbers a stream gives the instance links it refers to, so that a reference is written as
// a number. Complete mode numbers every link below the root in pre-order (a partition stream,
// which carries the tree itself); path-map mode numbers only the registered links and writes them
// as a map of identity entries, which the reader fits into the model it has, each number with the
// state of its match. The stream context owns one table and binds it to the partition streamed.
class KX_API KxOaPathIndexTable {
public:
    KxOaPathIndexTable() = default;
    KxOaPathIndexTable(const KxOaPathIndexTable&) = delete;
    KxOaPathIndexTable& operator=(const KxOaPathIndexTable&) = delete;

    // Map modes.
    static constexpr uint32_t kNoLinks = 0;
    static constexpr uint32_t kRootOnly = 1;
    static constexpr uint32_t kEntries = 2;
    // The reference that stands for no link.
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // A different root empties the table.
    void SetPartition(KxOaInstanceLink* root);
    // Empties the table and forgets the root; the mode stays.
    void Reset();
    KxOaInstanceLink* GetRootLink() const { return m_root; }
    bool IsComplete() const { return m_complete != 0; }

    // Complete mode, writing: the root 0, every link below the next number in pre-order. Below
    // stream version 37 siblings are numbered last first, as those readers collect them.
    void NumberAll(const KxUWriteStream* stream);
    // Complete mode, reading: the root and every link below by number, siblings in sibling order
    // from stream version 37, last first below.
    void CollectAll(const KxUReadStream* stream);

    // Path-map mode, before writing: each adds the link and its parents up to the first already
    // there (or the root). A table without a root takes the top of the first link's tree.
    void RegisterLink(KxOaInstanceLink* link);
    void RegisterLinks(const KxUPtrVector<KxOaInstanceLink>& links);
    void RegisterPath(const KxOaPath& path);     // nothing for a path that names no link
    void RegisterNode(KxOaNode* node);           // every occurrence
    void RegisterLinkKeys(const KxUDict& dict);  // keys are instance links
    void RegisterNodeKeys(const KxUDict& dict);  // keys are nodes

    // The registered links as a path map (flags limited to what the stream's version may carry),
    // numbered in the order written. A root without a registered child is error 16.
    void Write(KxUWriteStream* stream, uint32_t flags);
    // A path map fitted into the tree below the root; unmatched numbers read back null with
    // state 6. A bad mode or a record deeper than the levels read is error 16 and ends the read.
    void Read(KxUReadStream* stream);

    // References after Write or NumberAll: uint32 numbers, kNone for null. An unregistered link,
    // a path naming no link and a node without links are error 16.
    void WriteNodeRef(KxUWriteStream* stream, KxOaInstanceLink* link) const;
    void WritePathRef(KxUWriteStream* stream, const KxOaPath& path) const;
    void WriteNodeRefs(KxUWriteStream* stream, const KxUPtrVector<KxOaInstanceLink>& links) const;
    // Complete mode: the first occurrence only; else every occurrence, then kNone.
    void WriteNodeByLinks(KxUWriteStream* stream, KxOaNode* node) const;

    // References after Read or CollectAll. Flags bit 0 refuses state 5. In complete mode a number
    // past the links is error 16 (the stream carries every link it names).
    KxOaInstanceLink* ReadNodeRef(KxUReadStream* stream, uint32_t flags) const;
    KxOaInstanceLink* ReadLinkRefState(KxUReadStream* stream, uint32_t flags, int32_t* state) const;
    // The highest state appended (at least 1) when every number was; 6 when none was; else 5.
    int32_t ReadNodeRefs(KxUReadStream* stream, KxUPtrVector<KxOaInstanceLink>* out, uint32_t flags) const;
    // The node most of the numbers name (the first seen of a tie); null when none does.
    KxOaNode* ReadNodeByLinks(KxUReadStream* stream) const;

    // -1: null with state 0; past the entries: null with state 6.
    KxOaInstanceLink* GetEntry(int32_t number, int32_t* state) const;
    int32_t GetEntryCount() const { return m_entries.GetLength(); }
    int32_t FindNumber(const KxOaInstanceLink* link) const;  // -1 for null or unregistered
    int32_t GetRegisteredCount() const { return int32_t(m_numbers.Count()); }

private:
    void Empty();
    // The entry a number read names, with its state; error 16 in complete mode past the links.
    KxOaInstanceLink* Resolve(KxUReadStream* stream, uint32_t number, int32_t* state) const;
    KxOaInstanceLink* FirstRegisteredFrom(KxOaInstanceLink* link) const;  // link or a later sibling
    // The fitted link under its number and those of the levels above it.
    void RecordResult(KxOaPathFitRecorder* recorder, const KxOaPathFit& fit, KxOaInstanceLink* link,
                      int32_t state, int32_t levels);
    // The entries of a path map's records until its end, an error or a bad depth (false).
    bool ReadRecords(KxUReadStream* stream, KxOaPathFit* fit, KxOaPathFitRecorder* recorder);
    void FitPath(KxOaPathFit* fit, KxOaPathFitRecorder* recorder);
    int32_t StateOf(int32_t number) const;

    KxOaInstanceLink* m_root = nullptr;
    int32_t m_complete = 0;
    KxUDict m_numbers;                         // link -> number (writing)
    KxUPtrVector<KxOaInstanceLink> m_entries;  // by number (reading)
    KxUIntVector m_states;                     // by number; empty in complete mode
};

// Pre-order numbering and collection of the links at and below root (the root first); reversed
// takes every link's children last first.
KX_API void KxOaLinkNumberPreOrder(KxOaInstanceLink* root, KxUDict* numbers, bool reversed);
KX_API void KxOaLinkCollectPreOrder(KxOaInstanceLink* root, KxUPtrVector<KxOaInstanceLink>* out);
KX_API void KxOaLinkCollectPreOrderReversed(KxOaInstanceLink* root, KxUPtrVector<KxOaInstanceLink>* out);
