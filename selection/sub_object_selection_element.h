#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "kernel/element_class_record.h"
#include "runtime/dict.h"
#include "runtime/vector.h"

class KxOpState;

// A document's second selection: 32-bit sub-object identifiers in their stored order, with a lookup
// of the same identifiers and one further value, changed under an edit lock on its class.
// The component "KxOpSubObjectSelectionElement" registers the class; the kernel names it.
class KX_API KxOpSubObjectSelectionElement : public KxOpRecordedElement<KxOpSubObjectSelectionElement> {
public:
    static constexpr const char* kClassName = "KxOpSubObjectSelectionElement";
    enum : int32_t { eClassFlags = 0x2003, kNotifyKind = 0 };
    enum : uint32_t { kNotifyBit = 0x40000 };

    static KxOpSubObjectSelectionElement* Find(KxOpState* document);  // null without the element
    void CopyFrom(const KxOpElement& other) override;
    // The count, the identifiers (none for 0), then the value. A read grows the identifiers in
    // steps, so that a count the data does not back ends in the stream's error at little cost.
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;

    const KxUIntVector& GetIdentifiers() const { return m_identifiers; }
    bool Contains(uint32_t identifier) const { return m_lookup.FindIntSlot(identifier) != nullptr; }
    size_t GetLookupCount() const { return m_lookup.Count(); }
    void Add(uint32_t identifier);  // a repeat is kept in order and entered in the lookup once
    void Clear();
    uint32_t GetValue() const { return m_value; }
    void SetValue(uint32_t value) { m_value = value; }

private:
    KxUIntVector m_identifiers;
    KxUDict m_lookup;
    uint32_t m_value = 0;
};
