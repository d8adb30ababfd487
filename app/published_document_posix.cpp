// The folder and file of an extracted document: mkdir and open with O_EXCL are exclusive, so a
// name that exists already (a planted link included) is never used, never followed and never
// truncated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/published_document.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "runtime/sys_os_path.h"

namespace {

constexpr int kFolderAttempts = 16;

}  // namespace

bool QuarloMakePrivateFolder(const char16_t* parent, KxUString* out) {
    if (!parent || !*parent || !out) return false;
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        KxUString candidate;
        KxUString8 os;
        if (!KxUSysFile::MakeUniqueName(parent, u"published", nullptr, &candidate) ||
            !KxUSysToOsPath(candidate.GetData(), &os))
            return false;
        if (mkdir(os.GetData(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // A umask may have taken bits off; the folder is this user's alone, and usable.
        if (chmod(os.GetData(), 0700) != 0) {
            rmdir(os.GetData());
            return false;
        }
        out->Assign(candidate.GetData());
        return true;
    }
    return false;
}

FILE* QuarloCreatePrivateFile(const char16_t* path) {
    KxUString8 os;
    if (!KxUSysToOsPath(path, &os)) return nullptr;
    const int fd = open(os.GetData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* file = fchmod(fd, 0600) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        close(fd);
        unlink(os.GetData());
    }
    return file;
}
