// The fixed-size pool. A block is a 16-byte header (next, data) and a data block of block bytes
// holding block bytes / stride elements; the tail behind the last whole element is padding. New
// blocks are filled whatever the scrub switch says, so a later switch-on finds known patterns.
#include "runtime/fixed_allocator.h"

#include <cstdlib>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/memory_arena.h"

namespace {

constexpr uint8_t kInUse = 0xCD;
constexpr uint8_t kFree = 0xDD;
// Fills both gaps: the bytes between an element's size and its stride, and the tail of a block.
constexpr uint8_t kPadding = 0xFD;
// The request is rounded up to a size the memory manager uses, so a block can hold more than 256:
// a stride of 16 asks for 4096 bytes, gets 8128 and holds 508 elements.
constexpr uint64_t kElementsPerDefaultBlock = 256;

uint64_t StrideOf(uint64_t elementSize, uint32_t alignment) {
    // At least 8 bytes for both unit and size, so a free element has room for its aligned link.
    // Size 20 with alignment 16 gives (20 + 15) / 16 * 16 = 32; size 1 gives 8.
    const uint64_t unit = alignment > 8 ? alignment : 8;
    const uint64_t size = elementSize > 8 ? elementSize : 8;
    return (size + unit - 1) / unit * unit;
}

// Checks a filled range and raises at once what it found: this allocator holds no lock.
void Check(const void* block, uint64_t from, uint64_t to, uint8_t value) {
    if (from < to && !KxUMemoryArena::CheckFill(block, from, to, value)) KxUMemoryArena::RaisePendingReport();
}

}  // namespace

KxUFixedAllocator::KxUFixedAllocator(uint64_t elementSize, uint32_t alignment) {
    ConstructWithBlockSize(elementSize, StrideOf(elementSize, alignment) * kElementsPerDefaultBlock,
                           alignment);
}

KxUFixedAllocator::~KxUFixedAllocator() {
    Destroy();
}

// Overwrites every pointer without releasing anything, which lets it run on raw storage. A pool
// that already owns blocks must be destroyed first, or they are lost.
void KxUFixedAllocator::ConstructWithBlockSize(uint64_t elementSize, uint64_t blockSize, uint32_t alignment) {
    m_elementSize = elementSize;
    m_alignment = alignment;
    m_stride = StrideOf(elementSize, alignment);
    m_blockBytes = KxUMemory::GetRoundedSize(blockSize);
    m_allocatedCount = 0;
    m_freeList = nullptr;
    m_nextUnused = nullptr;
    m_unusedLeft = 0;
    m_blocks = nullptr;
    m_blocksTail = nullptr;
    m_recycled = nullptr;
}

int32_t KxUFixedAllocatorConstruct(KxUFixedAllocator* allocator, uint64_t elementSize, uint64_t blockSize,
                                   uint32_t alignment) {
    allocator->ConstructWithBlockSize(elementSize, blockSize, alignment);
    return 0;
}

KxUFixedAllocator::BlockHeader* KxUFixedAllocator::NewHeader() {
    if (KxUMemory::GetForceMalloc()) return static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader)));
    // The manager's 16-byte arena, under its lock, asking the out-of-memory handler for (16, 0).
    return static_cast<BlockHeader*>(KxUMemory::Alloc(sizeof(BlockHeader), 8, 0));
}

// Picks the heap by the switch as it stands now, so force-malloc must not change between NewHeader
// and this call.
void KxUFixedAllocator::FreeHeader(BlockHeader* header) {
    if (KxUMemory::GetForceMalloc())
        std::free(header);
    else
        KxUMemory::Free16(header);
}

void KxUFixedAllocator::Prepare(unsigned char* element) {
    if (KxUMemory::GetScrubMemory()) {
        // Starts behind the first 8 bytes, which hold the link while the element is on the free
        // list. With size 12 and stride 16 it checks bytes 8 to 15, then fills 0 to 11 as in use
        // and 12 to 15 as padding.
        if (KxUMemory::GetCheckMemory()) Check(element, sizeof(FreeElement), m_stride, kFree);
        std::memset(element, kInUse, m_elementSize);
        std::memset(element + m_elementSize, kPadding, m_stride - m_elementSize);
    }
    ++m_allocatedCount;
}

