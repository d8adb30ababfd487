/*
 * Builds dotted paths for typed reads and writes of the global options, and turns numbered names
 * into enumeration values. The group accessors join their two strings and forward the result,
 * while the other functions take a full path. Functions that hold raw pointers into the option
 * trees, remove options or drop a validator take the global options lock first.
 */
#include "kernel/option_access.h"

#include <string>

#include "math/option_forms.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/option_validator.h"

namespace {

std::string Key(const char* group, const char* key) {
    return std::string(group) + "." + key;
}

}  // namespace

bool KxOpGetBool(const char* group, const char* key) {
    // The temporary string lives until the call returns, which keeps the c_str pointer valid for
    // the lookup.
    return KxUOptionSet::GetGlobalBool(Key(group, key).c_str());
}

bool KxOpSetBool(const char* group, const char* key, bool on) {
    return KxUOptionSet::SetGlobalBool(Key(group, key).c_str(), on);
}

int32_t KxOpGetInt32(const char* group, const char* key) {
    return KxUOptionSet::GetGlobalInt32(Key(group, key).c_str());
}

bool KxOpSetInt32(const char* group, const char* key, int32_t value) {
    return KxUOptionSet::SetGlobalInt32(Key(group, key).c_str(), value);
}

bool KxOpGetWString(const char* group, const char* key, KxUString* out) {
    return KxUOptionSet::GetGlobalWString(Key(group, key).c_str(), out);
}

int32_t KxOpEnumNumber(const KxUName* name) {
    const char* text = name ? name->GetInternalName() : nullptr;
    if (!text) return 0;
    const char* digits = nullptr;
    for (const char* p = text; *p; ++p) {
        // Later colons overwrite earlier ones, so "A:B:12" is read from "12".
        if (*p == ':') digits = p + 1;
    }
    if (!digits || !*digits) return 0;
    int64_t number = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        number = number * 10 + (*p - '0');
        // Checking after each digit keeps the 64-bit value far from overflow however long the text
        // is; 2147483647 passes and 2147483648 gives 0.
        if (number > INT32_MAX) return 0;
    }
    return int32_t(number);
}

int32_t KxOpReadEnum(const char* path) {
    KxUName* name = KxUOptionSet::GetGlobalName(path);
    const int32_t number = KxOpEnumNumber(name);
    // The name is released only after its text has been parsed.
    if (name) KxUName::Release(name);
    return number;
}

KxLVec3f KxOpReadColour(const char* path) {
    // Starts at zero so the result is defined even if the read stores nothing.
    KxLVec3f colour{0, 0, 0};
    KxLColor3fFromOptions(&colour, path);
    return colour;
}

void KxOpApplyLoadedArray(const char* path) {
    // Held across both lookups and the copy, so the sets found stay valid until the elements are
    // in place.
    KxUOptionGlobalLock lock;
    auto* array = dynamic_cast<KxUExOptionSet*>(KxUOptionSet::FindGlobalSubSet(path));
    KxUExOptionSet* loaded = KxUOptionSet::GetGlobalLoaded();
    KxUOptionSet* stored = loaded ? loaded->FindSubSet(path) : nullptr;
    // A lookup that yields the loaded root itself counts as not found, and both sides must be
    // arrays before anything is copied.
    if (!array || !stored || stored == loaded || !stored->IsArray() || !array->IsArray()) return;
    array->CopyArrayFrom(stored);
}

KxUOptionValidator* KxOpNewBoolEnabler(const char* path, bool on, bool relative) {
    KxUData value;
    value.SetBool(on ? 1 : 0);
    return new KxUOptValueEnabler(path, value, relative ? 1 : 0);
}

void KxOpRemoveGroups(const char* const* paths, int32_t count) {
    KxUOptionGlobalLock lock;
    for (int32_t i = 0; i < count; ++i) KxUOptionSet::RemoveGlobalOption(paths[i]);
}

// The validator must not be null, as the reference is taken unchecked.
KxOpHeldValidator::KxOpHeldValidator(KxUOptionValidator* validator) : m_validator(validator) {
    m_validator->AddRef();
}

KxOpHeldValidator::~KxOpHeldValidator() {
    // Declared before the release so that a validator freed by its last reference goes while the
    // lock is held.
    KxUOptionGlobalLock lock;
    m_validator->Release();
}
