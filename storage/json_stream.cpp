// The typed JSON cursor over the JSON tree. Each open container keeps, besides its index, the node
// its cursor stands on (reading) or its last child (writing), so that long arrays are read and
// written in linear time.
#include "storage/json_stream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "math/vector.h"
#include "runtime/c_locale.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/page_out.h"
#include "runtime/string.h"
#include "runtime/sys_crt.h"
#include "runtime/vector.h"
#include "storage/json_tree.h"

namespace {

KxUComponent g_json_stream_component;

// The parse blocks that deleted trees leave for later parses go at the pass where the block cache
// of file URLs gives up its free blocks: memory held only for reuse.
class JsonBlockPageOut : public KxUPageOut {
public:
    // Works in pass 1 alone and returns 0 for other passes. In pass 1 it returns 1 whether or not
    // blocks were freed; the progress object learns the difference through Check.
    int32_t PageOut(int32_t, int32_t, int32_t, int32_t pass, KxUPageOutProgress* progress) override {
        if (pass != 1) return 0;
        const bool freed = KxUJsonReleaseKeptBlocks() > 0;
        if (progress) progress->satisfied = progress->Check(freed ? 1 : 0);
        return 1;
    }
};

JsonBlockPageOut g_json_block_page_out;

// 2^53, or 9007199254740992: up to here a double holds every integer exactly, while 2^53 + 1 would
// already round to its neighbour.
constexpr int64_t kMaxExactInteger = int64_t(1) << 53;

// Refers to a node but does not own it; the tree under root does. An entry must therefore not
// outlive that tree.
struct OpenContainer {
    KxUJsonNode* node;
    int32_t nextIndex;
    KxUJsonNode* cursor;  // reading: the element at nextIndex; writing: the last child
};

// Sign and magnitude are kept apart so that the 2^63 of INT64_MIN fits, and the caller decides
// which range applies.
struct ScannedInteger {
    bool negative = false;
    uint64_t magnitude = 0;
};

// The forms "%lld" and "%llu" scan: blanks, a sign, decimal digits; what follows is ignored. False
// without digits or when the digits exceed 64 bits, where the C scan would saturate silently.
bool ScanInteger(const char* text, ScannedInteger* out) {
    // A null text is scanned as an empty one and fails for want of digits. From " -12abc" the scan
    // yields negative true and magnitude 12.
    const char* p = text ? text : "";
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '-' || *p == '+') out->negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const uint64_t digit = uint64_t(*p - '0');
        if (out->magnitude > (UINT64_MAX - digit) / 10) return false;
        out->magnitude = out->magnitude * 10 + digit;
    }
    return true;
}

}  // namespace

// Holds the state that reading and writing share: the tree, the path of open containers, the name
// waiting for its value, and the error. The error is sticky: once set it turns later reads and
// writes into no-ops, until Parse or ResetForWrite clears it. Callers can thus run a whole
// sequence and check once at the end.
struct KxUJsonStreamImpl {
    KxUJsonNode* root = nullptr;
    KxUPtrVector<OpenContainer> stack;
    char* pendingName = nullptr;
    bool error = false;

    ~KxUJsonStreamImpl() { Drop(); }

    // Leaves error alone on purpose: EndRead drops the tree first and reports the error
    // afterwards.
    void Drop() {
        for (int32_t i = 0; i < stack.GetLength(); ++i) delete stack[i];
        stack.Resize(0);
        KxUJsonDelete(root);
        root = nullptr;
        SetPending(nullptr);
    }

    // The old name is freed before the new one is copied, so name must not point into pendingName
    // itself.
    void SetPending(const char* name) {
        KxUStrFree(pendingName);
        pendingName = KxUStrDup(name);
    }

    // Entries are allocated one by one, so a pointer from here stays good while further containers
    // are pushed, until its own entry is popped. ReadHeader relies on this.
    OpenContainer* Top() const { return stack.IsEmpty() ? nullptr : stack[stack.GetLength() - 1]; }

    // For reading: the cursor starts at the first child, or at null for an empty container. Begin
    // pushes its own entry with a null cursor, since a new container has no last child yet.
    void Push(KxUJsonNode* node) { stack.PushBack(new OpenContainer{node, 0, node->child}); }

    void Pop() {
        if (stack.IsEmpty()) return;
        delete stack[stack.GetLength() - 1];
        stack.EraseAt(stack.GetLength() - 1);
    }

