// The JSON tree: a recursive-descent parser over zero-terminated UTF-8 text that never reads
// past the terminator, and a printer with and without layout. C heap only.
#include "storage/json_tree.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/c_locale.h"

namespace {

KxUJsonNode* NewNode(int32_t type) {
    KxUJsonNode* node = static_cast<KxUJsonNode*>(calloc(1, sizeof(KxUJsonNode)));
    if (node) node->type = type;
    return node;
}

char* CopyText(const char* text) {
    const size_t length = strlen(text);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy) memcpy(copy, text, length + 1);
    return copy;
}

int32_t Truncate(double value) {
    // The int copy of a number outside int32 saturates instead of overflowing the conversion.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool SameNameNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (AsciiLower(*a) != AsciiLower(*b)) return false;
    return *a == *b;
}

// A growing text of the printer; a failed allocation drops everything and sticks.
struct Text {
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool failed = false;

    bool Reserve(size_t more) {
        if (failed) return false;
        if (length + more + 1 <= capacity) return true;
        size_t grown = capacity ? capacity * 2 : 32;
        while (grown < length + more + 1) grown *= 2;
        char* bigger = static_cast<char*>(realloc(data, grown));
        if (!bigger) {
            free(data);
            data = nullptr;
            failed = true;
            return false;
        }
        data = bigger;
        data[length] = 0;
        capacity = grown;
        return true;
    }
    void Put(const char* bytes, size_t count) {
        if (!Reserve(count)) return;
        memcpy(data + length, bytes, count);
        length += count;
        data[length] = 0;
    }
    void Put(const char* text) { Put(text, strlen(text)); }
    void Put(char c) { Put(&c, 1); }
    void Tabs(int32_t count) {
        for (int32_t i = 0; i < count; ++i) Put('\t');
    }
};

// Appends behind the known last child, so that long containers parse in linear time.
void Link(KxUJsonNode* container, KxUJsonNode* last, KxUJsonNode* node) {
    node->prev = last;
    (last ? last->next : container->child) = node;
}

class Parser {
public:
    explicit Parser(const char* text) : m_p(text) {}

    KxUJsonNode* ParseRoot() {
        SkipSpace();
        KxUJsonNode* root = NewNode(KxUJsonNode::eFalse);
        if (!root) return nullptr;
        if (!ParseValue(root, 0)) {
            KxUJsonDelete(root);
            return nullptr;
        }
        return root;
    }

private:
    void SkipSpace() {
        while (*m_p >= 1 && *m_p <= 32) ++m_p;
    }

    bool Literal(const char* word) {
        const size_t n = strlen(word);
        if (strncmp(m_p, word, n) != 0) return false;
        m_p += n;
        return true;
    }

