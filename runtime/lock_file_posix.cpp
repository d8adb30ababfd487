// The lock file is held by an exclusive flock on its descriptor. Between opening and locking,
// the holder may have removed the file (its release unlinks first); so after locking, the path
// must still name the very file that is locked, else the lock is worthless and not held.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/lock_file.h"
#include "runtime/sys_file.h"
#include "runtime/sys_os_path.h"

KxULockFile::KxULockFile(const char16_t* directory, const char16_t* name) {
    KxUSysFile::JoinPath(directory, name, &m_path, false);
}

KxULockFile::~KxULockFile() {
    if (!m_held) return;
    KxUString8 os;
    if (KxUSysToOsPath(m_path.GetData(), &os)) unlink(os.GetData());
    close(int(m_handle));
    m_handle = -1;
    m_held = 0;
}

bool KxULockFile::TryAcquire() {
    if (m_held) return true;
    KxUString8 os;
    if (!KxUSysToOsPath(m_path.GetData(), &os)) return false;
    const int fd = open(os.GetData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat locked {
    }, named{};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &locked) != 0 || stat(os.GetData(), &named) != 0 ||
        locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
        close(fd);
        return false;
    }
    m_handle = fd;
    m_held = 1;
    return true;
}
