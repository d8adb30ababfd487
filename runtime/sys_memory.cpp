// The portable half of the memory services: the component, the sizes it caches at Init, and the
// rules built on the platform's queries. Everything that calls the OS is in sys_memory_posix.cpp.
#include "runtime/sys_memory.h"

#include "runtime/sys_error.h"

namespace {

KxUComponent g_sys_memory_component;
uint64_t g_pageSize;
uint64_t g_granularity;

// The allocation granularity is fixed so that regions follow the same layout on every platform.
constexpr uint64_t kGranularity = 0x10000;
// Headroom that the usable-memory estimate keeps back for the system and the C runtime.
constexpr uint64_t kUsableReserve = 0x10000000;

}  // namespace

void KxUSysMemory::Init() {
    if (!KxUComponent::Init(&g_sys_memory_component, "KxUSysMemory")) return;
    KxUSysError::Init();
    g_pageSize = QuerySystemPageSize();
    g_granularity = kGranularity;
}

void KxUSysMemory::Term() {
    if (!KxUComponent::Term(&g_sys_memory_component)) return;
    GiveBackKeptMemory();
    KxUSysError::Term();
}

int32_t KxUSysMemory::IsInitialised() {
    return g_sys_memory_component.initCount;
}

uint64_t KxUSysMemory::GetPageSize() {
    return g_pageSize;
}

uint64_t KxUSysMemory::GetAllocationGranularity() {
    return g_granularity;
}

uint64_t KxUSysMemory::GetAddressSpaceTotal() {
    uint64_t privateBytes, mapped, image, reserved, free, largestFree;
    return GetAddressSpaceStats(&privateBytes, &mapped, &image, &reserved, &free, &largestFree);
}

uint64_t KxUSysMemory::GetUsableMemory() {
    uint64_t privateBytes, mapped, image, reserved, free, largestFree;
    const uint64_t total =
        GetAddressSpaceStats(&privateBytes, &mapped, &image, &reserved, &free, &largestFree);
    if (total < GetTotalVirtual()) return GetTotalPhysical();
    return privateBytes + free + reserved - kUsableReserve;
}

void* KxUSysMemory::Reserve(uint64_t size, int32_t topDown, bool aligned) {
    if (aligned) return ReserveAligned(size, topDown);
    return MapReservation(size, kGranularity);
}

void* KxUSysMemory::ReserveAligned(uint64_t size, int32_t) {
    // A reservation is granularity-aligned anyway; larger ones are placed on a multiple of their size.
    return MapReservation(size, size > kGranularity ? size : kGranularity);
}

void* KxUSysMemory::ReserveAndCommit(uint64_t size, int32_t topDown, bool aligned) {
    void* address = Reserve(size, topDown, aligned);
    if (address && !Commit(address, size)) {
        Release(address);
        return nullptr;
    }
    return address;
}

bool KxUSysMemory::PrefersMalloc() {
    return false;
}