    // The next value to read, or null (the error then set) when there is none or its type is
    // not one of the two accepted.
    KxUJsonNode* Select(int32_t type, int32_t otherType = -1) {
        if (error) return nullptr;
        KxUJsonNode* node = nullptr;
        OpenContainer* top = Top();
        if (!top) {
            // With no container open the only candidate is the root, and it is not used up: it can
            // be entered again after it was left.
            if (type == KxUJsonNode::eObject || type == KxUJsonNode::eArray) node = root;
        } else if (top->node->type == KxUJsonNode::eArray) {
            node = top->cursor;
            if (node) {
                // The cursor moves on before the type is checked, but a mismatch sets the error,
                // so nothing is read from the new position.
                top->cursor = node->next;
                ++top->nextIndex;
            }
        } else if (pendingName && *pendingName) {
            // The name serves one read and is cleared whether or not the member exists. A second
            // read in an object without a new HasMember finds no name and sets the error.
            node = KxUJsonFindMember(top->node, pendingName);
            SetPending(nullptr);
        }
        if (!node || (node->type != type && node->type != otherType)) {
            error = true;
            return nullptr;
        }
        return node;
    }

    // Places a new node in the innermost open container, or makes it the root.
    bool Place(KxUJsonNode* node) {
        // Takes over the node in every case: it ends up in the tree or is deleted, so callers must
        // not use it after a false return.
        if (!node) {
            error = true;
            return false;
        }
        OpenContainer* top = Top();
        bool placed = false;
        if (!top && !root && (node->type == KxUJsonNode::eObject || node->type == KxUJsonNode::eArray)) {
            root = node;
            placed = true;
        } else if (top && top->node->type == KxUJsonNode::eArray) {
            // Appends through the cursor, the last child so far, without walking the list. The
            // first child has no predecessor and is hung on the container's child pointer instead.
            node->prev = top->cursor;
            (top->cursor ? top->cursor->next : top->node->child) = node;
            top->cursor = node;
            placed = true;
        } else if (top && pendingName) {
            // An empty name is a member name like any other.
            free(node->name);
            // The name is copied rather than handed over, because node names are released with
            // free and pendingName with KxUStrFree. If the copy fails the node stays unplaced and
            // is deleted below.
            node->name = KxUSysStrDup(pendingName);
            SetPending(nullptr);
            if (node->name) {
                node->prev = top->cursor;
                (top->cursor ? top->cursor->next : top->node->child) = node;
                top->cursor = node;
                placed = true;
            }
        }
        if (!placed) {
            // A value with no place (no container, no name, a second root) fails the write.
            KxUJsonDelete(node);
            error = true;
        }
        return placed;
    }

    // Only a node that found its place is opened. After a failure nothing is pushed, and the
    // matching End call pops nothing because the error is set.
    void Begin(KxUJsonNode* node) {
        if (error) {
            KxUJsonDelete(node);
            return;
        }
        if (Place(node)) stack.PushBack(new OpenContainer{node, 0, nullptr});
    }

    void WriteValue(KxUJsonNode* node) {
        if (error) {
            KxUJsonDelete(node);
            return;
        }
        Place(node);
    }
};

void KxUJsonStream::Init() {
    if (!KxUComponent::Init(&g_json_stream_component, "KxUJsonStream")) return;
    KxUError::Init();
    KxUString::Init();
    // The page-out list exists only while its component is up; the stream keeps it up.
    KxUPageOut::Init();
    KxUPageOut::Register(&g_json_block_page_out);
}

void KxUJsonStream::Term() {
    if (!KxUComponent::Term(&g_json_stream_component)) return;
    // Unregistered while the page-out list still exists; the components then go down in the
    // reverse of the order in Init.
    KxUPageOut::Unregister(&g_json_block_page_out);
    KxUPageOut::Term();
    KxUString::Term();
    KxUError::Term();
}

// Returns the component's count, not just 0 or 1, so test it against zero.
int32_t KxUJsonStream::IsInitialised() {
    return g_json_stream_component.initCount;
}

KxUJsonStream::KxUJsonStream() : m_impl(new KxUJsonStreamImpl) {}

KxUJsonStream::~KxUJsonStream() {
    delete m_impl;
}

