// Vectors of owned strings, the wide text list and splitting. One template body splits both widths.
#include "runtime/string_vector.h"

#include "runtime/sys_crt.h"

namespace {

// The overloads of Search and AssignN choose the function for the unit's width, so Split and
// AppendPiece need one body.
inline const char* Search(const char* text, const char* pattern) {
    return KxUSysStrStr(text, pattern);
}
inline const char16_t* Search(const char16_t* text, const char16_t* pattern) {
    return KxUSysWcsStr(text, pattern);
}

inline void AssignN(char** text, const char* value, int32_t n) {
    KxUStrAssignN(text, value, n);
}
inline void AssignN(char16_t** text, const char16_t* value, int32_t n) {
    KxUWcsAssignN(text, value, n);
}

template <typename Holder, typename Unit>
bool AppendPiece(KxUHolderVector<Holder>* vector, const Unit* piece, int32_t n) {
    // Create copies up to the terminator, but a piece usually ends in mid-text. The holder
    // therefore starts with null, and AssignN copies just n units.
    Holder* holder = Holder::Create(nullptr);
    if (!holder) return false;
    AssignN(&holder->Text(), piece, n);
    vector->PushBack(holder);
    return true;
}

template <typename Holder, typename Unit>
int32_t Split(const Unit* text, const Unit* separator, KxUHolderVector<Holder>* vector) {
    if (!vector) return 0;
    // The result is the vector's total, including entries it held before the call.
    if (!text) return vector->GetLength();
    int32_t separatorLength = 0;
    if (separator) {
        while (separator[separatorLength]) ++separatorLength;
    }
    while (*text) {
        // A null or empty separator has length 0, so no search is made and the whole text becomes
        // one piece.
        const Unit* at = separatorLength ? Search(text, separator) : nullptr;
        if (!at) {
            int32_t length = 0;
            while (text[length]) ++length;
            AppendPiece(vector, text, length);
            break;
        }
        if (!AppendPiece(vector, text, int32_t(at - text))) break;
        // Neighbouring separators give an empty piece, but a final one does not: "a,,b" gives "a",
        // "" and "b", while "a," gives just "a".
        text = at + separatorLength;
    }
    return vector->GetLength();
}

}  // namespace

bool KxUWcsList::Add(const char16_t* text) {
    KxUWcsHolder* holder = KxUWcsHolder::Create(text);
    if (!holder) return false;
    m_holders.PushBack(holder);
    // Pushed in the same order as the holders, so a text and its owner share an index.
    m_texts.PushBack(holder->Text());
    return true;
}

int32_t KxUStrSplit(const char* text, const char* separator, KxUStringPtrVector* vector) {
    return Split(text, separator, vector);
}

int32_t KxUWcsSplit(const char16_t* text, const char16_t* separator, KxUWStringPtrVector* vector) {
    return Split(text, separator, vector);
}
