// Registry access relative to the application's roots. Reads look under the primary root, then
// optionally under the fallback roots; typed readers may write their default back so that the
// registry shows every setting the program uses. Failures become one log line each.
#include "runtime/registry.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "runtime/c_locale.h"
#include "runtime/component.h"
#include "runtime/dict.h"
#include "runtime/error.h"
#include "runtime/registry_store.h"
#include "runtime/registry_texts.h"
#include "runtime/sys_registry.h"
#include "runtime/text_convert.h"
#include "runtime/vector.h"

// Maps typed settings to raw registry values under the roots that the installed provider names.
// Typed readers pass through ReadEntry, which picks the root and checks the type, and typed
// writers end in WriteEntry, which stores under root 0. All of them share g_provider, so a
// provider has to be installed before any call that needs a root. Enumeration works differently:
// Enumerate gathers the names of all wanted locations into a dictionary first, and the caller then
// walks that snapshot and hands it to FreeEnumerator. The enumerator also owns the buffer for the
// current name's UTF-8 form.
struct KxURegistryEnumerator {
    KxUDict names;
    KxUDictIter* iter = nullptr;
    KxUString8 name8;
};

namespace {

KxUComponent g_registry_component;
// Not owned: it is neither deleted here nor cleared by Term.
KxURegistryLocationProvider* g_provider;

// Size of ReadText's buffer. At two bytes a unit, 4000 bytes hold 2000 units.
constexpr uint32_t kStringBytes = 4000;
constexpr int32_t kStringUnits = kStringBytes / 2;

// Entry points that need a root call this first and return false, null or 0 when it fails, so
// g_provider is not dereferenced while null.
bool HaveProvider() {
    if (g_provider) return true;
    KxUError::RaiseF(ePRECONDITION, &g_registry_component, "No registry location provider is installed.");
    return false;
}

// Gives 2 for the user hive and 3 for the machine hive. Functions that work on a fixed hive pass
// these numbers directly.
int32_t HiveOf(uint32_t flags) {
    return (flags & KxURegistry::eUser) ? 2 : 3;
}

// The wide form of an 8-bit key path or name; none stays none.
class Wide {
public:
    explicit Wide(const char* utf8) {
        if (utf8) KxUString::FromUtf8(utf8, -1, &m_text);
        m_null = !utf8;
    }
    // An empty input must not turn into null: WriteWString refuses null but stores an empty text.
    // The pointer lives only as long as this object. In the forms ending in 8 the temporary lasts
    // until the forwarded call has returned.
    const char16_t* Get() const { return m_null ? nullptr : (m_text.GetData() ? m_text.GetData() : u""); }

private:
    KxUString m_text;
    bool m_null;
};

// A null or empty value name is shown by a substitute text, since the key's default entry has no
// name of its own. The message takes five arguments, with hive and path given twice.
void Report(bool writing, int32_t hive, const KxUString& full, const char16_t* name) {
    const char16_t* valueName = name && *name ? name : kx_registry_texts::DefaultEntryName();
    const char16_t* hiveName = KxUSysRegistry::GetHiveName(hive);
    const char16_t* arguments[] = {hiveName, full.GetData(), valueName, hiveName, full.GetData()};
    KxUString message;
    kx_registry_texts::Substitute(
        writing ? kx_registry_texts::WriteFailure() : kx_registry_texts::ReadFailure(), arguments, 5,
        &message);
    KxUErrorPrintfW(u"%ls\n", message.GetData() ? message.GetData() : u"");
}

// Writes the lowest byte first whatever the host's byte order, so 0x0102 with count 2 becomes 02
// 01. A count above 8 would shift by more than the value's width.
void Little(uint64_t value, uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) bytes[i] = uint8_t(value >> (8 * i));
}

