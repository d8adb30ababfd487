#pragma once
#include "runtime/string.h"
#include "runtime/vector.h"

// A pointer vector that owns the string holders it holds: erasing elements, emptying or
// destroying the vector deletes their holders. Not copyable.
template <typename Holder>
class KxUHolderVector : public KxUPtrVector<Holder> {
public:
    KxUHolderVector() = default;
    ~KxUHolderVector() { DeleteAll(); }
    KxUHolderVector(const KxUHolderVector&) = delete;
    KxUHolderVector& operator=(const KxUHolderVector&) = delete;

    int32_t EraseAt(int32_t index) {
        EraseRange(index, index + 1);
        return index;
    }
    void EraseRange(int32_t first, int32_t last) {
        for (int32_t i = first; i < last; ++i) {
            if (Holder* holder = this->GetAt(i)) holder->Delete();
        }
        KxUPtrVector<Holder>::EraseRange(first, last);
    }
    // Deletes every holder and empties the vector (its buffer is kept).
    void DeleteAll() { EraseRange(0, this->GetLength()); }
};

// 8-bit and wide strings.
using KxUStringPtrVector = KxUHolderVector<KxUStrHolder>;
using KxUWStringPtrVector = KxUHolderVector<KxUWcsHolder>;

// Wide texts handed out as one array of pointers: Add copies a text into a new holder, which the
// second vector owns, and appends its pointer to the first.
class KX_API KxUWcsList {
public:
    bool Add(const char16_t* text);  // false when the copy could not be made
    int32_t GetLength() const { return m_texts.GetLength(); }
    const char16_t* GetAt(int32_t index) const { return m_texts.GetAt(index); }
    const KxUPtrVector<char16_t>& GetTexts() const { return m_texts; }

private:
    KxUPtrVector<char16_t> m_texts;
    KxUWStringPtrVector m_holders;
};

// Appends the pieces of text between separators as new holders; a separator at the very end adds
// no empty last piece, and a null or empty separator leaves the text whole. Returns the vector's
// new length (the vector is not emptied first).
KX_API int32_t KxUStrSplit(const char* text, const char* separator, KxUStringPtrVector* vector);
KX_API int32_t KxUWcsSplit(const char16_t* text, const char16_t* separator, KxUWStringPtrVector* vector);
