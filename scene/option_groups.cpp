/*
 * Makes option groups and stores enumeration values, either as a default in a set or as a value at
 * a global path. Such a value travels as one numbered name built from a type string and an
 * integer. Both enumeration helpers hold a reference of their own to that name while the set call
 * runs and give it back afterwards.
 */
#include "scene/option_groups.h"

#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"

KxUExOptionSet* KxOaNewGroup(uint32_t setFlags) {
    auto* group = new KxUExOptionSet();
    group->SetFlags(setFlags);
    return group;
}

void KxOaPublishGroup(const char* path, KxUExOptionSet* group, int32_t level, uint32_t flags,
                      const char* className, const char* text) {
    // The lock is held until the function returns, so defining the set and giving it its text
    // happen under one hold.
    KxUOptionGlobalLock lock;
    KxUOptionSet::DefineGlobalSet(path, group, level, flags, className);
    if (text) KxUOptionSet::SetGlobalSetText(path, text);
}

void KxOaDefineEnum(KxUExOptionSet* set, const char* key, const char* type, int32_t number, int32_t level,
                    uint32_t flags, KxUOptionValidator* validator) {
    KxUName* name = KxUName::CreateNumbered(type, number);
    name->AddRef();
    set->DefineName(key, name, level, flags, nullptr, validator);
    KxUName::Release(name);
}

bool KxOaWriteEnum(const char* path, const char* type, int32_t number) {
    KxUName* name = KxUName::CreateNumbered(type, number);
    name->AddRef();
    const bool stored = KxUOptionSet::SetGlobalName(path, name);
    KxUName::Release(name);
    return stored;
}
