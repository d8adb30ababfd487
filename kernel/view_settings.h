#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "kernel/element_class_record.h"
#include "views/anim_view.h"
#include "views/view_value_element.h"

class KxUString;

// The small elements that carry a document's view settings, each with its class of the same name,
// saved in documents and file sets and undone.

// Culling: the threshold the viewer culls small objects by, and how the near and far clip planes
// are placed (mode 0 automatic, 1 constrained, 2 fixed, at the distance given).
class KX_API KxOpCullingElement : public KxOpRecordedElement<KxOpCullingElement> {
public:
    static constexpr const char* kClassName = "KxOpCullingElement";
    enum : int32_t {
        eClassFlags = 0x3333,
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
    enum : int32_t { eClassFlags = 0x3333, kNotifyBit = 4, kNotifyKind = 0 };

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
    enum : int32_t { eClassFlags = 0x3333, kNotifyBit = 16, kNotifyKind = 0 };

    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;

    double value = 0.1;
};

// The viewpoint the document was left at (bit 0x100). Its record is the view's stream form; a
// transform of the model moves it.
class KX_API KxOpCurrentViewElement
    : public KxOpRecordedElement<KxOpCurrentViewElement, KxOpViewValueElement> {
public:
    static constexpr const char* kClassName = "KxOpCurrentViewElement";
    enum : int32_t { eClassFlags = 0x2333, kNotifyBit = 256, kNotifyKind = 0 };
    // Also keep the default current view while the class is up.
    static void Init();
    static void Term();
    // A viewpoint completed from a new navigator's defaults, without the viewer part; null while
    // the class is down.
    static const KxOpAnonView* GetDefaultView();
};

// The viewpoint "home" goes back to (announced as a class change); recorded and moved as the
// current view.
class KX_API KxOpHomeViewElement : public KxOpRecordedElement<KxOpHomeViewElement, KxOpViewValueElement> {
public:
    static constexpr const char* kClassName = "KxOpHomeViewElement";
    enum : int32_t { eClassFlags = 0x111, kNotifyBit = 0, kNotifyKind = 3 };
};

// The animation being played: a copy of a saved animation (bit 0x800), recorded in the item's
// binary form.
class KX_API KxOpCurrentAnimationElement : public KxOpRecordedElement<KxOpCurrentAnimationElement> {
public:
    static constexpr const char* kClassName = "KxOpCurrentAnimationElement";
    enum : int32_t { eClassFlags = 0x3333, kNotifyBit = 2048, kNotifyKind = 0 };

    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    // Handed on to the item.
    void ApplyModelAction(KxOpModelAction& action) override;

    KxOpAnimView& GetAnimation() { return m_animation; }

private:
    KxOpAnimView m_animation;
};

// Marks which graphics system a document was made for; no fields, and a record of one word that is
// always 0. Its component leaves the element module to the kernel module, which starts it after
// the other classes and gives it no user name.
class KX_API KxOpGraphicsSystemElement : public KxOpElement {
public:
    static constexpr const char* kClassName = "KxOpGraphicsSystemElement";
    enum : int32_t { eClassFlags = 0x1111, kNotifyBit = 0, kNotifyKind = 3 };
    enum : int32_t { eMinVersion = 235, eMaxVersion = 449 };

    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();  // null while the class is down

    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpGraphicsSystemElement; }
    void CopyFrom(const KxOpElement&) override {}
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
};

class KxOpKernel;

// The home view of the document when it has one; otherwise a camera-only view of the whole current
// scene, seen from above the front's right side, at the primary viewer's aspect.
KX_API void KxOpGetHomeView(KxOpKernel* document, KxOpAnonView* out);
KX_API void KxOpSetHomeView(KxOpHomeViewElement* element, const KxOpAnonView& view);
// The translated name of graphics-system code 0, 1 or 2; any other code leaves out alone.
KX_API void KxOpGetGraphicsSystemName(int32_t code, KxUString* out);
