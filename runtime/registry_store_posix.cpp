// The registry's files: plain POSIX calls. A hive is replaced by rename, so a reader sees the old
// or the new file whole and needs no lock; writers serialise on flock of a lock file that is never
// removed (removing it would let two writers lock two different files).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "runtime/registry_store_internal.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "runtime/sys_file.h"

namespace kx_registry_store {

namespace {

// Read anew by each ResolveFolder call and inherited by child processes.
constexpr const char* kFolderVariable = "KX_REGISTRY_DIR";

// A replaced file has another inode, which shows a change even when size and time agree. The time
// is one number: 5 s and 20 ns give 5000000020.
void IdentityOf(const struct stat& st, FileIdentity* identity) {
    identity->exists = true;
    identity->device = uint64_t(st.st_dev);
    identity->inode = uint64_t(st.st_ino);
    identity->size = uint64_t(st.st_size);
    identity->modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// write may take only part of the data, so the loop goes on from where it stopped. A signal before
// any byte was written is no failure.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

// A variable that is set but empty counts as not set. The folder is only named here, not made.
bool ResolveFolder(std::string* folder) {
    const char* set = std::getenv(kFolderVariable);
    if (set && *set) {
        *folder = set;
        return true;
    }
    KxUString config;
    if (!KxUSysFile::GetKnownFolder(1, &config) || config.GetLength() == 0) return false;
    KxUString8 utf8;
    KxUString8::FromWideUtf8(config.GetData(), &utf8, true);
    *folder = utf8.GetData() ? utf8.GetData() : "";
    *folder += "/VizodaZaza/registry";
    return true;
}

void SetFolderVariable(const char* folder) {
    if (folder && *folder)
        setenv(kFolderVariable, folder, 1);
    else
        unsetenv(kFolderVariable);
}

bool CreateFolder(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // The search starts at 1 to pass over a leading slash. For "/a/b/c" the loop makes "/a" and
    // "/a/b", and the last mkdir makes the whole path.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        // EEXIST is accepted since another process may make the same folder at the same time.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // EEXIST is also given for a plain file of that name, so the kind is checked at the end.
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void StatFile(const std::string& path, FileIdentity* identity) {
    *identity = FileIdentity();
    struct stat st;
    if (stat(path.c_str(), &st) == 0) IdentityOf(st, identity);
}

bool ReadFile(const std::string& path, std::string* bytes, FileIdentity* identity) {
    bytes->clear();
    *identity = FileIdentity();
    // O_NOFOLLOW refuses a link as the last part of the path. O_NONBLOCK keeps the open of a pipe
    // without a writer from waiting forever; the S_ISREG test then turns the pipe down.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    IdentityOf(st, identity);
    bytes->reserve(size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes->append(buffer, size_t(n));
    }
    close(fd);
    return true;
}

bool ReplaceFile(const std::string& folder, const std::string& path, const std::string& bytes,
                 FileIdentity* identity) {
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != ssize_t(sizeof random)) random ^= uint64_t(getpid());
    char name[64];
    std::snprintf(name, sizeof name, "/.hive_%016llx.tmp", static_cast<unsigned long long>(random));
    const std::string temporary = folder + name;
    // O_EXCL fails on a name already taken instead of writing into that file. It lies in the same
    // folder as the hive because rename cannot cross file systems.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    struct stat st;
    // Taken after the last write, so size and time are final; the rename keeps them and the inode,
    // and the identity fits the file under its new name.
    ok = ok && fstat(fd, &st) == 0;
    // close stands on the left so that it runs even after a failure.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    IdentityOf(st, identity);
    return true;
}

int64_t FileTimeNow() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Shifts the clock's seconds to the 1601 epoch, then counts in 100 ns steps: 0 s and 250 ns
    // give 116444736000000002.
    return (int64_t(now.tv_sec) + 11644473600LL) * 10000000 + now.tv_nsec / 100;
}

void LogLine(const std::string& text) {
    KxUSysError::Log(text.c_str());
}

// Waits until the lock is free. On failure m_fd is -1 and IsHeld tells the caller. Each object
// opens the file itself, so two objects in one process exclude each other too.
FileLock::FileLock(const std::string& path) {
    m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) return;
    while (flock(m_fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        close(m_fd);
        m_fd = -1;
        return;
    }
}

FileLock::~FileLock() {
    // Closing the descriptor gives up the flock.
    if (m_fd >= 0) close(m_fd);
}

}  // namespace kx_registry_store
