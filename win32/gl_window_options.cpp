// The GL window's component: the user names of its five request enumerations and the option set
// that fixes a format or shapes the choice.
#include "kernel/option_access.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "scene/option_groups.h"
#include "win32/gl_window.h"
#include "win32/gl_window_component.h"

namespace {

KxUComponent g_gl_window_component;

// The count is kept beside the pointer because an array passed as a pointer loses its length.
struct Enumeration {
    const char* type;
    const char16_t* const* names;
    int32_t count;
};

// The position in each of these tables is the enumerator's number, so kAccel[3] names
// eAccelHardware. A reordered or inserted enumerator needs the same change here.
constexpr const char16_t* kAccel[] = {
    u"Any",        u"Fastest Acceleration", u"SW rendering", u"HW Rendering (MCD or ICD)",
    u"MCD Driver", u"ICD Driver",           u"Best Quality"};
constexpr const char16_t* kColor[] = {
    u"Any", u"Fastest True Color Mode", u"8 Bit RGB", u"16 Bit RGB", u"24 Bit RGB", u"Best Quality"};
constexpr const char16_t* kDepth[] = {u"None",   u"Any",    u"Fastest",     u"16 Bit",
                                      u"24 Bit", u"32 Bit", u"Best Quality"};
constexpr const char16_t* kBuffer[] = {u"Any", u"Single Buffered", u"Double Buffered"};
constexpr const char16_t* kAccum[] = {u"None",   u"Any",    u"Fastest", u"16 Bit",
                                      u"24 Bit", u"32 Bit", u"64 Bit",  u"Best Quality"};

// Each count must equal the length of its table, since RegisterOptions reads names[0] to
// names[count - 1].
constexpr Enumeration kEnumerations[] = {
    {"KxOmGLWndAccelMode", kAccel, 7},   {"KxOmGLWndColorMode", kColor, 6}, {"KxOmGLWndDepthMode", kDepth, 7},
    {"KxOmGLWndBufferMode", kBuffer, 3}, {"KxOmGLWndAccumMode", kAccum, 8},
};

}  // namespace

KxUComponent* KxOmGLWndComponent() {
    return &g_gl_window_component;
}

void KxOmGLWnd::RegisterOptions() {
    // Only the first registration goes on, so the texts and the set are made once.
    if (!KxUComponent::Init(&g_gl_window_component, "KxOmGLWnd")) return;
    KxUError::Init();
    KxUResource::Init();
    KxUOption::Init();
    for (const Enumeration& e : kEnumerations)
        for (int32_t i = 0; i < e.count; ++i) KxUResource::SetTextNumbered(e.type, i, e.names[i]);
    KxUExOptionSet* set = KxOaNewGroup(0);
    // Device formats count from 1, so the default 0 fixes none and leaves the choice to the colour
    // and depth modes.
    set->DefineInt32("pixel_format", 0, 1, 8, nullptr, nullptr);
    KxOaDefineEnum(set, "color", "KxOmGLWndColorMode", eColorBestQuality, 1, 8, nullptr);
    KxOaDefineEnum(set, "depth", "KxOmGLWndDepthMode", eDepthBestQuality, 1, 8, nullptr);
    // The set is filled before the lock is taken; the lock then covers the publishing until the
    // function returns.
    KxUOptionGlobalLock lock;
    KxOaPublishGroup(kKxOmGLWndSet, set, 1, 2, nullptr, nullptr);
}

void KxOmGLWnd::TerminateOptions() {
    if (!KxUComponent::Term(&g_gl_window_component)) return;
    KxOpRemoveGroups(&kKxOmGLWndSet, 1);
    // Ends the three services in the reverse of the order in which RegisterOptions started them.
    KxUOption::Term();
    KxUResource::Term();
    KxUError::Term();
}
