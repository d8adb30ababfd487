// Names and name tables. A name's texts are heap strings, freed with the size their text implies;
// the table's probe keeps longer buffers than its texts, so it fills them with 0x01 up to the
// length they were allocated for before it frees them.
#include "runtime/name.h"

#include <cstring>
#include <new>

#include "runtime/component.h"
#include "runtime/dict.h"
#include "runtime/memory.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/text_convert.h"
#include "runtime/text_hash.h"
#include "storage/checksum.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_name_component;
// Both hooks stay null until SetStreamHooks fills them, and the closing Term resets them. Without
// them KxUStreamWriteName and KxUStreamReadName only set a stream error.
KxUName::WriteHook g_writeHook = nullptr;
KxUName::ReadHook g_readHook = nullptr;
KxUNameTable* g_archiveTable = nullptr;

// A text's position is its id: 0 is KxOaSceneBaseUserName, 3 is KxOaNode, 22 is KxOaNodeGuid.
// Inserting or reordering entries would change what existing ids mean, so a new one belongs at the
// end.
const char* const kWellKnown[] = {
    "KxOaSceneBaseUserName",
    "KxOaSceneBaseClassUserName",
    "KxOaSceneBaseClassName",
    "KxOaNode",
    "KxOaMaterial",
    "KxOaTransform",
    "KxOaURLAttribute",
    "KxOaXRefAttribute",
    "KxOaTextAttributeText",
    "KxOaPartitionFilename",
    "KxOaUnit",
    "KxOaURLCategoryHyperlink",
    "KxOaURLCategoryTag",
    "KxOaURLCategoryUserDefined",
    "KxOaNodeHidden",
    "KxOaNodeRequired",
    "KxOaPartitionSourceFilename",
    "KxOaNodeLayer",
    "KxOaNodeMaterial",
    "KxOaNodeSourceFile",
    "KxOaNodeIcon",
    "KxOaXRefAttributePath",
    "KxOaNodeGuid",
};
constexpr int32_t kWellKnownCount = int32_t(sizeof(kWellKnown) / sizeof(kWellKnown[0]));

const char16_t* Translation(const char* internalName) {
    return internalName ? KxUResource::LookUp(internalName, nullptr) : nullptr;
}

// Fills a buffer allocated for allocated units after its text with 0x01 and terminates it there,
// so that freeing it by its text's length frees what was allocated.
template <typename Char>
void FreeProbeText(Char*& text, int32_t allocated) {
    if (!text) return;
    int32_t n = 0;
    while (text[n]) ++n;
    // allocated counts units without the terminator. A buffer made for 10 units that now holds
    // "abc" gets 0x01 at 3 to 9 and its terminator at 10, so its length reads as 10 again.
    for (; n < allocated; ++n) text[n] = Char(1);
    text[allocated] = Char(0);
    if constexpr (sizeof(Char) == 1)
        KxUStrFree(text);
    else
        KxUWcsFree(text);
    text = nullptr;
}

// A text that fits is copied into the existing buffer and allocated keeps its larger figure: after
// 8 units, "abc" leaves it at 8, while a text of 12 replaces the buffer. value must not point into
// that buffer, since it is read after the buffer may have been freed.
template <typename Char>
void SetProbeText(Char*& text, int32_t& allocated, const Char* value) {
    if (!value) {
        FreeProbeText(text, allocated);
        allocated = 0;
        return;
    }
    int32_t n = 0;
    while (value[n]) ++n;
    if (text && n <= allocated) {
        std::memcpy(text, value, (size_t(n) + 1) * sizeof(Char));
        return;
    }
    FreeProbeText(text, allocated);
    if constexpr (sizeof(Char) == 1)
        text = KxUStrDup(value);
    else
        text = KxUWcsDup(value);
    allocated = text ? n : 0;
}

}  // namespace

void KxUName::Init() {
    if (!KxUComponent::Init(&g_name_component, "KxUName")) return;
    KxUString::Init();
    KxUResource::Init();
}

// Undoes Init in reverse order, and only when the component's own Term reports true, so earlier
// calls leave the hooks in place.
void KxUName::Term() {
    if (!KxUComponent::Term(&g_name_component)) return;
    KxUResource::Term();
    KxUString::Term();
    g_writeHook = nullptr;
    g_readHook = nullptr;
}

