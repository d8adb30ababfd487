// The hive file is the registry editor's export text, so people can read and mend it: a header line,
// then one section per key with its last-write time as a comment line and one line per value.
// Names and texts are escaped, and anything a quoted text cannot carry goes in hex form, so no name
// or data can break the file; the reader skips what it does not understand and keeps the rest.
#include "runtime/registry_hive.h"

#include "runtime/registry_store_internal.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "runtime/string.h"
#include "runtime/sys_crt.h"
#include "runtime/utf8.h"

namespace kx_registry_store {

namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kOldHeader = "REGEDIT4";
// Widest line AppendHex aims for, counting the backslash that marks a continued line.
constexpr size_t kHexColumns = 80;

// Compares an element with a bare name, so std::lower_bound can search without building a Key. It
// must order names just as SortKeys does, or the binary search in FindSubKey would miss keys.
bool LessNoCase(const std::unique_ptr<Key>& key, const std::u16string& name) {
    return KxUWcsCompareNoCase(key->name.c_str(), name.c_str()) < 0;
}

// Makes map keys that ignore case, for m_keys and the per-key value index; the spelling to show
// stays in Key::name and Value::name.
std::u16string Folded(const std::u16string& text) {
    std::u16string folded(text);
    for (char16_t& unit : folded) unit = KxUSysToWLower(unit);
    return folded;
}

// A high unit followed by a low one is stepped over as a pair, so D83D DE00 passes, while DE00
// D83D fails at its first unit and a high unit at the very end fails too.
bool HasUnpairedSurrogate(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (KxUIsHighSurrogate(text[i]) && i + 1 < text.size() && KxUIsLowSurrogate(text[i + 1])) {
            ++i;
        } else if (KxUIsHighSurrogate(text[i]) || KxUIsLowSurrogate(text[i])) {
            return true;
        }
    }
    return false;
}

// Control units are refused because the file is read line by line and the quoted form has no
// escape for them: a line feed inside a name would cut its line in two. An empty text passes.
bool IsPlainText(const char16_t* units, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (units[i] < 0x20) return false;
    return !HasUnpairedSurrogate(std::u16string(units, count));
}

// Paired UTF-16 into UTF-8; the caller has made sure no surrogate is unpaired.
void AppendUtf8(const char16_t* units, size_t count, std::string* out) {
    char bytes[4];
    for (size_t i = 0; i < count; ++i) {
        uint32_t value = units[i];
        if (KxUIsHighSurrogate(value) && i + 1 < count && KxUIsLowSurrogate(units[i + 1]))
            value = KxUJoinSurrogates(value, units[++i]);
        out->append(bytes, KxUUtf8Encode(value, bytes));
    }
}

// Escaping works on the UTF-8 bytes, which is sound because bytes of a multi-byte character are
// 0x80 or above and cannot look like a quote or backslash. The text a\b comes out as "a\\b", and
// ReadQuoted undoes it. Surrogates must be paired, as for AppendUtf8.
void AppendQuoted(const std::u16string& text, std::string* out) {
    std::string utf8;
    AppendUtf8(text.data(), text.size(), &utf8);
    out->push_back('"');
    for (char c : utf8) {
        if (c == '\\' || c == '"') out->push_back('\\');
        out->push_back(c);
    }
    out->push_back('"');
}

