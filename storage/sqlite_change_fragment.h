#pragma once
#include <cstdint>
#include <vector>

#include "runtime/api.h"

class KxUSQLiteStatement;
class KxUString;

// The SQL fragment of one undo or redo entry, read strictly instead of being pasted into SQL: an
// insert "(" columns ")" VALUES "(" literals ")" with as many literals as columns, or an update
// list of column = literal. Columns are bare identifiers or in double quotes; literals exactly
// the forms quote() writes: NULL, integers, reals, '...' text with doubled quotes, X'...' blobs.
// Anything else (a comment, a function, a second statement, a WHERE) does not parse. The
// statement is then made from quoted column names with every value bound.
class KX_API KxUSQLiteChangeFragment {
public:
    bool ParseInsert(const char16_t* text, int32_t length);
    bool ParseUpdate(const char16_t* text, int32_t length);

    int32_t GetCount() const { return int32_t(m_items.size()); }
    // ("a","b") VALUES (?1,?2) for an insert; "a"=?1,"b"=?2 for an update.
    void AppendInsert(KxUString* sql) const;
    void AppendUpdate(KxUString* sql) const;
    bool Bind(KxUSQLiteStatement* statement) const;  // the values as parameters 1 to the count

    // Appends text as a double-quoted identifier, inner quotes doubled.
    static void AppendIdentifier(KxUString* sql, const char16_t* text, int32_t length);

private:
    struct Item {
        int32_t columnStart;
        int32_t columnEnd;
        bool columnQuoted;
        int32_t kind;        // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL
        int32_t valueStart;  // text inside the quotes, or the blob's hex digits
        int32_t valueEnd;
        int64_t integer;
        double real;
    };

    bool Quoted(char16_t quote, int32_t* start, int32_t* end);
    bool Column(Item* item);
    bool Literal(Item* item);
    void SkipSpace();
    bool Take(char16_t c);
    bool AtEnd() const { return m_at >= m_length; }
    void AppendColumn(KxUString* sql, const Item& item) const;

    const char16_t* m_text = nullptr;
    int32_t m_length = 0;
    int32_t m_at = 0;
    std::vector<Item> m_items;
};
