// The crash filter of this platform is the set of signal actions the crash handler installs; a
// plug-in that installs its own would take the process's crash reports. Each call keeps them.
#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "formats/scenes/scene_loader_internal.h"
#include "runtime/sys_file.h"
#include "runtime/sys_os_path.h"

namespace {

// The position of a signal here is its position in CrashActions as well, so the constructor and
// the destructor must walk the array alike.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kCrashSignalCount = int(sizeof kCrashSignals / sizeof kCrashSignals[0]);

// The folder with every link resolved; false when it does not resolve.
bool RealFolder(const char* path, KxUString8* out) {
    char resolved[PATH_MAX];
    if (!realpath(path, resolved)) return false;
    out->Assign(resolved);
    return true;
}

// Compares whole path components: with the root /tmp/a, the folder /tmp/a/b passes and /tmp/ab
// fails on the byte after the prefix. The root itself passes. Both paths must be resolved first,
// as links and dots are plain text here.
bool IsBelow(const KxUString8& folder, const KxUString8& root) {
    const int32_t n = root.GetLength();
    if (folder.GetLength() < n || strncmp(folder.GetData(), root.GetData(), size_t(n)) != 0) return false;
    return folder.GetLength() == n || folder.GetData()[n] == '/';
}

}  // namespace

bool KxOpIsServerOutputFile(const char16_t* path, const char16_t* cachePath) {
    KxUString8 file;
    if (!KxUSysToOsPath(path, &file) || file.GetData()[0] != '/') return false;
    struct stat s {};
    // lstat looks at a link itself, so a link to a regular file is refused.
    if (lstat(file.GetData(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
    KxUString8 cache;
    // The cache file is accepted by its exact path, wherever it lies; the folder test below is for
    // the other files.
    if (KxUSysToOsPath(cachePath, &cache) && strcmp(cache.GetData(), file.GetData()) == 0) return true;
    KxUString privateFolder;
    KxUString8 privateOs, root, parent, folder;
    if (!KxUSysFile::GetPrivateTempFolder(&privateFolder) ||
        !KxUSysToOsPath(privateFolder.GetData(), &privateOs) || !RealFolder(privateOs.GetData(), &root))
        return false;
    const char* slash = strrchr(file.GetData(), '/');
    parent.AssignN(file.GetData(), int32_t(slash - file.GetData()));
    // A file directly under the root leaves nothing before its slash.
    if (parent.GetLength() == 0) parent.Assign("/");
    return RealFolder(parent.GetData(), &folder) && IsBelow(folder, root);
}

struct KxOpPluginCallScope::CrashActions {
    struct sigaction saved[kCrashSignalCount];
    bool kept[kCrashSignalCount];
};

KxOpPluginCallScope::KxOpPluginCallScope() : m_locale(LC_ALL, nullptr), m_actions(new CrashActions) {
    // A null new action makes sigaction read the current one without changing it.
    for (int i = 0; i < kCrashSignalCount; ++i)
        m_actions->kept[i] = sigaction(kCrashSignals[i], nullptr, &m_actions->saved[i]) == 0;
}

KxOpPluginCallScope::~KxOpPluginCallScope() {
    for (int i = 0; i < kCrashSignalCount; ++i)
        if (m_actions->kept[i]) sigaction(kCrashSignals[i], &m_actions->saved[i], nullptr);
    delete m_actions;
}