// A REG_SZ the quoted form carries: whole units, one terminator at the end and plain text before it.
bool IsQuotableString(const std::vector<uint8_t>& data, std::u16string* text) {
    // Empty or odd-sized data must go out as hex: the quoted form reads back with a terminator
    // added, so "" would turn no bytes into two.
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    // The terminator is not counted: 41 00 42 00 00 00 gives two units, "AB".
    const size_t units = data.size() / 2 - 1;
    text->resize(units);
    for (size_t i = 0; i < units; ++i) (*text)[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    if (data[2 * units] != 0 || data[2 * units + 1] != 0) return false;
    // A zero unit before the terminator counts as a control unit, so data with embedded or doubled
    // terminators falls back to hex and keeps its exact bytes.
    return IsPlainText(text->data(), text->size());
}

// The column argument is the number of bytes already on the line; the prefix is added to it here,
// so the first break allows for the value's name.
void AppendHex(const char* prefix, const std::vector<uint8_t>& data, size_t column, std::string* out) {
    static const char digits[] = "0123456789abcdef";
    out->append(prefix);
    column += std::char_traits<char>::length(prefix);
    for (size_t i = 0; i < data.size(); ++i) {
        // Two digits and a comma, or just two digits for the last byte.
        const size_t item = i + 1 < data.size() ? 3 : 2;
        // One column is kept free for the backslash: at column 76 an item of 3 ends at 79 and
        // still fits, at 77 it would reach 80 and moves to the next line.
        if (column + item > kHexColumns - 1) {
            // The two leading blanks are dropped again when ReadHexBytes trims each item.
            out->append("\\\n  ");
            column = 2;
        }
        out->push_back(digits[data[i] >> 4]);
        out->push_back(digits[data[i] & 15]);
        if (item == 3) out->push_back(',');
        column += item;
    }
}

void AppendValue(const Value& value, std::string* out) {
    const size_t lineStart = out->size();
    // An empty name is the key's default value and is written as @, since ParseValue refuses a
    // quoted empty name.
    if (value.name.empty())
        out->push_back('@');
    else
        AppendQuoted(value.name, out);
    out->push_back('=');
    std::u16string text;
    char prefix[32];
    // The readable forms are used only when they give back the same bytes. A type 1 value that is
    // not quotable becomes hex(1): and a type 4 value that is not four bytes long becomes hex(4):,
    // so both type and data survive.
    if (value.type == 1 && IsQuotableString(value.data, &text)) {
        AppendQuoted(text, out);
    } else if (value.type == 4 && value.data.size() == 4) {
        // The data is little-endian whatever the machine: bytes 01 02 00 00 are written as
        // dword:00000201.
        const uint32_t v = uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 |
                           uint32_t(value.data[2]) << 16 | uint32_t(value.data[3]) << 24;
        std::snprintf(prefix, sizeof prefix, "dword:%08x", v);
        out->append(prefix);
    } else {
        // Type 3 has the short prefix; other types carry their number in hex digits, so type 7
        // gives hex(7): and type 11 gives hex(b):.
        if (value.type == 3)
            std::snprintf(prefix, sizeof prefix, "hex:");
        else
            std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
        AppendHex(prefix, value.data, out->size() - lineStart, out);
    }
    out->push_back('\n');
}

// Writes a key before its subkeys, depth first, with path already in UTF-8. A read-only key
// returns at once, which leaves out everything below it as well.
void AppendKey(const Key& key, const std::string& path, std::string* out) {
    if (key.readOnly) return;
    out->append("[").append(path).append("]\n");
    char stamp[40];
    // Always 16 digits, because ReadLastWrite ignores any other length. The leading semicolon
    // makes the line a plain comment to other readers of the format.
    std::snprintf(stamp, sizeof stamp, ";LastWrite=%016llx\n",
                  static_cast<unsigned long long>(key.lastWrite));
    out->append(stamp);
    for (const Value& value : key.values) AppendValue(value, out);
    out->push_back('\n');
    for (const std::unique_ptr<Key>& sub : key.subKeys) {
        std::string subPath = path + "\\";
        AppendUtf8(sub->name.data(), sub->name.size(), &subPath);
        AppendKey(*sub, subPath, out);
    }
}

// --- reading ---

// UTF-8 into UTF-16; false for invalid bytes.
bool DecodeUtf8(const char* p, size_t n, std::u16string* out) {
    // Cleared first, so on failure it holds only the part decoded before the bad byte.
    out->clear();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n;) {
        const KxUUtf8Step step = KxUUtf8DecodeRaw(bytes + i, n - i);
        if (!step.valid) return false;
        i += step.consumed;
        // Values above U+FFFF take two units: U+1F600 becomes D83D DE00.
        if (step.value > 0xFFFF) {
            out->push_back(KxUHighSurrogateOf(step.value));
            out->push_back(KxULowSurrogateOf(step.value));
        } else {
            out->push_back(char16_t(step.value));
        }
    }
    return true;
}

