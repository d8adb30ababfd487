#pragma once
#include <cstdint>

#include "kernel/element_class_record.h"

// Six integer render settings a document carries for the renderer that reads them; a new element
// holds 0, 0, 5, 1, 0, 0. Stored as the six 32-bit values in order; a record cut short keeps what
// the element held.
//
// Component "KxOpRenderSettingElement": the class, created on demand, for document versions 433
// to 449.
class KX_API KxOpRenderSettingElement : public KxOpRecordedElement<KxOpRenderSettingElement> {
public:
    static constexpr const char* kClassName = "KxOpRenderSettingElement";
    enum : int32_t { eClassFlags = 0x1333, kNotifyBit = 0, kNotifyKind = 3 };
    enum : int32_t { eMinVersion = 433, eMaxVersion = 449, eSettings = 6 };

    static void Register();
    static void Unregister();

    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;

    int32_t settings[eSettings] = {0, 0, 5, 1, 0, 0};
};
