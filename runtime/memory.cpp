// The allocator's entry points over the C heap, with power-of-two size classes. The arenas that
// serve small and medium blocks and the OS-backed large blocks build on these same entry points.
#include "runtime/memory.h"

#include <cstdlib>
#include <cstring>

#include "runtime/sys_error.h"

namespace {

KxUComponent g_component;

}  // namespace

void KxUMemory::Init() {
    if (!KxUComponent::Init(&g_component, "KxUMemory")) return;
    KxUSysError::Init();
}

void KxUMemory::Terminate() {
    if (!KxUComponent::Term(&g_component)) return;
    KxUSysError::Term();
}

int32_t KxUMemory::IsInitialised() {
    return g_component.initCount;
}

size_t KxUMemory::GetRoundedSize(size_t size) {
    size_t rounded = 4;
    while (rounded < size) rounded <<= 1;
    return rounded;
}

void* KxUMemory::Alloc(size_t size, uint32_t, uint32_t) {
    if (size == 0) return nullptr;
    return std::malloc(GetRoundedSize(size));
}

void KxUMemory::Free(void* block, size_t, uint32_t) {
    std::free(block);
}

void* KxUMemory::Realloc(void* block, size_t oldSize, size_t newSize, uint32_t alignment) {
    if (!block) return Alloc(newSize, alignment, 0);
    if (newSize == 0) {
        Free(block, oldSize, alignment);
        return nullptr;
    }
    if (GetRoundedSize(newSize) == GetRoundedSize(oldSize)) return block;
    return std::realloc(block, GetRoundedSize(newSize));
}