// The inverse of Little, starting at the highest byte: 2C 01 00 00 gives 0, 0, 1 and then 0x12C,
// which is 300.
uint64_t FromLittle(const uint8_t* bytes, int32_t count) {
    uint64_t value = 0;
    for (int32_t i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// A number value of exactly count bytes and the type asked.
bool ReadNumber(const char16_t* key, const char16_t* name, uint32_t flags, uint32_t type, int32_t count,
                uint64_t* value) {
    uint8_t bytes[8] = {};
    uint32_t size = uint32_t(count);
    // ReadEntry accepts any length as long as the type matches and puts the stored length in size.
    // The second test therefore rejects, say, a 2-byte value where 4 are wanted. In that case
    // nothing is logged and the caller's value stays unset.
    if (!KxURegistry::ReadEntry(key, name, flags, type, bytes, &size) || size != uint32_t(count))
        return false;
    *value = FromLittle(bytes, count);
    return true;
}

// A string value cut to its first 1999 units when it fills the read buffer.
bool ReadText(const char16_t* key, const char16_t* name, uint32_t flags, KxUString* out) {
    std::vector<char16_t> units(kStringUnits, 0);
    uint32_t size = kStringBytes;
    if (!KxURegistry::ReadEntry(key, name, flags, 1, units.data(), &size)) return false;
    // ReadEntry reports the full stored size, which may exceed the buffer, so it is capped before
    // use. Halving drops an odd last byte.
    int32_t count = int32_t(std::min(size, kStringBytes) / 2);
    // A value of 5000 bytes is capped to 4000, which makes 2000 units, and this leaves 1999.
    if (count >= kStringUnits) count = kStringUnits - 1;
    // Stops at the first zero unit, so a stored terminator is not counted, and a value stored
    // without one is still bounded by count.
    int32_t length = 0;
    while (length < count && units[size_t(length)]) ++length;
    out->SetEmpty();
    out->AssignN(units.data(), length);
    return true;
}

// Adds the names from one hive and root to the enumerator's dictionary. The found flag is only
// ever set here, not reset, so it carries over from one location to the next. A name that an
// earlier location already gave sets it too.
void Collect(KxURegistryEnumerator* e, int32_t hive, const char16_t* root, const char16_t* key, uint32_t what,
             bool* found) {
    KxUString path;
    KxURegistry::JoinPath(&path, root, key);
    KxUString name;
    if (what & 0x1) {
        for (int32_t i = 0; KxUSysRegistry::EnumSubKey(hive, path.GetData(), i, &name, nullptr, nullptr);
             ++i) {
            if (name.GetLength() == 0) continue;
            e->names.AddWString(name.GetData(), nullptr);
            *found = true;
        }
    }
    if (what & 0x2) {
        for (int32_t i = 0; KxUSysRegistry::EnumValue(hive, path.GetData(), i, &name, nullptr); ++i) {
            // A key's default value has an empty name and is left out, so it does not count as
            // found either.
            if (name.GetLength() == 0) continue;
            e->names.AddWString(name.GetData(), nullptr);
            *found = true;
        }
    }
}

}  // namespace

KxURegistryLocationProvider::~KxURegistryLocationProvider() = default;

// The path is joined once and kept, so the pointer GetRoot gives lasts as long as the provider.
KxUBasicRegistryLocationProvider::KxUBasicRegistryLocationProvider(const char16_t* applicationName) {
    KxUSysRegistry::JoinPath2(u"Software", u"VizodaZaza", applicationName, &m_root);
}

void KxURegistry::Init() {
    // A false result skips the layers below, so they start only when the component asks for it.
    // Term mirrors this and shuts them down in reverse order.
    if (!KxUComponent::Init(&g_registry_component, "KxURegistry")) return;
    KxUError::Init();
    KxUString::Init();
    KxUDict::Init();
    KxUVector::Init();
    KxUSysRegistry::Init();
}

void KxURegistry::Term() {
    if (!KxUComponent::Term(&g_registry_component)) return;
    KxUSysRegistry::Term();
    KxUVector::Term();
    KxUDict::Term();
    KxUString::Term();
    KxUError::Term();
}

// Gives the count itself, not just 0 or 1, so callers should test for non-zero.
int32_t KxURegistry::IsInitialised() {
    return g_registry_component.initCount;
}

// Returns the previous provider so that a caller can put it back later. Passing null uninstalls.
// The installed object must outlive its use here, and the caller remains responsible for freeing
// it.
KxURegistryLocationProvider* KxURegistry::SetLocationProvider(KxURegistryLocationProvider* provider) {
    KxURegistryLocationProvider* previous = g_provider;
    g_provider = provider;
    return previous;
}

bool KxURegistry::HasLocationProvider() {
    return g_provider != nullptr;
}

int32_t KxURegistry::GetRootCount() {
    return HaveProvider() ? g_provider->GetCount() : 0;
}

// The index goes to the provider unchecked; without a provider the result is null.
const char16_t* KxURegistry::GetRoot(int32_t index) {
    return HaveProvider() ? g_provider->GetRoot(index) : nullptr;
}

const char16_t* KxURegistry::GetPrimaryRoot() {
    return GetRoot(0);
}

bool KxURegistry::ReadEntry(const char16_t* key, const char16_t* name, uint32_t flags, uint32_t type,
                            void* buffer, uint32_t* size) {
    if (!HaveProvider()) return false;
    const int32_t hive = HiveOf(flags);
    KxUString full;
    JoinPath(&full, g_provider->GetRoot(0), key);
    // Without a size the room counts as 0, so nothing is copied even if a buffer is given.
    const uint32_t room = size ? *size : 0;
    // Copies what fits but reports the whole length. A caller can thus pass a null buffer to learn
    // the size, or compare the size with its buffer to notice a cut.
    const auto deliver = [&](const std::vector<uint8_t>& data) {
        if (buffer && room) std::memcpy(buffer, data.data(), std::min<size_t>(room, data.size()));
        if (size) *size = uint32_t(data.size());
    };
    std::vector<uint8_t> data;
    uint32_t found = 0;
    if (KxURegistryStore::QueryValue(hive, full.GetData(), name, &found, &data)) {
        // A value of another type in the primary root ends the search: the fallback roots are not
        // tried and nothing is logged.
        if (found != type) return false;
        deliver(data);
        return true;
    }
    const int32_t roots = g_provider->GetCount();
    if ((flags & eInherited) && roots > 1) {
        for (int32_t r = 1; r < roots; ++r) {
            KxUString path;
            JoinPath(&path, g_provider->GetRoot(r), key);
            // Here, unlike in the primary root, a value of the wrong type is passed over and the
            // next root gets its turn.
            if (!KxURegistryStore::QueryValue(hive, path.GetData(), name, &found, &data) || found != type)
                continue;
            deliver(data);
            // Copies the inherited value to the primary root, so later reads find it there. The
            // result is then that of the write, though the buffer has already been filled.
            if (flags & eWriteDefault)
                return WriteEntry(key, name, flags, type, data.data(), uint32_t(data.size()));
            return true;
        }
    }
    // The line names the primary path even when fallback roots were searched as well.
    if (!(flags & (eWriteDefault | eQuiet))) Report(false, hive, full, name);
    return false;
}

bool KxURegistry::WriteEntry(const char16_t* key, const char16_t* name, uint32_t flags, uint32_t type,
                             const void* data, uint32_t size) {
    if (!HaveProvider()) return false;
    const int32_t hive = HiveOf(flags);
    KxUString full;
    JoinPath(&full, g_provider->GetRoot(0), key);
    const bool written = KxUSysRegistry::SetValue(hive, full.GetData(), name, type, data, size);
    // A failed write is logged whatever the flags say, eQuiet included.
    if (!written) Report(true, hive, full, name);
    return written;
}

uint32_t KxURegistry::ReadDWord(const char16_t* key, const char16_t* name, uint32_t def, uint32_t flags) {
    uint64_t value;
    if (ReadNumber(key, name, flags, 4, 4, &value)) return uint32_t(value);
    // Any failed read leads here, so the default is also written when the primary root holds a
    // value of another type or length. The caller gets the default whether or not the write works.
    if (flags & eWriteDefault) WriteDWord(key, name, def, flags);
    return def;
}

uint32_t KxURegistry::ReadDWord8(const char* key, const char* name, uint32_t def, uint32_t flags) {
    return ReadDWord(Wide(key).Get(), Wide(name).Get(), def, flags);
}

bool KxURegistry::ReadBool(const char16_t* key, const char16_t* name, bool def, uint32_t flags) {
    // Only exactly 1 is true: a stored 2 reads as false. ReadBoolAsDWord returns the same 2
    // unchanged.
    return ReadDWord(key, name, def ? 1 : 0, flags) == 1;
}

bool KxURegistry::ReadBool8(const char* key, const char* name, bool def, uint32_t flags) {
    return ReadBool(Wide(key).Get(), Wide(name).Get(), def, flags);
}

uint32_t KxURegistry::ReadBoolAsDWord(const char16_t* key, const char16_t* name, bool def, uint32_t flags) {
    return ReadDWord(key, name, def ? 1 : 0, flags);
}

uint32_t KxURegistry::ReadBoolAsDWord8(const char* key, const char* name, bool def, uint32_t flags) {
    return ReadBoolAsDWord(Wide(key).Get(), Wide(name).Get(), def, flags);
}

uint64_t KxURegistry::ReadQWord(const char16_t* key, const char16_t* name, uint64_t def, uint32_t flags) {
    uint64_t value;
    if (ReadNumber(key, name, flags, 11, 8, &value)) return value;
    if (flags & eWriteDefault) WriteQWord(key, name, def, flags);
    return def;
}

uint64_t KxURegistry::ReadQWord8(const char* key, const char* name, uint64_t def, uint32_t flags) {
    return ReadQWord(Wide(key).Get(), Wide(name).Get(), def, flags);
}

// Looks for the 8-byte form in all permitted roots before trying the 4-byte form. If the primary
// root lacks the value, an 8-byte one under root 2 therefore wins over a 4-byte one under root 1.
// A 4-byte value in the primary root stops the first search at once and is found by the second.
uint64_t KxURegistry::ReadQWordOrDWord(const char16_t* key, const char16_t* name, uint64_t def,
                                       uint32_t flags) {
    uint64_t value;
    // The first try stays quiet: only a value of neither form is a missing one.
    if (ReadNumber(key, name, flags | eQuiet, 11, 8, &value)) return value;
    if (ReadNumber(key, name, flags, 4, 4, &value)) return value;
    // The default is stored in the 8-byte form, which the first try finds next time.
    if (flags & eWriteDefault) WriteQWord(key, name, def, flags);
    return def;
}

uint64_t KxURegistry::ReadQWordOrDWord8(const char* key, const char* name, uint64_t def, uint32_t flags) {
    return ReadQWordOrDWord(Wide(key).Get(), Wide(name).Get(), def, flags);
}

double KxURegistry::ReadDouble(const char16_t* key, const char16_t* name, double def, uint32_t flags) {
    KxUString text;
    if (!ReadText(key, name, flags, &text)) {
        if (flags & eWriteDefault) WriteDouble(key, name, def, flags);
        return def;
    }
    // A stored text that is no number is left alone: it may be mended by hand.
    double value = def;
    // Must stay alive until the conversion below is done: WriteDouble's text has a point as its
    // decimal sign, whatever the user's locale.
    KxUSysCLocaleScope c;
    return KxUWcsToDouble(text.GetData(), &value) ? value : def;
}

double KxURegistry::ReadDouble8(const char* key, const char* name, double def, uint32_t flags) {
    return ReadDouble(Wide(key).Get(), Wide(name).Get(), def, flags);
}

bool KxURegistry::ReadWString(const char16_t* key, const char16_t* name, KxUString* out, const char16_t* def,
                              uint32_t flags) {
    KxUString local;
    // With a null out the text goes to a local string, so a caller can merely test for the value
    // or have its default stored.
    KxUString* target = out ? out : &local;
    if (ReadText(key, name, flags, target)) return true;
    target->Assign(def);
    // A null default is not written. The result stays false even after a successful write, because
    // it tells whether the value was read.
    if ((flags & eWriteDefault) && def) WriteWString(key, name, def, flags);
    return false;
}

bool KxURegistry::ReadWString8(const char* key, const char* name, KxUString* out, const char16_t* def,
                               uint32_t flags) {
    return ReadWString(Wide(key).Get(), Wide(name).Get(), out, def, flags);
}

bool KxURegistry::ReadUtf8String(const char16_t* key, const char16_t* name, KxUString8* out, const char* def,
                                 uint32_t flags) {
    KxUString text;
    // The cut to 1999 applies to the stored 16-bit units before conversion, so the UTF-8 result
    // may have more bytes than that.
    if (ReadText(key, name, flags, &text)) {
        if (out) KxUString8::FromWideUtf8(text.GetData(), out, true);
        return true;
    }
    if (out) out->Assign(def);
    if ((flags & eWriteDefault) && def) WriteUtf8String(key, name, def, flags);
    return false;
}

bool KxURegistry::ReadUtf8String8(const char* key, const char* name, KxUString8* out, const char* def,
                                  uint32_t flags) {
    return ReadUtf8String(Wide(key).Get(), Wide(name).Get(), out, def, flags);
}

bool KxURegistry::WriteDWord(const char16_t* key, const char16_t* name, uint32_t value, uint32_t flags) {
    uint8_t bytes[4];
    Little(value, bytes, 4);
    // Masking to eUser lets the readers hand on their own flags when they store a default.
    return WriteEntry(key, name, flags & eUser, 4, bytes, 4);
}

bool KxURegistry::WriteDWord8(const char* key, const char* name, uint32_t value, uint32_t flags) {
    return WriteDWord(Wide(key).Get(), Wide(name).Get(), value, flags);
}

bool KxURegistry::WriteBool(const char16_t* key, const char16_t* name, bool value, uint32_t flags) {
    return WriteDWord(key, name, value ? 1 : 0, flags);
}

bool KxURegistry::WriteBool8(const char* key, const char* name, bool value, uint32_t flags) {
    return WriteBool(Wide(key).Get(), Wide(name).Get(), value, flags);
}

bool KxURegistry::WriteQWord(const char16_t* key, const char16_t* name, uint64_t value, uint32_t flags) {
    uint8_t bytes[8];
    Little(value, bytes, 8);
    return WriteEntry(key, name, flags & eUser, 11, bytes, 8);
}

bool KxURegistry::WriteQWord8(const char* key, const char* name, uint64_t value, uint32_t flags) {
    return WriteQWord(Wide(key).Get(), Wide(name).Get(), value, flags);
}

bool KxURegistry::WriteDouble(const char16_t* key, const char16_t* name, double value, uint32_t flags) {
    char digits[64];
    // One byte is kept back because to_chars adds no terminator. The shortest form of a double
    // needs at most 24 characters, as in -1.7976931348623157e+308, so it fits.
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits - 1, value);
    *result.ptr = 0;
    KxUString text;
    text.AssignAscii(digits);
    return WriteWString(key, name, text.GetData(), flags);
}