// A UTF-16LE file text into UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes, size_t start) {
    std::u16string units;
    units.reserve((bytes.size() - start) / 2);
    // Starting at start leaves out the byte order mark, and a lone last byte forms no unit and is
    // dropped.
    for (size_t i = start; i + 1 < bytes.size(); i += 2)
        units.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    // Replacing lone surrogates first meets the condition AppendUtf8 sets for its input.
    for (size_t i = 0; i < units.size(); ++i) {
        if (KxUIsHighSurrogate(units[i]) && i + 1 < units.size() && KxUIsLowSurrogate(units[i + 1])) {
            ++i;
        } else if (KxUIsHighSurrogate(units[i]) || KxUIsLowSurrogate(units[i])) {
            units[i] = 0xFFFD;
        }
    }
    std::string out;
    AppendUtf8(units.data(), units.size(), &out);
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The result points into the caller's text, so that text must stay alive and unchanged while the
// view is used.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A quoted text at text[0] == '"' with its escapes; rest follows the closing quote.
bool ReadQuoted(std::string_view text, std::u16string* out, std::string_view* rest) {
    // Collects the unescaped bytes and decodes them in one go at the closing quote, as a character
    // may span several bytes.
    std::string raw;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            *rest = text.substr(i + 1);
            return DecodeUtf8(raw.data(), raw.size(), out);
        }
        if (c == '\\') {
            // Only the two escapes AppendQuoted writes are known; any other, or a backslash at the
            // end, fails the whole text.
            if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) return false;
            raw.push_back(text[++i]);
        } else {
            raw.push_back(c);
        }
    }
    return false;
}

bool ReadHexNumber(std::string_view digits, uint32_t* value) {
    // Eight digits fill 32 bits, so the shift below never loses any. On failure the number may be
    // half built and must not be used.
    if (digits.empty() || digits.size() > 8) return false;
    *value = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        *value = *value << 4 | uint32_t(d);
    }
    return true;
}

