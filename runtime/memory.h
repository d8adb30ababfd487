#pragma once
#include "runtime/api.h"

// Asked when memory runs out, with the size wanted and the caller's flags; true means "try again"
// (the handler may have freed memory), false gives up. Never called under the memory lock.
using KxUOutOfMemoryHandler = bool (*)(uint64_t size, uint32_t flags);
// A module's own share of the memory in use, added into GetTotalAllocated.
using KxUMemoryUsageCallback = uint64_t (*)();

// The engine allocator. Blocks carry no header: the caller passes the size and alignment class
// back on Free and Realloc, and the size alone tells where a block came from: size-class arenas up
// to 16256 bytes, a few exact region-arena sizes, the C heap for other sizes below 8 MiB that are
// not multiples of the 64 KiB granularity, and the system for the rest. Alignment below 8 means
// 4-byte classes. Flags are 0 as a rule; non-zero lifts the size limit and reaches the handler.
class KX_API KxUMemory {
public:
    static void Init();
    static void Terminate();  // refused, with a report, while any block is still out
    static int32_t IsInitialised();

    static void* Alloc(size_t size, uint32_t alignment, uint32_t flags);  // size 0 gives none
    static void Free(void* block, size_t size, uint32_t alignment);       // none is ignored
    static void* Realloc(void* block, size_t oldSize, size_t newSize, uint32_t alignment);
    // Reallocates to GetRoundedSize(newSize) and stores that in capacity on success.
    static void* ReallocRounded(void* block, size_t* capacity, size_t newSize, uint32_t alignment);
    static size_t GetRoundedSize(size_t size);  // the size a block of this size really takes
    static void* AllocAligned(size_t size, uint32_t alignment, uint32_t flags);  // granularity-aligned
    static void FreeAligned(void* block, size_t size, uint32_t alignment);
    static void* MallocTracked(size_t size, uint32_t flags);
    static void* ReallocTracked(void* block, size_t size, uint32_t flags);
    static void FreeMalloc(void* block);
    static void Free16(void* block);

    // The memory lock, for modules that keep arenas of their own under it. Non-recursive.
    static void AcquireLock();
    static void ReleaseLock();

    // Set by call, a switch stays as set when Init reads the environment.
    static void SetScrubMemory(int32_t on);
    static void SetCheckMemory(int32_t on);
    static void SetForceMalloc(int32_t on);
    static void SetMediumBlockAllocators(int32_t on);
    static int32_t GetScrubMemory();
    static int32_t GetCheckMemory();
    static int32_t GetForceMalloc();
    static int32_t GetForceMallocRegion();
    static int32_t GetMediumBlockAllocators();
    static KxUOutOfMemoryHandler SetOutOfMemoryHandler(KxUOutOfMemoryHandler handler);  // the previous one

    static uint64_t GetArenaBytes();
    static uint64_t GetMallocBytes();
    static uint64_t GetRegionBytes();
    static uint64_t GetExternalBytes();
    static void AddExternalBytes(uint64_t bytes);
    static void SubtractExternalBytes(uint64_t bytes);
    static uint64_t GetAllocatedBytes();  // arena + malloc + region
    // The most GetAllocatedBytes has been since Init or the last reset; the reset starts the mark
    // again at the bytes allocated now, which it answers.
    static uint64_t GetPeakAllocatedBytes();
    static uint64_t ResetPeakAllocatedBytes();
    static uint64_t GetTotalAllocated();  // and external bytes and every usage callback
    static bool AddUsageCallback(KxUMemoryUsageCallback callback);  // false when the list is full
    static bool RemoveUsageCallback(KxUMemoryUsageCallback callback);

    // Of the arena that serves a size; 0 for sizes no arena serves.
    static uint64_t GetBlockCount(size_t size);
    static uint64_t GetRegionSizeFor(size_t size);
    static uint64_t GetReservedBytes(size_t size);
    static uint64_t GetCommittedBytes(size_t size);
    static size_t GetNextSizeClass(size_t size);  // 0 when no larger class exists below the granularity
    static size_t GetSmallLimit();
    static size_t GetArenaLimit();
    static size_t GetPageSize();
    static size_t GetAllocationUnit();

    // A reserve of address space that page-out gives back to the C heap when memory runs short.
    static bool ReserveSpareMallocRegion();
    static bool ReleaseSpareMallocRegion();
    static bool IsSpareMallocRegionReserved();

    // Test aids over the system's address space.
    static uint64_t FragmentAddressSpace(uint64_t gap);
    static bool ReleaseFragmentation();

    // Checks every arena and the process heaps; false when any failed.
    static bool CheckAll();
};
