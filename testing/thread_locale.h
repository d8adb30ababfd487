#pragma once

// Switches the calling thread to a named C library locale (such as "de_DE.UTF-8") while the
// object lives; Active() is false when that locale is not installed.
class KxTestThreadLocale {
public:
    explicit KxTestThreadLocale(const char* name);
    ~KxTestThreadLocale();
    KxTestThreadLocale(const KxTestThreadLocale&) = delete;
    KxTestThreadLocale& operator=(const KxTestThreadLocale&) = delete;

    bool Active() const { return m_locale != nullptr; }

private:
    void* m_locale;
    void* m_previous = nullptr;
};
