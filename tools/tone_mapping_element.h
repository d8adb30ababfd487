#pragma once
#include <cstdint>

#include "kernel/element_class_record.h"
#include "views/tone_mapping_settings.h"

// The document's tone-mapping values; a new element holds the record's defaults. A
// record cut short keeps what the element held.
//
// Component "KxOpToneMappingElement": the class, created on demand, for document versions 420 to
// 449.
class KX_API KxOpToneMappingElement : public KxOpRecordedElement<KxOpToneMappingElement> {
public:
    static constexpr const char* kClassName = "KxOpToneMappingElement";
    enum : int32_t { eClassFlags = 0x1333, kNotifyBit = 0, kNotifyKind = 3 };
    enum : int32_t { eMinVersion = 420, eMaxVersion = 449 };

    static void Register();
    static void Unregister();

    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;

    KxOpToneMappingSettings settings;
};
