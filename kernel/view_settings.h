#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "kernel/element_class_record.h"
#include "views/anim_view.h"
#include "views/view_value_element.h"

// The small elements that carry a document's view settings, each with its class of the same name.
// Until the document formats store them, none is saved in documents or file sets.

// Culling: the threshold the viewer culls small objects by, and how the near and far clip planes
// are placed (mode 0 automatic, 1 constrained, 2 fixed, at the distance given).
class KX_API KxOpCullingElement : public KxOpRecordedElement<KxOpCullingElement> {
public:
    static constexpr const char* kClassName = "KxOpCullingElement";
    enum : int32_t {
        eClassFlags = 0x3223,
        kNotifyBit = 32,
        kNotifyKind = 0,
        eModesVersion = 105,
        eCullingModeVersion = 65
    };

    void CopyFrom(const KxOpElement& other) override;
    // Before the modes were stored, a distance of 0 stood for the automatic mode.
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;

    double threshold = 0;
    int32_t nearMode = 0;
    double nearDistance = 0;
    int32_t farMode = 0;
    double farDistance = 0;
    int32_t cullingMode = 1;
};

// The headlight's ambient part and intensity; the viewer's own are 0.3 and 1.0.
class KX_API KxOpHeadlightElement : public KxOpRecordedElement<KxOpHeadlightElement> {
public:
    static constexpr const char* kClassName = "KxOpHeadlightElement";
    enum : int32_t { eClassFlags = 0x3223, kNotifyBit = 4, kNotifyKind = 0 };

    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;

    double ambient = 0;
    double intensity = 0;
};

// The frame time in seconds the viewer's navigation takes over.
class KX_API KxOpSpeedElement : public KxOpRecordedElement<KxOpSpeedElement> {
public:
    static constexpr const char* kClassName = "KxOpSpeedElement";
    enum : int32_t { eClassFlags = 0x3223, kNotifyBit = 16, kNotifyKind = 0 };

    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;

    double value = 0.1;
};

// The viewpoint the document was left at (bit 0x100).
class KX_API KxOpCurrentViewElement
    : public KxOpRecordedElement<KxOpCurrentViewElement, KxOpViewValueElement> {
public:
    static constexpr const char* kClassName = "KxOpCurrentViewElement";
    enum : int32_t { eClassFlags = 0x0220, kNotifyBit = 256, kNotifyKind = 0 };
    // Also keep the default current view while the class is up.
    static void Init();
    static void Term();
    // A viewpoint completed from a new navigator's defaults, without the viewer part; null while
    // the class is down.
    static const KxOpAnonView* GetDefaultView();
};

// The viewpoint "home" goes back to (announced as a class change).
class KX_API KxOpHomeViewElement : public KxOpRecordedElement<KxOpHomeViewElement, KxOpViewValueElement> {
public:
    static constexpr const char* kClassName = "KxOpHomeViewElement";
    enum : int32_t { eClassFlags = 0, kNotifyBit = 0, kNotifyKind = 3 };
};

// The animation being played: a copy of a saved animation (bit 0x800). Its record comes with the
// animation's stored form, so the class is neither saved nor undone yet and its record refuses.
class KX_API KxOpCurrentAnimationElement
    : public KxOpRecordedElement<KxOpCurrentAnimationElement, KxOpUnstoredElement> {
public:
    static constexpr const char* kClassName = "KxOpCurrentAnimationElement";
    enum : int32_t { eClassFlags = 0x1220, kNotifyBit = 2048, kNotifyKind = 0 };

    void CopyFrom(const KxOpElement& other) override;

    KxOpAnimView& GetAnimation() { return m_animation; }

private:
    KxOpAnimView m_animation;
};
