// The JSON tree: a recursive-descent parser over zero-terminated UTF-8 text that never reads
// past the terminator, and a printer with and without layout. C heap only; a parse carves its
// nodes and their texts from a few large blocks instead of allocating each.
#include "storage/json_tree.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/c_locale.h"
#include "runtime/sys_lock.h"

namespace {

struct Block;

// A node as allocated: the node first, so that the node's address is the slot's, then the block
// it was carved from, or null when it was allocated on its own.
struct Slot {
    KxUJsonNode node;
    Block* block;
};

// Storage that a parse carves its nodes and their texts from, so that a document costs a few
// allocations instead of several per value. It goes back to the heap when the last node carved
// from it is deleted; a node's texts sit behind it in its own block, so counting nodes suffices.
struct Block {
    size_t live;
    size_t used;
    size_t capacity;  // a multiple of 8, so that every slot stays aligned
    char* data;
    Block* nextKept;  // while kept for reuse

    bool Holds(const char* text) const { return uintptr_t(text) - uintptr_t(data) < capacity; }
};

Slot* SlotOf(KxUJsonNode* node) {
    return reinterpret_cast<Slot*>(node);
}

KxUJsonNode* NewNode(int32_t type) {
    Slot* slot = static_cast<Slot*>(calloc(1, sizeof(Slot)));
    if (!slot) return nullptr;
    slot->block = nullptr;
    slot->node.type = type;
    return &slot->node;
}

// Frees a text of the node unless it lives in the node's block.
void ReleaseText(KxUJsonNode* node, char* text) {
    const Block* block = SlotOf(node)->block;
    if (!block || !block->Holds(text)) free(text);
}

// The blocks of one parse double from a few KiB up to this size, so that small documents stay
// small; only full-size blocks are kept for reuse.
constexpr size_t kFullBlockCapacity = size_t(1) << 20;

// Full-size blocks given up by deletes, kept for later parses: fresh pages cost a fault each, so
// reading large documents one after another would otherwise fault in every page of every tree.
// The cache holds at most twice the block bytes of the largest of the last few parses, so that one
// huge document pins its memory only while documents of its size keep coming; what exceeds that
// goes back to the heap, and page-out takes everything.
class BlockCache {
public:
    Block* Take() {
        KxUSysSlimLockScope scope(m_lock);
        Block* block = m_head;
        if (block) {
            m_head = block->nextKept;
            m_kept -= block->capacity;
        }
        return block;
    }

    void Give(Block* block) {
        if (block->capacity == kFullBlockCapacity) {
            KxUSysSlimLockScope scope(m_lock);
            if (m_kept + block->capacity <= m_limit) {
                block->nextKept = m_head;
                m_head = block;
                m_kept += block->capacity;
                return;
            }
        }
        free(block);
    }

    // A finished parse that carved bytes: the limit follows the recent parses down as well as up.
    void NoteParse(size_t bytes) {
        Block* excess = nullptr;
        {
            KxUSysSlimLockScope scope(m_lock);
            m_recent[m_next] = bytes;
            m_next = (m_next + 1) % kRecentParses;
            size_t largest = 0;
            for (size_t recent : m_recent) largest = recent > largest ? recent : largest;
            m_limit = 2 * largest;
            while (m_head && m_kept > m_limit) {
                Block* block = m_head;
                m_head = block->nextKept;
                m_kept -= block->capacity;
                block->nextKept = excess;
                excess = block;
            }
        }
        FreeChain(excess);
    }

    size_t ReleaseAll() {
        Block* chain = nullptr;
        size_t bytes = 0;
        {
            KxUSysSlimLockScope scope(m_lock);
            chain = m_head;
            bytes = m_kept;
            m_head = nullptr;
            m_kept = 0;
        }
        FreeChain(chain);
        return bytes;
    }

    size_t Kept() {
        KxUSysSlimLockScope scope(m_lock);
        return m_kept;
    }

private:
    static constexpr size_t kRecentParses = 8;

