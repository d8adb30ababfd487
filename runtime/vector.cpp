// One body for the four vector classes; they differ only in their element.
#include "runtime/vector.h"

#include <algorithm>
#include <cstring>

#include "runtime/component.h"
#include "runtime/memory.h"

namespace {

// Shared by the element types, so Init and Term count for all of them together.
KxUComponent g_vector_component;

// The count must not be negative: the cast to size_t would turn it into a huge size.
template <typename T>
size_t Bytes(ptrdiff_t count) {
    return size_t(count) * sizeof(T);
}

// An exactly sized block for count elements holding a copy of [first, last).
template <typename T>
T* CopyBlock(const T* first, const T* last, ptrdiff_t count) {
    T* block = static_cast<T*>(KxUMemory::Alloc(Bytes<T>(count), 1, 0));
    // An empty range may consist of null pointers, which memcpy must not be given even for zero
    // bytes.
    if (block && last > first) std::memcpy(block, first, Bytes<T>(last - first));
    return block;
}

}  // namespace

void KxUVector::Init() {
    if (!KxUComponent::Init(&g_vector_component, "KxUVector")) return;
    KxUMemory::Init();
}

void KxUVector::Term() {
    if (!KxUComponent::Term(&g_vector_component)) return;
    KxUMemory::Terminate();
}

// Returns the count itself, so callers should test for nonzero and not for 1.
int32_t KxUVector::IsInitialised() {
    return g_vector_component.initCount;
}

// An empty range or a failed allocation leaves the vector empty, so a caller sees failure only in
// the length. The capacity is exactly the length, and the next PushBack has to grow the block.
template <typename T>
KxUVectorOf<T>::KxUVectorOf(const T* first, const T* last) {
    const ptrdiff_t count = last - first;
    if (count <= 0) return;
    m_begin = CopyBlock(first, last, count);
    if (!m_begin) return;
    m_end = m_capacityEnd = m_begin + count;
}

// Copies the elements but not the spare capacity of the other vector.
template <typename T>
KxUVectorOf<T>::KxUVectorOf(const KxUVectorOf& other) : KxUVectorOf(other.m_begin, other.m_end) {}

template <typename T>
KxUVectorOf<T>::~KxUVectorOf() {
    // Free is told the size of the block, which follows from the capacity and not from the length.
    KxUMemory::Free(m_begin, Bytes<T>(m_capacityEnd - m_begin), 1);
}

// A block that is large enough is reused. Otherwise the new one is filled before the old one is
// freed, so a failed allocation leaves the old contents intact.
template <typename T>
void KxUVectorOf<T>::Assign(const KxUVectorOf& other) {
    if (this == &other) return;
    const ptrdiff_t count = other.m_end - other.m_begin;
    if (m_capacityEnd - m_begin < count) {
        T* block = CopyBlock(other.m_begin, other.m_end, count);
        if (!block) return;
        KxUMemory::Free(m_begin, Bytes<T>(m_capacityEnd - m_begin), 1);
        m_begin = block;
        m_capacityEnd = block + count;
    } else if (count > 0) {
        std::memmove(m_begin, other.m_begin, Bytes<T>(count));
    }
    m_end = m_begin + count;
}

// Uses the element's ==, not its bytes: for doubles, 0.0 equals -0.0, and a vector holding a NaN
// is not equal even to itself.
template <typename T>
bool KxUVectorOf<T>::Equals(const KxUVectorOf& other) const {
    if (m_end - m_begin != other.m_end - other.m_begin) return false;
    for (const T *a = m_begin, *b = other.m_begin; a != m_end; ++a, ++b) {
        if (!(*a == *b)) return false;
    }
    return true;
}

