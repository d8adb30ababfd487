// Copy-on-write array handles over the tracked allocator.
#include "geometry/array_ref.h"

#include <cstring>
#include <new>

#include "runtime/memory.h"

namespace {

// Blocks above this are refused with flags 0 (the process would end), so they ask with flags 1.
constexpr uint64_t kArrayRefLargestPlain = 0x7FF00000;

uint32_t ArrayRefFlagsFor(uint64_t bytes) {
    // The limit itself is still a plain request: 0x7FF00000 bytes give 0, one byte more gives 1.
    return bytes > kArrayRefLargestPlain ? 1u : 0u;
}

}  // namespace

// The memcpy calls let elements lie at any alignment.
int32_t KxOgArrayEqualInt32(const void* a, const void* b) {
    int32_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x == y;
}

// Comparison is by value, not by bytes: 0.0 equals -0.0, and an element holding a NaN differs even
// from itself.
int32_t KxOgArrayEqualDouble2(const void* a, const void* b) {
    double x[2], y[2];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    return x[0] == y[0] && x[1] == y[1];
}

int32_t KxOgArrayEqualDouble3(const void* a, const void* b) {
    double x[3], y[3];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

void* KxOgArrayMalloc(uint64_t bytes) {
    if (bytes > SIZE_MAX) throw std::bad_alloc();
    void* block = KxUMemory::MallocTracked(size_t(bytes), ArrayRefFlagsFor(bytes));
    // A null block for zero bytes is passed on as a valid result; for any other size it becomes an
    // exception, so callers need no null check.
    if (!block && bytes != 0) throw std::bad_alloc();
    return block;
}

void* KxOgArrayRealloc(void* block, uint64_t bytes) {
    if (bytes > SIZE_MAX) throw std::bad_alloc();
    void* moved = KxUMemory::ReallocTracked(block, size_t(bytes), ArrayRefFlagsFor(bytes));
    if (!moved && bytes != 0) throw std::bad_alloc();
    return moved;
}

KxOgArrayRef::KxOgArrayRef(const KxOgArrayRef& other)
    : data(other.data),
      flags(other.flags),
      counter(other.counter),
      elementSize(other.elementSize),
      count(other.count),
      equal(other.equal) {
    // The count is a plain integer, so handles that share storage must not be copied or released
    // on different threads without a lock.
    if (data) ++*counter;
}

// The new flags replace every bit, including the borrowed bit that Release reads to decide who
// frees the data, so this belongs on a handle without storage.
void KxOgArrayRef::Configure(uint32_t newFlags, int32_t newElementSize, KxOgArrayEqual newEqual) {
    flags = newFlags;
    elementSize = newElementSize;
    equal = newEqual;
}

void KxOgArrayRef::NewCounter(int32_t start) {
    counter = static_cast<int32_t*>(KxOgArrayMalloc(sizeof(int32_t)));
    *counter = start;
}

void KxOgArrayRef::TakeNewStorage(uint64_t bytes, const void* source, uint64_t sourceBytes) {
    // A zero-byte array still has storage, so that it is present.
    void* block = KxOgArrayMalloc(bytes ? bytes : 1);
    int32_t* fresh;
    try {
        // Both allocations come before any change to the handle, so a throw leaves it as it was.
        fresh = static_cast<int32_t*>(KxOgArrayMalloc(sizeof(int32_t)));
    } catch (...) {
        KxUMemory::FreeMalloc(block);
        throw;
    }
    // The source may be this handle's own data, as in MakeWritable and Resize, so the copy has to
    // precede Release.
    if (source && sourceBytes) std::memcpy(block, source, size_t(sourceBytes));
    Release();
    data = block;
    counter = fresh;
    *counter = 1;
    flags &= ~uint32_t(eARRAY_BORROWED);
}

void KxOgArrayRef::Share(const KxOgArrayRef& other) {
    if (&other == this) return;
    // An absent array carries no storage to share: this one becomes absent and keeps its layout.
    if (!other.data) {
        Release();
        count = 0;
        return;
    }
    // Taking the reference before releasing keeps storage alive that only this handle held.
    ++*other.counter;
    Release();
    data = other.data;
    flags = other.flags;
    counter = other.counter;
    elementSize = other.elementSize;
    count = other.count;
    equal = other.equal;
}

// Layout, flags and count stay as they are; callers that need a count of 0 set it themselves.
void KxOgArrayRef::Release() {
    if (!data) return;
    if (--*counter == 0) {
        if (!(flags & eARRAY_BORROWED)) KxUMemory::FreeMalloc(data);
        KxUMemory::FreeMalloc(counter);
    } else if ((flags & eARRAY_BORROWED) && *counter == 1) {
        // Only the supplying caller still holds the buffer.
        KxUMemory::FreeMalloc(counter);
    }
    data = nullptr;
    counter = nullptr;
}

bool KxOgArrayRef::MakeWritable() {
    if (flags & eARRAY_READ_ONLY) return false;
    // True can also mean that there is no storage at all. With two handles on one block, the
    // writer moves to a copy counted 1 and the other handle's count drops from 2 to 1.
    if (!data || *counter < 2 || (flags & eARRAY_SHARED_WRITE)) return true;
    const uint64_t bytes = ByteSize(count, elementSize);
    TakeNewStorage(bytes, data, bytes);
    return true;
}

void KxOgArrayRef::Allocate(int32_t newCount, const void* source, bool adopt, bool sharedWrite) {
    Release();
    flags &= ~uint32_t(eARRAY_BORROWED | eARRAY_SHARED_WRITE);
    count = newCount < 0 ? 0 : newCount;
    if (adopt && source) {
        // One count stands for the supplying caller and one for this handle. A copy makes it 3;
        // releasing both handles brings it to 1, where Release frees the counter but not the
        // buffer.
        NewCounter(2);
        data = const_cast<void*>(source);
        flags |= eARRAY_BORROWED;
    } else {
        const uint64_t bytes = ByteSize(count, elementSize);
        TakeNewStorage(bytes, source, bytes);
    }
    if (sharedWrite) flags |= eARRAY_SHARED_WRITE;
}

void KxOgArrayRef::Resize(int32_t newCount) {
    if (newCount < 0) newCount = 0;
    if (newCount == count && data) return;
    // Resizing to 0 leaves the array absent, whereas Allocate with 0 leaves it present with a
    // one-byte block.
    if (newCount == 0) {
        Release();
        count = 0;
        return;
    }
    if (!data) {
        // Allocate clears the shared-write flag, so it is handed over to survive.
        Allocate(newCount, nullptr, false, flags & eARRAY_SHARED_WRITE);
        return;
    }
    if (!MakeWritable()) return;
    const uint64_t bytes = ByteSize(newCount, elementSize);
    // After MakeWritable, a count above 1 remains only under shared writing. Going from 3 to 5
    // elements copies 3, and so does going from 5 to 3.
    if ((flags & eARRAY_BORROWED) || *counter > 1) {
        // Neither a caller's buffer nor one that shared writers still point at may move.
        TakeNewStorage(bytes, data, ByteSize(count < newCount ? count : newCount, elementSize));
    } else {
        data = KxOgArrayRealloc(data, bytes);
    }
    count = newCount;
}
