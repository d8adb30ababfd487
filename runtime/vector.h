#pragma once
#include "runtime/api.h"

// Thrown by the vectors' Resize (and the pointer vector's Reserve) for a negative count.
class KX_API KxUVectorNegativeSize {};

// The component of the vector classes: it only makes sure the memory manager is initialised.
class KX_API KxUVector {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

// The layout and rules every engine vector shares: begin, end and capacity-end pointers into one
// KxUMemory block of alignment 1, sized capacity × element size and always freed with that size.
// A vector that never allocated holds three null pointers. Indices, lengths and capacities are
// 32-bit and trusted: nothing is bounds-checked.
//
// Growth: PushBack and InsertAt on a full vector take the allocator's rounded size for one more
// element, so small vectors double; InsertRange that does not fit grows to length + max(length,
// range); Reserve, Resize, copies and assignments into a too small vector allocate exactly.
template <typename T>
class KxUVectorOf {
public:
    KxUVectorOf() = default;
    KxUVectorOf(const T* first, const T* last);
    KxUVectorOf(const KxUVectorOf& other);
    ~KxUVectorOf();
    KxUVectorOf& operator=(const KxUVectorOf& other) {
        Assign(other);
        return *this;
    }

    void Assign(const KxUVectorOf& other);
    bool Equals(const KxUVectorOf& other) const;  // element-wise ==, so a NaN equals nothing
    int32_t IndexOf(T value) const;               // -1 when absent
    T* PushBack(T value);                         // the new element's slot
    T* InsertAt(int32_t index, T value);          // index = length appends; the inserted slot
    void InsertRange(int32_t index, const T* first, const T* last);
    int32_t EraseAt(int32_t index);  // the same index, now holding the next element
    void EraseRange(int32_t first, int32_t last);
    void Reserve(int32_t count);  // a negative count does nothing
    void Resize(int32_t count);   // new elements are zero; throws KxUVectorNegativeSize when negative
    void Swap(KxUVectorOf& other);

    T GetAt(int32_t index) const { return m_begin[index]; }
    T& operator[](int32_t index) { return m_begin[index]; }
    const T& operator[](int32_t index) const { return m_begin[index]; }
    int32_t GetLength() const { return int32_t(m_end - m_begin); }
    int32_t GetCapacity() const { return int32_t(m_capacityEnd - m_begin); }
    bool IsEmpty() const { return m_begin == m_end; }
    T* Begin() { return m_begin; }
    T* End() { return m_end; }
    const T* Begin() const { return m_begin; }
    const T* End() const { return m_end; }

protected:
    // Lexicographic; the longer of two vectors where one is a prefix of the other is greater.
    int32_t CompareElements(const KxUVectorOf& other) const;
    T* InsertAtPosition(T* position, const T& value);

    T* m_begin = nullptr;
    T* m_end = nullptr;
    T* m_capacityEnd = nullptr;
};

extern template class KX_API KxUVectorOf<void*>;
extern template class KX_API KxUVectorOf<int32_t>;
extern template class KX_API KxUVectorOf<double>;
extern template class KX_API KxUVectorOf<uint64_t>;

// Untyped pointers, not owned.
class KX_API KxUVoidPtrVector : public KxUVectorOf<void*> {
public:
    using KxUVectorOf<void*>::KxUVectorOf;
    using KxUVectorOf<void*>::InsertAt;

    // Inserts before the element at position (End() appends); the inserted slot.
    void** InsertAt(void** position, void* const& value) { return InsertAtPosition(position, value); }
    void Reserve(int32_t count);  // throws KxUVectorNegativeSize when negative
};

// Signed 32-bit integers.
class KX_API KxUIntVector : public KxUVectorOf<int32_t> {
public:
    using KxUVectorOf<int32_t>::KxUVectorOf;
    int32_t Compare(const KxUIntVector& other) const { return CompareElements(other); }
};

// Doubles; equality is ordered, a NaN is neither less nor greater than anything.
class KX_API KxUDoubleVector : public KxUVectorOf<double> {
public:
    using KxUVectorOf<double>::KxUVectorOf;
    void PushBack(double value) { KxUVectorOf<double>::PushBack(value); }
    int32_t Compare(const KxUDoubleVector& other) const { return CompareElements(other); }
};

// Unsigned 64-bit integers.
class KX_API KxUVector64 : public KxUVectorOf<uint64_t> {
public:
    using KxUVectorOf<uint64_t>::KxUVectorOf;
    int32_t Compare(const KxUVector64& other) const { return CompareElements(other); }
};

// Typed view of a pointer vector: no data of its own, only casts.
template <typename T>
class KxUPtrVector : public KxUVoidPtrVector {
public:
    KxUPtrVector() = default;
    KxUPtrVector(T* const* first, T* const* last)
        : KxUVoidPtrVector(reinterpret_cast<void* const*>(first), reinterpret_cast<void* const*>(last)) {}

    T* GetAt(int32_t index) const { return static_cast<T*>(m_begin[index]); }
    T*& operator[](int32_t index) { return reinterpret_cast<T*&>(m_begin[index]); }
    T* const& operator[](int32_t index) const { return reinterpret_cast<T* const&>(m_begin[index]); }
    int32_t IndexOf(T* value) const { return KxUVoidPtrVector::IndexOf(value); }
    T** PushBack(T* value) { return reinterpret_cast<T**>(KxUVoidPtrVector::PushBack(value)); }
    T** InsertAt(int32_t index, T* value) {
        return reinterpret_cast<T**>(KxUVoidPtrVector::InsertAt(index, value));
    }
    T** InsertAt(T** position, T* const& value) {
        void* const element = value;
        return reinterpret_cast<T**>(KxUVoidPtrVector::InsertAt(reinterpret_cast<void**>(position), element));
    }
    void InsertRange(int32_t index, T* const* first, T* const* last) {
        KxUVoidPtrVector::InsertRange(index, reinterpret_cast<void* const*>(first),
                                      reinterpret_cast<void* const*>(last));
    }
    void Swap(KxUPtrVector& other) { KxUVoidPtrVector::Swap(other); }
    T** Begin() { return reinterpret_cast<T**>(m_begin); }
    T** End() { return reinterpret_cast<T**>(m_end); }
    T* const* Begin() const { return reinterpret_cast<T* const*>(m_begin); }
    T* const* End() const { return reinterpret_cast<T* const*>(m_end); }
};

// Deletes the owned elements the predicate names (it sees each as const T&), in one pass; the others
// keep their order.
template <typename T, typename Predicate>
void KxUDeleteOwnedWhere(KxUPtrVector<T>& vector, Predicate doomed) {
    int32_t kept = 0;
    for (int32_t i = 0; i < vector.GetLength(); ++i) {
        T* element = vector[i];
        if (doomed(static_cast<const T&>(*element)))
            delete element;
        else
            vector[kept++] = element;
    }
    vector.Resize(kept);
}
