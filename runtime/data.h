#pragma once
#include "runtime/api.h"

class KxUString;

// The engine's variant: a kind tag and an 8-byte payload. A value owns its point block and its
// strings; Clear frees what it owns and leaves kind 0 with a zero payload.
class KX_API KxUData {
public:
    enum Type : int32_t {
        eNone = 0,
        eReal = 1,
        eInt32 = 2,
        eBool = 3,
        eWString = 4,
        eTime = 5,
        eLinear = 6,
        eAngle = 7,
        eName = 8,
        eString = 9,
        eArea = 10,
        eVolume = 11,
        ePoint3 = 12,
        ePoint2 = 13,
    };

    KxUData() = default;
    ~KxUData() { Clear(); }
    KxUData(const KxUData&) = delete;
    KxUData& operator=(const KxUData&) = delete;

    void Clear();
    void SetPoint3(double x, double y, double z);  // kind 12 in a new block of three doubles
    void SetPoint2(double x, double y);            // kind 13 in a new block of two doubles
    void SetInt32(int32_t value);
    void SetBool(bool value);
    void SetTime(int64_t seconds);  // seconds since 1970-01-01 00:00 UTC
    // Kinds 1, 6, 10 and 11 stay, any other kind becomes an angle.
    void SetDouble(double value, int32_t kind);
    void SetWString(const char16_t* text);  // a copy
    void SetString(const char* text);       // a copy

    // The display text, replacing out's text.
    void ToString(KxUString* out) const;

    int32_t GetInt32() const { return m_type == eInt32 || m_type == eBool ? int32_t(m_value.bits) : 0; }
    int64_t GetTime() const { return m_type == eTime ? m_value.bits : 0; }
    double GetDouble() const { return IsDouble() ? m_value.real : 0.0; }
    const char16_t* GetWString() const { return m_type == eWString ? m_value.wide : nullptr; }
    const char* GetString() const { return m_type == eString ? m_value.narrow : nullptr; }
    bool IsDouble() const {
        return m_type == eReal || m_type == eLinear || m_type == eAngle || m_type == eArea ||
               m_type == eVolume;
    }

    int32_t GetType() const { return m_type; }
    // The doubles of a point value (kinds 12 and 13), else null.
    const double* GetPoint() const { return IsPoint() ? m_value.point : nullptr; }

private:
    bool IsPoint() const { return m_type == ePoint3 || m_type == ePoint2; }
    void SetPoint(Type type, const double* values, int32_t count);

    int32_t m_type = eNone;
    union {
        double real;
        int64_t bits;
        double* point;
        char16_t* wide;
        char* narrow;
    } m_value = {0};
};

static_assert(sizeof(KxUData) == 16, "a kind and an 8-byte payload");