bool KxURegistry::WriteDouble8(const char* key, const char* name, double value, uint32_t flags) {
    return WriteDouble(Wide(key).Get(), Wide(name).Get(), value, flags);
}

bool KxURegistry::WriteWString(const char16_t* key, const char16_t* name, const char16_t* text,
                               uint32_t flags) {
    if (!text) return false;
    const int32_t length = KxUWcsLen(text);
    // The extra zeroed unit is the terminator, and it counts in the stored size: "Ab" takes 6
    // bytes, 41 00 62 00 00 00. Longer texts are stored whole, although ReadText returns only the
    // first 1999 units.
    std::vector<uint8_t> bytes(size_t(length + 1) * 2, 0);
    for (int32_t i = 0; i < length; ++i) Little(text[i], &bytes[size_t(i) * 2], 2);
    return WriteEntry(key, name, flags & eUser, 1, bytes.data(), uint32_t(bytes.size()));
}

bool KxURegistry::WriteWString8(const char* key, const char* name, const char16_t* text, uint32_t flags) {
    return WriteWString(Wide(key).Get(), Wide(name).Get(), text, flags);
}

bool KxURegistry::WriteString8(const char* key, const char* name, const char* text, uint32_t flags) {
    return WriteUtf8String(Wide(key).Get(), Wide(name).Get(), text, flags);
}

