// A recursive-descent reader of the two fragment forms; positions index the caller's text, which
// must stay alive until the statement is bound.
#include "storage/sqlite_change_fragment.h"

#include <sqlite3.h>

#include <string>

#include "runtime/number_text.h"
#include "runtime/string.h"
#include "storage/sqlite_connection.h"

namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// SQLite takes every character above ASCII as part of an identifier.
bool IsIdentifierStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
}

// A digit or $ may continue a name but not begin it, so a1$ reads as one identifier while 1a is
// none.
bool IsIdentifierPart(char16_t c) {
    return IsIdentifierStart(c) || IsDigit(c) || c == u'$';
}

// The -1 for anything but a hex digit is what ends the digit scan of a blob literal.
int32_t HexValue(char16_t c) {
    if (IsDigit(c)) return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Folds ASCII letters only, which is enough for matching the keywords NULL and VALUES in either
// case.
char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

}  // namespace

void KxUSQLiteChangeFragment::SkipSpace() {
    while (!AtEnd() && IsSpace(m_text[m_at])) ++m_at;
}

// White space is skipped even when c is not there, so a failed Take may still move the cursor, but
// never past a character that matters to the next reader.
bool KxUSQLiteChangeFragment::Take(char16_t c) {
    SkipSpace();
    if (AtEnd() || m_text[m_at] != c) return false;
    ++m_at;
    return true;
}

// From the opening quote at the cursor to past the closing one; a doubled quote is one character.
bool KxUSQLiteChangeFragment::Quoted(char16_t quote, int32_t* start, int32_t* end) {
    *start = ++m_at;
    // For 'it''s' the scan starts at index 1, steps over the pair at 3 and 4 and stops at 6. The
    // range 1 to 6 still holds the doubled quote; Bind undoubles it for text, and AppendColumn
    // needs it doubled for columns.
    for (;;) {
        if (AtEnd()) return false;
        if (m_text[m_at] == quote) {
            // A quote that is the last character closes the string; looking ahead without the
            // bounds test would read past the text.
            if (m_at + 1 >= m_length || m_text[m_at + 1] != quote) break;
            ++m_at;
        }
        ++m_at;
    }
    *end = m_at++;
    return true;
}

bool KxUSQLiteChangeFragment::Column(Item* item) {
    SkipSpace();
    if (AtEnd()) return false;
    if (m_text[m_at] == u'"') {
        if (!Quoted(u'"', &item->columnStart, &item->columnEnd)) return false;
        item->columnQuoted = true;
        // An empty name in quotes is refused; a bare name cannot be empty, since its first
        // character was tested.
        return item->columnEnd > item->columnStart;
    }
    if (!IsIdentifierStart(m_text[m_at])) return false;
    item->columnStart = m_at;
    while (!AtEnd() && IsIdentifierPart(m_text[m_at])) ++m_at;
    item->columnEnd = m_at;
    item->columnQuoted = false;
    return true;
}