int32_t KxUName::IsInitialised() {
    return g_name_component.initCount;
}

// Throws instead of returning null, so callers use the new name unchecked. The alignment of 8 has
// to match the one operator delete passes.
void* KxUName::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 8, 0);
    if (!block) throw std::bad_alloc();
    return block;
}

void KxUName::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 8);
}

KxUName::KxUName(const char16_t* userName, const char* internalName)
    : m_userName(KxUWcsDup(userName)), m_internalName(KxUStrDup(internalName)) {
    ApplyUserNameRule();
}

KxUName::~KxUName() {
    KxUWcsFree(m_userName);
    KxUStrFree(m_internalName);
}

// Settles the user name by priority: a translation of the internal name replaces whatever was
// there, otherwise the present user name stays, and only a missing one is filled from the internal
// name. With no translation, a null user name and "Bolt" give u"Bolt". The hash comes last because
// it covers the final texts.
void KxUName::ApplyUserNameRule() {
    if (const char16_t* translated = Translation(m_internalName)) KxUWcsAssign(&m_userName, translated);
    if (!m_userName && m_internalName) KxUWcsAssignFromUtf8(&m_userName, m_internalName);
    UpdatePlacementHash();
}

KxUName* KxUName::ConstructInternalFirst(const char* internalName, const char16_t* userName) {
    return new KxUName(userName, internalName);
}

// Number 7 and base "Part" give the internal name "Part:7". A null userName leaves the user name
// to ApplyUserNameRule.
KxUName* KxUName::ConstructNumbered(int32_t number, const char* base, const char16_t* userName) {
    KxUString8 internal;
    KxUNameFormatNumbered(base, number, &internal);
    return new KxUName(userName, internal.GetData());
}

// With a table the result is a shared name whose reference belongs to the table; without one it is
// a fresh name on each call. Neither way adds a reference for the caller.
KxUName* KxUName::Create(const char16_t* userName, const char* internalName, KxUNameTable* table) {
    return table ? table->Intern(userName, internalName) : new KxUName(userName, internalName);
}

KxUName* KxUName::CreateNumbered(const char* base, int32_t number) {
    return ConstructNumbered(number, base, nullptr);
}

KxUName* KxUName::CreateWellKnown(int32_t id, KxUNameTable* table) {
    const char* internal = WellKnownInternalName(id);
    return internal ? Create(nullptr, internal, table) : nullptr;
}

const char* KxUName::WellKnownInternalName(int32_t id) {
    return id >= 0 && id < kWellKnownCount ? kWellKnown[id] : nullptr;
}

// out is emptied first, so an unknown id or a missing translation leaves it empty. Unlike a
// constructed name, this does not fall back to the internal text.
void KxUName::WellKnownUserName(int32_t id, KxUString* out) {
    KxUString none;
    out->Swap(none);
    if (const char16_t* text = Translation(WellKnownInternalName(id))) out->Assign(text);
}

// A count of 0 or 1 deletes the name, so a name that was never referenced can be released too. The
// result is the remaining count, 0 once the name is gone or when it was null.
int32_t KxUName::Release(KxUName* name) {
    if (!name) return 0;
    if (name->m_refCount > 1) return --name->m_refCount;
    delete name;
    return 0;
}

bool KxUName::Equals(const KxUName* a, const KxUName* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return KxUStrEqual(a->m_internalName, b->m_internalName) && KxUWcsEqual(a->m_userName, b->m_userName);
}

bool KxUName::HasNoInternalName(const KxUName* name) {
    return !name || !name->m_internalName;
}

// Passing the name's own buffer skips the copy but still reapplies the rule. Without a translation
// an existing user name survives, so going from "A" to "B" can leave the user name at u"A".
void KxUName::SetInternal(const char* internalName) {
    if (internalName != m_internalName) KxUStrAssign(&m_internalName, internalName);
    ApplyUserNameRule();
}

void KxUName::Retranslate() {
    if (const char16_t* translated = Translation(m_internalName)) KxUWcsAssign(&m_userName, translated);
    UpdatePlacementHash();
}

void KxUName::SetUserNameIfNoResource(const char16_t* userName) {
    if (!Translation(m_internalName) && userName != m_userName) KxUWcsAssign(&m_userName, userName);
    UpdatePlacementHash();
}

