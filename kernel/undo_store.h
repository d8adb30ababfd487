#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "storage/stream_sink.h"

// A stack of records in 64 KiB blocks: the undo and redo stacks of a document (one compressed
// step per record, coded by the index of the step's name) and the scratch store of the step being
// recorded (element records, then the object table). Each record is its bytes, zero-padded to a
// multiple of 4, and an 8-byte trailer: uint16 code, uint16 the trailer's size plus the padding,
// uint32 the record's total size. The first 8 bytes of a block point to the older block; records
// run on from block to block, but a trailer never straddles two: the padding grows instead, so
// that a trailer either ends its block or leaves at least 8 bytes behind it. Nothing but the
// blocks is allocated per record.
class KX_API KxOpUndoStore {
public:
    static constexpr int32_t kBlockSize = 65536;
    static constexpr int32_t kBlockHeader = 8;
    static constexpr int32_t kTrailerSize = 8;
    static constexpr int32_t kMaxCode = 0xffff;

    KxOpUndoStore() = default;
    ~KxOpUndoStore();
    KxOpUndoStore(const KxOpUndoStore&) = delete;
    KxOpUndoStore& operator=(const KxOpUndoStore&) = delete;

    // Frees every block and forgets the step names.
    void Clear();
    bool HasRecords() const { return write != start; }
    uint64_t GetSize() const { return m_size; }  // the records' bytes, trailers included
    // Keeps the newest records whose sizes add up to at most max and frees the older ones; the
    // bytes kept (0, the store emptied, when even the newest is larger).
    uint64_t Trim(uint64_t max);
    // Drops the newest record; every block it leaves empty is freed.
    void Pop();
    int32_t GetTopCode() const;  // -1 when empty
    // The name of the newest step; false, out emptied, when there is none.
    bool GetTopName(KxUString* out) const;
    // The index of a step name (null counts as ""), appended when new; -1 once 0xffff names are
    // taken, as a trailer's code holds no more.
    int32_t NameIndex(const char* name);
    int32_t GetNameCount() const { return m_names.GetLength(); }
    int32_t GetBlockCount() const;

    // Compresses the scratch's bytes into one record of the stack, coded by the name's index:
    // uint32 N, then the N bytes as words in chunks of 1024 bytes, through a zlib filter. False,
    // the stack as it was, when a stream fails.
    static bool PushStep(KxOpUndoStore* stack, KxOpUndoStore* scratch, const char16_t* name);
    // Decompresses the stack's newest record into the emptied scratch, which then holds the
    // step's records as they were recorded; the stack keeps the record. False when it cannot be
    // decompressed (the scratch is left empty).
    static bool ExtractStep(KxOpUndoStore* stack, KxOpUndoStore* scratch);

    uint8_t* top = nullptr;    // the newest block
    uint8_t* write = nullptr;  // in top; null while the store has no block
    uint8_t* start = nullptr;  // where the first record begins

private:
    friend class KxOpUndoBlockSink;

    static uint8_t* Older(const uint8_t* block);
    bool NewBlock();
    void FreeTop();
    // The start of the length bytes that end at write; with blocks, the blocks holding them,
    // oldest first. Null when the store holds fewer bytes.
    uint8_t* Locate(uint64_t length, KxUVoidPtrVector* blocks) const;
    // The trailer ending at end: false for one that cannot be this store's.
    bool ReadTrailer(const uint8_t* end, uint16_t* code, uint16_t* tail, uint32_t* total) const;
    // Pads the record of length data bytes and appends its trailer; false without memory.
    bool AppendTrailer(uint16_t code, uint64_t length);
    // Frees what was written after position, a position in one of the blocks or null.
    void TruncateTo(uint8_t* position);
    void EmptyIfBare();

    uint64_t m_size = 0;
    KxUDict m_nameIndex;               // 8-bit name -> index + 1; keys are the names' own text
    KxUPtrVector<KxUString8> m_names;  // owned, in first-use order
};

// A stream sink over one undo store. Writing appends a record: its bytes go into the rest of the
// current block and on into new ones, and FinishRecord closes it with its trailer (DropRecord
// gives its blocks back instead). Reading yields the newest record's bytes, or with SetWholeStore
// every byte of every record from the oldest on, trailers included.
class KX_API KxOpUndoBlockSink : public KxUStreamSink {
public:
    explicit KxOpUndoBlockSink(KxOpUndoStore* store) : m_store(store) {}
    ~KxOpUndoBlockSink() override;

    bool BeginWrite(KxUWriteStream* stream) override;
    bool GetWriteBuffer(uint8_t** buffer, int32_t* length) override;  // false without memory
    bool Commit(int32_t count) override;
    bool Flush() override;
    bool EndWrite() override;
    // False when the store has nothing to read or its newest trailer is damaged.
    bool BeginRead(KxUReadStream* stream) override;
    int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) override;  // 2 when no read is open
    bool Consume(int32_t count) override;
    bool EndRead() override;

    // Without a stream: begins a record, or a read, on the store.
    bool BeginRecord() { return BeginWrite(nullptr); }
    bool FinishRecord(uint16_t code);
    void DropRecord();
    void SetWholeStore(bool whole) { m_whole = whole; }
    uint64_t GetRecordBytes() const { return m_written; }
    uint64_t GetReadLeft() const { return m_readLeft; }

private:
    KxOpUndoStore* m_store;
    uint8_t* m_recordStart = nullptr;  // where the record being written begins; null with no block
    bool m_writing = false;
    uint64_t m_written = 0;     // the record's bytes so far
    KxUVoidPtrVector m_blocks;  // the blocks the read spans, oldest first
    int32_t m_readBlock = 0;
    uint8_t* m_read = nullptr;  // null while no read is open
    uint64_t m_readLeft = 0;
    bool m_whole = false;
};
