#pragma once
#include <vector>

#include "runtime/name.h"

// The names a test makes, each held by one count until Release, which the test calls before it
// ends the name components.
class KxTestHeldNames {
public:
    KxTestHeldNames() = default;
    KxTestHeldNames(const KxTestHeldNames&) = delete;
    KxTestHeldNames& operator=(const KxTestHeldNames&) = delete;

    KxUName* Make(const char16_t* user, const char* internal) { return Hold(new KxUName(user, internal)); }
    KxUName* Hold(KxUName* name) {
        name->AddRef();
        m_names.push_back(name);
        return name;
    }
    void Release() {
        for (KxUName* name : m_names) KxUName::Release(name);
        m_names.clear();
    }

private:
    std::vector<KxUName*> m_names;
};