bool KxURegistry::WriteUtf8String(const char16_t* key, const char16_t* name, const char* text,
                                  uint32_t flags) {
    if (!text) return false;
    // An empty text gets through as an empty string and is stored as a lone terminator; only null
    // is refused.
    return WriteWString(key, name, Wide(text).Get(), flags);
}

// Visits the user hive and then the machine hive under the primary root, then does the same for
// each fallback root. The result is non-null even when no name was found, so it must be freed in
// that case too.
KxURegistryEnumerator* KxURegistry::Enumerate(const char16_t* key, uint32_t locationFlags, uint32_t what) {
    if (!HaveProvider()) return nullptr;
    KxURegistryEnumerator* e = new KxURegistryEnumerator;
    KxUDict::NewWStringDict(&e->names);
    const bool stopEarly = (what & 0x4) != 0;
    bool found = false;
    const char16_t* primary = g_provider->GetRoot(0);
    if (locationFlags & eUser) {
        // If the key cannot be created, only this location is skipped and the search goes on in
        // the machine hive.
        bool usable = true;
        if (locationFlags & eWriteDefault) {
            KxUString path;
            JoinPath(&path, primary, key);
            usable = KxUSysRegistry::CreateKey(2, path.GetData());
        }
        if (usable) Collect(e, 2, primary, key, what, &found);
    }
    if (!(stopEarly && found)) Collect(e, 3, primary, key, what, &found);
    if (locationFlags & eInherited) {
        const int32_t roots = g_provider->GetCount();
        // Both this test and the one inside the loop are needed for an early stop, since a hit in
        // the user hive must also keep the same root's machine hive from being read.
        for (int32_t r = 1; r < roots && !(stopEarly && found); ++r) {
            if (locationFlags & eUser) Collect(e, 2, g_provider->GetRoot(r), key, what, &found);
            if (!(stopEarly && found)) Collect(e, 3, g_provider->GetRoot(r), key, what, &found);
        }
    }
    // Started only after the last name has been added, so the walk covers the complete set.
    e->iter = KxUDictIter::Begin(e->names);
    return e;
}

