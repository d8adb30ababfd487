#pragma once
#include "runtime/api.h"

// The engine allocator. Blocks carry no header: the caller passes the size and alignment class
// back on Free and Realloc. Sizes round up to the size classes GetRoundedSize names.
class KX_API KxUMemory {
public:
    static void Init();
    static void Terminate();
    static int32_t IsInitialised();

    static void* Alloc(size_t size, uint32_t alignment, uint32_t flags);  // size 0 gives none
    static void Free(void* block, size_t size, uint32_t alignment);       // none is ignored
    static void* Realloc(void* block, size_t oldSize, size_t newSize, uint32_t alignment);
    static size_t GetRoundedSize(size_t size);
};
