// The installed lookup of GL entry points and the whole-name test on extension strings.
#include "graphics/opengl/gl_entry_points.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<KxOglProcLookup> g_lookup{nullptr};

}  // namespace

void KxOglEntryPoints::SetLookup(KxOglProcLookup lookup) {
    g_lookup.store(lookup, std::memory_order_release);
}

KxOglProcLookup KxOglEntryPoints::GetLookup() {
    return g_lookup.load(std::memory_order_acquire);
}

KxOglProc KxOglEntryPoints::Find(const char* name) {
    KxOglProcLookup lookup = GetLookup();
    return lookup ? lookup(name) : nullptr;
}

// A prefix match is not enough: "GL_ARB_occlusion_query" must not be found in "GL_ARB_occlusion_query2".
bool KxOglEntryPoints::HasExtension(const char* extensions, const char* name) {
    if (!extensions || !name) return false;
    const size_t length = std::strlen(name);
    if (length == 0) return false;
    for (const char* at = extensions; (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool startsWord = at == extensions || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}
