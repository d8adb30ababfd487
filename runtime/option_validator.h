#pragma once
#include <cstddef>

#include "runtime/data.h"
#include "runtime/vector.h"

class KxUOptionSet;
class KxUString;

// What an option set asks about one of its options: is it disabled now, what are its limits, may
// a value be stored. Counted by the options that hold it (a plain increment under the options
// lock), deleted by the Release that brings the count from 1 to 0; immutable once built.
class KX_API KxUOptionValidator {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxUOptionValidator() = default;
    KxUOptionValidator(const KxUOptionValidator&) = delete;
    KxUOptionValidator& operator=(const KxUOptionValidator&) = delete;

    virtual bool IsDisabled(KxUOptionSet* set, int32_t index, void* context);
    virtual bool GetLimits(KxUOptionSet* set, int32_t index, KxUData* minimum, KxUData* maximum);
    // False refuses the value; the option keeps its old one.
    virtual bool IsValid(KxUOptionSet* set, int32_t index, const KxUData& value, KxUString* errorText);
    virtual ~KxUOptionValidator() = default;

    void AddRef() { ++m_refCount; }
    void Release();
    int32_t GetRefCount() const { return m_refCount; }

private:
    int32_t m_refCount = 0;
};

// Inclusive range over every floating kind (float, linear, angle, area, volume); limits as floats.
class KX_API KxUOptFloatRangeValidator : public KxUOptionValidator {
public:
    KxUOptFloatRangeValidator(double minimum, double maximum) : m_minimum(minimum), m_maximum(maximum) {}
    bool GetLimits(KxUOptionSet* set, int32_t index, KxUData* minimum, KxUData* maximum) override;
    bool IsValid(KxUOptionSet* set, int32_t index, const KxUData& value, KxUString* errorText) override;

private:
    double m_minimum;
    double m_maximum;
};

// Inclusive range of int32 values.
class KX_API KxUOptInt32RangeValidator : public KxUOptionValidator {
public:
    KxUOptInt32RangeValidator(int32_t minimum, int32_t maximum) : m_minimum(minimum), m_maximum(maximum) {}
    bool GetLimits(KxUOptionSet* set, int32_t index, KxUData* minimum, KxUData* maximum) override;
    bool IsValid(KxUOptionSet* set, int32_t index, const KxUData& value, KxUString* errorText) override;

private:
    int32_t m_minimum;
    int32_t m_maximum;
};

// A lower bound of int32 values; it reports no limits, only its minimum.
class KX_API KxUOptInt32MinValidator : public KxUOptionValidator {
public:
    explicit KxUOptInt32MinValidator(int32_t minimum) : m_minimum(minimum) {}
    bool IsValid(KxUOptionSet* set, int32_t index, const KxUData& value, KxUString* errorText) override;
    virtual bool GetMinimum(KxUOptionSet* set, int32_t index, KxUData* minimum);

private:
    int32_t m_minimum;
};

// Disables its option unless the option at the path holds the stored value. A relative path is
// resolved in the set of the option asked about; otherwise the global current tree is read.
class KX_API KxUOptValueEnabler : public KxUOptionValidator {
public:
    KxUOptValueEnabler(const char* path, const KxUData& value, int32_t relative);
    ~KxUOptValueEnabler() override;
    bool IsDisabled(KxUOptionSet* set, int32_t index, void* context) override;

private:
    char* m_path;
    KxUData m_value;
    int32_t m_relative;
};

// Disables its option always; the option keeps reading its own value.
class KX_API KxUOptAlwaysDisabled : public KxUOptionValidator {
public:
    bool IsDisabled(KxUOptionSet* set, int32_t index, void* context) override;
};

// Children asked in order: disabled when any is, the first child's limits that has some, valid
// only when every child agrees.
class KX_API KxUOptCompositeValidator : public KxUOptionValidator {
public:
    KxUOptCompositeValidator() = default;
    KxUOptCompositeValidator(KxUOptionValidator* first, KxUOptionValidator* second);
    ~KxUOptCompositeValidator() override;
    void Add(KxUOptionValidator* child);  // counted up; null is ignored
    bool IsDisabled(KxUOptionSet* set, int32_t index, void* context) override;
    bool GetLimits(KxUOptionSet* set, int32_t index, KxUData* minimum, KxUData* maximum) override;
    bool IsValid(KxUOptionSet* set, int32_t index, const KxUData& value, KxUString* errorText) override;

private:
    KxUPtrVector<KxUOptionValidator> m_children;
};