KxURegistryEnumerator* KxURegistry::Enumerate8(const char* key, uint32_t locationFlags, uint32_t what) {
    return Enumerate(Wide(key).Get(), locationFlags, what);
}

// A null iterator means the walk is over. A null enumerator counts as ended too, so a loop over a
// failed Enumerate simply does not run.
bool KxURegistry::EnumeratorValid(const KxURegistryEnumerator* enumerator) {
    return enumerator && enumerator->iter;
}

void KxURegistry::EnumeratorNext(KxURegistryEnumerator* enumerator) {
    if (EnumeratorValid(enumerator)) KxUDictIter::Next(enumerator->iter);
}

const char16_t* KxURegistry::EnumeratorName(const KxURegistryEnumerator* enumerator) {
    return EnumeratorValid(enumerator) ? enumerator->iter->WStringKey() : nullptr;
}

const char* KxURegistry::EnumeratorName8(KxURegistryEnumerator* enumerator) {
    if (!EnumeratorValid(enumerator)) return nullptr;
    // The result sits in the enumerator's own buffer, which the next call on the same enumerator
    // overwrites. Copy the text if it is needed longer.
    KxUString8::FromWideUtf8(enumerator->iter->WStringKey(), &enumerator->name8, true);
    return enumerator->name8.GetData();
}

