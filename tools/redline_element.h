#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "tools/redline.h"
#include "viewer/camera.h"

// The redlines drawn over the current view, with their owner and the camera of the view they
// were drawn in; one per document, made on demand. It is neither copied nor written: redlines
// outlive a save only once moved into a saved view.
class KX_API KxOpRedlineElement : public KxOpElement {
public:
    static constexpr const char* kClassName = "KxOpRedlineElement";
    static constexpr const char* kUnownedName = "UnownedRedlineElement";

    // The component "KxOpRedlineElement": the element module, then the class (user name as the
    // class name, flags 0, notification bit 0, kind 3).
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();  // null while the component is down
    static KxOpElement* Create();
    // The document's element; null without one.
    static KxOpRedlineElement* Of(KxOpState* document);

    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return Create(); }
    void CopyFrom(const KxOpElement&) override {}
    void Write(KxOpElementWriteContext&, int32_t) override {}
    void Read(KxOpElementReadContext&, int32_t) override {}

    KxOpRedlineList redlines;
    KxUString8 owner;
    KxNvCamera camera;
};

// Whether redlines drawn under camera a belong to camera b: the same projection and rotation, and,
// unless ignorePosition, the same eye (perspective) or the same view plane (orthographic, which may
// pan across the view or change its height; ignoreOrthoPosition lets it move freely).
KX_API bool KxOpCameraMatches(const KxNvCamera& a, const KxNvCamera& b, bool ignorePosition,
                              bool ignoreOrthoPosition);
