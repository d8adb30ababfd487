// The memory manager: where a block lives follows from its size alone. Small sizes index one of
// 128 arenas directly; medium sizes go through five tables of 64 slots whose arenas are computed
// at Init so that no class wastes more than 1/16 of its region; a few exact sizes just below the
// granularity have region arenas; the C heap takes the other sizes below 8 MiB that are not
// granularity multiples; the rest is reserved from the system directly. One lock guards the
// arenas and is held only for the arena operation and its counter; the out-of-memory handler and
// the error handlers always run without it.
#include "runtime/memory.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/memory_arena.h"
#include "runtime/memory_internal.h"
#include "runtime/memory_lock.h"
#include "runtime/sys_error.h"
#include "runtime/sys_memory.h"

namespace kx_memory {

KxUComponent g_memory_component;
int32_t g_scrub;
int32_t g_check;

}  // namespace kx_memory

using namespace kx_memory;

namespace {

constexpr size_t kSmallLimit = 512;
constexpr size_t kMediumLimit = 16256;
constexpr size_t kLargestSize = 0x7FF00000;
constexpr uint64_t kSpareSize = 0x1000000;
constexpr int32_t kInformational = 5;
constexpr size_t kTables = 5;
constexpr size_t kSlots = 64;
// 128 small arenas, at most one medium arena per slot, and the region arenas below the granularity.
constexpr size_t kMaxArenas = 128 + kTables * kSlots + 16;
constexpr size_t kMaxRegionArenas = 16;
constexpr size_t kMaxUsageCallbacks = 64;

int32_t g_forceMalloc;
int32_t g_forceMallocRegion;
int32_t g_mediumAllocators = 1;
int32_t g_setUp;
int32_t g_scrubByCall;
int32_t g_checkByCall;
int32_t g_forceMallocByCall;

KxUMemoryLock g_memory_lock;
// Whether this thread's AcquireLock skipped the lock, so that its ReleaseLock matches.
thread_local bool g_lockSkipped;
std::atomic<KxUOutOfMemoryHandler> g_handler;
// Flags of the tracked C heap allocation running on this thread, for the new-handler.
thread_local uint32_t g_trackedFlags;
void* g_spare;

uint64_t g_pageSize;
uint64_t g_granularity;
uint64_t g_largeBoundary;
size_t g_arenaLimit = kSmallLimit;

// Arenas live in static storage: the manager cannot allocate its own bookkeeping.
alignas(KxUMemoryArena) unsigned char g_arenaStorage[kMaxArenas][sizeof(KxUMemoryArena)];
size_t g_arenaCount;
KxUMemoryArena* g_small[kSmallLimit / 4];
KxUMemoryArena* g_medium[kTables][kSlots];
size_t g_tableLimits[kTables];
int32_t g_mediumCount;
struct RegionArena {
    size_t size;
    KxUMemoryArena* arena;
};
RegionArena g_regionArenas[kMaxRegionArenas];
size_t g_regionArenaCount;

// Written under the lock (arena bytes) or atomically; read without the lock.
std::atomic<uint64_t> g_arenaBytes;
std::atomic<uint64_t> g_mallocBytes;
std::atomic<uint64_t> g_regionBytes;
std::atomic<uint64_t> g_externalBytes;
// The most the three counters above held together since Init or the last reset. Raised after
// each increase; across threads the sum it compares is read counter by counter.
std::atomic<uint64_t> g_peakBytes;
KxUMemoryUsageCallback g_usageCallbacks[kMaxUsageCallbacks];
size_t g_usageCallbackCount;

// Until the process starts its first thread nobody can contend for the memory lock, and once a
// thread has run the process never counts as single-threaded again, so the lock's atomics are
// skipped until then, as the C heap does. No thread is ever started while the memory lock is held.
// Before Init knows the flag, the lock is taken.
const char* g_singleThreaded;

bool LockNeeded() {
    return !g_singleThreaded || !*g_singleThreaded;
}

KxUMemoryArena* NewArena(uint64_t blockSize, uint32_t alignment, uint64_t regionSize) {
    return new (g_arenaStorage[g_arenaCount++]) KxUMemoryArena(blockSize, alignment, regionSize);
}

void BadSize(size_t size) {
    Raise(0, u"KxUMemory: Bad size %lld\n", (long long)size);
    KxUSysError::Abort();
}

size_t SmallClass(size_t size, uint32_t alignment) {
    return alignment < 8 ? (size + 3) & ~size_t(3) : (size + 7) & ~size_t(7);
}

KxUMemoryArena* MediumArena(size_t size) {
    const unsigned table = unsigned(std::bit_width(size - 1)) - 10;
    const size_t start = (size_t(kSmallLimit) << table) + 1;
    return g_medium[table][(size - start) >> (3 + table)];
}

KxUMemoryArena* RegionArenaFor(size_t size) {
    for (size_t i = 0; i < g_regionArenaCount; ++i) {
        if (g_regionArenas[i].size == size) return g_regionArenas[i].arena;
    }
    return nullptr;
}

bool IsMallocSize(size_t size) {
    return g_forceMallocRegion || (size < g_largeBoundary && (size & (g_granularity - 1)) != 0);
}

// The arena that serves a size when the alignment class is not known (4-byte classes).
KxUMemoryArena* ArenaServing(size_t size) {
    if (size == 0 || !g_setUp) return nullptr;
    if (size <= kSmallLimit) return g_small[SmallClass(size, 4) / 4 - 1];
    if (g_mediumAllocators && size <= kMediumLimit) return MediumArena(size);
    return size < g_granularity ? RegionArenaFor(size) : nullptr;
}

bool Plain() {
    return !(g_scrub | g_check);
}

uint64_t TrackedBytes() {
    return g_arenaBytes.load(std::memory_order_relaxed) + g_mallocBytes.load(std::memory_order_relaxed) +
           g_regionBytes.load(std::memory_order_relaxed);
}

void RaisePeak() {
    const uint64_t now = TrackedBytes();
    uint64_t peak = g_peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !g_peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// Adds bytes to the arena bytes; the memory lock is held.
void AddArenaBytes(uint64_t bytes) {
    g_arenaBytes.store(g_arenaBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    if (int64_t(bytes) > 0) RaisePeak();
}

// After a failed arena allocation: the reports, then the handler, without the lock.
[[gnu::noinline]] void* ArenaAllocRetry(KxUMemoryArena* arena, size_t size, uint32_t flags, uint64_t bytes) {
    for (;;) {
        if (g_check) RaiseDeferred();
        if (!AskOutOfMemory(size, flags)) return nullptr;
        void* block;
        {
            const KxUMemoryLockScope scope(g_memory_lock, LockNeeded());
            block = arena->AllocBlock();
            if (block) AddArenaBytes(bytes);
        }
        if (block) {
            if (g_check) RaiseDeferred();
            return block;
        }
    }
}

// The rest of an arena allocation that the plain path could not serve; called with the memory
// lock held (when locked), gives it back.
[[gnu::noinline]] void* ArenaAllocFull(KxUMemoryArena* arena, size_t size, uint32_t flags, uint64_t bytes,
                                       bool locked) {
    void* block = arena->AllocBlock();
    if (block) AddArenaBytes(bytes);
    if (locked) g_memory_lock.Unlock();
    if (!block) return ArenaAllocRetry(arena, size, flags, bytes);
    if (g_check) RaiseDeferred();
    return block;
}

// The lock is taken once; the plain path is inline and everything else is a tail call, so the
// common case saves no registers.
[[gnu::always_inline]] inline void* ArenaAlloc(KxUMemoryArena* arena, size_t size, uint32_t flags,
                                               uint64_t bytes) {
    const bool locked = LockNeeded();
    if (locked) g_memory_lock.Lock();
    if (Plain()) {
        if (void* block = arena->AllocPlainBlock()) {
            AddArenaBytes(bytes);
            if (locked) g_memory_lock.Unlock();
            return block;
        }
    }
    return ArenaAllocFull(arena, size, flags, bytes, locked);
}

[[gnu::noinline]] void ArenaFreeFull(KxUMemoryArena* arena, void* block, uint64_t bytes, bool locked) {
    const uint64_t before = arena->GetAllocatedBlocks();
    arena->FreeBlock(block);
    // A block that a check refused is still out and still counted.
    if (arena->GetAllocatedBlocks() != before) AddArenaBytes(0 - bytes);
    if (locked) g_memory_lock.Unlock();
    if (g_check) RaiseDeferred();
}

[[gnu::always_inline]] inline void ArenaFree(KxUMemoryArena* arena, void* block, uint64_t bytes) {
    const bool locked = LockNeeded();
    if (locked) g_memory_lock.Lock();
    if (Plain() && arena->FreePlainBlock(block)) {
        AddArenaBytes(0 - bytes);
        if (locked) g_memory_lock.Unlock();
        return;
    }
    ArenaFreeFull(arena, block, bytes, locked);
}

// A block of the system's; when the system refuses, a C heap block handed out 8 or 16 bytes in,
// never granularity-aligned, with the offset in the byte before it.
void* AllocRegion(size_t size, uint32_t flags) {
    void* block = KxUSysMemory::ReserveAndCommit(size, 0, false);
    if (!block && AskOutOfMemory(size, 1)) block = KxUSysMemory::ReserveAndCommit(size, 0, false);
    if (block) {
        g_regionBytes.fetch_add(size, std::memory_order_relaxed);
        RaisePeak();
        return block;
    }
    char* raw = static_cast<char*>(KxUMemory::MallocTracked(size + 16, flags));
    if (!raw) return nullptr;
    uint8_t offset = 8;
    if (kx_memory::IsGranularityAligned(raw + offset, g_granularity)) offset = 16;
    raw[offset - 1] = char(offset);
    return raw + offset;
}

void FreeRegion(void* block, size_t size) {
    if (kx_memory::IsGranularityAligned(block, g_granularity)) {
        if (KxUSysMemory::Release(block)) g_regionBytes.fetch_sub(size, std::memory_order_relaxed);
        return;
    }
    const uint8_t offset = static_cast<uint8_t*>(block)[-1];
    if (offset != 8 && offset != 16) {
        Raise(0, u"Dealloc: Large Block %llx not region aligned and has invalid offset %d",
              (unsigned long long)uintptr_t(block), int32_t(offset));
        return;
    }
    KxUMemory::FreeMalloc(static_cast<char*>(block) - offset);
}

void OnNewFailure() {
    // A new-handler that returns makes operator new try again, so a refusal has to throw.
    if (!AskOutOfMemory(0, g_trackedFlags)) throw std::bad_alloc();
}

bool TooWasteful(uint64_t region, uint64_t previous, uint64_t blocks) {
    return (region - (previous + 1) * blocks) * 16 > region;
}

// Fills the leading slots of table with arenas for sizes first..last in steps of step, the sizes
// up to previous being served already. A group of sizes that fit the same number of blocks in a
// region shares one arena; a group whose smallest size would waste more than 1/16 of the region is
// first split at twice the region size. The last group is left to the caller; returns the slots filled.
int32_t BuildMediumTable(KxUMemoryArena** table, uint64_t step, uint64_t previous, uint64_t first,
                         uint64_t last, uint64_t region) {
    const uint64_t usable = region - 32;
    uint64_t size = first;
    int32_t i = 0, l = 0;
    uint64_t m = first, h = usable / first;
    for (; size <= last; size += step, ++i) {
        const uint64_t o = usable / size;
        if (o == h) continue;
        if (TooWasteful(region, previous, h))
            l += BuildMediumTable(table + l, step, previous, m, size - step, region * 2);
        KxUMemoryArena* arena = NewArena(size - step, 8, region == g_granularity ? 0 : region);
        ++g_mediumCount;
        for (int32_t j = l; j < i; ++j) table[j] = arena;
        previous = size - step;
        h = o;
        m = size;
        l = i;
    }
    if (last == previous || !TooWasteful(region, previous, h)) return l;
    return l + BuildMediumTable(table + l, step, previous, m, last, region * 2);
}

void BuildMediumTables() {
    uint64_t previous = kSmallLimit;
    for (size_t t = 0; t < kTables; ++t) {
        const uint64_t step = uint64_t(8) << t;
        const uint64_t tableStart = (uint64_t(kSmallLimit) << t) + step;
        BuildMediumTable(g_medium[t], step, previous, tableStart, uint64_t(1024) << t, g_granularity);
        g_tableLimits[t] = g_medium[t][kSlots - 2]->GetStride();
        if (t > 0) g_medium[t - 1][kSlots - 1] = g_medium[t][0];
        previous = g_tableLimits[t];
    }
}

void AddRegionArena(size_t size) {
    g_regionArenas[g_regionArenaCount++] = {size, NewArena(size, 8, 0)};
}

void BuildRegionArenas() {
    uint64_t d = 2 * std::bit_ceil(uint64_t(g_arenaLimit));
    for (; d < g_pageSize; d *= 2) AddRegionArena(d - 8);
    for (; d < g_granularity; d *= 2) AddRegionArena(d - 48);
}

void DestroyArenas() {
    for (size_t i = 0; i < g_arenaCount; ++i) {
        KxUMemoryArena* arena = std::launder(reinterpret_cast<KxUMemoryArena*>(g_arenaStorage[i]));
        arena->Destroy();
        arena->~KxUMemoryArena();
    }
    g_arenaCount = 0;
    std::memset(g_small, 0, sizeof g_small);
    std::memset(g_medium, 0, sizeof g_medium);
    std::memset(g_tableLimits, 0, sizeof g_tableLimits);
    g_mediumCount = 0;
    g_regionArenaCount = 0;
}

}  // namespace

namespace kx_memory {

bool AskOutOfMemory(uint64_t size, uint32_t flags) {
    KxUOutOfMemoryHandler handler = g_handler.load(std::memory_order_acquire);
    return handler && handler(size, flags);
}

}  // namespace kx_memory

void KxUMemory::Init() {
    if (!KxUComponent::Init(&g_memory_component, "KxUMemory") || g_setUp) return;
    KxUSysError::Init();
    KxUSysMemory::Init();
    g_singleThreaded = KxUSysMemory::GetSingleThreadedFlag();
    if (!g_scrubByCall) g_scrub = KxUSysMemory::GetSwitch("VQ_SCRUB_MEMORY");
    if (!g_checkByCall) g_check = KxUSysMemory::GetSwitch("VQ_CHECK_MEMORY");
    // Where the platform prefers the C heap the modes start on and the NO switches turn them off.
    const bool mallocDefault = KxUSysMemory::PrefersMalloc();
    if (!g_forceMallocByCall) {
        g_forceMalloc = mallocDefault ? !KxUSysMemory::GetSwitch("VQ_FORCE_NO_MALLOC")
                                      : KxUSysMemory::GetSwitch("VQ_FORCE_MALLOC");
    }
    g_forceMallocRegion = mallocDefault ? !KxUSysMemory::GetSwitch("VQ_FORCE_NO_MALLOC_REGION")
                                        : KxUSysMemory::GetSwitch("VQ_FORCE_MALLOC_REGION");
    g_mediumAllocators = !KxUSysMemory::GetSwitch("VQ_DISABLE_MEDIUM_BLOCK_ALLOCATORS");
    g_pageSize = KxUSysMemory::GetPageSize();
    g_granularity = KxUSysMemory::GetAllocationGranularity();
    g_largeBoundary = g_granularity * 128;
    for (size_t i = 0; i < kSmallLimit / 4; ++i) {
        const uint64_t size = (i + 1) * 4;
        g_small[i] = NewArena(size, (size / 4) % 2 ? 4 : 8, 0);
    }
    if (g_mediumAllocators) BuildMediumTables();
    g_arenaLimit = g_mediumAllocators ? kMediumLimit : kSmallLimit;
    BuildRegionArenas();
    g_arenaBytes = 0;
    g_mallocBytes = 0;
    g_regionBytes = 0;
    g_externalBytes = 0;
    g_peakBytes = 0;
    g_usageCallbackCount = 0;
    g_setUp = 1;
    // Reported only now: a handler may allocate, and its block must count like any other.
    if (g_mediumAllocators) Raise(kInformational, u"Created %d medium block allocators\n", g_mediumCount);
}

void KxUMemory::Terminate() {
    if (!KxUComponent::Term(&g_memory_component) || !g_setUp) return;
    const uint64_t arena = g_arenaBytes, heap = g_mallocBytes, region = g_regionBytes;
    if (arena || heap || region) {
        if (arena)
            Raise(eWARNING, u"%lld arena bytes still allocated at KxUMemory::Terminate. Not terminating.",
                  (long long)arena);
        if (heap)
            Raise(eWARNING, u"%lld malloc bytes still allocated at KxUMemory::Terminate. Not terminating.",
                  (long long)heap);
        if (region)
            Raise(eWARNING, u"%lld region bytes still allocated at KxUMemory::Terminate. Not terminating.",
                  (long long)region);
        return;
    }
    g_usageCallbackCount = 0;
    ReleaseSpareMallocRegion();
    KxUSysMemory::ReleaseFragmentation();
    DestroyArenas();
    RaiseDeferred();
    g_setUp = 0;
    KxUSysMemory::Term();
    KxUSysError::Term();
}

int32_t KxUMemory::IsInitialised() {
    return g_memory_component.initCount;
}

size_t KxUMemory::GetRoundedSize(size_t size) {
    if (size <= kSmallLimit) return size <= 4 ? 4 : std::bit_ceil(size);
    if (g_mediumAllocators && size <= kMediumLimit) {
        for (size_t limit : g_tableLimits) {
            if (limit >= size) return limit;
        }
    }
    if (size < g_granularity) {
        for (size_t i = 0; i < g_regionArenaCount; ++i) {
            if (g_regionArenas[i].size >= size) return g_regionArenas[i].size;
        }
        return g_granularity;
    }
    return std::bit_ceil(size);
}

void* KxUMemory::Alloc(size_t size, uint32_t alignment, uint32_t flags) {
    if (size == 0) return nullptr;
    if (g_forceMalloc) return MallocTracked(size, flags);
    if (flags == 0 && size > kLargestSize) {
        BadSize(size);
        return nullptr;
    }
    if (size <= kSmallLimit) {
        const size_t rounded = SmallClass(size, alignment);
        return ArenaAlloc(g_small[rounded / 4 - 1], size, flags, rounded);
    }
    if (g_mediumAllocators && size <= kMediumLimit) {
        KxUMemoryArena* arena = MediumArena(size);
        return ArenaAlloc(arena, size, flags, arena->GetStride());
    }
    if (IsMallocSize(size)) {
        if (KxUMemoryArena* arena = RegionArenaFor(size)) return ArenaAlloc(arena, size, flags, size);
        return MallocTracked(size, flags);
    }
    return AllocRegion(size, flags);
}

void KxUMemory::Free(void* block, size_t size, uint32_t alignment) {
    if (!block) return;
    if (g_forceMalloc) {
        FreeMalloc(block);
        return;
    }
    if (size <= kSmallLimit) {
        const size_t rounded = SmallClass(size, alignment);
        ArenaFree(g_small[rounded / 4 - 1], block, rounded);
    } else if (g_mediumAllocators && size <= kMediumLimit) {
        KxUMemoryArena* arena = MediumArena(size);
        ArenaFree(arena, block, arena->GetStride());
    } else if (IsMallocSize(size)) {
        if (KxUMemoryArena* arena = RegionArenaFor(size)) {
            ArenaFree(arena, block, size);
        } else {
            FreeMalloc(block);
        }
    } else {
        FreeRegion(block, size);
    }
}

void* KxUMemory::Realloc(void* block, size_t oldSize, size_t newSize, uint32_t alignment) {
    if (oldSize == newSize) return block;
    if (newSize == 0) {
        Free(block, oldSize, alignment);
        return nullptr;
    }
    if (!block) return Alloc(newSize, alignment, 0);
    if (newSize > kLargestSize) {
        BadSize(newSize);
        return nullptr;
    }
    if (g_forceMalloc) return ReallocTracked(block, newSize, 0);
    if (oldSize <= kSmallLimit && newSize <= kSmallLimit) {
        if (SmallClass(oldSize, alignment) == SmallClass(newSize, alignment)) return block;
    } else if (g_mediumAllocators && oldSize > kSmallLimit && newSize > kSmallLimit &&
               oldSize <= kMediumLimit && newSize <= kMediumLimit) {
        if (MediumArena(oldSize) == MediumArena(newSize)) return block;
    } else if (oldSize > kMediumLimit && newSize > kMediumLimit && IsMallocSize(oldSize) &&
               IsMallocSize(newSize) && !RegionArenaFor(oldSize) && !RegionArenaFor(newSize)) {
        return ReallocTracked(block, newSize, 0);
    }
    void* moved = Alloc(newSize, alignment, 0);
    if (!moved) return nullptr;
    std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
    Free(block, oldSize, alignment);
    return moved;
}

void* KxUMemory::ReallocRounded(void* block, size_t* capacity, size_t newSize, uint32_t alignment) {
    const size_t rounded = GetRoundedSize(newSize);
    void* result = Realloc(block, *capacity, rounded, alignment);
    if (result) *capacity = rounded;
    return result;
}

void* KxUMemory::AllocAligned(size_t size, uint32_t, uint32_t flags) {
    if (g_forceMallocRegion) {
        char* raw = static_cast<char*>(MallocTracked(size + g_granularity, flags));
        if (!raw) return nullptr;
        char* aligned =
            reinterpret_cast<char*>((uintptr_t(raw) + 8 + g_granularity - 1) & ~(g_granularity - 1));
        std::memcpy(aligned - 8, &raw, sizeof raw);
        return aligned;
    }
    for (;;) {
        if (void* block = KxUSysMemory::ReserveAndCommit(size, 0, false)) {
            g_regionBytes.fetch_add(size, std::memory_order_relaxed);
            RaisePeak();
            return block;
        }
        if (!AskOutOfMemory(size, flags)) return nullptr;
    }
}

void KxUMemory::FreeAligned(void* block, size_t size, uint32_t) {
    if (!block) return;
    if (g_forceMallocRegion) {
        void* raw;
        std::memcpy(&raw, static_cast<char*>(block) - 8, sizeof raw);
        FreeMalloc(raw);
    } else if (KxUSysMemory::Release(block)) {
        g_regionBytes.fetch_sub(size, std::memory_order_relaxed);
    }
}

void* KxUMemory::MallocTracked(size_t size, uint32_t flags) {
    if (flags == 0 && size > kLargestSize) {
        BadSize(size);
        return nullptr;
    }
    g_trackedFlags = flags;
    void* block;
    while (!(block = std::malloc(size)) && AskOutOfMemory(size, flags)) {
    }
    g_trackedFlags = 0;
    if (block) {
        g_mallocBytes.fetch_add(KxUSysMemory::GetBlockSize(block), std::memory_order_relaxed);
        RaisePeak();
    }
    return block;
}

void* KxUMemory::ReallocTracked(void* block, size_t size, uint32_t flags) {
    if (!block) return MallocTracked(size, flags);
    if (size == 0) {
        FreeMalloc(block);
        return nullptr;
    }
    const uint64_t before = KxUSysMemory::GetBlockSize(block);
    g_trackedFlags = flags;
    void* moved;
    while (!(moved = std::realloc(block, size)) && AskOutOfMemory(size, flags)) {
    }
    g_trackedFlags = 0;
    if (moved) {
        g_mallocBytes.fetch_add(KxUSysMemory::GetBlockSize(moved) - before, std::memory_order_relaxed);
        RaisePeak();
    }
    return moved;
}

void KxUMemory::FreeMalloc(void* block) {
    if (!block) return;
    g_mallocBytes.fetch_sub(KxUSysMemory::GetBlockSize(block), std::memory_order_relaxed);
    std::free(block);
}

void KxUMemory::Free16(void* block) {
    Free(block, 16, 8);
}

void KxUMemory::AcquireLock() {
    g_lockSkipped = !LockNeeded();
    if (!g_lockSkipped) g_memory_lock.Lock();
}

void KxUMemory::ReleaseLock() {
    if (!g_lockSkipped) g_memory_lock.Unlock();
    g_lockSkipped = false;
}

void KxUMemory::SetScrubMemory(int32_t on) {
    g_scrub = on;
    g_scrubByCall = 1;
}

void KxUMemory::SetCheckMemory(int32_t on) {
    g_check = on;
    g_checkByCall = 1;
}

void KxUMemory::SetForceMalloc(int32_t on) {
    g_forceMalloc = on;
    g_forceMallocByCall = 1;
}

void KxUMemory::SetMediumBlockAllocators(int32_t on) {
    g_mediumAllocators = on;
}

int32_t KxUMemory::GetScrubMemory() {
    return g_scrub;
}

int32_t KxUMemory::GetCheckMemory() {
    return g_check;
}

int32_t KxUMemory::GetForceMalloc() {
    return g_forceMalloc;
}

int32_t KxUMemory::GetForceMallocRegion() {
    return g_forceMallocRegion;
}

int32_t KxUMemory::GetMediumBlockAllocators() {
    return g_mediumAllocators;
}

KxUOutOfMemoryHandler KxUMemory::SetOutOfMemoryHandler(KxUOutOfMemoryHandler handler) {
    KxUOutOfMemoryHandler previous = g_handler.exchange(handler, std::memory_order_acq_rel);
    std::set_new_handler(handler ? OnNewFailure : nullptr);
    return previous;
}

uint64_t KxUMemory::GetArenaBytes() {
    return g_arenaBytes.load(std::memory_order_relaxed);
}

uint64_t KxUMemory::GetMallocBytes() {
    return g_mallocBytes.load(std::memory_order_relaxed);
}

uint64_t KxUMemory::GetRegionBytes() {
    return g_regionBytes.load(std::memory_order_relaxed);
}

uint64_t KxUMemory::GetExternalBytes() {
    return g_externalBytes.load(std::memory_order_relaxed);
}

void KxUMemory::AddExternalBytes(uint64_t bytes) {
    g_externalBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void KxUMemory::SubtractExternalBytes(uint64_t bytes) {
    g_externalBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

uint64_t KxUMemory::GetAllocatedBytes() {
    return GetArenaBytes() + GetMallocBytes() + GetRegionBytes();
}

uint64_t KxUMemory::GetPeakAllocatedBytes() {
    return g_peakBytes.load(std::memory_order_relaxed);
}

uint64_t KxUMemory::ResetPeakAllocatedBytes() {
    const uint64_t now = TrackedBytes();
    g_peakBytes.store(now, std::memory_order_relaxed);
    // An increase on another thread between the two steps is not lost.
    RaisePeak();
    return now;
}

uint64_t KxUMemory::GetTotalAllocated() {
    KxUMemoryUsageCallback callbacks[kMaxUsageCallbacks];
    size_t count;
    {
        const KxUMemoryLockScope scope(g_memory_lock, LockNeeded());
        count = g_usageCallbackCount;
        std::memcpy(callbacks, g_usageCallbacks, count * sizeof callbacks[0]);
    }
    uint64_t total = GetExternalBytes() + GetAllocatedBytes();
    for (size_t i = 0; i < count; ++i) total += callbacks[i]();
    return total;
}

bool KxUMemory::AddUsageCallback(KxUMemoryUsageCallback callback) {
    const KxUMemoryLockScope scope(g_memory_lock, LockNeeded());
    if (g_usageCallbackCount == kMaxUsageCallbacks) return false;
    g_usageCallbacks[g_usageCallbackCount++] = callback;
    return true;
}

bool KxUMemory::RemoveUsageCallback(KxUMemoryUsageCallback callback) {
    const KxUMemoryLockScope scope(g_memory_lock, LockNeeded());
    for (size_t i = 0; i < g_usageCallbackCount; ++i) {
        if (g_usageCallbacks[i] == callback) {
            g_usageCallbacks[i] = g_usageCallbacks[--g_usageCallbackCount];
            return true;
        }
    }
    return false;
}

uint64_t KxUMemory::GetBlockCount(size_t size) {
    KxUMemoryArena* arena = ArenaServing(size);
    if (!arena) return 0;
    const KxUMemoryLockScope scope(g_memory_lock, LockNeeded());
    return arena->GetAllocatedBlocks();
}

uint64_t KxUMemory::GetRegionSizeFor(size_t size) {
    KxUMemoryArena* arena = ArenaServing(size);
    return arena ? arena->GetRegionSize() : 0;
}

uint64_t KxUMemory::GetReservedBytes(size_t size) {
    KxUMemoryArena* arena = ArenaServing(size);
    if (!arena) return 0;
    const KxUMemoryLockScope scope(g_memory_lock, LockNeeded());
    return arena->GetRegionCount() * arena->GetRegionSize();
}

uint64_t KxUMemory::GetCommittedBytes(size_t size) {
    KxUMemoryArena* arena = ArenaServing(size);
    if (!arena) return 0;
    const KxUMemoryLockScope scope(g_memory_lock, LockNeeded());
    return arena->GetCommittedBytes();
}

size_t KxUMemory::GetNextSizeClass(size_t size) {
    if (size < kSmallLimit) return size + 4;
    if (g_mediumAllocators && size < kMediumLimit) return MediumArena(size + 1)->GetStride();
    const size_t next = GetRoundedSize(size + 1);
    return next < g_granularity ? next : 0;
}

size_t KxUMemory::GetSmallLimit() {
    return kSmallLimit;
}

size_t KxUMemory::GetArenaLimit() {
    return g_arenaLimit;
}

size_t KxUMemory::GetPageSize() {
    return g_pageSize;
}

size_t KxUMemory::GetAllocationUnit() {
    return g_granularity;
}

bool KxUMemory::ReserveSpareMallocRegion() {
    {
        const KxUMemoryLockScope scope(g_memory_lock, LockNeeded());
        if (g_spare) return true;
        g_spare = KxUSysMemory::Reserve(kSpareSize, 0, false);
        if (!g_spare) return false;
    }
    Raise(kInformational, u"ReserveSpareMallocRegion: Reserved region of %d MB for malloc", 16);
    return true;
}

bool KxUMemory::ReleaseSpareMallocRegion() {
    const KxUMemoryLockScope scope(g_memory_lock, LockNeeded());
    if (!g_spare) return false;
    KxUSysMemory::Release(g_spare);
    g_spare = nullptr;
    return true;
}

bool KxUMemory::IsSpareMallocRegionReserved() {
    const KxUMemoryLockScope scope(g_memory_lock, LockNeeded());
    return g_spare != nullptr;
}

uint64_t KxUMemory::FragmentAddressSpace(uint64_t gap) {
    return KxUSysMemory::FragmentAddressSpace(gap);
}

bool KxUMemory::ReleaseFragmentation() {
    return KxUSysMemory::ReleaseFragmentation();
}

bool KxUMemory::CheckAll() {
    bool ok = true;
    {
        const KxUMemoryLockScope scope(g_memory_lock, LockNeeded());
        for (size_t i = 0; i < g_arenaCount; ++i) {
            ok = std::launder(reinterpret_cast<KxUMemoryArena*>(g_arenaStorage[i]))->CheckAll() && ok;
        }
    }
    RaiseDeferred();
    return KxUSysMemory::ValidateHeaps() && ok;
}