void KxURegistry::FreeEnumerator(KxURegistryEnumerator* enumerator) {
    if (!enumerator) return;
    // The iterator goes first, while the dictionary it walks still exists; then the keys are
    // freed, and the enumerator itself last.
    KxUFreeOwnedPointer(enumerator->iter);
    enumerator->names.ClearWStringsFreeingKeys();
    delete enumerator;
}

// An empty or null side adds no separator: no base with "A" gives "A", not a path with a leading
// backslash. This lets callers pass a null key to mean the root itself.
void KxURegistry::JoinPath(KxUString* out, const char16_t* base, const char16_t* name) {
    if (!out) return;
    if (!base || !*base) {
        out->Assign(name ? name : u"");
    } else if (!name || !*name) {
        out->Assign(base);
    } else {
        KxUSysRegistry::JoinPath(base, name, out);
    }
}

void KxURegistry::JoinPath8(KxUString8* out, const char* base, const char* name) {
    if (!out) return;
    if (!base || !*base) {
        out->Assign(name ? name : "");
    } else if (!name || !*name) {
        out->Assign(base);
    } else {
        out->Format("%s\\%s", base, name);
    }
}

// Works in the user hive only. A failure shows in the result alone and is not logged.
bool KxURegistry::CreateUserKey(const char16_t* key) {
    if (!HaveProvider()) return false;
    KxUString path;
    JoinPath(&path, g_provider->GetRoot(0), key);
    return KxUSysRegistry::CreateKey(2, path.GetData());
}

// Neither needs a provider nor adds a root, so a path relative to the application's root must be
// joined to it first.
bool KxURegistry::DeleteUserKeyTree(const char16_t* fullPath) {
    return KxUSysRegistry::DeleteKey(2, fullPath, true);
}

int32_t KxURegistry::DeleteUserRoots() {
    if (!HaveProvider()) return 0;
    const int32_t roots = g_provider->GetCount();
    // Covers the fallback roots as well as the primary one, but only in the user hive. Results of
    // the single deletions are dropped, so the returned number counts roots visited, not keys
    // removed.
    for (int32_t r = 0; r < roots; ++r) KxUSysRegistry::DeleteKey(2, g_provider->GetRoot(r), true);
    return roots;
}