// Returns 0 both for a name without a suffix and for one ending in ":0"; KxUNameSplitNumberSuffix
// tells them apart by its result.
int32_t KxUName::GetNumberSuffix() const {
    int32_t number = 0;
    KxUNameSplitNumberSuffix(m_internalName, &number, nullptr);
    return number;
}

void KxUName::GetBaseName(KxUString8* out) const {
    int32_t number;
    if (!KxUNameSplitNumberSuffix(m_internalName, &number, out)) out->Assign(m_internalName);
}

// Runs one accumulator through the user name and then the internal name, wrapping on overflow:
// u"A" and "B" give 5 * 65 + 66 = 391. The signed char cast makes bytes above 0x7F count the same
// whether or not plain char is signed. This value is separate from m_placementHash.
uint32_t KxUName::Hash() const {
    uint32_t h = 0;
    if (m_userName)
        for (const char16_t* p = m_userName; *p; ++p) h = 5 * h + uint32_t(*p);
    if (m_internalName)
        for (const char* p = m_internalName; *p; ++p)
            h = 5 * h + uint32_t(int32_t(static_cast<signed char>(*p)));
    return h;
}

// Has to run after either text changes, or the stored hash no longer matches the name. A null text
// counts as 0. The multiplication binds tighter than the XOR, so it scales only the rotated
// internal hash.
void KxUName::UpdatePlacementHash() {
    const uint64_t user = m_userName ? KxUTextHash(m_userName, size_t(KxUWcsLen(m_userName))) : 0;
    const uint64_t internal = m_internalName ? KxUTextHash(m_internalName, std::strlen(m_internalName)) : 0;
    // Rotating one side keeps (a, b) and (b, a) apart and lets both texts reach every bit.
    m_placementHash = user ^ ((internal << 29) | (internal >> 35)) * 0x9E3779B97F4A7C15ull;
}

void KxUName::AddToChecksum(KxUChecksum* checksum) const {
    checksum->UpdateWideString(m_userName);
    checksum->UpdateString8(m_internalName);
}

uint32_t KxUName::Checksum() const {
    KxUChecksum checksum;
    AddToChecksum(&checksum);
    return checksum.GetValue();
}

const char16_t* KxUName::LookUpUserName(const char* internalName) {
    return Translation(internalName);
}

bool KxUName::LookUpUserNameString(const char* internalName, KxUString* out) {
    return KxUResource::LookUpString(internalName, out);
}

void KxUName::SetUserText(const char* internalName, const char16_t* userText) {
    KxUResource::SetText(internalName, userText);
}

void KxUName::SetArchiveNameTable(KxUNameTable* table) {
    g_archiveTable = table;
}

KxUNameTable* KxUName::GetArchiveNameTable() {
    return g_archiveTable;
}

// Writes the user name first, the order ReadRecord expects. name must not be null, and the result
// is true whatever state the stream is in.
bool KxUName::WriteRecord(KxUWriteStream* stream, const KxUName* name) {
    stream->WriteWideString(name->m_userName);
    stream->WriteString(name->m_internalName);
    return true;
}

bool KxUName::ReadRecord(KxUReadStream* stream, KxUName* name) {
    KxUString user;
    stream->ReadWideString(user);
    KxUWcsAssign(&name->m_userName, user.GetData());
    const int32_t version = stream->dataVersion;
    // Records below version 3 carry no internal name, so the old one is dropped and the fallback
    // further down builds one.
    if (version < 3) {
        KxUStrFree(name->m_internalName);
        name->m_internalName = nullptr;
    } else {
        KxUString8 internal;
        stream->ReadString(internal);
        // From version 3 up to 406 an internal name that is not valid UTF-8 is passed through wide
        // text and encoded again; from 407 on it is taken as read.
        if (version < 407 && !KxUStrIsUtf8(internal.GetData())) {
            KxUString decoded;
            KxUString::FromUtf8(internal.GetData(), internal.GetLength(), &decoded);
            KxUString8::FromWideUtf8(decoded.GetData(), &internal, true);
        }
        name->SetInternal(internal.GetData());
    }
    // Derives a missing or empty internal name from the user name, so a version 2 record with
    // u"Bolt" ends up with "Bolt". Every path through this function reaches SetInternal, which
    // also refreshes the placement hash for the newly read user name.
    if (!name->m_internalName || !name->m_internalName[0]) {
        KxUString8 internal;
        KxUString8::FromWideUtf8(name->m_userName, &internal, true);
        name->SetInternal(internal.GetData());
    }
    return true;
}

