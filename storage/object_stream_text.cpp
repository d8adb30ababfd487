// The text form of the object stream: every value as ASCII text, one value or one bracketed array
// per line, indented by object nesting, each value preceded by a keyword line in typed mode.
// Numbers are formatted and parsed by the runtime in "C" conventions, so a thread's locale never
// changes the decimal point. Reading is lenient where the writer's layout is only decoration:
// literals are expected, not required, and a number that does not parse reads as 0.
#include <cmath>
#include <cstring>

#include "runtime/format.h"
#include "runtime/sys_crt.h"
#include "runtime/text_convert.h"
#include "storage/object_stream.h"

namespace {

// Token buffers are declared one char larger for the closing zero, so a token of 127 characters
// fits and the 128th is refused with error 16.
constexpr int32_t kMaxToken = 127;
constexpr int32_t kMaxTextString = 16777216;  // as in binary form; a longer string is malformed
constexpr int32_t kCodeCount = 26;

// One keyword per type code, the same for writing and reading.
const char* const kKeywords[kCodeCount] = {
    "Bad",       "End",        "UInt8",       "Int16",      "UInt16",      "Int32",      "UInt32",
    "Float",     "Double",     "Real",        "Bool",       "Word11",      "Word12",     "String",
    "Bytes",     "Int16Array", "UInt16Array", "Int32Array", "UInt32Array", "FloatArray", "DoubleArray",
    "RealArray", "Object",     "ObjectEnd",   "UInt64",     "UInt64Array",
};

// The writer takes its indentation from this in pieces, so the indent may exceed its length.
const char kSpaces[] = "                                ";

// These are the codes whose keyword line also carries an element count. The string code 13 borders
// the range but stays outside it, since a string has no count in the text.
bool IsArrayCode(int32_t code) {
    return (code >= 14 && code <= 21) || code == 25;
}

// The scalar code whose format a value of the code is written with: 2, 3, 4, 5, 6, 7, 8 or 24.
int32_t FormatOf(int32_t code, int32_t doubles) {
    // Arrays print in the format of their elements. Codes 15 to 20 lie 12 above their scalar
    // codes, so 17 becomes 5 and 20 becomes 8. The real codes 9 and 21 have no fixed format: the
    // doubles flag picks 8 or 7, so writer and reader need the same flag.
    switch (code) {
        case 9:
        case 21:
            return doubles ? 8 : 7;
        case 10:
        case 11:
        case 12:
            return 6;
        case 14:
            return 2;
        case 25:
            return 24;
        default:
            return code >= 15 && code <= 20 ? code - 12 : code;
    }
}

// Used when valuesPerLine is not positive. This affects layout alone: the reader takes a line end
// for plain white space and works with any split.
int32_t DefaultPerLine(int32_t format) {
    switch (format) {
        case 2:
            return 18;
        case 3:
            return 10;
        case 4:
            return 15;
        case 5:
            return 6;
        case 7:
            return 6;
        case 8:
            return 3;
        case 24:
            return 4;
        default:
            return 8;
    }
}

// Takes the wide type of PeekText, so its end mark -1 is no space and the loops that skip or
// collect characters stop there.
bool IsSpace(int32_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Element i of values held as storage, as an integer (its unsigned bits) or a real.
void Load(const void* values, int32_t storage, int32_t i, uint64_t* bits, double* real) {
    // Sets just one of the two outputs, the other keeping what the caller put there. Elements are
    // copied with memcpy, so values need no alignment. Signed storage is not sign extended: an
    // int16 of -300 loads as 65236, and the printing side casts it back to int16_t.
    const uint8_t* p = static_cast<const uint8_t*>(values);
    switch (storage) {
        case 2:
            *bits = p[i];
            break;
        case 3:
        case 4: {
            uint16_t v;
            std::memcpy(&v, p + size_t(i) * 2, 2);
            *bits = v;
            break;
        }
        case 5:
        case 6: {
            uint32_t v;
            std::memcpy(&v, p + size_t(i) * 4, 4);
            *bits = v;
            break;
        }
        case 7: {
            float v;
            std::memcpy(&v, p + size_t(i) * 4, 4);
            *real = v;
            break;
        }
        case 8:
            std::memcpy(real, p + size_t(i) * 8, 8);
            break;
        default:
            std::memcpy(bits, p + size_t(i) * 8, 8);
            break;
    }
}

// The counterpart of Load: integers are cut to the storage width, so the sign-extended bits of
// -300 leave the right 16-bit pattern, and reals are rounded to float for storage 7. Storage may
// differ from the text format, as for doubles written with float digits.
void Store(void* values, int32_t storage, int32_t i, uint64_t bits, double real) {
    uint8_t* p = static_cast<uint8_t*>(values);
    switch (storage) {
        case 2:
            p[i] = uint8_t(bits);
            break;
        case 3:
        case 4: {
            const uint16_t v = uint16_t(bits);
            std::memcpy(p + size_t(i) * 2, &v, 2);
            break;
        }
        case 5:
        case 6: {
            const uint32_t v = uint32_t(bits);
            std::memcpy(p + size_t(i) * 4, &v, 4);
            break;
        }
        case 7: {
            const float v = float(real);
            std::memcpy(p + size_t(i) * 4, &v, 4);
            break;
        }
        case 8:
            std::memcpy(p + size_t(i) * 8, &real, 8);
            break;
        default:
            std::memcpy(p + size_t(i) * 8, &bits, 8);
            break;
    }
}

// Has to agree with the offsets in Load and Store, because GetTextElements uses it to clear the
// elements it did not reach.
size_t StorageSize(int32_t storage) {
    switch (storage) {
        case 2:
            return 1;
        case 3:
        case 4:
            return 2;
        case 5:
        case 6:
        case 7:
            return 4;
        default:
            return 8;
    }
}

// A token in a number format of the text form; what does not parse stays 0. Reals of format 7
// are parsed as floats would be, then held as doubles.
void Parse(const char* token, int32_t format, uint64_t* bits, double* real) {
    *bits = 0;
    *real = 0;
    // Formats 3 and 5 are decimal and signed, the other integer formats hexadecimal, matching what
    // PutTextElements prints. The token 10 thus reads as 10 in format 5 but as 16 in format 6.
    switch (format) {
        case 3:
        case 5: {
            int32_t v = 0;
            // The detour through int64_t extends the sign, so that Store keeps the right low bits
            // for a negative number at whichever width it has.
            if (KxUSysStrToLong(token, &v, nullptr, 10)) *bits = uint64_t(int64_t(v));
            break;
        }
        case 24:
            KxUSysStrToUInt64(token, bits, nullptr, 16);
            break;
        case 7:
        case 8: {
            double v = 0;
            if (KxUStrScanDouble(token, &v)) *real = format == 7 ? double(float(v)) : v;
            break;
        }
        default: {
            uint32_t v = 0;
            if (KxUSysStrToULong(token, &v, nullptr, 16)) *bits = v;
            break;
        }
    }
}

// Appends with the capacity doubled when it runs out, so that a long string costs no quadratic
// copying. False when memory is short.
bool AppendGrowing(KxUString8& target, const char* chunk, int32_t count) {
    // Callers check the length against kMaxTextString first, which keeps needed * 2 at 33554432 or
    // less, well inside int32_t.
    const int32_t needed = target.GetLength() + count;
    if (needed >= target.GetCapacity()) target.Reserve(needed * 2);
    target.AppendN(chunk, count);
    return target.GetData() != nullptr;
}

}  // namespace

// ---- Writing ----

void KxUWriteStream::SetFloatDigits(int32_t digits) {
    // Limits the digits to 1 to 8 and builds the printf format once, not per value. The doubled
    // percent signs leave one in the result: 3 digits give " %5.3g", a space and then a field two
    // wider than the digits.
    m_floatDigits = digits < 1 ? 1 : digits > 8 ? 8 : digits;
    KxUSysSnprintf(m_floatFormat, sizeof m_floatFormat, " %%%d.%dg", m_floatDigits + 2, m_floatDigits);
}

// As for floats, but with 17 as the upper limit, enough digits to restore an IEEE double exactly.
void KxUWriteStream::SetDoubleDigits(int32_t digits) {
    m_doubleDigits = digits < 1 ? 1 : digits > 17 ? 17 : digits;
    KxUSysSnprintf(m_doubleFormat, sizeof m_doubleFormat, " %%%d.%dg", m_doubleDigits + 2, m_doubleDigits);
}

// The digit counts go through the setters because each has a format string built from it; copying
// the counts alone would leave the old strings in use.
void KxUWriteStream::CopyTextSettings(const KxUWriteStream& other) {
    valuesPerLine = other.valuesPerLine;
    floatZeroThreshold = other.floatZeroThreshold;
    doubleZeroThreshold = other.doubleZeroThreshold;
    SetFloatDigits(other.m_floatDigits);
    SetDoubleDigits(other.m_doubleDigits);
}

void KxUWriteStream::PutText(const char* chars) {
    PutRaw(chars, std::strlen(chars));
}

void KxUWriteStream::PutIndent() {
    // Writes whole pieces of kSpaces until the rest fits in one, and nothing for an indent of 0.
    for (int32_t left = m_indent; left > 0;) {
        const int32_t n = left < int32_t(sizeof kSpaces - 1) ? left : int32_t(sizeof kSpaces - 1);
        PutRaw(kSpaces, size_t(n));
        left -= n;
    }
}

// A negative count means no count is written. Zero is a real count, so an empty array still gets a
// line such as "Int32Array 0".
void KxUWriteStream::PutTextKeyword(int32_t code, int32_t count) {
    PutIndent();
    PutText(kKeywords[code]);
    if (count >= 0) {
        char number[16];
        KxUSysSnprintf(number, sizeof number, " %d", count);
        PutText(number);
    }
    PutText("\n");
}

// The whole path of one value or array. Open, elements and close are separate steps sharing the
// m_array members, and the index carries over between calls of PutTextElements, so the elements
// may also come in several portions.
void KxUWriteStream::PutTextValues(int32_t code, const void* values, int32_t storage, int32_t count) {
    if (typed) PutTextKeyword(code, IsArrayCode(code) ? count : -1);
    OpenTextArray(code, count);
    PutTextElements(values, storage, count);
    CloseTextArray();
}

// A single value opens with a space, several with "["; an empty array writes nothing.
void KxUWriteStream::OpenTextArray(int32_t code, int32_t count) {
    m_arrayFormat = FormatOf(code, doubles);
    m_arrayCount = count;
    m_arrayIndex = 0;
    m_arrayPerLine = valuesPerLine > 0 ? valuesPerLine : DefaultPerLine(m_arrayFormat);
    if (count <= 0) return;
    PutIndent();
    PutText(count == 1 ? " " : "[");
}

void KxUWriteStream::PutTextElements(const void* values, int32_t storage, int32_t count) {
    char number[64];
    for (int32_t i = 0; i < count && !error; ++i, ++m_arrayIndex) {
        // Breaks before the first value of a new line, not after the last of the old one, so a
        // full last line leaves no blank line. With 6 per line and 8 values the break comes before
        // index 6. The extra space stands under the bracket.
        if (m_arrayIndex > 0 && m_arrayIndex % m_arrayPerLine == 0) {
            PutText("\n");
            PutIndent();
            PutText(" ");
        }
        uint64_t bits = 0;
        double real = 0;
        Load(values, storage, i, &bits, &real);
        const char* end = nullptr;
        switch (m_arrayFormat) {
            case 2:
                end = KxUSysSnprintf(number, sizeof number, " %2x", unsigned(uint8_t(bits)));
                break;
            case 3:
                // The cast restores the sign that Load dropped: 65236 prints as -300.
                end = KxUSysSnprintf(number, sizeof number, " %6d", int(int16_t(bits)));
                break;
            case 4:
                end = KxUSysSnprintf(number, sizeof number, " %4x", unsigned(uint16_t(bits)));
                break;
            case 5:
                end = KxUSysSnprintf(number, sizeof number, " %11d", int(int32_t(bits)));
                break;
            case 7: {
                // Rounded to float before the threshold test and the printing, so a double held in
                // storage prints just as the float would. A value below the threshold in size
                // prints as 0, without a minus sign.
                const float value = float(real);
                end = KxUSysSnprintf(number, sizeof number, m_floatFormat,
                                     std::fabs(value) < floatZeroThreshold ? 0.0 : double(value));
                break;
            }
            case 8:
                end = KxUSysSnprintf(number, sizeof number, m_doubleFormat,
                                     std::fabs(real) < doubleZeroThreshold ? 0.0 : real);
                break;
            case 24:
                end = KxUSysSnprintf(number, sizeof number, " %llx", (unsigned long long)bits);
                break;
            default:
                end = KxUSysSnprintf(number, sizeof number, " %8x", unsigned(uint32_t(bits)));
                break;
        }
        // The formatter's result marks the end of the text in number; with a null result the value
        // is left out.
        if (end) PutRaw(number, size_t(end - number));
    }
}

void KxUWriteStream::CloseTextArray() {
    if (m_arrayCount <= 0) return;
    // Mirrors the layout that the opening and the line breaks produced. With 6 per line, 6 values
    // end in " ]" on the same line, while 7 put the bracket on a line of its own. The space before
    // the bracket keeps it from joining the last number's token.
    if (m_arrayCount == 1) {
        PutText("\n");
    } else if (m_arrayCount <= m_arrayPerLine) {
        PutText(" ]\n");
    } else {
        PutText("\n");
        PutIndent();
        PutText("]\n");
    }
    m_arrayCount = 0;
}

void KxUWriteStream::PutTextString(const char* bytes, int32_t length) {
    if (typed) PutTextKeyword(13, -1);
    PutIndent();
    // A null string is the bare word null, which the missing quote tells apart from an empty
    // string or the text "null".
    if (!bytes) {
        PutText("null\n");
        return;
    }
    PutText("\"");
    int32_t run = 0;
    for (int32_t i = 0; i < length; ++i) {
        // Quotes and backslashes are the only characters escaped; line ends and other bytes go out
        // as they are.
        if (bytes[i] != '"' && bytes[i] != '\\') continue;
        PutRaw(bytes + run, size_t(i - run));
        PutText("\\");
        // The next run starts at the escaped character itself, so it follows its backslash without
        // being copied singly. For a"b the runs are a and then "b, with the backslash between
        // them.
        run = i;
    }
    PutRaw(bytes + run, size_t(length - run));
    PutText("\"\n");
}

// The class of a DEF goes by name, or by its index when it has none.
void KxUWriteStream::PutTextReference(uint32_t first, uint32_t second, int32_t words) {
    // With words at 1 the reference is null. Otherwise a first of 1 marks a USE whose object
    // number is in second, and any other first is the number of a DEF whose class index is in
    // second.
    if (typed) PutTextKeyword(22, -1);
    PutIndent();
    char line[32];
    if (words == 1) {
        PutText("NULL_OBJECT\n");
        return;
    }
    if (first == 1) {
        KxUSysSnprintf(line, sizeof line, "USE %d\n", int32_t(second));
        PutText(line);
        return;
    }
    KxUSysSnprintf(line, sizeof line, "DEF %d ", int32_t(first));
    PutText(line);
    const char* name = nullptr;
    if (schema && second < uint32_t(schema->GetClassCount())) name = schema->GetClass(int32_t(second))->name;
    if (name && name[0]) {
        PutText(name);
    } else {
        KxUSysSnprintf(line, sizeof line, "%d", int32_t(second));
        PutText(line);
    }
    PutText("\n");
    PutIndent();
    PutText("{\n");
    // The members of the object are indented two deeper until PutTextObjectEnd takes it back.
    m_indent += 2;
}

void KxUWriteStream::PutTextObjectEnd() {
    // Lowered before anything is written, so the keyword and the brace line up with their DEF. The
    // test keeps the indent from falling below 2 here.
    if (m_indent >= 4) m_indent -= 2;
    if (typed) PutTextKeyword(23, -1);
    PutIndent();
    PutText("}\n");
}

// ---- Reading ----

int32_t KxUReadStream::PeekText() {
    // Looks at the next character without taking it, fetching a new window when the current one is
    // used up. The result -1 covers both the end of input and a failed fetch; callers look at
    // error to tell them apart.
    if (m_cursor == m_end && NextWindow() != 0) return -1;
    return *m_cursor;
}

// Gives the first character that is no space, still unread, or -1. Line ends are counted as they
// are passed, which keeps m_lineNumber right.
int32_t KxUReadStream::SkipTextSpace() {
    for (;;) {
        const int32_t c = PeekText();
        if (!IsSpace(c)) return c;
        if (c == '\n') ++m_lineNumber;
        ++m_cursor;
    }
}

// Collects characters up to white space, which stays unread, or up to the end of input, which also
// completes a token. The buffer must hold kMaxToken + 1 chars. Returns the length, or -1 when
// nothing is left or an error is set.
int32_t KxUReadStream::GetTextToken(char* token) {
    token[0] = 0;
    if (SkipTextSpace() < 0) return -1;
    int32_t length = 0;
    for (int32_t c = PeekText(); c >= 0 && !IsSpace(c); c = PeekText()) {
        if (length == kMaxToken) {
            SetError(16);
            return -1;
        }
        token[length++] = char(c);
        ++m_cursor;
    }
    token[length] = 0;
    return error ? -1 : length;
}

void KxUReadStream::ExpectText(const char* literal) {
    if (error) return;
    // Leading space is skipped unless the literal itself begins with a space.
    if (literal[0] != ' ') SkipTextSpace();
    for (const char* p = literal; *p; ++p) {
        const int32_t c = PeekText();
        if (c < 0) return;
        // The character is taken before it is compared, so the first mismatch is consumed as well;
        // then matching stops without an error.
        ++m_cursor;
        if (c == '\n') ++m_lineNumber;
        if (c != *p) return;
    }
}

void KxUReadStream::ExpectTextKeyword(int32_t code) {
    ExpectText(kKeywords[code]);
}

int32_t KxUReadStream::GetTextCode() {
    char token[kMaxToken + 1];
    if (GetTextToken(token) < 0) return -1;
    // The whole token must equal a keyword, so Int32Array is not mistaken for Int32. An unknown
    // word gives -1 but sets no error here.
    for (int32_t code = 0; code < kCodeCount; ++code) {
        if (std::strcmp(token, kKeywords[code]) == 0) return code;
    }
    return -1;
}

void KxUReadStream::GetTextEndMarker(bool lineMustEnd) {
    if (error) return;
    ExpectTextKeyword(1);
    if (!lineMustEnd || error) return;
    int32_t c = PeekText();
    // With lineMustEnd the keyword has to be followed directly by a line end, and just that one is
    // consumed: CR LF, LF or a lone CR. Data that follows the marker, such as compressed bytes,
    // therefore starts at the right place.
    if (c != '\r' && c != '\n') {
        SetError(16);
        return;
    }
    if (c == '\r') {
        ++m_cursor;
        c = PeekText();
    }
    if (c == '\n') {
        ++m_cursor;
        ++m_lineNumber;
    }
}

void KxUReadStream::GetTextValues(int32_t code, void* values, int32_t storage, int32_t count) {
    const bool array = IsArrayCode(code);
    if (typed) {
        ExpectTextKeyword(code);
        if (array) {
            char token[kMaxToken + 1];
            // The count in the text is read past and dropped; the caller's count decides how many
            // elements are read.
            GetTextToken(token);
        }
    }
    // Comes after the keyword line, which an empty array has in typed mode, though it has no value
    // line.
    if (count <= 0) return;
    if (count > 1) ExpectText("[");
    GetTextElements(code, values, storage, count);
    if (count > 1) ExpectText("]");
}

// Values of the code's format; those not read because of an error are zero.
void KxUReadStream::GetTextElements(int32_t code, void* values, int32_t storage, int32_t count) {
    const int32_t format = FormatOf(code, doubles);
    char token[kMaxToken + 1];
    for (int32_t i = 0; i < count; ++i) {
        // Once an error is set, this element and all after it are cleared in one go, so the
        // caller's array holds no stale values.
        if (error) {
            std::memset(static_cast<uint8_t*>(values) + size_t(i) * StorageSize(storage), 0,
                        size_t(count - i) * StorageSize(storage));
            return;
        }
        uint64_t bits = 0;
        double real = 0;
        if (GetTextToken(token) < 0) {
            // Error 18 stands for input that ended too early. It is set only if the token reader
            // has not already reported something else, such as a token that is too long.
            if (!error) SetError(18);
        } else {
            Parse(token, format, &bits, &real);
        }
        Store(values, storage, i, bits, real);
    }
}

// "null", or a quoted string in which a backslash takes the next character as it stands. The
// string grows with what arrives, up to the longest string a writer writes.
void KxUReadStream::GetTextString(KxUString8& target) {
    if (typed) ExpectTextKeyword(13);
    // Null from the start, so every failure below leaves the target null and not half filled.
    target.Assign(nullptr);
    if (error) return;
    int32_t c = SkipTextSpace();
    if (c < 0) {
        if (!error) SetError(18);
        return;
    }
    ++m_cursor;
    if (c == 'n') {
        for (const char* p = "ull"; *p && PeekText() == *p; ++p) ++m_cursor;
        return;
    }
    if (c != '"') {
        SetError(16);
        return;
    }
    // Makes the target non-null before any character arrives, so that "" reads as empty and not as
    // null.
    if (!target.SetEmpty()) {
        SetError(16);
        return;
    }
    char chunk[256];
    int32_t used = 0;
    for (;;) {
        c = PeekText();
        if (c >= 0) {
            ++m_cursor;
            if (c == '\\') {
                // The escaped character skips the test for the closing quote, which is how a quote
                // gets into the string. A backslash as the last character of the input leaves c
                // negative and fails just below.
                c = PeekText();
                if (c >= 0) ++m_cursor;
            } else if (c == '"') {
                break;
            }
        }
        if (c < 0) {
            if (!error) SetError(18);
            target.Assign(nullptr);
            return;
        }
        if (c == '\n') ++m_lineNumber;
        chunk[used++] = char(c);
        if (used == int32_t(sizeof chunk)) {
            // The limit is tested before the append and counts characters after unescaping, so
            // backslashes in the text do not use it up.
            if (target.GetLength() + used > kMaxTextString || !AppendGrowing(target, chunk, used)) {
                SetError(16);
                target.Assign(nullptr);
                return;
            }
            used = 0;
        }
    }
    if (target.GetLength() + used > kMaxTextString || !AppendGrowing(target, chunk, used)) {
        SetError(16);
        target.Assign(nullptr);
    }
}

// "NULL_OBJECT", "USE" and a number, or "DEF", a number, a class (a name of the working schema,
// else an index of it) and "{". A class that is neither is -1.
int32_t KxUReadStream::GetTextReference(int32_t* number, int32_t* dataClass) {
    char token[kMaxToken + 1];
    // Returns 0 for null, 1 for USE, 2 for DEF and -1 on error. The number is set for USE and DEF,
    // the class for DEF alone. In typed mode the keyword line has to be read before this call.
    if (GetTextToken(token) < 0) {
        if (!error) SetError(18);
        return -1;
    }
    if (std::strcmp(token, "NULL_OBJECT") == 0) return 0;
    const bool use = std::strcmp(token, "USE") == 0;
    if (!use && std::strcmp(token, "DEF") != 0) {
        SetError(16);
        return -1;
    }
    uint64_t bits = 0;
    double real = 0;
    if (GetTextToken(token) < 0) {
        if (!error) SetError(18);
        return -1;
    }
    Parse(token, 5, &bits, &real);
    *number = int32_t(bits);
    if (use) return 1;
    if (GetTextToken(token) < 0) {
        if (!error) SetError(18);
        return -1;
    }
    // Names are tried first, so a class whose name is made of digits wins over the index those
    // digits spell.
    int32_t found = m_working ? m_working->FindClass(token) : -1;
    if (found < 0 && !KxUSysStrToLong(token, &found, nullptr, 10)) found = -1;
    *dataClass = found;
    ExpectText("{");
    return error ? -1 : 2;
}
