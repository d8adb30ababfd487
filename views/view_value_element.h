#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "kernel/element_class_record.h"
#include "views/anon_view.h"

// The base of the elements that keep one viewpoint value (the current, home, plan and section
// views): a new element holds an empty value. The value's stored form comes with the viewpoint's,
// so these classes are neither saved nor undone yet and their record refuses (error 16).
class KX_API KxOpViewValueElement : public KxOpUnstoredElement {
public:
    void CopyFrom(const KxOpElement& other) override;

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
    enum : int32_t { eClassFlags = 0x1220, kNotifyBit = 0x200, kNotifyKind = 0 };
};

// The viewpoint of the section view.
class KX_API KxOpSectionViewElement
    : public KxOpRecordedElement<KxOpSectionViewElement, KxOpViewValueElement> {
public:
    static constexpr const char* kClassName = "KxOpSectionViewElement";
    enum : int32_t { eClassFlags = 0x1220, kNotifyBit = 0x400, kNotifyKind = 0 };
};
