// Size-class arenas. A region starts with its list links; a multi-page region adds two page masks
// (pages with a free block, pages not committed) and then page 0, so page 0 holds fewer blocks
// than the others. Each page header keeps a free list threaded through the free blocks' first
// 8 bytes and a used count. In sanitizer builds free blocks and padding are poisoned, and only
// the arena's own fills and checks look at them. The small helpers of the hot paths are inline:
// the class is exported, and an exported function of position-independent code is never inlined.
#include "runtime/memory_arena.h"

#include <sanitizer/asan_interface.h>

#include <bit>
#include <cstring>
#include <initializer_list>

#include "runtime/memory_internal.h"
#include "runtime/sys_memory.h"

namespace {

// Free blocks hold this from byte 8 on, since the first 8 bytes are the list link. Another byte
// found there at the next hand-out means the block was written to while free.
constexpr uint8_t kFreeFill = 0xDD;
constexpr uint8_t kNewFill = 0xCD;
constexpr uint8_t kPadFill = 0xFD;

uint64_t Granularity() {
    return KxUSysMemory::GetAllocationGranularity();
}

}  // namespace

KxUMemoryArena::KxUMemoryArena(uint64_t blockSize, uint32_t alignment, uint64_t regionSize)
    : m_blockSize(blockSize), m_allocatedBlocks(0), m_partial(nullptr), m_full(nullptr), m_epoch(0) {
    const uint64_t unit = alignment > 8 ? alignment : 8;
    const uint64_t atLeast = blockSize > 8 ? blockSize : 8;
    // The unit is at least 8 because a free block must hold its 8-byte link. Size 12 with
    // alignment 4 gives 16, size 24 with alignment 16 gives 32, and size 4 gives 8.
    m_stride = (atLeast + unit - 1) / unit * unit;
    const uint64_t granularity = Granularity();
    m_regionSize = regionSize ? regionSize : granularity;
    m_pageSize = m_regionSize;
    // Only regions of exactly the granularity are split; others are committed whole. For stride
    // 1016 and system pages of 4096 bytes, 4048 leaves a tail of 1000 and 1048 * 128 is over 4096,
    // so p doubles. Then 8144 leaves 16, and 64 * 128 = 8192 is not over 8192, so pages have 8192
    // bytes.
    if (m_regionSize == granularity) {
        // The smallest page that wastes at most 1/128 of itself on the tail and both headers.
        uint64_t p = KxUSysMemory::GetPageSize();
        while (p < m_regionSize && ((p - 48) % m_stride + 48) * 128 > p) p *= 2;
        m_pageSize = p < m_regionSize ? p : m_regionSize;
    }
    // The masks and the shift need sizes that are powers of two, or RegionOf and PageIndexOf would
    // compute wrong addresses.
    m_regionMask = ~(m_regionSize - 1);
    m_pageMask = ~(m_pageSize - 1);
    const uint64_t pages = m_regionSize / m_pageSize;
    m_pageShift = uint32_t(std::countr_zero(m_pageSize));
    // Bit 0 is left out because page 0 holds the region header and stays committed while the
    // region lives. Eight pages give 0xFE; one page gives 0, which is what IsSinglePage tests. 64
    // pages are a case of their own, as shifting a 64-bit value by 64 is undefined.
    m_pageBitMask = pages > 1 ? (pages >= 64 ? ~uint64_t(0) : (uint64_t(1) << pages) - 1) & ~uint64_t(1) : 0;
}

// Both shapes lose 48 bytes in page 0: 65536 - 32 - 16 = 65488 for a single page, 8192 - 32 - 16 =
// 8144 for page 0 of several. The single-page span ends 16 bytes before its region does.
inline uint64_t KxUMemoryArena::SpanOf(uint32_t index) const {
    if (IsSinglePage()) return m_regionSize - 2 * kSinglePageHeader;
    return index == 0 ? m_pageSize - kMultiPageHeader : m_pageSize;
}

