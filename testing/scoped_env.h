#pragma once
#include <string>

// Sets (or, with none, removes) an environment variable for one scope and restores it after.
class KxTestScopedEnv {
public:
    KxTestScopedEnv(const char* name, const char* value);
    ~KxTestScopedEnv();
    KxTestScopedEnv(const KxTestScopedEnv&) = delete;
    KxTestScopedEnv& operator=(const KxTestScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};
