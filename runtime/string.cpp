// The string objects. One template body serves both unit widths; the public classes only forward.
#include "runtime/string.h"

#include <cstring>

#include "runtime/format.h"
#include "runtime/memory.h"
#include "runtime/sys_error.h"

namespace {

KxUComponent g_component;

// Above this many units Format gives up and keeps the cut text.
constexpr int32_t kFormatCap = 0x6400000;

template <typename Unit>
size_t UnitLength(const Unit* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

int32_t Print(char* buffer, size_t count, const char* format, va_list args) {
    return KxUSysVsnprintf(buffer, count, format, args);
}

int32_t Print(char16_t* buffer, size_t count, const char16_t* format, va_list args) {
    return KxUSysVsnwprintf(buffer, count, format, args);
}

}  // namespace

// The three fields of either string kind, operated on by the shared bodies.
struct KxUStringAccess {
    template <typename S, typename Unit>
    static void Free(S& s) {
        if (s.m_data) KxUMemory::Free(s.m_data, size_t(s.m_capacity) * sizeof(Unit), 1);
        s.m_data = nullptr;
        s.m_length = 0;
        s.m_capacity = 0;
    }

    template <typename S, typename Unit>
    static void Reserve(S& s, int32_t n) {
        if (s.m_data && (n < 0 || n < s.m_capacity)) return;
        if (n < 0) n = 0;
        const bool hadBuffer = s.m_data != nullptr;
        const size_t bytes = KxUMemory::GetRoundedSize((size_t(n) + 1) * sizeof(Unit));
        void* block = KxUMemory::Realloc(s.m_data, size_t(s.m_capacity) * sizeof(Unit), bytes, 1);
        if (!block) {
            s.m_data = nullptr;
            s.m_length = 0;
            s.m_capacity = 0;
            return;
        }
        s.m_data = static_cast<Unit*>(block);
        s.m_capacity = int32_t(bytes / sizeof(Unit));
        s.m_data[n] = 0;
        s.m_data[s.m_capacity - 1] = 0;
        if (!hadBuffer) s.m_data[0] = 0;
    }

    template <typename S, typename Unit>
    static Unit* SetEmpty(S& s) {
        if (!s.m_data) Reserve<S, Unit>(s, int32_t(4 / sizeof(Unit)) - 1);
        if (!s.m_data) return nullptr;
        s.m_data[0] = 0;
        s.m_length = 0;
        return s.m_data;
    }

    template <typename S, typename Unit>
    static void AssignN(S& s, const Unit* text, int32_t n) {
        if (text == s.m_data && text) return;
        if (!text) {
            Free<S, Unit>(s);
            return;
        }
        if (n < 0) n = 0;
        if (n >= s.m_capacity) {
            Free<S, Unit>(s);
            Reserve<S, Unit>(s, n);
            if (!s.m_data) return;
        }
        std::memmove(s.m_data, text, size_t(n) * sizeof(Unit));
        s.m_data[n] = 0;
        s.m_length = n;
    }

    template <typename S, typename Unit>
    static void AppendN(S& s, const Unit* text, int32_t n) {
        if (!text || n <= 0) return;
        Reserve<S, Unit>(s, s.m_length + n + 1);
        if (!s.m_data) return;
        std::memcpy(s.m_data + s.m_length, text, size_t(n) * sizeof(Unit));
        s.m_length += n;
        s.m_data[s.m_length] = 0;
    }

    template <typename S, typename Unit>
    static int32_t VFormat(S& s, const Unit* format, va_list args) {
        if (!format) {
            Free<S, Unit>(s);
            return 0;
        }
        if (!s.m_data || s.m_capacity < 101) {
            Free<S, Unit>(s);
            Reserve<S, Unit>(s, 100);
            if (!s.m_data) return -1;
        }
        for (;;) {
            va_list attempt;
            va_copy(attempt, args);
            const int32_t n = Print(s.m_data, size_t(s.m_capacity), format, attempt);
            va_end(attempt);
            if (n >= 0 && n < s.m_capacity) {
                s.m_length = int32_t(UnitLength(s.m_data));
                return s.m_length;
            }
            if (s.m_capacity > kFormatCap) {
                s.m_length = int32_t(UnitLength(s.m_data));
                return -1;
            }
            Reserve<S, Unit>(s, s.m_capacity);
            if (!s.m_data) return -1;
        }
    }
};

void KxUString::Init() {
    if (!KxUComponent::Init(&g_component, "KxUString")) return;
    KxUSysError::Init();
    KxUMemory::Init();
}

void KxUString::Term() {
    if (!KxUComponent::Term(&g_component)) return;
    KxUMemory::Terminate();
    KxUSysError::Term();
}

int32_t KxUString::IsInitialised() {
    return g_component.initCount;
}

KxUString::~KxUString() {
    KxUStringAccess::Free<KxUString, char16_t>(*this);
}
void KxUString::Reserve(int32_t n) {
    KxUStringAccess::Reserve<KxUString, char16_t>(*this, n);
}
char16_t* KxUString::SetEmpty() {
    return KxUStringAccess::SetEmpty<KxUString, char16_t>(*this);
}
void KxUString::Assign(const char16_t* text) {
    AssignN(text, text ? int32_t(UnitLength(text)) : 0);
}
void KxUString::AssignN(const char16_t* text, int32_t n) {
    KxUStringAccess::AssignN<KxUString, char16_t>(*this, text, n);
}
void KxUString::Append(const char16_t* text) {
    AppendN(text, text ? int32_t(UnitLength(text)) : 0);
}
void KxUString::AppendN(const char16_t* text, int32_t n) {
    KxUStringAccess::AppendN<KxUString, char16_t>(*this, text, n);
}
int32_t KxUString::VFormat(const char16_t* format, va_list args) {
    return KxUStringAccess::VFormat<KxUString, char16_t>(*this, format, args);
}
int32_t KxUString::Format(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t n = VFormat(format, args);
    va_end(args);
    return n;
}

KxUString8::~KxUString8() {
    KxUStringAccess::Free<KxUString8, char>(*this);
}
void KxUString8::Reserve(int32_t n) {
    KxUStringAccess::Reserve<KxUString8, char>(*this, n);
}
char* KxUString8::SetEmpty() {
    return KxUStringAccess::SetEmpty<KxUString8, char>(*this);
}
void KxUString8::Assign(const char* text) {
    AssignN(text, text ? int32_t(std::strlen(text)) : 0);
}
void KxUString8::AssignN(const char* text, int32_t n) {
    KxUStringAccess::AssignN<KxUString8, char>(*this, text, n);
}
void KxUString8::Append(const char* text) {
    AppendN(text, text ? int32_t(std::strlen(text)) : 0);
}
void KxUString8::AppendN(const char* text, int32_t n) {
    KxUStringAccess::AppendN<KxUString8, char>(*this, text, n);
}
int32_t KxUString8::VFormat(const char* format, va_list args) {
    return KxUStringAccess::VFormat<KxUString8, char>(*this, format, args);
}
int32_t KxUString8::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t n = VFormat(format, args);
    va_end(args);
    return n;
}