    static void FreeChain(Block* block) {
        while (block) {
            Block* next = block->nextKept;
            free(block);
            block = next;
        }
    }

    KxUSysSlimLock m_lock;
    Block* m_head = nullptr;
    size_t m_kept = 0;
    size_t m_limit = 0;
    size_t m_recent[kRecentParses] = {};
    size_t m_next = 0;
};

constinit BlockCache g_blockCache;

void ReleaseNode(KxUJsonNode* node) {
    ReleaseText(node, node->stringValue);
    ReleaseText(node, node->name);
    Block* block = SlotOf(node)->block;
    if (!block)
        free(node);
    else if (--block->live == 0)
        g_blockCache.Give(block);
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

// A growing text of the printer, terminated when finished; a failed allocation drops everything
// and sticks.
struct Text {
    char* data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool failed = false;

    // Room for more bytes and the terminator.
    bool Reserve(size_t more) { return length + more < capacity || Grow(more); }
    bool Grow(size_t more) {
        if (failed) return false;
        size_t grown = capacity ? capacity * 2 : 256;
        while (grown <= length + more) grown *= 2;
        char* bigger = static_cast<char*>(realloc(data, grown));
        if (!bigger) {
            free(data);
            data = nullptr;
            failed = true;
            return false;
        }
        data = bigger;
        capacity = grown;
        return true;
    }
    void Put(const char* bytes, size_t count) {
        if (!Reserve(count)) return;
        memcpy(data + length, bytes, count);
        length += count;
    }
    void Put(const char* text) { Put(text, strlen(text)); }
    void Put(char c) {
        if (Reserve(1)) data[length++] = c;
    }
    void Tabs(int32_t count) {
        if (count <= 0 || !Reserve(size_t(count))) return;
        memset(data + length, '\t', size_t(count));
        length += size_t(count);
    }
    char* Finish() {
        if (!Reserve(0)) return nullptr;
        data[length] = 0;
        return data;
    }
};

// Appends behind the known last child, so that long containers parse in linear time.
void Link(KxUJsonNode* container, KxUJsonNode* last, KxUJsonNode* node) {
    node->prev = last;
    (last ? last->next : container->child) = node;
}

// Carves the nodes of one parse and their texts from blocks that double in size up to a limit.
class Carver {
public:
    KxUJsonNode* NewNode() {
        if ((!m_block || m_block->capacity - m_block->used < sizeof(Slot)) && !Grow()) return nullptr;
        Slot* slot = new (m_block->data + m_block->used) Slot{};
        slot->block = m_block;
        m_block->used += sizeof(Slot);
        ++m_block->live;
        return &slot->node;
    }

    // Room for a text of bytes behind the node, which must be the one carved last; null when it
    // does not fit and the text needs its own allocation.
    char* TextRoom(KxUJsonNode* node, size_t bytes) const {
        if (SlotOf(node)->block != m_block || m_block->capacity - m_block->used < bytes) return nullptr;
        return m_block->data + m_block->used;
    }
    void TakeText(size_t bytes) { m_block->used += (bytes + 7) & ~size_t(7); }
    size_t Bytes() const { return m_bytes; }  // the capacity of every block carved from

private:
    static_assert(sizeof(Slot) % 8 == 0);
    static constexpr size_t kFirstCapacity = 4096;

    bool Grow() {
        if (m_nextCapacity == kFullBlockCapacity) {
            if (Block* kept = g_blockCache.Take()) {
                kept->used = 0;
                m_block = kept;
                m_bytes += kept->capacity;
                return true;
            }
        }
        char* raw = static_cast<char*>(malloc(sizeof(Block) + m_nextCapacity));
        if (!raw) return false;
        m_block = new (raw) Block{0, 0, m_nextCapacity, raw + sizeof(Block), nullptr};
        m_bytes += m_nextCapacity;
        if (m_nextCapacity < kFullBlockCapacity) m_nextCapacity *= 2;
        return true;
    }

    Block* m_block = nullptr;
    size_t m_nextCapacity = kFirstCapacity;
    size_t m_bytes = 0;
};

// The end of a string's text that starts at p (after its quote): the closing quote or the
// terminator. The escapes are stepped over as the decoder reads them, so a quote among the four
// characters after "\u" belongs to the escape.
const char* StringEnd(const char* p, bool* escaped) {
    for (;;) {
        const char c = *p;
        if (c == '"' || c == 0) return p;
        if (c != '\\') {
            ++p;
            continue;
        }
        *escaped = true;
        if (p[1] == 0) return p + 1;
        if (p[1] != 'u') {
            p += 2;
            continue;
        }
        for (int32_t i = 2; i < 6; ++i)
            if (p[i] == 0) return p + i;
        p += 6;
    }
}

int32_t Hex4(const char* p) {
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

char* PutUtf8(char* out, uint32_t code) {
    if (code < 0x80) {
        *out++ = char(code);
    } else if (code < 0x800) {
        *out++ = char(0xC0 | (code >> 6));
        *out++ = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = char(0xE0 | (code >> 12));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
    } else {
        *out++ = char(0xF0 | (code >> 18));
        *out++ = char(0x80 | ((code >> 12) & 0x3F));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
        *out++ = char(0x80 | (code & 0x3F));
    }
    return out;
}

// Decodes the escaped text from p to end, as found by StringEnd, into out; no escape writes more
// bytes than it reads. Returns the end of what was written.
char* Unescape(const char* p, const char* end, char* out) {
    while (p < end) {
        if (*p != '\\') {
            const char* run = p;
            while (p < end && *p != '\\') ++p;
            memcpy(out, run, size_t(p - run));
            out += p - run;
            continue;
        }
        const char e = p[1];
        if (!e) break;
        p += 2;
        switch (e) {
            case 'b':
                *out++ = '\b';
                break;
            case 'f':
                *out++ = '\f';
                break;
            case 'n':
                *out++ = '\n';
                break;
            case 'r':
                *out++ = '\r';
                break;
            case 't':
                *out++ = '\t';
                break;
            case 'u': {
                if (p + 4 > end) return out;  // cut short by the end of the text
                uint32_t code = uint32_t(Hex4(p));
                p += 4;
                if (code >= 0xDC00 && code <= 0xDFFF) break;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (p >= end || p[0] != '\\' || p[1] != 'u') break;
                    if (p + 6 > end) return out;
                    const uint32_t low = uint32_t(Hex4(p + 2));
                    p += 6;
                    if (low < 0xDC00 || low > 0xDFFF) break;
                    code = 0x10000 + ((code & 0x3FF) << 10) + (low & 0x3FF);
                }
                if (code != 0) out = PutUtf8(out, code);
                break;
            }
            default:
                *out++ = e;
                break;
        }
    }
    return out;
}

class Parser {
public:
    explicit Parser(const char* text) : m_p(text) {}

    KxUJsonNode* ParseRoot() {
        SkipSpace();
        KxUJsonNode* root = m_carver.NewNode();
        if (root && !ParseValue(root, 0)) {
            KxUJsonDelete(root);
            root = nullptr;
        }
        g_blockCache.NoteParse(m_carver.Bytes());
        return root;
    }

private:
    void SkipSpace() {
        while (*m_p >= 1 && *m_p <= 32) ++m_p;
    }

    // A literal's letters, compared one by one so that nothing past the terminator is read.
    bool Literal(const char* word) {
        size_t n = 0;
        while (word[n] && m_p[n] == word[n]) ++n;
        if (word[n]) return false;
        m_p += n;
        return true;
    }

    bool ParseValue(KxUJsonNode* node, int32_t depth) {
        switch (*m_p) {
            case 'n':
                if (!Literal("null")) return false;
                node->type = KxUJsonNode::eNull;
                return true;
            case 'f':
                if (!Literal("false")) return false;
                node->type = KxUJsonNode::eFalse;
                return true;
            case 't':
                if (!Literal("true")) return false;
                node->type = KxUJsonNode::eTrue;
                node->intValue = 1;
                return true;
            case '"':
                node->type = KxUJsonNode::eString;
                return ParseString(node, &node->stringValue);
            case '[':
            case '{':
                if (depth >= kKxUJsonMaxDepth) return false;
                return *m_p == '[' ? ParseArray(node, depth + 1) : ParseObject(node, depth + 1);
            default:
                if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) return ParseNumber(node);
                return false;
        }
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

    // Up to the next unescaped quote or the end of the text; a cut escape ends the string. The
    // text is decoded straight into its final place, behind its node when there is room.
    bool ParseString(KxUJsonNode* owner, char** target) {
        const char* begin = m_p + 1;
        bool escaped = false;
        const char* end = StringEnd(begin, &escaped);
        const size_t room = size_t(end - begin) + 1;
        char* text = m_carver.TextRoom(owner, room);
        const bool carved = text != nullptr;
        if (!carved) text = static_cast<char*>(malloc(room));
        if (!text) return false;
        char* written = text;
        if (escaped) {
            written = Unescape(begin, end, text);
        } else {
            memcpy(text, begin, room - 1);
            written += room - 1;
        }
        *written = 0;
        if (carved) m_carver.TakeText(size_t(written - text) + 1);
        *target = text;
        m_p = *end == '"' ? end + 1 : end;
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
            KxUJsonNode* item = m_carver.NewNode();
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
            KxUJsonNode* member = m_carver.NewNode();
            if (!member) return false;
            Link(node, last, member);
            last = member;
            if (!ParseString(member, &member->name)) return false;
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
    Carver m_carver;
};

void PrintString(Text& out, const char* text) {
    static const char kHex[] = "0123456789abcdef";
    out.Put('"');
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    for (;;) {
        const unsigned char* run = p;
        while (*p >= 32 && *p != '"' && *p != '\\') ++p;
        out.Put(reinterpret_cast<const char*>(run), size_t(p - run));
        if (!*p) break;
        switch (*p) {
            case '"':
                out.Put("\\\"", 2);
                break;
            case '\\':
                out.Put("\\\\", 2);
                break;
            case '\b':
                out.Put("\\b", 2);
                break;
            case '\t':
                out.Put("\\t", 2);
                break;
            case '\n':
                out.Put("\\n", 2);
                break;
            case '\f':
                out.Put("\\f", 2);
                break;
            case '\r':
                out.Put("\\r", 2);
                break;
            default: {
                const char escape[6] = {'\\', 'u', '0', '0', kHex[*p >> 4], kHex[*p & 15]};
                out.Put(escape, sizeof escape);
            }
        }
        ++p;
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
            const double value = node->numberValue;
            char number[32];
            std::to_chars_result r;
            // Whole numbers well inside 17 digits print as their digits under "%.17g"; the
            // integer conversion is much the cheaper. Negative zero takes the general path, which keeps its
            // sign.
            if (value == std::trunc(value) && std::fabs(value) < 1e15 && !(value == 0 && std::signbit(value)))
                r = std::to_chars(number, number + sizeof number, int64_t(value));
            else
                r = std::to_chars(number, number + sizeof number, value, std::chars_format::general, 17);
            out.Put(number, size_t(r.ptr - number));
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
    return out.Finish();
}

}  // namespace

KxUJsonNode* KxUJsonParse(const char* text) {
    return text ? Parser(text).ParseRoot() : nullptr;
}

size_t KxUJsonReleaseKeptBlocks() {
    return g_blockCache.ReleaseAll();
}

size_t KxUJsonGetKeptBytes() {
    return g_blockCache.Kept();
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
        ReleaseNode(node);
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
        ReleaseNode(node);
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
    ReleaseText(node, node->name);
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
    ReleaseText(node, node->name);
    node->name = copy;
    Replace(object, old, node);
}