uint64_t KxUMemoryArena::CapacityOf(uint32_t index) const {
    return (SpanOf(index) - kPageHeader) / m_stride;
}

uint64_t KxUMemoryArena::ListLength(const Region* head) {
    uint64_t n = 0;
    for (; head; head = head->next) ++n;
    return n;
}

uint64_t KxUMemoryArena::GetRegionCount() const {
    return ListLength(m_partial) + ListLength(m_full);
}

// A region on the full list has no uncommitted page, so it counts whole. A partial one of eight
// 8192-byte pages with mask 0xFC has two committed and counts 16384.
uint64_t KxUMemoryArena::GetCommittedBytes() const {
    const uint64_t pages = m_regionSize / m_pageSize;
    uint64_t committed = ListLength(m_full) * m_regionSize;
    for (const Region* r = m_partial; r; r = r->next) {
        committed += IsSinglePage() ? m_regionSize
                                    : (pages - uint64_t(std::popcount(r->uncommittedPages))) * m_pageSize;
    }
    return committed;
}

// AllocBlock looks only at the head of the partial list, so a region linked there serves the next
// allocation.
inline void KxUMemoryArena::Link(Region** head, Region* region) {
    region->previous = nullptr;
    region->next = *head;
    if (*head) (*head)->previous = region;
    *head = region;
}

// The head must be that of the list the region is on, because a region without a predecessor
// overwrites it.
inline void KxUMemoryArena::Unlink(Region** head, Region* region) {
    if (region->previous) {
        region->previous->next = region->next;
    } else {
        *head = region->next;
    }
    if (region->next) region->next->previous = region->previous;
    region->next = region->previous = nullptr;
}

inline bool KxUMemoryArena::IsFull(const Region* region) const {
    // In a single-page region the page header starts at byte 16, where freePages and
    // uncommittedPages lie, so the masks must not be read and the page is asked instead.
    if (IsSinglePage()) return !PageAt(const_cast<Region*>(region), 0)->HasFree();
    return region->freePages == 0 && region->uncommittedPages == 0;
}

// Each region carries its arena's tag with its reservation, so the test takes no walk of the lists.
// Regions given up with a damaged list lose it by the change of epoch.
uint64_t KxUMemoryArena::Tag() const {
    // This needs the arena's address to fit in 48 bits, which leaves the top 16 for the epoch;
    // Abandon wraps the epoch at 0xFFFF to match.
    return uint64_t(uintptr_t(this)) | m_epoch << 48;
}

bool KxUMemoryArena::InLists(const Region* region) const {
    return KxUSysMemory::GetTag(region) == Tag();
}

void KxUMemoryArena::InitialisePage(Page* page, uint64_t span) {
    char* first = reinterpret_cast<char*>(page) + kPageHeader;
    const uint64_t room = span - kPageHeader;
    const uint64_t count = room / m_stride;
    page->freeList = nullptr;
    page->used = 0;
    page->fresh = uint32_t(count);
    ASAN_UNPOISON_MEMORY_REGION(first, room);
    // Fresh blocks get the free fill too, so PrepareBlock can check them like blocks off the list.
    // With a span of 8160 and a stride of 1016, 8 blocks take 8128 bytes and the remaining 16 get
    // the padding fill.
    if (kx_memory::g_scrub) {
        std::memset(first, kFreeFill, count * m_stride);
        std::memset(first + count * m_stride, kPadFill, room - count * m_stride);
    }
    ASAN_POISON_MEMORY_REGION(first, room);
}

