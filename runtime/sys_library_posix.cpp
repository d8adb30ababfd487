// Libraries through dlopen(RTLD_NOW | RTLD_LOCAL): every symbol resolves at load, nothing leaks
// into the global namespace. The crash-signal actions are saved before and put back after the
// load, so a library's constructor cannot take over the process's crash handling.
#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "runtime/page_out.h"
#include "runtime/sys_file.h"
#include "runtime/sys_library.h"
#include "runtime/sys_os_path.h"

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];

void* Open(const char16_t* path) {
    KxUString8 os;
    return KxUSysToOsPath(path, &os) ? dlopen(os.GetData(), RTLD_NOW | RTLD_LOCAL) : nullptr;
}

}  // namespace

void* KxUSysLoadLibrary(const char16_t* path) {
    KxUString folder;
    KxUSysFile::SplitDirectory(path, &folder, nullptr);
    struct sigaction saved[kSignalCount];
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kCrashSignals[i], nullptr, &saved[i]);
    void* module = nullptr;
    const char16_t* dllDirectory = KxUSysGetDllDirectory();
    if (folder.GetLength() == 0 && dllDirectory[0]) {
        KxUString inFolder;
        KxUSysFile::JoinPath(dllDirectory, path, &inFolder, false);
        module = Open(inFolder.GetData());
    }
    if (!module) module = Open(path);
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kCrashSignals[i], &saved[i], nullptr);
    // A library brings its own memory with it: the limits follow what is left.
    if (KxUPageOut::IsInitialised()) KxUPageOut::RecomputeLimits();
    return module;
}

bool KxUSysFreeLibrary(void* module) {
    return module && dlclose(module) == 0;
}

void* KxUSysGetProcAddress(void* module, const char* name8) {
    return module && name8 ? dlsym(module, name8) : nullptr;
}

bool KxUSysPrependPath(char16_t** previousOut, const char16_t* directory, int32_t replace) {
    const char* old = std::getenv("PATH");
    KxUString previous;
    if (old) KxUString::FromUtf8(old, -1, &previous);
    if (previousOut) *previousOut = old ? KxUWcsDup(previous.GetData()) : nullptr;
    KxUString8 folder;
    KxUString8::FromWideUtf8(directory, &folder, true);
    if (folder.GetLength() == 0 && !replace) return true;
    KxUString8 value;
    value.Assign(folder.GetData() ? folder.GetData() : "");
    // An empty entry would put the working directory on the search path.
    if (!replace && old && old[0]) {
        if (value.GetData()[value.GetLength() - 1] != ':') value.Append(":");
        value.Append(old);
    }
    return setenv("PATH", value.GetData(), 1) == 0;
}

void KxUSysRestorePath(char16_t* previous) {
    if (previous) {
        KxUString8 value;
        KxUString8::FromWideUtf8(previous, &value, true);
        setenv("PATH", value.GetData(), 1);
    } else {
        unsetenv("PATH");
    }
    KxUWcsFree(previous);
}
