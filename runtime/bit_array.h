#pragma once
#include "runtime/api.h"

// A fixed-length array of bits packed into 32-bit words from KxUMemory; bit i is bit i % 32 of word
// i / 32. The bits of the last word at and above the count are always 0. Bit indices are trusted:
// callers pass indices below the count.
class KX_API KxUBitArray {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Only the unused high bits of the last word are cleared: callers ClearAll or SetAll before use.
    // A count of 0 or below gives an empty array without words.
    explicit KxUBitArray(int32_t count = 0);
    KxUBitArray(const uint32_t* words, int32_t count);  // copies the words, then masks the tail
    ~KxUBitArray();
    KxUBitArray(const KxUBitArray&) = delete;
    KxUBitArray& operator=(const KxUBitArray&) = delete;

    void Assign(const KxUBitArray& other);  // reuses the words when the word counts are equal
    void Swap(KxUBitArray& other);
    void ClearAll();
    void SetAll();
    uint32_t Set(int32_t bit);  // the bit's mask within its word
    void Clear(int32_t bit);
    uint32_t Test(int32_t bit) const { return m_words[bit >> 5] & Mask(bit); }  // the mask when set, else 0
    bool NoneSet() const;
    bool AllSet() const;
    // 0 frees the words; otherwise words are reallocated only when their count changes, existing words
    // kept and new words undefined.
    void Resize(int32_t count);

    // A new KxUMemory block (alignment 4) copying the words for count bits; null for count 0.
    static uint32_t* CopyWords(const uint32_t* words, int32_t count);
    static int32_t WordCount(int32_t count) { return count > 0 ? (count - 1) / 32 + 1 : 0; }

    const uint32_t* GetWords() const { return m_words; }
    int32_t GetCount() const { return m_count; }

private:
    static uint32_t Mask(int32_t bit) { return uint32_t(1) << (bit & 31); }
    void MaskTail();

    uint32_t* m_words;
    int32_t m_count;
};