// The count starts at 1 for whoever asked for the record; ReleaseRecord gives that reference back.
KxUName* KxUName::NewRecord() {
    KxUName* name = new KxUName();
    name->m_refCount = 1;
    return name;
}

void KxUName::ReleaseRecord(void* name) {
    Release(static_cast<KxUName*>(name));
}

void KxUName::SetStreamHooks(WriteHook writer, ReadHook reader) {
    g_writeHook = writer;
    g_readHook = reader;
}

void KxUStreamWriteName(KxUWriteStream* stream, KxUName* name) {
    if (g_writeHook)
        g_writeHook(stream, name);
    else
        stream->SetError(16);
}

KxUName* KxUStreamReadName(KxUReadStream* stream) {
    if (g_readHook) return g_readHook(stream);
    stream->SetError(16);
    return nullptr;
}

// Reads a name, swaps it for the table's equal one if a table is set, and stores it in the slot.
// The new name is referenced before the old one is released, so a counted slot that already held
// the same name does not lose it.
void KxUNameReader::Read(KxUReadStream* stream) const {
    KxUName* name = KxUStreamReadName(stream);
    if (name) {
        if (counted) name->AddRef();
        if (table) {
            KxUName* interned = table->Intern(name->GetUserName(), name->GetInternalName());
            // Balances the Release below. In a counted read the name already got its reference
            // above, so the new one goes to the interned name for the slot. In an uncounted read
            // the name itself gets one, so Release frees it only if nobody else held it.
            if (counted)
                interned->AddRef();
            else
                name->AddRef();
            KxUName::Release(name);
            name = interned;
        }
    }
    // A counted slot gives up what it held even when nothing was read, so no reference is lost.
    if (counted) KxUName::Release(*slot);
    *slot = name;
}

// Splits "Part:12" into "Part" and 12, and "A:B:3" into "A:B" and 3. On failure number is 0 and
// base is empty. text must not point into base, which is emptied before text is read.
bool KxUNameSplitNumberSuffix(const char* text, int32_t* number, KxUString8* base) {
    *number = 0;
    if (base) {
        KxUString8 none;
        base->Swap(none);
    }
    if (!text) return false;
    const int32_t length = KxUStrLen(text);
    int32_t colon = -1;
    // Scans back over digits to the last colon and stops before index 0, so ":5", which has no
    // base, fails. So do "Part", "Part:" and "Part:-1".
    for (int32_t i = length - 1; i > 0; --i) {
        if (text[i] == ':') {
            colon = i;
            break;
        }
        if (text[i] < '0' || text[i] > '9') return false;
    }
    if (colon < 0 || colon == length - 1) return false;
    // The 64-bit value is checked after each digit, so it cannot overflow however long the suffix
    // is. 2147483647 passes and 2147483648 is refused.
    int64_t value = 0;
    for (int32_t i = colon + 1; i < length; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) return false;
    }
    *number = int32_t(value);
    if (base) base->AssignN(text, colon);
    return true;
}

// A null base gives ":7", and a negative number gives a text like "Part:-1";
// KxUNameSplitNumberSuffix accepts neither.
void KxUNameFormatNumbered(const char* base, int32_t number, KxUString8* out) {
    out->Format("%s:%d", base ? base : "", number);
}

// The probe is one reusable name that holds the texts being searched for, so a lookup need not
// build a new name. Its count of 1 is the table's own and is given back in the destructor.
KxUNameTable::KxUNameTable() : m_probe(new KxUName()), m_body(new KxUDict) {
    m_probe->m_refCount = 1;
    KxUDict::NewNameDict(m_body);
}

KxUNameTable::~KxUNameTable() {
    Clear(m_body);
    // The probe's buffers have to go before its Release, because the name's destructor would free
    // them by the length of their current text. FreeProbeText leaves both pointers null for it.
    FreeProbeText(m_probe->m_internalName, m_probeInternalLength);
    FreeProbeText(m_probe->m_userName, m_probeUserLength);
    KxUName::Release(m_probe);
    delete m_body;
}