// The first difference decides, then the length: {2} is above {1, 9}, and {1, 2} is below {1, 2,
// 3}. A NaN is neither above nor below its counterpart, so that position is passed over.
template <typename T>
int32_t KxUVectorOf<T>::CompareElements(const KxUVectorOf& other) const {
    const ptrdiff_t length = m_end - m_begin;
    const ptrdiff_t otherLength = other.m_end - other.m_begin;
    const ptrdiff_t common = std::min(length, otherLength);
    for (ptrdiff_t i = 0; i < common; ++i) {
        if (m_begin[i] > other.m_begin[i]) return 1;
        if (m_begin[i] < other.m_begin[i]) return -1;
    }
    if (length == otherLength) return 0;
    return length > otherLength ? 1 : -1;
}

template <typename T>
int32_t KxUVectorOf<T>::IndexOf(T value) const {
    for (const T* p = m_begin; p != m_end; ++p) {
        if (*p == value) return int32_t(p - m_begin);
    }
    return -1;
}

// The value is taken by copy, so pushing one of the vector's own elements works even when the
// block moves. The returned pointer is good only until the block is next replaced; null means that
// nothing was added.
template <typename T>
T* KxUVectorOf<T>::PushBack(T value) {
    if (m_end == m_capacityEnd) {
        const ptrdiff_t capacity = m_capacityEnd - m_begin;
        // Asks for one more element and uses whatever the rounding adds as spare room: if 20 bytes
        // were rounded to 32, an int32_t vector would get a capacity of 8 and not 5.
        const size_t rounded = KxUMemory::GetRoundedSize(Bytes<T>(capacity + 1));
        T* block = static_cast<T*>(KxUMemory::Realloc(m_begin, Bytes<T>(capacity), rounded, 1));
        if (!block) return nullptr;
        m_begin = block;
        // The vector was full, so its old capacity is also its length.
        m_end = block + capacity;
        m_capacityEnd = block + rounded / sizeof(T);
    }
    *m_end = value;
    return m_end++;
}

// The index must lie between 0 and the length; the length itself appends.
template <typename T>
T* KxUVectorOf<T>::InsertAt(int32_t index, T value) {
    return InsertAtPosition(m_begin + index, value);
}

template <typename T>
T* KxUVectorOf<T>::InsertAtPosition(T* position, const T& value) {
    // Kept as an index because position points into the old block, which growth frees.
    const ptrdiff_t index = position - m_begin;
    const ptrdiff_t length = m_end - m_begin;
    if (m_end == m_capacityEnd) {
        // The value may live in this vector's block, so it is stored before the old block goes.
        const size_t rounded = KxUMemory::GetRoundedSize(Bytes<T>(length + 1));
        T* block = static_cast<T*>(KxUMemory::Alloc(rounded, 1, 0));
        if (!block) return nullptr;
        if (index > 0) std::memcpy(block, m_begin, Bytes<T>(index));
        block[index] = value;
        if (length > index) std::memcpy(block + index + 1, position, Bytes<T>(length - index));
        KxUMemory::Free(m_begin, Bytes<T>(m_capacityEnd - m_begin), 1);
        m_begin = block;
        m_end = block + length + 1;
        m_capacityEnd = block + rounded / sizeof(T);
        return block + index;
    }
    // The value may be an element that the move shifts. Inserting the second element of {10, 20,
    // 30} at the front would otherwise read 10, which has just moved into its place.
    const T copy = value;
    if (length > index) std::memmove(position + 1, position, Bytes<T>(length - index));
    *position = copy;
    ++m_end;
    return position;
}

