// The library directory and file-name rules of library loading.
#include "runtime/sys_library.h"

namespace {

constexpr int32_t kMaxDllDirectory = 260;

// One unit more than the limit, for the terminator. It starts zeroed, which means no directory is
// set.
char16_t g_dllDirectory[kMaxDllDirectory + 1];

}  // namespace

bool KxUSysPushDllDirectory(char16_t** previousOut, const char16_t* directory) {
    // The old value is duplicated before the loop overwrites it. The copy is the caller's, and
    // KxUSysRestoreDllDirectory frees it.
    if (previousOut) *previousOut = g_dllDirectory[0] ? KxUWcsDup(g_dllDirectory) : nullptr;
    int32_t n = 0;
    // A null directory leaves n at 0, so the line below clears the setting; a longer one is cut at
    // 260 units.
    for (; directory && directory[n] && n < kMaxDllDirectory; ++n) g_dllDirectory[n] = directory[n];
    g_dllDirectory[n] = 0;
    return true;
}

void KxUSysRestoreDllDirectory(char16_t* previous) {
    // The text is copied back before the string is freed.
    KxUSysPushDllDirectory(nullptr, previous);
    KxUWcsFree(previous);
}

const char16_t* KxUSysGetDllDirectory() {
    return g_dllDirectory;
}

bool KxUSysGetLibraryExtension(KxUString* out) {
    if (!out) return false;
    out->Assign(u".so");
    return true;
}

bool KxUSysMakeFileName8(const char* name8, const char* extension8, KxUString8* out8) {
    if (!out8) return false;
    out8->Assign(name8 ? name8 : "");
    if (extension8 && extension8[0] == '.') ++extension8;
    if (extension8 && extension8[0]) {
        out8->Append(".");
        out8->Append(extension8);
    }
    return true;
}
