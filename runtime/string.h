#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"

class KxUString8;

// UTF-16 text of the engine: data, length and capacity in units (terminator's slot included).
// A string without a buffer has data null, length 0, capacity 0. The buffer comes from KxUMemory
// with alignment 1 and its capacity is the allocator's rounded size, so growth follows its classes.
// Null texts are accepted everywhere and mean an absent text.
class KX_API KxUString {
public:
    KxUString() = default;
    // FormatDouble of the value into a new string.
    KxUString(double value, int32_t precision, bool extend);
    ~KxUString();
    KxUString(const KxUString&) = delete;
    KxUString& operator=(const KxUString&) = delete;

    static void Init();
    static void Term();
    static int32_t IsInitialised();

    void Reserve(int32_t n);  // room for n units and a terminator
    char16_t* SetEmpty();
    // After writing into GetBuffer(): -1 takes the first zero as the end, else n clipped to capacity - 1.
    void ReleaseBuffer(int32_t n = -1);
    void Swap(KxUString& other);

    void Assign(const char16_t* text);
    void AssignN(const char16_t* text, int32_t n);
    // target := text[start, end); out-of-range bounds give "" with a buffer, a null text none.
    static void AssignSubstring(const char16_t* text, int32_t start, int32_t end, KxUString* target);
    // target (may be this string) := this[start, end), end bounded by the counted text length.
    void Mid(int32_t start, int32_t end, KxUString* target);
    // No bounds check; storing 0 recounts the length.
    void SetAt(int32_t position, const char16_t& c);
    void Append(const char16_t* text);
    void AppendN(const char16_t* text, int32_t n);
    void AppendChar(char16_t c);
    // Nothing is appended when the format is null or the text would exceed 0x6400000 units.
    void AppendFormat(const char16_t* format, ...);
    // Replaces the text by the formatted text; -1 when it would exceed 0x6400000 units (text cut).
    // A null format frees the buffer.
    int32_t Format(const char16_t* format, ...);
    int32_t VFormat(const char16_t* format, va_list args);
    // One attempt into the present buffer: -1 when it does not fit (text cut at capacity - 1).
    int32_t VFormatInBuffer(const char16_t* format, va_list args);
    int32_t FormatFixed(double value, int32_t precision, int32_t width);  // "%w.pf" in "C" conventions
    // "%.pf"; with extend, values below 10^-(p+1) get more digits and lose trailing zeros again.
    int32_t FormatDouble(double value, int32_t precision, bool extend);
    // The user's thousands separator (at most 5 units).
    void FromThousandSeparator();

    bool Replace(const char16_t* pattern, const char16_t* replacement, bool all);
    bool ReplaceFrom(const char16_t* pattern, const char16_t* replacement, int32_t position, bool all);
    // Units [start, end) become text; 0 <= start <= end <= length is the caller's duty.
    void ReplaceRange(int32_t start, int32_t end, const char16_t* text);
    void Trim();
    void TrimLeft();
    void TrimRight();
    void TrimRightChars(const char16_t* set);
    // Drops the units 0x01-0x1F other than tab, line feed and carriage return.
    void AssignStripped(const char16_t* text);

    // Conversions into wide text. False when the source was not convertible: the target then
    // holds a fixed failure text. A null source leaves no buffer and succeeds.
    static bool FromAscii(const char* text, KxUString* target);
    bool AssignAscii(const char* text);
    static bool FromMultiByte(const char* text, KxUString* target);  // the ANSI code page (UTF-8)
    bool Assign8(const char* text);
    // 8-bit UTF-8 bytes (length -1: up to the zero byte) into target; false when anything was replaced.
    static bool FromUtf8(const char* bytes, int32_t length, KxUString* target);

