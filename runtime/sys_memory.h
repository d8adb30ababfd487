#pragma once
#include "runtime/api.h"

// The operating system's memory: page size and allocation granularity, memory and address-space
// queries, and reservations of address space. Every reservation is aligned to the granularity
// (ReserveAligned: to its own size) and readable and writable at once; Commit and Decommit work on
// pages inside a reservation. New memory is not necessarily zero: pages and reservations given up
// are kept for reuse for a while. Calls that fail return none or false and never raise.
class KX_API KxUSysMemory {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static uint64_t GetPageSize();
    static uint64_t GetAllocationGranularity();

    static uint64_t GetTotalPhysical();
    static uint64_t GetTotalVirtual();
    static uint64_t GetProcessPrivateBytes();  // 0 when it cannot be read
    static uint64_t GetGuiObjectCount();

    // Sums of the address space by kind; returns the total of all five.
    static uint64_t GetAddressSpaceStats(uint64_t* privateBytes, uint64_t* mapped, uint64_t* image,
                                         uint64_t* reserved, uint64_t* free, uint64_t* largestFree);
    static uint64_t GetAddressSpaceTotal();
    static uint64_t GetUsableMemory();
    static uint64_t WalkAddressSpace();  // the number of regions visited
    static uint64_t WalkHeaps();         // the number of heap entries visited
    static bool ValidateHeaps();

    // topDown -1 asks for top-down placement where the system offers it.
    static void* Reserve(uint64_t size, int32_t topDown, bool aligned);
    static void* ReserveAligned(uint64_t size, int32_t topDown);
    static void* ReserveAndCommit(uint64_t size, int32_t topDown, bool aligned);
    static bool Commit(void* address, uint64_t size);
    static bool Decommit(void* address, uint64_t size);
    static bool Release(void* address);  // false for an address that no reservation starts at
    // Makes committed pages of a reservation resident at once: one call instead of a page fault per
    // page. Only a hint, and only for a reservation newly mapped by the system (false for one kept
    // for reuse, whose pages are mostly resident, or where the system cannot).
    static bool Prefault(void* reservation, void* address, uint64_t size);
    // One word that the owner of a reservation keeps with it, 0 until set. The tag of an address
    // that no reservation starts at reads 0; SetTag on one is refused.
    static bool SetTag(void* reservation, uint64_t tag);
    static uint64_t GetTag(const void* address);

    // Test aid: reserves one granularity chunk every gap + granularity bytes of free address space.
    // Returns the number of chunks placed.
    static uint64_t FragmentAddressSpace(uint64_t gap);
    static bool ReleaseFragmentation();
    // How many bytes of free address space FragmentAddressSpace covers, lowest first.
    static void SetFragmentationRange(uint64_t bytes);

    static bool PrefersMalloc();
    static size_t GetBlockSize(void* block);
    // A flag that is non-zero until the process starts its first thread, and never again after
    // that; read through its address so that hot paths test it inline. Where the system keeps no
    // such flag it is always zero.
    static const char* GetSingleThreadedFlag();
    // An environment switch: on when the variable is set to anything but "" or "0". Allocates
    // nothing, so the memory manager can read its switches before it is set up.
    static bool GetSwitch(const char* name);

    // For tests only: while on, Reserve, ReserveAligned and ReserveAndCommit fail.
    static void SetFailReservationsForTesting(bool on);
    // The system calls so far that gave kept pages or reservations back, one per run.
    static uint64_t GetGiveBackCallCount();

private:
    static uint64_t QuerySystemPageSize();
    static void* MapReservation(uint64_t size, uint64_t alignment);
    static void GiveBackKeptMemory();  // the pages and reservations kept for reuse
};