    bool ParseValue(KxUJsonNode* node, int32_t depth) {
        if (Literal("null")) {
            node->type = KxUJsonNode::eNull;
            return true;
        }
        if (Literal("false")) {
            node->type = KxUJsonNode::eFalse;
            return true;
        }
        if (Literal("true")) {
            node->type = KxUJsonNode::eTrue;
            node->intValue = 1;
            return true;
        }
        if (*m_p == '"') {
            node->type = KxUJsonNode::eString;
            return ParseString(&node->stringValue);
        }
        if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) return ParseNumber(node);
        if (*m_p == '[' || *m_p == '{') {
            if (depth >= kKxUJsonMaxDepth) return false;
            return *m_p == '[' ? ParseArray(node, depth + 1) : ParseObject(node, depth + 1);
        }
        return false;
    }

    // The C scan measures the whole rest of the text at each call, so ordinary decimal numbers go
    // through from_chars over their own characters; hexadecimal, infinity and NaN forms and
    // numbers out of range keep the C scan's answer.
    bool ParseNumber(KxUJsonNode* node) {
        const char* digits = m_p + (*m_p == '-' ? 1 : 0);
        const bool plainDecimal =
            (*digits >= '0' && *digits <= '9') && !(digits[0] == '0' && (digits[1] | 0x20) == 'x');
        double value = 0;
        const char* end = nullptr;
        if (plainDecimal) {
            const char* last = digits;
            while ((*last >= '0' && *last <= '9') || *last == '.' || *last == 'e' || *last == 'E' ||
                   *last == '+' || *last == '-')
                ++last;
            const std::from_chars_result r = std::from_chars(m_p, last, value, std::chars_format::general);
            if (r.ec == std::errc()) end = r.ptr;
        }
        if (!end) {
            char* scanned = nullptr;
            value = KxUSysStrToDoubleC(m_p, &scanned);
            end = scanned;
        }
        if (!end || end == m_p) return false;
        m_p = end;
        node->type = KxUJsonNode::eNumber;
        node->numberValue = value;
        node->intValue = Truncate(value);
        return true;
    }

    static int32_t Hex4(const char* p) {
        int32_t value = 0;
        for (int32_t i = 0; i < 4; ++i) {
            const char c = p[i];
            int32_t digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return 0;
            value = value * 16 + digit;
        }
        return value;
    }

    // Four hexadecimal digits after "\u", present in full before the terminator.
    bool HasHex4(const char* p) const {
        for (int32_t i = 0; i < 4; ++i)
            if (!p[i]) return false;
        return true;
    }

    static void PutUtf8(Text& out, uint32_t code) {
        char bytes[4];
        size_t n;
        if (code < 0x80) {
            bytes[0] = char(code);
            n = 1;
        } else if (code < 0x800) {
            bytes[0] = char(0xC0 | (code >> 6));
            bytes[1] = char(0x80 | (code & 0x3F));
            n = 2;
        } else if (code < 0x10000) {
            bytes[0] = char(0xE0 | (code >> 12));
            bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
            bytes[2] = char(0x80 | (code & 0x3F));
            n = 3;
        } else {
            bytes[0] = char(0xF0 | (code >> 18));
            bytes[1] = char(0x80 | ((code >> 12) & 0x3F));
            bytes[2] = char(0x80 | ((code >> 6) & 0x3F));
            bytes[3] = char(0x80 | (code & 0x3F));
            n = 4;
        }
        out.Put(bytes, n);
    }

    // Up to the next unescaped quote or the end of the text; a cut escape ends the string.
    bool ParseString(char** target) {
        ++m_p;
        Text out;
        out.Reserve(0);
        while (*m_p && *m_p != '"') {
            if (*m_p != '\\') {
                const char* run = m_p;
                while (*m_p && *m_p != '"' && *m_p != '\\') ++m_p;
                out.Put(run, size_t(m_p - run));
                continue;
            }
            const char e = m_p[1];
            if (!e) {
                ++m_p;
                break;
            }
            m_p += 2;
            switch (e) {
                case 'b':
                    out.Put('\b');
                    break;
                case 'f':
                    out.Put('\f');
                    break;
                case 'n':
                    out.Put('\n');
                    break;
                case 'r':
                    out.Put('\r');
                    break;
                case 't':
                    out.Put('\t');
                    break;
                case 'u': {
                    if (!HasHex4(m_p)) {
                        while (*m_p) ++m_p;
                        break;
                    }
                    uint32_t code = uint32_t(Hex4(m_p));
                    m_p += 4;
                    if (code >= 0xDC00 && code <= 0xDFFF) break;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (m_p[0] != '\\' || m_p[1] != 'u') break;
                        if (!HasHex4(m_p + 2)) {
                            while (*m_p) ++m_p;
                            break;
                        }
                        const uint32_t low = uint32_t(Hex4(m_p + 2));
                        m_p += 6;
                        if (low < 0xDC00 || low > 0xDFFF) break;
                        code = 0x10000 + ((code & 0x3FF) << 10) + (low & 0x3FF);
                    }
                    if (code != 0) PutUtf8(out, code);
                    break;
                }
                default:
                    out.Put(e);
                    break;
            }
        }
        if (*m_p == '"') ++m_p;
        if (out.failed) return false;
        *target = out.data;
        return true;
    }

    bool ParseArray(KxUJsonNode* node, int32_t depth) {
        node->type = KxUJsonNode::eArray;
        ++m_p;
        SkipSpace();
        if (*m_p == ']') {
            ++m_p;
            return true;
        }
        for (KxUJsonNode* last = nullptr;;) {
            KxUJsonNode* item = NewNode(KxUJsonNode::eFalse);
            if (!item) return false;
            Link(node, last, item);
            last = item;
            SkipSpace();
            if (!ParseValue(item, depth)) return false;
            SkipSpace();
            if (*m_p == ']') {
                ++m_p;
                return true;
            }
            if (*m_p != ',') return false;
            ++m_p;
        }
    }

    bool ParseObject(KxUJsonNode* node, int32_t depth) {
        node->type = KxUJsonNode::eObject;
        ++m_p;
        SkipSpace();
        if (*m_p == '}') {
            ++m_p;
            return true;
        }
        for (KxUJsonNode* last = nullptr;;) {
            SkipSpace();
            if (*m_p != '"') return false;
            KxUJsonNode* member = NewNode(KxUJsonNode::eFalse);
            if (!member) return false;
            Link(node, last, member);
            last = member;
            if (!ParseString(&member->name)) return false;
            SkipSpace();
            if (*m_p != ':') return false;
            ++m_p;
            SkipSpace();
            if (!ParseValue(member, depth)) return false;
            SkipSpace();
            if (*m_p == '}') {
                ++m_p;
                return true;
            }
            if (*m_p != ',') return false;
            ++m_p;
        }
    }

    const char* m_p;
};