    const char16_t* GetData() const { return m_data; }
    char16_t* GetBuffer() { return m_data; }
    int32_t GetLength() const { return m_length; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t ByteSize() const { return m_data ? (m_length + 1) * 2 : 0; }

private:
    char16_t* m_data = nullptr;
    int32_t m_length = 0;
    int32_t m_capacity = 0;

    friend struct KxUStringAccess;
};

// The 8-bit twin of KxUString: ASCII, UTF-8 or the ANSI code page, as each caller states.
class KX_API KxUString8 {
public:
    KxUString8() = default;
    ~KxUString8();
    KxUString8(const KxUString8&) = delete;
    KxUString8& operator=(const KxUString8&) = delete;

    void Reserve(int32_t n);
    char* SetEmpty();
    void ReleaseBuffer(int32_t n = -1);
    void Swap(KxUString8& other);

    void Assign(const char* text);
    void AssignN(const char* text, int32_t n);
    static void AssignSubstring(const char* text, int32_t start, int32_t end, KxUString8* target);
    // As KxUString::Mid, with end bounded by the length field.
    void Mid(int32_t start, int32_t end, KxUString8* target);
    void SetAt(int32_t position, const char& c);
    void Append(const char* text);
    void AppendN(const char* text, int32_t n);
    void AppendChar(char c);
    void AppendFormat(const char* format, ...);
    int32_t Format(const char* format, ...);
    int32_t VFormat(const char* format, va_list args);
    int32_t VFormatInBuffer(const char* format, va_list args);
    int32_t FormatFixed(double value, int32_t precision, int32_t width);
    int32_t FormatDouble(double value, int32_t precision, bool extend);

    bool Replace(const char* pattern, const char* replacement, bool all);
    bool ReplaceFrom(const char* pattern, const char* replacement, int32_t position, bool all);
    void ReplaceRange(int32_t start, int32_t end, const char* text);
    // ascii selects tab, line feed, vertical tab, form feed, carriage return and space; otherwise
    // the C library's isspace decides.
    void Trim(bool ascii);
    void TrimLeft(bool ascii);
    void TrimRight(bool ascii);
    // Keeps tab, line feed, carriage return and the bytes 0x20-0x7F.
    void AssignStripped(const char* text);
    // An 8-bit key of wide text: units outside 0x20-0x7E become "/XXXX", "/" becomes "//".
    static void FromWideEscaped(const char16_t* text, KxUString8* target);

    // Wide text into the ANSI code page (UTF-8; pairs joined, unpaired surrogates as U+FFFD).
    static bool FromWide(const char16_t* text, KxUString8* target);
    // False with "NOT AN ASCII STRING" for a unit above 127.
    static bool FromWideAscii(const char16_t* text, KxUString8* target);
    // Wide text into UTF-8; with join, a surrogate pair becomes one 4-byte character.
    static void FromWideUtf8(const char16_t* text, KxUString8* target, bool join);