// Each failure gives the reservation back and returns before the region is tagged or linked, so
// the arena stays as it was.
KxUMemoryArena::Region* KxUMemoryArena::CreateRegion() {
    void* memory = KxUSysMemory::ReserveAligned(m_regionSize, 0);
    if (!memory) return nullptr;
    Region* region = static_cast<Region*>(memory);
    if (IsSinglePage()) {
        if (!KxUSysMemory::Commit(memory, m_regionSize)) {
            KxUSysMemory::Release(memory);
            return nullptr;
        }
        // These fields share their bytes with the page header at byte 16, so InitialisePage has to
        // run afterwards and overwrite them.
        region->freePages = region->uncommittedPages = 0;
    } else {
        if (!KxUSysMemory::Commit(memory, m_pageSize)) {
            KxUSysMemory::Release(memory);
            return nullptr;
        }
        region->freePages = 1;
        region->uncommittedPages = m_pageBitMask;
    }
    InitialisePage(PageAt(region, 0), SpanOf(0));
    KxUSysMemory::SetTag(region, Tag());
    Link(&m_partial, region);
    return region;
}

// An empty range passes. A mismatch is deferred rather than raised, as the arena's owner may be
// holding its lock.
bool KxUMemoryArena::CheckFill(const void* block, uint64_t from, uint64_t to, uint8_t value) {
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    for (uint64_t i = from; i < to; ++i) {
        if (bytes[i] != value) {
            kx_memory::Defer(0, u"Memory block at %llx has value %x at offset %lld, expected %x",
                             (unsigned long long)uintptr_t(block), uint32_t(bytes[i]), (long long)from,
                             uint32_t(value));
            return false;
        }
    }
    return true;
}

inline void KxUMemoryArena::PrepareBlock(void* block) {
    char* bytes = static_cast<char*>(block);
    if (kx_memory::g_scrub) {
        ASAN_UNPOISON_MEMORY_REGION(bytes, m_stride);
        // The first 8 bytes are skipped because a block off the list still has its old link there.
        if (kx_memory::g_check) CheckFill(bytes, 8, m_stride, kFreeFill);
        std::memset(bytes, kNewFill, m_blockSize);
        // Size 12 in a stride of 16 gets 12 bytes of new fill and 4 of padding. The padding is
        // poisoned again, and with checks on FreeBlock compares it to find writes past the block's
        // end.
        std::memset(bytes + m_blockSize, kPadFill, m_stride - m_blockSize);
        ASAN_POISON_MEMORY_REGION(bytes + m_blockSize, m_stride - m_blockSize);
    } else {
        // The padding keeps the poison that InitialisePage or FreeBlock put on the whole stride.
        ASAN_UNPOISON_MEMORY_REGION(bytes, m_blockSize);
    }
}

void KxUMemoryArena::Abandon(Region* region, bool linksValid) {
    // A region that failed its check is never touched again. Without trustworthy links of its own
    // the list is cut in front of it, giving up the regions behind it rather than following them.
    for (Region** head : {&m_partial, &m_full}) {
        Region* before = nullptr;
        for (Region* r = *head; r && r != region; r = r->next) before = r;
        if (!before && *head != region) continue;
        if (linksValid) {
            Unlink(head, region);
            // No arena matches tag 0, since a tag contains the arena's address, so with checks on
            // later frees into this region are refused. The region is not released.
            KxUSysMemory::SetTag(region, 0);
            return;
        }
        if (before) {
            before->next = nullptr;
        } else {
            *head = nullptr;
        }
        // Regions still reachable from either list get the new tag; those cut off keep the old one
        // and fail InLists from now on.
        m_epoch = (m_epoch + 1) & 0xFFFF;
        for (Region* list : {m_partial, m_full}) {
            for (Region* r = list; r; r = r->next) KxUSysMemory::SetTag(r, Tag());
        }
        return;
    }
}

