#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "runtime/api.h"

class KxOpKernel;

// How many segments of the measured polyline the selection has been moved along. Being an
// element, the count changes under the document's edit locks, so a move and its count are one
// undo step. Absent until the first move; an absent element counts 0.
class KX_API KxOpMeasureTransformObjectsElement : public KxOpElement {
public:
    static constexpr const char* kClassName = "KxOpMeasureTransformObjectsElement";
    enum : int32_t { eClassFlags = 1, kNotifyBit = 0, kNotifyKind = 3 };

    // The component "KxOpMeasureTransformObjectsElement": the element module, then the class
    // (user name as the class name).
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();  // null while the component is down
    static KxOpElement* Create();

    // The document's count; 0 without the element or the class.
    static int32_t GetCount(KxOpKernel* kernel);
    // Adds 1 under a lock of the class, making the element when missing.
    static void IncrementCount(KxOpKernel* kernel);
    // Deletes the element under a lock of the class, so the next count starts at 0.
    static void Remove(KxOpKernel* kernel);

    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return Create(); }  // count 0
    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    // A record cut short leaves the stream's error and count 0.
    void Read(KxOpElementReadContext& context, int32_t flags) override;

    int32_t count = 0;
};
