// Directory enumeration and the removal of folders. Removal decides with lstat and walks by
// descriptors (openat with O_NOFOLLOW, fdopendir, unlinkat): a link is removed, never entered,
// even when one is swapped in for a folder while the walk runs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/sys_file.h"
#include "runtime/sys_os_path.h"

namespace {

bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The entry's own record: the link's when it dangles, else what it names, with the link flag kept.
void FillEntry(KxUSysFileEntry* entry, const struct stat& own, const struct stat* target, const char* name) {
    const struct stat& s = target ? *target : own;
    entry->attributes = 0;
    if (S_ISLNK(own.st_mode)) entry->attributes |= KxUSysFileEntry::eLink;
    if (S_ISDIR(s.st_mode)) entry->attributes |= KxUSysFileEntry::eDirectory;
    if (!(s.st_mode & S_IWUSR)) entry->attributes |= KxUSysFileEntry::eReadOnly;
    entry->modificationTime = int64_t(s.st_mtim.tv_sec);
    entry->accessTime = int64_t(s.st_atim.tv_sec);
    entry->changeTime = int64_t(s.st_ctim.tv_sec);
    entry->size = S_ISREG(s.st_mode) ? uint64_t(s.st_size) : 0;
    KxUString::FromUtf8(name, -1, &entry->name);
}

// Describes the file at path relative to the folder open at `at`.
bool Describe(KxUSysFileEntry* entry, int at, const char* path, const char* name) {
    struct stat own {
    }, target{};
    if (fstatat(at, path, &own, AT_SYMLINK_NOFOLLOW) != 0) return false;
    const bool followed = S_ISLNK(own.st_mode) && fstatat(at, path, &target, 0) == 0;
    FillEntry(entry, own, followed ? &target : nullptr, name);
    return true;
}

KxUSysFileEntry* NewEntry(const char16_t* folder, int32_t folderLength) {
    KxUSysFileEntry* entry = new KxUSysFileEntry{};
    entry->refCount = 1;
    entry->folder.AssignN(folder ? folder : u"", folderLength);
    return entry;
}

// Advances to the next name that still exists (dangling links count), or to none.
void Advance(KxUSysFileFind* find) {
    DIR* dir = static_cast<DIR*>(find->handle);
    while (dirent* d = readdir(dir)) {
        if (IsDotName(d->d_name)) continue;
        // An entry a caller still holds is left as it is.
        if (find->entry->refCount > 1) {
            KxUSysFileEntry* fresh = NewEntry(find->entry->folder.GetData(), find->entry->folder.GetLength());
            KxUSysFile::ReleaseEntry(find->entry);
            find->entry = fresh;
        }
        if (Describe(find->entry, dirfd(dir), d->d_name, d->d_name)) return;
    }
    KxUSysFile::ReleaseEntry(find->entry);
    find->entry = nullptr;
}

int OpenFolderAt(int at, const char* name) {
    return openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool RemoveFileAt(int at, const char* name, const struct stat& s, bool makeWritable) {
    if (!S_ISLNK(s.st_mode) && !(s.st_mode & S_IWUSR)) {
        if (!makeWritable) {
            errno = EACCES;
            return false;
        }
        if (fchmodat(at, name, (s.st_mode & 07777) | S_IWUSR, 0) != 0) return false;
    }
    return unlinkat(at, name, 0) == 0;
}

// Removes everything inside the folder open at fd, which this call takes over. When
// emptyOnly, only empty folders go and the answer says whether everything went.
bool EmptyFolder(int fd, bool emptyOnly, bool makeWritable) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    const int at = dirfd(dir);
    bool all = true;
    while (dirent* d = readdir(dir)) {
        if (IsDotName(d->d_name)) continue;
        struct stat s {};
        if (fstatat(at, d->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0) {
            all = false;
            continue;
        }
        if (S_ISDIR(s.st_mode)) {
            const int sub = OpenFolderAt(at, d->d_name);
            const bool emptied = sub >= 0 && EmptyFolder(sub, emptyOnly, makeWritable);
            if (emptyOnly && !emptied) {
                all = false;
                continue;
            }
            all &= unlinkat(at, d->d_name, AT_REMOVEDIR) == 0;
        } else {
            all &= !emptyOnly && RemoveFileAt(at, d->d_name, s, makeWritable);
        }
    }
    closedir(dir);
    return all;
}

// A real folder (not a link to one) opened for a walk, or -1.
int OpenRealFolder(const KxUString8& os) {
    struct stat s {};
    if (lstat(os.GetData(), &s) != 0) return -1;
    if (!S_ISDIR(s.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return OpenFolderAt(AT_FDCWD, os.GetData());
}

}  // namespace

KxUSysFileFind* KxUSysFile::FindFirst(const char16_t* folder) {
    if (!folder) return nullptr;
    KxUString8 os;
    const bool named = KxUSysToOsPath(folder, &os);
    DIR* dir = opendir(named ? os.GetData() : ".");
    if (!dir) return nullptr;
    KxUSysFileFind* find = new KxUSysFileFind{dir, NewEntry(folder, KxUWcsLen(folder))};
    Advance(find);
    return find;
}

void KxUSysFile::FindNext(KxUSysFileFind* find) {
    if (find && find->entry) Advance(find);
}

bool KxUSysFile::FindClose(KxUSysFileFind* find) {
    if (!find) return false;
    const bool closed = closedir(static_cast<DIR*>(find->handle)) == 0;
    ReleaseEntry(find->entry);
    delete find;
    return closed;
}

KxUSysFileEntry* KxUSysFile::FindEntry(const char16_t* path) {
    KxUString8 os;
    if (!KxUSysToOsPath(path, &os)) return nullptr;
    const int32_t n = KxUWcsLen(path);
    const int32_t folder = DirectoryLength(path, n);
    KxUSysFileEntry* entry = NewEntry(path, folder > 0 ? folder : 0);
    KxUString8 name;
    int32_t start = folder > 0 ? folder : 0;
    if (start < n && (path[start] == u'/' || path[start] == u'\\')) ++start;
    KxUString8::FromWideUtf8(path + start, &name, true);
    if (!Describe(entry, AT_FDCWD, os.GetData(), name.GetData())) {
        ReleaseEntry(entry);
        return nullptr;
    }
    return entry;
}

bool KxUSysFile::Delete(const char16_t* path, bool makeWritable, bool recursive) {
    KxUString8 os;
    struct stat s {};
    if (KxUSysToOsPath(path, &os) && lstat(os.GetData(), &s) == 0 && S_ISDIR(s.st_mode))
        return recursive ? RemoveTree(path, makeWritable) : rmdir(os.GetData()) == 0;
    return DeleteFile(path, makeWritable);
}

bool KxUSysFile::DeleteFile(const char16_t* path, bool makeWritable) {
    KxUString8 os;
    if (!KxUSysToOsPath(path, &os)) return false;
    struct stat s {};
    if (lstat(os.GetData(), &s) != 0) return false;
    if (S_ISDIR(s.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return RemoveFileAt(AT_FDCWD, os.GetData(), s, makeWritable);
}

bool KxUSysFile::RemoveTree(const char16_t* path, bool makeWritable) {
    KxUString8 os;
    if (!KxUSysToOsPath(path, &os)) return false;
    const int fd = OpenRealFolder(os);
    if (fd < 0) return false;
    EmptyFolder(fd, false, makeWritable);
    return rmdir(os.GetData()) == 0;
}

bool KxUSysFile::RemoveEmptyFolders(const char16_t* path, bool keepRoot) {
    KxUString8 os;
    if (!KxUSysToOsPath(path, &os)) return false;
    const int fd = OpenRealFolder(os);
    if (fd < 0) return false;
    const bool empty = EmptyFolder(fd, true, false);
    if (empty && !keepRoot) rmdir(os.GetData());
    return empty;
}