void PrintString(Text& out, const char* text) {
    out.Put('"');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        switch (*p) {
            case '"':
                out.Put("\\\"");
                break;
            case '\\':
                out.Put("\\\\");
                break;
            case '\b':
                out.Put("\\b");
                break;
            case '\t':
                out.Put("\\t");
                break;
            case '\n':
                out.Put("\\n");
                break;
            case '\f':
                out.Put("\\f");
                break;
            case '\r':
                out.Put("\\r");
                break;
            default:
                if (*p < 32) {
                    char escape[8];
                    snprintf(escape, sizeof escape, "\\u%04x", unsigned(*p));
                    out.Put(escape);
                } else {
                    out.Put(char(*p));
                }
        }
    }
    out.Put('"');
}

void PrintValue(Text& out, const KxUJsonNode* node, int32_t depth, bool layout) {
    switch (node->type) {
        case KxUJsonNode::eFalse:
            out.Put("false");
            return;
        case KxUJsonNode::eTrue:
            out.Put("true");
            return;
        case KxUJsonNode::eNull:
            out.Put("null");
            return;
        case KxUJsonNode::eNumber: {
            // JSON has no text for NaN or infinity, and one the parser refused would make the
            // whole document unreadable.
            if (!std::isfinite(node->numberValue)) {
                out.Put("null");
                return;
            }
            char number[32];
            const std::to_chars_result r = std::to_chars(number, number + sizeof number - 1,
                                                         node->numberValue, std::chars_format::general, 17);
            *r.ptr = 0;
            out.Put(number);
            return;
        }
        case KxUJsonNode::eString:
            PrintString(out, node->stringValue);
            return;
        case KxUJsonNode::eArray:
            out.Put('[');
            for (const KxUJsonNode* c = node->child; c; c = c->next) {
                PrintValue(out, c, depth + 1, layout);
                if (c->next) out.Put(layout ? ", " : ",");
            }
            out.Put(']');
            return;
        case KxUJsonNode::eObject:
            out.Put('{');
            if (layout) out.Put('\n');
            for (const KxUJsonNode* c = node->child; c; c = c->next) {
                if (layout) out.Tabs(depth + 1);
                PrintString(out, c->name);
                out.Put(':');
                if (layout) out.Put('\t');
                PrintValue(out, c, depth + 1, layout);
                if (c->next) out.Put(',');
                if (layout) out.Put('\n');
            }
            if (layout) out.Tabs(depth);
            out.Put('}');
            return;
        default:
            out.Put("null");
            return;
    }
}

char* Print(const KxUJsonNode* node, bool layout) {
    if (!node) return nullptr;
    Text out;
    PrintValue(out, node, 0, layout);
    return out.failed ? nullptr : out.data;
}

}  // namespace

