#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUExOptionSet;
class KxUOptionValidator;

// The shared steps of the option definers: groups published at their dotted paths, and
// enumeration values as numbered names ("GUI_PickResolution:3").

// A new group (count 0) with the set flags.
KX_API KxUExOptionSet* KxOaNewGroup(uint32_t setFlags);
// DefineGlobalSet, then the user-name key when text is given.
KX_API void KxOaPublishGroup(const char* path, KxUExOptionSet* group, int32_t level, uint32_t flags,
                             const char* className, const char* text);
KX_API void KxOaDefineEnum(KxUExOptionSet* set, const char* key, const char* type, int32_t number,
                           int32_t level, uint32_t flags, KxUOptionValidator* validator);
// Stores type ":" number at path; the store's answer.
KX_API bool KxOaWriteEnum(const char* path, const char* type, int32_t number);