// Picks the form by the first character and leaves the cursor just after the literal. On false the
// item may be half filled and the cursor moved, so both callers give up the whole parse.
bool KxUSQLiteChangeFragment::Literal(Item* item) {
    SkipSpace();
    if (AtEnd()) return false;
    const char16_t first = m_text[m_at];
    if (first == u'\'') {
        item->kind = SQLITE_TEXT;
        return Quoted(u'\'', &item->valueStart, &item->valueEnd);
    }
    if ((first == u'X' || first == u'x') && m_at + 1 < m_length && m_text[m_at + 1] == u'\'') {
        m_at += 2;
        const int32_t start = m_at;
        while (!AtEnd() && HexValue(m_text[m_at]) >= 0) ++m_at;
        // Two digits make a byte, so X'0A1' with three is refused and Bind can read pairs without
        // checking again. X'' passes as an empty blob.
        if (AtEnd() || m_text[m_at] != u'\'' || (m_at - start) % 2 != 0) return false;
        item->kind = SQLITE_BLOB;
        item->valueStart = start;
        item->valueEnd = m_at++;
        return true;
    }
    if (first == u'-' || IsDigit(first)) {
        const int32_t start = m_at;
        if (first == u'-') ++m_at;
        const int32_t digits = m_at;
        while (!AtEnd() && IsDigit(m_text[m_at])) ++m_at;
        // At least one digit must follow the sign directly, so "-" alone and "- 5" both fail.
        if (m_at == digits) return false;
        bool real = false;
        if (!AtEnd() && m_text[m_at] == u'.') {
            real = true;
            const int32_t fraction = ++m_at;
            while (!AtEnd() && IsDigit(m_text[m_at])) ++m_at;
            if (m_at == fraction) return false;
        }
        if (!AtEnd() && (m_text[m_at] == u'e' || m_text[m_at] == u'E')) {
            real = true;
            ++m_at;
            if (!AtEnd() && (m_text[m_at] == u'+' || m_text[m_at] == u'-')) ++m_at;
            const int32_t exponent = m_at;
            while (!AtEnd() && IsDigit(m_text[m_at])) ++m_at;
            if (m_at == exponent) return false;
        }
        // A number running into a name is no number: 12abc fails here, and so does 0x10, whose x
        // follows the digit 0.
        if (!AtEnd() && IsIdentifierPart(m_text[m_at])) return false;
        item->valueStart = start;
        item->valueEnd = m_at;
        if (!real) {
            // Beyond 64 bits SQLite reads an integer literal as a real; so do we.
            uint64_t magnitude = 0;
            bool fits = true;
            for (int32_t i = digits; i < m_at && fits; ++i) {
                const uint64_t digit = uint64_t(m_text[i] - u'0');
                // Tests before multiplying, as the product could wrap. With magnitude
                // 1844674407370955161 a next digit of 5 just reaches UINT64_MAX, while 6 makes the
                // quotient one smaller and ends the loop.
                if (magnitude > (UINT64_MAX - digit) / 10) fits = false;
                magnitude = magnitude * 10 + digit;
            }
            // The negative side reaches one further: -9223372036854775808 stays an integer, the
            // same digits without the sign become a real.
            const uint64_t limit = first == u'-' ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
            if (fits && magnitude <= limit) {
                item->kind = SQLITE_INTEGER;
                // Negating while unsigned avoids the overflow that negating the smallest int64_t
                // would cause.
                item->integer = first == u'-' ? int64_t(0 - magnitude) : int64_t(magnitude);
                return true;
            }
        }
        // The scanner is given no length, so it gets a copy of just the literal. Integers too
        // large for 64 bits arrive here as well as those with a fraction or exponent.
        KxUString number;
        number.AssignN(m_text + start, m_at - start);
        item->kind = SQLITE_FLOAT;
        // The scanner must use up every character of the literal; a shorter prefix fails the
        // parse.
        return KxUScanDoublePrefix(number.GetData(), &item->real) == m_at - start;
    }
    static const char16_t kNull[] = u"NULL";
    for (int32_t i = 0; i < 4; ++i)
        if (m_at + i >= m_length || Upper(m_text[m_at + i]) != kNull[i]) return false;
    // Keeps a longer word such as NULLS from passing as NULL.
    if (m_at + 4 < m_length && IsIdentifierPart(m_text[m_at + 4])) return false;
    m_at += 4;
    item->kind = SQLITE_NULL;
    return true;
}

// Reads all columns first, then fills in the literals by position. After false, m_items can hold
// columns that have no value yet, so the result must be checked before appending or binding.
bool KxUSQLiteChangeFragment::ParseInsert(const char16_t* text, int32_t length) {
    m_text = text;
    m_length = text ? length : 0;
    m_at = 0;
    m_items.clear();
    if (!text || !Take(u'(')) return false;
    do {
        Item item{};
        if (!Column(&item)) return false;
        m_items.push_back(item);
    } while (Take(u','));
    if (!Take(u')')) return false;
    SkipSpace();
    static const char16_t kValues[] = u"VALUES";
    // The cursor advances with i and stands just after the word when the loop ends. Case does not
    // matter, and "VALUES(" without a space is accepted.
    for (int32_t i = 0; i < 6; ++i, ++m_at)
        if (AtEnd() || Upper(m_text[m_at]) != kValues[i]) return false;
    if (!AtEnd() && IsIdentifierPart(m_text[m_at])) return false;
    if (!Take(u'(')) return false;
    // The columns set how many literals are read. With two columns, VALUES (1) fails at the
    // missing comma and VALUES (1,2,3) at the closing parenthesis below.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (i > 0 && !Take(u',')) return false;
        if (!Literal(&m_items[i])) return false;
    }
    if (!Take(u')')) return false;
    SkipSpace();
    return AtEnd();
}