void* KxUMemoryArena::AllocBlock() {
    Region* region = m_partial;
    // CheckLinks runs again only to tell Abandon whether the region's own links can be used. Its
    // report does not replace the first one, which stays pending.
    while (region && kx_memory::g_check && !CheckRegion(region)) {
        Abandon(region, CheckLinks(region));
        region = m_partial;
    }
    if (!region) {
        region = CreateRegion();
        if (!region) return nullptr;
    }
    Page* page;
    uint32_t index = 0;
    if (IsSinglePage()) {
        page = PageAt(region, 0);
    } else {
        // A partial region without a free page still has an uncommitted one, or IsFull would have
        // sent it to the other list, so countr_zero finds a set bit.
        if (region->freePages == 0) {
            index = uint32_t(std::countr_zero(region->uncommittedPages));
            page = PageAt(region, index);
            // The masks change only after a successful commit, so a failure leaves the page marked
            // uncommitted and a later call can try it again.
            if (!KxUSysMemory::Commit(page, m_pageSize)) return nullptr;
            InitialisePage(page, SpanOf(index));
            region->uncommittedPages &= ~(uint64_t(1) << index);
            region->freePages |= uint64_t(1) << index;
        } else {
            index = uint32_t(std::countr_zero(region->freePages));
            page = PageAt(region, index);
        }
    }
    // Freed blocks are reused before fresh ones, which keeps untouched memory untouched for
    // longer.
    void* block = page->freeList;
    if (block) {
        page->freeList = LoadLink(block);
    } else {
        // With fresh at 8 and a stride of 1016 this hands out block 7, at 16 + 7 * 1016 = 7128
        // bytes from the page header, and leaves fresh at 7.
        block = reinterpret_cast<char*>(page) + kPageHeader + uint64_t(--page->fresh) * m_stride;
        PrefaultFresh(region, page, SpanOf(index), static_cast<char*>(block));
    }
    ++page->used;
    if (!page->HasFree()) {
        // The page's bit has to go first, because IsFull reads the mask in a multi-page region.
        if (!IsSinglePage()) region->freePages &= ~(uint64_t(1) << index);
        if (IsFull(region)) {
            Unlink(&m_partial, region);
            Link(&m_full, region);
        }
    }
    PrepareBlock(block);
    ++m_allocatedBlocks;
    return block;
}

// Fresh blocks go out downwards. When one is the page's first or the first below a window
// boundary, the untouched rest of its window is made resident in one call rather than a page fault
// per page, so an arena keeps at most one window resident ahead of its use.
void KxUMemoryArena::PrefaultFresh(Region* region, Page* page, uint64_t span, char* block) {
    const uintptr_t start = uintptr_t(block), end = start + m_stride;
    const uintptr_t roomEnd = uintptr_t(page) + span;
    const uintptr_t window = start & ~(kPrefaultWindow - 1);
    // With a stride of 4224 in a region of 262144 bytes, the top block starts at byte 257696 and
    // makes 229376 to 261920 resident. The blocks below it return here until the one at 228128:
    // its end, 232352, lies in the window above, so 196608 to 232352 follow.
    if (end + m_stride <= roomEnd && (end & ~(kPrefaultWindow - 1)) == window) return;
    // A window can begin in an earlier page of the region, which may be uncommitted, so the range
    // starts no lower than the system page holding this page's header.
    const uintptr_t pageStart = uintptr_t(page) & ~(KxUSysMemory::GetPageSize() - 1);
    const uintptr_t from = window > pageStart ? window : pageStart;
    KxUSysMemory::Prefault(region, reinterpret_cast<void*>(from), end - from);
}

// Gives null only once the handler declines. It may raise a report, so the owner must not hold its
// lock here.
void* KxUMemoryArena::AllocBlockRetry() {
    for (;;) {
        void* block = AllocBlock();
        RaisePendingReport();
        if (block || !kx_memory::AskOutOfMemory(m_stride, 0)) return block;
    }
}

// The region must be on the partial list; FreeBlock moves a full one there first. The poison is
// lifted because the addresses may later be reserved for something else.
void KxUMemoryArena::ReleaseRegion(Region* region) {
    Unlink(&m_partial, region);
    ASAN_UNPOISON_MEMORY_REGION(region, m_regionSize);
    KxUSysMemory::Release(region);
}