template <typename T>
void KxUVectorOf<T>::InsertRange(int32_t index, const T* first, const T* last) {
    const ptrdiff_t count = last - first;
    if (count <= 0) return;
    const ptrdiff_t length = m_end - m_begin;
    if (m_capacityEnd - m_end < count) {
        // Grows to double the length, or to an exact fit if the range is longer: length 4 gives 8
        // for 2 new elements and 14 for 10.
        const ptrdiff_t capacity = length + std::max(length, count);
        T* block = static_cast<T*>(KxUMemory::Alloc(Bytes<T>(capacity), 1, 0));
        if (!block) return;
        if (index > 0) std::memcpy(block, m_begin, Bytes<T>(index));
        // The old block is still alive here, so the range may come from this vector.
        std::memcpy(block + index, first, Bytes<T>(count));
        if (length > index) std::memcpy(block + index + count, m_begin + index, Bytes<T>(length - index));
        KxUMemory::Free(m_begin, Bytes<T>(m_capacityEnd - m_begin), 1);
        m_begin = block;
        m_end = block + length + count;
        m_capacityEnd = block + capacity;
        return;
    }
    T* position = m_begin + index;
    // A range of this vector's own elements: the part from position on moves up with the tail.
    const bool own = first < m_end && last > m_begin;
    // Counts the elements of the range that lie before position and so stay put. Inserting b, c of
    // {a, b, c, d} at index 2 gives 1: the tail c, d moves to 4 and 5, b is copied to 2, then c is
    // read from its new place 4 into 3, giving a, b, b, c, c, d.
    const ptrdiff_t before = own ? std::clamp<ptrdiff_t>(position - first, 0, count) : count;
    if (length > index) std::memmove(position + count, position, Bytes<T>(length - index));
    std::memmove(position, first, Bytes<T>(before));
    if (before < count) std::memmove(position + before, first + before + count, Bytes<T>(count - before));
    m_end += count;
}

// The returned index now names the element after the erased one, so a loop can continue from it
// without stepping.
template <typename T>
int32_t KxUVectorOf<T>::EraseAt(int32_t index) {
    EraseRange(index, index + 1);
    return index;
}

// Both indexes must lie within the length. The block keeps its size, so later insertions can use
// the freed room.
template <typename T>
void KxUVectorOf<T>::EraseRange(int32_t first, int32_t last) {
    if (last <= first) return;
    T* tail = m_begin + last;
    if (tail < m_end) std::memmove(m_begin + first, tail, Bytes<T>(m_end - tail));
    m_end -= last - first;
}

// Makes the capacity exactly count, without rounding. A failed allocation is not reported, so
// callers that need the room must look at the capacity afterwards, as Resize does.
template <typename T>
void KxUVectorOf<T>::Reserve(int32_t count) {
    const ptrdiff_t capacity = m_capacityEnd - m_begin;
    if (capacity >= count) return;
    const ptrdiff_t length = m_end - m_begin;
    T* block = static_cast<T*>(KxUMemory::Realloc(m_begin, Bytes<T>(capacity), Bytes<T>(count), 1));
    if (!block) return;
    m_begin = block;
    m_end = block + length;
    m_capacityEnd = block + count;
}

// Shrinking only moves the end. If growth fails, the length stays as it was.
template <typename T>
void KxUVectorOf<T>::Resize(int32_t count) {
    if (count < 0) throw KxUVectorNegativeSize();
    const ptrdiff_t length = m_end - m_begin;
    if (count > length) {
        Reserve(count);
        if (m_capacityEnd - m_begin < count) return;
        // All-zero bytes are null, 0 or 0.0 for the element types used here. The cleared part may
        // hold old values left by an earlier shrink.
        std::memset(static_cast<void*>(m_end), 0, Bytes<T>(count - length));
    }
    m_end = m_begin + count;
}

// No element is copied: pointers to elements stay valid but now belong to the other vector.
template <typename T>
void KxUVectorOf<T>::Swap(KxUVectorOf& other) {
    std::swap(m_begin, other.m_begin);
    std::swap(m_end, other.m_end);
    std::swap(m_capacityEnd, other.m_capacityEnd);
}

// The bodies live in this file, so another element type needs its own line here to link.
template class KxUVectorOf<void*>;
template class KxUVectorOf<int32_t>;
template class KxUVectorOf<double>;
template class KxUVectorOf<uint64_t>;

// The base version would return quietly for a negative count, because no capacity is below it;
// this one throws.
void KxUVoidPtrVector::Reserve(int32_t count) {
    if (count < 0) throw KxUVectorNegativeSize();
    KxUVectorOf<void*>::Reserve(count);
}
