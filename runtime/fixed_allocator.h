#pragma once
#include "runtime/api.h"

// A pool of equal-size elements carved from blocks of the memory manager, for objects made and
// dropped in large numbers. Freed elements go on a free list; Reset makes every element free
// at once and keeps the blocks for reuse; Destroy gives the memory back. With the memory
// manager's scrub switch on, elements carry its debug fills (0xCD in use, 0xDD free, 0xFD
// padding), checked when its check switch is on. Takes no lock: its owner serialises the calls.
class KX_API KxUFixedAllocator {
public:
    // Blocks of KxUMemory::GetRoundedSize(stride * 256) bytes.
    KxUFixedAllocator(uint64_t elementSize, uint32_t alignment);
    ~KxUFixedAllocator();  // Destroy
    KxUFixedAllocator(const KxUFixedAllocator&) = delete;
    KxUFixedAllocator& operator=(const KxUFixedAllocator&) = delete;

    // Sets the allocator up afresh with blocks of KxUMemory::GetRoundedSize(blockSize) bytes.
    void ConstructWithBlockSize(uint64_t elementSize, uint64_t blockSize, uint32_t alignment);

    void* Alloc();  // none when memory runs out; the allocator stays usable
    void Free(void* element);
    void Reset();
    void Destroy();
    // Takes over every element and block of other (of the same element size); other is left empty.
    void MergeFrom(KxUFixedAllocator* other);
    uint64_t CountBlocks() const;

    uint64_t GetElementSize() const { return m_elementSize; }
    uint64_t GetStride() const { return m_stride; }
    uint64_t GetBlockBytes() const { return m_blockBytes; }
    uint64_t GetAllocatedCount() const { return m_allocatedCount; }

private:
    struct BlockHeader {
        BlockHeader* next;
        unsigned char* data;
    };
    struct FreeElement {
        FreeElement* next;
    };

    uint64_t ElementsPerBlock() const { return m_blockBytes / m_stride; }
    uint64_t ElementArea() const { return ElementsPerBlock() * m_stride; }
    BlockHeader* NewHeader();
    void FreeHeader(BlockHeader* header);
    void Prepare(unsigned char* element);

    uint64_t m_elementSize = 0;
    uint32_t m_alignment = 0;
    uint64_t m_stride = 0;
    uint64_t m_blockBytes = 0;
    uint64_t m_allocatedCount = 0;
    FreeElement* m_freeList = nullptr;
    unsigned char* m_nextUnused = nullptr;
    uint64_t m_unusedLeft = 0;
    BlockHeader* m_blocks = nullptr;
    BlockHeader* m_blocksTail = nullptr;
    BlockHeader* m_recycled = nullptr;
};

// ConstructWithBlockSize in plain-function form, for storage set up without a constructor; 0.
KX_API int32_t KxUFixedAllocatorConstruct(KxUFixedAllocator* allocator, uint64_t elementSize,
                                          uint64_t blockSize, uint32_t alignment);
