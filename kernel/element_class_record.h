#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "runtime/component.h"

// The component of one element class, named after the class: the first Init brings up the element
// module and registers the class (empty user name), the last Term unregisters it and ends the
// element module. A static record starts zeroed, so it needs no constructor.
struct KX_API KxOpElementClassRecord {
    // True for the call that registered the class.
    bool Init(const char* name, int32_t flags, KxOpElementFactory create, uint32_t notifyBit,
              int32_t notifyKind);
    // True for the call that unregistered it.
    bool Term();
    int32_t IsInitialised() const { return component.initCount; }

    KxUComponent component;
    KxOpElementClass* record;
};

// The factory of an element class whose elements start default-constructed.
template <typename T>
KxOpElement* KxOpNewElement() {
    return new T;
}

// The base of element kinds whose stored record is not built yet (they register as neither saved
// nor undone): reading or writing the record fails the stream with error 16, so no wrong record is
// ever kept.
class KX_API KxOpUnstoredElement : public KxOpElement {
public:
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
};

// The class-level part of an element kind registered through a record of its own: Derived gives
// kClassName, eClassFlags, kNotifyBit and kNotifyKind, and new elements are default-constructed.
template <typename Derived, typename Base = KxOpElement>
class KxOpRecordedElement : public Base {
public:
    using Base::Base;

    static void Init() {
        s_record.Init(Derived::kClassName, Derived::eClassFlags, KxOpNewElement<Derived>, Derived::kNotifyBit,
                      Derived::kNotifyKind);
    }
    static void Term() { s_record.Term(); }
    static int32_t IsInitialised() { return s_record.IsInitialised(); }
    static KxOpElementClass* GetClass() { return s_record.record; }  // null while the class is down

    KxOpElementClass* GetElementClass() override { return s_record.record; }
    KxOpElement* CreateNew() override { return new Derived; }

private:
    static inline KxOpElementClassRecord s_record{};
};