KxUJsonNode* KxUJsonParse(const char* text) {
    return text ? Parser(text).ParseRoot() : nullptr;
}

char* KxUJsonPrint(const KxUJsonNode* node) {
    return Print(node, true);
}

char* KxUJsonPrintCompact(const KxUJsonNode* node) {
    return Print(node, false);
}

void KxUJsonDelete(KxUJsonNode* node) {
    while (node) {
        KxUJsonNode* next = node->next;
        KxUJsonDelete(node->child);
        free(node->stringValue);
        free(node->name);
        free(node);
        node = next;
    }
}

KxUJsonNode* KxUJsonNewObject() {
    return NewNode(KxUJsonNode::eObject);
}

KxUJsonNode* KxUJsonNewArray() {
    return NewNode(KxUJsonNode::eArray);
}

KxUJsonNode* KxUJsonNewString(const char* text) {
    KxUJsonNode* node = NewNode(KxUJsonNode::eString);
    if (!node) return nullptr;
    node->stringValue = CopyText(text);
    if (!node->stringValue) {
        free(node);
        return nullptr;
    }
    return node;
}

KxUJsonNode* KxUJsonNewNumber(double value) {
    KxUJsonNode* node = NewNode(KxUJsonNode::eNumber);
    if (node) {
        node->numberValue = value;
        node->intValue = Truncate(value);
    }
    return node;
}

KxUJsonNode* KxUJsonNewBool(int32_t value) {
    return NewNode(value ? KxUJsonNode::eTrue : KxUJsonNode::eFalse);
}

KxUJsonNode* KxUJsonNewTrue() {
    return NewNode(KxUJsonNode::eTrue);
}

KxUJsonNode* KxUJsonNewFalse() {
    return NewNode(KxUJsonNode::eFalse);
}

void KxUJsonAppend(KxUJsonNode* container, KxUJsonNode* node) {
    if (!container || !node) return;
    KxUJsonNode* last = container->child;
    if (!last) {
        container->child = node;
        node->prev = nullptr;
        return;
    }
    while (last->next) last = last->next;
    last->next = node;
    node->prev = last;
}

bool KxUJsonAddMember(KxUJsonNode* object, const char* name, KxUJsonNode* node) {
    if (!object || !node) return false;
    char* copy = CopyText(name);
    if (!copy) return false;
    free(node->name);
    node->name = copy;
    KxUJsonAppend(object, node);
    return true;
}

int32_t KxUJsonGetSize(const KxUJsonNode* container) {
    int32_t size = 0;
    for (const KxUJsonNode* c = container ? container->child : nullptr; c; c = c->next) ++size;
    return size;
}

KxUJsonNode* KxUJsonGetItem(const KxUJsonNode* container, int32_t index) {
    KxUJsonNode* c = container ? container->child : nullptr;
    for (; c && index > 0; --index) c = c->next;
    return c;
}

KxUJsonNode* KxUJsonFindMember(const KxUJsonNode* object, const char* name) {
    for (KxUJsonNode* c = object ? object->child : nullptr; c; c = c->next)
        if (SameNameNoCase(c->name, name)) return c;
    return nullptr;
}

namespace {

void Replace(KxUJsonNode* container, KxUJsonNode* old, KxUJsonNode* node) {
    node->next = old->next;
    node->prev = old->prev;
    if (node->next) node->next->prev = node;
    if (node->prev)
        node->prev->next = node;
    else
        container->child = node;
    old->next = old->prev = nullptr;
    KxUJsonDelete(old);
}

}  // namespace

void KxUJsonReplaceItem(KxUJsonNode* container, int32_t index, KxUJsonNode* node) {
    if (!node || index < 0) return;
    KxUJsonNode* old = KxUJsonGetItem(container, index);
    if (old) Replace(container, old, node);
}

void KxUJsonReplaceMember(KxUJsonNode* object, const char* name, KxUJsonNode* node) {
    if (!node) return;
    KxUJsonNode* old = KxUJsonFindMember(object, name);
    if (!old) return;
    char* copy = CopyText(old->name);
    if (!copy) return;
    free(node->name);
    node->name = copy;
    Replace(object, old, node);
}
