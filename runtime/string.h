#pragma once
#include <cstdarg>

#include "runtime/api.h"

class KxUString8;

// UTF-16 text of the engine: data, length and capacity in units (terminator's slot included).
// A string without a buffer has data null, length 0, capacity 0. The buffer comes from KxUMemory
// with alignment 1 and its capacity is the allocator's rounded size, so growth follows its classes.
class KX_API KxUString {
public:
    KxUString() = default;
    ~KxUString();
    KxUString(const KxUString&) = delete;
    KxUString& operator=(const KxUString&) = delete;

    static void Init();
    static void Term();
    static int32_t IsInitialised();

    void Reserve(int32_t n);  // room for n units and a terminator
    char16_t* SetEmpty();
    void Assign(const char16_t* text);
    void AssignN(const char16_t* text, int32_t n);
    void Append(const char16_t* text);
    void AppendN(const char16_t* text, int32_t n);
    // Replaces the text by the formatted text; -1 when it would exceed 0x6400000 units (text cut).
    int32_t Format(const char16_t* format, ...);
    int32_t VFormat(const char16_t* format, va_list args);

    // 8-bit UTF-8 bytes (length -1: up to the zero byte) into target; false when anything was replaced.
    static bool FromUtf8(const char* bytes, int32_t length, KxUString* target);

    const char16_t* GetData() const { return m_data; }
    int32_t GetLength() const { return m_length; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t ByteSize() const { return m_data ? (m_length + 1) * 2 : 0; }

private:
    char16_t* m_data = nullptr;
    int32_t m_length = 0;
    int32_t m_capacity = 0;

    friend struct KxUStringAccess;
};

// The 8-bit twin of KxUString: ASCII, UTF-8 or the ANSI code page, as each caller states.
class KX_API KxUString8 {
public:
    KxUString8() = default;
    ~KxUString8();
    KxUString8(const KxUString8&) = delete;
    KxUString8& operator=(const KxUString8&) = delete;

    void Reserve(int32_t n);
    char* SetEmpty();
    void Assign(const char* text);
    void AssignN(const char* text, int32_t n);
    void Append(const char* text);
    void AppendN(const char* text, int32_t n);
    int32_t Format(const char* format, ...);
    int32_t VFormat(const char* format, va_list args);

    // Wide text into UTF-8; with join, a surrogate pair becomes one 4-byte character.
    static void FromWideUtf8(const char16_t* text, KxUString8* target, bool join);

    const char* GetData() const { return m_data; }
    int32_t GetLength() const { return m_length; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t ByteSize() const { return m_data ? m_length + 1 : 0; }

private:
    char* m_data = nullptr;
    int32_t m_length = 0;
    int32_t m_capacity = 0;

    friend struct KxUStringAccess;
};