// Readers and writers are the same kind of object; the methods called on it decide the use.
KxUJsonStream* KxUJsonStream::CreateReader() {
    return new KxUJsonStream;
}

KxUJsonStream* KxUJsonStream::CreateWriter() {
    return new KxUJsonStream;
}

// Fits only streams made with new, as the two Create functions do, and the pointer is dead
// afterwards.
void KxUJsonStream::Delete() {
    delete this;
}

bool KxUJsonStream::Parse(const char* text) {
    // The earlier tree and its open containers go first, so a stream can be used again, even after
    // an error.
    m_impl->Drop();
    m_impl->error = false;
    {
        const KxUSysCLocaleScope numbers;
        m_impl->root = KxUJsonParse(text);
    }
    KxUJsonNode* root = m_impl->root;
    // A bare scalar such as 5 is valid JSON but has no container to enter, so it is refused. The
    // root is then set to null so that a later Drop does not delete it twice.
    if (!root || (root->type != KxUJsonNode::eObject && root->type != KxUJsonNode::eArray)) {
        KxUJsonDelete(root);
        m_impl->root = nullptr;
        m_impl->error = true;
        return false;
    }
    return true;
}

bool KxUJsonStream::EnterObject() {
    KxUJsonNode* node = m_impl->Select(KxUJsonNode::eObject);
    if (node) m_impl->Push(node);
    return node != nullptr;
}

// Returns 0 both for a failure and for an empty array. An empty array has been entered and needs
// its LeaveArray; HasError tells the two apart.
int32_t KxUJsonStream::EnterArray() {
    KxUJsonNode* node = m_impl->Select(KxUJsonNode::eArray);
    if (!node) return 0;
    m_impl->Push(node);
    return KxUJsonGetSize(node);
}

int32_t KxUJsonStream::EnterArrayOfSize(int32_t expected) {
    const int32_t count = EnterArray();
    // On a wrong size the array stays on the stack, since LeaveArray does nothing once the error
    // is set; the next Drop removes it.
    if (count != expected) m_impl->error = true;
    return count;
}

void KxUJsonStream::LeaveObject() {
    // After an error the matching Enter may have pushed nothing, and a pop here would close an
    // outer container instead.
    if (!m_impl->error) m_impl->Pop();
}

void KxUJsonStream::LeaveArray() {
    if (!m_impl->error) m_impl->Pop();
}

// Besides answering, this selects the member for the next read, so it comes before each read in an
// object. An absent member is no error, but it leaves no name, and a read that follows regardless
// sets the error. Calling it outside an object is an error.
bool KxUJsonStream::HasMember(const char* name) {
    if (m_impl->error) return false;
    OpenContainer* top = m_impl->Top();
    if (!top || top->node->type != KxUJsonNode::eObject) {
        m_impl->error = true;
        return false;
    }
    m_impl->SetPending(name);
    if (name && KxUJsonFindMember(top->node, name)) return true;
    m_impl->SetPending(nullptr);
    return false;
}

// Looks ahead at the Type and Version of the next object without consuming it, so the caller can
// choose a reader and then enter the same object. On failure the type is empty, the version 0 and
// the error set.
bool KxUJsonStream::ReadHeader(KxUString8* type, int32_t* version) {
    KxUString8 name;
    int32_t number = 0;
    bool ok = false;
    if (!m_impl->error) {
        // Entering the object uses up the pending name and the lookups below replace it, so a copy
        // is kept and put back at the end.
        char* saved = KxUStrDup(m_impl->pendingName);
        OpenContainer* around = m_impl->Top();
        const bool inArray = around && around->node->type == KxUJsonNode::eArray;
        KxUJsonNode* element = inArray ? around->cursor : nullptr;
        if (EnterObject()) {
            // The answers can be ignored: a missing member leaves no pending name, so the read
            // after it sets the error.
            HasMember("Type");
            ReadString8(&name);
            HasMember("Version");
            number = ReadInt32();
            LeaveObject();
        }
        ok = !m_impl->error;
        KxUStrFree(m_impl->pendingName);
        m_impl->pendingName = saved;
        if (ok && inArray) {
            // In an array, entering moved the cursor past the element; both fields go back so that
            // the next EnterObject meets it again. An object needs only its name restored, and the
            // root nothing.
            around->cursor = element;
            --around->nextIndex;
        }
    }
    if (!ok) {
        m_impl->error = true;
        name.SetEmpty();
        number = 0;
    }
    if (type) type->Swap(name);
    if (version) *version = number;
    return ok;
}

