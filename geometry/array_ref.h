#pragma once
#include <cstdint>

#include "runtime/api.h"

// Equality of two elements of an array: non-zero when equal.
using KxOgArrayEqual = int32_t (*)(const void* a, const void* b);

// Plain == per component, so a NaN never equals and +0 equals -0.
KX_API int32_t KxOgArrayEqualInt32(const void* a, const void* b);
KX_API int32_t KxOgArrayEqualDouble2(const void* a, const void* b);
KX_API int32_t KxOgArrayEqualDouble3(const void* a, const void* b);

// A reference-counted handle on an element array: handles that share storage copy it only when
// one of them is made writable (copy on write). The counter is a plain integer: one thread at a
// time. Refused allocations raise std::bad_alloc.
class KX_API KxOgArrayRef {
public:
    enum : uint32_t {
        eARRAY_READ_ONLY = 0x01,
        eARRAY_SHARED_WRITE = 0x02,
        eARRAY_BORROWED = 0x04,  // a caller's buffer; the counter counts that caller too
        eBIND_ENTITY = 0x08,
        eBIND_CORNER = 0x10,
        eBIND_POINT = 0x20,
        eBIND_KEY = 0x40,
    };
    static constexpr uint32_t kBindMask = eBIND_ENTITY | eBIND_CORNER | eBIND_POINT;

    KxOgArrayRef() = default;
    KxOgArrayRef(const KxOgArrayRef& other);  // shares other's storage
    KxOgArrayRef& operator=(const KxOgArrayRef&) = delete;
    ~KxOgArrayRef() { Release(); }

    // Sets the layout of an absent array.
    void Configure(uint32_t newFlags, int32_t newElementSize, KxOgArrayEqual newEqual);

    // Releases this handle first; sharing an absent array leaves this one absent, layout kept.
    void Share(const KxOgArrayRef& other);
    void Release();
    bool MakeWritable();  // false: read-only, treat as having no storage
    void Resize(int32_t newCount);
    // New storage of newCount elements; source is copied, or adopted (kept by the caller) when adopt.
    void Allocate(int32_t newCount, const void* source, bool adopt, bool sharedWrite);

    bool IsPresent() const { return data != nullptr; }
    int32_t GetUseCount() const { return counter ? *counter : 0; }
    template <typename T>
    T* As() const {
        return static_cast<T*>(data);
    }
    void* At(int32_t index) const { return static_cast<char*>(data) + int64_t(index) * elementSize; }

    // Bytes of count elements of size elementSize, in 64 bits.
    static uint64_t ByteSize(int32_t count, int32_t size) { return uint64_t(int64_t(count) * size); }

    void* data = nullptr;
    uint32_t flags = 0;
    int32_t* counter = nullptr;
    int32_t elementSize = 0;
    int32_t count = 0;
    KxOgArrayEqual equal = nullptr;

private:
    void NewCounter(int32_t start);
    // Replaces the storage by a private block of bytes, filled from source's first sourceBytes.
    void TakeNewStorage(uint64_t bytes, const void* source, uint64_t sourceBytes);
};

// The tracked allocator with the size limit lifted for very large arrays; a refusal throws.
KX_API void* KxOgArrayMalloc(uint64_t bytes);
KX_API void* KxOgArrayRealloc(void* block, uint64_t bytes);
