#pragma once
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"

class KxUName;
class KxUOptionValidator;
class KxUString;

// The shared steps of the kernel's option accessors and definers: keys within groups, enumeration
// values read from numbered names ("GUI_PickResolution:3"), colours and value enablers. Groups and
// enumeration options are defined through scene/option_groups.h.

// Set flags of an ordinary group.
constexpr uint32_t kKxOpGroupFlags = 1;

// The option key of a group, "." and the key within it, read and written in the current tree.
KX_API bool KxOpGetBool(const char* group, const char* key);
KX_API bool KxOpSetBool(const char* group, const char* key, bool on);
KX_API int32_t KxOpGetInt32(const char* group, const char* key);
KX_API bool KxOpSetInt32(const char* group, const char* key, int32_t value);
KX_API bool KxOpGetWString(const char* group, const char* key, KxUString* out);

// The number after the internal name's last ":"; 0 without one, when anything but decimal digits
// follows it, or when the digits overflow int32.
KX_API int32_t KxOpEnumNumber(const KxUName* name);
// The number of the enumeration held at path in the current tree; 0 when absent.
KX_API int32_t KxOpReadEnum(const char* path);
KX_API KxLVec3f KxOpReadColour(const char* path);

// An array group published with DefineGlobalSet takes no stored values by itself (the store
// merges sets by option name, and array elements have none): the array at path takes its elements
// from the loaded global options here, made through its own DuplicateElement.
KX_API void KxOpApplyLoadedArray(const char* path);
// Disables its option unless the bool at path holds on; relative paths start in the option's set.
KX_API KxUOptionValidator* KxOpNewBoolEnabler(const char* path, bool on, bool relative);
// A validator held for the time its group is built, so that an option refusing it (and so
// dropping it) does not free it under the options that share it.
class KxOpHeldValidator {
public:
    explicit KxOpHeldValidator(KxUOptionValidator* validator);
    ~KxOpHeldValidator();
    KxOpHeldValidator(const KxOpHeldValidator&) = delete;
    KxOpHeldValidator& operator=(const KxOpHeldValidator&) = delete;
    operator KxUOptionValidator*() const { return m_validator; }

private:
    KxUOptionValidator* m_validator;
};

// Each path in turn, from both global trees, under one hold of the options lock.
KX_API void KxOpRemoveGroups(const char* const* paths, int32_t count);
