// The extension table's component, options and lookup, and the all-or-none loading of one set.
#include "win32/wgl_extensions.h"

#include "kernel/option_access.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "scene/option_groups.h"
#include "win32/driver_test.h"

// Fills a table of GLX entry points for one display and context. Init publishes the option that
// the constructor reads, and the constructor makes the context current around Load, which hands
// its sets to LoadSet. The lookup is shared by all tables, so replacing it affects only the loads
// that follow.
KxOglProc KxOwDefaultGLXLookup(const char* name);  // wgl_extensions_glx.cpp

namespace {

KxUComponent g_extensions_component;
KxOglProcLookup g_lookup = nullptr;

}  // namespace

void KxOwWGLExtensions::Init() {
    if (!KxUComponent::Init(&g_extensions_component, "KxOwWGLExtensions")) return;
    KxUOption::Init();
    KxUExOptionSet* set = KxOaNewGroup(0);
    set->DefineBool("use_wgl_extensions", true, 0, 0, nullptr, nullptr);
    KxUOptionGlobalLock lock;
    KxOaPublishGroup(kKxOwWGLExtensionsSet, set, 0, 0, nullptr, nullptr);
}

void KxOwWGLExtensions::Term() {
    if (!KxUComponent::Term(&g_extensions_component)) return;
    // Undoes Init in reverse: the group goes while the option component that Init brought up
    // before it is still held.
    KxOpRemoveGroups(&kKxOwWGLExtensionsSet, 1);
    KxUOption::Term();
}

int32_t KxOwWGLExtensions::IsInitialised() {
    return g_extensions_component.initCount;
}

KxUComponent* KxOwWGLExtensions::GetComponent() {
    return &g_extensions_component;
}

void KxOwWGLExtensions::SetLookup(KxOglProcLookup lookup) {
    g_lookup = lookup;
}

KxOglProcLookup KxOwWGLExtensions::GetLookup() {
    return g_lookup ? g_lookup : &KxOwDefaultGLXLookup;
}

KxOwWGLExtensions::KxOwWGLExtensions(void* display, uintptr_t drawable, void* context, int32_t pixelFormat)
    : display(display), drawable(drawable), context(context), pixelFormat(pixelFormat) {
    // With the option off, every entry point keeps its null initialiser and the Has queries answer
    // false.
    if (!KxOpGetBool(kKxOwWGLExtensionsSet, "use_wgl_extensions")) return;
    KxOwDriverTestBegin("Hardware OpenGL");
    MakeCurrent(true);
    Load();
    MakeCurrent(false);
    KxOwDriverTestEnd("Hardware OpenGL");
}

void KxOwWGLExtensions::LoadSet(const char* const* names, KxOglProc* const* slots, int32_t count,
                                const char* warning) {
    const KxOglProcLookup lookup = GetLookup();
    bool complete = true;
    // The loop goes on past a missing name, so no slot keeps an old value. With five names and the
    // third missing, four slots are filled, complete ends false and the last loop nulls all five.
    for (int32_t i = 0; i < count; ++i) {
        *slots[i] = lookup(names[i]);
        complete = complete && *slots[i];
    }
    if (complete) return;
    // Passed as an argument, the warning may hold a percent sign without being read as a format.
    KxUError::RaiseF(eWARNING, &g_extensions_component, "%s", warning);
    for (int32_t i = 0; i < count; ++i) *slots[i] = nullptr;
}