    const char* GetData() const { return m_data; }
    char* GetBuffer() { return m_data; }
    int32_t GetLength() const { return m_length; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t ByteSize() const { return m_data ? m_length + 1 : 0; }

private:
    char* m_data = nullptr;
    int32_t m_length = 0;
    int32_t m_capacity = 0;

    friend struct KxUStringAccess;
};

// Heap strings: zero-terminated texts owned by the engine, allocated through KxUMemory with exactly
// length + 1 units and freed with the size recomputed from their text, so their text must never be
// shortened in place. Null is an absent text.
KX_API char* KxUStrDup(const char* text);
KX_API char16_t* KxUWcsDup(const char16_t* text);
KX_API char* KxUStrNDup(const char* text, int32_t n);  // at most n units, fewer when the text ends first
KX_API char16_t* KxUWcsNDup(const char16_t* text, int32_t n);
KX_API void KxUStrFree(char* text);
KX_API void KxUWcsFree(char16_t* text);
KX_API void KxUStrSetEmpty(char** text);
KX_API void KxUWcsSetEmpty(char16_t** text);
KX_API void KxUStrAssign(char** text, const char* value);
KX_API void KxUWcsAssign(char16_t** text, const char16_t* value);
KX_API void KxUStrAssignN(char** text, const char* value, int32_t n);
KX_API void KxUWcsAssignN(char16_t** text, const char16_t* value, int32_t n);
KX_API void KxUWcsSwap(char16_t** a, char16_t** b);
KX_API void KxUWcsSwap(char** a, char** b);
KX_API int32_t KxUStrByteSize(const char* text);
KX_API int32_t KxUWcsByteSize(const char16_t* text);

// Plain-text utilities: null-safe, never allocating.
KX_API int32_t KxUStrLen(const char* text);
KX_API int32_t KxUWcsLen(const char16_t* text);
// True for the same pointer or two empty texts; false when either is null.
KX_API bool KxUStrEqual(const char* a, const char* b);
KX_API bool KxUWcsEqual(const char16_t* a, const char16_t* b);
KX_API bool KxUStrNEqual(const char* a, const char* b, int32_t n);
KX_API bool KxUWcsNEqual(const char16_t* a, const char16_t* b, int32_t n);
// -1, 0 or 1 over unsigned units; null sorts first.
KX_API int32_t KxUStrCompare(const char* a, const char* b);
KX_API int32_t KxUWcsCompare(const char16_t* a, const char16_t* b);
KX_API int32_t KxUStrCompareNoCase(const char* a, const char* b);
KX_API int32_t KxUWcsCompareNoCase(const char16_t* a, const char16_t* b);
KX_API const char* KxUStrStr(const char* text, const char* pattern);  // null for a null or empty one
KX_API const char16_t* KxUWcsStr(const char16_t* text, const char16_t* pattern);
KX_API const char* KxUStrRChr(const char* text, char c);
KX_API const char16_t* KxUWcsRChr(const char16_t* text, char16_t c);
KX_API bool KxUStrStartsWith(const char* text, const char* prefix);
KX_API bool KxUWcsStartsWith(const char16_t* text, const char16_t* prefix);
KX_API bool KxUStrEndsWith(const char* text, const char* suffix);
KX_API bool KxUWcsEndsWith(const char16_t* text, const char16_t* suffix);
// Whether a format (a translated text, say) may be given one argument of the conversion ("d",
// "I64u"): it has no other conversion and that one at most once; "%%" is allowed.
KX_API bool KxUFormatTakesOnly(const char16_t* format, const char16_t* conversion);
// h := 5h + unit in unsigned 32-bit arithmetic; 8-bit units count as signed bytes. 0 for null.
// Kept for callers that ask for these values; texts that differ only in digits collide under it,
// so tables place text keys by KxUTextHash (runtime/text_hash.h) instead.
KX_API uint32_t KxUStrHash(const char* text);
KX_API uint32_t KxUWcsHash(const char16_t* text);
KX_API void KxUStrLower(char* text);  // in place, ASCII
KX_API void KxUStrUpper(char* text);
KX_API void KxUWcsLower(char16_t* text);
KX_API void KxUWcsUpper(char16_t* text);
KX_API bool KxUIsSpace(int32_t c);  // bytes 9 to 13 and 32

// Owners of one heap string each, themselves allocated through KxUMemory by Create.
class KX_API KxUStrHolder {
public:
    static KxUStrHolder* Create(const char* text);  // holds a copy of text
    void Delete();                                  // frees the text, then the holder
    ~KxUStrHolder() { KxUStrFree(m_text); }
    const char* Get() const { return m_text; }
    char*& Text() { return m_text; }

private:
    char* m_text = nullptr;
};

class KX_API KxUWcsHolder {
public:
    static KxUWcsHolder* Create(const char16_t* text);
    void Delete();
    ~KxUWcsHolder() { KxUWcsFree(m_text); }
    const char16_t* Get() const { return m_text; }
    char16_t*& Text() { return m_text; }

private:
    char16_t* m_text = nullptr;
};
