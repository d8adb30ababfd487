#pragma once
#include <cstdint>

#include "bridge/json_object.h"
#include "math/vector.h"

// "ApplicationOptions", version 1: the process-wide display, redline, highlight, grid and cache
// options. Every key is optional; a read clears all presence flags, apply stores only present
// values, and gather fills and flags all 29.
class KX_API KxOpJsonApplicationOptions : public KxOpJsonObject {
public:
    enum : int32_t { eKeyCount = 29 };

    // One value of the record; which member holds it depends on the key.
    struct Value {
        bool present = false;
        bool flag = false;
        int32_t number = 0;  // integers and enum values of the codecs
        double real = 0;
        KxLVec3f colour{0, 0, 0};
    };

    KxOpJsonApplicationOptions();
    ~KxOpJsonApplicationOptions() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    void Gather();
    // The linear and angular pairs are each stored with the current other half, in key order.
    void Apply() const;

    // The options no other engine module defines, as booleans defaulting to false (the hardware
    // flag to true); options already defined keep their definition.
    static void DefineMissingOptions();

    static const char* GetKey(int32_t index);
    Value& GetValue(int32_t index) { return m_values[index]; }
    const Value& GetValue(int32_t index) const { return m_values[index]; }

private:
    Value* m_values;  // eKeyCount, in key order
};
