#pragma once

// Switches this thread to "C" number conventions for its lifetime, whatever the process locale;
// other threads are not affected.
class KxUSysCLocaleScope {
public:
    KxUSysCLocaleScope();
    ~KxUSysCLocaleScope();
    KxUSysCLocaleScope(const KxUSysCLocaleScope&) = delete;
    KxUSysCLocaleScope& operator=(const KxUSysCLocaleScope&) = delete;

private:
    void* m_previous;
};

// strtod in "C" number conventions, whatever the process or thread locale.
double KxUSysStrToDoubleC(const char* text, char** end);

// The cached "C" locale_t itself, for guards that switch a thread to it.
void* KxUSysCLocaleHandle();
