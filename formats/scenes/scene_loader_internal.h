#pragma once
#include <cstdint>

#include "runtime/resource.h"

class KxOpFileRequest;
class KxUString;

// The load codes the loaders answer themselves.
namespace kx_scene_loader {
enum : uint32_t { eCannotOpen = 64, eFailed = 1024, eCancelled = 2048, eNoOutput = 0x8000 };
}  // namespace kx_scene_loader

// Where the request's bytes are on this machine: the local path of its URL, else its path.
void KxOpRequestLocalPath(const KxOpFileRequest& request, KxUString* out);

// Whether a file a conversion server named may be opened and deleted: a regular file, not a link,
// below the engine's private temporary folder or, when cachePath is given, that very path.
bool KxOpIsServerOutputFile(const char16_t* path, const char16_t* cachePath);

// For the length of one call into a scene plug-in: the process locale, the calling thread's locale
// and the actions of the crash signals are kept and put back at the end, so that what a plug-in
// changes of them does not outlive the call.
class KxOpPluginCallScope {
public:
    KxOpPluginCallScope();
    ~KxOpPluginCallScope();
    KxOpPluginCallScope(const KxOpPluginCallScope&) = delete;
    KxOpPluginCallScope& operator=(const KxOpPluginCallScope&) = delete;

private:
    struct CrashActions;

    KxUAutoLocaleOverride m_locale;
    CrashActions* m_actions;
};
