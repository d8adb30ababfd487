#pragma once
#include <cstdint>

#include "kernel/element_class_record.h"

// The document's copies of values of the current scene's partition: the elements hold nothing
// themselves; writing takes the values from the scene and reading puts them back. An array cut
// short leaves the scene's values as they were.

// The three axis vectors: up, reference and front direction.
class KX_API KxOpShadOrientationElement final : public KxOpRecordedElement<KxOpShadOrientationElement> {
public:
    static constexpr const char* kClassName = "KxOpShadOrientationElement";
    enum : int32_t { eClassFlags = 0x7011, kNotifyBit = 0, kNotifyKind = 3 };

    void CopyFrom(const KxOpElement&) override {}
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
};

// The three reals the scene hands to the graphics layer after its lights.
class KX_API KxOpShadSceneLightsElement final : public KxOpRecordedElement<KxOpShadSceneLightsElement> {
public:
    static constexpr const char* kClassName = "KxOpShadSceneLightsElement";
    enum : int32_t { eClassFlags = 0x7013, kNotifyBit = 0x80000, kNotifyKind = 0 };

    void CopyFrom(const KxOpElement&) override {}
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
};
