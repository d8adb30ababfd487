#pragma once
#include <cstdint>

#include "runtime/data.h"
#include "runtime/option_set.h"

// Building blocks of the option-set tests: sets with flags, options holding sub-sets or int32s.
namespace option_test {

inline KxUExOptionSet* NewSet(const char* name, uint32_t flags) {
    KxUExOptionSet* set = new KxUExOptionSet();
    if (name) set->SetName(name);
    set->SetFlags(flags);
    return set;
}

inline KxUOption* AddSubSet(KxUExOptionSet* parent, const char* name, KxUOptionSet* subSet) {
    KxUOption* option = new KxUOption();
    option->SetName(name);
    option->SetSubSet(subSet);
    parent->AddOption(option);
    return option;
}

inline KxUOption* AddValue(KxUExOptionSet* parent, const char* name, const KxUData& value) {
    KxUOption* option = new KxUOption(name, value);
    parent->AddOption(option);
    return option;
}

inline KxUOption* AddInt(KxUExOptionSet* parent, const char* name, int32_t v, uint32_t tag) {
    KxUData d;
    d.SetInt32(v);
    KxUOption* option = AddValue(parent, name, d);
    option->tag = tag;
    return option;
}

}  // namespace option_test