// At the end of an array this does nothing and sets no error, so a loop must be bounded by the
// count from EnterArray.
void KxUJsonStream::SkipElement() {
    OpenContainer* top = m_impl->Top();
    if (m_impl->error || !top || top->node->type != KxUJsonNode::eArray || !top->cursor) return;
    top->cursor = top->cursor->next;
    ++top->nextIndex;
}

// False stands for a JSON false as well as for a failed read; HasError tells them apart.
bool KxUJsonStream::ReadBool() {
    const KxUJsonNode* node = m_impl->Select(KxUJsonNode::eTrue, KxUJsonNode::eFalse);
    return node && node->type == KxUJsonNode::eTrue;
}

int32_t KxUJsonStream::ReadInt32() {
    const KxUJsonNode* node = m_impl->Select(KxUJsonNode::eNumber);
    return node ? node->intValue : 0;
}

double KxUJsonStream::ReadDouble() {
    const KxUJsonNode* node = m_impl->Select(KxUJsonNode::eNumber);
    return node ? node->numberValue : 0;
}

// out is written only when all three numbers were read, so a failure leaves the caller's vector as
// it was.
bool KxUJsonStream::ReadVec3(KxLVec3f* out) {
    if (EnterArrayOfSize(3) != 3 || m_impl->error) return false;
    const double x = ReadDouble();
    const double y = ReadDouble();
    const double z = ReadDouble();
    LeaveArray();
    if (m_impl->error) return false;
    *out = KxLVec3f{x, y, z};
    return true;
}

int64_t KxUJsonStream::ReadInt64Number() {
    const KxUJsonNode* node = m_impl->Select(KxUJsonNode::eNumber);
    if (!node) return 0;
    const double value = node->numberValue;
    // Saturated, since a conversion of a double beyond int64 would be undefined.
    if (!(value == value)) return 0;
    // As a double this constant rounds up to 2^63, so the test catches the first value that does
    // not fit. The next double below, 2^63 - 1024, converts exactly. Saturating does not set the
    // error.
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(value);
}

int64_t KxUJsonStream::ReadInt64() {
    const KxUJsonNode* node = m_impl->Select(KxUJsonNode::eString);
    if (!node) return 0;
    ScannedInteger scanned;
    const uint64_t limit = uint64_t(INT64_MAX);
    // The negative side reaches one further: "-9223372036854775808" has magnitude 2^63 and passes,
    // while the same digits without the sign set the error.
    if (!ScanInteger(node->stringValue, &scanned) || scanned.magnitude > limit + (scanned.negative ? 1 : 0)) {
        m_impl->error = true;
        return 0;
    }
    // Two's complement of the magnitude, without the overflow of negating INT64_MIN.
    return scanned.negative ? int64_t(0 - scanned.magnitude) : int64_t(scanned.magnitude);
}

uint64_t KxUJsonStream::ReadUInt64() {
    const KxUJsonNode* node = m_impl->Select(KxUJsonNode::eString);
    if (!node) return 0;
    ScannedInteger scanned;
    if (!ScanInteger(node->stringValue, &scanned)) {
        m_impl->error = true;
        return 0;
    }
    // A sign negates modulo 2^64, as the C scan does.
    return scanned.negative ? 0 - scanned.magnitude : scanned.magnitude;
}

void KxUJsonStream::ReadString8(KxUString8* out) {
    // The value is selected before out is tested, so a null out still consumes it and can still
    // set the error.
    const KxUJsonNode* node = m_impl->Select(KxUJsonNode::eString);
    if (!out) return;
    out->SetEmpty();
    if (node) out->Assign(node->stringValue ? node->stringValue : "");
}

void KxUJsonStream::ReadWideString(KxUString* out) {
    const KxUJsonNode* node = m_impl->Select(KxUJsonNode::eString);
    if (!out) return;
    out->SetEmpty();
    if (node) KxUString::FromUtf8(node->stringValue ? node->stringValue : "", -1, out);
}

// Ends the reading and gives the verdict on all of it; the tree is gone afterwards, whatever the
// result.
bool KxUJsonStream::EndRead() {
    m_impl->Drop();
    return !m_impl->error;
}

