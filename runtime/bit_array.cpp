// Bit sets over 32-bit words; every whole-word write ends by masking the tail of the last word.
#include "runtime/bit_array.h"

#include <cstring>
#include <utility>

#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace {

KxUComponent g_bit_array_component;

size_t WordBytes(int32_t count) {
    return size_t(KxUBitArray::WordCount(count)) * sizeof(uint32_t);
}

// The low ((count - 1) mod 32) + 1 bits: the defined bits of the last word.
uint32_t TailMask(int32_t count) {
    // Masking with 31 lets a full last word work: count 32 shifts by 31 and gives 0xFFFFFFFF,
    // while count 70 shifts by 5 and gives 0x3F. The count must be above 0.
    const uint32_t m = uint32_t(1) << ((count - 1) & 31);
    return m | (m - 1);
}

}  // namespace

void KxUBitArray::Init() {
    if (!KxUComponent::Init(&g_bit_array_component, "KxUBitArray")) return;
    KxUError::Init();
    KxUMemory::Init();
}

void KxUBitArray::Term() {
    // The modules are released in the reverse order of Init, and only when KxUComponent::Term
    // answers true.
    if (!KxUComponent::Term(&g_bit_array_component)) return;
    KxUMemory::Terminate();
    KxUError::Term();
}

int32_t KxUBitArray::IsInitialised() {
    return g_bit_array_component.initCount;
}

KxUBitArray::KxUBitArray(int32_t count) : m_words(nullptr), m_count(count > 0 ? count : 0) {
    m_words = static_cast<uint32_t*>(KxUMemory::Alloc(WordBytes(m_count), 4, 0));
    // After a failed allocation the count must drop to 0 before MaskTail runs, or MaskTail would
    // write through null.
    if (!m_words) m_count = 0;
    MaskTail();
}

// m_words is declared before m_count, so it is already set when the count is chosen; a null copy
// gives an empty array.
KxUBitArray::KxUBitArray(const uint32_t* words, int32_t count)
    : m_words(CopyWords(words, count)), m_count(m_words ? count : 0) {
    MaskTail();
}

KxUBitArray::~KxUBitArray() {
    KxUMemory::Free(m_words, WordBytes(m_count), 4);
}

uint32_t* KxUBitArray::CopyWords(const uint32_t* words, int32_t count) {
    const size_t bytes = WordBytes(count);
    uint32_t* copy = static_cast<uint32_t*>(KxUMemory::Alloc(bytes, 4, 0));
    if (copy) std::memcpy(copy, words, bytes);
    return copy;
}

void KxUBitArray::MaskTail() {
    if (m_count > 0) m_words[WordCount(m_count) - 1] &= TailMask(m_count);
}

void KxUBitArray::Assign(const KxUBitArray& other) {
    if (this == &other) return;
    if (WordCount(m_count) == WordCount(other.m_count)) {
        // The source's tail is already masked, so a plain copy needs no MaskTail.
        if (m_words) std::memcpy(m_words, other.m_words, WordBytes(other.m_count));
        m_count = other.m_count;
        return;
    }
    uint32_t* words = CopyWords(other.m_words, other.m_count);
    // Null means failure only when the source has bits; the old contents then stay as they were.
    if (!words && other.m_count > 0) return;
    // Free is given the old size, so m_count may change only after this call.
    KxUMemory::Free(m_words, WordBytes(m_count), 4);
    m_words = words;
    m_count = other.m_count;
}

void KxUBitArray::Swap(KxUBitArray& other) {
    std::swap(m_words, other.m_words);
    std::swap(m_count, other.m_count);
}

void KxUBitArray::ClearAll() {
    if (m_words) std::memset(m_words, 0, WordBytes(m_count));
}

void KxUBitArray::SetAll() {
    if (!m_words) return;
    std::memset(m_words, 0xFF, WordBytes(m_count));
    MaskTail();
}

uint32_t KxUBitArray::Set(int32_t bit) {
    const uint32_t mask = Mask(bit);
    m_words[bit >> 5] |= mask;
    return mask;
}

void KxUBitArray::Clear(int32_t bit) {
    m_words[bit >> 5] &= ~Mask(bit);
}

bool KxUBitArray::NoneSet() const {
    for (int32_t i = 0, n = WordCount(m_count); i < n; ++i) {
        if (m_words[i]) return false;
    }
    return true;
}

bool KxUBitArray::AllSet() const {
    const int32_t n = WordCount(m_count);
    if (n == 0) return true;
    for (int32_t i = 0; i < n - 1; ++i) {
        if (m_words[i] != ~uint32_t(0)) return false;
    }
    // An exact comparison is enough because the bits above the count are kept at 0.
    return m_words[n - 1] == TailMask(m_count);
}

void KxUBitArray::Resize(int32_t count) {
    if (count <= 0) {
        KxUMemory::Free(m_words, WordBytes(m_count), 4);
        m_words = nullptr;
        m_count = 0;
        return;
    }
    // Going from 33 to 40 bits stays at two words and changes only the count; the added bits read
    // 0 because the tail was masked before. If Realloc fails, the array keeps its old words and
    // count.
    if (WordCount(count) != WordCount(m_count)) {
        void* words = KxUMemory::Realloc(m_words, WordBytes(m_count), WordBytes(count), 4);
        if (!words) return;
        m_words = static_cast<uint32_t*>(words);
    }
    m_count = count;
    MaskTail();
}
