// Heap strings and their holders. A heap string carries no header: its allocation size is
// always (text length + 1) units, recomputed from the text when it is freed.
#include <cstring>
#include <new>

#include "runtime/memory.h"
#include "runtime/string.h"

namespace {

template <typename Unit>
size_t BoundedUnitCount(const Unit* text, size_t max) {
    // The bound is tested before the unit is read, so a source without a terminator works as long
    // as max units are readable. "abcdef" with max 3 gives 3.
    size_t n = 0;
    while (n < max && text[n]) ++n;
    return n;
}

template <typename Unit>
Unit* Copy(const Unit* text, size_t max) {
    // Null stays null, while an empty text gets a block of one terminating unit.
    if (!text) return nullptr;
    const size_t n = BoundedUnitCount(text, max);
    Unit* copy = static_cast<Unit*>(KxUMemory::Alloc((n + 1) * sizeof(Unit), 1, 0));
    if (!copy) return nullptr;
    std::memcpy(copy, text, n * sizeof(Unit));
    copy[n] = 0;
    return copy;
}

template <typename Unit>
void Free(Unit* text) {
    // The text must still have the length it was allocated with: a zero written earlier into it
    // would make this size smaller than the block.
    if (text) KxUMemory::Free(text, (BoundedUnitCount(text, SIZE_MAX) + 1) * sizeof(Unit), 1);
}

template <typename Unit>
void Replace(Unit** text, const Unit* value, size_t max) {
    // The same pointer returns before max is looked at, so a text cannot be shortened by assigning
    // it to itself.
    if (*text == value) return;
    // Copying before freeing lets value point into the old text. A failed copy leaves the target
    // null.
    Unit* copy = Copy(value, max);
    Free(*text);
    *text = copy;
}

template <typename Holder, typename Unit>
Holder* CreateHolder(const Unit* text) {
    void* block = KxUMemory::Alloc(sizeof(Holder), alignof(Holder), 0);
    if (!block) return nullptr;
    Holder* holder = new (block) Holder;
    // A null text still gives a holder, one whose text is null.
    holder->Text() = Copy(text, SIZE_MAX);
    return holder;
}

template <typename Holder>
void DeleteHolder(Holder* holder) {
    // The block came from KxUMemory::Alloc and not from plain new, so the destructor is run by
    // hand and the size and alignment of the allocation are repeated.
    holder->~Holder();
    KxUMemory::Free(holder, sizeof(Holder), alignof(Holder));
}

constexpr size_t Limit(int32_t n) {
    // A plain cast would turn -1 into a huge limit and copy the whole text; here it copies
    // nothing.
    return n < 0 ? 0 : size_t(n);
}

}  // namespace

char* KxUStrDup(const char* text) {
    return Copy(text, SIZE_MAX);
}
char16_t* KxUWcsDup(const char16_t* text) {
    return Copy(text, SIZE_MAX);
}
char* KxUStrNDup(const char* text, int32_t n) {
    return Copy(text, Limit(n));
}
char16_t* KxUWcsNDup(const char16_t* text, int32_t n) {
    return Copy(text, Limit(n));
}
void KxUStrFree(char* text) {
    Free(text);
}
void KxUWcsFree(char16_t* text) {
    Free(text);
}

void KxUStrSetEmpty(char** text) {
    // The new text is a literal, so freeing first cannot destroy the source.
    Free(*text);
    *text = Copy("", 0);
}
void KxUWcsSetEmpty(char16_t** text) {
    Free(*text);
    *text = Copy(u"", 0);
}

void KxUStrAssign(char** text, const char* value) {
    Replace(text, value, SIZE_MAX);
}
void KxUWcsAssign(char16_t** text, const char16_t* value) {
    Replace(text, value, SIZE_MAX);
}
void KxUStrAssignN(char** text, const char* value, int32_t n) {
    Replace(text, value, Limit(n));
}
void KxUWcsAssignN(char16_t** text, const char16_t* value, int32_t n) {
    Replace(text, value, Limit(n));
}

void KxUWcsSwap(char16_t** a, char16_t** b) {
    char16_t* t = *a;
    *a = *b;
    *b = t;
}
void KxUWcsSwap(char** a, char** b) {
    char* t = *a;
    *a = *b;
    *b = t;
}

int32_t KxUStrByteSize(const char* text) {
    return text ? int32_t(std::strlen(text) + 1) : 0;
}
int32_t KxUWcsByteSize(const char16_t* text) {
    // Bytes, not units, with the terminator included: "wx" gives (2 + 1) * 2 = 6, and null gives
    // 0.
    return text ? int32_t((BoundedUnitCount(text, SIZE_MAX) + 1) * sizeof(char16_t)) : 0;
}

KxUStrHolder* KxUStrHolder::Create(const char* text) {
    return CreateHolder<KxUStrHolder>(text);
}
void KxUStrHolder::Delete() {
    // Returns the holder's own storage, so its pointer is dead after this call.
    DeleteHolder(this);
}
KxUWcsHolder* KxUWcsHolder::Create(const char16_t* text) {
    return CreateHolder<KxUWcsHolder>(text);
}
void KxUWcsHolder::Delete() {
    DeleteHolder(this);
}