void KxUJsonStream::ResetForWrite() {
    m_impl->Drop();
    m_impl->error = false;
}

void KxUJsonStream::BeginObject() {
    // Testing the error here avoids building a node that Begin would delete at once.
    if (!m_impl->error) m_impl->Begin(KxUJsonNewObject());
}

void KxUJsonStream::BeginArray() {
    if (!m_impl->error) m_impl->Begin(KxUJsonNewArray());
}

void KxUJsonStream::EndObject() {
    if (!m_impl->error) m_impl->Pop();
}

void KxUJsonStream::EndArray() {
    if (!m_impl->error) m_impl->Pop();
}

// The name waits for the next value or container placed in an object, which uses it up; a second
// call before that replaces it.
void KxUJsonStream::SetName(const char* name) {
    if (!m_impl->error) m_impl->SetPending(name);
}

void KxUJsonStream::WriteBool(bool value) {
    if (!m_impl->error) m_impl->WriteValue(KxUJsonNewBool(value));
}

void KxUJsonStream::WriteInt32(int32_t value) {
    if (!m_impl->error) m_impl->WriteValue(KxUJsonNewNumber(value));
}

void KxUJsonStream::WriteDouble(double value) {
    if (m_impl->error) return;
    // JSON cannot carry NaN or infinity: the document would print as null and read back wrong.
    if (!std::isfinite(value)) {
        m_impl->error = true;
        return;
    }
    m_impl->WriteValue(KxUJsonNewNumber(value));
}

void KxUJsonStream::WriteVec3(const KxLVec3f& value) {
    if (m_impl->error) return;
    // All three are checked before the array is begun, so a bad component leaves no partial array
    // in the tree.
    if (!std::isfinite(value.x) || !std::isfinite(value.y) || !std::isfinite(value.z)) {
        m_impl->error = true;
        return;
    }
    BeginArray();
    WriteDouble(value.x);
    WriteDouble(value.y);
    WriteDouble(value.z);
    EndArray();
}

void KxUJsonStream::WriteInt64Number(int64_t value) {
    if (m_impl->error) return;
    // Refuses what a double could not carry exactly; both ends, plus and minus 2^53, are still
    // accepted. WriteInt64 takes the full range by writing a string.
    if (value < -kMaxExactInteger || value > kMaxExactInteger) {
        m_impl->error = true;
        return;
    }
    m_impl->WriteValue(KxUJsonNewNumber(double(value)));
}

void KxUJsonStream::WriteInt64(int64_t value) {
    char text[32];
    // The longest result, "-9223372036854775808", takes 20 characters and the terminator, well
    // within the 32 bytes. ReadInt64 expects this string form and refuses a JSON number.
    snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    WriteString8(text);
}

void KxUJsonStream::WriteUInt64(uint64_t value) {
    char text[32];
    snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    WriteString8(text);
}

void KxUJsonStream::WriteString8(const char* text) {
    if (!m_impl->error) m_impl->WriteValue(KxUJsonNewString(text ? text : ""));
}

void KxUJsonStream::WriteWideString(const char16_t* text) {
    if (m_impl->error) return;
    KxUString8 utf8;
    KxUString8::FromWideUtf8(text, &utf8, true);
    WriteString8(utf8.GetData());
}

// Prints once: the tree is dropped whether or not printing succeeds and even when out is null.
// Containers still open are printed too, since their nodes were linked in when begun. A stream
// without a root and without an error succeeds with an empty text.
bool KxUJsonStream::Print(bool layout, KxUString8* out) {
    bool ok = !m_impl->error;
    KxUString8 text;
    if (ok && m_impl->root) {
        char* printed;
        {
            const KxUSysCLocaleScope numbers;
            printed = layout ? KxUJsonPrint(m_impl->root) : KxUJsonPrintCompact(m_impl->root);
        }
        ok = printed != nullptr;
        text.Assign(printed);
        free(printed);
    }
    m_impl->Drop();
    if (out) {
        out->Swap(text);
        if (!ok || !out->GetData()) out->SetEmpty();
    }
    return ok;
}

bool KxUJsonStream::HasError() const {
    return m_impl->error;
}

// Lets a caller fail the stream over content it rejects, with the same lasting effect as an error
// found here.
void KxUJsonStream::SetError() {
    m_impl->error = true;
}