void KxUMemoryArena::FreeBlock(void* block) {
    Region* region = RegionOf(block);
    if (kx_memory::g_check) {
        // The region address comes from masking the pointer alone and may lead nowhere, so the tag
        // is tested before CheckRegion reads the region.
        if (!InLists(region)) {
            kx_memory::Defer(0, u"Dealloc: Block %llx lies in region %llx which is not in arena %llx",
                             (unsigned long long)uintptr_t(block), (unsigned long long)uintptr_t(region),
                             (unsigned long long)uintptr_t(this));
            return;
        }
        if (!CheckRegion(region)) {
            Abandon(region, CheckLinks(region));
            return;
        }
    }
    uint32_t index = 0;
    Page* page;
    if (IsSinglePage()) {
        page = PageAt(region, 0);
    } else {
        index = PageIndexOf(region, block);
        page = PageAt(region, index);
    }
    if (!page->HasFree()) {
        // Asked before the page's bit is set: a set bit makes IsFull false, and the region would
        // stay on the full list, where AllocBlock does not look.
        const bool wasFull = IsFull(region);
        if (!IsSinglePage()) region->freePages |= uint64_t(1) << index;
        if (wasFull) {
            Unlink(&m_full, region);
            Link(&m_partial, region);
        }
    }
    char* bytes = static_cast<char*>(block);
    ASAN_UNPOISON_MEMORY_REGION(bytes, m_stride);
    if (kx_memory::g_scrub) {
        if (kx_memory::g_check && m_stride > m_blockSize) CheckFill(bytes, m_blockSize, m_stride, kPadFill);
        std::memset(bytes, kFreeFill, m_stride);
    }
    // The link is stored after the padding check and the fill, as either would otherwise meet or
    // destroy it when the block is smaller than 8 bytes or scrubbed.
    std::memcpy(bytes, &page->freeList, 8);
    ASAN_POISON_MEMORY_REGION(bytes, m_stride);
    page->freeList = block;
    --page->used;
    --m_allocatedBlocks;
    if (page->used != 0) return;
    if (IsSinglePage()) {
        ReleaseRegion(region);
        return;
    }
    // Page 0 is kept for the region header. Decommitting another page discards its header and free
    // list, so it changes masks and InitialisePage starts it anew at its next use.
    if (index != 0) {
        ASAN_UNPOISON_MEMORY_REGION(page, m_pageSize);
        KxUSysMemory::Decommit(page, m_pageSize);
        region->freePages &= ~(uint64_t(1) << index);
        region->uncommittedPages |= uint64_t(1) << index;
    }
    // Pages may empty in any order: this is reached both when page 0 empties and when another page
    // goes, and the last of them releases the region.
    if (region->uncommittedPages == m_pageBitMask && PageAt(region, 0)->used == 0) ReleaseRegion(region);
}

void KxUMemoryArena::Destroy() {
    if (kx_memory::g_check) CheckAll();
    for (Region** head : {&m_partial, &m_full}) {
        // Blocks still handed out become invalid. The next link is read before the release takes
        // the memory that holds it.
        while (Region* r = *head) {
            *head = r->next;
            ASAN_UNPOISON_MEMORY_REGION(r, m_regionSize);
            KxUSysMemory::Release(r);
        }
    }
    m_allocatedBlocks = 0;
}

// Only alignment is tested and neither neighbour is read, so a wild pointer is reported here
// without being followed.
bool KxUMemoryArena::CheckLinks(const Region* region) {
    if (!kx_memory::IsGranularityAligned(region->next, Granularity())) {
        kx_memory::Defer(0, u"Memory Region %llx has invalid next pointer %llx\n",
                         (unsigned long long)uintptr_t(region), (unsigned long long)uintptr_t(region->next));
        return false;
    }
    if (!kx_memory::IsGranularityAligned(region->previous, Granularity())) {
        kx_memory::Defer(0, u"Memory Region %llx has invalid prev pointer %llx\n",
                         (unsigned long long)uintptr_t(region),
                         (unsigned long long)uintptr_t(region->previous));
        return false;
    }
    return true;
}