// Stores the texts as given, without ApplyUserNameRule, so the caller must have settled the user
// name beforehand.
void KxUNameTable::SetProbe(const char16_t* userName, const char* internalName) {
    SetProbeText(m_probe->m_internalName, m_probeInternalLength, internalName);
    SetProbeText(m_probe->m_userName, m_probeUserLength, userName);
    m_probe->UpdatePlacementHash();
}

// Applies the same priorities as ApplyUserNameRule before searching, so (nullptr, "Bolt") without
// a translation looks for u"Bolt" with "Bolt" and finds the name an earlier call stored. The
// returned name carries no reference for the caller.
KxUName* KxUNameTable::Intern(const char16_t* userName, const char* internalName) {
    if (const char16_t* translated = Translation(internalName)) userName = translated;
    KxUString decoded;
    if (!userName && internalName) {
        KxUString::FromUtf8(internalName, -1, &decoded);
        userName = decoded.GetData();
    }
    SetProbe(userName, internalName);
    void* mapped = nullptr;
    // The mapped value is taken to be a name, so a table used for interning must not hold other
    // kinds of mapped values put in through Add.
    if (m_body->FindName(m_probe, &mapped)) return static_cast<KxUName*>(mapped);
    // The texts are already settled and equal to the probe's, so they are copied directly and the
    // probe's hash is reused. The AddRef below is the table's hold, given back by Remove or Clear.
    KxUName* name = new KxUName();
    name->m_userName = KxUWcsDup(userName);
    name->m_internalName = KxUStrDup(internalName);
    name->m_placementHash = m_probe->m_placementHash;
    m_body->AddName(name, name);
    name->AddRef();
    return name;
}

// Only an inserted key gains a reference; a refused one keeps its count. The mapped value is not
// counted.
bool KxUNameTable::Add(KxUName* key, void* mapped) {
    const bool inserted = m_body->AddName(key, mapped);
    if (inserted) key->AddRef();
    return inserted;
}

bool KxUNameTable::Find(const KxUName* name, void** mapped) const {
    return m_body->FindName(name, mapped);
}

// Releases the key the table stored, which may be a different object from the equal name passed
// in.
bool KxUNameTable::Remove(const KxUName* name) {
    const KxUName* stored = nullptr;
    if (!m_body->RemoveName(name, &stored, nullptr)) return false;
    KxUName::Release(const_cast<KxUName*>(stored));
    return true;
}

void KxUNameTable::ReleaseAll() {
    Clear(m_body);
}

// Adds one reference per key on top of the table's own. Clear takes back only one, so the caller
// has to account for the extra.
void KxUNameTable::AddRefAll() {
    for (KxUDictIter* it = KxUDictIter::Begin(*m_body); it; KxUDictIter::Next(it))
        const_cast<KxUName*>(it->NameKey())->AddRef();
}

size_t KxUNameTable::Count() const {
    return m_body->Count();
}

void KxUNameTable::Assign(const KxUNameTable& other) {
    AssignBody(m_body, *other.m_body);
}

void KxUNameTable::CreateBody(KxUDict** out) {
    *out = new KxUDict;
    KxUDict::NewNameDict(*out);
}

// Overwrites *out without freeing it, so it must not hold a dictionary that is still owned.
void KxUNameTable::CopyBody(KxUDict** out, const KxUDict& source) {
    CreateBody(out);
    AssignBody(*out, source);
}

void KxUNameTable::AssignBody(KxUDict* body, const KxUDict& source) {
    // Without this check, assigning a body to itself would clear the source before it is copied.
    if (body == &source) return;
    Clear(body);
    KxUDict::CopyNameDict(body, source);
    // Each copied key gets a reference for this body, matching the one Clear will release, so
    // either body can be emptied first.
    for (KxUDictIter* it = KxUDictIter::Begin(*body); it; KxUDictIter::Next(it))
        const_cast<KxUName*>(it->NameKey())->AddRef();
}

void KxUNameTable::Destroy(KxUDict* body) {
    if (!body) return;
    Clear(body);
    delete body;
}

void KxUNameTable::Clear(KxUDict* body) {
    // The keys are released first and the nodes freed after: emptying never looks at a key.
    for (KxUDictIter* it = KxUDictIter::Begin(*body); it; KxUDictIter::Next(it))
        KxUName::Release(const_cast<KxUName*>(it->NameKey()));
    body->Clear();
}