bool ReadHexBytes(std::string_view text, std::vector<uint8_t>* out) {
    text = TrimBlanks(text);
    // Nothing after the prefix is a valid value with no data.
    if (text.empty()) return true;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        std::string_view item = TrimBlanks(
            text.substr(start, comma == std::string_view::npos ? text.size() - start : comma - start));
        // "01,02," is accepted as two bytes, but a lone "," is not, because its first item is
        // empty and a comma still follows.
        if (item.empty() && comma == std::string_view::npos && !out->empty()) return true;  // trailing comma
        // Items have exactly two digits, so "1,2" is refused. Bytes read before a bad item stay in
        // out; ParseValue discards the whole Value then.
        if (item.size() != 2) return false;
        const int high = HexDigit(item[0]);
        const int low = HexDigit(item[1]);
        if (high < 0 || low < 0) return false;
        out->push_back(uint8_t(high << 4 | low));
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// Builds the tree in one pass. New keys are appended in file order and sorted only at the end, so
// lookups go through m_keys, not FindSubKey, which needs sorted subkeys. Because m_keys starts
// empty, root should have no subkeys beforehand: they would not be found and would be added a
// second time.
class Parser {
public:
    Parser(const char* hiveName, const char16_t* skipBelow, const std::string& fileName, Key* root)
        : m_hiveName(hiveName), m_skipBelow(skipBelow), m_fileName(fileName), m_root(root) {}

    void Parse(const std::string& text) {
        size_t position = 0;
        int32_t lineNumber = 0;
        bool first = true;
        while (position < text.size()) {
            // Kept apart from lineNumber, which moves on over continuation lines, so the log names
            // the line where the value starts.
            int32_t number = ++lineNumber;
            std::string line = NextLine(text, &position);
            std::string_view view = TrimBlanks(line);
            if (view.empty()) continue;
            // The header is optional and looked for only on the first line that is not blank; any
            // other text there is parsed as an ordinary line.
            if (first) {
                first = false;
                if (view == kHeader || view == kOldHeader) continue;
            }
            // Only hex values are joined over lines. Joining every line that ends in a backslash
            // would let a damaged line swallow the one after it.
            if (IsHexValueLine(view)) {
                while (!TrimBlanks(line).empty() && TrimBlanks(line).back() == '\\' &&
                       position < text.size()) {
                    // Cuts the backslash and any blanks behind it, so "hex:01,\" followed by "
                    // 02" becomes "hex:01,  02".
                    line.resize(line.rfind('\\'));
                    line += NextLine(text, &position);
                    ++lineNumber;
                }
                // Taken again because changing line may have moved its buffer and left the old
                // view dangling.
                view = TrimBlanks(line);
            }
            if (!ParseLine(view)) Skipped(number);
        }
        SortKeys(m_root);
    }

private:
    // After a last line without a line feed, position ends one past the text's size, so callers
    // must test it with < before calling again.
    static std::string NextLine(const std::string& text, size_t* position) {
        size_t end = text.find('\n', *position);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(*position, end - *position);
        *position = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    // Looks just far enough to see whether the data starts with hex, which covers both hex: and
    // hex(n):. The name has to be read properly, since it may itself contain an equals sign.
    static bool IsHexValueLine(std::string_view view) {
        if (view.empty() || view[0] == '[' || view[0] == ';') return false;
        std::u16string name;
        std::string_view rest = view;
        if (view[0] == '@') {
            rest = view.substr(1);
        } else if (view[0] != '"' || !ReadQuoted(view, &name, &rest)) {
            return false;
        }
        rest = TrimBlanks(rest);
        return rest.size() > 4 && rest[0] == '=' && TrimBlanks(rest.substr(1)).substr(0, 3) == "hex";
    }

    // The buffer holds only the fixed words and the number; the file name can be of any length and
    // is joined as a string.
    void Skipped(int32_t line) {
        char text[64];
        std::snprintf(text, sizeof text, ", line %d: a line that is not understood was skipped.\n", line);
        LogLine("Registry file " + m_fileName + text);
    }

    // Needs a line that is not empty. False means the line gets logged; lines passed over on
    // purpose return true. Sections are tested before m_skipping, since only a new section can end
    // the skipping.
    bool ParseLine(std::string_view line) {
        if (line[0] == ';') {
            if (m_current && line.substr(0, 11) == ";LastWrite=") ReadLastWrite(line.substr(11));
            return true;
        }
        if (line[0] == '[') return ParseSection(line);
        if (m_skipping) return true;
        // Values before the first section, or after a section that failed, have no key to go to
        // and are logged one by one.
        if (!m_current) return false;
        return ParseValue(line);
    }

    void ReadLastWrite(std::string_view digits) {
        digits = TrimBlanks(digits);
        if (digits.size() != 16) return;
        // Read in two halves because ReadHexNumber takes at most eight digits. The time changes
        // only if both halves are good.
        uint32_t high, low;
        if (ReadHexNumber(digits.substr(0, 8), &high) && ReadHexNumber(digits.substr(8), &low))
            m_current->lastWrite = int64_t(uint64_t(high) << 32 | low);
    }

    bool ParseSection(std::string_view line) {
        // Reset before any check, so the values under a bad section header cannot land in the
        // previous key.
        m_current = nullptr;
        m_skipping = false;
        // The last bracket closes the section, since a key name may hold one:
        // [HKEY_CURRENT_USER\a]b] names the key a]b.
        const size_t close = line.rfind(']');
        if (close == std::string_view::npos) return false;
        std::u16string path;
        if (!DecodeUtf8(line.data() + 1, close - 1, &path)) return false;
        std::u16string hive;
        DecodeUtf8(m_hiveName, std::char_traits<char>::length(m_hiveName), &hive);
        const size_t slash = path.find(u'\\');
        if (KxUWcsCompareNoCase(path.substr(0, slash).c_str(), hive.c_str()) != 0) {
            m_skipping = true;
            // A section for another HKEY_ hive is passed over quietly. Any other name is logged
            // once, and m_skipping keeps its value lines out of the log.
            return path.substr(0, 5) == u"HKEY_";
        }
        if (slash == std::u16string::npos) {
            m_current = m_root;
            return true;
        }
        std::vector<std::u16string> names;
        for (size_t start = slash + 1;;) {
            const size_t next = path.find(u'\\', start);
            names.push_back(path.substr(start, next == std::u16string::npos ? next : next - start));
            // Doubled and trailing backslashes give an empty name and fail here, before anything
            // is added to the tree.
            if (!IsValidKeyName(names.back())) return false;
            if (next == std::u16string::npos) break;
            start = next + 1;
        }
        // Also bounds how deep SortKeys recurses over the keys read here.
        if (int32_t(names.size()) > kMaxDepth) return false;
        if (m_skipBelow && KxUWcsCompareNoCase(names[0].c_str(), m_skipBelow) == 0) {
            m_skipping = true;
            return true;
        }
        Key* key = m_root;
        std::u16string folded;
        for (const std::u16string& name : names) {
            // A backslash cannot occur in a name, so joined paths stay unambiguous: Software\A is
            // looked up as \software and then \software\a.
            folded += u'\\';
            folded += Folded(name);
            Key*& known = m_keys[folded];
            // Missing parents are made on the way down, so a section need not follow its parent's.
            // The first spelling met is the one kept.
            if (!known) {
                key->subKeys.push_back(std::make_unique<Key>());
                known = key->subKeys.back().get();
                known->name = name;
            }
            key = known;
        }
        m_current = key;
        return true;
    }

    bool ParseValue(std::string_view line) {
        std::u16string name;
        std::string_view rest;
        if (line[0] == '@') {
            // Only @ reaches the code below with an empty name, which is how the default value is
            // stored.
            rest = line.substr(1);
        } else if (line[0] != '"' || !ReadQuoted(line, &name, &rest) || name.empty()) {
            return false;
        }
        if (!IsValidValueName(name)) return false;
        rest = TrimBlanks(rest);
        if (rest.empty() || rest[0] != '=') return false;
        rest = TrimBlanks(rest.substr(1));
        Value value;
        value.name = name;
        if (!ParseData(rest, &value)) return false;
        Store(std::move(value));
        return true;
    }

    static bool ParseData(std::string_view data, Value* value) {
        if (!data.empty() && data[0] == '"') {
            std::u16string text;
            std::string_view after;
            // Anything but blanks after the closing quote fails the line, rather than being
            // dropped unseen.
            if (!ReadQuoted(data, &text, &after) || !TrimBlanks(after).empty()) return false;
            value->type = 1;
            // The reverse of IsQuotableString: low byte first, then the terminator, so "AB"
            // becomes 41 00 42 00 00 00.
            for (char16_t unit : text) {
                value->data.push_back(uint8_t(unit));
                value->data.push_back(uint8_t(unit >> 8));
            }
            value->data.push_back(0);
            value->data.push_back(0);
            return true;
        }
        if (data.substr(0, 6) == "dword:") {
            uint32_t v;
            if (!ReadHexNumber(TrimBlanks(data.substr(6)), &v)) return false;
            value->type = 4;
            value->data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
            return true;
        }
        if (data.substr(0, 4) == "hex:") {
            value->type = 3;
            return ReadHexBytes(data.substr(4), &value->data);
        }
        if (data.substr(0, 4) == "hex(") {
            // For hex(7): the match is at 5, leaving one digit from position 4; hex(): leaves none
            // and is refused.
            const size_t close = data.find("):");
            if (close == std::string_view::npos || !ReadHexNumber(data.substr(4, close - 4), &value->type))
                return false;
            return ReadHexBytes(data.substr(close + 2), &value->data);
        }
        return false;
    }

    // The last line for a name wins, but takes the place of the earlier one, so the order of
    // values holds. The index is filled on the first visit to a key and spares a scan of all its
    // values for every line.
    void Store(Value&& value) {
        std::unordered_map<std::u16string, size_t>& index = m_values[m_current];
        if (index.empty()) {
            for (size_t i = 0; i < m_current->values.size(); ++i)
                index[Folded(m_current->values[i].name)] = i;
        }
        const auto found = index.find(Folded(value.name));
        if (found != index.end()) {
            // The name is replaced along with the data, so the later spelling stays.
            m_current->values[found->second] = std::move(value);
            return;
        }
        index.emplace(Folded(value.name), m_current->values.size());
        m_current->values.push_back(std::move(value));
    }

    // Sorting moves the owning pointers and not the Key objects, so pointers to keys stay good.
    static void SortKeys(Key* key) {
        std::stable_sort(key->subKeys.begin(), key->subKeys.end(),
                         [](const std::unique_ptr<Key>& a, const std::unique_ptr<Key>& b) {
                             return KxUWcsCompareNoCase(a->name.c_str(), b->name.c_str()) < 0;
                         });
        for (const std::unique_ptr<Key>& sub : key->subKeys) SortKeys(sub.get());
    }

    // This pointer, m_skipBelow, m_fileName and m_root are borrowed from the caller and must
    // outlive the parser.
    const char* m_hiveName;
    const char16_t* m_skipBelow;
    const std::string& m_fileName;
    Key* m_root;
    // Null until a section of this hive is accepted, and null again while sections are skipped or
    // have failed.
    Key* m_current = nullptr;
    bool m_skipping = false;
    std::unordered_map<std::u16string, Key*> m_keys;  // folded path from the root
    // For each key, the folded value name and its position in Key::values; positions hold because
    // values are only appended or replaced in place.
    std::unordered_map<const Key*, std::unordered_map<std::u16string, size_t>> m_values;
};

}  // namespace

Key* Key::FindSubKey(const std::u16string& name) const {
    const auto it = std::lower_bound(subKeys.begin(), subKeys.end(), name, LessNoCase);
    // The search gives the first name that is not less, which may be a different one, so equality
    // is checked too.
    if (it == subKeys.end() || KxUWcsCompareNoCase((*it)->name.c_str(), name.c_str()) != 0) return nullptr;
    return it->get();
}

// The returned pointer survives later insertions, which move only the owning pointers.
Key* Key::AddSubKey(const std::u16string& name) {
    const auto it = std::lower_bound(subKeys.begin(), subKeys.end(), name, LessNoCase);
    Key* key = subKeys.insert(it, std::make_unique<Key>())->get();
    key->name = name;
    return key;
}

// A plain scan, as values are not sorted. The pointer is good only until values is changed in
// size; an empty name finds the default value.
Value* Key::FindValue(const std::u16string& name) {
    for (Value& value : values)
        if (KxUWcsCompareNoCase(value.name.c_str(), name.c_str()) == 0) return &value;
    return nullptr;
}

bool IsValidKeyName(const std::u16string& name) {
    return !name.empty() && int32_t(name.size()) <= kMaxKeyName && name.find(u'\\') == std::u16string::npos &&
           IsPlainText(name.data(), name.size());
}

bool IsValidValueName(const std::u16string& name) {
    // A backslash is allowed here, unlike in key names, because AppendQuoted escapes it.
    return int32_t(name.size()) <= kMaxValueName && IsPlainText(name.data(), name.size());
}

// Replaces whatever text held. The root's own name is not used: hiveName starts every section
// path.
void FormatHive(const Key& root, const char* hiveName, std::string* text) {
    text->assign(kHeader).append("\n\n");
    AppendKey(root, hiveName, text);
}

void ParseHive(const std::string& bytes, const char* hiveName, const char16_t* skipBelow,
               const std::string& fileName, Key* root) {
    Parser parser(hiveName, skipBelow, fileName, root);
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        parser.Parse(Utf16ToUtf8(bytes, 2));
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // The mark must go, or the first line would not match the header. Files without a mark are
        // taken as UTF-8.
        parser.Parse(bytes.substr(3));
    } else {
        parser.Parse(bytes);
    }
}

}  // namespace kx_registry_store