bool KxUMemoryArena::CheckPage(Page* page, uint64_t span) {
    char* first = reinterpret_cast<char*>(page) + kPageHeader;
    const uint64_t capacity = (span - kPageHeader) / m_stride;
    // The first test protects the second: with used above capacity the unsigned subtraction would
    // wrap to a huge number.
    if (page->used > capacity || page->fresh > capacity - page->used) {
        kx_memory::Defer(0, u"Memory Page %llx , size %lld, block size %lld has invalid used blocks %d\n",
                         (unsigned long long)uintptr_t(page), (long long)span, (long long)m_stride,
                         int32_t(page->used));
        return false;
    }
    // Blocks on the list have been handed out before, so they lie above the fresh ones.
    char* linked = first + uint64_t(page->fresh) * m_stride;
    char* end = first + capacity * m_stride;
    // At most capacity links are followed, so a cycle cannot hold the check up.
    uint64_t steps = 0;
    for (char* b = static_cast<char*>(page->freeList); b && steps < capacity; ++steps) {
        if (b < linked || b >= end) {
            kx_memory::Defer(0, u"Free Block %llx , size %lld, is out of range for page %llx, size %lld\n",
                             (unsigned long long)uintptr_t(b), (long long)m_stride,
                             (unsigned long long)uintptr_t(page), (long long)span);
            return false;
        }
        // With blocks of 8 bytes starting at byte 48 of the region, a link to byte 8180 is 8132
        // bytes in, which leaves 4.
        if (uint64_t(b - first) % m_stride != 0) {
            kx_memory::Defer(0, u"Free Block %llx , size %lld, on page %llx points into middle of block\n",
                             (unsigned long long)uintptr_t(b), (long long)m_stride,
                             (unsigned long long)uintptr_t(page));
            return false;
        }
        b = static_cast<char*>(LoadLink(b));
    }
    return true;
}

bool KxUMemoryArena::CheckRegion(Region* region) {
    if (!CheckLinks(region)) return false;
    if (IsSinglePage()) return CheckPage(PageAt(region, 0), SpanOf(0));
    // Bit 0 is invalid here but allowed in freePages, since page 0 can have free blocks but is
    // never uncommitted: eight pages allow 0xFE and 0xFF. This mask is checked first because the
    // loop below relies on it to choose pages.
    if (region->uncommittedPages & ~m_pageBitMask) {
        kx_memory::Defer(
            0, u"Memory Region %llx has invalid uncommited pages mask %llx (at most %llx bits can be set)\n",
            (unsigned long long)uintptr_t(region), (unsigned long long)region->uncommittedPages,
            (unsigned long long)m_pageBitMask);
        return false;
    }
    if (region->freePages & ~(m_pageBitMask | 1)) {
        kx_memory::Defer(
            0, u"Memory Region %llx has invalid free pages mask %llx (at most %llx bits can be set)\n",
            (unsigned long long)uintptr_t(region), (unsigned long long)region->freePages,
            (unsigned long long)(m_pageBitMask | 1));
        return false;
    }
    const uint32_t pages = uint32_t(m_regionSize / m_pageSize);
    for (uint32_t k = 0; k < pages; ++k) {
        // An uncommitted page has no header to read, and touching it would fault.
        if (k != 0 && (region->uncommittedPages >> k) & 1) continue;
        if (!CheckPage(PageAt(region, k), SpanOf(k))) return false;
    }
    return true;
}

bool KxUMemoryArena::CheckList(Region* head) {
    // The walk ends at a bad region because its next pointer may be part of the damage.
    for (Region* r = head; r; r = r->next) {
        if (!CheckRegion(r)) return false;
    }
    return true;
}

bool KxUMemoryArena::CheckAll() {
    // Both lists are walked before the results are combined, so a failure in the first does not
    // skip the second.
    const bool partial = CheckList(m_partial);
    const bool full = CheckList(m_full);
    return partial && full;
}

bool KxUMemoryArena::RaisePendingReport() {
    return kx_memory::RaiseDeferred();
}
