#pragma once
#include "runtime/api.h"

// The engine's variant: a kind tag and an 8-byte payload. A value owns its point block (and, once
// they exist, its strings); Clear frees what it owns and leaves kind 0 with a zero payload.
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
    } m_value = {0};
};

static_assert(sizeof(KxUData) == 16, "a kind and an 8-byte payload");
