#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "kernel/element_class_record.h"
#include "views/anon_view.h"

// The base of the elements that keep one viewpoint value (the current, home, plan and section
// views): a new element holds an empty value. Every purpose records the value's stream form, and
// a transform of the model moves it.
class KX_API KxOpViewValueElement : public KxOpElement {
public:
    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    void ApplyModelAction(KxOpModelAction& action) override;

    KxOpAnonView& GetView() { return m_value; }
    const KxOpAnonView& GetView() const { return m_value; }
    void SetView(const KxOpAnonView& value) { m_value.Assign(value); }

private:
    KxOpAnonView m_value;
};

// The viewpoint of the plan view.
class KX_API KxOpPlanViewElement : public KxOpRecordedElement<KxOpPlanViewElement, KxOpViewValueElement> {
public:
    static constexpr const char* kClassName = "KxOpPlanViewElement";
    enum : int32_t { eClassFlags = 0x3333, kNotifyBit = 0x200, kNotifyKind = 0 };
};

// The viewpoint of the section view.
class KX_API KxOpSectionViewElement
    : public KxOpRecordedElement<KxOpSectionViewElement, KxOpViewValueElement> {
public:
    static constexpr const char* kClassName = "KxOpSectionViewElement";
    enum : int32_t { eClassFlags = 0x3333, kNotifyBit = 0x400, kNotifyKind = 0 };
};
