// One body for the wide and the 8-bit tokeniser; a scan walks the text once per token.
#include "runtime/tokeniser.h"

#include "runtime/component.h"
#include "runtime/string.h"

namespace {

// Only the wide tokeniser's Init and Term touch this; creating a tokeniser or scanning does not
// consult it.
KxUComponent g_tokeniser_component;

// Overloads on the unit type let the template body below call one name for both widths.
char* Dup(const char* text) {
    return KxUStrDup(text);
}
char16_t* Dup(const char16_t* text) {
    return KxUWcsDup(text);
}
void Free(char* text) {
    KxUStrFree(text);
}
void Free(char16_t* text) {
    KxUWcsFree(text);
}
int32_t Length(const char* text) {
    return KxUStrLen(text);
}
int32_t Length(const char16_t* text) {
    return KxUWcsLen(text);
}

// Declared without a body, so a unit type other than the two below fails to compile.
template <typename Unit>
struct Defaults;
template <>
struct Defaults<char> {
    static constexpr const char* kDelimiters = " \t\n\r\f";
    static constexpr const char* kQuotes = "\"'`";
};
template <>
struct Defaults<char16_t> {
    static constexpr const char16_t* kDelimiters = u" \t\n\r\f";
    static constexpr const char16_t* kQuotes = u"\"'`";
};

// A null set holds nothing. The loop stops at the set's terminating zero before comparing it, so a
// zero unit is never a member.
template <typename Unit>
bool Contains(const Unit* set, Unit unit) {
    if (!set) return false;
    for (; *set; ++set) {
        if (*set == unit) return true;
    }
    return false;
}

}  // namespace

void KxUStringTokeniser::Init() {
    KxUComponent::Init(&g_tokeniser_component, "KxUStringTokeniser");
}

void KxUStringTokeniser::Term() {
    KxUComponent::Term(&g_tokeniser_component);
}

int32_t KxUStringTokeniser::IsInitialised() {
    return g_tokeniser_component.initCount;
}

template <typename Unit, typename String>
KxUTokeniserOf<Unit, String>::KxUTokeniserOf(const Unit* text)
    : KxUTokeniserOf(text, Defaults<Unit>::kDelimiters, false, true, nullptr) {}

template <typename Unit, typename String>
KxUTokeniserOf<Unit, String>::KxUTokeniserOf(const Unit* text, const Unit* delimiters)
    : KxUTokeniserOf(text, delimiters, false, true, nullptr) {}

// Members are initialised in the order the class declares them, so m_text is ready when m_length
// measures it.
template <typename Unit, typename String>
KxUTokeniserOf<Unit, String>::KxUTokeniserOf(const Unit* text, const Unit* delimiters, bool emptyTokens,
                                             bool quoting, const Unit* quotes)
    : m_text(Dup(text)),
      m_delimiters(Dup(delimiters)),
      m_emptyTokens(emptyTokens),
      m_quotes(Dup(quotes ? quotes : Defaults<Unit>::kQuotes)),
      m_quoting(quoting),
      m_length(Length(m_text)) {}

template <typename Unit, typename String>
KxUTokeniserOf<Unit, String>::~KxUTokeniserOf() {
    Free(m_quotes);
    Free(m_delimiters);
    Free(m_text);
}

template <typename Unit, typename String>
bool KxUTokeniserOf<Unit, String>::IsDelimiter(Unit unit) const {
    return Contains<Unit>(m_delimiters, unit);
}

template <typename Unit, typename String>
bool KxUTokeniserOf<Unit, String>::HasMoreTokens() const {
    // The position may equal the length here, because the end of the text closes one more token:
    // after "a" in "a," an empty one is still due.
    if (m_emptyTokens) return m_position <= m_length;
    if (m_position >= m_length) return false;
    if (m_insideQuote) return true;
    for (int32_t i = m_position; i < m_length; ++i) {
        if (!IsDelimiter(m_text[i])) return true;
    }
    return false;
}

// Outside a quote this records the unit it finds, which is why it is not const. Inside, only that
// same unit matches, so a double quote within single quotes is plain text.
template <typename Unit, typename String>
bool KxUTokeniserOf<Unit, String>::IsQuoteAt(int32_t position) {
    if (!m_quoting || position < 0 || position >= m_length) return false;
    const Unit unit = m_text[position];
    if (m_insideQuote) return unit == m_quoteUnit;
    if (!Contains<Unit>(m_quotes, unit)) return false;
    m_quoteUnit = unit;
    return true;
}

template <typename Unit, typename String>
bool KxUTokeniserOf<Unit, String>::IsDelimiterAt(int32_t position) const {
    // The quote test comes before the end test, so an open quote is not ended by the end of the
    // text.
    if (m_insideQuote) return false;
    if (position >= m_length) return true;
    return IsDelimiter(m_text[position]);
}

// In the text x "a b" y the second call starts at 2, where the quote opens. The blank at 4 is
// passed over, the quote closes at 6, and the blank at 7 ends the token, so units 2 to 6 are
// returned and the next call starts at 8.
template <typename Unit, typename String>
void KxUTokeniserOf<Unit, String>::NextToken(String* token) {
    int32_t start = m_position;
    m_insideQuote = 0;
    // Cleared first, so both ways out without a token leave it empty.
    token->SetEmpty();
    if (!HasMoreTokens()) return;
    bool seen = false;
    int32_t i = start;
    for (;; ++i) {
        if (i > m_length) break;  // an unclosed quote ran past the end: no token
        if (IsQuoteAt(i)) m_insideQuote = !m_insideQuote;
        if (!IsDelimiterAt(i)) {  // quoted units and other non-delimiters belong to the token
            seen = true;
            continue;
        }
        // With empty tokens a delimiter ends a token even when nothing precedes it, so the second
        // comma of "a,,b" yields one of length 0.
        if (seen || m_emptyTokens) {
            token->AssignN(m_text + start, i - start);
            break;
        }
        start = i + 1;  // a leading delimiter
    }
    // Steps over the delimiter that ended the token. At the end of the text this puts the position
    // past the length, which HasMoreTokens reports as exhausted in both modes.
    m_position = i + 1;
}

// The header declares these two instantiations extern, so their code has to be produced here.
template class KxUTokeniserOf<char16_t, KxUString>;
template class KxUTokeniserOf<char, KxUString8>;
