// The replace over POSIX calls: a target that is a followed symbolic link resolved to the file it
// names; an exclusive, no-follow create of the working file in that file's folder, fsync before close,
// rename(2) over the file (atomic within one file system), then fsync of the folder so that the
// new name itself survives a power loss. The working file carries an extended attribute that
// marks it as one, and its writer holds flock on it: a marked file that no one holds is what a dead
// writer left. On a file system without extended attributes nothing is marked, so nothing is removed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/safe_replace.h"
#include "runtime/sys_os_path.h"

namespace {

constexpr char kWorkingMark[] = "user.kx.safe_replace";

// The folder that holds path ("." for a bare name), as the OS takes it.
void FolderOf(const KxUString8& path, KxUString8* folder) {
    const char* text = path.GetData();
    const char* slash = strrchr(text, '/');
    if (!slash) {
        folder->Assign(".");
    } else if (slash == text) {
        folder->Assign("/");
    } else {
        folder->AssignN(text, int32_t(slash - text));
    }
}

bool SyncFolder(const KxUString8& path) {
    KxUString8 folder;
    FolderOf(path, &folder);
    const int fd = open(folder.GetData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// The file a target path names: the path itself, or for a followed symbolic link the final path of
// the file it leads to, so that the replace happens there and the link goes on naming it. False for
// a link that leads nowhere.
bool ResolveTarget(const char16_t* target, bool follow, KxUString8* os, KxUString* resolved, bool* link) {
    *link = false;
    if (!KxUSysToOsPath(target, os)) return false;
    resolved->Assign(target);
    struct stat entry {};
    if (!follow || lstat(os->GetData(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return true;
    *link = true;
    char* final = realpath(os->GetData(), nullptr);
    if (!final) return false;
    os->Assign(final);
    free(final);
    KxUString::FromUtf8(os->GetData(), -1, resolved);
    return true;
}

// The first folder or file missing where the link leads, links on the way followed (a bounded
// number of them, so that a loop ends): its folder resolved, then its name. False when nothing on
// the way is missing.
bool MissingOnTheWay(const KxUString8& link, KxUString* missing) {
    std::string from = link.GetData();
    for (int hop = 0; hop < 40; ++hop) {
        char text[PATH_MAX];
        const ssize_t length = readlink(from.c_str(), text, sizeof text - 1);
        if (length <= 0) return false;
        text[length] = 0;
        KxUString8 at, folder;
        at.Assign(from.c_str());
        FolderOf(at, &folder);
        const std::string path = text[0] == '/' ? text : std::string(folder.GetData()) + "/" + text;
        size_t end = 0;
        for (;;) {
            end = path.find('/', end + 1);
            const std::string part = path.substr(0, end);
            struct stat entry {};
            if (stat(part.c_str(), &entry) != 0) {
                if (lstat(part.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
                    from = part;
                    break;
                }
                const size_t slash = part.rfind('/');
                char* parent = realpath(slash == 0 ? "/" : part.substr(0, slash).c_str(), nullptr);
                if (!parent) return false;
                const std::string named =
                    std::string(parent) + (parent[1] ? "/" : "") + part.substr(slash + 1);
                free(parent);
                KxUString::FromUtf8(named.c_str(), -1, missing);
                return true;
            }
            if (end == std::string::npos) return false;
        }
    }
    return false;
}

}  // namespace

int32_t KxOpSafeReplace::Begin(const char16_t* target) {
    if (m_begun) End(false);
    m_closeFailed = false;
    NoteMissingPath(nullptr);
    KxUString8 os;
    if (!ResolveTarget(target, m_followLinks, &os, &m_targetPath, &m_throughLink)) {
        KxUString missing;
        if (m_throughLink && MissingOnTheWay(os, &missing)) NoteMissingPath(missing.GetData());
        m_targetPath.Assign(target);
        m_workingPath.Assign(target);
        return 0;
    }
    m_workingPath.Assign(m_targetPath.GetData());
    // The new file keeps the permission bits of the one it replaces; the umask does not apply
    // to them.
    struct stat existing {};
    const bool exists = stat(os.GetData(), &existing) == 0;
    if (exists && (!S_ISREG(existing.st_mode) || !(existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) ||
                   faccessat(AT_FDCWD, os.GetData(), W_OK, AT_EACCESS) != 0))
        return 0;
    const mode_t mode = exists ? (existing.st_mode & 0777) : 0666;
    int fd = -1;
    m_passedOver = 0;
    for (;;) {
        m_workingPath.AppendChar(u'~');
        os.AppendChar('~');
        if (!AllowStep(eCreate)) return 0;
        fd = open(os.GetData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) break;
        // Any existing name, a planted link included, is passed over; other errors end the search
        // (an overlong name among them, so the loop is bounded).
        if (errno != EEXIST) return 0;
        ++m_passedOver;
    }
    // Marked only once locked, so no cleaner ever finds a live working file marked and free.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) fsetxattr(fd, kWorkingMark, "", 0, 0);
    if ((exists && fchmod(fd, mode) != 0) || !(m_stream = fdopen(fd, "wb"))) {
        close(fd);
        unlink(os.GetData());
        return 0;
    }
    m_begun = true;
    return 1;
}

bool KxOpSafeReplace::Close() {
    if (!m_stream) return m_begun && !m_closeFailed;
    m_chunkFile.reset();
    bool whole =
        AllowStep(eSync) && !ferror(m_stream) && fflush(m_stream) == 0 && fsync(fileno(m_stream)) == 0;
    const bool allowed = AllowStep(eClose);
    whole = fclose(m_stream) == 0 && allowed && whole;
    m_stream = nullptr;
    m_closeFailed = !whole;
    return whole;
}

void KxOpSafeReplace::CloseUnsynced() {
    m_chunkFile.reset();
    AllowStep(eClose);
    fclose(m_stream);
    m_stream = nullptr;
}

bool KxOpSafeReplace::Commit() {
    KxUString8 from, to;
    if (!KxUSysToOsPath(m_workingPath.GetData(), &from) || !KxUSysToOsPath(m_targetPath.GetData(), &to))
        return false;
    if (!AllowStep(eRename) || rename(from.GetData(), to.GetData()) != 0) return false;
    // The target already is the new file; a failed folder sync only leaves open whether a power
    // loss brings back the old name or the new one, each whole, so the replace has succeeded.
    if (AllowStep(eSyncFolder)) SyncFolder(to);
    RemoveStaleWorkingFiles();
    return true;
}

void KxOpSafeReplace::RemoveStaleWorkingFiles() {
    KxUString8 name;
    if (m_passedOver == 0 || !KxUSysToOsPath(m_targetPath.GetData(), &name)) return;
    for (int32_t i = 0; i < m_passedOver; ++i) {
        name.AppendChar('~');
        const int fd = open(name.GetData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        // Ours, unheld, and still the file of that name when it goes.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
            fgetxattr(fd, kWorkingMark, nullptr, 0) >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(name.GetData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            unlink(name.GetData());
        close(fd);
    }
}

void KxOpSafeReplace::RemoveWorkingFile() {
    KxUString8 os;
    if (KxUSysToOsPath(m_workingPath.GetData(), &os)) unlink(os.GetData());
}
