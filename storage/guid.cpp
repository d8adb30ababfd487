// GUID values: system and name-based creation, ordering and hashing, the text, compact and stream
// forms, the name hasher and the GUID set.
#include "storage/guid.h"

#include <cstring>
#include <new>

#include "runtime/component.h"
#include "runtime/crypt_hash.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/string.h"
#include "runtime/sys_crt.h"
#include "runtime/sys_info.h"
#include "storage/object_stream.h"

// Makes, converts, compares and stores GUIDs, and keeps sets of them. Name-based GUIDs run from
// the FromName overloads through HashName to one shared hasher: Begin feeds the namespace, an Add
// call feeds the name, and Finish turns the digest into a GUID. That hasher lives from Init to
// Term. Equality and ordering use the struct's raw bytes, so the type must have no padding, which
// this check enforces. The set finds a chain by hash and then compares whole GUIDs.
static_assert(sizeof(KxUGuid) == 16, "a GUID is its 16 bytes");

struct KxUGuidNameHasherState {
    static constexpr size_t kStagingSize = 128;

    KxUSysCryptHashHandle* hash;  // between Begin and Finish only
    // The first stagedCount bytes wait here for the next Flush.
    uint8_t staged[kStagingSize];
    size_t stagedCount;
};

namespace {

KxUComponent g_guid_component;
// Both objects exist from Init to Term; HashName tests g_hasher before it uses it.
KxUGuid* g_null = nullptr;
KxUGuidNameHasher* g_hasher = nullptr;

// A character's index is its digit value: "A" is 10, "a" is 36, "_" is 62 and "$" is 63.
constexpr char16_t kCompactAlphabet[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";

// Bytes 01 02 03 04 give 0x04030201 whatever the host's byte order or the pointer's alignment.
uint32_t LoadLittle32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The terminating zero also gives -1, so a scan can't run past the end of the text.
int32_t HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// One hexadecimal field as a scanf "%NX" conversion reads it: white space first, then one to
// width digits. False when no digit follows.
bool ScanHex(const char16_t*& p, int32_t width, uint32_t* value) {
    while (*p && KxUSysIsWSpace(*p)) ++p;
    uint32_t v = 0;
    int32_t digits = 0;
    // "1a" gives 1 * 16 + 10 = 26. The widths in use are at most 8, so 32 bits hold the value.
    for (; digits < width && HexDigit(*p) >= 0; ++digits, ++p) v = v * 16 + uint32_t(HexDigit(*p));
    *value = v;
    return digits > 0;
}

KxUGuidNameHasher& SharedHasher() {
    return *g_hasher;
}

// The module's hasher over one name piece; the null GUID when the module is down or has no SHA-1.
template <typename AddPiece>
bool HashName(KxUGuid* out, const KxUGuid& space, AddPiece add) {
    if (!g_hasher || !SharedHasher().Begin(space)) {
        out->Clear();
        return false;
    }
    add(SharedHasher());
    return SharedHasher().Finish(out);
}

}  // namespace

void KxUGuid::Init() {
    // When the component call returns false, nothing below runs and the shared objects stay as
    // they are.
    if (!KxUComponent::Init(&g_guid_component, "KxUGuid")) return;
    KxUError::Init();
    KxUMemory::Init();
    KxUString::Init();
    KxUSysCryptHash::Init();
    // Comes after KxUMemory::Init because Create takes the hasher's state from KxUMemory.
    g_hasher = new KxUGuidNameHasher(KxUGuidNameHasher::Create());
    g_null = new KxUGuid;
}

void KxUGuid::Term() {
    if (!KxUComponent::Term(&g_guid_component)) return;
    // The hasher has no destructor that frees its state, so Delete must come before the delete
    // below, and both before KxUMemory ends.
    g_hasher->Delete();
    delete g_hasher;
    g_hasher = nullptr;
    delete g_null;
    g_null = nullptr;
    KxUSysCryptHash::Term();
    KxUString::Term();
    KxUMemory::Terminate();
    KxUError::Term();
}

int32_t KxUGuid::IsInitialised() {
    return g_guid_component.initCount;
}

const KxUGuid& KxUGuid::GetNull() {
    return *g_null;
}

void KxUGuid::FromFields(uint32_t data1, uint16_t data2, uint16_t data3, const uint8_t* data4) {
    Data1 = data1;
    Data2 = data2;
    Data3 = data3;
    if (data4)
        std::memcpy(Data4, data4, 8);
    else
        std::memset(Data4, 0, 8);
}

// Takes the bytes in host order: on a little-endian machine 33 22 11 00 becomes Data1 0x00112233.
void KxUGuid::FromBytes(const uint8_t* memoryForm) {
    std::memcpy(static_cast<void*>(this), memoryForm, 16);
}

// Shifts make the result independent of the host: 00 11 22 33 becomes Data1 0x00112233. There is
// no failing case; the result lets Create return this call directly.
bool KxUGuid::FromNetworkBytes(const uint8_t* n) {
    Data1 = uint32_t(n[0]) << 24 | uint32_t(n[1]) << 16 | uint32_t(n[2]) << 8 | n[3];
    Data2 = uint16_t(n[4] << 8 | n[5]);
    Data3 = uint16_t(n[6] << 8 | n[7]);
    std::memcpy(Data4, n + 8, 8);
    return true;
}

void KxUGuid::ToNetworkBytes(uint8_t* n) const {
    n[0] = uint8_t(Data1 >> 24);
    n[1] = uint8_t(Data1 >> 16);
    n[2] = uint8_t(Data1 >> 8);
    n[3] = uint8_t(Data1);
    n[4] = uint8_t(Data2 >> 8);
    n[5] = uint8_t(Data2);
    n[6] = uint8_t(Data3 >> 8);
    n[7] = uint8_t(Data3);
    std::memcpy(n + 8, Data4, 8);
}

void KxUGuid::Clear() {
    std::memset(static_cast<void*>(this), 0, 16);
}

bool KxUGuid::IsNull() const {
    // A local null value, unlike GetNull, works before Init and after Term.
    static const KxUGuid kNull;
    return Equals(kNull);
}

bool KxUGuid::Create() {
    uint8_t bytes[16];
    // The system fills a local buffer, so a failure can't leave this GUID half written.
    if (!KxUSysInfo::CreateGuidBytes(bytes)) return false;
    return FromNetworkBytes(bytes);
}

KxUGuid KxUGuid::NewGuid() {
    KxUGuid guid;
    // The result can be ignored because a failed Create leaves the zeros that guid starts with.
    guid.Create();
    return guid;
}

bool KxUGuid::Equals(const KxUGuid& other) const {
    return std::memcmp(this, &other, 16) == 0;
}

int32_t KxUGuid::Compare(const KxUGuid& other) const {
    const int c = std::memcmp(this, &other, 16);
    // memcmp promises only a sign, so it is reduced to -1, 0 or 1. On a little-endian host Data1 =
    // 1 (01 00 00 00) sorts after Data1 = 0x100 (00 01 00 00).
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Folds the 16 bytes into 32 bits by XOR. Different GUIDs can share a hash, so a match must be
// confirmed with Equals.
uint32_t KxUGuid::Hash() const {
    return Data1 ^ (uint32_t(Data2) << 16 | Data3) ^ LoadLittle32(Data4) ^ LoadLittle32(Data4 + 4);
}

void KxUGuid::ToString(KxUString* out) const {
    if (!out) return;
    out->Format(u"%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", Data1, unsigned(Data2), unsigned(Data3),
                unsigned(Data4[0]), unsigned(Data4[1]), unsigned(Data4[2]), unsigned(Data4[3]),
                unsigned(Data4[4]), unsigned(Data4[5]), unsigned(Data4[6]), unsigned(Data4[7]));
}

bool KxUGuid::FromString(const char16_t* text) {
    if (!text) return false;
    // The fields of "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X" and whether a "-" follows.
    static const struct {
        int32_t width;
        bool hyphen;
    } kFields[11] = {{8, true},  {4, true},  {4, true},  {2, false}, {2, true}, {2, false},
                     {2, false}, {2, false}, {2, false}, {2, false}, {2, false}};
    uint32_t values[11];
    const char16_t* p = text;
    for (int32_t i = 0; i < 11; ++i) {
        // The hyphen is tested only after its field was read. A mismatch still moves p, perhaps
        // past the terminator, but the return comes before p is read again. Short fields pass:
        // "1-2-3-4 5-6 7 8 9 a b" is accepted.
        if (!ScanHex(p, kFields[i].width, &values[i]) || (kFields[i].hyphen && *p++ != u'-')) {
            Clear();
            return false;
        }
    }
    Data1 = values[0];
    // Four digits give at most 0xFFFF, so the cast loses nothing; the two-digit fields fit a byte
    // likewise.
    Data2 = uint16_t(values[1]);
    Data3 = uint16_t(values[2]);
    for (int32_t i = 0; i < 8; ++i) Data4[i] = uint8_t(values[3 + i]);
    return true;
}

bool KxUGuid::FromCompactString(const char16_t* text, const char16_t* alphabet) {
    if (!text) return false;
    if (!alphabet) alphabet = kCompactAlphabet;
    // Each limit is one above the wanted length, enough to tell an overlong text from an exact
    // one.
    if (KxUSysWcsNLen(alphabet, 65) != 64 || KxUSysWcsNLen(text, 23) != 22) return false;
    // These 22 digits of six bits make one group of 12 bits and five of 24, 132 bits in all, four
    // more than a GUID holds.
    static const int32_t kGroupSizes[6] = {2, 4, 4, 4, 4, 4};
    uint32_t groups[6];
    const char16_t* p = text;
    for (int32_t g = 0; g < 6; ++g) {
        uint32_t value = 0;
        for (int32_t i = 0; i < kGroupSizes[g]; ++i, ++p) {
            int32_t digit = 0;
            while (digit < 64 && alphabet[digit] != *p) ++digit;
            // No field has been written yet, so a bad character leaves the GUID as it was.
            if (digit == 64) return false;
            value = value * 64 + uint32_t(digit);
        }
        groups[g] = value;
    }
    // 32-bit assembly: of the 12 bits of group 1 only the low 8 survive the shift.
    Data1 = groups[0] << 24 | groups[1];
    // Groups 2 and 3 straddle the fields: 0x123456 and 0x789ABC give Data2 0x1234, Data3 0x5678
    // and then the bytes 9A BC.
    Data2 = uint16_t(groups[2] >> 8);
    Data3 = uint16_t((groups[2] & 0xFF) << 8 | groups[3] >> 16);
    Data4[0] = uint8_t(groups[3] >> 8);
    Data4[1] = uint8_t(groups[3]);
    for (int32_t i = 0; i < 2; ++i) {
        // The last two groups fill Data4[2] to [4] and Data4[5] to [7], high byte first.
        Data4[2 + 3 * i] = uint8_t(groups[4 + i] >> 16);
        Data4[3 + 3 * i] = uint8_t(groups[4 + i] >> 8);
        Data4[4 + 3 * i] = uint8_t(groups[4 + i]);
    }
    return true;
}

void KxUGuid::Read(KxUReadStream& stream) {
    Data1 = stream.ReadUInt32();
    Data2 = stream.ReadUInt16();
    Data3 = stream.ReadUInt16();
    std::memset(Data4, 0, 8);
    stream.ReadBytes(Data4, 8);
    // Fields read before the error are dropped too, so no partly read GUID remains.
    if (stream.error) Clear();
}

// Order and widths must match Read, or stored GUIDs no longer load.
void KxUGuid::Write(KxUWriteStream& stream) const {
    stream.WriteUInt32(Data1);
    stream.WriteUInt16(Data2);
    stream.WriteUInt16(Data3);
    stream.WriteBytes(Data4, 8);
}

KxUReadStream& operator>>(KxUReadStream& stream, KxUGuid& guid) {
    guid.Read(stream);
    return stream;
}

KxUWriteStream& operator<<(KxUWriteStream& stream, const KxUGuid& guid) {
    guid.Write(stream);
    return stream;
}

bool KxUGuid::FromName(const KxUGuid& space, const KxUGuid& name) {
    return HashName(this, space, [&](KxUGuidNameHasher& h) { h.AddGuid(name); });
}

bool KxUGuid::FromName(const KxUGuid& space, int32_t name) {
    return HashName(this, space, [&](KxUGuidNameHasher& h) { h.AddInt32(name); });
}

// Hashes eight bytes where the int32_t overload hashes four, so the same number under the two
// types feeds different input to the digest.
bool KxUGuid::FromName(const KxUGuid& space, uint64_t name) {
    return HashName(this, space, [&](KxUGuidNameHasher& h) { h.AddUInt64(name); });
}

bool KxUGuid::FromName(const KxUGuid& space, const char* name) {
    return HashName(this, space, [&](KxUGuidNameHasher& h) { h.AddString8(name); });
}

bool KxUGuid::FromName(const KxUGuid& space, const void* bytes, size_t length) {
    return HashName(this, space, [&](KxUGuidNameHasher& h) { h.AddBytes(bytes, length); });
}

// "AB" is hashed as 41 00 42 00 here but as 41 42 by the char overload, so the two are not
// interchangeable.
bool KxUGuid::FromName(const KxUGuid& space, const char16_t* name) {
    return HashName(this, space, [&](KxUGuidNameHasher& h) { h.AddWideString(name); });
}

bool KxUGuid::FromFileName(const KxUGuid& space, const char16_t* path) {
    const char16_t* name = path;
    // Leaves name just after the last separator, or at the start when there is none; a path ending
    // in a separator gives an empty name.
    for (const char16_t* p = path; p && *p; ++p)
        if (*p == u'/' || *p == u'\\') name = p + 1;
    KxUString upper;
    upper.Assign(name);
    char16_t* u = upper.GetBuffer();
    for (int32_t i = 0; u && i < upper.GetLength(); ++i) {
        // Works unit by unit, so the length stays the same. "C:\Data\a.pak" is hashed as "A.PAK",
        // which makes folder and ASCII case irrelevant.
        if (u[i] >= u'a' && u[i] <= u'z')
            u[i] = char16_t(u[i] - u'a' + u'A');
        else if (u[i] > 127)
            u[i] = KxUSysToWUpper(u[i]);
    }
    return FromName(space, upper.GetData());
}

KxUGuidNameHasher KxUGuidNameHasher::Create() {
    void* block = KxUMemory::Alloc(sizeof(KxUGuidNameHasherState), 8, 0);
    // If the allocation fails, the hasher holds a null state; Begin and Finish then return false
    // and the Add calls do nothing.
    return KxUGuidNameHasher(block ? new (block) KxUGuidNameHasherState{nullptr, {}, 0} : nullptr);
}

void KxUGuidNameHasher::Delete() {
    if (!m_state) return;
    // Still set when a build was begun but not finished. It goes first, since Free releases only
    // the state's own block.
    delete m_state->hash;
    KxUMemory::Free(m_state, sizeof(KxUGuidNameHasherState), 8);
    m_state = nullptr;
}

bool KxUGuidNameHasher::Begin(const KxUGuid& space) {
    if (!m_state) return false;
    // Drops a build that never reached Finish; its staged bytes are discarded with it.
    delete m_state->hash;
    m_state->stagedCount = 0;
    m_state->hash = KxUSysCryptHash::NewDefault(0);
    if (!m_state->hash) return false;
    // The namespace must come before the name, as version 5 GUIDs require.
    AddGuid(space);
    return true;
}

void KxUGuidNameHasher::AddGuid(const KxUGuid& guid) {
    uint8_t bytes[16];
    guid.ToNetworkBytes(bytes);
    AddBytes(bytes, sizeof bytes);
}

void KxUGuidNameHasher::AddInt32(int32_t value) {
    // Unsigned shifts give fixed bytes for negative values as well: -1 becomes FF FF FF FF.
    const uint32_t v = uint32_t(value);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    AddBytes(bytes, sizeof bytes);
}

void KxUGuidNameHasher::AddUInt64(uint64_t value) {
    uint8_t bytes[8];
    for (int32_t i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (8 * i));
    AddBytes(bytes, sizeof bytes);
}

void KxUGuidNameHasher::AddBytes(const void* bytes, size_t length) {
    if (!m_state || !m_state->hash || !bytes || length == 0) return;
    KxUGuidNameHasherState& s = *m_state;
    // Older bytes must reach the digest first. With 100 staged and 40 arriving, the 100 are
    // flushed and the 40 are staged.
    if (s.stagedCount + length > KxUGuidNameHasherState::kStagingSize && s.stagedCount > 0) Flush();
    // Larger pieces skip the buffer; one of exactly 128 bytes is still staged.
    if (length > KxUGuidNameHasherState::kStagingSize) {
        // The digest takes at most INT32_MAX bytes per call.
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        for (size_t left = length; left > 0;) {
            const int32_t n = left > size_t(INT32_MAX) ? INT32_MAX : int32_t(left);
            s.hash->HashData(p, n);
            p += n;
            left -= size_t(n);
        }
        return;
    }
    // The piece fits: either the sum was within 128, or the buffer is now empty and length is at
    // most 128.
    std::memcpy(s.staged + s.stagedCount, bytes, length);
    s.stagedCount += length;
}

void KxUGuidNameHasher::AddString8(const char* text) {
    if (text) AddBytes(text, std::strlen(text));
}

void KxUGuidNameHasher::AddWideString(const char16_t* text) {
    if (!text) return;
    uint8_t pair[2];
    for (const char16_t* p = text; *p; ++p) {
        // Splitting by shifts puts the low byte first on any host.
        pair[0] = uint8_t(*p);
        pair[1] = uint8_t(*p >> 8);
        AddBytes(pair, 2);
    }
}

void KxUGuidNameHasher::Flush() {
    if (!m_state || !m_state->hash || m_state->stagedCount == 0) return;
    m_state->hash->HashData(m_state->staged, int32_t(m_state->stagedCount));
    // Without the reset, the same bytes would be hashed again.
    m_state->stagedCount = 0;
}

bool KxUGuidNameHasher::Finish(KxUGuid* out) {
    uint8_t digest[20];
    bool ok = m_state && m_state->hash;
    if (ok) {
        // Staged bytes must enter the digest before it is closed.
        Flush();
        ok = KxUSysCryptHash::Finish(m_state->hash, digest, sizeof digest);
        // Keeps a later Begin or Delete from deleting the handle just passed to Finish.
        m_state->hash = nullptr;
    }
    // A null output still ends the build.
    if (!out) return ok;
    if (!ok) {
        out->Clear();
        return false;
    }
    // Uses the first 16 of the 20 digest bytes. The two marks below must follow, since this call
    // writes every field.
    out->FromNetworkBytes(digest);
    // Sets the version to 5 in the top four bits: 0xABCD becomes 0x5BCD.
    out->Data3 = uint16_t((out->Data3 & 0x0FFF) | 0x5000);
    // Sets the variant, binary 10, in the top two bits: 0x12 becomes 0x92.
    out->Data4[0] = uint8_t((out->Data4[0] & 0x3F) | 0x80);
    return true;
}

namespace {

// One member; the members of one hash form a chain.
struct GuidNode {
    GuidNode* next;
    KxUGuid guid;
};

// Puts the new node before next, the old head of the chain; null when memory runs out, with the
// chain untouched.
GuidNode* NewGuidNode(const KxUGuid& guid, GuidNode* next) {
    void* block = KxUMemory::Alloc(sizeof(GuidNode), 8, 0);
    return block ? new (block) GuidNode{next, guid} : nullptr;
}

void FreeChain(GuidNode* node) {
    while (node) {
        // Read before Free, after which the node's memory may not be touched.
        GuidNode* next = node->next;
        KxUMemory::Free(node, sizeof(GuidNode), 8);
        node = next;
    }
}

}  // namespace

KxUGuidSet* KxUGuidSet::Create() {
    return new KxUGuidSet;
}

KxUGuidSet* KxUGuidSet::CreateCopy(const KxUGuidSet& source) {
    KxUGuidSet* set = new KxUGuidSet;
    set->Assign(source);
    return set;
}

void KxUGuidSet::Delete() {
    delete this;
}

KxUGuidSet::~KxUGuidSet() {
    Clear();
}

void KxUGuidSet::Assign(const KxUGuidSet& other) {
    // Without this test, Clear would empty the source before it is copied.
    if (this == &other) return;
    Clear();
    // Insert makes a new node for each member, so the two sets share none.
    for (KxUDictIter* it = KxUDictIter::BeginMem(other.m_chains); it; KxUDictIter::NextMem(it))
        for (const GuidNode* n = static_cast<const GuidNode*>(it->Value()); n; n = n->next) Insert(n->guid);
}

void KxUGuidSet::Clear() {
    // The dictionary stores bare pointers, so the chains must be freed while they can still be
    // reached through it.
    for (KxUDictIter* it = KxUDictIter::BeginMem(m_chains); it; KxUDictIter::NextMem(it))
        FreeChain(static_cast<GuidNode*>(it->Value()));
    m_chains.Clear();
    m_count = 0;
}

bool KxUGuidSet::Contains(const KxUGuid& guid) const {
    void* first = nullptr;
    if (!m_chains.FindInt(guid.Hash(), &first)) return false;
    for (const GuidNode* n = static_cast<const GuidNode*>(first); n; n = n->next)
        if (n->guid.Equals(guid)) return true;
    return false;
}

bool KxUGuidSet::Insert(const KxUGuid& guid) {
    // The slot may be new and still null, which means that no member has this hash yet.
    void** slot = m_chains.SlotOfInt(guid.Hash());
    if (!slot) return false;
    for (const GuidNode* n = static_cast<const GuidNode*>(*slot); n; n = n->next)
        if (n->guid.Equals(guid)) return false;
    GuidNode* node = NewGuidNode(guid, static_cast<GuidNode*>(*slot));
    if (!node) {
        // A null slot has no chain, so its key is removed again; a slot with members stays.
        if (!*slot) m_chains.EraseInt(guid.Hash());
        return false;
    }
    *slot = node;
    ++m_count;
    return true;
}

bool KxUGuidSet::Erase(const KxUGuid& guid) {
    void** slot = m_chains.FindIntSlot(guid.Hash());
    if (!slot) return false;
    GuidNode* previous = nullptr;
    for (GuidNode* n = static_cast<GuidNode*>(*slot); n; previous = n, n = n->next) {
        if (!n->guid.Equals(guid)) continue;
        // Unlinks the node before it is freed. With a chain of A then B, erasing A points the slot
        // at B; erasing B next removes the key, so no empty chain stays behind.
        if (previous)
            previous->next = n->next;
        else if (n->next)
            *slot = n->next;
        else
            m_chains.EraseInt(guid.Hash());
        KxUMemory::Free(n, sizeof(GuidNode), 8);
        --m_count;
        return true;
    }
    return false;
}

void KxUGuidSet::Swap(KxUGuidSet& other) {
    m_chains.Swap(other.m_chains);
    // The count must move with the chains, or GetCount would describe the other set.
    const size_t count = m_count;
    m_count = other.m_count;
    other.m_count = count;
}
