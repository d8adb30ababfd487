#pragma once
#include "storage/stream_sink.h"

// A memory sink over one growing buffer whose data starts at its first 8-aligned address. Written
// data stays after EndWrite and is read back by BeginRead; a new BeginWrite writes over it from
// the start. Growth doubles, or adds 65,536 bytes when doubling is refused; borrowed memory
// (SetBuffer in place) never grows.
class KX_API KxUStreamBuffer : public KxUStreamSink {
public:
    KxUStreamBuffer() = default;
    ~KxUStreamBuffer() override;
    KxUStreamBuffer(const KxUStreamBuffer&) = delete;
    KxUStreamBuffer& operator=(const KxUStreamBuffer&) = delete;

    bool BeginWrite(KxUWriteStream* stream) override;
    bool GetWriteBuffer(uint8_t** buffer, int32_t* length) override;
    bool Commit(int32_t count) override;
    bool EndWrite() override;  // frees memory that nothing was written into
    bool BeginRead(KxUReadStream* stream) override;
    int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) override;
    bool Consume(int32_t count) override;

    // Bytes to read. Mode 0 reads 8-aligned data in place and copies other data, mode 1 always
    // copies, mode 2 reads in place from the first 8-aligned address at or after data.
    void SetBuffer(const void* data, size_t length, int32_t mode);

    // The data: from the first 8-aligned address to the end (after EndWrite, the end of what was
    // written).
    const uint8_t* GetData() const;
    size_t GetLength() const;

private:
    void Release();
    bool Grow();
    bool Advance(int32_t count);  // the cursor, within the data or the room

    uint8_t* m_base = nullptr;
    uint8_t* m_end = nullptr;
    uint8_t* m_cursor = nullptr;
    int32_t m_owned = 0;
};

// One block of a block buffer: 4,064 data bytes at the first 8-aligned address of its area.
struct KxUStreamBlock {
    static constexpr int32_t kDataSize = 4064;

    KxUStreamBlock* next;
    uint8_t* data;
    uint8_t area[4072];
};
static_assert(sizeof(KxUStreamBlock) == 4088, "a block is one 4,088-byte allocation");

// A memory sink over a list of fixed-size blocks, which never moves what it holds. BeginWrite
// throws the old blocks away; a list set with SetBlocks is read or extended without being owned.
class KX_API KxUStreamBlockBuffer : public KxUStreamSink {
public:
    KxUStreamBlockBuffer() = default;
    ~KxUStreamBlockBuffer() override;
    KxUStreamBlockBuffer(const KxUStreamBlockBuffer&) = delete;
    KxUStreamBlockBuffer& operator=(const KxUStreamBlockBuffer&) = delete;

    bool BeginWrite(KxUWriteStream* stream) override;
    bool GetWriteBuffer(uint8_t** buffer, int32_t* length) override;
    bool Commit(int32_t count) override;
    bool BeginRead(KxUReadStream* stream) override;
    int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) override;
    bool Consume(int32_t count) override;

    void SetBlocks(KxUStreamBlock* first, KxUStreamBlock* last, int32_t fill);
    bool Equals(const KxUStreamBlockBuffer& other) const;  // the same bytes, however they were written
    uint64_t GetLength() const;

    KxUStreamBlock* GetFirst() const { return m_first; }
    KxUStreamBlock* GetLast() const { return m_last; }
    int32_t GetFill() const { return m_fill; }
    int32_t IsOwner() const { return m_owned; }

    static KxUStreamBlock* AllocBlock();  // null when memory is short
    static void FreeBlocks(KxUStreamBlock* first);

private:
    friend class KxUStreamBlockList;
    void Release();

    KxUStreamBlock* m_first = nullptr;
    KxUStreamBlock* m_last = nullptr;
    int32_t m_fill = KxUStreamBlock::kDataSize;
    KxUStreamBlock* m_readBlock = nullptr;
    int32_t m_readOffset = 0;
    int32_t m_owned = 0;
};

// Blocks kept outside a block buffer: the full blocks, and the bytes of a partial last block in
// an allocation of their own, so that a kept stream costs no more than its bytes.
class KX_API KxUStreamBlockList {
public:
    KxUStreamBlockList() = default;
    ~KxUStreamBlockList();
    KxUStreamBlockList(const KxUStreamBlockList&) = delete;
    KxUStreamBlockList& operator=(const KxUStreamBlockList&) = delete;

    // Takes the blocks of a buffer that owns them; a buffer that does not leaves the list empty.
    void TakeFrom(KxUStreamBlockBuffer* buffer);
    // Lets the buffer read the list, the tail bytes in a block appended for the purpose; false
    // when that block cannot be allocated.
    bool AttachForRead(KxUStreamBlockBuffer* buffer);
    void DetachFromRead(KxUStreamBlockBuffer* buffer);
    void Clear();

    int32_t GetTailLength() const { return m_tailLength; }

private:
    KxUStreamBlock* m_first = nullptr;
    KxUStreamBlock* m_last = nullptr;  // of the full blocks
    uint8_t* m_tail = nullptr;
    int32_t m_tailLength = 0;
    KxUStreamBlock* m_attached = nullptr;  // the block AttachForRead appended
};
