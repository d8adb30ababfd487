#pragma once
#include "runtime/api.h"

// Blocks of one size, carved from regions of address space aligned to the region size, so that a
// block's region and page follow from its address alone. Pages are committed when first needed
// and decommitted when they empty; an empty region goes back to the system. The arena takes no
// lock: its owner serialises every call. With the memory manager's scrub switch on, blocks carry
// fill patterns; with its check switch on, patterns and structure are verified. A problem found
// is kept as the thread's pending report (the first one wins) and raised by RaisePendingReport,
// which the owner calls once its own lock is released.
class KX_API KxUMemoryArena {
public:
    KxUMemoryArena(uint64_t blockSize, uint32_t alignment, uint64_t regionSize);  // region 0: granularity
    KxUMemoryArena(const KxUMemoryArena&) = delete;
    KxUMemoryArena& operator=(const KxUMemoryArena&) = delete;

    void* AllocBlock();       // none when address space or commit runs out
    void* AllocBlockRetry();  // asks the out-of-memory handler with (stride, 0) and retries
    void FreeBlock(void* block);
    void Destroy();  // checks, then releases every region

    // Every region of both lists; each list stops at its first bad region. false when one failed.
    bool CheckAll();
    // Whether the bytes [from, to) of block all hold value; the first mismatch is reported.
    static bool CheckFill(const void* block, uint64_t from, uint64_t to, uint8_t value);
    // Raises the pending report of this thread, if any; true when there was one.
    static bool RaisePendingReport();

    uint64_t GetBlockSize() const { return m_blockSize; }
    uint64_t GetStride() const { return m_stride; }
    uint64_t GetRegionSize() const { return m_regionSize; }
    uint64_t GetPageSize() const { return m_pageSize; }
    uint64_t GetAllocatedBlocks() const { return m_allocatedBlocks; }
    uint64_t GetRegionCount() const;
    uint64_t GetCommittedBytes() const;  // full regions whole, partial ones by committed pages

    // The capacity of page 0 of a multi-page region: what is left after both headers.
    uint64_t GetPage0Capacity() const { return m_pageSize - 48; }

private:
    struct Region;
    struct Page;

    bool IsSinglePage() const { return m_pageBitMask == 0; }
    Region* RegionOf(const void* block) const;
    Page* PageAt(Region* region, uint32_t index) const;
    uint32_t PageIndexOf(const Region* region, const void* address) const;
    uint64_t SpanOf(uint32_t index) const;  // bytes of a page from its header on
    uint64_t CapacityOf(uint32_t index) const;
    static uint64_t ListLength(const Region* head);

    Region* CreateRegion();
    void InitialisePage(Page* page, uint64_t span);
    void PrepareBlock(void* block);
    void PrefaultFresh(Region* region, Page* page, uint64_t span, char* block);
    void Link(Region** head, Region* region);
    void Unlink(Region** head, Region* region);
    bool IsFull(const Region* region) const;
    bool InLists(const Region* region) const;
    void Abandon(Region* region, bool linksValid);
    void ReleaseRegion(Region* region);

    bool CheckRegion(Region* region);
    bool CheckLinks(const Region* region);
    bool CheckPage(Page* page, uint64_t span);
    bool CheckList(Region* head);

    uint64_t m_blockSize;
    uint32_t m_alignment;
    uint64_t m_stride;
    uint64_t m_regionSize;
    uint64_t m_pageSize;
    uint64_t m_regionMask;
    uint64_t m_pageMask;
    uint64_t m_pageBitMask;
    uint64_t m_allocatedBlocks;
    Region* m_partial;
    Region* m_full;
};