// Tries the cheapest source first: the free list, the uncarved rest of the newest block, a
// recycled block, then new memory.
void* KxUFixedAllocator::Alloc() {
    unsigned char* element;
    if (m_freeList) {
        element = reinterpret_cast<unsigned char*>(m_freeList);
        m_freeList = m_freeList->next;
    } else if (m_unusedLeft > 0) {
        element = m_nextUnused;
        m_nextUnused += m_stride;
        --m_unusedLeft;
    } else {
        const uint64_t count = ElementsPerBlock();
        // The block is smaller than one stride.
        if (count == 0) return nullptr;
        BlockHeader* header = m_recycled;
        if (header) {
            m_recycled = header->next;
        } else {
            header = NewHeader();
            if (!header) return nullptr;
            header->data = static_cast<unsigned char*>(KxUMemory::Alloc(m_blockBytes, 8, 0));
            if (!header->data) {
                // Nothing is linked in yet, so giving the header back leaves the pool as it was.
                FreeHeader(header);
                return nullptr;
            }
            std::memset(header->data, kFree, ElementArea());
            std::memset(header->data + ElementArea(), kPadding, m_blockBytes - ElementArea());
        }
        header->next = m_blocks;
        m_blocks = header;
        // Blocks are pushed at the front, so the first one stays the tail until a merge appends
        // more.
        if (!m_blocksTail) m_blocksTail = header;
        element = header->data;
        m_nextUnused = header->data + m_stride;
        // One less, as the block's first element is handed out by this call.
        m_unusedLeft = count - 1;
    }
    Prepare(element);
    return element;
}

// The element must come from this pool and be in use; neither is verified.
void KxUFixedAllocator::Free(void* element) {
    if (!element) return;
    unsigned char* bytes = static_cast<unsigned char*>(element);
    if (KxUMemory::GetScrubMemory()) {
        // Must come before the fill, which would wipe out the traces of an overrun. The link is
        // written after the fill for the same reason.
        if (KxUMemory::GetCheckMemory()) Check(bytes, m_elementSize, m_stride, kPadding);
        std::memset(bytes, kFree, m_stride);
    }
    FreeElement* freed = static_cast<FreeElement*>(element);
    freed->next = m_freeList;
    m_freeList = freed;
    --m_allocatedCount;
}

void KxUFixedAllocator::Reset() {
    if (KxUMemory::GetScrubMemory()) {
        const bool check = KxUMemory::GetCheckMemory();
        for (BlockHeader* b = m_blocks; b; b = b->next) {
            if (check) Check(b->data, ElementArea(), m_blockBytes, kPadding);
            // Also covers elements still in use and the links of free ones, so pointers into the
            // pool are dead after this.
            std::memset(b->data, kFree, ElementArea());
        }
    }
    // Puts the whole chain in front of the older recycled blocks in one step through the tail, so
    // the next Alloc reuses the newest block first.
    if (m_blocks) {
        m_blocksTail->next = m_recycled;
        m_recycled = m_blocks;
    }
    m_blocks = nullptr;
    m_blocksTail = nullptr;
    m_freeList = nullptr;
    m_nextUnused = nullptr;
    m_unusedLeft = 0;
    m_allocatedCount = 0;
}

void KxUFixedAllocator::Destroy() {
    // Moves all blocks to the recycled list, so one loop releases them. The sizes stay set, and a
    // later Alloc can start over.
    Reset();
    const bool check = KxUMemory::GetScrubMemory() && KxUMemory::GetCheckMemory();
    while (BlockHeader* header = m_recycled) {
        m_recycled = header->next;
        if (check) {
            // From offset 0, unlike Prepare: after the reset no element holds a link.
            Check(header->data, 0, ElementArea(), kFree);
            Check(header->data, ElementArea(), m_blockBytes, kPadding);
        }
        KxUMemory::Free(header->data, m_blockBytes, 8);
        FreeHeader(header);
    }
}

void KxUFixedAllocator::MergeFrom(KxUFixedAllocator* other) {
    if (!other || other == this) return;
    m_allocatedCount += other->m_allocatedCount;
    other->m_allocatedCount = 0;
    // Walks this pool's own free list to its end, so the cost grows with its length.
    FreeElement** tail = &m_freeList;
    while (*tail) tail = &(*tail)->next;
    *tail = other->m_freeList;
    // A pool tracks one partly carved block only, so the uncarved elements of other become free
    // elements here.
    for (; other->m_unusedLeft > 0; --other->m_unusedLeft, other->m_nextUnused += other->m_stride) {
        FreeElement* element = reinterpret_cast<FreeElement*>(other->m_nextUnused);
        element->next = m_freeList;
        m_freeList = element;
    }
    if (other->m_blocks) {
        if (m_blocksTail)
            m_blocksTail->next = other->m_blocks;
        else
            m_blocks = other->m_blocks;
        // Appending behind the tail keeps this pool's newest block at the head.
        m_blocksTail = other->m_blocksTail;
    }
    BlockHeader** recycledTail = &m_recycled;
    while (*recycledTail) recycledTail = &(*recycledTail)->next;
    *recycledTail = other->m_recycled;
    other->m_freeList = nullptr;
    other->m_nextUnused = nullptr;
    other->m_blocks = nullptr;
    other->m_blocksTail = nullptr;
    other->m_recycled = nullptr;
}

uint64_t KxUFixedAllocator::CountBlocks() const {
    uint64_t count = 0;
    for (const BlockHeader* b = m_blocks; b; b = b->next) ++count;
    // Recycled blocks still belong to the pool, so Reset leaves the count unchanged.
    for (const BlockHeader* b = m_recycled; b; b = b->next) ++count;
    return count;
}
