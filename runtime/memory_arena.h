#pragma once
#include <sanitizer/asan_interface.h>

#include <bit>
#include <cstring>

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
    // The same as AllocBlock and FreeBlock for owners with fills and checks off, inline, for the
    // calls that change no page or region state beyond one page's list and counts. They return
    // none (false) without changing anything when AllocBlock (FreeBlock) has to do the call.
    void* AllocPlainBlock();
    bool FreePlainBlock(void* block);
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
    struct Region {
        Region* next;
        Region* previous;
        uint64_t freePages;         // multi-page regions only: bit k, page k has a free block
        uint64_t uncommittedPages;  // multi-page regions only: bit k, page k is not committed
    };
    // The blocks below index fresh have never been handed out since the page was initialised: they
    // count as free without being on the list, so initialising a page costs nothing per block.
    // Handing them out from the top down gives the order that pushing them all would give.
    struct Page {
        void* freeList;
        uint32_t used;
        uint32_t fresh;

        bool HasFree() const { return freeList || fresh; }
    };
    static constexpr uint64_t kSinglePageHeader = 16;
    static constexpr uint64_t kMultiPageHeader = 32;
    static constexpr uint64_t kPageHeader = 16;
    // Fresh blocks are made resident this many bytes at a time (see PrefaultFresh).
    static constexpr uintptr_t kPrefaultWindow = 32768;

    static void* LoadLink(void* block) {
        ASAN_UNPOISON_MEMORY_REGION(block, 8);
        void* next;
        std::memcpy(&next, block, 8);
        ASAN_POISON_MEMORY_REGION(block, 8);
        return next;
    }

    bool IsSinglePage() const { return m_pageBitMask == 0; }
    Region* RegionOf(const void* block) const {
        return reinterpret_cast<Region*>(uintptr_t(block) & m_regionMask);
    }
    Page* PageAt(Region* region, uint32_t index) const {
        char* base = reinterpret_cast<char*>(region);
        if (IsSinglePage()) return reinterpret_cast<Page*>(base + kSinglePageHeader);
        if (index == 0) return reinterpret_cast<Page*>(base + kMultiPageHeader);
        return reinterpret_cast<Page*>(base + index * m_pageSize);
    }
    uint32_t PageIndexOf(const Region* region, const void* address) const {
        return uint32_t((uintptr_t(address) - uintptr_t(region)) >> m_pageShift);
    }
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
    uint64_t Tag() const;
    bool InLists(const Region* region) const;
    void Abandon(Region* region, bool linksValid);
    void ReleaseRegion(Region* region);

    bool CheckRegion(Region* region);
    bool CheckLinks(const Region* region);
    bool CheckPage(Page* page, uint64_t span);
    bool CheckList(Region* head);

    uint64_t m_blockSize;
    uint64_t m_stride;
    uint64_t m_regionSize;
    uint64_t m_pageSize;
    uint64_t m_regionMask;
    uint64_t m_pageMask;
    uint64_t m_pageBitMask;
    uint64_t m_allocatedBlocks;
    Region* m_partial;
    Region* m_full;
    uint64_t m_epoch;  // of the tag: changes when damage cuts regions off the lists
    uint32_t m_pageShift;
};

inline void* KxUMemoryArena::AllocPlainBlock() {
    Region* region = m_partial;
    if (!region) return nullptr;
    uint32_t index = 0;
    if (!IsSinglePage()) {
        if (region->freePages == 0) return nullptr;
        index = uint32_t(std::countr_zero(region->freePages));
    }
    Page* page = PageAt(region, index);
    char* block = static_cast<char*>(page->freeList);
    if (block) {
        void* next = LoadLink(block);
        if (!next && page->fresh == 0) return nullptr;
        page->freeList = next;
    } else {
        // The top fresh block always goes out through AllocBlock, so one that starts the page's
        // next window down is the only one that needs making resident.
        if (page->fresh < 2) return nullptr;
        block = reinterpret_cast<char*>(page) + kPageHeader + uint64_t(page->fresh - 1) * m_stride;
        if (((uintptr_t(block) ^ (uintptr_t(block) + m_stride)) & ~(kPrefaultWindow - 1)) != 0)
            return nullptr;
        --page->fresh;
    }
    ++page->used;
    ++m_allocatedBlocks;
    ASAN_UNPOISON_MEMORY_REGION(block, m_blockSize);
    return block;
}

inline bool KxUMemoryArena::FreePlainBlock(void* block) {
    Region* region = RegionOf(block);
    Page* page = PageAt(region, IsSinglePage() ? 0 : PageIndexOf(region, block));
    if (!page->HasFree() || page->used < 2) return false;
    ASAN_UNPOISON_MEMORY_REGION(block, m_stride);
    std::memcpy(block, &page->freeList, 8);
    ASAN_POISON_MEMORY_REGION(block, m_stride);
    page->freeList = block;
    --page->used;
    --m_allocatedBlocks;
    return true;
}