// An item is stored only once its column, equals sign and literal are all read. An empty text
// fails at the first column, and a trailing comma fails because another column must follow.
bool KxUSQLiteChangeFragment::ParseUpdate(const char16_t* text, int32_t length) {
    m_text = text;
    m_length = text ? length : 0;
    m_at = 0;
    m_items.clear();
    if (!text) return false;
    do {
        Item item{};
        if (!Column(&item) || !Take(u'=') || !Literal(&item)) return false;
        m_items.push_back(item);
    } while (Take(u','));
    SkipSpace();
    // For "a"=1 WHERE b=2 the loop ends at the missing comma and the cursor stands on WHERE, so
    // the text is refused.
    return AtEnd();
}

// The name a"b becomes "a""b", so a quote inside cannot end the identifier early.
void KxUSQLiteChangeFragment::AppendIdentifier(KxUString* sql, const char16_t* text, int32_t length) {
    sql->AppendChar(u'"');
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == u'"') sql->AppendChar(u'"');
        sql->AppendChar(text[i]);
    }
    sql->AppendChar(u'"');
}

void KxUSQLiteChangeFragment::AppendColumn(KxUString* sql, const Item& item) const {
    // Quoting a bare name makes a word like order a column name and not a keyword.
    if (!item.columnQuoted) {
        AppendIdentifier(sql, m_text + item.columnStart, item.columnEnd - item.columnStart);
        return;
    }
    // Already in quotes with inner quotes doubled: exactly the quoted form.
    sql->AppendChar(u'"');
    sql->AppendN(m_text + item.columnStart, item.columnEnd - item.columnStart);
    sql->AppendChar(u'"');
}

void KxUSQLiteChangeFragment::AppendInsert(KxUString* sql) const {
    sql->AppendChar(u'(');
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (i > 0) sql->AppendChar(u',');
        AppendColumn(sql, m_items[i]);
    }
    sql->Append(u") VALUES (");
    // Parameters count from 1 in item order, the same numbering Bind uses; the two must change
    // together.
    for (size_t i = 0; i < m_items.size(); ++i) sql->AppendFormat(i > 0 ? u",?%d" : u"?%d", int32_t(i + 1));
    sql->AppendChar(u')');
}

void KxUSQLiteChangeFragment::AppendUpdate(KxUString* sql) const {
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (i > 0) sql->AppendChar(u',');
        AppendColumn(sql, m_items[i]);
        sql->AppendFormat(u"=?%d", int32_t(i + 1));
    }
}

// Stops at the first value that cannot be bound, leaving the earlier ones bound. The text and blob
// buffers are reused between items, which works because the statement binds with SQLITE_TRANSIENT
// and SQLite takes its own copy during the call.
bool KxUSQLiteChangeFragment::Bind(KxUSQLiteStatement* statement) const {
    std::u16string text;
    std::vector<uint8_t> blob;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items[i];
        const int32_t index = int32_t(i + 1);
        int32_t result = SQLITE_OK;
        switch (item.kind) {
            case SQLITE_INTEGER:
                result = statement->BindInt64(index, item.integer);
                break;
            case SQLITE_FLOAT:
                result = statement->BindDouble(index, item.real);
                break;
            case SQLITE_TEXT:
                text.clear();
                // The stored range it''s gives i, t, one quote and s. Literal let only doubled
                // quotes into the range, so skipping the second never leaves it.
                for (int32_t k = item.valueStart; k < item.valueEnd; ++k) {
                    text.push_back(m_text[k]);
                    if (m_text[k] == u'\'') ++k;  // the second of a doubled quote
                }
                result = statement->BindText(index, text.data(), int32_t(text.size()));
                break;
            case SQLITE_BLOB:
                blob.clear();
                // The digits 0A give 0 * 16 + 10 = 10. Literal made sure their number is even, so
                // k + 1 stays inside the range.
                for (int32_t k = item.valueStart; k < item.valueEnd; k += 2)
                    blob.push_back(uint8_t(HexValue(m_text[k]) * 16 + HexValue(m_text[k + 1])));
                result = statement->BindBlob(index, blob.data(), int32_t(blob.size()));
                break;
            default:
                result = statement->BindNull(index);
                break;
        }
        if (result != SQLITE_OK) return false;
    }
    return true;
}
