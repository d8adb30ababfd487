#pragma once
#include "runtime/api.h"

class KxUString;
class KxUString8;

// Splits a text into tokens at delimiter units, keeping quoted parts (quote units included) together.
// The text, delimiters and quotes are heap-string copies owned by the tokeniser. In the normal mode
// runs of delimiters count as one and leading and trailing delimiters give no token; with empty
// tokens every delimiter ends a token and the end of the text ends the last one. A quote that is
// never closed gives an empty token and leaves the tokeniser exhausted.
template <typename Unit, typename String>
class KxUTokeniserOf {
public:
    // Delimiters space, tab, line feed, carriage return and form feed.
    explicit KxUTokeniserOf(const Unit* text);
    KxUTokeniserOf(const Unit* text, const Unit* delimiters);  // default quotes: " ' `
    // Null quotes: the default quotes.
    KxUTokeniserOf(const Unit* text, const Unit* delimiters, bool emptyTokens, bool quoting,
                   const Unit* quotes);
    ~KxUTokeniserOf();
    KxUTokeniserOf(const KxUTokeniserOf&) = delete;
    KxUTokeniserOf& operator=(const KxUTokeniserOf&) = delete;

    bool HasMoreTokens() const;
    // The next token into token; an empty token when none is left.
    void NextToken(String* token);
    // With quoting and before the end: inside a quote, whether the unit closes it; outside, whether
    // it is a quote unit, which then becomes the present quote unit.
    bool IsQuoteAt(int32_t position);
    bool IsDelimiterAt(int32_t position) const;  // false inside a quote, true at the end

private:
    bool IsDelimiter(Unit unit) const;

    Unit* m_text;
    int32_t m_position = 0;
    Unit* m_delimiters;
    int32_t m_emptyTokens;
    Unit* m_quotes;
    int32_t m_quoting;
    int32_t m_insideQuote = 0;
    Unit m_quoteUnit = 0;
    int32_t m_length;  // of the text, which never changes
};

extern template class KX_API KxUTokeniserOf<char16_t, KxUString>;
extern template class KX_API KxUTokeniserOf<char, KxUString8>;

// The wide tokeniser; its class carries the component "KxUStringTokeniser".
class KX_API KxUStringTokeniser : public KxUTokeniserOf<char16_t, KxUString> {
public:
    using KxUTokeniserOf<char16_t, KxUString>::KxUTokeniserOf;

    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

class KX_API KxUStringTokeniser8 : public KxUTokeniserOf<char, KxUString8> {
public:
    using KxUTokeniserOf<char, KxUString8>::KxUTokeniserOf;
};
